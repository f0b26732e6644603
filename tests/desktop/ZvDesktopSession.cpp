/*
 * Gives a test a private desktop: an X server on a free display and, by option, a session bus, a
 * window manager and the engine server, with home, runtime and probe folders under one temporary
 * root. The constructor starts them in the order they depend on each other and stops at the first
 * failure, keeping its reason. It also changes this process's own environment, which the
 * destructor restores after stopping the programs. Tests start programs, find windows through X
 * and controls through text files written by a probe, then send input with XTEST and capture the
 * screen. Waiting is done by polling through waitUntil().
 */
#include "ZvDesktopSession.h"
#include "ZvUnicode.h"

// Before Xlib, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

extern char **environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The reaped flag says that the process has been waited for, so its number may belong to a
// stranger and must not be waited for again. The status has a meaning just once that flag is set.
struct ZvDesktopSession::Process {
  pid_t pid = -1;
  std::string name, log;
  bool reaped = false;
  int status = 0;
};

namespace {

Display *dpy(void *x) { return static_cast<Display *>(x); }

// Windows vanish while they are looked at: their errors are expected.
int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

// Uses the same fallback as spawn() when PATH is unset and skips empty entries in the same way, so
// what is found here is also what spawn() would try.
bool OnPath(const char *program) {
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

std::string TestName() {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  // No test is current outside a test body and its fixture, for example while a suite is set up.
  if (!info) return "session";
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Names of parameterised tests contain slashes; replaced, "Suite/Case.Name/0" stays a single
  // folder name below the output folder.
  for (char &c : name)
    if (c == '/') c = '_';
  return name;
}

// "\t", "\n" and "\\" as the probe writes them.
std::string Unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is. After a backslash, a
    // character other than t or n stands for itself.
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Empty fields are kept: "a", tab, tab, "b" gives three parts, and an empty line gives one.
// controls() depends on this to count its columns.
std::vector<std::string> Split(const std::string &line, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(sep, start);
    parts.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// Code points of UTF-8 text (a bad byte stands for itself).
std::vector<uint32_t> CodePoints(const std::string &s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    // A result of 0 means that the bytes are no valid sequence; the loop then moves on by one
    // byte, so it reaches the end on bad text too.
    const int n = ZvUTF8Get(s.data() + i, s.size() - i, &c);
    out.push_back(n ? c : static_cast<unsigned char>(s[i]));
    i += n ? static_cast<size_t>(n) : 1;
  }
  return out;
}

std::string Property(Display *d, Window w, Atom property, Atom type) {
  Atom actual;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  std::string out;
  // The length is in 32-bit units, so up to 256 KiB are read. A property of another type than
  // asked for reports no items and gives an empty string.
  if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (actual != None && format == 8) out.assign(reinterpret_cast<char *>(data), count);
    XFree(data);
  }
  return out;
}

long CardinalProperty(Display *d, Window w, Atom property, long fallback) {
  Atom actual;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  long out = fallback;
  if (XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &actual, &format, &count, &after, &data) ==
          Success &&
      data) {
    // Xlib hands out items of format 32 as longs, which are 8 bytes wide on 64-bit Linux, so
    // reading them as 32-bit integers would be wrong.
    if (count == 1 && format == 32) out = *reinterpret_cast<long *>(data);
    XFree(data);
  }
  return out;
}

bool HasProperty(Display *d, Window w, Atom property) {
  Atom actual = None;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  // Asks for a length of 0: the type alone tells whether the property exists. If the window is
  // gone, the type keeps its initial None and the answer is no.
  XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, &actual, &format, &count, &after, &data);
  if (data) XFree(data);
  return actual != None;
}

void Sleep(milliseconds ms) { std::this_thread::sleep_for(ms); }

}  // namespace

// ---------------------------------------------------------------- set-up and teardown

bool ZvDesktopSession::available(std::string *why) {
  // The three programs are required whatever the options of a session are, since this check runs
  // before the options are looked at.
  for (const char *p : {"Xvfb", "openbox", "dbus-daemon"}) {
    if (!OnPath(p)) {
      if (why) *why = std::string(p) + " is not installed (scripts/deps.sh installs it)";
      return false;
    }
  }
  return true;
}

std::string ZvDesktopSession::programPath(const std::string &name) {
  // A name with a slash is already a path and stays as it is; a bare name is looked for in the
  // build's bin folder.
  if (name.find('/') != std::string::npos) return name;
  return std::string(ZV_BINARY_DIR) + "/bin/" + name;
}

std::string ZvDesktopSession::dataDir() {
  // The folder the test was started with (with-data.sh joins the shipped dictionaries to the
  // build's data), else the build's data output.
  static const std::string dir = [] {
    // Read once and kept for the life of the process. That matters because environment() writes
    // the same variable, so a later read could see our own value.
    const char *given = getenv("ZORIVANE2_DATA_DIR");
    return given && *given ? std::string(given) : std::string(ZV_BINARY_DIR) + "/share/zorivane2";
  }();
  return dir;
}

ZvDesktopSession::ZvDesktopSession() : ZvDesktopSession(Options()) {}

