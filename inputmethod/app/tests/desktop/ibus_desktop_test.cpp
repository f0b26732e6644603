// The IBus engine on a desktop as a user meets it: a Qt window with two text fields, its
// input going through a private ibus-daemon to the engine of the build tree, real X key
// events and clicks. What each field holds is read from the window's controls.
#include "ZvDesktopSession.h"
#include "handwriting_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

class IBusDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lists these tests read are the shipped dictionaries' (a sanitizer build has none).
    if (access((ZvDesktopSession::dataDir() + "/main.dic").c_str(), R_OK) != 0)
      GTEST_SKIP() << "no shipped main dictionary (build the target shipped_data)";
    ZV_OPEN_DESKTOP_SESSION(session);
    if (!preferences.empty()) {
      std::filesystem::create_directories(session->configHome());
      std::ofstream(session->configHome() + "/jp.pellavorni.inputmethod.Zorivane2.plist")
          << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" << preferences
          << "</dict></plist>";
    }
    daemon = session->startIBus("zorivane2");
    ASSERT_GT(daemon, 0) << session->error();
    app = session->start(TWO_FIELDS_APP, {"Two fields", "100", "100"}, {"QT_IM_MODULE=ibus"});
    ASSERT_GT(app, 0);
    window = session->waitForWindow("Two fields");
    ASSERT_TRUE(window) << session->logOf(app);
    // The engine takes keys once a letter turns into kana; what came before is cleared.
    ASSERT_TRUE(focus("field1"));
    bool ready = false;
    for (int attempt = 0; attempt < 30 && !ready; ++attempt) {
      session->key("a");
      session->key("Return");
      ready = session->waitUntil([&] { return text("field1") && text("field1")->ends_with("あ"); },
                                 std::chrono::seconds(2));
      session->key("a", kZvDesktopControl);
      session->key("BackSpace");
    }
    ASSERT_TRUE(ready) << "the engine takes no keys: [" << text("field1").value_or("?") << "]";
    ASSERT_TRUE(session->waitUntil([&] { return text("field1") == ""; }));
  }
  void TearDown() override { session.reset(); }

  std::optional<std::string> text(const std::string &field, pid_t of = 0) {
    for (const ZvDesktopControl &c : session->controls(of ? of : app))
      if (c.name == field) return c.text;
    return std::nullopt;
  }
  bool focus(const std::string &field, pid_t of = 0) {
    if (!of) of = app;
    auto c = session->waitForControl(field, of);
    if (!c) return false;
    // Near its right end: an open candidate list may cover the rest.
    session->click(c->frame.x + c->frame.width - 12, c->frame.centerY());
    return session->waitForControl([&](const ZvDesktopControl &x) { return x.name == field && x.is('f'); }, of)
        .has_value();
  }
  void type(const std::string &letters) {
    for (char c : letters) session->key(std::string(1, c));
  }
  // The engine's candidate window: a shown window of a process other than the client's.
  std::optional<ZvDesktopWindow> candidateWindow() {
    for (const ZvDesktopWindow &w : session->windows())
      if (w.pid != app && w.pid != other && w.id != window->id && !w.frame.isEmpty() && w.frame.height > 60) return w;
    return std::nullopt;
  }

  // Types a reading at the end of the focused field and opens its candidate list, which
  // shows below the field (screenshot "list-at-<field>").
  void openListIn(const std::string &field) {
    session->key("End");
    type("kyou");
    session->key("space");
    session->key("space");
    ASSERT_TRUE(session->waitUntil([&] { return candidateWindow().has_value(); }));
    session->settle();
    auto c = session->waitForControl(field, app);
    std::optional<ZvDesktopWindow> list = candidateWindow();
    ASSERT_TRUE(c && list);
    session->screenshot(ZvDesktopWindow{0, "", "", "", 0, {0, 0, 1000, 700}, false}, "list-at-" + field);
    EXPECT_NEAR(list->frame.y, c->frame.y + c->frame.height, 40) << "below " << field;
  }

  // The candidates the engine's candidate window shows, in order, each with its cell.
  std::vector<ZvDesktopControl> candidateCells() {
    std::vector<ZvDesktopControl> out;
    for (const ZvDesktopControl &c : session->controls())
      if (c.kind == "view" && (c.className == "VoCandView" || c.className == "VoHorizCandView") && !c.text.empty() &&
          !c.frame.isEmpty())
        out.push_back(c);
    std::sort(out.begin(), out.end(), [](const ZvDesktopControl &a, const ZvDesktopControl &b) {
      return a.frame.y != b.frame.y ? a.frame.y < b.frame.y : a.frame.x < b.frame.x;
    });
    return out;
  }
  std::vector<std::string> candidateTexts() {
    std::vector<std::string> out;
    for (const ZvDesktopControl &c : candidateCells()) out.push_back(c.text);
    return out;
  }
  bool showsCandidate(const std::string &text) {
    return session->waitUntil([&] {
      std::vector<std::string> now = candidateTexts();
      return std::find(now.begin(), now.end(), text) != now.end();
    });
  }
  // A view of the engine's windows whose text starts with the prefix.
  std::optional<ZvDesktopControl> engineView(const std::string &className, const std::string &prefix) {
    return session->waitForControl([&](const ZvDesktopControl &c) {
      return c.kind == "view" && c.className == className && c.text.rfind(prefix, 0) == 0 && !c.frame.isEmpty();
    });
  }
  void screen(const std::string &name) {
    session->settle();
    session->screenshot(ZvDesktopWindow{0, "", "", "", 0, {0, 0, 1000, 700}, false}, name);
  }

  // Opens the scrolling window's 操作 menu (a pop-up window of the engine at the pointer) and
  // clicks its text row (rows top down, separators being thin lines: 標準の順序,
  // 先頭の文字で並べる, 末尾の文字で並べる, 単語を削除, 類義語を探す, 英語に変換, …).
  void chooseActionMenuRow(size_t row, const std::string &shot) {
    const pid_t engine = candidateWindow()->pid;
    auto action = engineView("VoPopUpButton", "操作");
    ASSERT_TRUE(action) << "no 操作 button on the candidate window";
    session->settle();
    session->click(*action);
    std::optional<ZvDesktopWindow> menu;
    ASSERT_TRUE(session->waitUntil([&] {
      for (const ZvDesktopWindow &w : session->windows())
        if (w.pid == engine && w.overrideRedirect &&
            w.frame.contains(action->frame.centerX() + 2, action->frame.centerY() + 2))
          menu = w;
      return menu.has_value();
    })) << "the 操作 menu did not open";
    session->settle();
    screen(shot);
    const ZvDesktopImage image = session->captureScreen().crop(menu->frame);
    const uint32_t background = image.dominantColor();
    std::vector<std::pair<int, int>> rows;  // first y, height
    int start = -1;
    for (int y = 0; y <= image.height(); ++y) {
      const bool ink = y < image.height() && image.inkFraction({4, y, image.width() - 8, 1}, background) > 0.01;
      if (ink && start < 0) start = y;
      if (!ink && start >= 0) {
        if (y - start >= 6) rows.emplace_back(start, y - start);
        start = -1;
      }
    }
    ASSERT_GT(rows.size(), row) << "rows of the menu: " << rows.size();
    session->click(menu->frame.x + menu->frame.width / 2, menu->frame.y + rows[row].first + rows[row].second / 2);
  }
  // The texts of the engine's labels, for messages.
  std::string labels() {
    std::string out;
    for (const ZvDesktopControl &c : session->controls())
      if (c.kind == "view" && c.className.find("Label") != std::string::npos) out += "[" + c.className + " " + c.text + "] ";
    return out;
  }
  // The text of the highlighted candidate ("" when none is).
  std::string highlighted() {
    for (const ZvDesktopControl &c : candidateCells())
      if (c.is('s')) return c.text;
    return {};
  }

  std::string preferences;  // entries of the preferences' dictionary written before the start
  std::unique_ptr<ZvDesktopSession> session;
  pid_t daemon = -1, app = -1, other = 0;
  std::optional<ZvDesktopWindow> window;
};

