// Helpers of the generated-dictionary tests: UTF-8 <-> UTF-16, a result list for a
// reading, the list rendered one entry a line, and the well-formedness check that the
// fuzz target shares.
#ifndef VDIC_SUPPORT_H
#define VDIC_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ZvUnicode.h"
#include "qelrec.h"

namespace vdic {

inline std::u16string U(const std::string &s) { return ZvUTF16(s); }

inline std::string Utf8(const uint16_t *p, int n) { return ZvUTF8(p, static_cast<size_t>(n)); }

inline const uint16_t *W(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }

// A prefix-search list (kind 3) for the reading.
struct List {
  QRecList list;
  std::u16string key;
  explicit List(const std::string &reading, uint16_t kind = 3) : key(U(reading)) {
    list.Initialize(kind, W(key), static_cast<uint16_t>(key.size()));
  }
};

// The notation as stored: UTF-16 big-endian text, or "#k" for a code byte.
inline std::string StoredHyoki(const QRecord *r) {
  const uint8_t *h = r->GetHyoki();
  const int n = r->GetHyokiLen();
  if (n == 1) return std::string("#").append(std::to_string(h[0]));
  std::vector<uint16_t> units;
  for (int i = 0; i + 1 < n; i += 2) units.push_back(static_cast<uint16_t>(h[i] << 8 | h[i + 1]));
  return Utf8(units.data(), static_cast<int>(units.size()));
}

inline std::string Hex(const uint8_t *p, int n) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

inline std::string GrmHex(QRecord *r) {
  uint8_t g[16];
  uint16_t len = 0;
  r->GetRecInfo(QRI_GrmLen, &len, 2);
  if (len == 0 || len > sizeof g) return "-";
  r->GetRecInfo(QRI_Grm, g, sizeof g);
  return Hex(g, len);
}

// One line per run of records with the same covered length, dictionary and grammar:
//   "<covered> <dic> <grammar>: <notation> <notation> ..."
inline std::vector<std::string> Entries(const QRecList &list) {
  std::vector<std::string> out;
  std::string head;
  for (QRecord *r = list.GetFirst(); r; r = r->GetNext()) {
    std::string h = std::to_string(r->GetKeyLen()) + " " + std::to_string(r->GetWordId() >> 24) + " " +
                    GrmHex(r) + ":";
    if (out.empty() || h != head) {
      out.push_back(h);
      head = h;
    }
    out.back().append(" ").append(StoredHyoki(r));
  }
  return out;
}

// Word ids (low 24 bits) of the records, in list order.
inline std::vector<uint32_t> Ids(const QRecList &list) {
  std::vector<uint32_t> out;
  for (QRecord *r = list.GetFirst(); r; r = r->GetNext()) out.push_back(r->GetWordId() & 0xFFFFFF);
  return out;
}

// Every record of the list has the family's shape: covered length within the key, a
// notation of 1 code byte (0-2) or whole UTF-16 units, grammar present, flags as the
// dictionary writes them, record ending in 0xFF. Empty string when well-formed. utf16:
// notations are UTF-16 text or code bytes (false for Shift_JIS or UTF-8 notations).
inline std::string CheckWellFormed(const QRecList &list, bool utf16 = true) {
  int count = 0;
  for (QRecord *r = list.GetFirst(); r; r = r->GetNext(), ++count) {
    const uint8_t dic = static_cast<uint8_t>(r->GetWordId() >> 24);
    if (r->GetKeyLen() == 0 || r->GetKeyLen() > list.GetKeyLen()) return "covered length outside the key";
    const int hn = r->GetHyokiLen();
    if (hn == 0) return "empty notation";
    if (utf16 && hn == 1 && r->GetHyoki()[0] > 2) return "bad code byte";
    if (utf16 && hn > 1 && hn % 2) return "odd notation length";
    if (hn > (utf16 ? 128 : 256)) return "notation too long";
    const uint16_t flags = r->GetFlags();
    if (flags != (dic == 20 ? 0x4000 : 0) && !(dic == 20 && flags == 0)) return "flags";
    if (r->GetGrmInfo() == 0) return "no grammar";
    const uint8_t *rec = r->GetRecData();
    if (!rec || r->GetRecLen() < 7 || rec[r->GetRecLen() - 1] != 0xFF) return "no end mark";
    static const uint8_t kDics[] = {17, 18, 19, 20, 21, 30, 31};
    bool known = false;
    for (uint8_t d : kDics) known = known || d == dic;
    if (!known) return "dictionary number";
  }
  if (static_cast<uint32_t>(count) != list.GetCount()) return "count";
  return "";
}

}  // namespace vdic

#endif
