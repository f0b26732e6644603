// The character palette through its real window in the palette server, on a private X
// server with real mouse and key events: its tabs switch on a click, its search field takes
// typing, it finds kanji by reading (typed, and as the input method sends it), by radical
// and by code, a block of the code chart is chosen from its list, its labels are Japanese,
// and a character reaches the input method's remote-input session.
#include "Tilehost.h"
#include "ZvDesktopSession.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr const char *kPalette = "jp.pellavorni.Zorivane2.Glyphwell";

class GlyphwellDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.ok()) << session.error();
    // The input method's remote-input session, writing what it receives to a file.
    sent = session.home() + "/sent.txt";
    session.start(ZV_FAKE_REMOTE_INPUT, {"jp.pellavorni.Zorivane2.RemoteInputSession.port", sent});
    ASSERT_TRUE(session.waitForFile(sent + ".ready"));
    host = session.start("Tilehost");
    ASSERT_TRUE(session.waitUntil([&] { return client.connect(500); })) << session.logOf(host);
    client.send("displayForIdentifier:", {ZvPlistValue::string(kPalette)});
    auto w = session.waitForWindowOf(host);
    ASSERT_TRUE(w) << session.logOf(host);
    window = *w;
  }
  void TearDown() override { client.disconnect(); }

  // A control of the palette: a view or part drawn by the window layer, or a Qt control.
  std::optional<ZvDesktopControl> find(const std::function<bool(const ZvDesktopControl &)> &accept) {
    return session.waitForControl(accept, host);
  }
  std::optional<ZvDesktopControl> view(const std::string &text) {
    return find([&](const ZvDesktopControl &c) { return c.kind == "view" && c.text == text && !c.frame.isEmpty(); });
  }
  std::optional<ZvDesktopControl> named(const std::string &name) {
    return find([&](const ZvDesktopControl &c) { return c.name == name && !c.frame.isEmpty(); });
  }
  // The Qt control over a view of the window layer (the same place).
  std::optional<ZvDesktopControl> qtOver(const ZvDesktopControl &v, const char *className) {
    return find([&](const ZvDesktopControl &c) {
      return c.kind == "widget" && c.className == className && c.frame.x == v.frame.x && c.frame.y == v.frame.y;
    });
  }
  // The characters the grid shows now (its visible cells).
  std::vector<ZvDesktopControl> cells() {
    std::vector<ZvDesktopControl> out;
    for (ZvDesktopControl &c : session.controls(host))
      if (c.kind == "view" && c.className == "GWCharacterMatrixView" && !c.text.empty() && c.frame.width < 120) out.push_back(c);
    return out;
  }
  std::optional<ZvDesktopControl> cell(const std::string &character) {
    std::optional<ZvDesktopControl> found;
    session.waitUntil([&] {
      for (ZvDesktopControl &c : cells())
        if (c.text == character && window.frame.contains(c.frame.centerX(), c.frame.centerY())) found = c;
      return found.has_value();
    });
    return found;
  }
  bool tabSelected(const std::string &label) {
    return find([&](const ZvDesktopControl &c) { return c.className == "ZvTabView" && c.text == label && c.is('s'); })
        .has_value();
  }
  // A busy machine may move the window under the pointer or lose a click: the user clicks
  // again, on where the tab is now, until the tab is selected.
  void clickTab(const std::string &label) {
    bool selected = false;
    for (int attempt = 0; attempt < 3 && !selected; ++attempt) {
      session.settle();
      auto tab = view(label);
      ASSERT_TRUE(tab) << label;
      session.click(*tab);
      selected = session.waitForControl(
                     [&](const ZvDesktopControl &c) { return c.className == "ZvTabView" && c.text == label && c.is('s'); },
                     host, std::chrono::seconds(20))
                     .has_value();
    }
    ASSERT_TRUE(selected) << label;
  }
  // Types into the palette's search field and presses Return.
  void search(const std::string &text) {
    auto field = named("searchField");
    ASSERT_TRUE(field);
    auto edit = qtOver(*field, "QLineEdit");
    ASSERT_TRUE(edit);
    bool focused = false;
    for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
      if (attempt > 0) {
        session.settle();
        field = named("searchField");
        ASSERT_TRUE(field);
        edit = qtOver(*field, "QLineEdit");
        ASSERT_TRUE(edit);
      }
      session.click(*edit);
      focused = session.waitForControl([](const ZvDesktopControl &c) { return c.className == "QLineEdit" && c.is('f'); },
                                       host, std::chrono::seconds(20))
                    .has_value();
    }
    ASSERT_TRUE(focused) << "the search field did not take the keyboard";
    session.key("a", kZvDesktopControl);
    session.type(text);
    session.key("Return");
  }
  void screenshot(const std::string &name, const std::vector<std::string> &labels) {
    session.settle();
    auto now = session.refresh(window);
    ASSERT_TRUE(now);
    ZvDesktopImage shot = session.screenshot(*now, name);
    EXPECT_GT(shot.distinctColors(), 32u) << name;
    uint32_t background = shot.dominantColor();
    // Each named part is drawn where the window says it is.
    for (const std::string &label : labels) {
      auto c = find([&](const ZvDesktopControl &c) { return c.text == label && !c.frame.isEmpty(); });
      ASSERT_TRUE(c) << name << ": " << label;
      ZvDesktopRect r{c->frame.x - now->frame.x, c->frame.y - now->frame.y, c->frame.width, c->frame.height};
      EXPECT_GT(shot.inkFraction(r, background), 0.03) << name << ": " << label;
    }
  }

  ZvDesktopSession session;
  VoTilehostClient client;
  pid_t host = -1;
  ZvDesktopWindow window;
  std::string sent;
};

