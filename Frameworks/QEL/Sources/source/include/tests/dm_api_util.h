// Helpers of the exported-interface tests of the dictionary manager: UTF-16 texts.
#ifndef DM_API_UTIL_H
#define DM_API_UTIL_H

#include <string>

#include "QEL.h"

namespace dmapi {

using U16 = std::u16string;
inline const QELUniChar *W(const U16 &s) { return reinterpret_cast<const QELUniChar *>(s.c_str()); }
inline U16 S(const QELUniChar *p) { return U16(reinterpret_cast<const char16_t *>(p)); }

}  // namespace dmapi

#endif
