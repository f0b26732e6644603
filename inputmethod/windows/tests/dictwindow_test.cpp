// The dictionary lookup window: look-ups on fixture dictd dictionaries, the one-entry cache,
// dictionary order, link markers, the page as text, the message, placement and the address
// handed to the dictionary application.
#include "side_fixtures.h"

#include "VoDictWindow.h"

#include <fstream>
#include <mutex>

namespace {

// Tests the dictionary window on small dictd dictionaries written to a temporary folder, numbers
// in their index being base-64 digits with the highest first. A search starts from a candidate's
// lookup key and status, a worker fetches the records, and the main loop then shows the window
// with a menu of dictionaries and the chosen page. Tests must therefore run the main loop before
// they look at the result. The search folders, record folders, address opener, key repeat interval
// and screens are shared by the whole process, so whatever a test changes has to be put back.
std::string LookupBase64(uint64_t v) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  do {
    out.insert(out.begin(), digits[v % 64]);
    v /= 64;
  } while (v);
  return out;
}

// A dictd dictionary: the information entry naming it Japanese, then the entries.
void WriteLookupDictd(const std::string &folder, const std::string &name, const std::vector<std::pair<std::string, std::string>> &entries) {
  // The offsets count the bytes handed to the stream, so the text file is binary: translated line
  // ends would shift every later entry.
  std::ofstream index(folder + "/" + name + ".index"), dict(folder + "/" + name + ".dict", std::ios::binary);
  std::vector<std::pair<std::string, std::string>> all = {{"00-database-info", "Japanese test dictionary"}};
  all.insert(all.end(), entries.begin(), entries.end());
  uint64_t offset = 0;
  for (auto &[word, text] : all) {
    dict << text;
    index << word << '\t' << LookupBase64(offset) << '\t' << LookupBase64(text.size()) << '\n';
    offset += text.size();
  }
}

struct DictFixture : ::testing::Test {
  void SetUp() override {
    char pattern[] = "/tmp/zv-dictd-XXXXXX";
    // mkdtemp writes the final name into its argument, which is why the pattern is an array and
    // not a pointer to a literal.
    ASSERT_TRUE(mkdtemp(pattern));
    folder = pattern;
    WriteLookupDictd(folder, "beta-ja", {{"亜", "<p>beta <a href=\"x-dictionary:r:1\">亜細亜</a> entry</p>"}});
    WriteLookupDictd(folder, "辞典", {{"亜", "<b>漢字</b>の辞典&amp;項目<br>二行目"}, {"かな", "仮名"}});
    // The three names are written in neither the expected menu order nor its reverse. All of them
    // have 亜 but beta-ja lacks かな, so the two words give menus of different lengths.
    WriteLookupDictd(folder, "alpha-ja", {{"亜", "alpha <a href=\"y\">open"}, {"かな", "kana"}});
    // The dictionaries are found through one folder setting and their records read through
    // another, so both must point here.
    VoDictionaryServices::setSearchFolders({folder});
    VoDictdSetRecordFolders({folder});
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1000, 700), ZvRect(0, 0, 1000, 700)}});
  }
  void TearDown() override {
    VoDictionaryServices::setSearchFolders({});
    VoDictdSetRecordFolders({});
    // A test's opener refers to that test's own variables, so it must not outlive the test.
    VoDictWindowController::setOpener(nullptr);
    std::filesystem::remove_all(folder);
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1440, 900), ZvRect(0, 0, 1440, 875)}});
  }
  bool waitVisible(VoDictWindowController &c) {
    return ZvRunLoop::main().runUntil([&] { return c.isVisible(); }, std::chrono::milliseconds(5000));
  }
  // Runs the main loop until the worker's results have been handed over.
  void settle(VoDictWindowController &c) {
    // Idle means only that the worker has finished; its results still wait in the main loop, which
    // the turns below let them pass through.
    c.waitUntilIdle();
    for (int i = 0; i < 5; ++i) ZvRunLoop::main().runOnce(std::chrono::milliseconds(0));
  }
  std::string folder;
};

// Makes a list whose first keys.size() candidates have a lookup key and the given status, keys[0]
// going to candidate 1. The raw key is left empty. Fewer keys than texts leaves the remaining
// candidates without either.
std::shared_ptr<VoCandList> Found(std::vector<std::u16string> texts, std::vector<std::u16string> keys, uint8_t status = kVoDCSFound) {
  std::vector<CandRow> rows;
  for (auto &t : texts) rows.push_back(CandRow{t});
  auto list = MakeList(kVoCandListEngine, rows, 1);
  for (size_t i = 0; i < keys.size(); ++i) {
    std::vector<uint16_t> k(keys[i].begin(), keys[i].end()), raw = {0};
    k.push_back(0);
    list->setDcsInfoKey(k.data(), raw.data(), static_cast<uint16_t>(i + 1));
    list->setDcsInfoStatus(status, static_cast<uint16_t>(i + 1));
  }
  return list;
}

