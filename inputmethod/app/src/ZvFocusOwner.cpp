/*
 * Finds which process has the X keyboard focus by walking up the window tree, and compares a
 * process's executable with a program path. A pid of 0 from the first function makes the second
 * answer false.
 */
#include "ZvFocusOwner.h"

#include <QtGui/QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <climits>
#include <cstdlib>
#include <unistd.h>

pid_t ZvFocusOwnerPid() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display *d = x11 ? x11->display() : nullptr;
  if (!d) return 0;
  Window at = 0;
  int revert = 0;
  XGetInputFocus(d, &at, &revert);
  // True means look up only: None comes back when the atom does not exist on the server, so no
  // window can carry it.
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
  if (pidAtom == None) return 0;
  // Toolkits may focus a window inside the top-level one: walk up to the one that names its process.
  while (at != None && at != PointerRoot) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    pid_t pid = 0;
    // Xlib hands format 32 items over as longs, even where a long has 64 bits, hence the cast
    // below.
    if (XGetWindowProperty(d, at, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
      pid = static_cast<pid_t>(*reinterpret_cast<unsigned long *>(data));
    if (data) XFree(data);
    if (pid > 0) return pid;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, at, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    // A child of the root is the last window worth asking.
    if (parent == root) return 0;
    at = parent;
  }
  return 0;
}

bool ZvProcessRuns(pid_t pid, const std::string &path) {
  if (pid <= 0 || path.empty()) return false;
  char exe[PATH_MAX], real[PATH_MAX];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0 || !realpath(path.c_str(), real)) return false;
  // readlink writes no terminator; the size passed above left one byte for it.
  exe[n] = 0;
  return std::string(exe) == real;
}