// The focus moves to the other field in the middle of a reading and in the middle of a
// candidate list: what was shown stays in its own field, the list closes and opens again
// beside the caret of the field typed in.
TEST_F(IBusDesktop, FocusMovingBetweenTwoFieldsKeepsEachFieldsText) {
  type("nihongo");
  session->settle();
  ASSERT_TRUE(focus("field2"));
  type("wo");
  session->key("Return");
  EXPECT_TRUE(session->waitUntil([&] { return text("field2") == "を"; })) << text("field2").value_or("?");
  EXPECT_EQ(text("field1"), "にほんご");

  ASSERT_TRUE(focus("field1"));
  ASSERT_NO_FATAL_FAILURE(openListIn("field1"));

  ASSERT_TRUE(focus("field2"));
  EXPECT_TRUE(session->waitUntil([&] { return !candidateWindow(); })) << "the list closes";
  std::string held = text("field1").value_or("");
  EXPECT_TRUE(held.starts_with("にほんご") && held.size() > std::string("にほんご").size()) << held;
  EXPECT_EQ(held.find("きょう"), std::string::npos) << held << ": the candidate shown, not the reading";
  EXPECT_EQ(text("field2"), "を");

  ASSERT_NO_FATAL_FAILURE(openListIn("field2"));
  session->key("Return");
  session->key("Return");
  EXPECT_TRUE(session->waitUntil([&] { return text("field2") && *text("field2") != "を"; }));
  session->settle();
  const std::string second = text("field2").value_or("");
  EXPECT_TRUE(second.starts_with("を") && second.find("きょう") == std::string::npos) << second;
  EXPECT_EQ(text("field1"), held);
}

