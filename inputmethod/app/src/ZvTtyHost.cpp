/*
 * Runs one input session against a terminal. ZvTtyMain() sets raw mode, parses the bytes into key
 * events, offers them to the session and applies the declined ones to the committed text itself.
 * The session's answers are kept in preedit, panel and mode, and redraw() builds the screen from
 * these and the client's text. The sink and the candidate window draw nothing: they raise flags
 * that lead to a redraw.
 */
#include "ZvTtyHost.h"
#include "ZvAppCommands.h"

#include "InputMethodDelegateApp.h"
#include "VoCandList.h"
#include "VoSessionController.h"
#include "Votra/VoFileDefaults.h"
#include "ZvAppHost.h"
#include "ZvGLibRunLoop.h"
#include "ZvLogindMonitor.h"
#include "ZvRunLoop.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

namespace {

constexpr uint16_t kPageSize = 9;

// Only notes that something changed; redraw() reads the text from the client and the preedit from
// the session's output, so the arguments are not needed.
class TtySink : public IMKDocumentSink {
 public:
  void preeditChanged(const std::u16string &, const std::vector<IMKClauseMark> &, uint64_t) override {
    changed = true;
  }
  void deleteSurrounding(int64_t offset, uint64_t length) override {
    // The client model removes the text itself; only a redraw is needed.
    (void)offset;
    (void)length;
    changed = true;
  }
  void commit(const std::u16string &) override { changed = true; }
  bool changed = false;
};

// Modes past the seven names give [?] instead of reading beyond the table.
std::string modeStatus(uint8_t mode) {
  static const char *const names[] = {"[あ]", "[ア]", "[Ａ]", "[ｱ]", "[A]", "[--]", "[コ]"};
  return mode < 7 ? names[mode] : "[?]";
}

}  // namespace

bool ZvTtyCandWindow::showAt(IMKPoint, bool, double, int32_t) {
  m_visible = m_list != nullptr;
  m_changed();
  return m_visible;
}

void ZvTtyCandWindow::close() {
  m_visible = false;
  m_changed();
}

// The page that holds a candidate, counted from 1; index 0 is taken as 1. With 12 candidates,
// index 11 gives first = 10 / 9 * 9 + 1 = 10 and length = min(9, 12 - 10 + 1) = 3.
VoCandRange ZvTtyCandWindow::rangeForIndex(uint16_t index) {
  if (!m_list || m_list->count() == 0) return {};
  if (index == 0) index = 1;
  uint16_t first = static_cast<uint16_t>((index - 1) / kPageSize * kPageSize + 1);
  uint16_t length = static_cast<uint16_t>(std::min<int>(kPageSize, m_list->count() - first + 1));
  return {first, length};
}

VoCandRange ZvTtyCandWindow::visibleRange() { return rangeForIndex(m_list ? m_list->selIndex() : 0); }

void ZvTtyShowPanel(const std::optional<VoCandPanel> &panel, IMKTerminalScreen *screen) {
  screen->candidates.clear();
  if (!panel) return;
  screen->candidates = panel->items;
  screen->firstCandidate = 1;
  // The panel counts in the whole list, the screen within the page: first 10 and selection 12 give
  // 2. A selection before the page gives SIZE_MAX, which is no entry's index.
  screen->selectedCandidate = panel->selection >= panel->first ? panel->selection - panel->first : SIZE_MAX;
}

