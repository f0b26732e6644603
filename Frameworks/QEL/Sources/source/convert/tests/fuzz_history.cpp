// History file reader on arbitrary bytes: through the file and from memory, into histories
// of several capacities; what is read must be well-formed and searchable.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_seeds.h"
#include "qelhist.h"

namespace {

std::string TempPath() {
  static std::string path;
  if (path.empty()) {
    const char *dir = std::getenv("TMPDIR");
    path = std::string(dir ? dir : "/tmp") + "/zv-fuzz-jkrc-" + std::to_string(getpid());
  }
  return path;
}

void Check(QRireki &h) {
  const int used = h.CountRecord();
  for (int i = 0; i < used; ++i) {
    const QKR_REC *r = h.GetRecPtr(static_cast<uint16_t>(i));
    if (r->m_nYomiLen > QKR_MAXLEN || r->m_nHyokiLen == 0 || r->m_nHyokiLen > QKR_MAXLEN) std::abort();
  }
  // Entries past the list are zero (one comparison over the whole rest of the array).
  static const QKR_REC kZero[QKR_DEFAULT] = {};
  const size_t rest = static_cast<size_t>(h.GetCapacity() - used);
  if (rest > QKR_DEFAULT) std::abort();
  if (rest && std::memcmp(h.GetRecPtr(static_cast<uint16_t>(used)), kZero, rest * sizeof(QKR_REC)) != 0) std::abort();
  // Searches over every stored entry's reading stay in bounds.
  uint16_t idx[16];
  for (int i = 0; i < used && i < 8; ++i) {
    const QKR_REC *r = h.GetRecPtr(static_cast<uint16_t>(i));
    h.GetRirekiExt(r->m_aYomi, r->m_nYomiLen, idx, 16);
    if (!h.SearchRirekiExt(r->m_aYomi, r->m_nYomiLen, r->m_aHyoki, r->m_nHyokiLen)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The histories live for the whole run: every read clears the history first, so each
  // input meets them as new ones.
  static QRireki small(3), full(QKR_DEFAULT), framed(4), fromFile(7);
  for (QRireki *h : {&small, &full}) {
    h->ReadData(data, static_cast<uint32_t>(size));
    Check(*h);
  }
  // The same bytes behind a valid header (its count from the first two bytes), so that
  // random inputs reach the entries.
  if (size >= 2) {
    std::vector<uint8_t> file(size + 6);
    const uint8_t header[6] = {'j', 'k', 'r', 'c', 0x01, 0x00};
    std::memcpy(file.data(), header, sizeof header);
    std::memcpy(file.data() + sizeof header, data, size);
    framed.ReadData(file.data(), static_cast<uint32_t>(file.size()));
    Check(framed);
  }
  const std::string path = TempPath();
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    fromFile.ReadFile(path.c_str());
    Check(fromFile);
    std::remove(path.c_str());
  }
  return 0;
}

// History files as the history writes them: small capacities, empty, partly and wholly
// used, with readings that have converted forms (katakana, half width) and long texts.
zvfuzz::Seeds ZvFuzzSeeds() {
  auto saved = [](uint16_t capacity, std::initializer_list<std::pair<std::u16string, std::u16string>> pairs) {
    QRireki h(capacity);
    for (const auto &[reading, notation] : pairs)
      h.SaveRireki(reinterpret_cast<const uint16_t *>(reading.data()), static_cast<uint16_t>(reading.size()),
                   reinterpret_cast<const uint16_t *>(notation.data()), static_cast<uint16_t>(notation.size()),
                   QKR_WORD_CLAUSE);
    const std::string path = TempPath();
    zvfuzz::Bytes bytes;
    if (h.WriteFile(path.c_str()) == 0) {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(path.c_str());
    return bytes;
  };
  return {{"empty", saved(3, {})},
          {"partly", saved(4, {{u"きょう", u"今日"}, {u"カタカナ", u"片仮名"}})},
          {"full", saved(3, {{u"ﾃﾝｷ", u"天気"}, {u"abc", u"ABC"}, {u"あした", u"明日"}, {u"き", u"木"}})},
          {"long", saved(7, {{std::u16string(101, u'あ'), std::u16string(101, u'亜')}, {u"", u"空"}})}};
}