TEST_F(DictFixture, KanjiNamedDictionaryComesFirstAndPagesAreText) {
  VoDictWindowController c;
  auto list = Found({u"亜"}, {u"亜"});
  ASSERT_TRUE(c.searchForCandList(list.get(), 1));
  ASSERT_TRUE(waitVisible(c));
  VoPopUpButton *popUp = c.dictPopUp();
  ASSERT_EQ(popUp->numberOfItems(), 3u);
  // The dictionary with the kanji name leads and the other two follow by name. The first in the
  // menu is also the one whose page is shown.
  EXPECT_EQ(popUp->menu().items[0].title, u"辞典");
  EXPECT_EQ(popUp->menu().items[1].title, u"alpha-ja");
  EXPECT_EQ(popUp->menu().items[2].title, u"beta-ja");
  EXPECT_EQ(c.dictView()->text(), u"漢字の辞典&項目\n二行目");
  // A link around a word leaves the word; an unclosed link loses only its opening marker.
  popUp->chooseItemAtIndex(2);
  EXPECT_EQ(c.dictView()->html(), "<p>beta 亜細亜 entry</p>");
  EXPECT_EQ(c.dictView()->text(), u"beta 亜細亜 entry");
  popUp->chooseItemAtIndex(1);
  EXPECT_EQ(c.dictView()->html(), "alpha open");
}

// Debian's dictd packages ship their dictionaries compressed (.dict.dz): the page comes from
// there when there is no plain .dict.
TEST_F(DictFixture, CompressedDictionaryGivesItsPage) {
  // The folder is emptied but made again under the same name, so the settings from SetUp still
  // hold and no plain dictionary can supply the page.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  WriteLookupDictd(folder, "zipped-jpn-eng", {{"亜", "<p>sub-, Asia</p>"}});
  // gzip replaces the .dict file with a .dict.dz, so the plain text is gone when the lookup runs.
  ASSERT_EQ(std::system(("gzip -n -S .dz " + folder + "/zipped-jpn-eng.dict").c_str()), 0);
  VoDictWindowController c;
  auto list = Found({u"亜"}, {u"亜"});
  ASSERT_TRUE(c.searchForCandList(list.get(), 1));
  ASSERT_TRUE(waitVisible(c));
  settle(c);
  EXPECT_EQ(c.dictView()->text(), u"sub-, Asia");
}

// The tag is removed in place. An opening marker goes even when no closing one follows, but one
// that never reaches its > is left as it stands, and so are other tags.
TEST(DictStrip, LinkMarkersGoTheTextBetweenStays) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<a href=\"u\">word</a>", "word"},
      {"x <a>one</a> y <a name=z>two</a>", "x one y two"},
      {"<a href=\"u\">open", "open"},
      {"no links", "no links"},
      {"<a href='u' broken", "<a href='u' broken"},
      {"<b>bold</b>", "<b>bold</b>"},
  };
  for (const Case &c : cases) {
    std::string s = c.in;
    VoDictWindowController::stripTag(s, "a");
    EXPECT_EQ(s, c.out) << c.in;
  }
  // Scripts are not text, and nothing in them runs.
  EXPECT_EQ(VoDictPageView::textOfHTML("a<script>alert('x')</script>b<style>p{}</style>c"), u"abc");
  // Named, hexadecimal and decimal references are decoded, and an unknown name stays as written.
  // 1114112 is 0x110000, one past the last Unicode code point, so it becomes the replacement
  // character.
  EXPECT_EQ(VoDictPageView::textOfHTML("&lt;&#x41;&#66;&gt; &bogus; &#1114112;"), u"<AB> &bogus; \uFFFD");
}

TEST_F(DictFixture, EmptyKeyWithStatusTwoLooksUpTheCandidatesOwnText) {
  VoDictWindowController c;
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> asked;
  // Notes what is asked for and then does the usual lookup, so the window still opens. It can run
  // on the worker, so the list is guarded by a lock, which is released before the lookup.
  c.setRecordSource([&](const std::string &key, const std::string &raw, const VoDictionary &d) {
    {
      std::lock_guard<std::mutex> g(lock);
      asked.emplace_back(key, raw);
    }
    return VoDictdRecords(key, raw, d);
  });
  auto list = Found({u"かな"}, {u""});
  ASSERT_TRUE(c.searchForCandList(list.get(), 1));
  ASSERT_TRUE(waitVisible(c));
  std::lock_guard<std::mutex> g(lock);
  ASSERT_FALSE(asked.empty());
  // The candidate's text takes the place of both the key and the raw key.
  for (auto &a : asked) EXPECT_EQ(a, (std::pair<std::string, std::string>{"かな", "かな"}));
  EXPECT_EQ(c.dictPopUp()->numberOfItems(), 2u);
  // Status 1 with an empty key, status 0 and status 3: nothing to look up.
  EXPECT_FALSE(c.searchForCandList(Found({u"亜"}, {u""}, kVoDCSToCheck).get(), 1));
  EXPECT_FALSE(c.searchForCandList(Found({u"亜"}, {u"亜"}, kVoDCSNone).get(), 1));
  EXPECT_FALSE(c.searchForCandList(Found({u"亜"}, {u"亜"}, kVoDCSNotFound).get(), 1));
}

