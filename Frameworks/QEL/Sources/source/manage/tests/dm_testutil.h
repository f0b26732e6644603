// Helpers of the dictionary-manager tests: UTF-16 texts as the engine takes them.
#ifndef DM_TESTUTIL_H
#define DM_TESTUTIL_H

#include <cstdint>
#include <string>

namespace dmtest {

using U16 = std::u16string;
inline const uint16_t *W(const U16 &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }
inline U16 S(const uint16_t *p) { return U16(reinterpret_cast<const char16_t *>(p)); }

}  // namespace dmtest

#endif
