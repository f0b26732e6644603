/*
 * Tests emoji handling on two levels: the string functions that split off and apply skin tones,
 * and panels that load a small category list written for each test. The list goes to a fresh
 * temporary directory whose path is global, and both panel subclasses read it from there. One
 * fixture adds the font, registers the classes and writes the list; a second builds on it with a
 * controller that makes the panels from a panel list. The font has to be added before anything is
 * drawn, and the classes registered before the controller looks them up by name.
 */
#include <gtest/gtest.h>

#include "GWEmojiSearch.h"
#include "GWFontManager.h"
#include "GlyphwellController.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "support/fonts.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

// The pinned test fonts leave the emoji font out; it is added to this process's fonts.
extern "C" {
// Declared by hand with C linkage, so that the names match the symbols in Fontconfig and Pango
// without their headers; the opaque types are passed as void pointers.
int FcConfigAppFontAddFile(void *config, const unsigned char *file);
void *pango_cairo_font_map_get_default(void);
void pango_fc_font_map_config_changed(void *fontmap);
}

namespace emoji_search_test {

const char *kEmojiFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// Read by categoryListPath() at each call, so a panel follows the directory of the test now
// running.
std::string g_dir;

// Builds one entry of the category list. Names is an array even for a single name, and Characters
// keeps the order given, which decides the grid cells the tests look at.
ZvPlistValue Category(const char *name, const std::string &font, std::vector<const char *> members) {
  ZvPlistValue c = ZvPlistValue::dictionary();
  c.set("Names", ZvPlistValue::array({ZvPlistValue::string(name)}));
  c.set("FontName", ZvPlistValue::string(font));
  ZvPlistValue::Array a;
  for (const char *m : members) a.push_back(ZvPlistValue::string(m));
  c.set("Characters", ZvPlistValue::array(a));
  return c;
}

// Tries once per process and keeps the answer: -1 is not tried yet, 0 is no font file or a failed
// add, 1 is added.
bool HaveEmojiFont() {
  static int added = -1;
  if (added < 0) {
    added = std::filesystem::exists(kEmojiFont) &&
            FcConfigAppFontAddFile(nullptr, reinterpret_cast<const unsigned char *>(kEmojiFont));
    // Pango caches what Fontconfig told it, so the default font map must be told that the set of
    // fonts has changed.
    if (added) pango_fc_font_map_config_changed(pango_cairo_font_map_get_default());
  }
  return added == 1;
}

class TEmojiPanel : public GWEmojiSearch {
 public:
  using GWEmojiSearch::GWEmojiSearch;
  std::string categoryListPath() const override { return g_dir + "/Emoji.plist"; }
};

// A plain category panel over the same list, giving the palette something other than the emoji
// panel to show.
class TOther : public GWCategorySearch {
 public:
  using GWCategorySearch::GWCategorySearch;
  std::string categoryListPath() const override { return g_dir + "/Emoji.plist"; }
};

class EmojiPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveEmojiFont()) GTEST_SKIP() << "no Noto Color Emoji";
    // Drawing keeps one font map per process: one made before the font was added lacks it
    // (a whole-program run); each test in a process of its own sees it.
    if (!GWEmojiSearch::canDrawString(u"👍", GWFontManager::fontWithName("NotoColorEmoji", 12).get()))
      GTEST_SKIP() << "the emoji font came too late for this process's font map";
    GWEmojiSearch::registerClass();
    GWPanelClasses::shared().addSearch<TEmojiPanel>("TEmojiPanel");
    GWPanelClasses::shared().addSearch<TOther>("TOther");
    // Clears stored settings first, so that a tone saved by another test does not change what the
    // cells show.
    std::filesystem::remove(GWUserDefaults::standard().path());
    std::filesystem::remove(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain));
    g_dir = ::testing::TempDir() + "gwemoji-XXXXXX";
    // mkdtemp replaces the six X's inside the string itself, so g_dir holds the real directory
    // name from here on.
    ASSERT_TRUE(mkdtemp(g_dir.data()));
    std::string plain = GWFontManager::postScriptName(NotoSans().get());
    // Order matters: Faces is category row 0 and 👍 its second member, hence row 0, column 1 in the
    // tests below. The flag is in both categories, so one font keeps it and the other loses it.
    ZvPlistValue::Array list = {
        Category("Faces", "NotoColorEmoji", {"🍣", "👍", "\n", "🇯🇵", "🧑\u200D💻"}),
        Category("Letters", plain, {"A", "🇯🇵", "B"}),  // a face without flags
    };
    ASSERT_TRUE(ZvPlistWriteFile(g_dir + "/Emoji.plist", ZvPlistValue::array(list), ZvPlistFormat::XML));
  }
  // A cell without a character gives an empty string, so a missing cell fails the comparison
  // instead of dereferencing null.
  std::u16string Cell(GWEmojiSearch &p, int64_t r, int64_t c) {
    auto ch = p.characterMatrixViewCharacterValue(*p.resultMatrixView(), r, c);
    return ch ? ch->string() : std::u16string();
  }
};