// Another program takes the focus in the middle of a reading: the reading stays with the
// field it was typed in (committed there, or shown again when the focus returns), and
// never reaches the other program.
TEST_F(IBusDesktop, ReadingStaysInItsFieldWhenAnotherProgramTakesTheFocus) {
  other = session->start(TWO_FIELDS_APP, {"Other program", "100", "500"}, {"QT_IM_MODULE=ibus"});
  ASSERT_GT(other, 0);
  ASSERT_TRUE(session->waitForWindow("Other program"));
  ASSERT_TRUE(focus("field1"));
  type("nihongo");
  session->settle();
  ASSERT_TRUE(focus("field1", other));
  type("wo");
  session->key("Return");
  EXPECT_TRUE(session->waitUntil([&] { return text("field1", other) == "を"; })) << text("field1", other).value_or("?");
  ASSERT_TRUE(focus("field1"));
  session->key("Return");
  session->settle();
  EXPECT_TRUE(session->waitUntil([&] { return text("field1") == "にほんご"; })) << text("field1").value_or("?");
  session->screenshot(ZvDesktopWindow{0, "", "", "", 0, {0, 0, 1000, 900}, false}, "two-programs");
  EXPECT_EQ(text("field1", other), "を");
  EXPECT_EQ(text("field2"), "");
}

