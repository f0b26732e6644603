// Text helpers shared by the data tools that write engine records from text sources.
#ifndef ZV_DATA_TEXT_H
#define ZV_DATA_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

#include "ZvUnicode.h"
#include "qelstr.h"

namespace zvdata {

// UTF-8 to UTF-16; an empty string for malformed text.
inline std::u16string Utf16(const std::string &s) {
  std::u16string out;
  return ZvUTF16Checked(s, &out) ? out : u"";
}

inline void PutV16(std::vector<uint8_t> &out, uint16_t v) {
  uint8_t b[3];
  int n = SetV16(b, v);
  out.insert(out.end(), b, b + n);
}

}  // namespace zvdata

#endif
