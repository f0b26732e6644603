/*
 * Exercises the palette's controller and its settings object directly, with no Qt controls, and
 * checks them by records, sent text, log lines and beep count. The fixture points the home, data
 * and runtime directories at a temporary place and resets the shared objects. A test then puts a
 * dictionary there and only after that makes a controller, which mounts the file and lists the
 * prefectures. From there searches and moves between levels replace the list of records. Where the
 * controller defers work, the test has to run the main run loop.
 */
#include "Zipwell.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"
#include "postal_writer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

namespace {

std::mutex g_logLock;
std::vector<std::string> g_log;
void Sink(int, const char *, const char *line) {
  std::lock_guard<std::mutex> g(g_logLock);
  g_log.push_back(line);
}
// Matches a whole line, and any line since the last clear counts; a test that repeats a search has
// to clear the log in between.
bool Logged(const std::string &line) {
  std::lock_guard<std::mutex> g(g_logLock);
  return std::find(g_log.begin(), g_log.end(), line) != g_log.end();
}

struct FakeServer : ZWInputSession {
  std::vector<std::string> texts;
  void inputText(const std::string &t) override { texts.push_back(t); }
};

std::string MakeTemp(const char *what) {
  std::string t = ::testing::TempDir() + what + "XXXXXX";
  return mkdtemp(t.data()) ? t : std::string();
}

zvpostal::SourceRow Row(const char *code, const char *pref, const char *city, const char *town, const char *prefKana,
                        const char *cityKana, const char *townKana) {
  zvpostal::SourceRow r;
  r.code = code;
  r.pref = pref;
  r.city = city;
  r.town = town;
  r.prefKana = prefKana;
  r.cityKana = cityKana;
  r.townKana = townKana;
  return r;
}

// Hokkaido's 上川郡 with towns coded 07…, a 上川郡 in another prefecture, and Tokyo.
std::vector<uint8_t> FixtureDictionary() {
  // Three prefectures, hence the lists of three records below. Although 上川郡東神楽町 is one city
  // string, browsing shows 上川郡 as a level of its own under the prefecture, which the province test
  // relies on.
  std::vector<zvpostal::SourceRow> rows = {
      Row("0711500", "北海道", "上川郡東神楽町", "以下に掲載がない場合", "ﾎｯｶｲﾄﾞｳ", "ｶﾐｶﾜｸﾞﾝﾋｶﾞｼｶｸﾞﾗﾁｮｳ", "ｲｶﾆｹｲｻｲｶﾞﾅｲﾊﾞｱｲ"),
      Row("0711501", "北海道", "上川郡東神楽町", "北", "ﾎｯｶｲﾄﾞｳ", "ｶﾐｶﾜｸﾞﾝﾋｶﾞｼｶｸﾞﾗﾁｮｳ", "ｷﾀ"),
      Row("3840000", "長野県", "上川郡南町", "以下に掲載がない場合", "ﾅｶﾞﾉｹﾝ", "ｶﾐｶﾜｸﾞﾝﾐﾅﾐﾏﾁ", "ｲｶﾆｹｲｻｲｶﾞﾅｲﾊﾞｱｲ"),
      Row("1000001", "東京都", "千代田区", "千代田", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ﾁﾖﾀﾞ"),
      Row("1000002", "東京都", "千代田区", "皇居外苑", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ｺｳｷｮｶﾞｲｴﾝ"),
  };
  zvpostal::WriterOptions opt;
  opt.created = opt.source = opt.modified = zvpostal::Date{2024, 5, 31};
  opt.blockSize = 1024;
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(zvpostal::BuildPostalDictionary(rows, opt, &out, nullptr, &error)) << error;
  return out;
}

class ZipwellTest : public ::testing::Test {
 protected:
  // Makes no controller: a test first has to choose a dictionary, as the controller mounts it
  // while being made. The variables are set before the shared objects are reset, so what is read
  // afterwards comes from the private directories.
  void SetUp() override {
    root = MakeTemp("zipwell");
    setenv("ZORIVANE2_HOME", root.c_str(), 1);
    data = root + "/data";
    mkdir(data.c_str(), 0700);
    setenv("ZORIVANE2_DATA_DIR", data.c_str(), 1);
    std::string run = root + "/run";
    mkdir(run.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    VoPreferences::resetForTesting();
    PostalPreferences::resetForTesting();
    VoWindowList::shared().reset();
    ZvApplication::shared().resetBeepCount();
    {
      std::lock_guard<std::mutex> g(g_logLock);
      g_log.clear();
    }
    ZvLogSetSink(Sink);
    static std::shared_ptr<ZvBundle> bundle = [] {
      auto b = ZvBundle::bundleWithPath(ZV_ZIPWELL_RESOURCES);
      ZvBundleClassRegistry r;
      r.add<ZipwellController>("ZipwellController");
      if (b) b->registerClasses(r);
      return b;
    }();
    ASSERT_TRUE(bundle);
    ZWInputSession::setCurrent(&server);
  }
  void TearDown() override {
    ZWInputSession::setCurrent(nullptr);
    ZvLogSetSink(nullptr);
    unsetenv("XDG_RUNTIME_DIR");
    PostalPreferences::resetForTesting();
    VoPreferences::resetForTesting();
  }
  // Links the built dictionary into the data directory, avoiding a copy. False, when it cannot be
  // read or linked, lets the test skip itself.
  bool UseShipped() {
    if (access(ZV_POSTAL_DICT, R_OK) != 0) return false;
    return symlink(ZV_POSTAL_DICT, (data + "/postal.dic").c_str()) == 0;
  }
  void UseFixture() {
    std::string error;
    ASSERT_TRUE(zvpostal::WriteFileAtomic(data + "/postal.dic", FixtureDictionary(), &error)) << error;
  }
  std::unique_ptr<ZipwellController> Make() {
    auto c = std::make_unique<ZipwellController>();
    EXPECT_TRUE(c->init());
    EXPECT_TRUE(c->window());
    return c;
  }
  static std::string Hyoki(const ZipwellController &c, size_t row) { return c.records()[row]->hyoki(); }
  std::string root, data;
  FakeServer server;
};

TEST_F(ZipwellTest, FullWidthPostalCodeIsSearchedAndSentWithTheSettings) {
  if (!UseShipped()) GTEST_SKIP() << "the shipped postal dictionary is not built";
  PostalPreferences &prefs = PostalPreferences::postalPreferences();
  prefs.setPostalMark(true);
  prefs.setPostalHyphen(true);
  // 2 puts a tab between the code and the address, and 3 a line feed after them.
  prefs.setPunctuation(2);
  prefs.setSuffix(3);
  auto c = Make();
  EXPECT_EQ(c->records().size(), 47u);  // the prefectures, shown once mounted
  EXPECT_EQ(ZvApplication::shared().beepCount(), 0);

  c->searchForKey(ZvPlistValue::string("１００－０００１"));
  EXPECT_TRUE(Logged("actual searchKey = 100-0001"));
  EXPECT_TRUE(Logged("find by mode 48"));
  ASSERT_NE(c->selectedRecord(), nullptr);
  EXPECT_EQ(c->addressText(), "東京都千代田区千代田");
  EXPECT_EQ(c->postCodeText(), "〒100-0001");
  c->send();
  ASSERT_EQ(server.texts.size(), 1u);
  EXPECT_EQ(server.texts[0], "〒100-0001\t東京都千代田区千代田\n");
  c->performCommand("insertNewline:");
  EXPECT_EQ(server.texts.size(), 2u);

  // back: the level just left (the ward of the town) is selected among its siblings.
  c->back();
  ASSERT_NE(c->selectedRecord(), nullptr);
  // Mode 0 is a browse list, whose records carry the name of one level; 0x80 marks records with
  // the whole path.
  EXPECT_EQ(c->mode(), 0);
  EXPECT_GT(c->records().size(), 1u);
  std::string parentName = c->selectedRecord()->hyoki();
  EXPECT_EQ(parentName, "千代田区");
  EXPECT_GT(c->selectedRow(), -1);
  EXPECT_EQ(c->records()[0]->code()[0], 13);  // the wards and cities of Tokyo
  // moveDown on the last row wraps to row 0, moveUp on row 0 to the last.
  c->selectRow(static_cast<int>(c->records().size()) - 1);
  c->performCommand("moveDown:");
  EXPECT_EQ(c->selectedRow(), 0);
  c->performCommand("moveUp:");
  EXPECT_EQ(c->selectedRow(), static_cast<int>(c->records().size()) - 1);

  // An empty key is a way back to the prefectures, not a failed search, so there is no beep.
  c->searchForKey(ZvPlistValue::string(""));
  EXPECT_EQ(c->records().size(), 47u);
  EXPECT_EQ(ZvApplication::shared().beepCount(), 0);
}

TEST_F(ZipwellTest, KeysAreNormalisedBeforeTheSearch) {
  UseFixture();
  auto c = Make();
  struct Case {
    const char *key, *searched;
  } cases[] = {
      {"１００−０００１", "100-0001"},         // full-width digits, minus sign
      {"\uFF76\uFF9E", "ガ"},                 // half-width kana with a separate voiced mark
      {"ア゛", "ア゛"},                         // no voiced form: the mark stays
      {"100ー0001", "100-0001"},               // prolonged sound mark after a digit
      {"\uFF71\uFF70", "アー"},               // half-width, after a kana
      {"ab(", "ａｂ（"},
  };
  for (const Case &k : cases) {
    {
      std::lock_guard<std::mutex> g(g_logLock);
      g_log.clear();
    }
    c->searchForKey(ZvPlistValue::string(k.key));
    EXPECT_TRUE(Logged(std::string("actual searchKey = ") + k.searched)) << k.key;
  }
  std::string longKey(300 * 3, 'x');
  // Each あ takes 3 bytes in UTF-8, so the key is 300 characters in 900 bytes. The limit counts
  // characters: 255 remain, which is 765 bytes.
  for (size_t i = 0; i < 300; ++i) longKey.replace(i * 3, 3, "あ");
  c->searchForKey(ZvPlistValue::string(longKey));
  std::string expected;
  for (int i = 0; i < 255; ++i) expected += "あ";
  EXPECT_TRUE(Logged("actual searchKey = " + expected));
}

TEST_F(ZipwellTest, ABlockNumberIsDroppedWhenTheWholeKeyIsNotFound) {
  UseFixture();
  auto c = Make();
  // No address holds the whole key, so the trailing 1-2- is cut off and 皇居外苑 alone is searched. As
  // that finds a record, there is no beep.
  c->searchForKey(ZvPlistValue::string("皇居外苑1-2-"));
  EXPECT_EQ(c->mode(), 0x80);
  EXPECT_EQ(c->addressText(), "東京都千代田区皇居外苑");
  EXPECT_EQ(ZvApplication::shared().beepCount(), 0);
}

TEST_F(ZipwellTest, AbsentSevenDigitCodeEndsWithPrefecturesAndABeep) {
  UseFixture();
  auto c = Make();
  ASSERT_TRUE(c->isValid());
  c->searchForKey(ZvPlistValue::string("9999999"));
  EXPECT_TRUE(Logged("not found"));
  EXPECT_EQ(c->mode(), 0);
  ASSERT_EQ(c->records().size(), 3u);
  EXPECT_EQ(Hyoki(*c, 0), "北海道");
  EXPECT_EQ(ZvApplication::shared().beepCount(), 1);
}

TEST_F(ZipwellTest, KamikawaInHokkaidoGetsItsOldProvince) {
  UseFixture();
  auto c = Make();
  ASSERT_EQ(c->records().size(), 3u);
  // Hokkaido → 上川郡
  c->selectRow(0);
  c->forward();
  ASSERT_FALSE(c->records().empty());
  EXPECT_EQ(Hyoki(*c, 0), "上川郡");
  // The record alone gives no province here; the controller's displayHyokiOfRecord adds 石狩国 in
  // brackets.
  EXPECT_EQ(c->records()[0]->oldKokumei(nullptr), "");
  EXPECT_EQ(c->displayHyokiOfRecord(*c->records()[0]), "上川郡（石狩国）");
  // 長野県 → 上川郡: no province.
  c->searchForKey(ZvPlistValue::string(""));
  int nagano = -1;
  for (size_t i = 0; i < c->records().size(); ++i)
    if (Hyoki(*c, i) == "長野県") nagano = static_cast<int>(i);
  ASSERT_GE(nagano, 0);
  c->selectRow(nagano);
  c->forward();
  ASSERT_FALSE(c->records().empty());
  EXPECT_EQ(Hyoki(*c, 0), "上川郡");
  EXPECT_EQ(c->displayHyokiOfRecord(*c->records()[0]), "上川郡");
  // The whole-path record of the district finds it through its own level.
  c->searchForKey(ZvPlistValue::string("上川郡"));
  // The search can match 上川郡 in both prefectures, so the loop takes the record under prefecture 1
  // with a whole path.
  bool found = false;
  for (const auto &r : c->records())
    if (r->code()[0] == 1 && r->mode() == 0x80 && r->hyoki() == "北海道上川郡")
      found = c->displayHyokiOfRecord(*r) == "北海道上川郡（石狩国）";
  EXPECT_TRUE(found);
}

TEST_F(ZipwellTest, RecordsOfOneNodeInTwoModesAreEqualByCodeOnly) {
  UseFixture();
  auto c = Make();
  c->searchForKey(ZvPlistValue::string("1000001"));
  ASSERT_NE(c->selectedRecord(), nullptr);
  // Copied because back() replaces the list that owns the selected record.
  std::unique_ptr<ZWAdrRecord> path = c->selectedRecord()->copy();
  c->back();
  c->forward();
  const ZWAdrRecord *own = nullptr;
  for (const auto &r : c->records())
    if (r->isMatchToCode(path->code())) own = r.get();
  ASSERT_NE(own, nullptr);
  // Both records stand for the town coded 1000001, so they are equal by code, but one has the
  // whole path and the other the name of its level, so isEqual tells them apart.
  EXPECT_TRUE(own->isEqualByCode(*path));
  EXPECT_FALSE(own->isEqual(*path));
  EXPECT_TRUE(path->isEqual(*path->copy()));
  EXPECT_TRUE(own->isAddressEnd());
  EXPECT_EQ(own->postCode(), "1000001");
  PostalPreferences::postalPreferences().setPostalHyphen(true);
  // postCode formats at the time of the call, so the same record follows the changed setting.
  EXPECT_EQ(own->postCode(), "100-0001");
}

TEST_F(ZipwellTest, InsertNewlineWithoutSelectionBeepsAndSendsNothing) {
  UseFixture();
  auto c = Make();
  c->setAdrList(nullptr, 0x80);
  c->performCommand("insertNewline:");
  EXPECT_EQ(ZvApplication::shared().beepCount(), 1);
  EXPECT_TRUE(server.texts.empty());
}

TEST_F(ZipwellTest, LendingTheFileUnmountsUntilReacquired) {
  UseFixture();
  auto c = Make();
  ASSERT_TRUE(c->isValid());
  // The palette unmounts, then hands over a block for the writer to call when it is done; the test
  // keeps the block to control that moment.
  std::function<void()> reacquire;
  c->relinquishPresentedItemToWriter([&](std::function<void()> block) { reacquire = block; });
  EXPECT_FALSE(c->isValid());
  EXPECT_TRUE(c->isRelinquished());
  // The path is kept while the file is lent, so that it can be mounted again; deletion, tested
  // below, forgets it.
  EXPECT_FALSE(c->dicURL().empty());
  c->searchForKey(ZvPlistValue::string("1000001"));
  EXPECT_TRUE(c->records().empty());
  c->presentedItemDidChange();  // while lent: no remount
  ZvRunLoop::main().runOnce(std::chrono::milliseconds(0));
  EXPECT_FALSE(c->isValid());
  ASSERT_TRUE(reacquire);
  reacquire();
  EXPECT_TRUE(c->isValid());
  EXPECT_EQ(c->records().size(), 3u);
}

TEST_F(ZipwellTest, DeletionUnmountsBeforeReportingAndDisplayMountsAgain) {
  UseFixture();
  auto c = Make();
  bool handled = false, validWhenHandled = true;
  c->accommodatePresentedItemDeletion([&](int error) {
    handled = error == 0;
    validWhenHandled = c->isValid();
  });
  EXPECT_FALSE(handled);
  // The handler is called from the run loop, so it has not run before this turn.
  ZvRunLoop::main().runOnce(std::chrono::milliseconds(0));
  EXPECT_TRUE(handled);
  EXPECT_FALSE(validWhenHandled);
  EXPECT_TRUE(c->dicURL().empty());
  EXPECT_FALSE(c->unmount());
  EXPECT_TRUE(Logged("already unmounted"));
  c->display();
  EXPECT_TRUE(c->isValid());
  EXPECT_FALSE(c->mount(data + "/postal.dic"));  // mounted already
}

TEST_F(ZipwellTest, SettingsDefaultsFormatsAndPrefectures) {
  PostalPreferences &p = PostalPreferences::postalPreferences();
  EXPECT_EQ(p.postCodeFormat(), "%d%d%d%d%d%d%d");
  EXPECT_EQ(p.outputFormat(), "%@%@");
  EXPECT_EQ(p.suffixString(), "");
  EXPECT_EQ(p.pathMode(), 0x80);
  std::array<uint8_t, 6> all{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(p.prefectures(), all);

  p.setPunctuation(5);
  p.setSuffix(3);
  EXPECT_EQ(p.outputFormat(), "%@,%@\n");
  p.setPunctuation(9);
  p.setSuffix(4);
  EXPECT_EQ(p.outputFormat(), "%@%@");
  p.setPostalMark(true);
  p.setPostalHyphen(true);
  p.setSuppressPrefecture(true);
  EXPECT_EQ(p.postCodeFormat(), "〒%d%d%d-%d%d%d%d");
  // Leaving out the prefecture sets the lowest bit of the path mode: 0x80 becomes 0x81.
  EXPECT_EQ(p.pathMode(), 0x81);
  EXPECT_EQ(p.sample(), "〒123-4567千代田区千代田...");

  // Stored as 47 booleans and packed one bit each. Entry 12 is bit 4 of byte 1 (12 = 8 + 4), which
  // turns 0xFF into 0xEF.
  ZvPlistValue::Array entries(47, ZvPlistValue::boolean(true));
  entries[12] = ZvPlistValue::boolean(false);
  p.defaults().setValue("PostalPrefectures", ZvPlistValue::array(entries));
  std::array<uint8_t, 6> less = all;
  less[1] = 0xEF;
  EXPECT_EQ(p.prefectures(), less);
  p.windowDidLoad();
  EXPECT_FALSE(p.prefectureCells()[12]);
  EXPECT_TRUE(p.prefectureCells()[11]);
  p.defaults().setValue("PostalPrefectures", ZvPlistValue::string("x"));
  EXPECT_EQ(p.prefectures(), all);
  p.allOff();
  EXPECT_EQ(p.prefectures(), (std::array<uint8_t, 6>{0, 0, 0, 0, 0, 0}));

  std::string date = "20240531";
  p.setVersion(&date);
  EXPECT_EQ(p.versionText(), "ver. 2024/05/31");
  for (const char *bad : {"2024053", "20241341", "abcdefgh"}) {
    std::string v = bad;
    p.setVersion(&v);
    EXPECT_EQ(p.versionText(), "ver. ----/--/--") << bad;
  }
  p.setVersion(nullptr);
  EXPECT_EQ(p.versionText(), "ver. ----/--/--");
}

TEST_F(ZipwellTest, SettingsWindowOpensLeftWhenTheRightSideOverlaps) {
  ZvScreen screen;
  screen.frame = screen.visibleFrame = ZvRect(0, 0, 1000, 800);
  ZvScreen::setScreens({screen});
  // The parent ends at 900 on a screen 1000 wide, which leaves too little room on the right, so
  // the window ends 1 point left of the parent, at 599. The tops are level: 300 + 200 = 500.
  ZvWindow parent(ZvRect(600, 300, 300, 200), kZvWindowStyleTitled);
  PostalPreferences &p = PostalPreferences::postalPreferences();
  p.showByParent(&parent);
  ZvRect f = p.window()->frame();
  EXPECT_EQ(f.x() + f.width(), 599);
  EXPECT_EQ(f.y() + f.height(), 500);
  p.close();
  // This parent ends at 400 with room beside it, so the window starts at 401.
  ZvWindow left(ZvRect(100, 300, 300, 200), kZvWindowStyleTitled);
  p.showByParent(&left);
  EXPECT_EQ(p.window()->frame().x(), 401);
}

}  // namespace

namespace {

// Another process rewrites the dictionary under coordination: the palette gives the file up
// for the write, then mounts it again and shows the prefectures.
TEST_F(ZipwellTest, AnotherProcessWritingTheFileUnmountsItForTheWrite) {
  UseFixture();
  auto c = Make();
  ASSERT_TRUE(c->isValid());
  std::string file = c->dicURL();
  std::vector<uint8_t> bytes = FixtureDictionary();
  // The writer holds the file until the palette has given it up (told through the pipe).
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  if (child == 0) {
    // The child must drop its own copy of the write end: poll sees the pipe closed only when no
    // process holds that end.
    close(release[1]);
    ZvFileCoordinator().coordinateWriting(file, [&](const std::string &path) {
      std::string error;
      zvpostal::WriteFileAtomic(path, bytes, &error);
      // Waits inside the coordinated write, so the file is not given back until the parent has
      // seen the controller unmounted. Otherwise the write and the remount could both pass between
      // two checks. After 60 seconds the child goes on alone.
      pollfd p{release[0], POLLIN, 0};
      poll(&p, 1, 60000);
    });
    // _exit leaves without running the exit handlers inherited from the test process.
    _exit(0);
  }
  close(release[0]);
  ASSERT_GT(child, 0);
  bool sawUnmounted = false;
  int status = 0;
  // Running the main loop lets the palette answer the writer's request; the condition also watches
  // for the unmount, which releases the child, and reaps the child without blocking. The 90
  // seconds outlast the child's own 60.
  ZvRunLoop::main().runUntil(
      [&] {
        if (!sawUnmounted && !c->isValid()) {
          sawUnmounted = true;
          close(release[1]);
        }
        return waitpid(child, &status, WNOHANG) == child;
      },
      std::chrono::seconds(90));
  if (!sawUnmounted) close(release[1]);
  // The child can end before the palette has mounted the file again, so this is a separate wait.
  ZvRunLoop::main().runUntil([&] { return c->isValid() && c->records().size() == 3u; }, std::chrono::seconds(30));
  EXPECT_TRUE(sawUnmounted);
  EXPECT_TRUE(Logged("relinquishPresentedItemToWriter"));
  EXPECT_TRUE(c->isValid());
  EXPECT_EQ(c->records().size(), 3u);
}

}  // namespace
