// A connection of the test process to the private ibus-daemon of a desktop session.
#ifndef ZV_IBUS_BUS_STEPS_H
#define ZV_IBUS_BUS_STEPS_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Points IBUS_ADDRESS at the address a daemon wrote into its folder; false while there is none.
inline bool UseIBusAddressOf(const std::string &folder) {
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(folder, ec)) {
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);)
      if (line.rfind("IBUS_ADDRESS=", 0) == 0) return setenv("IBUS_ADDRESS", line.c_str() + 13, 1) == 0;
  }
  return false;
}

#endif
