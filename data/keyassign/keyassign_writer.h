// The key-assignment file writer: readable bindings in, the 4108-byte "kymc" file out.
//
// Text: one binding per line, "<keys> <dir> <command> [<option>]", and one optional line
// "version <number>". <keys> is a key name with modifier prefixes ("shift+", "option+",
// "control+", "command+"), e.g. "shift+space" or "f8"; a key may also be given as its
// virtual key code ("0x31"). <dir> is "h" (horizontal text), "v" (vertical), "hv"
// (both) or the number stored. Numbers are decimal or 0x-hexadecimal; "#" starts a comment.
#ifndef ZV_KEYASSIGN_WRITER_H
#define ZV_KEYASSIGN_WRITER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ZvKeyAssignRecord {
  uint8_t key = 0;
  uint8_t modifiers = 0;  // bit 0 Shift, 1 Option, 2 Control, 3 Command
  uint8_t dir = 0;        // 0 horizontal, 1 vertical, 2 both
  uint8_t option = 0;
  uint32_t cmd = 0;
};

struct ZvKeyAssignFile {
  uint32_t version = 0x00170001;
  std::vector<ZvKeyAssignRecord> records;  // at most 512 are written
  std::optional<uint32_t> recordCount;     // nRec as written; default: the records written
};

inline constexpr size_t kZvKeyAssignFileSize = 4108;  // kVoKeyCmdTblFileSize

// False with a message naming the line for text it cannot read.
bool ZvKeyAssignParse(const std::string &text, ZvKeyAssignFile *out, std::string *error);
// The file's bytes, big-endian, exactly kZvKeyAssignFileSize long (the input method's
// writer, VoKeyAssign::dataOfKeyCmdTbl).
std::vector<uint8_t> ZvKeyAssignWrite(const ZvKeyAssignFile &file);
// The virtual key code of a key name ("space", "f8", "a", "left"), or -1.
int ZvKeyAssignKeyCode(const std::string &name);

#endif
