// A desktop for one end-to-end test: a private X server (Xvfb) with a small window manager,
// a private session bus and a throw-away home; programs started on it; their windows found
// through Xlib; real mouse and key input through XTEST; screenshots as PNG files; the
// controls of the Qt programs read from the probe (the Qt plug-in "zvdesktopprobe", which
// writes each program's named controls and their places to a file while the test runs).
//
// Everything the session starts is stopped and reaped when it ends, also when an assertion
// failed; its temporary folder is removed. Every wait has a limit (kZvDesktopWait by
// default) that holds on a loaded machine and polls in between.
//
// The session also sets its environment (display, home, XDG folders, bus) in the test
// process, so that the test can talk to the programs it started; it restores it at the end.
// One session at a time per process; main thread only.
#ifndef ZV_DESKTOP_SESSION_H
#define ZV_DESKTOP_SESSION_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr std::chrono::milliseconds kZvDesktopWait{30000};

// A rectangle in root-window pixels (origin top left).
struct ZvDesktopRect {
  int x = 0, y = 0, width = 0, height = 0;
  int centerX() const { return x + width / 2; }
  int centerY() const { return y + height / 2; }
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
  bool isEmpty() const { return width <= 0 || height <= 0; }
};

// A top-level X window of a client.
struct ZvDesktopWindow {
  unsigned long id = 0;
  std::string title;     // _NET_WM_NAME, else WM_NAME
  std::string instance;  // WM_CLASS, first part
  std::string wmClass;   // WM_CLASS, second part
  pid_t pid = 0;         // _NET_WM_PID, 0 when unknown
  ZvDesktopRect frame;   // the client area in root coordinates
  bool overrideRedirect = false;  // menus, pop-ups, tool tips
};

// One control of a Qt program, as its probe reports it.
//   kind  "window" (a top-level widget), "widget", "item" (a cell of an item view or a tab of
//         a tab bar, an action of a menu), "view" (a view of the window layer drawn in a
//         window, or a named part of one such as a tab of a tab strip)
//   name  the object name (Qt) or identifier (window layer); may be empty
//   text  its label, text, title or cell text
//   state letters: v visible, e enabled, f has the keyboard focus, c checked, s selected
struct ZvDesktopControl {
  pid_t pid = 0;
  std::string kind, className, name, text, state;
  unsigned long window = 0;  // the X window of its top-level widget
  ZvDesktopRect frame;       // root coordinates
  bool is(char flag) const { return state.find(flag) != std::string::npos; }
};

// An RGB image (0xRRGGBB per pixel).
class ZvDesktopImage {
 public:
  ZvDesktopImage() = default;
  ZvDesktopImage(int width, int height) : m_width(width), m_height(height), m_pixels(size_t(width) * height) {}
  int width() const { return m_width; }
  int height() const { return m_height; }
  bool isEmpty() const { return m_pixels.empty(); }
  uint32_t pixel(int x, int y) const { return m_pixels[size_t(y) * m_width + x]; }
  void setPixel(int x, int y, uint32_t rgb) { m_pixels[size_t(y) * m_width + x] = rgb; }

  // The part inside r (clipped to the image).
  ZvDesktopImage crop(const ZvDesktopRect &r) const;
  // Distinct colours (counted up to limit).
  size_t distinctColors(size_t limit = 1 << 20) const;
  // The most frequent colour (the background, for a window).
  uint32_t dominantColor() const;
  // The share (0…1) of pixels in r that differ from colour by more than tolerance in any
  // channel: text, lines and pictures on a plain background.
  double inkFraction(const ZvDesktopRect &r, uint32_t background, int tolerance = 24) const;
  // The share of the whole image that differs from its dominant colour.
  double inkFraction() const;
  bool writePNG(const std::string &path) const;
  static ZvDesktopImage readPNG(const std::string &path);

 private:
  int m_width = 0, m_height = 0;
  std::vector<uint32_t> m_pixels;
};

enum ZvDesktopModifier : unsigned {
  kZvDesktopShift = 1,
  kZvDesktopControl = 2,
  kZvDesktopAlt = 4,
  kZvDesktopSuper = 8,
};

class ZvDesktopSession {
 public:
  struct Options {
    int width = 1600, height = 1000;
    bool windowManager = true;  // openbox
    bool sessionBus = true;     // a private dbus-daemon
    bool engineServer = false;  // QEL2Server on the build's shipped data
    // LANG and LC_ALL of the programs (a non-Japanese locale by default: the programs must
    // not depend on it).
    std::string locale = "C.UTF-8";
    // The machine's fonts, as a user has them (colour emoji, several Japanese faces); else
    // the rendering tests' fixed set (resources/fonts/test-fonts.conf).
    bool systemFonts = true;
  };