ZvDesktopSession::ZvDesktopSession(const Options &options) : m_options(options) {
  std::string why;
  if (!available(&why)) {
    fail(why);
    return;
  }
  // Programs our programs start (and leave behind) come back to us to be reaped.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::string root = "/tmp/zvd-XXXXXX";  // short: socket paths live below it
  // mkdtemp writes the final name over the six X characters in the string's own buffer.
  if (!mkdtemp(root.data())) {
    fail("cannot create a temporary folder");
    return;
  }
  m_root = root;
  m_home = m_root + "/home";
  m_probeDir = m_root + "/probe";
  m_output = std::string(ZV_BINARY_DIR) + "/tests/desktop-output/" + TestName();
  std::error_code ec;
  // Clears what an earlier run of the same test left. The folder is outside m_root, so logs and
  // screenshots outlive the session.
  fs::remove_all(m_output, ec);
  fs::create_directories(m_output, ec);
  for (const std::string &d : {m_home + "/.config", m_home + "/.local/share", m_home + "/.local/state",
                               m_home + "/.cache", m_root + "/run", m_probeDir})
    fs::create_directories(d, ec);
  // A runtime folder is expected to be open to its owner alone, and programs may complain about or
  // refuse one that is not.
  chmod((m_root + "/run").c_str(), 0700);
  // The rendering tests' fixed fonts, with the generic family names Qt asks for.
  if (!m_options.systemFonts)
    std::ofstream(m_root + "/fonts.conf")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
        << "  <include>" << ZV_SOURCE_DIR << "/resources/fonts/test-fonts.conf</include>\n"
        << "  <alias><family>Sans Serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
        << "</fontconfig>\n";
  if (!startServer()) return;
  // This process's environment can be set once the display is known, and is set again below once
  // the bus address is. Programs started by start() get a freshly built environment of their own.
  applyEnvironment();
  if (m_options.sessionBus && !startBus()) return;
  applyEnvironment();
  if (m_options.windowManager && !startWindowManager()) return;
  if (m_options.engineServer && !startEngineServer()) return;
  // Reached when each step asked for has worked; an early return leaves the session not ok, with
  // the reason in m_error.
  m_ok = true;
}

ZvDesktopSession::~ZvDesktopSession() {
  // The programs go first, because they still use the folders removed below.
  stopAll();
  restoreEnvironment();
  if (!m_root.empty()) {
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }
}

bool ZvDesktopSession::fail(const std::string &why) {
  // The first reason is kept, since later failures tend to follow from it. The false result lets
  // callers write "return fail(...)".
  if (m_error.empty()) m_error = why;
  m_ok = false;
  return false;
}

