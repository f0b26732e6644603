/*
 * Parses layout text into a table of 128 keys by 8 modifier columns and translates key presses
 * from it. The parser resolves dead-key names to indexes and fills in the Caps Lock columns once,
 * so a translation is an array lookup plus, with a dead key pending, a map lookup. The pending
 * state belongs to the caller and travels through deadKeyState; the layout data is only read after
 * parsing. VoKeylayout owns one parsed layout and derives menu texts from the same translation.
 * The evdev map and the function-key numbers come from constant tables and need no layout.
 */
#include "Votra/VoKeylayout.h"

#include "Votra/VoFileDefaults.h"
#include "ZvLog.h"
#include "ZvPlist.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

namespace {

// One output of a key: a character, a dead-key state (1-based), or nothing.
struct Output {
  // Meaningful only when present is true and dead is 0.
  char16_t chr = 0;
  uint16_t dead = 0;
  // Needed besides chr because U+0000 is a valid output: "U+0000" gives chr 0 with present true,
  // "none" gives present false.
  bool present = false;
};

// Columns: bit 0 shift, bit 1 caps lock, bit 2 option.
using KeyRow = std::array<Output, 8>;

// Covers ASCII, Latin-1 and two letters whose capitals lie elsewhere; other characters come back
// unchanged. In Latin-1 a capital is 0x20 below its small letter, so 0xE9 (é) gives 0xC9 (É). 0xF7
// is the division sign, not a letter, and 0xFF (ÿ) has its capital at U+0178.
char16_t upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c == 0x153) return 0x152;
  return c;
}

}  // namespace

struct VoKeyboardLayoutData {
  std::string identifier;
  std::array<KeyRow, 128> keys{};
  // State n is stored at index n - 1, which leaves 0 free to mean "no dead key" in Output::dead
  // and in the caller's deadKeyState.
  std::vector<std::pair<char16_t, std::map<char16_t, char16_t>>> deadStates;  // terminator, compositions
};

namespace {

// Returns false for a malformed token or an unknown dead-key name. Names are looked up while
// parsing, so a "dead" line must come before the lines that use its name.
bool parseOutput(const std::string &token, const std::map<std::string, uint16_t> &deadNames, Output *out) {
  *out = Output{};
  if (token == "none") return true;
  // A lone "@" has size 1 and falls through to the end, where it counts as the character itself.
  if (token.size() > 1 && token[0] == '@') {
    auto it = deadNames.find(token.substr(1));
    if (it == deadNames.end()) return false;
    out->dead = it->second;
    out->present = true;
    return true;
  }
  if (token.size() > 2 && token[0] == 'U' && token[1] == '+') {
    // Six characters leave room for four hex digits, as in "U+00E9".
    if (token.size() > 6) return false;
    char *end = nullptr;
    unsigned long v = std::strtoul(token.c_str() + 2, &end, 16);
    // strtoul also accepts a sign, so "U+-1" wraps to a huge value that the range check turns
    // down; *end catches trailing characters that are not hex digits.
    if (*end || v > 0xFFFF) return false;
    out->chr = static_cast<char16_t>(v);
    out->present = true;
    return true;
  }
  std::u16string u = ZvPlistUTF16(token);
  // Exactly one UTF-16 unit is accepted. A character above U+FFFF needs a surrogate pair, gives
  // size 2 and is refused. The replacement character U+FFFD is refused here too, though the U+XXXX
  // form can still name it.
  if (u.size() != 1 || u[0] == 0xFFFD) return false;
  out->chr = u[0];
  out->present = true;
  return true;
}

// Accepts only a plain character: the empty name map makes every "@name" fail, and "none" fails
// because it is not present. Terminators and both halves of a compose pair go through here.
bool parseChar(const std::string &token, char16_t *out) {
  Output o;
  static const std::map<std::string, uint16_t> none;
  if (!parseOutput(token, none, &o) || !o.present || o.dead) return false;
  *out = o.chr;
  return true;
}

// Caps Lock leaves dead keys and empty outputs as they are; only characters are upper-cased.
Output capsOf(const Output &o) {
  Output c = o;
  if (c.present && !c.dead) c.chr = upper(c.chr);
  return c;
}

}  // namespace