int ZvTtyMain(int in, int out) {
  // Diagnostics go to a log file, not over the screen.
  if (isatty(out)) {
    std::string folder = VoFileDefaults::userDataPath();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    int log = open((folder + "/tty.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log >= 0) {
      // If the log cannot be opened, stderr stays as it was.
      dup2(log, 2);
      close(log);
    }
  }

  struct termios saved {};
  // False when in is no terminal, such as a pipe; then no mode is set here or put back at the end.
  const bool terminal = tcgetattr(in, &saved) == 0;
  if (terminal) {
    struct termios raw = saved;
    cfmakeraw(&raw);
    // cfmakeraw also turns off output processing; with it back on, a line feed still returns to
    // the first column.
    raw.c_oflag |= OPOST | ONLCR;
    tcsetattr(in, TCSANOW, &raw);
  }

  ZvAppHost host;
  TtySink sink;
  IMKDocumentClient client(&sink, true);
  client.setIdentifier("jp.pellavorni.Zorivane2.Terminal");
  IMKTerminalScreen screen;
  bool dirty = true;
  ZvTtyCandWindow candWindow([&] { dirty = true; });
  host.onBeep = [out] { (void)!write(out, "\a", 1); };

  InputMethodDelegateHooks hooks;
  hooks.host = &host;
  // The same window serves whatever list type is asked for. It is declared before delegate and
  // session, so it outlives both.
  hooks.candController = [&](VoCandListType, VoCandWindowType) -> VoSessionCandWindow * { return &candWindow; };
  hooks.launchSetup = [](const std::string &) { return true; };  // no setup assistant in a terminal
  hooks.showHelp = [&host] {
    std::string url = ZvHelpPageURL();
    if (url.empty() || !ZvOpenURL(url)) host.beep();
  };
  InputMethodDelegateApp delegate(std::move(hooks));
  delegate.applicationWillFinishLaunching();
  ZvLogindMonitor logind;
  // The result is ignored: without a system bus the host runs on without these reports. logind is
  // declared after delegate, so it stops before the delegate its handlers call is destroyed.
  logind.start(nullptr, {[&] { delegate.workspaceWillSleep(); }, [&] { delegate.workspaceDidWake(); },
                         [&] { delegate.workspaceSessionDidBecomeActive(); },
                         [&] { delegate.workspaceSessionDidResignActive(); }});

  VoSessionController session(&host, &delegate, &client);
  session.activateServer(&client);

  // What the session answered last: its preedit, candidate panel and mode stand until the
  // next answer changes them.
  VoSessionPreedit preedit;
  std::optional<VoCandPanel> panel;
  uint8_t mode = VoSessionController::inputMode().systemMode;
  // Panel and mode are replaced at each call, so an answer without candidates takes the line away.
  // The preedit is replaced only by a new one, or emptied by a commit that came without one;
  // moving from *output.preedit leaves the optional set, so the second test still works.
  auto takeOutput = [&] {
    VoSessionOutput output = session.takeOutput();
    if (output.preedit) preedit = std::move(*output.preedit);
    if (!output.commits.empty() && !output.preedit) preedit = {};
    panel = std::move(output.candidates);
    if (mode != output.mode) dirty = true;
    mode = output.mode;
  };
  auto redraw = [&] {
    struct winsize ws {};
    int rows = ioctl(out, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 ? ws.ws_row : 24;
    screen.committed = client.text();
    screen.marked = preedit.text.string();
    screen.marks = preedit.segments;
    screen.caret = std::min<uint64_t>(preedit.caret.location, screen.marked.size());
    screen.status = modeStatus(mode);
    ZvTtyShowPanel(panel, &screen);
    std::string text = IMKTerminalRender(screen, rows);
    (void)!write(out, text.data(), text.size());
    dirty = false;
    sink.changed = false;
  };

  ZvRunLoop &loop = ZvRunLoop::main();
  IMKTerminalKeyParser parser;
  ZvRunLoop::Id escapeTimer = 0;
  bool done = false;

  auto handle = [&](const std::vector<IMKEvent> &events) {
    for (IMKEvent e : events) {
      e.timestamp = host.currentEventTime();
      if (e.modifierFlags & kIMKControlMask && (e.keyCode == 0x08 || e.keyCode == 0x02)) {
        // Control-C, Control-D: the end, the composition committed first.
        if (!client.markedText().empty()) session.commitComposition(&client);
        takeOutput();
        done = true;
        return;
      }
      const bool taken = session.handleEvent(&e, &client);
      takeOutput();
      if (taken) continue;
      // Keys the session leaves to the text.
      std::u16string text = client.text();
      if (e.keyCode == 0x24) {
        text += u'\n';
      } else if (e.keyCode == 0x33) {
        // Backspace stops at the start of a line: a line break at the end of the text stays.
        if (!text.empty() && text.back() != u'\n') text.pop_back();
      } else if (e.characters.size() == 1 && e.characters[0] >= 0x20 && e.characters[0] < 0x7F &&
                 !(e.modifierFlags & kIMKControlMask)) {
        text += e.characters;
      } else {
        continue;
      }
      client.setSurroundingText(text, text.size(), text.size());
      dirty = true;
    }
  };

  ZvRunLoop::Id input = loop.addSource(in, POLLIN, [&](short) {
    char buffer[256];
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n <= 0) {
      done = true;
      return;
    }
    // New bytes may complete what the parser holds, so the wait is called off before they are fed
    // to it.
    if (escapeTimer) {
      loop.removeTimer(escapeTimer);
      escapeTimer = 0;
    }
    handle(parser.feed(std::string(buffer, static_cast<size_t>(n))));
    if (parser.hasPending()) {
      // The Escape key and an arrow key's sequence begin with the same byte. If nothing follows
      // within 50 ms, flush() hands over what is pending.
      escapeTimer = loop.addTimer(std::chrono::milliseconds(50), std::chrono::milliseconds(0), [&] {
        escapeTimer = 0;
        handle(parser.flush());
        if (dirty || sink.changed) redraw();
      });
    }
    redraw();
  });

  redraw();
  while (!done) {
    ZvGLibRunLoop::runOnce(std::chrono::milliseconds(500));
    if (dirty || sink.changed) redraw();
  }
  // The input and timer callbacks refer to this function's locals, so both are removed before it
  // returns.
  loop.removeSource(input);
  if (escapeTimer) loop.removeTimer(escapeTimer);
  session.deactivateServer(&client);
  if (terminal) tcsetattr(in, TCSANOW, &saved);
  (void)!write(out, "\r\n", 2);
  return 0;
}
