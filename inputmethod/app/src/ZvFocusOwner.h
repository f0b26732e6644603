// The process whose window has the keyboard focus on the X display the program's Qt runs on.
#ifndef ZV_FOCUS_OWNER_H
#define ZV_FOCUS_OWNER_H

#include <string>
#include <sys/types.h>

// Its process id (_NET_WM_PID of the focused window or the top-level window around it), or 0:
// no X display, no focus, or a window that names no process.
pid_t ZvFocusOwnerPid();
// Whether the process runs the program at path (both resolved).
bool ZvProcessRuns(pid_t pid, const std::string &path);

#endif
