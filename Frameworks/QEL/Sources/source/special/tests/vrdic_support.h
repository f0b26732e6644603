// Helpers of the reverse-dictionary tests: a notation-index list for a notation and its
// records rendered as "reading grammar id".
#ifndef VRDIC_SUPPORT_H
#define VRDIC_SUPPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "qelvrdic.h"
#include "vdic_support.h"

namespace vrdic {

// A notation-index prefix search (kind 0x8003) for the notation.
struct List : vdic::List {
  explicit List(const std::string &notation, uint16_t kind = 0x8003) : vdic::List(notation, kind) {}
};

inline std::string Reading(QRecord *r) {
  uint16_t b[300];
  if (r->GetRecInfo(QRI_Yomi, b, 300) != QS_Success) return "?";
  int n = 0;
  while (b[n]) ++n;
  return vdic::Utf8(b, n);
}

// "reading GRM id" per record, id in hexadecimal. utf16: the readings were written in
// UTF-16 big-endian (reading code 5) and are shown as stored.
inline std::vector<std::string> Records(const QRecList &list, bool utf16 = false) {
  std::vector<std::string> out;
  for (QRecord *r = list.GetFirst(); r; r = r->GetNext()) {
    char id[16];
    std::snprintf(id, sizeof id, "%X", r->GetWordId() & 0xFFFFFF);
    out.push_back((utf16 ? vdic::StoredHyoki(r) : Reading(r)) + " " + vdic::GrmHex(r) + " " + id);
  }
  return out;
}

// Every record: dictionary 145, the covered length given, flags 0, end mark.
inline std::string CheckRecords(const QRecList &list, int covered) {
  for (QRecord *r = list.GetFirst(); r; r = r->GetNext()) {
    if ((r->GetWordId() >> 24) != 145) return "dictionary number";
    if (r->GetKeyLen() != covered) return "covered length " + std::to_string(r->GetKeyLen());
    if (r->GetFlags() != 0) return "flags";
    const uint8_t *rec = r->GetRecData();
    if (!rec || rec[r->GetRecLen() - 1] != 0xFF) return "end mark";
  }
  return "";
}

}  // namespace vrdic

#endif