TEST_F(GlyphwellDesktop, TabsSearchesAndSending) {
  // The window in Japanese: tabs, the send and favourite buttons, the complex search's
  // criteria.
  screenshot("complex", {"総合", "部首", "コード", "入力", "よく使う文字に追加", "読み", "画数", "検索"});
  for (const ZvDesktopControl &c : session.controls(host))
    EXPECT_TRUE(c.text != "Add to favorites" && c.text != "Not available") << "English label: " << c.text;

  // Reading typed in the search field: the kanji read もく.
  search("もく");
  ASSERT_TRUE(cell("木") && cell("目")) << "no kanji read もく";
  EXPECT_TRUE(named("yomi1") && named("yomi1")->text == "もく");
  screenshot("reading", {"木", "目"});

  // Radical tab: the radical list beside the grid, filtered by a name typed in the search
  // field; a radical chosen in it shows its kanji.
  clickTab("部首");
  ASSERT_TRUE(find([](const ZvDesktopControl &c) { return c.kind == "item" && c.className == "QTreeWidget"; }))
      << "no radical list";
  search("ひと");
  auto radical = find([](const ZvDesktopControl &c) {
    return c.kind == "item" && c.className == "QTreeWidget" && c.text.rfind("人", 0) == 0;
  });
  ASSERT_TRUE(radical) << "no radical list";
  session.click(*radical);
  ASSERT_TRUE(cell("今") && cell("仏")) << "the kanji of 人 are not shown";
  for (const ZvDesktopControl &c : session.controls(host))
    EXPECT_TRUE(c.text != "Radical" && c.text.find(" strokes") == std::string::npos) << "English label: " << c.text;
  screenshot("radical", {"部首", "今"});

  // Code tab: the chart's pop-up and block list, no empty strip; the list filtered by a name,
  // a block chosen in it, then a code typed.
  clickTab("コード");
  ASSERT_TRUE(find([](const ZvDesktopControl &c) { return c.kind == "item" && c.className == "QTreeWidget"; }))
      << "no block list";
  search("latin");
  auto latin1 = find([](const ZvDesktopControl &c) {
    return c.kind == "item" && c.className == "QTreeWidget" && c.text == "Latin-1 Supplement";
  });
  ASSERT_TRUE(latin1) << "no block list";
  session.click(*latin1);
  ASSERT_TRUE(cell("é")) << "the chosen block is not shown";
  auto popUp = find([](const ZvDesktopControl &c) { return c.className == "QComboBox" && c.text == "Unicode"; });
  EXPECT_TRUE(popUp);
  search("4E00");
  ASSERT_TRUE(cell("一"));
  EXPECT_TRUE(find([](const ZvDesktopControl &c) {
    return c.className == "QTreeWidget" && c.text == "CJK Unified Ideographs" && c.is('s');
  })) << "the block of 4E00 is not selected in the list";
  screenshot("code", {"コード", "Unicode", "一"});

  // The category and emoji lists, each with its characters.
  clickTab("分類");
  ASSERT_TRUE(find([](const ZvDesktopControl &c) { return c.className == "QTreeWidget" && c.text == "〈  和文記号"; }))
      << "no category list";
  EXPECT_TRUE(cell("「"));
  clickTab("絵文字");
  ASSERT_TRUE(find([](const ZvDesktopControl &c) { return c.className == "QTreeWidget" && c.text == "😀  顔と感情"; }))
      << "no emoji list";
  EXPECT_TRUE(cell("😀"));
  screenshot("emoji", {"絵文字", "😀"});

  // The reading as the input method sends it.
  client.send("search:forIdentifier:", {ZvPlistValue::string("もく"), ZvPlistValue::string(kPalette)});
  ASSERT_TRUE(tabSelected("総合"));
  ASSERT_TRUE(cell("木"));

  // A double click sends the character to the input method. A busy machine may part the two
  // clicks or move the grid under them: the user clicks again, on where the cell is now.
  const auto sentMoku = [](const std::string &s) { return s.find("木\n") != std::string::npos; };
  bool done = false;
  for (int attempt = 0; attempt < 3 && !done; ++attempt) {
    session.settle();
    auto moku = cell("木");
    ASSERT_TRUE(moku);
    session.doubleClick(moku->frame.centerX(), moku->frame.centerY());
    done = session.waitForFile(sent, sentMoku, std::chrono::seconds(20));
  }
  EXPECT_TRUE(done) << ZvDesktopSession::readFile(sent);
}