pid_t ZvDesktopSession::spawn(const std::string &path, const std::vector<std::string> &args,
                              const std::vector<std::string> &env, const std::string &logPath, int keepFd) {
  // Everything the child needs is made before fork: after it only plain system calls.
  std::vector<char *> argv, envp;
  std::vector<std::string> argStore{path};
  argStore.insert(argStore.end(), args.begin(), args.end());
  // argv points into these strings, so the vector must not grow once the pointers are taken; the
  // same holds for envStore.
  for (std::string &a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = env;
  for (std::string &e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string file = path;
  bool search = path.find('/') == std::string::npos;
  std::vector<std::string> candidates;
  if (search) {
    // The search follows this process's PATH, not the PATH in the environment passed for the
    // child.
    const char *p = std::getenv("PATH");
    for (const std::string &dir : Split(p ? p : "/usr/bin:/bin", ':'))
      if (!dir.empty()) candidates.push_back(dir + "/" + path);
  } else {
    candidates.push_back(path);
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Done in the child and again in the parent, so the group exists whichever of them runs first.
    // stop() needs it to signal the program together with its helpers.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal is armed after the fork. If the parent died in between, the signal would
    // not come, and the changed parent id shows it.
    if (getppid() != parent) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (keepFd >= 0) {
      // The copy at 3 lacks the close-on-exec flag the pipe was made with, so it survives execve;
      // descriptors from 4 up are closed.
      dup2(keepFd, 3);
      close_range(4, ~0u, 0);
    } else {
      close_range(3, ~0u, 0);
    }
    sigset_t none;
    sigemptyset(&none);
    // A signal mask is inherited through execve, so signals blocked in the test would stay blocked
    // in the program.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // execve returns just on failure, so the candidates are tried in PATH order until one starts.
    // If none does, the child exits with 127; spawn() has returned a valid pid all the same.
    for (std::string &c : candidates) execve(c.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid);
  auto p = std::make_unique<Process>();
  p->pid = pid;
  // Without a slash the search gives npos, and npos + 1 is 0, so a bare name is taken whole.
  p->name = path.substr(path.find_last_of('/') + 1);
  p->log = logPath;
  m_processes.push_back(std::move(p));
  return pid;
}

bool ZvDesktopSession::startServer() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail("pipe");
  std::string size = std::to_string(m_options.width) + "x" + std::to_string(m_options.height) + "x24";
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) env.emplace_back(*e);
  // With -displayfd the server picks a free display number and writes it to descriptor 3, so
  // sessions running side by side do not collide. -noreset keeps it from resetting when its last
  // client leaves.
  m_server = spawn("Xvfb", {"-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp", "-noreset", "-dpi", "96"}, env,
                   m_output + "/Xvfb.log", fds[1]);
  // With our copy of the write end closed, a server that dies makes read() return 0, and the loop
  // ends before the time limit.
  close(fds[1]);
  std::string number;
  auto until = Clock::now() + kZvDesktopWait;
  // The number may arrive in pieces; the newline marks its end. The short poll lets the deadline
  // be checked again.
  while (Clock::now() < until && number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      char buf[32];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) return fail("Xvfb did not start (see " + m_output + "/Xvfb.log)");
  m_display = ":" + number;
  // Xlib's default handler ends the process on a protocol error, such as a request for a window
  // that has just closed.
  XSetErrorHandler(IgnoreXErrors);
  m_x = XOpenDisplay(m_display.c_str());
  if (!m_x) return fail("cannot open display " + m_display);
  int event, error, major, minor;
  if (!XTestQueryExtension(dpy(m_x), &event, &error, &major, &minor)) return fail("the X server has no XTEST");
  // Key codes without symbols take the characters no key types.
  int minCode = 0, maxCode = 0, per = 0;
  XDisplayKeycodes(dpy(m_x), &minCode, &maxCode);
  KeySym *map = XGetKeyboardMapping(dpy(m_x), static_cast<KeyCode>(minCode), maxCode - minCode + 1, &per);
  for (int code = minCode; map && code <= maxCode; ++code) {
    bool empty = true;
    // The table holds "per" symbols for each code, starting at minCode: with minCode 8 and per 7,
    // code 10 begins at index 14. A code is free when its whole row is empty.
    for (int k = 0; k < per; ++k) empty = empty && map[(code - minCode) * per + k] == NoSymbol;
    if (empty) m_freeKeycodes.push_back(static_cast<unsigned>(code));
  }
  if (map) XFree(map);
  return true;
}

bool ZvDesktopSession::startWindowManager() {
  start("openbox", {"--sm-disable"});
  Display *d = dpy(m_x);
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  if (!waitUntil([&] { return HasProperty(d, DefaultRootWindow(d), check); }))
    return fail("the window manager did not start (see " + m_output + ")");
  // It announces itself before it takes windows, and a window mapped in between may stay
  // unmanaged: ready once it has taken one of ours (mapped again until it does).
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  Atom wmState = XInternAtom(d, "WM_STATE", False);
  bool managed = false;
  // Up to the limit, each round unmaps and maps the window again and then gives the window manager
  // one second to put WM_STATE on it.
  for (auto until = Clock::now() + kZvDesktopWait; !managed && Clock::now() < until;) {
    XUnmapWindow(d, w);
    XMapWindow(d, w);
    flush();
    managed = waitUntil([&] { return HasProperty(d, w, wmState); }, milliseconds(1000), milliseconds(20));
  }
  XDestroyWindow(d, w);
  flush();
  return managed || fail("the window manager does not manage windows (see " + m_output + ")");
}

bool ZvDesktopSession::startBus() {
  // Only what the tests need: no service activation, any name for the user.
  const std::string config = m_root + "/bus.conf";
  // The unnamed stream is destroyed at the end of this statement, which writes the file out before
  // the daemon starts to read it.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path="
                        << m_root << "/bus</listen><auth>EXTERNAL</auth>"
                        << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  start("dbus-daemon", {"--nofork", "--nopidfile", "--config-file=" + config});
  const std::string socket = m_root + "/bus";
  // The socket appearing in the file system is the sign that the bus is up. The address is stored
  // after that, so environment() hands it out just for a bus that has started.
  if (!waitUntil([&] { return access(socket.c_str(), F_OK) == 0; })) return fail("the session bus did not start");
  m_busAddress = "unix:path=" + socket;
  return true;
}

bool ZvDesktopSession::startEngineServer() {
  start("QEL2Server");
  // Up once its port (a socket in the runtime folder) takes a connection.
  const std::string path = m_root + "/run/Zorivane2/jp.pellavorni.Zorivane2.qelrpc2.port";
  bool up = waitUntil([&] {
    // Each attempt uses a new socket and closes it, so a failed connect leaves nothing behind.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path stays NUL-terminated even if
    // it has to be cut.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
  });
  return up || fail("the engine server did not start (see " + m_output + ")");
}

void ZvDesktopSession::stopAll() {
  // Programs first, newest first; the X server last.
  for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it)
    if ((*it)->pid != m_server) stop((*it)->pid, milliseconds(3000));
  if (m_x) {
    // Closed before the server is stopped: Xlib ends the whole process when it finds its
    // connection broken.
    XCloseDisplay(dpy(m_x));
    m_x = nullptr;
  }
  if (m_server > 0) stop(m_server, milliseconds(3000));
  // What our programs left behind came back to us: end it too.
  std::set<pid_t> orphans;
  if (DIR *proc = opendir("/proc")) {
    while (dirent *e = readdir(proc)) {
      // Entries of /proc that are not process numbers give 0 and are skipped.
      pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
      size_t at = status.find("\nPPid:");
      // The 6 steps over the newline and "PPid:"; atoi passes the blank before the number. A
      // process that vanished meanwhile has an empty status text and is left out.
      if (at != std::string::npos && std::atoi(status.c_str() + at + 6) == getpid()) orphans.insert(pid);
    }
    closedir(proc);
  }
  for (pid_t pid : orphans) {
    bool ours = false;
    for (auto &p : m_processes) ours = ours || p->pid == pid;
    // Programs from the list were dealt with by stop(). The other direct children of this process
    // are killed here, including one a test forked by itself.
    if (ours) continue;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// ---------------------------------------------------------------- environment

std::vector<std::string> ZvDesktopSession::environment(const std::vector<std::string> &extra) const {
  std::map<std::string, std::string> vars;
  for (char **e = environ; *e; ++e) {
    std::string s = *e;
    size_t eq = s.find('=');
    // Split at the first equals sign, so a value may contain more of them.
    if (eq != std::string::npos) vars[s.substr(0, eq)] = s.substr(eq + 1);
  }
  // The user's desktop stays out of the test's.
  for (const char *gone : {"WAYLAND_DISPLAY", "QT_IM_MODULE", "XMODIFIERS", "GTK_IM_MODULE", "SESSION_MANAGER",
                           "XAUTHORITY", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                           "QT_FONT_DPI", "DESKTOP_SESSION", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
                           "LANGUAGE", "ZORIVANE2_SHARED_DIR", "ZORIVANE2_SYSROOT", "ZORIVANE2_CLOUD_DIR"})
    vars.erase(gone);
  vars["DISPLAY"] = m_display;
  vars["HOME"] = m_home;
  vars["ZORIVANE2_HOME"] = m_home;
  vars["XDG_CONFIG_HOME"] = m_home + "/.config";
  vars["XDG_DATA_HOME"] = m_home + "/.local/share";
  vars["XDG_STATE_HOME"] = m_home + "/.local/state";
  vars["XDG_CACHE_HOME"] = m_home + "/.cache";
  vars["XDG_RUNTIME_DIR"] = m_root + "/run";
  vars["ZORIVANE2_DATA_DIR"] = dataDir();
  if (m_options.systemFonts) vars.erase("FONTCONFIG_FILE");
  else vars["FONTCONFIG_FILE"] = m_root + "/fonts.conf";
  vars["QT_QPA_PLATFORM"] = "xcb";
  vars["QT_PLUGIN_PATH"] = std::string(ZV_DESKTOP_PROBE_PLUGIN_DIR);
  vars["QT_QPA_GENERIC_PLUGINS"] = "zvdesktopprobe";
  vars["ZV_DESKTOP_PROBE_DIR"] = m_probeDir;
  vars["QT_ACCESSIBILITY"] = "0";
  vars["NO_AT_BRIDGE"] = "1";
  vars["LANG"] = m_options.locale;
  vars["LC_ALL"] = m_options.locale;
  // Without a bus of its own, the session gives an address inside its folder where nothing
  // listens, so programs do not reach the user's bus.
  if (!m_busAddress.empty()) vars["DBUS_SESSION_BUS_ADDRESS"] = m_busAddress;
  else vars["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + m_root + "/no-bus";
  // Applied last, so a caller can override what is set above. "NAME=value" sets, "NAME=" removes
  // the variable, and an entry without an equals sign is ignored.
  for (const std::string &e : extra) {
    size_t eq = e.find('=');
    if (eq == std::string::npos) continue;
    if (eq + 1 == e.size()) vars.erase(e.substr(0, eq));
    else vars[e.substr(0, eq)] = e.substr(eq + 1);
  }
  std::vector<std::string> out;
  for (auto &[k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

void ZvDesktopSession::applyEnvironment() {
  std::vector<std::string> env = environment({});
  std::set<std::string> names;
  for (const std::string &e : env) names.insert(e.substr(0, e.find('=')));
  // Names set now but not wanted are collected too, since they have to be unset. Working from this
  // set also avoids walking environ while setenv() changes it.
  for (char **e = environ; *e; ++e) {
    std::string s = *e;
    names.insert(s.substr(0, s.find('=')));
  }
  std::map<std::string, std::string> wanted;
  for (const std::string &e : env) wanted[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
  for (const std::string &name : names) {
    const char *now = std::getenv(name.c_str());
    auto w = wanted.find(name);
    bool same = w == wanted.end() ? now == nullptr : (now && w->second == now);
    if (same) continue;
    // Just the first value seen is saved. The constructor calls this twice, and the second call
    // must not store our own value as the original; nullopt means the variable was not set.
    if (!m_savedEnv.count(name)) m_savedEnv[name] = now ? std::optional<std::string>(now) : std::nullopt;
    if (w == wanted.end()) unsetenv(name.c_str());
    else setenv(name.c_str(), w->second.c_str(), 1);
  }
}

void ZvDesktopSession::restoreEnvironment() {
  for (auto &[name, value] : m_savedEnv) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  m_savedEnv.clear();
}

// ---------------------------------------------------------------- processes

pid_t ZvDesktopSession::start(const std::string &program, const std::vector<std::string> &args,
                              const std::vector<std::string> &extraEnv) {
  std::string path = program;
  // A program from the build wins over one of the same name in PATH; "openbox", if not in the
  // build, keeps its bare name and is searched for by spawn().
  if (program.find('/') == std::string::npos && access(programPath(program).c_str(), X_OK) == 0)
    path = programPath(program);
  std::string base = path.substr(path.find_last_of('/') + 1);
  // The counter keeps the logs of two starts of the same program apart, such as "ibus-2.log" and
  // "ibus-3.log".
  std::string log = m_output + "/" + base + "-" + std::to_string(++m_started) + ".log";
  pid_t pid = spawn(path, args, environment(extraEnv), log);
  if (pid < 0) fail("cannot start " + program);
  return pid;
}

// Also collects the exit status the first time it sees that the process has ended. False covers a
// pid this session did not start as well as one that is over.
bool ZvDesktopSession::isRunning(pid_t pid) {
  for (auto &p : m_processes) {
    if (p->pid != pid) continue;
    if (p->reaped) return false;
    if (waitpid(pid, &p->status, WNOHANG) == pid) {
      p->reaped = true;
      return false;
    }
    return true;
  }
  return false;
}

std::optional<int> ZvDesktopSession::waitForExit(pid_t pid, milliseconds limit) {
  Process *proc = nullptr;
  // The pointer stays good while we wait, even if the list grows, because the entries are
  // allocated one by one.
  for (auto &p : m_processes)
    if (p->pid == pid) proc = p.get();
  if (!proc) return std::nullopt;
  if (!waitUntil([&] { return !isRunning(pid); }, limit, milliseconds(50))) return std::nullopt;
  // This is the raw status of waitpid, not the exit code: an exit with 1 reads as 256 on Linux. A
  // value of 0 does mean a normal exit with 0.
  return proc->status;
}

void ZvDesktopSession::stop(pid_t pid, milliseconds grace) {
  if (!isRunning(pid)) return;
  // The group is signalled first, then the process itself, in case it has moved to another group.
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  if (!waitUntil([&] { return !isRunning(pid); }, grace, milliseconds(20))) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    for (auto &p : m_processes)
      if (p->pid == pid && !p->reaped) {
        // May block, but SIGKILL cannot be caught, so the end is near; the status is recorded as
        // in isRunning().
        waitpid(pid, &p->status, 0);
        p->reaped = true;
      }
  }
  // The rest of its group (helpers it started) goes with it.
  kill(-pid, SIGKILL);
}

std::string ZvDesktopSession::ibusComponentEnv() {
  return "IBUS_COMPONENT_PATH=" + std::string(ZV_BINARY_DIR) + "/share/ibus/component";
}

pid_t ZvDesktopSession::startIBus(const std::string &engine) {
  const std::vector<std::string> env{ibusComponentEnv()};
  const pid_t daemon = start("ibus-daemon", {"--single", "--panel=disable", "--cache=none", "--config=disable",
                                             "--emoji-extension=disable"},
                             env);
  // Without an engine the caller gets the daemon right away, with no wait for it to be ready.
  if (daemon <= 0 || engine.empty()) return daemon;
  // The daemon's engine is ours once "ibus engine" says so.
  const bool selected = waitUntil([&] {
    // Each attempt is a new process with its own log; a non-zero exit means the daemon did not
    // take the engine yet, and the next try follows after half a second.
    const pid_t set = start("ibus", {"engine", engine}, env);
    const std::optional<int> status = set > 0 ? waitForExit(set) : std::nullopt;
    return status && *status == 0;
  }, std::chrono::seconds(60), std::chrono::milliseconds(500));
  if (!selected) {
    fail("ibus-daemon never took the engine " + engine + ": " + logOf(daemon));
    // The daemon itself is still in the process list and is ended by stopAll().
    return -1;
  }
  return daemon;
}

std::string ZvDesktopSession::logOf(pid_t pid) const {
  for (auto &p : m_processes)
    if (p->pid == pid) return readFile(p->log);
  return {};
}

// ---------------------------------------------------------------- waiting

bool ZvDesktopSession::waitUntil(const std::function<bool()> &condition, milliseconds limit, milliseconds poll) {
  auto until = Clock::now() + limit;
  for (;;) {
    // Tested before the clock, so the condition runs at least once even with a limit of 0. The
    // limit does not interrupt a condition that takes long itself.
    if (condition()) return true;
    if (Clock::now() >= until) return false;
    Sleep(poll);
  }
}

// A file that cannot be opened gives an empty string; callers that must tell it from an empty file
// check for existence first, as waitForFile() does.
std::string ZvDesktopSession::readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ZvDesktopSession::waitForFile(const std::string &path, const std::function<bool(const std::string &)> &accept,
                                   milliseconds limit) {
  return waitUntil(
      [&] {
        if (access(path.c_str(), F_OK) != 0) return false;
        // Without an accept function, the file's existence is enough.
        return !accept || accept(readFile(path));
      },
      limit);
}

void ZvDesktopSession::flush() {
  // XSync waits until the server has handled the requests sent so far, where XFlush would merely
  // send them.
  if (m_x) XSync(dpy(m_x), False);
}

// Returns when two captures taken "quiet" apart are equal. A screen that keeps changing is given
// up after about 10 seconds, without a report to the caller.
void ZvDesktopSession::settle(milliseconds quiet) {
  flush();
  ZvDesktopImage last = captureScreen();
  auto until = Clock::now() + milliseconds(10000);
  while (Clock::now() < until) {
    Sleep(quiet);
    ZvDesktopImage now = captureScreen();
    bool same = now.width() == last.width() && now.height() == last.height();
    for (int y = 0; same && y < now.height(); ++y)
      for (int x = 0; same && x < now.width(); ++x) same = now.pixel(x, y) == last.pixel(x, y);
    if (same) return;
    last = std::move(now);
  }
}

// ---------------------------------------------------------------- windows

std::vector<ZvDesktopWindow> ZvDesktopSession::windows() {
  std::vector<ZvDesktopWindow> out;
  if (!m_x) return out;
  Display *d = dpy(m_x);
  Atom wmState = XInternAtom(d, "WM_STATE", False);
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom netPid = XInternAtom(d, "_NET_WM_PID", False);
  Window root = DefaultRootWindow(d);
  auto describe = [&](Window w, bool overrideRedirect) {
    XWindowAttributes a;
    // A window can vanish between being listed and being looked at; it is then left out, as is one
    // that is not visible.
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return;
    ZvDesktopWindow info;
    info.id = w;
    info.overrideRedirect = overrideRedirect;
    // The UTF-8 title is preferred; the older WM_NAME is a fallback, whose bytes are taken as they
    // come.
    info.title = Property(d, w, netName, utf8);
    if (info.title.empty()) {
      XTextProperty text{};
      if (XGetWMName(d, w, &text) && text.value) {
        info.title.assign(reinterpret_cast<char *>(text.value), text.nitems);
        XFree(text.value);
      }
    }
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint)) {
      if (hint.res_name) info.instance = hint.res_name, XFree(hint.res_name);
      if (hint.res_class) info.wmClass = hint.res_class, XFree(hint.res_class);
    }
    // A window without the property gets 0, which does not match the pid of a started program in
    // waitForWindowOf().
    info.pid = static_cast<pid_t>(CardinalProperty(d, w, netPid, 0));
    int x = 0, y = 0;
    Window child;
    // The attributes give a place relative to the parent, which can be the window manager's frame.
    // Translating the corner 0,0 to the root gives screen coordinates of the client area.
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    info.frame = ZvDesktopRect{x, y, a.width, a.height};
    out.push_back(std::move(info));
  };
  // A client window: one with WM_STATE (managed) or, unmanaged, with a class.
  std::function<bool(Window, int)> findClient = [&](Window w, int depth) -> bool {
    if (HasProperty(d, w, wmState)) {
      describe(w, false);
      // True even if describe() left the window out as not visible; otherwise its top-level window
      // would be looked at again as an unmanaged one.
      return true;
    }
    // Levels 0 to 3 are opened, so a client is found up to four levels below the window we start
    // from.
    if (depth > 3) return false;
    Window r, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &r, &parent, &children, &n)) return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; ++i) found = findClient(children[i], depth + 1);
    if (children) XFree(children);
    return found;
  };
  Window r, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, root, &r, &parent, &children, &n)) return out;
  // XQueryTree lists children from the bottom of the stack to the top, and the result keeps that
  // order.
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    if (findClient(children[i], 0)) continue;
    // Unmanaged: menus and pop-ups, or a client the window manager has not taken (yet).
    XClassHint hint{};
    if (XGetClassHint(d, children[i], &hint)) {
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      describe(children[i], a.override_redirect);
    }
  }
  if (children) XFree(children);
  return out;
}