  ZvDesktopSession();  // default options
  explicit ZvDesktopSession(const Options &options);
  ~ZvDesktopSession();
  ZvDesktopSession(const ZvDesktopSession &) = delete;
  ZvDesktopSession &operator=(const ZvDesktopSession &) = delete;

  // Whether everything asked for started; why not, when it did not.
  bool ok() const { return m_ok; }
  const std::string &error() const { return m_error; }
  // Whether this machine can run desktop tests (Xvfb, and openbox when asked for).
  static bool available(std::string *why = nullptr);

  // The throw-away home (ZORIVANE2_HOME, HOME; the XDG folders below it).
  const std::string &home() const { return m_home; }
  std::string configHome() const { return m_home + "/.config"; }
  std::string dataHome() const { return m_home + "/.local/share"; }
  // The property-list file of a preference domain in the throw-away home.
  std::string preferencesFile(const std::string &domain) const { return configHome() + "/" + domain + ".plist"; }
  // The folder of the test's screenshots and logs (kept after the test): the build's
  // tests/desktop-output/<suite>.<test>.
  const std::string &outputDir() const { return m_output; }
  const std::string &display() const { return m_display; }
  // The build's program folder; the data folder (ZORIVANE2_DATA_DIR as the test program
  // found it, else the build's data output).
  static std::string programPath(const std::string &name);
  static std::string dataDir();

