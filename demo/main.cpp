// A short demonstration of what the system can do so far.
#include <cstdio>

#include "QEL.h"

int main() {
  std::printf("Zorivane2 demonstration\n");
  return 0;
}