TEST(EmojiStrings, BasesModifiersAndTones) {
  std::optional<std::u16string> m;
  EXPECT_EQ(GWEmojiSearch::emojiModifierBaseForString(u"👍🏽", &m), u"👍");
  EXPECT_EQ(m, std::u16string(u"🏽"));
  EXPECT_EQ(GWEmojiSearch::emojiModifierBaseForString(u"👍", &m), u"👍");
  // m still held 🏽 from the first call, so this shows that a string without a modifier clears it.
  EXPECT_FALSE(m);
  EXPECT_EQ(GWEmojiSearch::emojiModifierBaseForString(u"a", &m), u"a");
  // A tone goes right after the base, also inside a joined sequence.
  EXPECT_EQ(GWEmojiSearch::stringSkinTone(u"👍", std::u16string(u"🏿")), u"👍🏿");
  EXPECT_EQ(GWEmojiSearch::stringSkinTone(u"👍🏻", std::nullopt), u"👍");
  EXPECT_EQ(GWEmojiSearch::stringSkinTone(u"🧑\u200D💻", std::u16string(u"🏽")), u"🧑🏽\u200D💻");
  EXPECT_EQ(GWEmojiSearch::stringSkinTone(u"👍", std::u16string(u"x")), u"👍");  // not a modifier
  EXPECT_EQ(GWEmojiSearch::stringSkinTone(u"🍣", std::u16string(u"🏽")), u"🍣");  // no base
  EXPECT_TRUE(GWEmojiSearch::characterIsEmojiModifierBase(u"👍"));
  EXPECT_TRUE(GWEmojiSearch::characterIsEmojiModifierBase(u"👍🏽"));
  EXPECT_FALSE(GWEmojiSearch::characterIsEmojiModifierBase(u"🍣"));
  EXPECT_FALSE(GWEmojiSearch::characterIsEmojiModifierBase(u""));
  // Two bases in a row do not count as one, though each alone does.
  EXPECT_FALSE(GWEmojiSearch::characterIsEmojiModifierBase(u"👍👍"));
}

TEST_F(EmojiPanel, FlagsTheFontCannotDrawAreDroppedAndReported) {
  TEmojiPanel panel("EmojiSearch");
  // Only 🍣 gets a name, so the dropped flag is reported with "no name".
  panel.setEmojiNames({{u"🍣", "sushi"}});
  // The report is printed while the categories are prepared, so the capture has to surround that
  // call.
  testing::internal::CaptureStdout();
  const auto &all = panel.preparedCategories();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(all.size(), 2u);
  auto Members = [&](size_t i) {
    std::vector<std::string> v;
    for (const ZvPlistValue &m : *all[i].get("Characters")->arrayValue()) v.push_back(*m.stringValue());
    return v;
  };
  EXPECT_EQ(Members(0), (std::vector<std::string>{"🍣", "👍", "\n", "🇯🇵", "🧑\u200D💻"}));
  EXPECT_EQ(Members(1), (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(panel.dropNotes().size(), 1u);
  // The flag is one visible character made of two code points, and the note lists both.
  EXPECT_EQ(panel.dropNotes()[0], "🇯🇵:no name (U+1F1EF U+1F1F5)");
  EXPECT_NE(out.find("not found emoji glyphs (1) = (\n\t🇯🇵:no name (U+1F1EF U+1F1F5)\n)\n"), std::string::npos) << out;
  EXPECT_EQ(panel.properCharacterAttributeName("Name"), "EmojiName");
  EXPECT_EQ(GWProperCharacterAttributeName(&panel, "Unicode"), "Unicode");
}

class EmojiPalette : public EmojiPanel {
 protected:
  void SetUp() override {
    EmojiPanel::SetUp();
    // A skip in the base SetUp returns only from that function, so it must be checked here or the
    // controller would be built without the list.
    if (IsSkipped()) return;
    // Each ControlClass must match a name registered in EmojiPanel::SetUp.
    std::ofstream(g_dir + "/Panels.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array><array>"
        << "<dict><key>Identifier</key><string>Other</string><key>Label</key><string>Other</string>"
        << "<key>ControlClass</key><string>TOther</string></dict>"
        << "<dict><key>Identifier</key><string>EmojiSearch</string><key>Label</key><string>Emoji</string>"
        << "<key>ControlClass</key><string>TEmojiPanel</string></dict></array><array></array></array></plist>";
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1440, 900), ZvRect(0, 40, 1440, 836)}});
    controller = std::make_unique<GlyphwellController>();
    ASSERT_TRUE(controller->init());
    controller->setPanelInfosPath(g_dir + "/Panels.plist");
    ASSERT_TRUE(controller->window());
    emoji = dynamic_cast<TEmojiPanel *>(controller->searchControllerForIdentifier("EmojiSearch"));
    ASSERT_TRUE(emoji);
  }
  // Also runs after a skipped SetUp, when the controller is still null and the reset does nothing.
  void TearDown() override { controller.reset(); }
  std::unique_ptr<GlyphwellController> controller;
  // Borrowed from the controller; not to be used once that is reset.
  TEmojiPanel *emoji = nullptr;
};

