// How the tools start the engine. The dictionary tool calls LXEngineStartup once at launch
// (QELInit; the status is ignored) and never finishes it; the word register, the
// preferences application and the setup assistant never start it (the word register's
// words go through the engine server; the others' dictionary-manager calls work on
// dictionary objects of their own process alone).
#ifndef LX_ENGINE_H
#define LX_ENGINE_H

#include <cstdint>

// Starts the engine once per process; later calls do nothing.
void LXEngineStartup();
// Whether this process started the engine (QELGetStatus answers something other than 31).
bool LXEngineIsStarted();

#endif
