// Preferences, preference records and a fake clock for the scrolling window's tests.
#ifndef SIDE_FIXTURES_H
#define SIDE_FIXTURES_H

#include <gtest/gtest.h>

#include "support/cand_fixtures.h"

#include "VoPref.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

// Writes the input method's preference domain and makes the shared instance read it.
inline void WritePrefs(const ZvPlistValue &dict) {
  std::string path = VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // A failed write ends only this helper, before the reset: the calling test records the failure
  // and runs on with the old preferences.
  ASSERT_TRUE(ZvPlistWriteFile(path, dict, ZvPlistFormat::XML));
  VoPreferences::resetForTesting();
}

inline void ClearPrefs() {
  std::filesystem::remove(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain));
  VoPreferences::resetForTesting();
}

// Fields not named here stay zero through the empty braces, so a test sees only the settings it
// asks for.
inline _VoPrefRec PrefRecord(uint8_t infoDic, uint8_t infoMode, uint8_t tkwType = 0) {
  _VoPrefRec r{};
  r.infoDic = infoDic;
  r.infoMode = infoMode;
  r.tkwType = tkwType;
  r.candFontSize = 16;
  return r;
}

// The clock belongs to the shared main run loop. The destructor gives real time back even when an
// ASSERT leaves the test early.
struct SideFakeClock {
  SideFakeClock() { ZvRunLoop::main().useFakeClock(true); }
  ~SideFakeClock() { ZvRunLoop::main().useFakeClock(false); }
  void advance(int ms) { ZvRunLoop::main().advanceFakeClock(std::chrono::milliseconds(ms)); }
};

// Rows hold consecutive code points from 亜, so KanjiRows(3) gives 亜, 亝 and 亞; n of 0 gives an
// empty list.
inline std::vector<CandRow> KanjiRows(int n) {
  std::vector<CandRow> rows;
  for (int i = 0; i < n; ++i) rows.push_back(CandRow{std::u16string(1, char16_t(u'亜' + i))});
  return rows;
}

#endif
