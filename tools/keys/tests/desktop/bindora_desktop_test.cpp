// Bindora through its real window, started as the input method's tool launcher starts it
// (the program its launch table names, with the key settings in use): the standard key
// settings open, one binding takes a new key pressed on the keyboard, saving writes a copy
// into the personal folder (the standard file untouched) that the input method's reader
// finds the binding in and that becomes the key assignment in use; Settara's Operation
// panel then offers 標準タイプ and the copy. Quitting with an unsaved change asks first.
#include "VoKeyAssign.h"
#include "ZvDesktopSession.h"
#include "ZvPlist.h"
#include "tool_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace tooldesktop;

// The row of the binding list showing these four texts, or -1.
int RowOf(ZvDesktopSession &s, pid_t pid, const std::vector<std::string> &texts) {
  auto cells = Cells(s, pid, "QTableWidget");
  for (const auto &[at, text] : cells) {
    if (at.second != 0) continue;
    bool all = true;
    for (int c = 0; c < 4; ++c) all = all && cells[{at.first, c}] == texts[static_cast<size_t>(c)];
    if (all) return at.first;
  }
  return -1;
}

// Brings the window to the front and waits until one of its controls has the keyboard (a
// shortcut typed before that goes to whichever window the window manager still focuses).
void Focus(ZvDesktopSession &s, pid_t pid, const ZvDesktopWindow &w) {
  s.activate(w);
  ASSERT_TRUE(s.waitForControl([&](const ZvDesktopControl &c) { return c.window == w.id && c.is('f'); }, pid))
      << "the window did not take the keyboard";
}

// Waits until the named control has the keyboard.
bool WaitForFocus(ZvDesktopSession &s, pid_t pid, const std::string &name) {
  return s.waitForControl([&](const ZvDesktopControl &c) { return c.name == name && c.is('v') && c.is('f'); }, pid)
      .has_value();
}

