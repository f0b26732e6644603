// What a session answers: one passive record per request, filled by the commands and shown
// by the front end (the IBus glue, the terminal host, the test client). The session never
// writes to a client itself: it hands each piece of output to its front end in the order it
// was made (commits before the preedit that follows them).
//
// The record: text committed (each piece replacing a range of the document or going in at
// the caret), the preedit (marked text, its segments each with a named style, the caret or
// the focused clause as a selection), the candidate panel while one is shown (its list type,
// the page of items, the selection), aux text and the input mode.
//
// Main thread only.
#ifndef VO_SESSION_OUTPUT_H
#define VO_SESSION_OUTPUT_H

#include "IMK/IMKClient.h"
#include "VoCandList.h"
#include "Votra/VoAttributedString.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Text committed to the document.
struct VoSessionCommit {
  VoAttributedString text;
  IMKRange replacement = IMKNotFoundRange;  // none: at the caret, over the marked text
  // Shown as marked text first (clients that take a bare insert over a preedit badly).
  bool markFirst = false;
};

// A segment of the preedit: a clause's range and its style.
using VoPreeditSegment = IMKClauseMark;

// The marked text. An empty one ends the composition.
struct VoSessionPreedit {
  VoAttributedString text;
  std::vector<VoPreeditSegment> segments;
  IMKRange caret{0, 0};  // the caret (length 0) or the focused clause
  IMKRange replacement = IMKNotFoundRange;
};

// The candidate panel: the page shown of the list and the selection in it.
struct VoCandPanel {
  VoCandListType listType = kVoCandListEngine;
  VoCandWindowType windowType = kVoCandWindowScroll;  // the window showing it
  std::vector<std::u16string> items;  // the page
  uint16_t first = 0;       // the list index of items[0] (1-based)
  uint16_t selection = 0;   // the list index selected (0: none)
  uint16_t count = 0;       // entries in the whole list
};

struct VoSessionOutput {
  std::vector<VoSessionCommit> commits;
  std::optional<VoSessionPreedit> preedit;  // none: unchanged
  std::optional<VoCandPanel> candidates;    // none: no panel shown
  std::u16string aux;
  uint8_t mode = 0;

  // The committed text joined.
  std::u16string committed() const;
};

// Shows a session's output. The default shows commits and the preedit on a text-input
// client; a front end adds what it shows of its own (mode, panel).
class VoSessionFrontEnd {
 public:
  virtual ~VoSessionFrontEnd() = default;
  // A piece of output as the command made it: commits, then the preedit.
  virtual void apply(const VoSessionOutput &output, TextInputClient *client);
};

#endif
