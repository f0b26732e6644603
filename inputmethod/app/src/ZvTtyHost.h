// The terminal host: one session on the terminal in raw mode. Keys come from the terminal's
// bytes; the screen shows the committed text, the marked text with its clause styles and
// the candidates as one numbered line. Keys the session does not take edit the committed
// text (Return starts a line, Backspace removes a character, printable characters go in);
// Control-C or Control-D ends the program (a composition is committed first).
#ifndef ZV_TTY_HOST_H
#define ZV_TTY_HOST_H

#include "IMK/IMKDocumentClient.h"
#include "IMK/IMKTerminal.h"
#include "VoSessionCandWindow.h"
#include "VoSessionOutput.h"

#include <optional>

#include <functional>

class VoCandList;

// The candidate window as one numbered line of nine entries at most.
class ZvTtyCandWindow : public VoSessionCandWindow {
 public:
  explicit ZvTtyCandWindow(std::function<void()> changed) : m_changed(std::move(changed)) {}
  VoCandWindowType type() const override { return kVoCandWindowHoriz; }
  bool isWindowVisible() const override { return m_visible; }
  void setTarget(VoSessionCandTarget *target) override { m_target = target; }
  VoSessionCandTarget *target() const override { return m_target; }
  void setup(const _VoPrefRec *, CTFontRef) override {}
  void setCandList(VoCandList *list) override { m_list = list; }
  void setKeyboardType(uint32_t) override {}
  void setSupportsGlyph(bool) override {}
  bool showAt(IMKPoint, bool, double, int32_t) override;
  void candListDidChangeSelection() override { m_changed(); }
  void close() override;
  uint16_t startDisplayIndex() override { return visibleRange().location; }
  VoCandRange visibleRange() override;
  VoCandRange rangeForIndex(uint16_t index) override;

 private:
  std::function<void()> m_changed;
  VoSessionCandTarget *m_target = nullptr;
  VoCandList *m_list = nullptr;
  bool m_visible = false;
};

// The candidate line: the panel's page numbered from 1, its selection marked.
void ZvTtyShowPanel(const std::optional<VoCandPanel> &panel, IMKTerminalScreen *screen);

// Runs the terminal host on in/out until the user ends it; the exit status.
int ZvTtyMain(int in, int out);

#endif
