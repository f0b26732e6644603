/*
 * Turns binding text into a list of records and the list into the bytes of the key-assignment
 * file. Parsing reads line by line, resolves key names through a constant table and stops at the
 * first line it cannot read. Writing copies the records into the input method's own table
 * structure and leaves the byte layout to VoKeyAssign. The two halves share only ZvKeyAssignFile,
 * so a caller may also fill one by hand and write it.
 */
#include "keyassign_writer.h"

#include "VoKeyAssign.h"
#include "ZvBytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <sstream>

namespace {

// Names are lower case and matched exactly. The digits are key names too: "1" is the key with code
// 0x12, not code 1. The map is built on the first call and then shared.
const std::map<std::string, int> &keyNames() {
  static const std::map<std::string, int> names = {
      {"a", 0x00},       {"s", 0x01},        {"d", 0x02},         {"f", 0x03},      {"h", 0x04},
      {"g", 0x05},       {"z", 0x06},        {"x", 0x07},         {"c", 0x08},      {"v", 0x09},
      {"b", 0x0B},       {"q", 0x0C},        {"w", 0x0D},         {"e", 0x0E},      {"r", 0x0F},
      {"y", 0x10},       {"t", 0x11},        {"1", 0x12},         {"2", 0x13},      {"3", 0x14},
      {"4", 0x15},       {"6", 0x16},        {"5", 0x17},         {"equal", 0x18},  {"9", 0x19},
      {"7", 0x1A},       {"minus", 0x1B},    {"8", 0x1C},         {"0", 0x1D},      {"rightbracket", 0x1E},
      {"o", 0x1F},       {"u", 0x20},        {"leftbracket", 0x21}, {"i", 0x22},    {"p", 0x23},
      {"return", 0x24},  {"l", 0x25},        {"j", 0x26},         {"quote", 0x27},  {"k", 0x28},
      {"semicolon", 0x29}, {"backslash", 0x2A}, {"comma", 0x2B},  {"slash", 0x2C},  {"n", 0x2D},
      {"m", 0x2E},       {"period", 0x2F},   {"tab", 0x30},       {"space", 0x31},  {"grave", 0x32},
      {"backspace", 0x33}, {"escape", 0x35}, {"keypadenter", 0x4C}, {"eisu", 0x66}, {"kana", 0x68},
      {"help", 0x72},    {"home", 0x73},     {"pageup", 0x74},    {"forwarddelete", 0x75},
      {"end", 0x77},     {"pagedown", 0x79}, {"left", 0x7B},      {"right", 0x7C},  {"down", 0x7D},
      {"up", 0x7E},      {"f1", 0x7A},       {"f2", 0x78},        {"f3", 0x63},     {"f4", 0x76},
      {"f5", 0x60},      {"f6", 0x61},       {"f7", 0x62},        {"f8", 0x64},     {"f9", 0x65},
      {"f10", 0x6D},     {"f11", 0x67},      {"f12", 0x6F},       {"yen", 0x5D},    {"underscore", 0x5E},
  };
  return names;
}

// Accepts a number only if it fills the whole string and is at most limit; otherwise *out keeps
// its value. The empty string needs its own test because strtoull would read it as 0 with nothing
// left over. The comparison is made in 64 bits, so 0x100000000 is refused and not cut down to 0.
bool number(const std::string &s, uint64_t limit, uint32_t *out) {
  if (s.empty()) return false;
  char *end = nullptr;
  unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (*end || v > limit) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

int ZvKeyAssignKeyCode(const std::string &name) {
  auto it = keyNames().find(name);
  if (it != keyNames().end()) return it->second;
  uint32_t v = 0;
  // A raw code needs the 0x prefix, so that it cannot be confused with the digit keys: "0x31" is
  // the space key, while "49" gives -1.
  if (name.rfind("0x", 0) == 0 && number(name, 255, &v)) return static_cast<int>(v);
  return -1;
}

// Everything is collected in a local file and moved to *out at the end, so a failed parse leaves
// the caller's object as it was.
bool ZvKeyAssignParse(const std::string &text, ZvKeyAssignFile *out, std::string *error) {
  ZvKeyAssignFile file;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string &why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> t;
    for (std::string w; words >> w;) t.push_back(w);
    if (t.empty()) continue;
    if (t[0] == "version") {
      // If the version is given more than once, the last line wins.
      if (t.size() != 2 || !number(t[1], 0xFFFFFFFFu, &file.version)) return fail("bad version");
      continue;
    }
    if (t.size() < 3 || t.size() > 4) return fail("expected <keys> <dir> <command> [<option>]");
    ZvKeyAssignRecord r;
    std::string keys = t[0];
    static const std::pair<const char *, uint8_t> kMods[] = {
        {"shift+", 1}, {"option+", 2}, {"control+", 4}, {"command+", 8}};
    // Strips prefixes until a full pass finds none, so their order does not matter.
    // "control+shift+space" loses "control+" (4) in the first pass and "shift+" (1) in the second,
    // leaving "space" with modifiers 5.
    for (bool more = true; more;) {
      more = false;
      for (const auto &[prefix, bit] : kMods) {
        // A prefix with nothing after it is left in place, so "shift+" alone is reported as an
        // unknown key.
        if (keys.rfind(prefix, 0) == 0 && keys.size() > std::char_traits<char>::length(prefix)) {
          r.modifiers |= bit;
          keys = keys.substr(std::char_traits<char>::length(prefix));
          more = true;
        }
      }
    }
    int code = ZvKeyAssignKeyCode(keys);
    if (code < 0) return fail("unknown key " + keys);
    r.key = static_cast<uint8_t>(code);
    if (t[1] == "h") r.dir = 0;
    else if (t[1] == "v") r.dir = 1;
    else if (t[1] == "hv") r.dir = 2;
    else if (uint32_t d = 0; number(t[1], 255, &d)) r.dir = static_cast<uint8_t>(d);
    else return fail("direction must be h, v or hv");
    if (!number(t[2], 0xFFFFFFFFu, &r.cmd)) return fail("bad command " + t[2]);
    uint32_t option = 0;
    // Without a fourth word the option stays 0.
    if (t.size() == 4 && !number(t[3], 255, &option)) return fail("bad option " + t[3]);
    r.option = static_cast<uint8_t>(option);
    // Tested before the record is added, so 512 bindings pass and the message names the line of
    // the 513th.
    if (file.records.size() >= 512) return fail("more than 512 bindings");
    file.records.push_back(r);
  }
  *out = std::move(file);
  return true;
}

std::vector<uint8_t> ZvKeyAssignWrite(const ZvKeyAssignFile &file) {
  // The input method's own writer; a count other than the records written (a damaged file,
  // for tests) is put in afterwards.
  auto tbl = std::make_unique<IMKeyCmdTbl>();
  // Records beyond nRec are not filled below, so they stay zero.
  std::memset(tbl.get(), 0, sizeof *tbl);
  tbl->header.version = file.version;
  // The parser already stops at 512, but a list filled by hand may be longer; what exceeds the
  // table is left out, which keeps the loop inside rec.
  tbl->nRec = static_cast<uint32_t>(std::min<size_t>(file.records.size(), kVoKeyCmdTblMaxRecords));
  for (uint32_t i = 0; i < tbl->nRec; ++i) {
    const ZvKeyAssignRecord &r = file.records[i];
    tbl->rec[i] = IMKeyCmdRec{r.key, r.modifiers, r.dir, r.option, r.cmd};
  }
  std::vector<uint8_t> b;
  VoKeyAssign::dataOfKeyCmdTbl(*tbl, &b);
  // The count is the third 32-bit word, at byte 8. Changing it only in the finished bytes leaves
  // the loop above and the stored records unaffected by a false count.
  if (file.recordCount) ZvStoreBE32(b.data() + 8, *file.recordCount);
  return b;
}
