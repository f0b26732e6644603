// Build-time check of Settara's string tables: opens every panel of the window offscreen,
// in a throw-away home, and fails when a text the panels looked up has no string (the
// keys built from control identifiers, "shift.title" and the like, included).
#include "SAQtPanel.h"
#include "SAQtWindow.h"
#include "Settara/SAStrings.h"

#include <QtWidgets/QApplication>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

// fontconfig, pango and their caches live as long as the process.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz\nleak:libcairo\n";
}

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: settara_strings_check <data folder> <stamp>\n");
    return 2;
  }
  char pattern[] = "/tmp/zv-settara-strings-XXXXXX";
  if (!mkdtemp(pattern)) return 2;
  const std::string home = pattern;
  setenv("ZORIVANE2_HOME", home.c_str(), 1);
  for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) unsetenv(v);
  std::filesystem::create_directory(home + "/run");
  std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
  setenv("ZORIVANE2_DATA_DIR", argv[1], 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int status = 0;
  {
    QApplication app(argc, argv);
    SAInstallQtNibLoader();
    SARegisterPanelClasses();
    SAQtWindow window(SAWindowController::readPanelInfo());
    window.applicationWillFinishLaunching(false);
    for (const auto &panel : window.controller().panels()) {
      window.controller().displayPanelWithIdentifier(panel->identifier());
      QApplication::processEvents();
    }
    if (window.controller().panels().empty()) {
      std::fprintf(stderr, "Settara: no panel loaded from %s\n", argv[1]);
      status = 1;
    }
    for (const auto &[table, key] : SAMissingStrings()) {
      std::fprintf(stderr, "Settara: no string for \"%s\" in the table \"%s\"\n", key.c_str(), table.c_str());
      status = 1;
    }
  }
  std::filesystem::remove_all(home);
  if (status == 0) std::fclose(std::fopen(argv[2], "w"));
  return status;
}
