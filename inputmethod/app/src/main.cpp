// Zorivane2, the input-method program.
//
//   Zorivane2 --ibus   the IBus engine "zorivane2" (started by ibus-daemon from the component file)
//   Zorivane2 --tty    the terminal host: type Japanese in this terminal (no daemon needed)
#include "ZvArgs.h"
#include "ZvIBusMain.h"
#include "ZvTtyHost.h"

#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

int main(int argc, char **argv) {
  bool ibus = false, tty = false;
  std::vector<std::string> others;  // IBus and Qt read theirs from argv
  ZvArgs args("Zorivane2");
  args.flag("--ibus", &ibus).flag("--tty", &tty).rest("<option>", &others).keepUnknown();
  if (args.parse(argc, argv)) {
    if (ibus) return ZvIBusMain(argc, argv);
    if (tty) return ZvTtyMain(STDIN_FILENO, STDOUT_FILENO);
  }
  std::fprintf(stderr, "usage: %s --ibus | --tty\n", argc > 0 ? argv[0] : "Zorivane2");
  return 2;
}