// A fresh home offers today's date for きょう and the time for いま, in the standard
// template's forms.
TEST_F(IBusDesktop, FreshHomeOffersTheDateAndTheTime) {
  char today[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(today, sizeof today, "%Y/%m/%d", &local);
  type("kyou");
  session->key("space");
  session->key("space");
  ASSERT_TRUE(session->waitUntil([&] { return candidateWindow().has_value(); }));
  EXPECT_TRUE(showsCandidate(today)) << ::testing::PrintToString(candidateTexts());
  screen("date-candidates");

  session->key("Escape");
  ASSERT_TRUE(session->waitUntil([&] { return !candidateWindow(); }));
  session->key("a", kZvDesktopControl);
  session->key("BackSpace");
  type("ima");
  session->key("space");
  session->key("space");
  EXPECT_TRUE(session->waitUntil([&] {
    for (const std::string &t : candidateTexts())
      if (t.size() == 5 && t[2] == ':' && std::isdigit(static_cast<unsigned char>(t[0])) &&
          std::isdigit(static_cast<unsigned char>(t[4])))
        return true;
    return false;
  })) << ::testing::PrintToString(candidateTexts());
  screen("time-candidates");
}

class IBusOneLineDesktop : public IBusDesktop {
 protected:
  void SetUp() override {
    preferences = "<key>cand_type</key><integer>1</integer>";
    IBusDesktop::SetUp();
  }
};

// The one-line window's label sorts the list through the session: a click on it changes the
// order, and the label says so.
TEST_F(IBusOneLineDesktop, LabelClickSortsTheList) {
  type("kyou");
  session->key("space");
  session->key("space");
  auto label = engineView("VoHorizCandLabel", "同音語");
  ASSERT_TRUE(label);
  ASSERT_EQ(label->text.rfind("同音語（", 0), std::string::npos) << label->text << ": sorted before the click";
  screen("one-line-before-sort");
  session->click(*label);
  EXPECT_TRUE(engineView("VoHorizCandLabel", "同音語（先頭順）")) << "the label did not sort the list";
  screen("one-line-sorted");
}

// The scrolling window's menu on a candidate deletes it through the session: the engine no
// longer offers it.
TEST_F(IBusDesktop, CandidateMenuDeletesTheCandidate) {
  type("kyou");
  session->key("space");
  session->key("space");
  ASSERT_TRUE(session->waitUntil([&] { return candidateCells().size() >= 3; })) << ::testing::PrintToString(candidateTexts());
  session->settle();
  // A dictionary word (the date and time ahead of it are made, not stored).
  const std::vector<ZvDesktopControl> cells = candidateCells();
  auto word = std::find_if(cells.begin(), cells.end(), [](const ZvDesktopControl &c) { return c.text == "今日"; });
  ASSERT_NE(word, cells.end()) << ::testing::PrintToString(candidateTexts());
  const ZvDesktopControl victim = *word;
  const int x = victim.frame.centerX(), y = victim.frame.centerY();
  session->rightClick(x, y);
  // The menu opens at the pointer, its one item 単語を削除 first (screenshot "candidate-menu").
  session->settle();
  screen("candidate-menu");
  session->click(x + 40, y + 12);
  EXPECT_TRUE(session->waitUntil([&] {
    std::vector<std::string> now = candidateTexts();
    return !now.empty() && std::find(now.begin(), now.end(), victim.text) == now.end();
  })) << victim.text << " still offered: " << ::testing::PrintToString(candidateTexts());
  screen("candidate-deleted");
}

// The scrolling window's 操作 menu reaches the session: 英語に変換 on 猫 lists its English
// words, cat among them, and the field takes the one chosen.
TEST_F(IBusDesktop, ActionMenuConvertsToEnglish) {
  type("neko");
  session->key("space");
  session->key("space");
  ASSERT_TRUE(showsCandidate("猫")) << ::testing::PrintToString(candidateTexts());
  // 猫 selected (the list opens on the second candidate).
  session->key("Up");
  ASSERT_TRUE(session->waitUntil([&] {
    for (const ZvDesktopControl &c : candidateCells())
      if (c.is('s')) return c.text == "猫";
    return false;
  })) << "猫 not selected";
  session->settle();
  ASSERT_NO_FATAL_FAILURE(chooseActionMenuRow(5, "action-menu"));
  ASSERT_TRUE(showsCandidate("cat")) << ::testing::PrintToString(candidateTexts());
  screen("action-menu-english");
  for (const ZvDesktopControl &c : candidateCells())
    if (c.text == "cat") session->click(c.frame.centerX(), c.frame.centerY());
  session->key("Return");
  ASSERT_TRUE(session->waitUntil([&] { return !candidateWindow(); }));
  session->key("Return");
  EXPECT_TRUE(session->waitUntil([&] { return text("field1") == "cat"; })) << text("field1").value_or("?");
}

// Sorting an open list, by the 操作 menu or by a click on the list's label, moves the chosen
// candidate with the list: the highlighted row, the preedit and what Return commits stay one
// candidate (screenshots "sorted-by-tail", "sorted-by-label").
TEST_F(IBusDesktop, SortingKeepsHighlightPreeditAndCommitOne) {
  type("kikai");
  session->key("space");
  session->key("space");
  ASSERT_TRUE(session->waitUntil([&] { return candidateCells().size() >= 3 && !highlighted().empty(); }))
      << ::testing::PrintToString(candidateTexts());
  // The third candidate (奇怪): neither sort puts it first.
  const std::string second = highlighted();
  session->key("Down");
  ASSERT_TRUE(session->waitUntil([&] { return !highlighted().empty() && highlighted() != second; }));
  const std::string chosen = highlighted();
  ASSERT_TRUE(session->waitUntil([&] { return text("preedit") == chosen; })) << text("preedit").value_or("?");
  auto oneChoice = [&](const std::string &shot) {
    EXPECT_TRUE(session->waitUntil([&] { return highlighted() == chosen; }))
        << "highlighted " << highlighted() << ", chosen " << chosen << ": " << ::testing::PrintToString(candidateTexts());
    EXPECT_EQ(text("preedit"), chosen);
    screen(shot);
  };
  session->settle();
  ASSERT_NO_FATAL_FAILURE(chooseActionMenuRow(2, "sort-menu"));
  if (!engineView("VoScrollCandLabel", "同音語（末尾順）")) {
    screen("not-sorted");
    FAIL() << "not sorted by the tail: " << labels() << ::testing::PrintToString(candidateTexts());
  }
  oneChoice("sorted-by-tail");
  // The label sorts as the one-line window's does: tail, then the engine's order, then head.
  auto label = engineView("VoScrollCandLabel", "同音語（末尾順）");
  ASSERT_TRUE(label);
  session->click(*label);
  ASSERT_TRUE(session->waitUntil([&] {
    for (const ZvDesktopControl &c : session->controls())
      if (c.kind == "view" && c.className == "VoScrollCandLabel" && c.text == "同音語") return true;
    return false;
  })) << "the label did not sort the list back";
  label = engineView("VoScrollCandLabel", "同音語");
  ASSERT_TRUE(label);
  session->click(*label);
  ASSERT_TRUE(engineView("VoScrollCandLabel", "同音語（先頭順）")) << "the label did not sort the list";
  oneChoice("sorted-by-label");
  session->key("Return");
  ASSERT_TRUE(session->waitUntil([&] { return !candidateWindow(); }));
  session->key("Return");
  EXPECT_TRUE(session->waitUntil([&] { return text("field1") == chosen; })) << text("field1").value_or("?");
}

// The postal palette's 住所を入力 right after a search in its own field enters the address into
// the field typed in before, at once and once: the palette gives the keyboard back as it sends
// (screenshot "postal-entered").
TEST_F(IBusDesktop, PostalPaletteEntersTheAddressAtOnceAndOnce) {
  const std::string address = "東京都千代田区千代田";
  session->key("F2", kZvDesktopControl | kZvDesktopShift);
  // The palette server starts now: a cold start on a loaded machine gets twice the usual wait.
  if (!session->waitForControl("searchField", 0, 2 * kZvDesktopWait)) {
    screen("no-postal-palette");
    FAIL() << "no postal palette: " << labels();
  }
  ASSERT_TRUE(FocusPostalSearchField(*session)) << "the search field did not take the keyboard";
  session->type("1000001");
  ASSERT_TRUE(session->waitForControl([](const ZvDesktopControl &c) { return c.name == "searchField" && c.text == "1000001"; }));
  session->key("Return");
  ASSERT_TRUE(session->waitForControl(address)) << "no address found";
  auto send = session->waitForControl("住所を入力");
  ASSERT_TRUE(send && send->is('e')) << "no enabled 住所を入力";
  session->settle();
  session->click(*send);
  // Nothing is clicked in between: the field has the address by itself.
  EXPECT_TRUE(session->waitUntil([&] { return text("field1") == address; })) << "[" << text("field1").value_or("?") << "]";
  screen("postal-entered");
  // Once: the field keeps one address when it is clicked and typed in.
  ASSERT_TRUE(focus("field1"));
  session->key("End");
  type("a");
  session->key("Return");
  EXPECT_TRUE(session->waitUntil([&] { return text("field1") == address + "あ"; })) << "[" << text("field1").value_or("?") << "]";
}

// Kanaform's field for the letters of a rule declares that it wants plain letters: qq typed
// there through the input method stays qq (screenshot "kanaform-plain-letters"). Its output
// field takes kana as ever.
TEST_F(IBusDesktop, KanaformsRomajiFieldGetsTheLettersTyped) {
  const std::string standard = ZvDesktopSession::dataDir() + "/romaji/標準タイプ.nrset";
  other = session->start("Kanaform", {standard}, {"QT_IM_MODULE=ibus"});
  ASSERT_GT(other, 0) << session->error();
  ASSERT_TRUE(session->waitForControl(
      [](const ZvDesktopControl &c) { return c.text.find("はテンプレートです") != std::string::npos; }, other))
      << session->logOf(other);
  session->settle();
  session->key("Return");  // a new table from the template
  auto kanaform = session->waitForWindow("名称未設定");
  ASSERT_TRUE(kanaform) << session->logOf(other);
  ASSERT_TRUE(focus("inputField", other));
  type("qq");
  EXPECT_TRUE(session->waitUntil([&] { return text("inputField", other) == "qq"; }))
      << "[" << text("inputField", other).value_or("?") << "]";
  session->settle();
  if (auto now = session->refresh(*kanaform)) session->screenshot(*now, "kanaform-plain-letters");
  // The output field is enabled once the letters are there, and converts.
  ASSERT_TRUE(session->waitForControl([](const ZvDesktopControl &c) { return c.name == "outputField" && c.is('e'); }, other));
  ASSERT_TRUE(focus("outputField", other));
  type("ka");
  session->key("Return");
  EXPECT_TRUE(session->waitUntil([&] { return text("outputField", other) == "か"; }))
      << "[" << text("outputField", other).value_or("?") << "]";
}

// The character palette and handwriting open by their keys of the standard key table, the
// palette server and the handwriting program starting on first use; a character from the
// palette reaches the field, and the handwriting palette reads what is drawn.
TEST_F(IBusDesktop, PalettesAndHandwritingOpenByTheirKeys) {
  // Character palette: Control-Shift-F1; 😀 from its emoji tab (its list made at the build),
  // double-clicked.
  session->key("F1", kZvDesktopControl | kZvDesktopShift);
  // The palette server starts now: a cold start on a loaded machine gets twice the usual wait.
  ASSERT_TRUE(PaletteView(*session, "ZvTabView", "絵文字", 2 * kZvDesktopWait)) << "no character palette";
  ASSERT_TRUE(SelectPaletteTab(*session, "絵文字")) << "the emoji tab was not selected";
  bool sent = false;
  for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
    session->settle();
    auto cell = PaletteView(*session, "GWCharacterMatrixView", "😀");
    if (attempt == 0) screen("character-palette");
    ASSERT_TRUE(cell) << "no 😀 in the emoji tab";
    session->doubleClick(cell->frame.centerX(), cell->frame.centerY());
    sent = session->waitUntil([&] { return text("field1") == "😀"; }, std::chrono::seconds(15));
  }
  EXPECT_TRUE(sent) << "field1: " << text("field1").value_or("?");

  // Handwriting: Control-Shift-F3; 十 drawn.
  ASSERT_TRUE(focus("field1"));
  session->key("F3", kZvDesktopControl | kZvDesktopShift);
  auto ok = session->waitForControl([](const ZvDesktopControl &c) { return c.kind == "view" && c.text == "OK"; });
  ASSERT_TRUE(ok) << "no handwriting palette";
  session->click(*ok);
  ASSERT_TRUE(HandwritingButton(*session, "全消去") && HandwritingButton(*session, "入力"));
  const bool ten = WriteTenOnHandwritingPalette(*session);
  const std::vector<std::string> candidates = HandwritingCandidates(*session);
  EXPECT_TRUE(ten) << "first candidate: " << (candidates.empty() ? std::string() : candidates.front());
  screen("handwriting");
}