std::optional<ZvDesktopWindow> ZvDesktopSession::waitForWindow(
    const std::function<bool(const ZvDesktopWindow &)> &accept, milliseconds limit) {
  // A window counts once the window manager has placed it: the same place twice running.
  std::optional<ZvDesktopWindow> found, last;
  waitUntil(
      [&] {
        std::vector<ZvDesktopWindow> all = windows();
        std::optional<ZvDesktopWindow> now;
        // Walks from the end, so the topmost match wins when several windows fit.
        for (auto it = all.rbegin(); it != all.rend() && !now; ++it)
          if (accept(*it)) now = *it;
        bool still = now && last && now->id == last->id && now->frame.x == last->frame.x &&
                     now->frame.y == last->frame.y && now->frame.width == last->frame.width &&
                     now->frame.height == last->frame.height;
        // Remembered even when nothing matched, so a window that disappears has to be seen twice
        // again. Success takes two looks at least 150 ms apart.
        last = now;
        if (still) found = now;
        return still;
      },
      limit, milliseconds(150));
  return found;
}

std::optional<ZvDesktopWindow> ZvDesktopSession::waitForWindow(const std::string &titleOrClass, milliseconds limit) {
  return waitForWindow(
      [&](const ZvDesktopWindow &w) {
        // Part of the title is enough, while class and instance must match whole.
        return w.title.find(titleOrClass) != std::string::npos || w.wmClass == titleOrClass ||
               w.instance == titleOrClass;
      },
      limit);
}

