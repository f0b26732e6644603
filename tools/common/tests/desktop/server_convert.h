// The conversion of the desktop session's engine server, for the desktop tests of the tools
// that write its user dictionary: what the input method would convert, at once.
#ifndef TOOL_SERVER_CONVERT_H
#define TOOL_SERVER_CONVERT_H

#include "QELRPC.h"
#include "ZvPlist.h"

#include <string>

namespace tooldesktop {

// The server's conversion of the reading in context: every clause's first candidate.
inline std::string ServerConvert(QELRPCContextRef context, const std::string &reading) {
  std::u16string units = ZvPlistUTF16(reading);
  uint16_t result[201] = {};
  uint8_t clauses[400] = {};
  uint16_t count = 0;
  if (QELRPCTextConversion(context, 1, reinterpret_cast<const uint16_t *>(units.c_str()), result, 201,
                           reinterpret_cast<QELClsInf *>(clauses), 200, &count) != 0)
    return "(failed)";
  return ZvPlistUTF8(std::u16string(reinterpret_cast<const char16_t *>(result)));
}

}  // namespace tooldesktop

#endif