// The complex search's radical sheet: the search field looks for radicals while it is open,
// by name or by stroke count typed full width; OK puts the chosen radical in the slot, and
// its kanji come up. Reading search lists the kanji taught first first: 川 before 乾.
TEST_F(GlyphwellDesktop, RadicalSheetIsSearchedByNameAndStrokes) {
  auto slot = named("radical1");
  ASSERT_TRUE(slot);
  session.click(*slot);
  auto sheet = named("radicalSheet");
  ASSERT_TRUE(sheet) << "no radical sheet";
  screenshot("radical-sheet", {});
  auto rows = [&] {
    std::vector<std::string> out;
    for (const ZvDesktopControl &c : session.controls(host))
      if (c.kind == "item" && c.className == "QTreeWidget" && c.is('v') && !c.frame.isEmpty() && !c.text.empty())
        out.push_back(c.text);
    return out;
  };
  search("みず");
  ASSERT_TRUE(session.waitUntil([&] {
    std::vector<std::string> now = rows();
    return !now.empty() && std::all_of(now.begin(), now.end(), [](const std::string &t) {
      return t.find("みず") != std::string::npos || t.find("画") != std::string::npos;
    });
  })) << "the list is not narrowed to みず: " << testing::PrintToString(rows());
  screenshot("radical-sheet-name", {});
  search("１７");
  ASSERT_TRUE(session.waitUntil([&] {
    std::vector<std::string> now = rows();
    return !now.empty() && std::all_of(now.begin(), now.end(), [](const std::string &t) {
      return t.find("17") != std::string::npos || t.find("画") == std::string::npos;
    });
  })) << "the list is not narrowed to 17 strokes: " << testing::PrintToString(rows());
  screenshot("radical-sheet-strokes", {});
  search("みず");
  auto ok = view("OK");
  ASSERT_TRUE(ok);
  session.click(*ok);
  ASSERT_TRUE(find([](const ZvDesktopControl &c) { return c.name == "radical1" && c.text == "水"; }))
      << "the slot did not take 水";
  auto doSearch = view("検索");
  ASSERT_TRUE(doSearch);
  session.click(*doSearch);
  ASSERT_TRUE(cell("水") && cell("永")) << "no kanji of 水";

  search("かわ");
  std::vector<std::string> found;
  ASSERT_TRUE(session.waitUntil([&] {
    found.clear();
    std::vector<ZvDesktopControl> now = cells();
    std::sort(now.begin(), now.end(), [](const ZvDesktopControl &a, const ZvDesktopControl &b) {
      return a.frame.y != b.frame.y ? a.frame.y < b.frame.y : a.frame.x < b.frame.x;
    });
    for (const ZvDesktopControl &c : now) found.push_back(c.text);
    return std::find(found.begin(), found.end(), "乾") != found.end();
  }));
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front(), "川");
  EXPECT_LT(std::find(found.begin(), found.end(), "河"), std::find(found.begin(), found.end(), "乾"));
  screenshot("reading-kawa", {"川"});
}

}  // namespace
