// Installer launcher: hands the product's package, carried among its resources, to the
// program the desktop associates with it, and quits; without it, beeps and stays.
#include "Votra/VoFileDefaults.h"
#include "ZvHelperKit.h"
#include "ZvLog.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

int main() {
  std::string package = VoFileDefaults::standardDataPath() + "/installer/Zorivane2.pkg";
  if (access(package.c_str(), R_OK) == 0 && ZvRunProgram({"/usr/bin/xdg-open", package}) == 0) return 0;
  ZvLog(ZvLogWarning, "Installer", "cannot open %s", package.c_str());
  std::fputs("\a", stderr);  // the beep
  std::fflush(stderr);
  for (;;) pause();  // stays open until the user quits it
}
