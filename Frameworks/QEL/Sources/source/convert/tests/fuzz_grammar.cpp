// Grammar file loader and look-ups, and the analyser over whatever was loaded. An input
// that begins with "GDIC" is taken as a whole file; any other input patches the compiled
// small grammar (so that the checks deep inside the tables are reached) and supplies a
// reading.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "ZvLog.h"
#include "fuzz_seeds.h"
#include "grammar_compiler.h"
#include "qelgrm.h"
#include "qelgrmmgr.h"

namespace {

// Compiled on the first call and kept for the whole run. A compile failure aborts, since without
// this image no input could be patched. The result is const, so whoever patches it has to work on
// a copy.
const std::vector<uint8_t> &Small() {
  static std::vector<uint8_t> image = [] {
    std::vector<uint8_t> out;
    std::string error;
    if (!zvgrammar::CompileFile(std::string(ZV_SOURCE_DIR) + "/data/grammar/small.grm", &out, &error)) {
      fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    return out;
  }();
  return image;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

// Look-ups straight on the tables.
void Tables(const QGramDic &dic, const uint16_t *key) {
  // One result table serves each look-up below, so its count is checked again after every search
  // and entries are read only up to that count.
  QWRDTBL t;
  uint16_t out[128];
  uint8_t bytes[256];
  for (uint16_t g : {1, 25, 41, 130, 177, 185, 186, 187, 228, 0, 0xFFFF}) {
    dic.SrcKat(key, g, &t);
    Check(t.m_nCount <= QWRD_MAX);
    for (uint16_t i = 0; i < t.m_nCount; ++i) {
      // The returned length has to stay below the 128 units of the buffer. The byte form is
      // fetched only so that an overrun of its own buffer shows.
      Check(dic.GetKatStr(t.m_Wrd[i].m_nOff, out) <= 127);
      dic.GetKatStr(t.m_Wrd[i].m_nOff, bytes);
    }
    for (uint8_t form : {2, 7, 8, 11}) {
      dic.SrcKatK(g, form, &t);
      Check(t.m_nCount <= QWRD_MAX);
    }
  }
  dic.SrcFuz(key, &t);
  Check(t.m_nCount <= QWRD_MAX);
  for (uint16_t i = 0; i < t.m_nCount; ++i) {
    uint32_t ids[255];
    int n = dic.GetFuzIdList(t.m_Wrd[i].m_nOff, ids);
    Check(n >= 0 && n <= 255);
    // Runs one step past the list so that id 0 is asked for as well. With n = 2 the ids are
    // ids[0], ids[1] and then 0; with n = 0 only 0 is tried.
    for (int k = 0; k <= n; ++k) {
      uint16_t id = k < n ? static_cast<uint16_t>(ids[k]) : 0;
      Check(dic.GetFuzStr(t.m_Wrd[i].m_nOff, id, out) <= 127);
      dic.GetFuzStr(t.m_Wrd[i].m_nOff, id, bytes);
    }
    QFUZREC rec;
    if (GetFuzRec(dic.GetInfo(), t.m_Wrd[i].m_nOff, &rec)) {
      for (int p = 0; p < rec.m_nPartNum; ++p) {
        uint8_t len;
        uint16_t part;
        if (GetFuzPart(dic.GetInfo(), rec, p, &len, &part)) dic.GetFuzStr(part, 0, out);
      }
    }
  }
  for (uint16_t r : {0, 1, 7, 33, 102, 500, 0xFFFF})
    for (uint16_t c : {0, 1, 2, 6, 9, 60, 0xFFFF}) {
      Check(dic.ChkConn(r, c) <= 3);
      Check(dic.ChkTerm(r, c) <= 3);
    }
}

// Feeds each stage with the result of the one before: an ending found by GetTrmTbl gives the end
// position and right-hand value for GetFuzTbl, whose table then goes to the string, key length and
// id getters. A stage that reports failure is skipped, not treated as an error. The reading must
// be closed by a 0 that len does not count.
void Analyse(QFuzMgr &f, const uint16_t *reading, uint16_t len) {
  uint16_t out[QFUZ_TOTALMAX + 1];
  uint8_t bytes[3 * QFUZ_TOTALMAX + 2];
  for (uint16_t h : {1, 25, 130, 177, 228}) {
    for (uint16_t stem : {uint16_t{0}, uint16_t{1}, uint16_t{2}}) {
      if (stem > len) continue;
      QTRMTBL trm;
      if (f.GetTrmTbl(reading, stem, 0, h, 0xFFFF, &trm) != QS_Success) continue;
      Check(trm.m_nCount <= QFUZ_TRMMAX);
      for (uint16_t i = 0; i < trm.m_nCount; ++i) {
        Check(trm.m_Inf[i].m_nEnd <= len);
        QFUZTBL fuz;
        if (f.GetFuzTbl(reading, stem, 0, h, trm.m_Inf[i].m_nEnd, trm.m_Inf[i].m_nRight, &fuz) != QS_Success) continue;
        Check(fuz.m_nCount <= QFUZ_FUZMAX);
        Check(f.GetYomiTotal(&fuz, out) <= QFUZ_TOTALMAX);
        Check(f.GetHyokiTotal(&fuz, out) <= QFUZ_TOTALMAX);
        f.GetYomiTotal(&fuz, bytes);
        f.GetFuzHyoStr(&fuz, out, 1);
        uint16_t lengths[QFUZ_SEGMAX];
        Check(f.GetFuzKeyLen(&fuz, lengths) <= QFUZ_SEGMAX);
        QFIDTBL ids;
        uint16_t pos, idx;
        f.GetFuzHyoID(&fuz, 0, &ids, &pos, &idx);
        QFUZINF inf;
        f.GetFuzInf(&fuz, 0, &inf);
      }
      f.ChkTrm(reading, stem, 13, h, 0xFFFF, 0);
      QFGENBUF gen;
      if (f.GenOkuri(reading, stem, 0, h, 0xFFFF, 0, 41, &gen) == QS_Success) Check(gen.m_nCount <= 2);
    }
    QFGENBUF gen;
    f.GenBasic(h, 11, &gen);
  }
}

void Quiet(int, const char *, const char *) {}

// The process id keeps fuzzers running side by side from overwriting each other's file.
std::string TempPath() {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/zv-fuzz-grammar-" + std::to_string(getpid());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ZvLogSetSink(Quiet);
  std::vector<uint8_t> image;
  std::vector<uint16_t> reading;
  if (size >= 4 && std::memcmp(data, "GDIC", 4) == 0) {
    image.assign(data, data + size);
    // All the bytes went into the image, so a fixed reading stands in.
    reading = {0x304B, 0x3044, 0x305F, 0};
  } else {
    image = Small();
    // Triples (offset high, offset low, value) XORed into the image; then the reading.
    size_t n = size < 48 ? size / 3 : 16;
    // Ten bytes give three triples and leave one byte for the reading; from 48 bytes on there are
    // 16 triples and the reading starts at byte 48.
    for (size_t i = 0; i < n; ++i) {
      // The remainder keeps every offset inside the image, so no patch has to be rejected.
      size_t at = (size_t{data[3 * i]} << 8 | data[3 * i + 1]) % image.size();
      image[at] ^= data[3 * i + 2];
    }
    for (size_t i = 3 * n; i < size && reading.size() < 70; ++i) {
      uint8_t b = data[i];
      // Bytes 0 to 3 pass through as they are, so a 0 ends the reading early. Others land in
      // 0x3040 to 0x309F: 0x0B gives 0x304B, and 0x64 wraps to 0x3044.
      reading.push_back(b < 4 ? b : static_cast<uint16_t>(0x3040 + b % 0x60));
    }
    reading.push_back(0);
  }
  QGramDic dic;
  QELStatus st;
  // The last byte also picks the loader: 0x20 goes through a file, 0x4B through memory.
  if (size && (data[size - 1] & 0xF) == 0) {
    std::string path = TempPath();
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    st = dic.LoadDictionary(path.c_str());
    // Removed before the status is looked at, so a refused image leaves no file behind.
    std::remove(path.c_str());
  } else {
    st = dic.LoadImage(image.data(), static_cast<uint32_t>(image.size()));
  }
  if (st != QS_Success) return 0;
  Check(dic.GetInfo()->m_nSize <= image.size());
  Tables(dic, reading.data());
  QGramDic *saved = g_GramDic;
  // The manager lives only inside the block below, so it is gone before the earlier pointer comes
  // back and before dic is destroyed.
  g_GramDic = &dic;
  {
    QFuzMgr f;
    uint16_t len = 0;
    while (reading[len] && len < QFUZ_LAYERS) ++len;
    Analyse(f, reading.data(), len);
    // Readings the small grammar knows, over the patched tables.
    for (const char16_t *r : {u"かいている", u"およいだ", u"ほんについて", u"たべない", u"かい\x01"}) {
      std::vector<uint16_t> w(r, r + std::char_traits<char16_t>::length(r));
      w.push_back(0);
      Analyse(f, w.data(), static_cast<uint16_t>(w.size() - 1));
    }
  }
  g_GramDic = saved;
  return 0;
}

// The small grammar as compiled by the grammar compiler, whole, and unpatched behind
// readings it knows (one byte a kana: 0x3040 + byte).
zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds = {{"small", Small()}};
  // The first one decodes to 0x304B 0x3044 0x3066 0x3044 0x308B. The second ends in 0x20, which
  // sends it through the file loader.
  const zvfuzz::Bytes readings[] = {{0x0B, 0x04, 0x26, 0x04, 0x4B}, {0x0A, 0x48, 0x04, 0x20}, {0x3B, 0x13, 0x0B, 0x04}};
  for (size_t i = 0; i < 3; ++i) {
    zvfuzz::Bytes input(48, 0);  // 16 patches that change nothing
    input.insert(input.end(), readings[i].begin(), readings[i].end());
    seeds.push_back({"reading" + std::to_string(i), input});
  }
  return seeds;
}