// One bad line rejects the whole text: an unknown keyword, a wrong word count or an unparsable
// value returns null, and the unique_ptr frees what was built so far.
VoKeyboardLayoutData *VoKeyboardLayoutDataCreateWithText(const std::string &text) {
  auto data = std::make_unique<VoKeyboardLayoutData>();
  std::map<std::string, uint16_t> deadNames;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> t;
    for (std::string w; words >> w;) {
      if (w[0] == '#' && w.size() > 1) break;  // a lone "#" is a character
      t.push_back(w);
    }
    // "# note" arrives here with a lone "#" as its first word, so it is skipped as a comment;
    // "#note" already left t empty.
    if (t.empty() || t[0][0] == '#') continue;
    if (t[0] == "layout" && t.size() == 2) {
      data->identifier = t[1];
    } else if (t[0] == "dead" && t.size() == 3) {
      char16_t term = 0;
      // The size limit keeps the highest state number, 0xFFFE, within the uint16_t of
      // Output::dead. Declaring a name twice is an error.
      if (deadNames.count(t[1]) || !parseChar(t[2], &term) || data->deadStates.size() >= 0xFFFE) return nullptr;
      data->deadStates.push_back({term, {}});
      // Taken after the push, so the first state gets number 1.
      deadNames[t[1]] = static_cast<uint16_t>(data->deadStates.size());
    } else if (t[0] == "compose" && t.size() >= 2 && t.size() % 2 == 0) {
      auto it = deadNames.find(t[1]);
      if (it == deadNames.end()) return nullptr;
      // The even word count checked above guarantees complete pairs: "compose acute e é" has four
      // words and one pair. A base given again replaces its earlier result.
      for (size_t i = 2; i + 1 < t.size(); i += 2) {
        char16_t base = 0, result = 0;
        if (!parseChar(t[i], &base) || !parseChar(t[i + 1], &result)) return nullptr;
        data->deadStates[it->second - 1].second[base] = result;
      }
    } else if (t[0] == "key" && t.size() >= 4 && t.size() <= 6) {
      char *end = nullptr;
      // Base 0 reads "0x0A" as hex, "10" as decimal and "010" as octal 8.
      unsigned long code = std::strtoul(t[1].c_str(), &end, 0);
      if (*end || t[1].empty() || code > 127) return nullptr;
      Output none, shift, option, shiftOption;
      if (!parseOutput(t[2], deadNames, &none) || !parseOutput(t[3], deadNames, &shift)) return nullptr;
      // Set before the optional columns are parsed, so a missing column keeps the value copied
      // here. "key 0x00 a A" fills the row with a, A, A, A, a, A, A, A.
      option = none;
      shiftOption = shift;
      if (t.size() >= 5 && !parseOutput(t[4], deadNames, &option)) return nullptr;
      if (t.size() >= 6 && !parseOutput(t[5], deadNames, &shiftOption)) return nullptr;
      // A later line for the same code replaces the whole row; a code without a line keeps empty
      // outputs and types nothing.
      KeyRow &row = data->keys[code];
      row[0] = none;
      row[1] = shift;
      row[2] = capsOf(none);
      row[3] = shift;
      row[4] = option;
      row[5] = shiftOption;
      row[6] = capsOf(option);
      row[7] = shiftOption;
    } else {
      return nullptr;
    }
  }
  // The "layout" line may stand anywhere, but there must be one.
  if (data->identifier.empty()) return nullptr;
  return data.release();
}

VoKeyboardLayoutData *VoCopyKeyboardLayoutData(const std::string &identifier) {
  // The identifier becomes part of a file name, so a '/' would lead into another folder.
  if (identifier.empty() || identifier.find('/') != std::string::npos) return nullptr;
  std::string path = VoFileDefaults::standardDataPath() + "/keylayouts/" + identifier + ".keylayout";
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream text;
  text << in.rdbuf();
  // Files above 1 MiB (1048576 bytes) are refused without a log line.
  if (text.str().size() > (1u << 20)) return nullptr;
  VoKeyboardLayoutData *data = VoKeyboardLayoutDataCreateWithText(text.str());
  if (!data) ZvLog(ZvLogError, "VoKeylayout", "damaged keyboard layout : %s", path.c_str());
  else if (data->identifier != identifier) {
    // A file whose "layout" line names another identifier counts as no such layout, so an
    // identifier cannot return a different layout's data.
    VoKeyboardLayoutDataRelease(data);
    return nullptr;
  }
  return data;
}

