// Settara through its real window: one setting changed in every panel with the mouse, the
// preference file checked, and after a restart every control shows what was chosen. No
// control shows a raw string-table key; the Dictionary panel's pop-up names the engine's user
// dictionary and its "+" opens in the dictionaries folder, offering user dictionaries.
#include "ZvDesktopSession.h"
#include "ZvPlist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

enum class Act { Check, PopUp, Radio, HoseiRow, None };

struct Case {
  const char *panel;    // the row of the source list
  Act act;
  const char *control;  // object name (check box, pop-up), or the text of a radio cell or table row
  const char *choice;   // pop-up: the item chosen
  const char *key;      // preference written
  const char *written;  // its value as Shown() writes it; "*" any value
};

// The value of a preference as text: true/false, numbers, "strings", (n items).
std::string Shown(const ZvPlistValue *v) {
  if (!v) return "<none>";
  if (v->type() == ZvPlistValue::Type::Boolean) {
    double d = 0;
    return v->numberValue(&d) && d != 0 ? "true" : "false";
  }
  int64_t i = 0;
  if (v->integerValue(&i)) return std::to_string(i);
  if (const std::string *s = v->stringValue()) return "\"" + *s + "\"";
  if (const auto *a = v->arrayValue()) return "(" + std::to_string(a->size()) + " items)";
  return "<other>";
}

const Case kCases[] = {
    {"入力", Act::PopUp, "_inputPopUp", "かな入力", "input_method", "1"},
    {"文字", Act::PopUp, "_kigouPopUp", "全角", "input_kigou", "*"},
    {"ローマ字", Act::Radio, "［］", nullptr, "romaji_kakko", "*"},
    {"自動ローマ字", Act::Check, "enableCheck", nullptr, "autoRoman_enabled", "true"},
    {"操作", Act::PopUp, "caretTanten", "反対側へ移る", "sousa_caretTanten", "*"},
    {"候補", Act::PopUp, "_fixPopUp", "選ぶだけにする", "cand_fix", "*"},
    {"表示", Act::Check, "_paletteShowAllSpacesCheck", nullptr, "palette_paletteBehavior", "1"},
    {"変換", Act::Check, "_doubleStrokeCheck", nullptr, "convert_doubleStroke", "false"},
    {"入力補正", Act::HoseiRow, "補正の取り消し", nullptr, "hosei_cancel", "false"},
    {"学習", Act::Check, "_tangoCheck", nullptr, "learn_tango", "false"},
    {"日付と時刻", Act::Check, "_addDateTimeCheck", nullptr, "convert_addDateTimeCand", "false"},
    {"文字制限", Act::Check, "_applyKoyuCheck", nullptr, "constrain_applyKoyu", "false"},
    {"辞書", Act::Check, "mainCheck", nullptr, "dictionary_Main", "\"\""},
    {"履歴", Act::Check, "_smartRirekiRegisterCheck", nullptr, "smartRireki_registerUdic", "false"},
    {"同期フォルダ", Act::None, nullptr, nullptr, nullptr, nullptr},
    {"アップデート", Act::Check, "_autoCheck", nullptr, "update_checkAuto", "false"},
};

class SettaraDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ZvDesktopSession::Options options;
    options.engineServer = true;  // the user dictionary it creates
    ZV_OPEN_DESKTOP_SESSION(session, options);
  }

  std::string prefsFile() const { return session->configHome() + "/jp.pellavorni.inputmethod.Zorivane2.plist"; }
  std::string pref(const char *key) const {
    ZvPlistValue d;
    if (!ZvPlistReadFile(prefsFile(), &d)) return "<no file>";
    return Shown(d.get(key));
  }

  // Starts Settara and waits for its window.
  void launch() {
    pid = session->start("Settara");
    ASSERT_GT(pid, 0) << session->error();
    window = session->waitForWindow([&](const ZvDesktopWindow &w) { return w.pid == pid && w.title == "Settara"; });
    ASSERT_TRUE(window) << session->logOf(pid);
  }
  void quit() {
    session->activate(*window);
    session->key("q", kZvDesktopControl);
    auto status = session->waitForExit(pid);
    ASSERT_TRUE(status) << "Settara did not quit on Control+Q";
  }

  std::optional<ZvDesktopControl> find(const std::function<bool(const ZvDesktopControl &)> &accept) {
    return session->waitForControl([&](const ZvDesktopControl &c) { return c.is('v') && accept(c); }, pid);
  }
  std::optional<ZvDesktopControl> named(const std::string &name) {
    return find([&](const ZvDesktopControl &c) { return c.name == name; });
  }
  // The row of the source list (the panel's, not a group heading of the same name: the last).
  std::optional<ZvDesktopControl> sourceRow(const std::string &label) {
    std::optional<ZvDesktopControl> row;
    session->waitUntil([&] {
      for (const ZvDesktopControl &c : session->controls(pid))
        if (c.kind == "item" && c.className == "QTreeWidget" && c.text == label && (!row || c.frame.y > row->frame.y))
          row = c;
      return row.has_value();
    });
    return row;
  }
  void showPanel(const std::string &label) {
    auto row = sourceRow(label);
    ASSERT_TRUE(row) << label;
    session->click(*row);
    ASSERT_TRUE(session->waitUntil([&] {
      auto now = sourceRow(label);
      return now && now->is('s');
    })) << label << " not selected";
    session->settle();
  }
  // Check boxes and radio buttons take clicks on their mark and title only.
  void press(const ZvDesktopControl &button) { session->click(button.frame.x + 8, button.frame.centerY()); }
  // Opens a pop-up and chooses the item with the text, in the list that opened.
  void choose(const ZvDesktopControl &popUp, const std::string &text) {
    session->click(popUp);
    auto list = find([&](const ZvDesktopControl &c) { return c.kind == "window" && c.className == "QComboBoxPrivateContainer"; });
    ASSERT_TRUE(list);
    auto item = find([&](const ZvDesktopControl &c) { return c.kind == "item" && c.window == list->window && c.text == text; });
    ASSERT_TRUE(item) << text;
    session->click(*item);
  }
  // The check box in the row of the correction table that shows text.
  std::optional<ZvDesktopControl> hoseiCheck(const std::string &text) {
    auto row = find([&](const ZvDesktopControl &c) { return c.kind == "item" && c.text == text; });
    if (!row) return std::nullopt;
    return find([&](const ZvDesktopControl &c) {
      return c.kind == "widget" && c.className.find("CheckBox") != std::string::npos && c.text.empty() &&
             c.frame.centerY() >= row->frame.y && c.frame.centerY() < row->frame.y + row->frame.height;
    });
  }
  // No control of the window shows a string-table key.
  void expectNoRawKeys(const std::string &panel) {
    static const std::regex key(R"(^(k(STR|BTN|MITEM)_\w+|\w+\.(title|description)|name|typeName|basic|suisoku|opt\d)$)");
    for (const ZvDesktopControl &c : session->controls(pid))
      if (c.is('v')) {
        EXPECT_FALSE(std::regex_match(c.text, key)) << panel << ": " << c.className << " " << c.text;
      }
  }
  // The panel is drawn: not blank, and the text of the control is on the screen.
  void expectDrawn(const std::string &panel, const std::optional<ZvDesktopControl> &control) {
    auto now = session->refresh(*window);
    ASSERT_TRUE(now);
    ZvDesktopImage shot = session->screenshot(*now, "settara-" + panel);
    EXPECT_GT(shot.distinctColors(), 16u) << panel;
    if (!control) return;
    ZvDesktopRect r{control->frame.x - now->frame.x, control->frame.y - now->frame.y, control->frame.width,
                    control->frame.height};
    EXPECT_GT(shot.inkFraction(r, shot.dominantColor()), 0.01) << panel << ": " << control->name;
  }

  std::unique_ptr<ZvDesktopSession> session;
  pid_t pid = -1;
  std::optional<ZvDesktopWindow> window;
};