TEST_F(DictFixture, AwayAndBackWithinTheKeyRepeatIntervalShowsTheCachedPageOnce) {
  SideFakeClock clock;
  VoDictWindowController::setKeyRepeatInterval(std::chrono::milliseconds(80));
  VoDictWindowController c;
  auto list = Found({u"亜", u"かな"}, {u"亜", u"かな"});
  ASSERT_TRUE(c.searchForCandList(list.get(), 1));
  settle(c);
  ASSERT_TRUE(c.isVisible());
  int loads = c.dictView()->loadCount();
  // Again on the same candidate: from the cache, after the interval.
  ASSERT_TRUE(c.searchForCandList(list.get(), 1));
  clock.advance(40);
  // Away (a new search that is cancelled at once by the way back) and back.
  ASSERT_TRUE(c.searchForCandList(list.get(), 2));
  ASSERT_TRUE(c.searchForCandList(list.get(), 1));
  settle(c);
  // Brings the clock to 119, past the end of the first wait but one short of the second. A wait
  // that had not been cancelled would already have added a load here.
  clock.advance(79);
  EXPECT_EQ(c.dictView()->loadCount(), loads + 1);  // the emptied page of the search away
  clock.advance(2);
  settle(c);
  EXPECT_EQ(c.dictView()->loadCount(), loads + 2);
  EXPECT_EQ(c.dictView()->text(), u"漢字の辞典&項目\n二行目");
  EXPECT_EQ(c.index(), 1);
  // Nothing is left pending: the cached page was loaded once, and more time adds no further load.
  clock.advance(500);
  settle(c);
  EXPECT_EQ(c.dictView()->loadCount(), loads + 2);
  // The interval is not kept per controller, so the 80 must not carry over into other tests.
  VoDictWindowController::setKeyRepeatInterval(std::chrono::milliseconds(83));
}

TEST_F(DictFixture, AddressDecodesToExactlyTheKeyAndNoShellIsInvolved) {
  std::vector<std::string> opened;
  VoDictWindowController::setOpener([&](const std::string &address) {
    opened.push_back(address);
    return true;
  });
  // Turns each %XX back into its byte, stepping over the two digits so that they are not copied as
  // text.
  auto decode = [](const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '%' && i + 2 < s.size()) {
        out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  // The first key contains the colon that also separates the key from the dictionary name, so it
  // splits correctly only if its own colon is encoded. The second has characters that a shell
  // would act on.
  for (std::u16string key : {std::u16string(u"a b:c\"d'e"), std::u16string(u"漢字 かな;$(rm -rf x)`")}) {
    std::string address = VoDictWindowController::dictionaryAddress(key, "辞典");
    ASSERT_EQ(address.rfind("dict://localhost/d:", 0), 0u);
    // The fixed start of the address is 19 characters long.
    std::string rest = address.substr(19);
    size_t colon = rest.find(':');
    ASSERT_NE(colon, std::string::npos);
    EXPECT_EQ(rest.find(':', colon + 1), std::string::npos);
    EXPECT_EQ(rest.find_first_of(" \"'`$;"), std::string::npos);
    EXPECT_EQ(decode(rest.substr(0, colon)), VoUTF8(key));
    EXPECT_EQ(decode(rest.substr(colon + 1)), "辞典");
  }
  VoDictWindowController c;
  c.openByDictionaryApp();  // nothing selected: nothing opened
  EXPECT_TRUE(opened.empty());
  auto list = Found({u"亜"}, {u"亜"});
  ASSERT_TRUE(c.searchForCandList(list.get(), 1));
  ASSERT_TRUE(waitVisible(c));
  c.openByDictionaryApp();
  // The page shown is from 辞典, the first in the menu, so that name follows the key. Each UTF-8
  // byte is written as %XX, and 亜 gives E4 BA 9C.
  EXPECT_EQ(opened, std::vector<std::string>{"dict://localhost/d:%E4%BA%9C:%E8%BE%9E%E5%85%B8"});
}

TEST_F(DictFixture, XdgOpenGetsTheAddressAsItsOneArgument) {
  // A stand-in xdg-open first on the path records its arguments.
  std::string bin = folder + "/bin", out = folder + "/args.txt";
  std::filesystem::create_directories(bin);
  {
    std::ofstream script(bin + "/xdg-open");
    // Writes the number of arguments and the first one to a temporary name, then renames it. The
    // file therefore appears under its final name only when complete, and waiting for it to exist
    // is enough.
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out << ".tmp' && mv '" << out << ".tmp' '" << out << "'\n";
  }
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  // The old path stays behind the new folder, since the script itself needs mv.
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  std::string address = VoDictWindowController::dictionaryAddress(u"a b;$(touch x)", "d");
  EXPECT_TRUE(VoDictWindowController::openWithXdgOpen(address));
  // Put back before the assertion below, which leaves the test at once if it fails.
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return std::filesystem::exists(out); }, std::chrono::milliseconds(5000)));
  std::ifstream in(out);
  std::string count, arg;
  std::getline(in, count);
  std::getline(in, arg);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(arg, address);
}

