// Text helpers shared by the data tools that write engine records from text sources.
#ifndef ZV_DATA_TEXT_H
#define ZV_DATA_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

#include "qelstr.h"

namespace zvdata {

// UTF-8 to UTF-16; an empty string for a sequence cut short at the end.
inline std::u16string Utf16(const std::string &s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    uint32_t c = static_cast<uint8_t>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + n > s.size()) return u"";
    if (n == 2) c = (c & 0x1F) << 6 | (s[i + 1] & 0x3F);
    if (n == 3) c = (c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
    if (n == 4) c = (c & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | c >> 10));
      out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += n;
  }
  return out;
}

inline void PutV16(std::vector<uint8_t> &out, uint16_t v) {
  uint8_t b[3];
  int n = SetV16(b, v);
  out.insert(out.end(), b, b + n);
}

}  // namespace zvdata

#endif