void VoKeyboardLayoutDataRelease(VoKeyboardLayoutData *data) { delete data; }

const std::string &VoKeyboardLayoutIdentifier(const VoKeyboardLayoutData *data) { return data->identifier; }

// A dead key takes two calls. The first stores the state number in *deadKeyState and answers
// length 0; the second, given the same variable, combines the pending state with the new key and
// resets it to 0. With a pair "e é" in the state, the second call with e types é. The keyboard
// type does not affect the result.
int VoUCKeyTranslate(const VoKeyboardLayoutData *layout, uint16_t virtualKeyCode, uint16_t keyAction,
                     uint32_t modifierKeyState, uint32_t, uint32_t keyTranslateOptions, uint32_t *deadKeyState,
                     size_t maxStringLength, size_t *actualStringLength, char16_t *unicodeString) {
  if (!layout || !deadKeyState || !actualStringLength || (maxStringLength && !unicodeString) || keyAction > 3)
    return -50;
  *actualStringLength = 0;
  // Codes outside the table type nothing and leave the pending dead key untouched.
  if (virtualKeyCode >= 128) return 0;
  // Moves the three modifier bits down to the column bits. Shift with Option is 0x02 | 0x08 =
  // 0x0A, which gives 1 | 0 | 4 = column 5, the shift-option output.
  unsigned column = ((modifierKeyState >> 1) & 1) | (((modifierKeyState >> 2) & 1) << 1) | (((modifierKeyState >> 3) & 1) << 2);
  const Output &o = layout->keys[virtualKeyCode][column];
  // Key up and display neither enter nor consume a dead-key state, so releasing the dead key
  // itself does not end the sequence.
  bool deadKeys = !(keyTranslateOptions & kVoKeyTranslateNoDeadKeysMask) && keyAction != kVoKeyActionDisplay &&
                  keyAction != kVoKeyActionUp;
  std::u16string text;
  uint32_t state = *deadKeyState;
  // A state number beyond this layout's table, for example one kept from a layout with more dead
  // keys, is treated as no state.
  if (state > layout->deadStates.size()) state = 0;
  const auto *pending = state ? &layout->deadStates[state - 1] : nullptr;
  // A key without output leaves a pending dead key waiting for the next one.
  if (!o.present) {
    if (!deadKeys) return 0;
  } else if (o.dead) {
    const auto &dead = layout->deadStates[o.dead - 1];
    if (!deadKeys) {
      // Without dead-key processing a dead key types its terminator at once.
      text.push_back(dead.first);
    } else if (pending) {
      // Two dead keys in a row type both terminators and clear the state; the second one is not
      // entered.
      text.push_back(pending->first);
      text.push_back(dead.first);
      *deadKeyState = 0;
    } else {
      *deadKeyState = o.dead;
    }
  } else if (deadKeys && pending) {
    auto it = pending->second.find(o.chr);
    if (it != pending->second.end()) {
      text.push_back(it->second);
    } else {
      // No composition for this base: the terminator and the character are both typed, so an acute
      // state ending in ´ followed by x gives "´x".
      text.push_back(pending->first);
      text.push_back(o.chr);
    }
    *deadKeyState = 0;
  } else {
    text.push_back(o.chr);
  }
  // Text that does not fit is cut, and the reported length counts only the units written. A
  // maxStringLength of 0 therefore answers length 0 and never touches unicodeString.
  size_t n = std::min(text.size(), maxStringLength);
  for (size_t i = 0; i < n; ++i) unicodeString[i] = text[i];
  *actualStringLength = n;
  return 0;
}

uint32_t VoKBGetLayoutType(uint32_t keyboardType) {
  // The keyboard types are ours: the host reports the physical layout of its keyboard
  // as one of these three.
  switch (keyboardType) {
    case kVoKeyboardTypeJIS:
      return kVoKeyboardJIS;
    case kVoKeyboardTypeISO:
      return kVoKeyboardISO;
    default:
      return kVoKeyboardANSI;
  }
}

