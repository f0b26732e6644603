/*
 * Answers the host's questions from the steady clock, the keyboard type call and the shared
 * preferences.
 */
#include "ZvAppHost.h"

#include "Votra/VoKeylayout.h"
#include "Votra/VoPreferences.h"

#include <chrono>

void ZvAppHost::beep() {
  if (onBeep) onBeep();
}

double ZvAppHost::currentEventTime() {
  // Seconds on a monotonic clock: good for intervals between events, not a time of day.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint8_t ZvAppHost::systemKeyboardType() { return VoLMGetKbdType(); }

bool ZvAppHost::boolDefault(const std::string &key) {
  return VoPreferences::sharedPreferences()->boolForKey(key, false);
}

void ZvAppHost::setBoolDefault(const std::string &key, bool value) {
  VoPreferences::sharedPreferences()->setBool(key, value);
}