std::optional<ZvDesktopWindow> ZvDesktopSession::waitForWindowOf(pid_t pid, milliseconds limit) {
  // Menus and pop-ups of the same program are passed over.
  return waitForWindow([pid](const ZvDesktopWindow &w) { return w.pid == pid && !w.overrideRedirect; }, limit);
}

std::optional<ZvDesktopWindow> ZvDesktopSession::refresh(const ZvDesktopWindow &w) {
  for (ZvDesktopWindow &now : windows())
    if (now.id == w.id) return now;
  return std::nullopt;
}

bool ZvDesktopSession::waitForWindowGone(unsigned long id, milliseconds limit) {
  return waitUntil(
      [&] {
        // Gone means no longer listed by windows(), so a window that is merely hidden or minimised
        // counts as well.
        for (const ZvDesktopWindow &w : windows())
          if (w.id == id) return false;
        return true;
      },
      limit);
}

void ZvDesktopSession::activate(const ZvDesktopWindow &w) {
  if (!m_x) return;
  Display *d = dpy(m_x);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w.id;
  e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager: the window manager obeys
  e.xclient.data.l[1] = CurrentTime;
  // The request goes to the root window with these two masks, which is how the window manager
  // receives it. Without a window manager nobody would act on it, so the focus is set directly
  // below.
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  if (!m_options.windowManager) XSetInputFocus(d, w.id, RevertToParent, CurrentTime);
  flush();
}

