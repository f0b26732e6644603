// A connection of the test process to the private ibus-daemon of a desktop session.
#ifndef ZV_IBUS_BUS_STEPS_H
#define ZV_IBUS_BUS_STEPS_H

#include "ZvDesktopSession.h"

#include <ibus.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Runs GLib's default context (the bus's signals) until done() holds or the limit passes.
inline bool PumpIBusUntil(ZvDesktopSession &session, const std::function<bool()> &done,
                          std::chrono::milliseconds limit = kZvDesktopWait) {
  return session.waitUntil([&] {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    return done();
  }, limit);
}

// Connects *bus to the daemon the session started. GLib keeps the first configuration folder
// it saw for the whole process: the address is taken from this session's own address file.
inline bool ConnectIBus(ZvDesktopSession &session, IBusBus **bus) {
  ibus_init();
  return PumpIBusUntil(session, [&] {
    if (!UseIBusAddressOf(session.configHome() + "/ibus/bus")) return false;
    if (*bus) g_object_unref(*bus);
    *bus = ibus_bus_new();
    return ibus_bus_is_connected(*bus) != FALSE;
  });
}

// IBus keeps one bus object per process: destroyed, the next test's connects to its own daemon.
inline void CloseIBus(IBusBus **bus) {
  if (*bus) {
    ibus_object_destroy(IBUS_OBJECT(*bus));
    g_object_unref(*bus);
    *bus = nullptr;
  }
  unsetenv("IBUS_ADDRESS");
}

#endif