// A word chosen from another dictionary (the emoji dictionary, through その他の辞書から探す…)
// is the only thing learned: the next conversion of the reading does not put forward the
// engine's own candidate that stood at the emoji's place in the engine's list.
TEST_F(IBusDesktop, WordFromAnotherDictionaryLearnsNothingElse) {
  auto openList = [&] {
    type("densha");
    session->key("space");
    session->key("space");
    return session->waitUntil([&] { return candidateCells().size() >= 3; });
  };
  // Scrolls the list to a cell's text (stepping with the next-candidate key) and returns it.
  auto reach = [&](const std::function<bool(const std::string &)> &match) -> std::optional<ZvDesktopControl> {
    for (int step = 0; step < 80; ++step) {
      for (const ZvDesktopControl &c : candidateCells())
        if (match(c.text)) return c;
      session->key("Down");
      session->settle(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  };
  ASSERT_TRUE(openList()) << ::testing::PrintToString(candidateTexts());
  session->settle();
  // The engine's list as it stands, for comparison.
  std::vector<std::string> engineList = candidateTexts();
  auto more = reach([](const std::string &t) { return t == "その他の辞書から探す…"; });
  ASSERT_TRUE(more) << ::testing::PrintToString(candidateTexts());
  session->doubleClick(more->frame.centerX(), more->frame.centerY());
  auto emoji = reach([](const std::string &t) { return t.rfind("絵文字", 0) == 0; });
  ASSERT_TRUE(emoji) << ::testing::PrintToString(candidateTexts());
  session->doubleClick(emoji->frame.centerX(), emoji->frame.centerY());
  ASSERT_TRUE(session->waitUntil([&] {
    std::vector<std::string> now = candidateTexts();
    return !now.empty() && static_cast<unsigned char>(now.front()[0]) == 0xF0;  // emoji (4-byte UTF-8)
  })) << ::testing::PrintToString(candidateTexts());
  session->settle();
  std::vector<ZvDesktopControl> emojis = candidateCells();
  // The last emoji shown: its place in this list is a place the engine's own list has too.
  size_t place = std::min(emojis.size(), engineList.size());
  ASSERT_GE(place, 2u);
  const std::string chosen = emojis[place - 1].text;
  session->click(emojis[place - 1].frame.centerX(), emojis[place - 1].frame.centerY());
  screen("other-dictionary-choice");
  session->key("Return");
  ASSERT_TRUE(session->waitUntil([&] { return !candidateWindow(); }));
  session->key("Return");
  ASSERT_TRUE(session->waitUntil([&] { return text("field1") && text("field1")->find(chosen) != std::string::npos; }))
      << text("field1").value_or("?") << " lacks " << chosen;

  // The next conversion: the first candidate is the engine's first or the emoji chosen, never
  // the engine's word at the emoji's place.
  type("densha");
  session->key("space");
  session->key("space");
  ASSERT_TRUE(session->waitUntil([&] { return candidateCells().size() >= 3; }));
  session->settle();
  const std::string first = candidateTexts().front();
  screen("after-other-dictionary");
  if (engineList[place - 1] != engineList[0]) {
    EXPECT_NE(first, engineList[place - 1]) << "learned the engine's word at place " << place << " for " << chosen;
  }
  EXPECT_TRUE(first == engineList[0] || first == chosen) << first;
}

// A learned word the engine offers again as the reading's katakana form shows once: でんしゃが
// committed as デンシャガ (F7), the next list has デンシャガ once.
TEST_F(IBusDesktop, LearnedWordShowsOnceInTheList) {
  type("denshaga");
  session->key("space");
  session->key("F7");
  session->key("Return");
  ASSERT_TRUE(session->waitUntil([&] { return text("field1") == "デンシャガ"; })) << text("field1").value_or("?");

  type("denshaga");
  session->key("space");
  session->key("space");
  ASSERT_TRUE(showsCandidate("デンシャガ")) << ::testing::PrintToString(candidateTexts());
  session->settle();
  const std::vector<std::string> list = candidateTexts();
  screen("learned-once");
  EXPECT_EQ(std::count(list.begin(), list.end(), "デンシャガ"), 1) << ::testing::PrintToString(list);
}

// The letters of the keys typed (F10 on a converted reading) are committed as they are and
// learned as no word: the next conversion of the reading lists what it listed before.
TEST_F(IBusDesktop, LettersOfTheKeysTypedAreNotLearned) {
  auto list = [&] {
    type("konpyu-ta");
    session->key("space");
    session->key("space");
    EXPECT_TRUE(session->waitUntil([&] { return candidateCells().size() >= 2; }));
    session->settle();
    return candidateTexts();
  };
  const std::vector<std::string> before = list();
  ASSERT_FALSE(before.empty());
  session->key("Escape");
  ASSERT_TRUE(session->waitUntil([&] { return !candidateWindow(); }));
  session->key("Escape");
  session->key("a", kZvDesktopControl);
  session->key("BackSpace");
  ASSERT_TRUE(session->waitUntil([&] { return text("field1") == ""; })) << text("field1").value_or("?");

  // Converted, then F10: the clause becomes the letters typed.
  type("konpyu-ta");
  session->key("space");
  session->key("F10");
  session->key("Return");
  ASSERT_TRUE(session->waitUntil([&] { return text("field1") == "konpyu-ta"; })) << text("field1").value_or("?");

  const std::vector<std::string> after = list();
  screen("after-letters");
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), before.front()) << ::testing::PrintToString(after);
  const auto placeOf = [](const std::vector<std::string> &l) {
    return std::find(l.begin(), l.end(), "konpyu-ta") - l.begin();
  };
  EXPECT_GE(placeOf(after), placeOf(before)) << "konpyu-ta moved up: " << ::testing::PrintToString(after);
}

class IBusRomajiDesktop : public IBusDesktop {
 protected:
  void SetUp() override {
    // The preferences panel's other choice for "/" and "[ ]", stored as its tag 2.
    preferences = "<key>romaji_chuten</key><integer>2</integer><key>romaji_kakko</key><integer>2</integer>";
    IBusDesktop::SetUp();
  }
};

// The stored choices give the Western symbols (a/ and [ ] type あ／ and ［］); the symbols
// left at their defaults stay Japanese (- , . type ー、。).
TEST_F(IBusRomajiDesktop, StoredChoicesGiveTheWesternSymbols) {
  type("a/");
  session->key("bracketleft");
  session->key("bracketright");
  for (const char *k : {"minus", "comma", "period"}) session->key(k);
  session->key("Return");
  EXPECT_TRUE(session->waitUntil([&] { return text("field1") == "あ／［］ー、。"; })) << text("field1").value_or("?");
}

}  // namespace