  // ---- processes
  // Starts a program (a name in the build's bin folder, or a path) with the session's
  // environment plus extra (NAME=value; NAME= removes one). Its standard output and error go
  // to <outputDir>/<name>-<n>.log. The pid, or -1 (error() says why).
  pid_t start(const std::string &program, const std::vector<std::string> &args = {},
              const std::vector<std::string> &extraEnv = {});
  bool isRunning(pid_t pid);
  // Waits for the process to end; its exit status (as waitpid gives it), or nullopt.
  std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit = kZvDesktopWait);
  // SIGTERM, then SIGKILL after the grace; reaped.
  void stop(pid_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(5000));
  std::string logOf(pid_t pid) const;
  // Starts the engine server (when the options did not) and waits for its port.
  bool startEngineServer();
  // Starts a private ibus-daemon (no panel, cache, config or emoji extension) that finds the
  // build's engine through IBUS_COMPONENT_PATH, and, when engine is given, waits until
  // "ibus engine <engine>" selects it. The daemon's pid, or -1 (error() says why).
  pid_t startIBus(const std::string &engine = {});
  // IBUS_COMPONENT_PATH=<the build's component folder>, for programs that talk to it.
  static std::string ibusComponentEnv();

  // ---- waiting
  // Polls the condition until it holds or the limit passes.
  bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = kZvDesktopWait,
                 std::chrono::milliseconds poll = std::chrono::milliseconds(100));
  // Waits until the file exists and the predicate accepts its contents (any contents when
  // none is given).
  bool waitForFile(const std::string &path, const std::function<bool(const std::string &)> &accept = {},
                   std::chrono::milliseconds limit = kZvDesktopWait);
  // Waits until the window system and the programs have handled what was sent so far and
  // the screen is still for a moment.
  void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
  static std::string readFile(const std::string &path);

  // ---- windows
  // The mapped top-level windows of clients, bottom to top.
  std::vector<ZvDesktopWindow> windows();
  // The first window (topmost) that the predicate accepts, waiting for one.
  std::optional<ZvDesktopWindow> waitForWindow(const std::function<bool(const ZvDesktopWindow &)> &accept,
                                               std::chrono::milliseconds limit = kZvDesktopWait);
  // … whose title contains the text, or whose WM_CLASS is the text.
  std::optional<ZvDesktopWindow> waitForWindow(const std::string &titleOrClass,
                                               std::chrono::milliseconds limit = kZvDesktopWait);
  // … of a process (by _NET_WM_PID).
  std::optional<ZvDesktopWindow> waitForWindowOf(pid_t pid, std::chrono::milliseconds limit = kZvDesktopWait);
  // The window now (after moves and resizes); nullopt once it is gone.
  std::optional<ZvDesktopWindow> refresh(const ZvDesktopWindow &w);
  bool waitForWindowGone(unsigned long id, std::chrono::milliseconds limit = kZvDesktopWait);
  // Asks the window manager to make the window active (it then takes the keyboard).
  void activate(const ZvDesktopWindow &w);
  // The window that has the keyboard focus (0: none).
  unsigned long focusWindow();
  // Whether the keyboard focus is on the window or a window inside it.
  bool hasFocus(const ZvDesktopWindow &w);

  // ---- controls (Qt programs, through the probe)
  // Every control the probes report now; of one process when pid > 0.
  std::vector<ZvDesktopControl> controls(pid_t pid = 0);
  std::optional<ZvDesktopControl> waitForControl(const std::function<bool(const ZvDesktopControl &)> &accept,
                                                 pid_t pid = 0, std::chrono::milliseconds limit = kZvDesktopWait);
  // A visible control whose text or name is the given text.
  std::optional<ZvDesktopControl> waitForControl(const std::string &textOrName, pid_t pid = 0,
                                                 std::chrono::milliseconds limit = kZvDesktopWait);

  // ---- input (real X events through XTEST; points in root coordinates)
  void moveTo(int x, int y);
  void click(int x, int y, int button = 1, int count = 1);
  void doubleClick(int x, int y) { click(x, y, 1, 2); }
  void rightClick(int x, int y) { click(x, y, 3, 1); }
  // Points relative to the window's client area.
  void click(const ZvDesktopWindow &w, int x, int y, int button = 1, int count = 1) {
    click(w.frame.x + x, w.frame.y + y, button, count);
  }
  void click(const ZvDesktopControl &c, int button = 1, int count = 1) {
    click(c.frame.centerX(), c.frame.centerY(), button, count);
  }
  // Presses at the first point, moves through the others in steps, releases at the last.
  void drag(const std::vector<std::pair<int, int>> &points, int button = 1);
  void scroll(int x, int y, int clicks);  // clicks > 0: down
  // A key by keysym name ("Return", "a", "F5", "Escape", "BackSpace") with modifiers.
  void key(const std::string &keysym, unsigned modifiers = 0);
  // Types UTF-8 text, whatever its characters (each through a spare key code when the
  // keyboard has no key for it).
  void type(const std::string &utf8);

  // ---- screenshots
  ZvDesktopImage capture(const ZvDesktopRect &r);
  ZvDesktopImage capture(const ZvDesktopWindow &w) { return capture(w.frame); }
  ZvDesktopImage captureScreen();
  // Captures and writes <outputDir>/<name>.png; the image.
  ZvDesktopImage screenshot(const ZvDesktopWindow &w, const std::string &name);

 private:
  struct Process;
  bool startServer();
  bool startWindowManager();
  bool startBus();
  void applyEnvironment();
  void restoreEnvironment();
  std::vector<std::string> environment(const std::vector<std::string> &extra) const;
  pid_t spawn(const std::string &path, const std::vector<std::string> &args, const std::vector<std::string> &env,
              const std::string &logPath, int keepFd = -1);
  void stopAll();
  bool fail(const std::string &why);
  unsigned spareKeycode(unsigned long keysym);
  void pressModifiers(unsigned modifiers, bool down);
  void flush();

  Options m_options;
  bool m_ok = false;
  std::string m_error;
  std::string m_root;  // temporary folder: home, run, probe files, bus socket
  std::string m_home, m_output, m_display, m_probeDir, m_busAddress;
  void *m_x = nullptr;  // Display *
  std::vector<std::unique_ptr<Process>> m_processes;
  pid_t m_server = -1;
  std::map<std::string, std::optional<std::string>> m_savedEnv;
  // Spare key codes given a keysym for typing, in the order they were given.
  std::vector<std::pair<unsigned, unsigned long>> m_spares;
  std::vector<unsigned> m_freeKeycodes;
  int m_started = 0;
};

// A desktop fixture's first step, in its SetUp: skipped where this machine runs no desktop
// session, else `session` (a std::unique_ptr<ZvDesktopSession>) made with the options given
// and checked.
#define ZV_OPEN_DESKTOP_SESSION(session, ...)                                \
  do {                                                                       \
    std::string zvWhy_;                                                      \
    if (!ZvDesktopSession::available(&zvWhy_)) GTEST_SKIP() << zvWhy_;      \
    (session) = std::make_unique<ZvDesktopSession>(__VA_ARGS__);             \
    ASSERT_TRUE((session)->ok()) << (session)->error();                      \
  } while (0)

#endif