uint8_t VoLMGetKbdType() {
  const char *v = std::getenv("ZORIVANE2_KEYBOARD_TYPE");
  if (v && *v) {
    // Base 0 takes decimal or hex, so "42" and "0x2A" both mean 42. Text that is not a number
    // gives 0, which fails the range check and falls back to the default.
    long t = std::strtol(v, nullptr, 0);
    if (t > 0 && t < 256) return static_cast<uint8_t>(t);
  }
  return kVoDefaultKeyboardType;
}

namespace {
// Virtual key code -> evdev code (linux/input-event-codes.h).
constexpr std::pair<uint8_t, int> kEvdev[] = {
    {0x00, 30},  {0x01, 31},  {0x02, 32},  {0x03, 33},  {0x04, 35},  {0x05, 34},  {0x06, 44},  {0x07, 45},
    {0x08, 46},  {0x09, 47},  {0x0A, 86},  {0x0B, 48},  {0x0C, 16},  {0x0D, 17},  {0x0E, 18},  {0x0F, 19},
    {0x10, 21},  {0x11, 20},  {0x12, 2},   {0x13, 3},   {0x14, 4},   {0x15, 5},   {0x16, 7},   {0x17, 6},
    {0x18, 13},  {0x19, 10},  {0x1A, 8},   {0x1B, 12},  {0x1C, 9},   {0x1D, 11},  {0x1E, 27},  {0x1F, 24},
    {0x20, 22},  {0x21, 26},  {0x22, 23},  {0x23, 25},  {0x24, 28},  {0x25, 38},  {0x26, 36},  {0x27, 40},
    {0x28, 37},  {0x29, 39},  {0x2A, 43},  {0x2B, 51},  {0x2C, 53},  {0x2D, 49},  {0x2E, 50},  {0x2F, 52},
    {0x30, 15},  {0x31, 57},  {0x32, 41},  {0x33, 14},  {0x35, 1},   {0x36, 126}, {0x37, 125}, {0x38, 42},
    {0x39, 58},  {0x3A, 56},  {0x3B, 29},  {0x3C, 54},  {0x3D, 100}, {0x3E, 97},  {0x3F, 464}, {0x40, 187},
    {0x41, 83},  {0x43, 55},  {0x45, 78},  {0x47, 69},  {0x48, 115}, {0x49, 114}, {0x4A, 113}, {0x4B, 98},
    {0x4C, 96},  {0x4E, 74},  {0x4F, 188}, {0x50, 189}, {0x51, 117}, {0x52, 82},  {0x53, 79},  {0x54, 80},
    {0x55, 81},  {0x56, 75},  {0x57, 76},  {0x58, 77},  {0x59, 71},  {0x5A, 190}, {0x5B, 72},  {0x5C, 73},
    {0x5D, 124}, {0x5E, 89},  {0x5F, 95},  {0x60, 63},  {0x61, 64},  {0x62, 65},  {0x63, 61},  {0x64, 66},
    {0x65, 67},  {0x66, 123}, {0x67, 87},  {0x68, 122}, {0x69, 183}, {0x6A, 186}, {0x6B, 184}, {0x6D, 68},
    {0x6F, 88},  {0x71, 185}, {0x72, 138}, {0x73, 102}, {0x74, 104}, {0x75, 111}, {0x76, 62},  {0x77, 107},
    {0x78, 60},  {0x79, 109}, {0x7A, 59},  {0x7B, 105}, {0x7C, 106}, {0x7D, 108}, {0x7E, 103},
};
// PC keys without a key of their own: Henkan and Katakana/Hiragana act as Kana,
// Muhenkan as Eisu, Insert as Help.
constexpr std::pair<int, uint8_t> kEvdevAliases[] = {{92, 0x68}, {93, 0x68}, {94, 0x66}, {110, 0x72}};
}  // namespace

// Linear search of the table; a code missing from it, such as 0x34, answers -1.
int VoVirtualKeyToEvdev(uint8_t virtualKeyCode) {
  for (const auto &[vk, ev] : kEvdev)
    if (vk == virtualKeyCode) return ev;
  return -1;
}

// The main table comes first, and the aliases serve only evdev codes absent from it. They work in
// one direction: Insert (110) gives 0x72, but 0x72 maps back to 138.
int VoEvdevToVirtualKey(int evdevCode) {
  for (const auto &[vk, ev] : kEvdev)
    if (ev == evdevCode) return vk;
  for (const auto &[ev, vk] : kEvdevAliases)
    if (ev == evdevCode) return vk;
  return -1;
}

