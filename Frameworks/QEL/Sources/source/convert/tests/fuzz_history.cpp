// History file reader on arbitrary bytes: through the file and from memory, into histories
// of several capacities; what is read must be well-formed and searchable.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
  for (int i = 0; i < h.GetCapacity(); ++i) {
    const QKR_REC *r = h.GetRecPtr(static_cast<uint16_t>(i));
    if (i < used) {
      if (r->m_nYomiLen > QKR_MAXLEN || r->m_nHyokiLen == 0 || r->m_nHyokiLen > QKR_MAXLEN) std::abort();
    } else {
      static const QKR_REC kZero{};
      if (std::memcmp(r, &kZero, sizeof kZero) != 0) std::abort();  // entries past the list are zero
    }
  }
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
  for (uint16_t cap : {uint16_t(3), uint16_t(500)}) {
    QRireki h(cap);
    h.ReadData(data, static_cast<uint32_t>(size));
    Check(h);
  }
  // The same bytes behind a valid header (its count from the first two bytes), so that
  // random inputs reach the entries.
  if (size >= 2) {
    std::vector<uint8_t> file(size + 6);
    const uint8_t header[6] = {'j', 'k', 'r', 'c', 0x01, 0x00};
    std::memcpy(file.data(), header, sizeof header);
    std::memcpy(file.data() + sizeof header, data, size);
    QRireki h(4);
    h.ReadData(file.data(), static_cast<uint32_t>(file.size()));
    Check(h);
  }
  const std::string path = TempPath();
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    QRireki h(7);
    h.ReadFile(path.c_str());
    Check(h);
    std::remove(path.c_str());
  }
  return 0;
}
