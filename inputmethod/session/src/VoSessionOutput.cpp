/*
 * Passes an event's recorded output to the client: commits are inserted in order, then the
 * preedit, if there is one, becomes the marked text.
 */
#include "VoSessionOutput.h"

std::u16string VoSessionOutput::committed() const {
  std::u16string text;
  for (const VoSessionCommit &c : commits) text += c.text.string();
  return text;
}

void VoSessionFrontEnd::apply(const VoSessionOutput &output, TextInputClient *client) {
  if (!client) return;
  for (const VoSessionCommit &c : output.commits) {
    // The text is first shown as marked, with the caret at its end, and the insertion below then
    // replaces it.
    if (c.markFirst) client->setMarkedText(c.text, {}, IMKRange{c.text.length(), 0}, IMKNotFoundRange);
    client->insertText(c.text, c.replacement);
  }
  if (const std::optional<VoSessionPreedit> &p = output.preedit) {
    client->setMarkedText(p->text, p->segments, p->caret, p->replacement);
    // An empty preedit ends the composition.
    if (p->text.length() == 0) client->insertText(VoAttributedString(), IMKNotFoundRange);
  }
}