TEST_F(DictFixture, MessageAndPlacement) {
  VoDictWindowController c;
  ZvRect top = c.dictView()->frame();
  c.setMessage(u"注意");
  EXPECT_FALSE(c.messageField()->isHidden());
  EXPECT_FALSE(c.separator()->isHidden());
  // The page gives up room at the message's side only: it starts 3 points past the separator while
  // its far edge stays where it was. Without a message it takes over the message's place.
  EXPECT_EQ(c.dictView()->frame().y(), c.separator()->frame().maxY() + 3);
  EXPECT_EQ(c.dictView()->frame().maxY(), top.maxY());
  c.setMessage(std::nullopt);
  EXPECT_TRUE(c.messageField()->isHidden());
  EXPECT_EQ(c.dictView()->frame().y(), c.messageField()->frame().y());
  EXPECT_EQ(c.dictView()->frame().maxY(), top.maxY());

  ZvPanel parent(ZvRect(300, 300, 200, 250), kZvWindowStyleNonactivatingPanel);
  ZvSize s = c.window()->frame().size;
  c.calcFrameForParent(&parent, false);
  // The parent ends at x 500, so the window starts 3 points on, at 503, with the tops level at 300
  // + 250 = 550.
  EXPECT_EQ(c.window()->frame(), ZvRect(503, 550 - s.height, s.width, s.height));
  parent.setFrame(ZvRect(800, 300, 150, 250), false);
  c.calcFrameForParent(&parent, false);
  // The parent now ends at 950 on a screen 1000 wide, which leaves no room on the right, so the
  // window goes to its left with the same gap.
  EXPECT_EQ(c.window()->frame().x(), 800 - s.width - 3);
  // Vertical, near the bottom: above the candidate window, ordered below it.
  parent.setFrame(ZvRect(300, 20, 400, 120), false);
  c.calcFrameForParent(&parent, true);
  // The parent reaches up to 20 + 120 = 140, and the gap of 3 gives 143. The right edges line up
  // at 300 + 400 = 700.
  EXPECT_EQ(c.window()->frame().y(), 143);
  EXPECT_EQ(c.window()->frame().maxX(), 700);
  EXPECT_EQ(c.orderMode(), -1);
  parent.setFrame(ZvRect(300, 400, 400, 120), true);
  c.calcFrameForParent(&parent, true);
  // Higher up there is room underneath, so the window's top is 3 points below the parent's bottom
  // edge at 400.
  EXPECT_EQ(c.window()->frame().maxY(), 397);
  EXPECT_EQ(c.orderMode(), 1);
}

}  // namespace

namespace {

TEST_F(DictFixture, ThePageDrawsItsText) {
  VoDictWindowController c;
  auto list = Found({u"亜"}, {u"亜"});
  ASSERT_TRUE(c.searchForCandList(list.get(), 1));
  ASSERT_TRUE(waitVisible(c));
  c.setMessage(u"使用禁止の文字が含まれています。");
  auto picture = c.window()->snapshot();
  picture->writePNG(std::string(ZV_BINARY_DIR) + "/tests/dictwindow.png");
  int dark = 0;
  for (int y = 0; y < picture->height(); ++y)
    for (int x = 0; x < picture->width(); ++x) {
      // Rows are stride bytes apart, which may be more than four times the width. The three colour
      // bytes get the same test, so their order does not matter, and the fourth must be nearly
      // opaque so that empty pixels are not counted as dark.
      const unsigned char *p = picture->pixels() + y * picture->stride() + x * 4;
      if (p[3] > 200 && p[0] < 80 && p[1] < 80 && p[2] < 80) ++dark;
    }
  EXPECT_GT(dark, 50);
}

}  // namespace
