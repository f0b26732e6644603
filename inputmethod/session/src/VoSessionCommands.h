// Values of the command rows the session puts into candidate lists (source
// kVoCandSourceCommand).
#ifndef VO_SESSION_COMMANDS_H
#define VO_SESSION_COMMANDS_H

#include <cstdint>

constexpr uint32_t kCmdAdditional = 0x1000001;       // search the other dictionaries
constexpr uint32_t kCmdDictionary = 0x1000002;       // one additional dictionary
constexpr uint32_t kCmdMoreSmartRireki = 0x1000003;  // more smart-history entries

#endif
