/*
 * Turns the bytes a terminal sends into key events, and draws the screen state back as text with
 * escape sequences. The parser collects bytes in m_pending and takes whole keys off its front:
 * plain and control characters go through the US layout table, an Escape through modifiedArrow
 * first and kSequences after it. An Escape whose meaning is still open stays in m_pending until
 * the next feed, or until flush gives it out as a key. Rendering keeps no state and builds a full
 * redraw on each call.
 */
#include "IMK/IMKTerminal.h"
#include "ZvUnicode.h"

#include <cstring>

namespace {

struct KeyOf {
  char c;
  uint16_t key;
  bool shift;
};

// The US layout's printable characters and their virtual keys.
constexpr KeyOf kKeys[] = {
    {'a', 0x00, false}, {'s', 0x01, false}, {'d', 0x02, false}, {'f', 0x03, false}, {'h', 0x04, false},
    {'g', 0x05, false}, {'z', 0x06, false}, {'x', 0x07, false}, {'c', 0x08, false}, {'v', 0x09, false},
    {'b', 0x0B, false}, {'q', 0x0C, false}, {'w', 0x0D, false}, {'e', 0x0E, false}, {'r', 0x0F, false},
    {'y', 0x10, false}, {'t', 0x11, false}, {'1', 0x12, false}, {'2', 0x13, false}, {'3', 0x14, false},
    {'4', 0x15, false}, {'6', 0x16, false}, {'5', 0x17, false}, {'=', 0x18, false}, {'9', 0x19, false},
    {'7', 0x1A, false}, {'-', 0x1B, false}, {'8', 0x1C, false}, {'0', 0x1D, false}, {']', 0x1E, false},
    {'o', 0x1F, false}, {'u', 0x20, false}, {'[', 0x21, false}, {'i', 0x22, false}, {'p', 0x23, false},
    {'l', 0x25, false}, {'j', 0x26, false}, {'\'', 0x27, false}, {'k', 0x28, false}, {';', 0x29, false},
    {'\\', 0x2A, false}, {',', 0x2B, false}, {'/', 0x2C, false}, {'n', 0x2D, false}, {'m', 0x2E, false},
    {'.', 0x2F, false}, {'`', 0x32, false}, {' ', 0x31, false},
    {'!', 0x12, true},  {'@', 0x13, true},  {'#', 0x14, true},  {'$', 0x15, true},  {'^', 0x16, true},
    {'%', 0x17, true},  {'+', 0x18, true},  {'(', 0x19, true},  {'&', 0x1A, true},  {'_', 0x1B, true},
    {'*', 0x1C, true},  {')', 0x1D, true},  {'}', 0x1E, true},  {'{', 0x21, true},  {'"', 0x27, true},
    {':', 0x29, true},  {'|', 0x2A, true},  {'<', 0x2B, true},  {'?', 0x2C, true},  {'>', 0x2F, true},
    {'~', 0x32, true},
};

IMKEvent special(uint16_t key, char16_t chr, uint32_t flags = 0) {
  IMKEvent e;
  e.type = kIMKKeyDown;
  e.keyCode = key;
  e.modifierFlags = flags;
  // A chr of 0 means the key types nothing, so characters stays empty.
  if (chr) e.characters = std::u16string(1, chr);
  return e;
}

// Escape sequences of arrows and F6-F10 (xterm, tmux, VT220): keys that type no character.
struct Sequence {
  const char *text;
  uint16_t key;
};
constexpr Sequence kSequences[] = {
    {"\x1b[A", 0x7E}, {"\x1b[B", 0x7D}, {"\x1b[D", 0x7B}, {"\x1b[C", 0x7C},
    {"\x1bOA", 0x7E}, {"\x1bOB", 0x7D}, {"\x1bOD", 0x7B}, {"\x1bOC", 0x7C},
    {"\x1b[17~", 0x61}, {"\x1b[18~", 0x62}, {"\x1b[19~", 0x64},
    {"\x1b[20~", 0x65}, {"\x1b[21~", 0x6D},
};

// An arrow with modifiers as xterm sends it: ESC [ 1 ; m A-D, m - 1 holding 1 Shift, 2 Alt
// (Option), 4 Control. Answers the bytes taken, 0 when rest is not one, -1 while it may
// still become one.
int modifiedArrow(const std::string &rest, IMKEvent *event) {
  static const std::string lead = "\x1b[1;";
  // Input shorter than the lead may still become one if it is a beginning of it: ESC [ 1 answers
  // -1, ESC [ 2 answers 0.
  if (rest.size() < lead.size()) return lead.compare(0, rest.size(), rest) == 0 ? -1 : 0;
  if (rest.compare(0, lead.size(), lead) != 0) return 0;
  size_t i = lead.size();
  // For ESC [ 1 ; 2 D the digits give m = 2, m - 1 = 1 is Shift, D sits at index 5 and 6 bytes are
  // taken. The limit in the loop keeps a long run of digits from overflowing m.
  int m = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && m < 100) m = m * 10 + (rest[i++] - '0');
  // The input ends before the final letter, with or without digits so far.
  if (i == rest.size()) return -1;
  if (i == lead.size() || m < 1) return 0;
  for (const Sequence &s : kSequences) {
    // Only the three-byte entries ESC [ letter count here; the text[3] test leaves out longer ones
    // such as ESC [ 17 ~.
    if (s.text[1] != '[' || s.text[3] != '\0' || s.text[2] != rest[i]) continue;
    uint32_t flags = 0;
    if ((m - 1) & 1) flags |= kIMKShiftMask;
    if ((m - 1) & 2) flags |= kIMKOptionMask;
    if ((m - 1) & 4) flags |= kIMKControlMask;
    *event = special(s.key, 0, flags);
    return static_cast<int>(i + 1);
  }
  return 0;
}

}  // namespace

