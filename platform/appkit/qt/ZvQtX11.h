// The X keyboard focus of the display Qt shows on (none without an X display). Xlib's names
// clash with Qt's: they stay in ZvQtX11.cpp, which compiles on its own.
#ifndef ZV_QT_X11_H
#define ZV_QT_X11_H

// The window that has the keyboard focus (0: none, or no X display).
unsigned long ZvX11FocusWindow();
// Gives the keyboard to the window when it is still shown; a window gone meanwhile is ignored.
void ZvX11GiveFocus(unsigned long window);

#endif