unsigned long ZvDesktopSession::focusWindow() {
  if (!m_x) return 0;
  Window w = 0;
  int revert = 0;
  XGetInputFocus(dpy(m_x), &w, &revert);
  // PointerRoot is a mode and not a window, so it is reported like no focus.
  return w == PointerRoot ? 0 : w;
}

bool ZvDesktopSession::hasFocus(const ZvDesktopWindow &w) {
  if (!m_x) return false;
  // The focus may be on a window inside the top-level one (GTK gives it to a child).
  for (Window at = focusWindow(); at != 0;) {
    if (at == w.id) return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy(m_x), at, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    // The window just below the root has been compared already, so the climb ends without a match.
    if (parent == root) return false;
    at = parent;
  }
  return false;
}

// ---------------------------------------------------------------- controls

std::vector<ZvDesktopControl> ZvDesktopSession::controls(pid_t pid) {
  std::vector<ZvDesktopControl> out;
  DIR *dir = opendir(m_probeDir.c_str());
  if (!dir) return out;
  std::vector<std::string> files;
  while (dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) files.push_back(name);
  }
  closedir(dir);
  // readdir gives no fixed order; sorting keeps the list of controls the same from call to call.
  std::sort(files.begin(), files.end());
  // Where each window is now (the probes give places inside their windows).
  std::map<unsigned long, std::optional<std::pair<int, int>>> origins;
  auto origin = [&](unsigned long id) -> std::optional<std::pair<int, int>> {
    auto it = origins.find(id);
    if (it != origins.end()) return it->second;
    std::optional<std::pair<int, int>> o;
    if (m_x) {
      Display *d = dpy(m_x);
      XWindowAttributes a;
      int x = 0, y = 0;
      Window child;
      if (XGetWindowAttributes(d, id, &a) && a.map_state == IsViewable &&
          XTranslateCoordinates(d, id, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        o = std::make_pair(x, y);
    }
    // Windows that are not on the screen are remembered too, so the server is asked once for each
    // window in a call, however many controls it has.
    origins[id] = o;
    return o;
  };
  for (const std::string &file : files) {
    // The file name begins with the pid, and atoi stops at the first character that is no digit.
    pid_t filePid = static_cast<pid_t>(std::atoi(file.c_str()));
    if (pid > 0 && filePid != pid) continue;
    // isRunning() goes first because it reaps a child that has ended; otherwise kill(pid, 0) would
    // still find the zombie. The second test is for programs this session did not start itself.
    if (!isRunning(filePid) && kill(filePid, 0) != 0) continue;  // a probe of a program that ended
    std::stringstream lines(readFile(m_probeDir + "/" + file));
    std::string line;
    while (std::getline(lines, line)) {
      // kind, window, x, y, width, height, state, class, name, text
      std::vector<std::string> f = Split(line, '\t');
      // A line with another number of fields, such as one cut short while being written, is
      // skipped.
      if (f.size() != 10) continue;
      ZvDesktopControl c;
      c.pid = filePid;
      c.kind = f[0];
      c.window = std::strtoul(f[1].c_str(), nullptr, 16);
      std::optional<std::pair<int, int>> o = origin(c.window);
      if (!o) continue;  // not (or no longer) on the screen
      // The probe's place is added to the window's: a window at 100,50 and a control at 10,20 give
      // 110,70 on the screen.
      c.frame = ZvDesktopRect{o->first + std::atoi(f[2].c_str()), o->second + std::atoi(f[3].c_str()),
                              std::atoi(f[4].c_str()), std::atoi(f[5].c_str())};
      c.state = f[6];
      // Unescaped after the split, so a tab inside a text does not count as a separator.
      c.className = Unescape(f[7]);
      c.name = Unescape(f[8]);
      c.text = Unescape(f[9]);
      out.push_back(std::move(c));
    }
  }
  return out;
}

std::optional<ZvDesktopControl> ZvDesktopSession::waitForControl(
    const std::function<bool(const ZvDesktopControl &)> &accept, pid_t pid, milliseconds limit) {
  std::optional<ZvDesktopControl> found;
  waitUntil(
      [&] {
        for (ZvDesktopControl &c : controls(pid))
          if (accept(c)) {
            found = c;
            return true;
          }
        return false;
      },
      limit);
  return found;
}

std::optional<ZvDesktopControl> ZvDesktopSession::waitForControl(const std::string &textOrName, pid_t pid,
                                                                 milliseconds limit) {
  return waitForControl(
      [&](const ZvDesktopControl &c) {
        // Text or name must match exactly, unlike a window title, and a control with an empty
        // frame is passed over because it has no area to click.
        return c.is('v') && !c.frame.isEmpty() && (c.text == textOrName || c.name == textOrName);
      },
      pid, limit);
}

// ---------------------------------------------------------------- input

void ZvDesktopSession::moveTo(int x, int y) {
  if (!m_x) return;
  // The screen number -1 means the one the pointer is on. The pause afterwards gives the program
  // time to react to the pointer before a button follows.
  XTestFakeMotionEvent(dpy(m_x), -1, x, y, CurrentTime);
  flush();
  Sleep(milliseconds(40));
}

void ZvDesktopSession::click(int x, int y, int button, int count) {
  if (!m_x) return;
  moveTo(x, y);
  for (int i = 0; i < count; ++i) {
    XTestFakeButtonEvent(dpy(m_x), static_cast<unsigned>(button), True, CurrentTime);
    flush();
    Sleep(milliseconds(30));
    XTestFakeButtonEvent(dpy(m_x), static_cast<unsigned>(button), False, CurrentTime);
    flush();
    // With several clicks the next press comes about 90 ms after the last one, close enough to
    // count as a double click in common settings.
    Sleep(milliseconds(count > 1 ? 60 : 80));
  }
}

void ZvDesktopSession::drag(const std::vector<std::pair<int, int>> &points, int button) {
  if (!m_x || points.empty()) return;
  moveTo(points[0].first, points[0].second);
  XTestFakeButtonEvent(dpy(m_x), static_cast<unsigned>(button), True, CurrentTime);
  flush();
  Sleep(milliseconds(40));
  for (size_t i = 1; i < points.size(); ++i) {
    auto [x0, y0] = points[i - 1];
    auto [x1, y1] = points[i];
    // The longer axis is cut into steps of about 8 pixels: a move of 40 by 10 takes 5 steps. At
    // least one is made, and the last lands exactly on the point.
    int steps = std::max(1, std::max(std::abs(x1 - x0), std::abs(y1 - y0)) / 8);
    for (int s = 1; s <= steps; ++s) {
      XTestFakeMotionEvent(dpy(m_x), -1, x0 + (x1 - x0) * s / steps, y0 + (y1 - y0) * s / steps, CurrentTime);
      flush();
      Sleep(milliseconds(8));
    }
  }
  XTestFakeButtonEvent(dpy(m_x), static_cast<unsigned>(button), False, CurrentTime);
  flush();
  Sleep(milliseconds(60));
}

void ZvDesktopSession::scroll(int x, int y, int clicks) {
  moveTo(x, y);
  // X reports the wheel as buttons, 4 for up and 5 for down, so positive clicks scroll down. With
  // 0 the pointer is merely moved.
  unsigned button = clicks > 0 ? 5 : 4;
  for (int i = 0; i < std::abs(clicks); ++i) {
    XTestFakeButtonEvent(dpy(m_x), button, True, CurrentTime);
    XTestFakeButtonEvent(dpy(m_x), button, False, CurrentTime);
    flush();
    Sleep(milliseconds(30));
  }
}

// Uses m_x without a check, so callers make sure that the connection is open, as key() does. The
// same mask must be passed for the press and the release, or a modifier stays down.
void ZvDesktopSession::pressModifiers(unsigned modifiers, bool down) {
  static const std::pair<unsigned, KeySym> kKeys[] = {{kZvDesktopShift, XK_Shift_L},
                                                      {kZvDesktopControl, XK_Control_L},
                                                      {kZvDesktopAlt, XK_Alt_L},
                                                      {kZvDesktopSuper, XK_Super_L}};
  for (auto [bit, sym] : kKeys) {
    if (!(modifiers & bit)) continue;
    KeyCode code = XKeysymToKeycode(dpy(m_x), sym);
    if (code) XTestFakeKeyEvent(dpy(m_x), code, down ? True : False, CurrentTime);
  }
  flush();
}

unsigned ZvDesktopSession::spareKeycode(unsigned long keysym) {
  // A symbol that already has a code is reused, which avoids another keyboard change and its
  // pause.
  for (auto &[code, sym] : m_spares)
    if (sym == keysym) return code;
  unsigned code;
  if (!m_freeKeycodes.empty()) {
    code = m_freeKeycodes.back();
    m_freeKeycodes.pop_back();
  } else if (!m_spares.empty()) {
    // The oldest goes; the programs have long read the presses it made.
    code = m_spares.front().first;
    m_spares.erase(m_spares.begin());
  } else {
    return 0;
  }
  // The same symbol on both levels, so it comes out with or without Shift.
  KeySym syms[2] = {keysym, keysym};
  XChangeKeyboardMapping(dpy(m_x), static_cast<int>(code), 2, syms, 1);
  flush();
  // The programs reread the keyboard before they see the press.
  Sleep(milliseconds(60));
  m_spares.emplace_back(code, keysym);
  return code;
}

void ZvDesktopSession::key(const std::string &name, unsigned modifiers) {
  if (!m_x) return;
  KeySym sym = XStringToKeysym(name.c_str());
  if (sym == NoSymbol) {
    std::vector<uint32_t> cps = CodePoints(name);
    // Characters below 0x100 have keysyms equal to their code points; others get 0x01000000 added,
    // so U+3042 becomes 0x01003042.
    if (cps.size() == 1) sym = cps[0] < 0x100 ? cps[0] : 0x01000000 | cps[0];
  }
  // A name that is neither a keysym nor a single character is dropped without a key press.
  if (sym == NoSymbol) return;
  Display *d = dpy(m_x);
  KeyCode code = XKeysymToKeycode(d, sym);
  unsigned extra = 0;
  if (code) {
    // A symbol on the shifted level needs Shift.
    if (XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym) extra = kZvDesktopShift;
  } else {
    code = static_cast<KeyCode>(spareKeycode(sym));
    if (!code) return;
  }
  // The modifiers go down before the key and come up after it, with a flush between, so the
  // program sees the key with them held.
  pressModifiers(modifiers | extra, true);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  flush();
  Sleep(milliseconds(15));
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  flush();
  pressModifiers(modifiers | extra, false);
  Sleep(milliseconds(25));
}

void ZvDesktopSession::type(const std::string &utf8) {
  for (uint32_t cp : CodePoints(utf8)) {
    if (cp == '\n') {
      key("Return");
    } else if (cp == '\t') {
      key("Tab");
    } else {
      // A space or a letter by its character, never by a keysym name that happens to match.
      // Unicode keysyms by their "U+hex" name: libX11 allocates those names and never frees them.
      if (cp >= 0x100) {
        char name[16];
        std::snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(cp));
        key(name);
        continue;
      }
      std::string buf;  // back to UTF-8 for key(): one character
      ZvUTF8Append(buf, cp);
      // Gives the name key() understands: a space becomes "space" and "!" becomes "exclam". Where
      // there is no name, the character itself is passed.
      const char *name = XKeysymToString(static_cast<KeySym>(cp));
      key(name ? std::string(name) : buf);
    }
  }
}