bool IMKTerminalEventForCharacter(char c, IMKEvent *event) {
  const bool upper = c >= 'A' && c <= 'Z';
  // The table holds letters in lower case only: K is looked up as k, while the event keeps the
  // character K and gains Shift.
  const char lower = upper ? static_cast<char>(c - 'A' + 'a') : c;
  for (const KeyOf &k : kKeys) {
    if (k.c != lower) continue;
    *event = special(k.key, static_cast<char16_t>(c), (k.shift || upper) ? uint32_t{kIMKShiftMask} : uint32_t{0});
    return true;
  }
  return false;
}

std::vector<IMKEvent> IMKTerminalKeyParser::feed(const std::string &bytes) {
  m_pending += bytes;
  std::vector<IMKEvent> out;
  size_t i = 0;
  while (i < m_pending.size()) {
    const unsigned char b = static_cast<unsigned char>(m_pending[i]);
    if (b == 0x1B) {
      const std::string rest = m_pending.substr(i);
      if (rest.size() == 1) break;  // a lone Escape or the start of a sequence: wait
      IMKEvent arrow;
      const int taken = modifiedArrow(rest, &arrow);
      if (taken > 0) {
        out.push_back(arrow);
        i += static_cast<size_t>(taken);
        continue;
      }
      if (taken < 0) break;
      bool matched = false, prefix = false;
      for (const Sequence &s : kSequences) {
        const size_t n = std::strlen(s.text);
        if (rest.compare(0, n, s.text) == 0) {
          out.push_back(special(s.key, 0));
          i += n;
          matched = true;
          break;
        }
        // The input ends inside this entry, as ESC [ 2 does in ESC [ 20 ~, so more bytes may
        // complete it.
        if (rest.size() < n && std::string(s.text).compare(0, rest.size(), rest) == 0) prefix = true;
      }
      if (matched) continue;
      if (prefix) break;
      if (rest[1] == '[' || rest[1] == 'O') {
        // An unknown CSI or SS3 sequence: skip up to its final byte.
        size_t j = 2;
        while (j < rest.size() && !(rest[j] >= 0x40 && rest[j] <= 0x7E)) ++j;
        // Without its final byte the sequence is kept whole, so that its tail is not read later as
        // typed characters.
        if (j >= rest.size()) break;
        i += j + 1;
        continue;
      }
      // Before a byte that opens no sequence, Escape is a key of its own. Only that one byte is
      // taken, and the next is read as a separate key.
      out.push_back(special(0x35, 0x1B));
      ++i;
      continue;
    }
    ++i;
    IMKEvent e;
    if (b == '\r' || b == '\n') {
      out.push_back(special(0x24, u'\r'));
    } else if (b == 0x7F || b == 0x08) {
      out.push_back(special(0x33, 0x7F));
    } else if (b == '\t') {
      out.push_back(special(0x30, u'\t'));
    } else if (b >= 1 && b <= 26) {
      // Control letters.
      if (IMKTerminalEventForCharacter(static_cast<char>('a' + b - 1), &e)) {
        e.modifierFlags |= kIMKControlMask;
        e.characters = std::u16string(1, static_cast<char16_t>(b));
        out.push_back(e);
      }
    } else if (b < 0x80 && IMKTerminalEventForCharacter(static_cast<char>(b), &e)) {
      out.push_back(e);
    }
    // Other bytes (UTF-8 text, other control codes) type nothing.
  }
  // Every break above leaves i at an Escape, so whatever remains starts with one. flush relies on
  // this when it cuts off the first byte.
  m_pending.erase(0, i);
  return out;
}

