// Lexwright through its real window: a user adds, edits, finds and deletes words of the
// user dictionary the engine server made, and the engine converts with what is left; the
// export never touches the open dictionary and ends with an information icon; the open panel
// lists the engine's user.nudic; a damaged file is reported as damaged; with the engine's
// user dictionary open, the word register registers into it and an import converts at once.
#include "ZvDesktopSession.h"
#include "server_convert.h"
#include "tool_desktop.h"

#include "LXEngine.h"
#include "LXSupport.h"
#include "QELDicMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

namespace {

using namespace tooldesktop;
namespace fs = std::filesystem;

const char *const kTable = "QTableView";  // the record table's cells
constexpr int kYomi = 0, kHyoki = 1;

struct Lexwright {
  ZvDesktopSession &s;
  pid_t pid = -1;
  std::optional<ZvDesktopWindow> window;
  std::string dictionary;

  explicit Lexwright(ZvDesktopSession &session) : s(session) {}
  // Starts on the engine's user dictionary and waits for its window and its records.
  void open(const std::vector<std::string> &args) {
    pid = s.start("Lexwright", args);
    ASSERT_GT(pid, 0) << s.error();
  }
  std::optional<ZvDesktopControl> control(const std::string &textOrName) { return s.waitForControl(textOrName, pid); }
  // … of the dictionary's window.
  std::optional<ZvDesktopControl> inWindow(const std::string &textOrName) {
    return s.waitForControl(
        [&](const ZvDesktopControl &c) {
          return c.window == window->id && c.is('v') && !c.frame.isEmpty() && (c.text == textOrName || c.name == textOrName);
        },
        pid);
  }
  // A record through the record editor sheet (its reading field has the focus).
  void enterRecord(const std::string &yomi, const std::string &hyoki) {
    ASSERT_TRUE(s.waitForControl([](const ZvDesktopControl &c) { return c.name == "yomiField" && c.is('f'); }, pid))
        << s.logOf(pid);
    s.type(yomi);
    s.key("Tab");
    ASSERT_TRUE(s.waitForControl([](const ZvDesktopControl &c) { return c.name == "hyokiField" && c.is('f'); }, pid));
    s.key("a", kZvDesktopControl);
    s.type(hyoki);
    ASSERT_TRUE(s.waitForControl(
        [&](const ZvDesktopControl &c) { return c.name == "hyokiField" && c.text == hyoki; }, pid));
    s.key("Return");
  }
  // Brings the dictionary's window to the front and waits until one of its controls has the
  // keyboard focus (a shortcut typed before that goes elsewhere).
  void focus() {
    s.activate(*window);
    ASSERT_TRUE(s.waitForControl([&](const ZvDesktopControl &c) { return c.window == window->id && c.is('f'); }, pid));
  }
  // Gives the file panel's name field the keyboard (after a change of the export type its
  // pop-up has it): the field of the panel's own window, read anew for each click, clicked
  // until it has it.
  void focusName(const ZvDesktopWindow &panel) {
    auto field = [&](const ZvDesktopControl &c) {
      return c.window == panel.id && c.name == "fileNameEdit" && c.is('v') && !c.frame.isEmpty();
    };
    std::optional<ZvDesktopControl> name;
    std::string tried;
    for (int attempt = 0; attempt < 5 && !(name && name->is('f')); ++attempt) {
      s.settle();
      name = s.waitForControl(field, pid);
      ASSERT_TRUE(name) << "no name field in the panel";
      if (name->is('f')) break;
      tried += " (" + std::to_string(name->frame.centerX()) + "," + std::to_string(name->frame.centerY()) + ")";
      s.click(*name);
      if (auto now = s.waitForControl([&](const ZvDesktopControl &c) { return field(c) && c.is('f'); }, pid,
                                      std::chrono::seconds(3)))
        name = now;
    }
    ASSERT_TRUE(name && name->is('f')) << "the name field did not take the keyboard; clicked at" << tried
                                       << ", the field at (" << name->frame.centerX() << "," << name->frame.centerY() << ")";
  }
  // Whether the name field's completion list (a pop-up window of the program) is up: it takes
  // the next Return or Escape for itself.
  bool completionListShown(const ZvDesktopWindow &panel) {
    return s.waitForControl(
        [&](const ZvDesktopControl &c) {
          return c.kind == "window" && c.className == "QListView" && c.window != panel.id && c.is('v');
        },
        pid, std::chrono::milliseconds(0)).has_value();
  }
  // Closes the completion list (Escape) when it is up.
  void closeCompletionList(const ZvDesktopWindow &panel) {
    s.settle();
    if (!completionListShown(panel)) return;
    s.key("Escape");
    ASSERT_TRUE(s.waitUntil([&] { return !completionListShown(panel); })) << "the completion list stays";
  }
  // Types a path into the file panel's name field and accepts it with one Return. Each step
  // waits for its state: the field has the keyboard, holds the path, its completion list is
  // closed. (A second Return sent while a slow panel closes answers the alert that follows it;
  // one goes only when a completion list that came up late took the first.)
  void enterPath(const ZvDesktopWindow &panel, const std::string &path) {
    ASSERT_NO_FATAL_FAILURE(focusName(panel));
    s.key("a", kZvDesktopControl);
    s.type(path);
    ASSERT_TRUE(s.waitForControl(
        [&](const ZvDesktopControl &c) { return c.window == panel.id && c.name == "fileNameEdit" && c.text == path; }, pid))
        << "the name field lacks " << path;
    ASSERT_NO_FATAL_FAILURE(closeCompletionList(panel));
    s.key("Return");
    if (!s.waitForWindowGone(panel.id)) {
      ASSERT_NO_FATAL_FAILURE(closeCompletionList(panel));
      s.key("Return");
      ASSERT_TRUE(s.waitForWindowGone(panel.id)) << "the file panel stays";
    }
  }
  // Closes the file panel with Escape once it has the keyboard (and its completion list is
  // closed).
  void cancelPanel(const ZvDesktopWindow &panel) {
    ASSERT_NO_FATAL_FAILURE(closeCompletionList(panel));
    if (!s.waitForControl([&](const ZvDesktopControl &c) { return c.window == panel.id && c.is('f'); }, pid,
                          std::chrono::seconds(3))) {
      ASSERT_NO_FATAL_FAILURE(focusName(panel));
    }
    s.key("Escape");
    ASSERT_TRUE(s.waitForWindowGone(panel.id)) << "the file panel stays";
  }
  // Waits until the alert showing the text has the keyboard (its default button), so that a
  // Return answers it and not the window below.
  void focusAlert(const ZvDesktopControl &text) {
    ASSERT_TRUE(s.waitForControl([&](const ZvDesktopControl &c) { return c.window == text.window && c.is('f'); }, pid))
        << "the alert did not take the keyboard";
  }
  // Opens the import panel (Control+Shift+I), which lists no English filter; look checks it.
  std::optional<ZvDesktopWindow> importPanel;
  void openImportPanel(const std::function<void(const ZvDesktopWindow &)> &look = nullptr) {
    ASSERT_NO_FATAL_FAILURE(focus());
    s.key("i", kZvDesktopControl | kZvDesktopShift);
    importPanel = s.waitForWindow("読み込み");
    ASSERT_TRUE(importPanel) << s.logOf(pid);
    ASSERT_TRUE(s.waitForControl([](const ZvDesktopControl &c) { return c.name == "fileNameEdit" && c.is('v'); }, pid));
    EXPECT_FALSE(s.waitForControl([](const ZvDesktopControl &c) { return c.is('v') && c.text.find("All Files") != std::string::npos; },
                                  pid, std::chrono::milliseconds(300)));
    if (look) {
      ASSERT_NO_FATAL_FAILURE(look(*importPanel));
    }
  }
  // The import sheet (drawn, 560 × 360) shows the words (screenshot shot); its 閉じる closes it
  // once they are in.
  void closeImportSheet(const std::string &shot) {
    auto sheet = s.waitForWindow([&](const ZvDesktopWindow &w) {
      return w.pid == pid && w.title == "読み込み" && w.frame.width == 560 && w.frame.height == 360;
    });
    ASSERT_TRUE(sheet) << s.logOf(pid);
    s.settle();
    s.screenshot(*sheet, shot);
    bool closed = false;
    for (int i = 0; i < 20 && !closed; ++i) {
      s.click(*sheet, 560 - 110 + 45, 360 - 48 + 14);  // 閉じる
      closed = s.waitForWindowGone(sheet->id, std::chrono::milliseconds(1000));
    }
    ASSERT_TRUE(closed);
  }
  std::optional<ZvDesktopControl> cell(const std::string &text) {
    return s.waitForControl([&](const ZvDesktopControl &c) { return c.className == kTable && c.text == text; }, pid);
  }
};

// Qt's own words in a file panel are Japanese, whatever the locale: its list's context menu
// holds the folder and hidden-file commands in the words of Qt's Japanese translation.
void ExpectQtWordsInJapanese(ZvDesktopSession &s, pid_t pid, const ZvDesktopWindow &panel) {
  s.settle();
  s.screenshot(panel, "lexwright-import-panel");
  auto list = s.waitForControl(
      [&](const ZvDesktopControl &c) { return c.window == panel.id && c.name == "listView" && c.is('v') && !c.frame.isEmpty(); },
      pid);
  ASSERT_TRUE(list);
  s.rightClick(list->frame.x + list->frame.width - 12, list->frame.y + list->frame.height - 12);
  auto menu = s.waitForControl([](const ZvDesktopControl &c) { return c.kind == "window" && c.className == "QMenu" && c.is('v'); },
                               pid);
  ASSERT_TRUE(menu) << "no context menu";
  std::vector<std::string> items;
  s.waitUntil([&] {
    items.clear();
    for (const ZvDesktopControl &c : s.controls(pid))
      if (c.kind == "item" && c.window == menu->window) items.push_back(c.text);
    return !items.empty();
  });
  auto has = [&](const std::string &text) {
    return std::any_of(items.begin(), items.end(), [&](const std::string &i) { return i.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("新しいフォルダ")) << testing::PrintToString(items);
  EXPECT_TRUE(has("隠しファイルの表示")) << testing::PrintToString(items);
  EXPECT_FALSE(has("Folder") || has("hidden")) << testing::PrintToString(items);
  s.settle();
  ZvDesktopWindow shown = panel;
  const ZvDesktopRect &m = menu->frame;
  shown.frame.width = std::max(panel.frame.x + panel.frame.width, m.x + m.width) - panel.frame.x;
  shown.frame.height = std::max(panel.frame.y + panel.frame.height, m.y + m.height) - panel.frame.y;
  s.screenshot(shown, "lexwright-import-panel-menu");
  s.key("Escape");
  ASSERT_TRUE(s.waitUntil([&] {
    return !s.waitForControl([&](const ZvDesktopControl &c) { return c.window == menu->window && c.is('v'); }, pid,
                             std::chrono::milliseconds(0));
  })) << "the context menu stays";
}

ZvDesktopSession::Options WithServer() {
  ZvDesktopSession::Options o;
  o.engineServer = true;
  return o;
}

TEST(LexwrightDesktop, AddsEditsFindsAndDeletesWordsAndTheEngineConvertsWithThem) {
  ZvDesktopSession s(WithServer());
  ASSERT_TRUE(s.ok()) << s.error();
  const std::string dictionary = s.dataHome() + "/Zorivane2/Dictionaries/user.nudic";
  ASSERT_TRUE(s.waitForFile(dictionary));
  Lexwright lx(s);
  lx.open({dictionary});
  lx.window = s.waitForWindow("user.nudic");
  ASSERT_TRUE(lx.window) << s.logOf(lx.pid);
  ASSERT_TRUE(s.waitForControl([](const ZvDesktopControl &c) { return c.name == "statusField" && c.text == "0 語"; }, lx.pid));

  // The window: menus, the filter outline, the search field and the table's columns.
  std::vector<ZvDesktopControl> named;
  for (const char *text : {"ファイル", "編集", "表示", "辞書", "ヘルプ", "読み", "表記", "品詞", "すべての単語", "searchField",
                           "statusField"}) {
    auto c = lx.inWindow(text);
    ASSERT_TRUE(c) << text;
    named.push_back(*c);
  }
  ExpectLayout(s, *lx.window, named, "lexwright-window");
  EXPECT_EQ(EnglishTexts(s, lx.pid, {"user.nudic", "Lexwright"}), std::vector<std::string>{});

  // Add two words: Ctrl+N, then through the edit menu.
  lx.focus();
  s.key("n", kZvDesktopControl);
  auto sheet = s.waitForWindow("新規単語");
  ASSERT_TRUE(sheet) << s.logOf(lx.pid);
  lx.enterRecord("ぞりれんしゅう", "練習語");
  ASSERT_TRUE(s.waitForWindowGone(sheet->id));
  ASSERT_TRUE(lx.cell("練習語")) << s.logOf(lx.pid);
  auto editMenu = lx.inWindow("編集");
  ASSERT_TRUE(editMenu);
  s.click(*editMenu);
  auto newWord = lx.control("新規単語…");
  ASSERT_TRUE(newWord);
  s.click(*newWord);
  sheet = s.waitForWindow("新規単語");
  ASSERT_TRUE(sheet);
  lx.enterRecord("ぞりみほん", "見本語");
  ASSERT_TRUE(s.waitForWindowGone(sheet->id));
  ASSERT_TRUE(WaitForColumn(s, lx.pid, kTable, kHyoki, {"見本語", "練習語"}));  // by reading: ぞりみ…, ぞりれ…
  EXPECT_TRUE(lx.control("2 語"));

  // Edit: a double click on the row opens the editor on that word. (A re-read of the file,
  // after the engine server touched it, may rebuild the table between the two clicks: the
  // user then double-clicks again.)
  std::optional<ZvDesktopControl> row;
  sheet.reset();
  for (int attempt = 0; attempt < 3 && !sheet; ++attempt) {
    row = lx.cell("練習語");
    ASSERT_TRUE(row);
    s.doubleClick(row->frame.centerX(), row->frame.centerY());
    sheet = s.waitForWindow("単語を編集", std::chrono::milliseconds(5000));
  }
  ASSERT_TRUE(sheet) << s.logOf(lx.pid);
  ASSERT_TRUE(s.waitForControl(
      [](const ZvDesktopControl &c) { return c.name == "yomiField" && c.text == "ぞりれんしゅう"; }, lx.pid));
  ExpectLayout(s, *sheet, {*lx.control("yomiField"), *lx.control("hyokiField")}, "lexwright-editor");
  ASSERT_TRUE(s.waitForControl([](const ZvDesktopControl &c) { return c.name == "yomiField" && c.is('f'); }, lx.pid))
      << "the editor did not take the keyboard";
  s.key("Tab");
  s.key("a", kZvDesktopControl);
  s.type("練習単語");
  ASSERT_TRUE(s.waitForControl([](const ZvDesktopControl &c) { return c.name == "hyokiField" && c.text == "練習単語"; },
                               lx.pid));
  s.key("Return");
  ASSERT_TRUE(s.waitForWindowGone(sheet->id));
  ASSERT_TRUE(WaitForColumn(s, lx.pid, kTable, kHyoki, {"見本語", "練習単語"}));

  // Find: the search field narrows the table to what it matches.
  lx.focus();
  s.key("f", kZvDesktopControl);
  ASSERT_TRUE(s.waitForControl([](const ZvDesktopControl &c) { return c.name == "searchField" && c.is('f'); }, lx.pid));
  s.type("見本");
  ASSERT_TRUE(WaitForColumn(s, lx.pid, kTable, kYomi, {"ぞりみほん"}));
  EXPECT_TRUE(lx.control("1 語"));
  s.key("a", kZvDesktopControl);
  s.key("BackSpace");
  ASSERT_TRUE(WaitForColumn(s, lx.pid, kTable, kHyoki, {"見本語", "練習単語"}));

  // Delete: the right-click menu, then the alert's remove button.
  row = lx.cell("練習単語");
  ASSERT_TRUE(row);
  s.rightClick(row->frame.centerX(), row->frame.centerY());
  auto remove = lx.control("削除…");
  ASSERT_TRUE(remove) << s.logOf(lx.pid);
  s.click(*remove);
  ASSERT_TRUE(lx.control("選択した単語を削除しますか？"));
  s.settle();  // the alert in its place
  // (The alert's own window: a dialog's controls may be listed under its parent's for a moment.)
  auto confirm = s.waitForControl(
      [&](const ZvDesktopControl &c) { return c.text == "削除" && c.is('v') && c.window != lx.window->id; }, lx.pid);
  ASSERT_TRUE(confirm);
  s.click(*confirm);
  ASSERT_TRUE(WaitForColumn(s, lx.pid, kTable, kHyoki, {"見本語"}));
  EXPECT_TRUE(lx.control("1 語"));

  // The file holds what the table shows: the engine converts the kept word, not the deleted one.
  lx.focus();
  s.key("w", kZvDesktopControl);
  ASSERT_TRUE(s.waitForWindowGone(lx.window->id));
  EXPECT_EQ(Convert(s, dictionary, "ぞりみほん"), "見本語");
  EXPECT_NE(Convert(s, dictionary, "ぞりれんしゅう"), "練習単語");
}

TEST(LexwrightDesktop, ExportKeepsTheDictionaryAndOpenPanelAndDamagedFiles) {
  ZvDesktopSession s(WithServer());
  ASSERT_TRUE(s.ok()) << s.error();
  const std::string folder = s.dataHome() + "/Zorivane2/Dictionaries", dictionary = folder + "/user.nudic";
  ASSERT_TRUE(s.waitForFile(dictionary));
  Lexwright lx(s);
  lx.open({dictionary});
  lx.window = s.waitForWindow("user.nudic");
  ASSERT_TRUE(lx.window) << s.logOf(lx.pid);
  ASSERT_TRUE(lx.control("0 語"));
  lx.focus();
  s.key("n", kZvDesktopControl);
  auto sheet = s.waitForWindow("新規単語");
  ASSERT_TRUE(sheet) << s.logOf(lx.pid);
  lx.enterRecord("ぞりかきだし", "書出語");
  ASSERT_TRUE(s.waitForWindowGone(sheet->id));
  ASSERT_TRUE(lx.cell("書出語"));
  const std::string before = ZvDesktopSession::readFile(dictionary);

  // Export: the panel proposes the dictionary's name as an RTF file outside the dictionaries
  // folder; a name typed in that folder gets the type's extension, so the dictionary stays.
  lx.focus();
  s.key("e", kZvDesktopControl | kZvDesktopShift);
  auto panel = s.waitForWindow("書き出し");
  ASSERT_TRUE(panel) << s.logOf(lx.pid);
  auto name = s.waitForControl([](const ZvDesktopControl &c) { return c.name == "fileNameEdit" && c.is('v'); }, lx.pid);
  ASSERT_TRUE(name);
  EXPECT_EQ(name->text, "user.rtf");
  auto type = lx.control("exportTypePopUp");
  ASSERT_TRUE(type);
  EXPECT_EQ(type->text, "リッチテキスト (.rtf)");
  auto lookIn = lx.control("lookInCombo");
  ASSERT_TRUE(lookIn);
  EXPECT_NE(lookIn->text, folder);
  ASSERT_NO_FATAL_FAILURE(lx.focusName(*panel));
  s.key("a", kZvDesktopControl);
  s.type(folder + "/user.nudic");
  s.key("Return");
  auto done = lx.control("書き出しが終わりました");
  ASSERT_TRUE(done) << s.logOf(lx.pid);
  EXPECT_TRUE(fs::exists(folder + "/user.nudic.rtf"));
  EXPECT_EQ(ZvDesktopSession::readFile(dictionary), before);
  // The alert's icon is the information one (blue), not the warning one (yellow).
  auto icon = lx.control("qt_msgboxex_icon_label");
  ASSERT_TRUE(icon);
  s.settle();
  ZvDesktopImage picture = s.capture(icon->frame);
  int blue = 0, yellow = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const uint32_t p = picture.pixel(x, y);
      const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      blue += b > 150 && r < 120;
      yellow += r > 200 && g > 170 && b < 90;
    }
  EXPECT_GT(blue, 20);
  EXPECT_EQ(yellow, 0);
  lx.focusAlert(*done);
  s.key("Return");
  ASSERT_TRUE(s.waitUntil([&] { return !s.waitForControl("書き出しが終わりました", lx.pid, std::chrono::milliseconds(200)); }));

  // The open panel lists the engine's user.nudic.
  lx.focus();
  s.key("o", kZvDesktopControl);
  auto open = s.waitForWindow("辞書を開く");
  ASSERT_TRUE(open) << s.logOf(lx.pid);
  ASSERT_NO_FATAL_FAILURE(lx.focusName(*open));
  s.type(folder + "/");
  s.key("Return");
  EXPECT_TRUE(s.waitForControl([](const ZvDesktopControl &c) { return c.kind == "item" && c.text == "user.nudic"; }, lx.pid));
  ASSERT_NO_FATAL_FAILURE(lx.cancelPanel(*open));
  s.stop(lx.pid);

  // A file that is no dictionary (the RTF export under a dictionary's name) is told as such.
  fs::copy_file(folder + "/user.nudic.rtf", s.home() + "/damaged.dic");
  pid_t second = s.start("Lexwright", {s.home() + "/damaged.dic"});
  auto message = s.waitForControl(
      [](const ZvDesktopControl &c) { return c.text.find("辞書ファイルではないか、壊れています") != std::string::npos; }, second);
  ASSERT_TRUE(message) << s.logOf(second);
  EXPECT_FALSE(s.waitForControl("メモリが足りません", second, std::chrono::milliseconds(500)));
}

// A comma-separated word list (with its column titles) is read into a user dictionary that
// holds a user word and an automatically registered one; a file of no known kind is refused
// with the kinds it reads; the export of all words writes every word, its last lines in
// Japanese, as are Qt's own words in the panels.
TEST(LexwrightDesktop, ImportsACommaSeparatedListAndExportsEveryWord) {
  ZvDesktopSession s(WithServer());
  ASSERT_TRUE(s.ok()) << s.error();
  const std::string dictionary = s.home() + "/mine.dic";
  {
    LXEngineStartup();
    QDictionary *dic = QDMCreateDictionary(dictionary.c_str(), 2);
    ASSERT_NE(dic, nullptr);
    auto units = [](const std::u16string &text) { return reinterpret_cast<const QELUniChar *>(text.c_str()); };
    EXPECT_EQ(QDMRegisterWord2(dic, 1, units(u"ぞりたんご"), units(u"単語"), units(u"名詞"), nullptr), 0);
    EXPECT_EQ(QDMRegisterWord2(dic, 4, units(u"じどうご"), units(u"自動語"), units(u"名詞"), nullptr), 0);
    QDMCloseDictionary(dic);
  }
  const std::string csv = s.home() + "/words.csv", other = s.home() + "/words.bin";
  {
    std::ofstream(csv) << "読み,表記,品詞\nみかんやま,蜜柑山,名詞\nぞりかんま,反間,名詞\n";
    std::ofstream(other) << "みかんやま;蜜柑山;名詞\n";
  }
  Lexwright lx(s);
  lx.open({dictionary});
  lx.window = s.waitForWindow("mine.dic");
  ASSERT_TRUE(lx.window) << s.logOf(lx.pid);
  ASSERT_TRUE(lx.control("2 語")) << s.logOf(lx.pid);

  // Through the import panel: the path typed, Return. (The first time, a look at Qt's own
  // words in it.)
  bool firstPanel = true;
  auto import = [&](const std::string &path) {
    lx.openImportPanel([&](const ZvDesktopWindow &panel) {
      if (std::exchange(firstPanel, false)) {
        ASSERT_NO_FATAL_FAILURE(ExpectQtWordsInJapanese(s, lx.pid, panel));
      }
    });
    ASSERT_NO_FATAL_FAILURE(lx.enterPath(*lx.importPanel, path));
  };
  import(csv);
  ASSERT_NO_FATAL_FAILURE(lx.closeImportSheet("lexwright-csv-imported"));
  ASSERT_TRUE(lx.cell("蜜柑山")) << s.logOf(lx.pid);
  ASSERT_TRUE(lx.cell("反間"));
  EXPECT_TRUE(lx.control("4 語")) << "the column titles are no word";

  import(other);
  auto refusal = s.waitForControl(
      [](const ZvDesktopControl &c) { return c.is('v') && c.text.find("は読み込めないファイルです") != std::string::npos; },
      lx.pid);
  ASSERT_TRUE(refusal) << s.logOf(lx.pid);
  EXPECT_NE(refusal->text.find(".csv"), std::string::npos) << refusal->text;
  EXPECT_NE(refusal->text.find("コンマ"), std::string::npos) << refusal->text;
  s.screenshot(*s.refresh(*lx.window), "lexwright-import-refused");
  lx.focusAlert(*refusal);
  s.key("Return");
  ASSERT_TRUE(s.waitUntil([&] { return !s.waitForControl(refusal->text, lx.pid, std::chrono::milliseconds(200)); }));

  // Export, Unicode text, all words.
  lx.focus();
  s.key("e", kZvDesktopControl | kZvDesktopShift);
  auto exportPanel = s.waitForWindow("書き出し");
  ASSERT_TRUE(exportPanel) << s.logOf(lx.pid);
  // The type chosen from its list until the pop-up shows it (a click on the list while it
  // still opens picks nothing).
  const std::string unicodeText = "Unicode テキスト (.txt)";
  bool chosen = false;
  for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
    auto type = lx.control("exportTypePopUp");
    ASSERT_TRUE(type);
    s.click(*type);
    auto list = s.waitForControl([](const ZvDesktopControl &c) { return c.kind == "window" && c.className == "QComboBoxPrivateContainer" && c.is('v'); }, lx.pid);
    ASSERT_TRUE(list);
    auto unicode = s.waitForControl([&](const ZvDesktopControl &c) { return c.kind == "item" && c.window == list->window && c.text == unicodeText; }, lx.pid);
    ASSERT_TRUE(unicode);
    s.settle();
    s.click(*unicode);
    chosen = s.waitForControl([&](const ZvDesktopControl &c) { return c.name == "exportTypePopUp" && c.text == unicodeText; },
                              lx.pid, std::chrono::seconds(5)).has_value();
    if (!chosen) s.key("Escape");
  }
  ASSERT_TRUE(chosen) << "the export type stays";
  ASSERT_TRUE(s.waitUntil([&] {
    return !s.waitForControl([](const ZvDesktopControl &c) { return c.className == "QComboBoxPrivateContainer" && c.is('v'); },
                             lx.pid, std::chrono::milliseconds(0));
  }));
  auto records = lx.control("exportFilterPopUp");
  ASSERT_TRUE(records);
  EXPECT_EQ(records->text, "すべての単語");
  const std::string exported = s.home() + "/all.txt";
  lx.enterPath(*exportPanel, exported);
  auto done = s.waitForControl(
      [](const ZvDesktopControl &c) { return c.is('v') && c.text.find("4 語を書き出しました") != std::string::npos; }, lx.pid);
  ASSERT_TRUE(done) << "every word, the automatic one too\n" << s.logOf(lx.pid);
  std::u16string text;
  {
    const std::string bytes = ZvDesktopSession::readFile(exported);
    ASSERT_GE(bytes.size(), 2u);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  for (const std::u16string word : {u"みかんやま\t蜜柑山\t名詞\n", u"ぞりかんま\t反間\t名詞\n", u"ぞりたんご\t単語\t名詞\n",
                                   u"じどうご\t自動語\t【自動】\n"})
    EXPECT_NE(text.find(word), std::u16string::npos) << LXUTF8(text);
  EXPECT_NE(text.find(u"// 4 語を書き出しました。\n"), std::u16string::npos);
  EXPECT_EQ(text.find(u"exported"), std::u16string::npos);
}

// The engine's user dictionary open in the tool stays the input method's: the word register
// registers into it meanwhile (no "no dictionary"), and the words the tool imports convert at
// once, with the tool still open.
TEST(LexwrightDesktop, SharesTheEnginesUserDictionaryWithTheWordRegisterAndTheEngine) {
  ZvDesktopSession s(WithServer());
  ASSERT_TRUE(s.ok()) << s.error();
  const std::string dictionary = s.dataHome() + "/Zorivane2/Dictionaries/user.nudic";
  ASSERT_TRUE(s.waitForFile(dictionary));
  const std::string csv = s.home() + "/words.csv";
  std::ofstream(csv) << "読み,表記,品詞\nぞりかんま,反間,名詞\n";
  QELRPCContextRef context = QELRPCCreateContext();
  ASSERT_NE(context, 0u);
  ASSERT_NE(ServerConvert(context, "ぞりとうろく"), "登録語");
  ASSERT_NE(ServerConvert(context, "ぞりかんま"), "反間");

  Lexwright lx(s);
  lx.open({dictionary});
  lx.window = s.waitForWindow("user.nudic");
  ASSERT_TRUE(lx.window) << s.logOf(lx.pid);
  ASSERT_TRUE(s.waitForControl([](const ZvDesktopControl &c) { return c.name == "statusField" && c.text == "0 語"; }, lx.pid));

  // The word register, with the tool open: reading, Tab, notation, Return.
  pid_t lr = s.start("Lemmary");
  ASSERT_GT(lr, 0) << s.error();
  auto lemmary = s.waitForWindow("単語登録");
  ASSERT_TRUE(lemmary) << s.logOf(lr);
  ASSERT_TRUE(s.waitForControl("user.nudic（個人）", lr)) << s.logOf(lr);
  // The reading field, then the notation (a text view) with Tab.
  auto focused = [&](const char *className, const std::string &text) {
    return s.waitForControl(
        [&](const ZvDesktopControl &c) { return c.className == className && c.is('f') && c.text == text; }, lr);
  };
  s.activate(*lemmary);
  ASSERT_TRUE(focused("QLineEdit", "")) << "the reading field has no keyboard";
  s.settle();
  s.type("ぞりとうろく");
  ASSERT_TRUE(focused("QLineEdit", "ぞりとうろく"));
  s.key("Tab");
  ASSERT_TRUE(focused("QTextEdit", "")) << "the notation field has no keyboard";
  s.type("登録語");
  ASSERT_TRUE(focused("QTextEdit", "登録語"));
  s.key("Return");
  // Registered, or a refusal's alert (辞書を使用できません, 辞書がありません, …).
  auto answer = s.waitForControl(
      [&](const ZvDesktopControl &c) {
        return c.is('v') && (c.text == "登録しました" || (c.window != lemmary->id && c.text.rfind("辞書", 0) == 0));
      },
      lr);
  s.settle();
  s.screenshot(*s.refresh(*lemmary), "lemmary-beside-lexwright");
  ASSERT_TRUE(answer) << s.logOf(lr);
  if (answer->window != lemmary->id)  // a refusal's alert
    if (auto alert = s.waitForWindow([&](const ZvDesktopWindow &w) { return w.id == answer->window; }))
      s.screenshot(*alert, "lemmary-refusal");
  EXPECT_EQ(answer->text, "登録しました");
  EXPECT_EQ(ServerConvert(context, "ぞりとうろく"), "登録語");
  s.stop(lr);

  // The import: the word is in the table and converts at once, the tool still open.
  ASSERT_NO_FATAL_FAILURE(lx.openImportPanel());
  ASSERT_NO_FATAL_FAILURE(lx.enterPath(*lx.importPanel, csv));
  ASSERT_NO_FATAL_FAILURE(lx.closeImportSheet("lexwright-shared-import"));
  ASSERT_TRUE(lx.cell("反間")) << s.logOf(lx.pid);
  EXPECT_TRUE(s.waitUntil([&] { return ServerConvert(context, "ぞりかんま") == "反間"; }))
      << ServerConvert(context, "ぞりかんま");
  EXPECT_TRUE(s.isRunning(lx.pid));
  s.screenshot(*s.refresh(*lx.window), "lexwright-shared-dictionary");
  EXPECT_EQ(ServerConvert(context, "ぞりとうろく"), "登録語");
  QELRPCDestroyContext(context);
}

}  // namespace