// ---------------------------------------------------------------- screenshots

ZvDesktopImage ZvDesktopSession::capture(const ZvDesktopRect &r) {
  if (!m_x) return {};
  Display *d = dpy(m_x);
  flush();
  // Clipped first because XGetImage fails for an area outside the root window. The image can
  // therefore be smaller than the rectangle, and its pixel 0,0 is then the clipped corner.
  int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
  int x1 = std::min(m_options.width, r.x + r.width), y1 = std::min(m_options.height, r.y + r.height);
  if (x1 <= x0 || y1 <= y0) return {};
  XImage *image = XGetImage(d, DefaultRootWindow(d), x0, y0, static_cast<unsigned>(x1 - x0),
                            static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
  if (!image) return {};
  ZvDesktopImage out(x1 - x0, y1 - y0);
  // XGetPixel takes care of the image's byte order and row layout; the mask leaves the 24 colour
  // bits that the image code compares.
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) out.setPixel(x, y, static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
  XDestroyImage(image);
  return out;
}

ZvDesktopImage ZvDesktopSession::captureScreen() {
  return capture(ZvDesktopRect{0, 0, m_options.width, m_options.height});
}

ZvDesktopImage ZvDesktopSession::screenshot(const ZvDesktopWindow &w, const std::string &name) {
  ZvDesktopImage image = capture(w);
  // The file is a by-product for whoever looks into the output folder; the image is returned even
  // if writing it fails.
  image.writePNG(m_output + "/" + name + ".png");
  return image;
}