TEST_F(EmojiPalette, StoredToneShowsAndTheMenuChangesIt) {
  ASSERT_TRUE(controller->selectSearchControllerWithIdentifier("EmojiSearch"));
  ZvPlistValue tones = ZvPlistValue::dictionary();
  // Tones are stored per base: the key is the plain emoji, the value the modifier alone.
  tones.set("👍", ZvPlistValue::string("🏽"));
  GWUserDefaults::standard().setObject(kGWEmojiFitzPatriksKey, tones);
  emoji->categoryTableView()->selectRowIndexes({0});
  emoji->tableViewSelectionDidChange();
  EXPECT_EQ(Cell(*emoji, 0, 1), u"👍🏽");

  GWCharacterMatrixView &grid = *emoji->resultMatrixView();
  auto toned = emoji->characterMatrixViewCharacterValue(grid, 0, 1);
  ASSERT_TRUE(toned);
  ZvMenu menu;
  emoji->characterMatrixViewMenu(grid, menu, *toned, 0, 1);
  // One separator, the plain form and five tones make seven.
  ASSERT_EQ(menu.items.size(), 7u);
  EXPECT_EQ(menu.items[0].title, "-");
  std::vector<std::string> titles;
  for (size_t i = 1; i < 7; ++i) titles.push_back(menu.items[i].title);
  EXPECT_EQ(titles, (std::vector<std::string>{"👍", "👍🏻", "👍🏼", "👍🏽", "👍🏾", "👍🏿"}));
  // Item 1 is the plain form and the tones start at item 2, so the stored 🏽 is item 4.
  EXPECT_TRUE(menu.items[4].checked);
  EXPECT_FALSE(menu.items[1].checked);
  menu.items[1].action(menu.items[1]);  // the plain form
  EXPECT_EQ(Cell(*emoji, 0, 1), u"👍");
  // Choosing the plain form removes the key rather than storing an empty tone.
  EXPECT_FALSE(GWUserDefaults::standard().objectForKey(kGWEmojiFitzPatriksKey).get("👍"));

  auto plain = emoji->characterMatrixViewCharacterValue(grid, 0, 0);
  ASSERT_TRUE(plain);
  // 🍣 takes no modifier, so the menu is left without even the separator.
  ZvMenu none;
  emoji->characterMatrixViewMenu(grid, none, *plain, 0, 0);
  EXPECT_TRUE(none.items.empty());
}

TEST_F(EmojiPalette, SearchKeysSwitchForSequencesOnly) {
  ASSERT_TRUE(controller->selectSearchControllerWithIdentifier("Other"));
  ZvPlistValue tones = ZvPlistValue::dictionary();
  tones.set("👍", ZvPlistValue::string("🏾"));
  GWUserDefaults::standard().setObject(kGWEmojiFitzPatriksKey, tones);
  // One code point: left to the code search while another panel is shown.
  EXPECT_FALSE(emoji->searchAndSelect(ZvPlistValue::string("🍣"), controller.get()));
  EXPECT_EQ(controller->selectedSearchController()->identifier(), "Other");
  // A base with a tone: the panel, its category and the base's cell in the stored tone.
  EXPECT_TRUE(emoji->searchAndSelect(ZvPlistValue::string("👍🏻"), controller.get()));
  EXPECT_EQ(controller->selectedSearchController()->identifier(), "EmojiSearch");
  auto sel = emoji->resultMatrixView()->selectedCharacter();
  ASSERT_TRUE(sel);
  // The tone in the key only leads to the base: 🏻 was asked for, but the cell shows the stored 🏾.
  EXPECT_EQ(sel->string(), u"👍🏾");
  EXPECT_EQ(emoji->resultMatrixView()->selectedColumn(), 1);
  // Shown now: a one-code-point key is looked up.
  EXPECT_TRUE(emoji->searchForKey(ZvPlistValue::string("🍣")));
  // Text that is in no category and a value that is not a string are both refused.
  EXPECT_FALSE(emoji->searchForKey(ZvPlistValue::string("xyz")));
  EXPECT_FALSE(emoji->searchForKey(ZvPlistValue::integer(3)));
}

}  // namespace emoji_search_test