TEST_F(SettaraDesktop, EveryPanelKeepsItsSettingAcrossARestart) {
  launch();
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.panel);
    showPanel(c.panel);
    expectNoRawKeys(c.panel);
    std::optional<ZvDesktopControl> control;
    switch (c.act) {
      case Act::Check:
        control = named(c.control);
        ASSERT_TRUE(control);
        press(*control);
        break;
      case Act::Radio:
        control = find([&](const ZvDesktopControl &x) { return x.text == c.control && x.kind == "widget"; });
        ASSERT_TRUE(control);
        press(*control);
        break;
      case Act::PopUp:
        control = named(c.control);
        ASSERT_TRUE(control);
        choose(*control, c.choice);
        break;
      case Act::HoseiRow:
        control = hoseiCheck(c.control);
        ASSERT_TRUE(control);
        press(*control);
        break;
      case Act::None: {
        // Nothing to set without a synchronised folder: the panel says so in Japanese.
        control = named("statusField");
        ASSERT_TRUE(control);
        EXPECT_EQ(control->text.rfind("同期フォルダが設定されていません。", 0), 0u) << control->text;
        EXPECT_NE(control->text.find("ZORIVANE2_CLOUD_DIR"), std::string::npos) << control->text;
        EXPECT_TRUE(named("setupButton"));
        break;
      }
    }
    if (c.key) {
      std::string expected = c.written;
      EXPECT_TRUE(session->waitUntil([&] {
        std::string v = pref(c.key);
        return expected == "*" ? v != "<none>" && v != "<no file>" : v == expected;
      })) << c.key << " = " << pref(c.key);
    }
    expectDrawn(c.panel, control);
  }
  // The date and time panel showed (and wrote) the standard formats.
  EXPECT_EQ(pref("convert_dateFormats"), "(3 items)");
  EXPECT_EQ(pref("convert_timeFormats"), "(3 items)");
  quit();

  launch();
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.panel);
    if (c.act == Act::None) continue;
    showPanel(c.panel);
    std::optional<ZvDesktopControl> control;
    switch (c.act) {
      case Act::Check:
        control = named(c.control);
        ASSERT_TRUE(control);
        EXPECT_EQ(control->is('c'), std::string(c.written) == "true" || std::string(c.written) == "1");
        break;
      case Act::Radio:
        control = find([&](const ZvDesktopControl &x) { return x.text == c.control && x.kind == "widget"; });
        ASSERT_TRUE(control);
        EXPECT_TRUE(control->is('c'));
        break;
      case Act::PopUp:
        control = named(c.control);
        ASSERT_TRUE(control);
        EXPECT_EQ(control->text, c.choice);
        break;
      case Act::HoseiRow:
        control = hoseiCheck(c.control);
        ASSERT_TRUE(control);
        EXPECT_FALSE(control->is('c'));
        break;
      case Act::None: break;
    }
  }
  quit();
}