// ---- VoKeylayout

VoKeylayout::VoKeylayout(VoKeyboardLayoutData *adopted) : m_data(adopted) {}

std::shared_ptr<VoKeylayout> VoKeylayout::keylayoutWithIdentifier(const std::string &identifier) {
  // Allocated once and never deleted, so no destructor runs on the cache at process exit.
  static auto *cache = new std::map<std::string, std::shared_ptr<VoKeylayout>>();
  auto it = cache->find(identifier);
  if (it != cache->end()) return it->second;
  VoKeyboardLayoutData *data = VoCopyKeyboardLayoutData(identifier);
  // Failures are not cached; the next request for the identifier tries the file again.
  if (!data) return nullptr;
  auto layout = std::make_shared<VoKeylayout>(data);
  (*cache)[identifier] = layout;
  return layout;
}

std::shared_ptr<VoKeylayout> VoKeylayout::defaultKeylayout() {
  return keylayoutWithIdentifier("com.apple.keylayout.US");
}

namespace {
// F1 ... F20 by key code; 0 for any other key.
int functionKeyNumber(uint16_t keyCode) {
  // The position gives the number: 0x7A at index 0 is F1, 0x5A at index 19 is F20. The codes
  // follow no numeric order, so the order of this list matters.
  static constexpr uint16_t kCodes[] = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6D,
                                        0x67, 0x6F, 0x69, 0x6B, 0x71, 0x6A, 0x40, 0x4F, 0x50, 0x5A};
  for (size_t i = 0; i < std::size(kCodes); ++i)
    if (kCodes[i] == keyCode) return static_cast<int>(i) + 1;
  return 0;
}
}  // namespace

// Function keys bypass the layout and get consecutive private-use characters from 0xF704: F1 is
// 0xF704, F6 is 0xF709.
std::u16string VoKeylayout::keyEquivalentForKeyCode(uint16_t keyCode, uint32_t keyboardType) const {
  // A layout types one control character for every function key; a menu names the key.
  if (int f = functionKeyNumber(keyCode)) return std::u16string(1, static_cast<char16_t>(0xF704 + f - 1));
  char16_t buf[4];
  size_t n = 0;
  // A throwaway state: each call starts without a pending dead key. With dead keys off, a dead key
  // answers its terminator, and the result is at most one character.
  uint32_t dead = 0;
  if (VoUCKeyTranslate(m_data.get(), keyCode, kVoKeyActionDisplay, 0, keyboardType, kVoKeyTranslateNoDeadKeysMask,
                       &dead, 4, &n, buf) != 0)
    return {};
  return std::u16string(buf, n);
}

std::u16string VoKeylayout::readableKeyEquivalentForKeyCode(uint16_t keyCode, uint32_t keyboardType) const {
  // The keys' names as PC keyboards print them: the key left of a character is Backspace.
  static const std::map<uint16_t, std::u16string> kNames = {
      {0x24, u"Return"}, {0x30, u"Tab"},    {0x31, u"Space"},  {0x33, u"Backspace"},   {0x35, u"Esc"},
      {0x4C, u"Enter"},  {0x47, u"Clear"},  {0x66, u"英数"},   {0x68, u"かな"},     {0x72, u"Help"},
      {0x73, u"Home"},   {0x74, u"PageUp"}, {0x75, u"Delete"},      {0x77, u"End"},      {0x79, u"PageDown"},
      {0x7B, u"←"},      {0x7C, u"→"},      {0x7D, u"↓"},      {0x7E, u"↑"},
  };
  // Fixed names win over the layout, then come function keys, and only then the character the
  // layout types.
  auto it = kNames.find(keyCode);
  if (it != kNames.end()) return it->second;
  if (int f = functionKeyNumber(keyCode)) {
    const std::string name = "F" + std::to_string(f);
    return std::u16string(name.begin(), name.end());
  }
  std::u16string s = keyEquivalentForKeyCode(keyCode, keyboardType);
  // Letters are shown as capitals, so the key that types "a" reads "A"; the layout itself is not
  // changed.
  for (char16_t &c : s) c = upper(c);
  return s;
}
