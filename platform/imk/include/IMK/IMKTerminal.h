// The terminal host's two halves that need no terminal: the bytes a terminal in raw mode
// sends, turned into key events of the US layout (letters, digits, punctuation, Space,
// Return, Backspace, Escape, Tab, the arrows, F6-F10, control letters), and the screen
// text that shows committed text, the marked text with its clause styles and the
// candidates as one numbered line.
#ifndef IMK_IMKTERMINAL_H
#define IMK_IMKTERMINAL_H

#include "IMK/IMKClient.h"

#include <string>
#include <vector>

class IMKTerminalKeyParser {
 public:
  // Takes bytes and answers the events they complete. A lone Escape stays pending until
  // more bytes come or flush() is called (the host calls it after a short pause).
  std::vector<IMKEvent> feed(const std::string &bytes);
  std::vector<IMKEvent> flush();
  bool hasPending() const { return !m_pending.empty(); }

 private:
  std::string m_pending;
};

// The key event that types an ASCII character on the US layout (Shift for the upper row);
// false for a character no key types.
bool IMKTerminalEventForCharacter(char c, IMKEvent *event);

// What the terminal shows.
struct IMKTerminalScreen {
  std::u16string committed;           // everything committed; '\n' starts a line
  std::u16string marked;              // the marked text
  std::vector<IMKClauseMark> marks;   // its clause styles
  uint64_t caret = 0;                 // caret inside the marked text
  std::vector<std::u16string> candidates;  // the candidate line's entries (empty: none)
  size_t firstCandidate = 1;          // number of the first entry
  size_t selectedCandidate = 0;       // 0-based in candidates; out of range for none
  std::string status;                 // the mode, shown before the marked text
};

// The escape sequences and text that redraw the screen: the last committed lines above, the
// line being edited (its committed part, then the marked text: style 3 and 4 underlined,
// style 5 reverse video, then the caret), and below it the candidate line.
std::string IMKTerminalRender(const IMKTerminalScreen &screen, int rows);

std::string IMKUtf8(const std::u16string &text);

#endif