// The Dictionary panel: the pop-up shows the user dictionary the engine server uses; "+"
// opens in the dictionaries folder with the user dictionaries among its types, and a chosen
// user dictionary becomes the user dictionary.
TEST_F(SettaraDesktop, DictionaryPanelShowsAndTakesUserDictionaries) {
  const std::string dictionaries = session->dataHome() + "/Zorivane2/Dictionaries";
  ASSERT_TRUE(session->waitForFile(dictionaries + "/user.nudic"));
  const std::string other = session->home() + "/other/mine.nudic";
  fs::create_directories(fs::path(other).parent_path());
  fs::copy_file(dictionaries + "/user.nudic", other);
  launch();
  showPanel("辞書");
  auto popUp = named("userPopUp");
  ASSERT_TRUE(popUp);
  EXPECT_EQ(popUp->text, "user (個人)");

  auto add = named("addButton");
  ASSERT_TRUE(add);
  session->click(*add);
  auto dialog = session->waitForWindow([&](const ZvDesktopWindow &w) { return w.pid == pid && w.title == "追加する辞書を選択"; });
  ASSERT_TRUE(dialog) << session->logOf(pid);
  auto types = named("fileTypeCombo");
  ASSERT_TRUE(types);
  EXPECT_NE(types->text.find("*.nudic"), std::string::npos) << types->text;
  auto folder = named("lookInCombo");
  ASSERT_TRUE(folder);
  EXPECT_NE(folder->text.find("Dictionaries"), std::string::npos) << folder->text;
  session->screenshot(*dialog, "settara-add-dictionary");
  // The file name field has the keyboard.
  auto name = find([&](const ZvDesktopControl &c) { return c.name == "fileNameEdit" && c.is('f'); });
  ASSERT_TRUE(name);
  session->type(other);
  session->settle();
  session->screenshot(*dialog, "settara-add-dictionary-typed");
  session->key("Return");
  EXPECT_TRUE(session->waitUntil([&] { return pref("dictionary_User").find("/other/mine.nudic\"") != std::string::npos; }))
      << pref("dictionary_User");
  EXPECT_TRUE(find([&](const ZvDesktopControl &c) { return c.name == "userPopUp" && c.text.rfind("mine", 0) == 0; }))
      << named("userPopUp")->text;
  quit();
}

// In a fresh home, the synchronised-folder panel names the folder and what it shares there,
// and its set-up offers the user dictionary the engine server made for upload, among the
// dictionaries.
TEST_F(SettaraDesktop, CloudSetupOffersTheUserDictionary) {
  const std::string dictionaries = session->dataHome() + "/Zorivane2/Dictionaries";
  std::string made;  // the user dictionary's file name
  ASSERT_TRUE(session->waitUntil([&] {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dictionaries, ec))
      if (e.path().stem() == "user") made = e.path().filename();
    return !made.empty();
  })) << "the engine server made no user dictionary";
  const std::string cloud = session->home() + "/cloud";
  fs::create_directories(cloud);
  pid = session->start("Settara", {}, {"ZORIVANE2_CLOUD_DIR=" + cloud});
  ASSERT_GT(pid, 0) << session->error();
  window = session->waitForWindow([&](const ZvDesktopWindow &w) { return w.pid == pid && w.title == "Settara"; });
  ASSERT_TRUE(window) << session->logOf(pid);
  showPanel("同期フォルダ");
  auto status = named("statusField");
  ASSERT_TRUE(status);
  EXPECT_NE(status->text.find(cloud), std::string::npos) << status->text;
  EXPECT_NE(status->text.find("ユーザ辞書"), std::string::npos) << status->text;
  EXPECT_EQ(status->text.find("iCloud"), std::string::npos) << status->text;
  session->screenshot(*session->refresh(*window), "settara-sync-folder");
  auto setup = find([](const ZvDesktopControl &c) { return c.name == "setupButton" && c.is('e'); });
  ASSERT_TRUE(setup) << "the set-up button is not enabled";
  session->click(*setup);
  auto offered = find([&](const ZvDesktopControl &c) { return c.kind == "item" && c.text.rfind(made + " ", 0) == 0; });
  EXPECT_TRUE(offered) << made << " not offered";
  session->settle();
  session->screenshot(*session->refresh(*window), "settara-cloud-upload");
}

// The input panel names the keys and layouts of this keyboard in Japanese: no Option key, no
// "U.S." layout.
TEST_F(SettaraDesktop, InputPanelSpeaksOfThisKeyboardInJapanese) {
  launch();
  showPanel("入力");
  auto layout = named("_layoutPopUp");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->text, "英語（米国）");
  EXPECT_TRUE(find([](const ZvDesktopControl &c) { return c.text == "Alt キー："; }));
  for (const ZvDesktopControl &c : session->controls(pid))
    if (c.is('v')) {
      EXPECT_EQ(c.text.find("Option"), std::string::npos) << c.className << " " << c.text;
      EXPECT_EQ(c.text.find("U.S."), std::string::npos) << c.className << " " << c.text;
    }
  expectDrawn("input-panel", layout);
  quit();
}

}  // namespace