std::vector<IMKEvent> IMKTerminalKeyParser::flush() {
  std::vector<IMKEvent> out;
  // What is left is an Escape alone or an unfinished sequence: the Escape key, then the rest.
  if (m_pending.empty()) return out;
  std::string rest = m_pending.substr(1);
  // Clear before calling feed, which appends to m_pending and would otherwise see the same Escape
  // again.
  m_pending.clear();
  out.push_back(special(0x35, 0x1B));
  for (const IMKEvent &e : feed(rest)) out.push_back(e);
  if (!m_pending.empty()) {
    // The rest may hold another open Escape. Each round drops at least one byte, so the recursion
    // ends.
    for (const IMKEvent &e : flush()) out.push_back(e);
  }
  return out;
}

std::string IMKUtf8(const std::u16string &text) { return ZvUTF8(text); }

std::string IMKTerminalRender(const IMKTerminalScreen &screen, int rows) {
  std::vector<std::u16string> lines{std::u16string()};
  // Control characters below 0x20 and 0x7F are dropped, except the newline, which starts a new
  // line.
  for (char16_t c : screen.committed) {
    if (c == u'\n') lines.emplace_back();
    else if (c >= 0x20 && c != 0x7F) lines.back() += c;
  }
  std::string out = "\x1b[H\x1b[2J";
  // Two rows are set aside, one for the last committed line with the marked text and one for the
  // candidates. With 4 rows and 4 lines, room is 2 and first is 1, so the oldest line is left out.
  const size_t room = rows > 2 ? static_cast<size_t>(rows - 2) : 0;
  size_t first = lines.size() - 1 > room ? lines.size() - 1 - room : 0;
  for (size_t i = first; i + 1 < lines.size(); ++i) out += IMKUtf8(lines[i]) + "\r\n";
  out += IMKUtf8(lines.back());

  // The marked text, unit by unit with the style of the clause that covers it.
  auto styleAt = [&](uint64_t pos) {
    // The first mark that covers the position wins; text under no mark is drawn plain.
    for (const IMKClauseMark &m : screen.marks)
      if (pos >= m.location && pos < m.location + m.length) return m.style;
    return kVoHighlightNone;
  };
  const std::u16string &marked = screen.marked;
  // -1 means that no style is in force yet, so the first character writes its own.
  int current = -1;
  size_t i = 0;
  std::string afterCaret;
  std::string *sink = &out;
  // The loop goes one step past the last unit so that a caret at the end of the text is met too.
  for (; i <= marked.size(); ++i) {
    // The caret counts UTF-16 units. From here on text goes to afterCaret, which is drawn after
    // the cursor is saved; resetting current makes the style be written again there.
    if (i == screen.caret && !marked.empty()) {
      out += "\x1b[0m";
      current = -1;
      sink = &afterCaret;
    }
    if (i == marked.size()) break;
    const VoHighlightStyle style = styleAt(i);
    if (style != current) {
      *sink += "\x1b[0m";
      if (style == kVoHighlightSelectedConvertedText) *sink += "\x1b[7m";
      else if (style != kVoHighlightNone) *sink += "\x1b[4m";
      current = style;
    }
    // A surrogate pair takes two units and must be converted in one piece, hence the extra step of
    // i below.
    size_t n = 1;
    ZvUTF16Get(marked, i, &n);
    *sink += IMKUtf8(marked.substr(i, n));
    if (n == 2) ++i;
  }
  // The caret stays where the marked text's caret is: save it, draw the rest, come back.
  out += "\x1b" "7" + afterCaret + "\x1b[0m\r\n\x1b[K";
  if (!screen.status.empty()) out += screen.status + " ";
  for (size_t k = 0; k < screen.candidates.size(); ++k) {
    if (k) out += " ";
    const bool selected = k == screen.selectedCandidate;
    if (selected) out += "\x1b[7m";
    // Numbers shown start at firstCandidate, whereas selectedCandidate is an index into
    // candidates.
    out += std::to_string(screen.firstCandidate + k) + "." + IMKUtf8(screen.candidates[k]);
    if (selected) out += "\x1b[0m";
  }
  // The literal is split because "\x1b8" would be read as one longer hex escape.
  out += "\x1b" "8";
  return out;
}
