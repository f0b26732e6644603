// The one QApplication of the panel tests (headless).
#ifndef SETTARA_QT_TEST_APP_H
#define SETTARA_QT_TEST_APP_H

#include <QtWidgets/QApplication>

#include <cstdlib>

// Builds the application on the first call, after forcing the offscreen platform; argc and argv
// are static because QApplication keeps referring to them.
inline QApplication &SettaraTestApplication() {
  static QApplication *app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "settara_tests";
    static char *argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

#endif
