// Zorivane2, the input-method program.
//
//   Zorivane2 --ibus   the IBus engine "zorivane2" (started by ibus-daemon from the component file)
//   Zorivane2 --tty    the terminal host: type Japanese in this terminal (no daemon needed)
#include "ZvIBusMain.h"
#include "ZvTtyHost.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ibus") == 0) return ZvIBusMain(argc, argv);
    if (std::strcmp(argv[i], "--tty") == 0) return ZvTtyMain(STDIN_FILENO, STDOUT_FILENO);
  }
  std::fprintf(stderr, "usage: %s --ibus | --tty\n", argc > 0 ? argv[0] : "Zorivane2");
  return 2;
}
