// zv-enabler on the desktop, as the login runs it: with the shipped list it registers and
// enables the input method's sources for the user, adds the engine to the user's IBus engines
// (after the ones there), remembers that it did, and a second run leaves the user's choice
// alone. A user with no IBus engines keeps the keyboard layout of the desktop before it.
#include "ZvDesktopSession.h"
#include "ZvPlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

std::vector<std::string> EnabledSources(const std::string &registry) {
  std::vector<std::string> out;
  ZvPlistValue root;
  if (!ZvPlistReadFile(registry, &root) || !root.get("Sources") || !root.get("Sources")->arrayValue()) return out;
  for (const ZvPlistValue &s : *root.get("Sources")->arrayValue()) {
    const ZvPlistValue *id = s.get("InputSourceID");
    const ZvPlistValue *on = s.get("Enabled");
    double d = 0;
    if (id && id->stringValue() && on && on->numberValue(&d) && d != 0) out.push_back(*id->stringValue());
  }
  return out;
}

TEST(EnablerDesktop, EnablesTheInputMethodOnce) {
  std::string why;
  if (!ZvDesktopSession::available(&why)) GTEST_SKIP() << why;
  ZvDesktopSession session;
  ASSERT_TRUE(session.ok()) << session.error();
  const std::string registry = session.dataHome() + "/Zorivane2/InputSources.plist";
  // IBus's settings in a keyfile of the throw-away home, with one engine the user has.
  const std::string keyfile = session.configHome() + "/glib-2.0/settings/keyfile";
  std::filesystem::create_directories(std::filesystem::path(keyfile).parent_path());
  std::ofstream(keyfile) << "[desktop/ibus/general]\npreload-engines=['xkb:us::eng']\n";
  const std::vector<std::string> env{"GSETTINGS_BACKEND=keyfile"};
  pid_t pid = session.start("zv-enabler", {}, env);
  ASSERT_GT(pid, 0);
  auto status = session.waitForExit(pid);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_NE(session.logOf(pid).find("registered."), std::string::npos) << session.logOf(pid);
  EXPECT_NE(ZvDesktopSession::readFile(keyfile).find("preload-engines=['xkb:us::eng', 'zorivane2']"), std::string::npos)
      << ZvDesktopSession::readFile(keyfile) << session.logOf(pid);
  std::vector<std::string> enabled = EnabledSources(registry);
  for (const char *id : {"jp.pellavorni.inputmethod.Zorivane2.Japanese", "jp.pellavorni.inputmethod.Zorivane2.Katakana"})
    EXPECT_NE(std::find(enabled.begin(), enabled.end(), id), enabled.end()) << id;
  ZvPlistValue defaults;
  ASSERT_TRUE(ZvPlistReadFile(session.preferencesFile("jp.pellavorni.Zorivane2.Enabler"), &defaults));
  EXPECT_TRUE(defaults.get("Enabled"));

  // The user turns the Japanese source off; the next login's run leaves it so.
  ZvPlistValue root;
  ASSERT_TRUE(ZvPlistReadFile(registry, &root));
  ZvPlistValue::Array sources = *root.get("Sources")->arrayValue();
  for (ZvPlistValue &s : sources)
    if (*s.get("InputSourceID")->stringValue() == "jp.pellavorni.inputmethod.Zorivane2.Japanese")
      s.set("Enabled", ZvPlistValue::boolean(false));
  root.set("Sources", ZvPlistValue::array(sources));
  ASSERT_TRUE(ZvPlistWriteFile(registry, root, ZvPlistFormat::XML));
  pid = session.start("zv-enabler", {}, env);
  status = session.waitForExit(pid);
  ASSERT_TRUE(status);
  EXPECT_NE(session.logOf(pid).find("already enabled at once."), std::string::npos) << session.logOf(pid);
  enabled = EnabledSources(registry);
  EXPECT_EQ(std::find(enabled.begin(), enabled.end(), "jp.pellavorni.inputmethod.Zorivane2.Japanese"), enabled.end());
}

// A user with no IBus engines yet (none set, or an empty list) gets the engine of each of
// the desktop's keyboard layouts, as IBus names it, before the input method; IBus's US English
// when IBus has no engine for the layout. A list the user has keeps its order and gains the
// input method once.
TEST(EnablerDesktop, KeepsTheKeyboardLayoutBeforeTheEngine) {
  std::string why;
  if (!ZvDesktopSession::available(&why)) GTEST_SKIP() << why;
  struct Case {
    const char *layout, *variant;
    const char *engines;  // the key's line in the keyfile, none when null
    bool noKeyboardEngines;  // IBus finds only the build's component
    const char *expected;
  };
  const Case cases[] = {
      {"de", "", nullptr, false, "['xkb:de::deu', 'zorivane2']"},
      {"de,us", "nodeadkeys,", "preload-engines=@as []", false, "['xkb:de:nodeadkeys:deu', 'xkb:us::eng', 'zorivane2']"},
      {"fr", "", nullptr, true, "['xkb:us::eng', 'zorivane2']"},
      {"de", "", "preload-engines=['xkb:fr::fra', 'zorivane2', 'xkb:us::eng']", false,
       "['xkb:fr::fra', 'zorivane2', 'xkb:us::eng']"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + (c.engines ? c.engines : "(no list)"));
    ZvDesktopSession session;
    ASSERT_TRUE(session.ok()) << session.error();
    pid_t pid = session.start("/bin/sh", {"-c", std::string("exec setxkbmap -layout ") + c.layout + " -variant '" + c.variant + "'"});
    ASSERT_GT(pid, 0);
    auto status = session.waitForExit(pid);
    ASSERT_TRUE(status && *status == 0) << session.logOf(pid);
    const std::string keyfile = session.configHome() + "/glib-2.0/settings/keyfile";
    std::filesystem::create_directories(std::filesystem::path(keyfile).parent_path());
    if (c.engines) std::ofstream(keyfile) << "[desktop/ibus/general]\n" << c.engines << "\n";
    std::vector<std::string> env{"GSETTINGS_BACKEND=keyfile"};
    if (c.noKeyboardEngines) env.push_back(ZvDesktopSession::ibusComponentEnv());
    for (int run = 0; run < 2; ++run) {  // the second run finds the engine there
      pid = session.start("zv-enabler", {"--enable"}, env);
      ASSERT_GT(pid, 0);
      status = session.waitForExit(pid);
      ASSERT_TRUE(status);
      const std::string settings = ZvDesktopSession::readFile(keyfile);
      EXPECT_NE(settings.find(std::string("preload-engines=") + c.expected + "\n"), std::string::npos)
          << settings << session.logOf(pid);
    }
  }
}

}  // namespace
