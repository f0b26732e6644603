// Engine codes <-> UTF-32. BMP characters are their own code; the supplementary-plane
// ideographs have private-use codes: U+E800..U+EFFF (JIS X 0213) and U+F000..U+F8FF (HKSCS).
#include <initializer_list>

#include "RHEngine.h"

#include "RHCodeTables.inc"

extern "C" {

// Linear search up to the 0xFFFF end record, so each table needs one. Only the low 16 bits of code
// count; a code not found gives 0.
uint32_t PRKHR901040(uint32_t code, const RHConvRecord *table) {
  uint16_t key = static_cast<uint16_t>(code);
  for (const RHConvRecord *r = table; r->code != 0xFFFF; ++r)
    if (r->code == key) return r->utf32;
  return 0;
}

// These range tests answer 0 for inside and -1 for outside, so they must be compared with 0, not
// used as booleans.
int16_t PRKHR901010(uint32_t code) {
  uint16_t c = static_cast<uint16_t>(code);
  return c >= 0xE800 && c <= 0xF8FF ? 0 : -1;
}

int16_t PRKHR901020(uint32_t code) {
  uint16_t c = static_cast<uint16_t>(code);
  return c >= 0xE800 && c <= 0xEFFF ? 0 : -1;
}

int16_t PRKHR901030(uint32_t code) {
  uint16_t c = static_cast<uint16_t>(code);
  return c >= 0xF000 && c <= 0xF8FF ? 0 : -1;
}

uint32_t PRKHR900990(uint32_t code) {
  uint16_t c = static_cast<uint16_t>(code);
  if (PRKHR901020(c) == 0) return PRKHR901040(c, _JIS34ConvTbl);
  if (PRKHR901030(c) == 0) return PRKHR901040(c, _HKSCSConvTbl);
  return c;
}

// Private-use input is refused because PRKHR900990 would read it back as a different character:
// 0xE800 is looked up in a table, while 0x41 stays 0x41.
uint16_t PRKHR901000(uint32_t utf32) {
  if (utf32 < 0x10000) {
    if (utf32 < 32 || (utf32 >= 0xE800 && utf32 <= 0xF8FF) || utf32 > 0xFFFD) return 0;
    return static_cast<uint16_t>(utf32);
  }
  // The first match wins, so a character present in both tables gets its JIS code.
  for (const RHConvRecord *table : {_JIS34ConvTbl, _HKSCSConvTbl})
    for (const RHConvRecord *r = table; r->code != 0xFFFF; ++r)
      if (r->utf32 == utf32) return r->code;
  return 0;
}

}  // extern "C"