TEST(BindoraDesktop, ChangesAKeyAndSavesACopyThatTheInputMethodUses) {
  ZvDesktopSession s;
  ASSERT_TRUE(s.ok()) << s.error();
  const std::string standard = ZvDesktopSession::dataDir() + "/keyassign/標準タイプ.nkset";
  const std::string standardBytes = ZvDesktopSession::readFile(standard);
  ASSERT_EQ(standardBytes.size(), 4108u);
  // The program the input method's tool launcher starts for Bindora, with the file in use.
  ZvPlistValue launchTable;
  ASSERT_TRUE(ZvPlistReadFile(ZvDesktopSession::dataDir() + "/launch/applications.plist", &launchTable));
  const ZvPlistValue *program = launchTable.get("jp.pellavorni.Zorivane2.Bindora");
  ASSERT_TRUE(program && program->stringValue());
  pid_t bd = s.start(*program->stringValue(), {standard});
  ASSERT_GT(bd, 0) << s.error();
  auto window = s.waitForWindow([&](const ZvDesktopWindow &w) { return w.pid == bd && w.title == "標準タイプ"; });
  ASSERT_TRUE(window) << s.logOf(bd);
  // The first binding: Space converts the reading, in both directions.
  const std::vector<std::string> space = {"Space", "", "両方", "変換"};
  ASSERT_TRUE(s.waitUntil([&] { return RowOf(s, bd, space) >= 0; })) << "the standard bindings, by name\n" << [&] {
    std::string all;
    for (const auto &[at, text] : Cells(s, bd, "QTableWidget"))
      all += std::to_string(at.first) + "," + std::to_string(at.second) + "=" + text + "\n";
    return all;
  }();

  std::vector<ZvDesktopControl> named;
  for (const char *text : {"ファイル", "キー", "修飾キー", "方向", "機能", "キーを変更…", "追加…", "削除", "保存"}) {
    auto c = s.waitForControl(
        [&](const ZvDesktopControl &c) { return c.window == window->id && c.is('v') && !c.frame.isEmpty() && c.text == text; },
        bd);
    ASSERT_TRUE(c) << text;
    named.push_back(*c);
  }
  EXPECT_EQ(EnglishTexts(s, bd, {"Bindora"}), std::vector<std::string>{});

  // Select its row and give it Control+H, pressed on the keyboard.
  auto row = s.waitForControl(
      [&](const ZvDesktopControl &c) {
        return c.kind == "item" && c.className == "QTableWidget" && c.name == std::to_string(RowOf(s, bd, space)) + ",3";
      },
      bd);
  ASSERT_TRUE(row);
  s.click(*row);
  auto change = s.waitForControl([](const ZvDesktopControl &c) { return c.text == "キーを変更…" && c.is('e'); }, bd);
  ASSERT_TRUE(change) << "a selected row can be changed";
  s.click(*change);
  auto keyField = s.waitForControl([](const ZvDesktopControl &c) { return c.name == "keyField" && c.is('v'); }, bd);
  ASSERT_TRUE(keyField) << s.logOf(bd);
  EXPECT_EQ(keyField->text, "Space");
  s.settle();
  s.click(*keyField);
  ASSERT_TRUE(WaitForFocus(s, bd, "keyField")) << "the key field did not take the keyboard";
  s.key("h", kZvDesktopControl);
  ASSERT_TRUE(s.waitUntil([&] {
    auto now = s.waitForControl("keyField", bd);
    return now && now->text == "Ctrl+H";
  })) << "the key pressed is shown";
  if (auto sheet = s.waitForWindow([&](const ZvDesktopWindow &w) { return w.pid == bd && w.title == "キーの割り当て"; }))
    s.screenshot(*sheet, "bindora-binding-sheet");
  auto ok = s.waitForControl("bindingOKButton", bd);
  ASSERT_TRUE(ok);
  s.click(*ok);
  ASSERT_TRUE(s.waitUntil([&] { return RowOf(s, bd, {"H", "Ctrl", "両方", "変換"}) >= 0; }));
  EXPECT_LT(RowOf(s, bd, space), 0);
  ExpectLayout(s, *window, named, "bindora-window");

  // Save: a copy under the proposed name, in the personal folder.
  ASSERT_NO_FATAL_FAILURE(Focus(s, bd, *window));
  s.key("s", kZvDesktopControl);
  auto name = s.waitForControl([](const ZvDesktopControl &c) { return c.name == "saveNameField" && c.is('v'); }, bd);
  ASSERT_TRUE(name) << s.logOf(bd);
  EXPECT_EQ(name->text, "標準タイプのコピー");
  if (auto sheet = s.waitForWindow([&](const ZvDesktopWindow &w) { return w.pid == bd && w.title == "キー設定を保存"; }))
    s.screenshot(*sheet, "bindora-save-sheet");
  // Return once the sheet has the keyboard (before, it goes to the window below).
  ASSERT_TRUE(WaitForFocus(s, bd, "saveNameField")) << "the name field did not take the keyboard";
  s.key("Return");
  const std::string copy = s.dataHome() + "/Zorivane2/KeySettings/標準タイプのコピー.nkset";
  ASSERT_TRUE(s.waitForFile(copy, [](const std::string &bytes) { return bytes.size() == 4108; })) << s.logOf(bd);
  EXPECT_EQ(ZvDesktopSession::readFile(standard), standardBytes) << "the standard file is never written";
  EXPECT_TRUE(s.waitForWindow([&](const ZvDesktopWindow &w) { return w.id == window->id && w.title == "標準タイプのコピー"; }));
  // The input method's reader: Control+H converts the reading, Space no longer.
  {
    std::unique_ptr<VoKeyAssign> table = VoKeyAssign::initWithContentsOfFile(copy);
    ASSERT_TRUE(table);
    VoKeyCommand k{};
    EXPECT_TRUE(table->findForKey(0x04, 0x04, kVoFocusRaw, &k));  // H, key-event Control bit
    EXPECT_EQ(k.hCmd, 0x2401u);
    EXPECT_EQ(k.vCmd, 0x2401u);
    EXPECT_FALSE(table->findForKey(0x31, 0, kVoFocusRaw, &k) && k.hCmd == 0x2401u);
    table->invalidate();
  }
  const std::string prefs = s.configHome() + "/jp.pellavorni.inputmethod.Zorivane2.plist";
  EXPECT_TRUE(s.waitForFile(prefs, [](const std::string &text) {
    return text.find("sousa_keyAssign") != std::string::npos && text.find("標準タイプのコピー.nkset") != std::string::npos;
  })) << ZvDesktopSession::readFile(prefs);

  // An unsaved deletion: quitting asks, 保存しない quits and leaves the copy as saved.
  const std::string savedBytes = ZvDesktopSession::readFile(copy);
  auto hRow = s.waitForControl(
      [&](const ZvDesktopControl &c) {
        return c.kind == "item" && c.className == "QTableWidget" &&
               c.name == std::to_string(RowOf(s, bd, {"H", "Ctrl", "両方", "変換"})) + ",3";
      },
      bd);
  ASSERT_TRUE(hRow);
  s.click(*hRow);
  auto del = s.waitForControl([](const ZvDesktopControl &c) { return c.text == "削除" && c.is('e'); }, bd);
  ASSERT_TRUE(del);
  s.click(*del);
  ASSERT_TRUE(s.waitUntil([&] { return RowOf(s, bd, {"H", "Ctrl", "両方", "変換"}) < 0; }));
  ASSERT_NO_FATAL_FAILURE(Focus(s, bd, *window));
  s.key("q", kZvDesktopControl);
  auto question = s.waitForControl(
      [](const ZvDesktopControl &c) { return c.is('v') && c.text.find("への変更を保存しますか") != std::string::npos; }, bd);
  ASSERT_TRUE(question) << "quitting with unsaved changes asks first";
  s.settle();
  s.screenshot(*s.refresh(*window), "bindora-unsaved-question");
  auto dontSave = s.waitForControl(
      [](const ZvDesktopControl &c) { return c.is('v') && c.className == "QPushButton" && c.text == "保存しない"; }, bd);
  ASSERT_TRUE(dontSave);
  std::optional<int> status;
  for (int attempt = 0; attempt < 3 && !status; ++attempt) {
    if (auto b = s.waitForControl([](const ZvDesktopControl &c) {
          return c.is('v') && c.className == "QPushButton" && c.text == "保存しない";
        }, bd))
      s.click(*b);
    status = s.waitForExit(bd, std::chrono::seconds(10));
  }
  ASSERT_TRUE(status) << s.logOf(bd);
  EXPECT_EQ(ZvDesktopSession::readFile(copy), savedBytes);

  // Settara's key settings: 標準タイプ (not the input method's own copy) and the personal copy.
  pid_t sa = s.start("Settara");
  ASSERT_GT(sa, 0) << s.error();
  auto settara = s.waitForWindow([&](const ZvDesktopWindow &w) { return w.pid == sa && w.title == "Settara"; });
  ASSERT_TRUE(settara) << s.logOf(sa);
  std::optional<ZvDesktopControl> panelRow;
  s.waitUntil([&] {
    for (const ZvDesktopControl &c : s.controls(sa))
      if (c.kind == "item" && c.className == "QTreeWidget" && c.text == "操作" && (!panelRow || c.frame.y > panelRow->frame.y))
        panelRow = c;
    return panelRow.has_value();
  });
  ASSERT_TRUE(panelRow);
  s.click(*panelRow);
  auto popUp = s.waitForControl([](const ZvDesktopControl &c) { return c.name == "keyAssign" && c.is('v'); }, sa);
  ASSERT_TRUE(popUp) << s.logOf(sa);
  EXPECT_EQ(popUp->text, "標準タイプのコピー (個人)") << "the key settings in use";
  s.settle();
  s.click(*popUp);
  auto list = s.waitForControl(
      [](const ZvDesktopControl &c) { return c.is('v') && c.kind == "window" && c.className == "QComboBoxPrivateContainer"; },
      sa);
  ASSERT_TRUE(list);
  std::vector<std::string> items;
  s.waitUntil([&] {
    items.clear();
    for (const ZvDesktopControl &c : s.controls(sa))
      if (c.kind == "item" && c.window == list->window && !c.text.empty()) items.push_back(c.text);
    return items.size() >= 3;
  });
  EXPECT_EQ(items, (std::vector<std::string>{"標準タイプ", "標準タイプのコピー (個人)", "その他…"}));
  s.screenshot(*s.refresh(*settara), "settara-key-settings-menu");
  s.key("Escape");
  s.stop(sa);
}

}  // namespace
