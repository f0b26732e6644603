// The exported postal interface, through the shared library only: on a fixture that the
// shipped writer (zv-mkpostal) builds from a dozen rows written here, and on the shipped
// dictionary when the build has made it (the target postal_dictionary).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QEL.h"
#include "ZvUnicode.h"

namespace t_include_postal_api_test {

using Bytes = std::vector<uint8_t>;

// Runs the exported postal dictionary functions from mounting and searching to address data,
// prefecture filters and address splitting. The rows in kRows are written as a source file, turned
// into a dictionary by the writer program once per suite, and mounted anew on a handle for each
// fixture test. Searches return lists of nodes, which the helpers turn into codes or address texts
// for comparison. A second fixture repeats the main checks on the shipped dictionary and skips
// them when it is absent. Both fixtures end by feeding cut and altered copies to the same routine,
// which calls the interface on whatever still mounts.
const QELUniChar *W(const char16_t *s) { return reinterpret_cast<const QELUniChar *>(s); }

std::u16string U16(const char *utf8) { return ZvUTF16(utf8); }

std::string U8(const QELUniChar *s) { return ZvUTF8(std::u16string_view(reinterpret_cast<const char16_t *>(s))); }

// mkdtemp writes the final name into its argument, so it gets a writable copy with a terminating
// zero. An empty string reports failure.
std::string TempDir() {
  std::string tmpl = ::testing::TempDir() + "postalapiXXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  const char *d = mkdtemp(buf.data());
  return d ? d : "";
}

// A file that cannot be opened gives an empty vector, not an error, so callers that index into the
// result depend on the file being there.
Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncating matters because the damaged copies reuse one path: a shorter copy must not keep the
// tail of a longer one.
void WriteFile(const std::string &path, const Bytes &b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Owns one dictionary object for its lifetime. In the fixtures it is a member, so lists declared
// in a test body are deleted before it.
struct Handle {
  QPostDic *dic = QPostDic_Create();
  ~Handle() { QPostDic_Delete(dic); }
};

// Takes ownership of a search result and deletes it. A search without a result returns null; the
// size is then 0 and loops over the list do not run, while the bool conversion tells null apart
// from a list.
struct List {
  XQVAdrList *list;
  explicit List(XQVAdrList *l) : list(l) {}
  ~List() { QAdrList_Delete(list); }
  uint32_t size() const { return QAdrList_GetNum(list); }
  XQVAdrCode *operator[](uint32_t n) const { return QAdrList_GetNthCode(list, n); }
  explicit operator bool() const { return list != nullptr; }
};

// Takes the eight bytes by explicit length, since a code may contain zero bytes. Comparing two
// results also compares the order of the hits.
std::vector<std::string> Codes(const List &l) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < l.size(); ++i) out.emplace_back(reinterpret_cast<const char *>(l[i]->code), 8);
  return out;
}

// Gives the notation of a node in the form chosen by mode, and on request its reading and postal
// code. A failing call is recorded as a test failure at this point.
std::string Path(QPostDic *dic, XQVAdrCode *node, uint16_t mode, std::string *yomi = nullptr,
                 std::string *code = nullptr) {
  QAdrData d;
  EXPECT_EQ(QPostDic_GetAdrData(dic, mode, node, &d), 0);
  if (yomi) *yomi = U8(d.szYomi);
  if (code) *code = U8(d.szPostCode_7);
  return U8(d.szHyouki);
}

// W() only casts the pointer, so the converted key has to live in a local until the call is over.
// The caller owns the returned list and wraps it in List.
XQVAdrList *Search(QPostDic *dic, uint16_t mode, const char *utf8) {
  std::u16string k = U16(utf8);
  return QPostDic_SearchW(dic, mode, W(k.c_str()));
}

// Every exported function on a handle, whatever the file it holds: each answers a status.
void ExerciseAll(QPostDic *dic) {
  const char *keys[] = {"東京都千代田区千代田", "霞ヶ関", "ちよだ", "1000001", "100"};
  // Keys are also tried in modes they do not fit, such as a reading in the postal code mode 48.
  for (uint16_t mode : {16, 17, 32, 33, 48}) {
    for (const char *k : keys) {
      List l(Search(dic, mode, k));
      // The limits here and below bound the work when a damaged file yields long lists. The walk
      // further down reads at most 3 * 4 * 4 = 48 towns.
      for (uint32_t i = 0; i < l.size() && i < 8; ++i) {
        QAdrData d;
        // The answers are ignored because damaged data may give any status; what counts is that
        // the calls return.
        QPostDic_GetAdrData(dic, 0, l[i], &d);
        QPostDic_GetAdrData(dic, 0x91, l[i], &d);
        // Mode 64 goes up to the parent of a code, mode 65 down to its children.
        List up(QPostDic_SearchB(dic, 64, l[i]->code));
        List down(QPostDic_SearchB(dic, 65, l[i]->code));
      }
    }
  }
  // Walks down from the root code: prefectures, then cities, then towns.
  uint8_t root[8] = {};
  List prefs(QPostDic_SearchB(dic, 65, root));
  for (uint32_t i = 0; i < prefs.size() && i < 3; ++i) {
    List cities(QPostDic_SearchB(dic, 65, prefs[i]->code));
    for (uint32_t j = 0; j < cities.size() && j < 4; ++j) {
      List towns(QPostDic_SearchB(dic, 65, cities[j]->code));
      for (uint32_t k = 0; k < towns.size() && k < 4; ++k) {
        QAdrData d;
        QPostDic_GetAdrData(dic, 0x80, towns[k], &d);
      }
    }
  }
  QelAddressTray tray;
  std::u16string a = U16("北海道札幌市中央区北一条西２丁目");
  QPostDic_SeparateAdrW(dic, &tray, W(a.c_str()));
  // Writes back the same six bytes that were read, so a successful pair leaves the selection as it
  // was.
  uint8_t set[6];
  QPostDic_GetPrefectures(dic, set);
  QPostDic_SetPrefectures(dic, set);
  // Eight digits and the terminating zero.
  char date[9];
  QPostDic_GetCreateDate(dic, date);
  QPostDic_GetSourceDate(dic, date);
  QPostDic_GetModifiedDate(dic, date);
  QPostDic_GetStatus(dic);
}

// Copies of a dictionary cut short, and with bytes changed in the header, the index and
// the blocks: mounting and every function answer a status.
void DamagedCopiesAnswerStatuses(const std::string &dir, const Bytes &good, int flips) {
  std::string path = dir + "/damaged.dic";
  // The sizes straddle limits, such as 319 and 320, to catch checks that are off by one. The
  // dictionary passed in must have at least 400 bytes, or the range copied below would run past
  // its end.
  std::vector<size_t> cuts = {0, 15, 16, 200, 255, 256, 300, 319, 320, 400, good.size() / 3, good.size() / 2,
                              good.size() - 1};
  for (size_t cut : cuts) {
    WriteFile(path, Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    Handle h;
    QELStatus st = QPostDic_MountB(h.dic, path.c_str());
    if (cut < 320) {
      EXPECT_NE(st, 0) << cut;  // the header and index are not whole
    }
    // From 320 bytes on, a cut copy may be refused or mounted. If it mounts, the calls must cope
    // with blocks that end early.
    if (st == 0) ExerciseAll(h.dic);
  }
  // The fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < flips; ++round) {
    Bytes b = good;
    // One to eight changes per copy.
    int n = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
      // Half the changes fall into the header and index, the rest anywhere.
      size_t span = rng() % 2 ? std::min<size_t>(b.size(), 512 + 20 * 64) : b.size();
      // The narrower span ends at 512 + 20 * 64 = 1792 bytes, or at the end of a smaller file. The
      // new byte may equal the old one, so a round can change fewer than n bytes.
      b[rng() % span] = static_cast<uint8_t>(rng());
    }
    WriteFile(path, b);
    Handle h;
    if (QPostDic_MountB(h.dic, path.c_str()) == 0) ExerciseAll(h.dic);
  }
}

// ---- fixture ---------------------------------------------------------------------------

const char *const kRows[][9] = {
    {"_1000000", "東京都", "千代田区", "", "", "", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", ""},
    {"_1000001", "東京都", "千代田区", "千代田", "", "", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ﾁﾖﾀﾞ"},
    {"_1000013", "東京都", "千代田区", "霞が関", "", "", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ｶｽﾐｶﾞｾｷ"},
    {"_1006090", "東京都", "千代田区", "霞が関霞が関ビル", "", "", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ｶｽﾐｶﾞｾｷｶｽﾐｶﾞｾｷﾋﾞﾙ"},
    {"_1006001", "東京都", "千代田区", "霞が関霞が関ビル１階", "", "", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ｶｽﾐｶﾞｾｷｶｽﾐｶﾞｾｷﾋﾞﾙ1ｶｲ"},
    {"_1008111", "東京都", "千代田区", "千代田", "１－１", "宮内庁", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ﾁﾖﾀﾞ"},
    {"_100", "東京都", "千代田区", "", "", "", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", ""},
    {"_3501101", "埼玉県", "川越市", "霞ケ関", "", "", "ｻｲﾀﾏｹﾝ", "ｶﾜｺﾞｴｼ", "ｶｽﾐｶﾞｾｷ"},
    {"_5300001", "大阪府", "大阪市北区", "梅田", "", "", "ｵｵｻｶﾌ", "ｵｵｻｶｼｷﾀｸ", "ｳﾒﾀﾞ"},
    {"_5400002", "大阪府", "大阪市中央区", "大阪城", "", "", "ｵｵｻｶﾌ", "ｵｵｻｶｼﾁｭｳｵｳｸ", "ｵｵｻｶｼﾞｮｳ"},
    {"_0600001", "北海道", "札幌市中央区", "北一条西", "", "", "ﾎｯｶｲﾄﾞｳ", "ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ", "ｷﾀ1ｼﾞｮｳﾆｼ"},
    {"_0010010", "北海道", "札幌市北区", "北十条西", "", "", "ﾎｯｶｲﾄﾞｳ", "ｻｯﾎﾟﾛｼｷﾀｸ", "ｷﾀ10ｼﾞｮｳﾆｼ"},
    {"_5097703", "岐阜県", "恵那市", "明智町", "", "", "ｷﾞﾌｹﾝ", "ｴﾅｼ", "ｱｹﾁﾁｮｳ"},
    {"_8500862", "長崎県", "長崎市", "出島町", "", "", "ﾅｶﾞｻｷｹﾝ", "ﾅｶﾞｻｷｼ", "ﾃﾞｼﾞﾏﾏﾁ"},
    {"_000info", "", "ver2.13 2024-02-29 2024-03-01", "", "", "", "", "", ""},
};

// The dictionary is built once and shared through the static paths, while each test gets its own
// Handle. Tests must therefore leave the file unchanged and write altered copies under other
// names.
class PostalApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new std::string(TempDir());
    mkdir((*s_dir + "/json").c_str(), 0700);
    // The rows are wrapped in a callback call, as an array of arrays with nine strings each.
    std::string text = "jQuery_jpostal_callback(\n[";
    for (size_t r = 0; r < sizeof kRows / sizeof kRows[0]; ++r) {
      text += r ? ",[" : "[";
      // Fields go in without escaping, so a row in kRows must not contain a double quote or a
      // backslash.
      for (int f = 0; f < 9; ++f) text += std::string(f ? ",\"" : "\"") + kRows[r][f] + "\"";
      text += "]";
    }
    text += "]\n);\n";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // writer starts.
    std::ofstream(*s_dir + "/json/100.json") << text;
    s_path = new std::string(*s_dir + "/postal.dic");
    // The writer receives the parent folder and not the json folder itself. Its normal output is
    // discarded, but its error output stays visible.
    std::string cmd = std::string("'") + ZV_MKPOSTAL + "' --source '" + *s_dir + "' --output '" + *s_path + "' >/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  }
  static void TearDownTestSuite() {
    delete s_dir;
    delete s_path;
  }
  // Tests start with the dictionary mounted, so one that wants to mount something else has to
  // unmount first.
  void SetUp() override { ASSERT_EQ(QPostDic_MountB(h.dic, s_path->c_str()), 0); }

  Handle h;
  static std::string *s_dir, *s_path;
};

std::string *PostalApi::s_dir = nullptr;
std::string *PostalApi::s_path = nullptr;

// The order of calls matters: the handle goes from mounted to unmounted and back, and the last
// status is read right after the call that set it.
TEST_F(PostalApi, MountingAnswersItsStatuses) {
  // A handle holds one dictionary, and mounting the same file again is refused too.
  EXPECT_EQ(QPostDic_MountB(h.dic, s_path->c_str()), QS_NoRoom);
  EXPECT_EQ(QPostDic_GetStatus(h.dic), QS_NoRoom);
  EXPECT_EQ(QPostDic_Unmount(h.dic), 0);
  EXPECT_EQ(QPostDic_Unmount(h.dic), QS_NoDictionary);
  EXPECT_EQ(QPostDic_MountB(h.dic, (*s_dir + "/none.dic").c_str()), QS_CannotOpen);
  std::u16string wpath = U16(s_path->c_str());
  EXPECT_EQ(QPostDic_MountW(h.dic, W(wpath.c_str())), 0);
  EXPECT_EQ(QPostDic_Unmount(h.dic), 0);
  EXPECT_EQ(QPostDic_MountW(h.dic, W(u"")), QS_Failed);

  Bytes b = ReadFile(*s_path);
  b[81] = '1';  // version "0100"
  WriteFile(*s_dir + "/v1.dic", b);
  // A refused mount leaves the handle without a dictionary. The next search then reports
  // QS_Failed, whereas a search that finds nothing in a mounted dictionary reports QS_NoData.
  EXPECT_EQ(QPostDic_MountB(h.dic, (*s_dir + "/v1.dic").c_str()), QS_BadDictionary);
  EXPECT_EQ(Search(h.dic, 48, "1000001"), nullptr);  // nothing is mounted
  EXPECT_EQ(QPostDic_GetStatus(h.dic), QS_Failed);
  char date[9];
  EXPECT_EQ(QPostDic_GetModifiedDate(h.dic, date), QS_Failed);

  // Deleting null is allowed, which List relies on after a search without a result.
  QPostDic_Delete(nullptr);
  QAdrList_Delete(nullptr);
  EXPECT_EQ(QPostDic_MountB(nullptr, s_path->c_str()), QS_NotReady);
  EXPECT_EQ(QAdrList_GetNum(nullptr), 0u);
}

TEST_F(PostalApi, SearchesAnswerListsAndStatuses) {
  List code(Search(h.dic, 48, "100-0001"));
  ASSERT_TRUE(code);
  EXPECT_EQ(QPostDic_GetStatus(h.dic), 0);
  EXPECT_EQ(Path(h.dic, code[0], 0x80), "東京都千代田区千代田");
  // Three failures are told apart: a usable key without a match gives QS_NoData, a key with
  // nothing to search for gives QS_EmptyInput, and an unknown mode gives QS_Failed.
  List none(Search(h.dic, 48, "9999999"));
  EXPECT_FALSE(none);
  EXPECT_EQ(QPostDic_GetStatus(h.dic), QS_NoData);
  List hangul(Search(h.dic, 16, "한국"));  // no Shift_JIS form
  EXPECT_FALSE(hangul);
  EXPECT_EQ(QPostDic_GetStatus(h.dic), QS_EmptyInput);
  List empty(Search(h.dic, 16, ""));
  EXPECT_FALSE(empty);
  EXPECT_EQ(QPostDic_GetStatus(h.dic), QS_EmptyInput);
  List badMode(Search(h.dic, 99, "千代田"));
  EXPECT_FALSE(badMode);
  EXPECT_EQ(QPostDic_GetStatus(h.dic), QS_Failed);

  // The postal code of an office leads to the node of the town it lies in: 1008111 and 1000001
  // give the same code.
  List office(Search(h.dic, 48, "1008111"));
  ASSERT_TRUE(office);
  EXPECT_EQ(Codes(office), Codes(code));

  uint8_t root[8] = {};
  List prefs(QPostDic_SearchB(h.dic, 65, root));
  // kRows names six prefectures. They are sorted by the number in the first byte of their code, so
  // index 2 holds 13 and index 5 holds 42.
  ASSERT_EQ(prefs.size(), 6u);
  // Reads the entries out of order to show that access does not depend on a walk from the front.
  for (uint32_t n : {5u, 2u, 3u, 0u, 4u}) EXPECT_NE(prefs[n], nullptr);
  EXPECT_EQ(prefs[5]->code[0], 42);
  EXPECT_EQ(prefs[2]->code[0], 13);
  EXPECT_EQ(prefs[3]->code[0], 21);
  EXPECT_EQ(prefs[6], nullptr);
  // A prefecture has no parent to list; the root is not returned as a node.
  List parent(QPostDic_SearchB(h.dic, 64, prefs[2]->code));
  EXPECT_FALSE(parent);
  EXPECT_EQ(QPostDic_GetStatus(h.dic), QS_NoData);
  // The answer describes the first code as seen from the second: the prefecture is the ancestor of
  // the town.
  EXPECT_EQ(QPostDic_GetRelation(h.dic, prefs[2]->code, code[0]->code), kQPostRelAncestor);
  EXPECT_EQ(QPostDic_GetRelation(h.dic, code[0]->code, prefs[2]->code), kQPostRelDescendant);
  EXPECT_EQ(QPostDic_GetRelation(h.dic, code[0]->code, code[0]->code), kQPostRelSame);
}

TEST_F(PostalApi, AddressDataByMode) {
  List l(Search(h.dic, 48, "1000001"));
  ASSERT_TRUE(l);
  // Mode 0 gives the node's own name. 0x80 adds the path above it, 0x10 puts spaces between the
  // levels and 0x01 drops the prefecture, so 0x91 gives 千代田区 千代田. The reading follows the same
  // bits, in hiragana although the rows hold half-width katakana.
  struct Case {
    uint16_t mode;
    const char *hyoki, *yomi;
  } cases[] = {
      {0x00, "千代田", "ちよだ"},
      {0x80, "東京都千代田区千代田", "とうきょうとちよだくちよだ"},
      {0x81, "千代田区千代田", "ちよだくちよだ"},
      {0x90, "東京都 千代田区 千代田", "とうきょうと ちよだく ちよだ"},
      {0x91, "千代田区 千代田", "ちよだく ちよだ"},
  };
  for (const Case &c : cases) {
    std::string yomi, post;
    EXPECT_EQ(Path(h.dic, l[0], c.mode, &yomi, &post), c.hyoki) << c.mode;
    EXPECT_EQ(yomi, c.yomi) << c.mode;
    EXPECT_EQ(post, "1000001");
  }
  QAdrData d;
  EXPECT_EQ(QPostDic_GetAdrData(h.dic, 0, l[0], nullptr), QS_Failed);
  EXPECT_EQ(QPostDic_GetAdrData(h.dic, 0, nullptr, &d), QS_Failed);
  char date[9];
  // The info row at the end of kRows holds two dates. The first is the source date; the second
  // answers for both modification and creation.
  ASSERT_EQ(QPostDic_GetSourceDate(h.dic, date), 0);
  EXPECT_STREQ(date, "20240229");
  ASSERT_EQ(QPostDic_GetModifiedDate(h.dic, date), 0);
  EXPECT_STREQ(date, "20240301");
  ASSERT_EQ(QPostDic_GetCreateDate(h.dic, date), 0);
  EXPECT_STREQ(date, "20240301");
}

TEST_F(PostalApi, PrefecturesAndSeparation) {
  // The second array has one bit set: 0x10 in byte 1 is bit 12 counted from zero, one less than
  // Tokyo's number 13.
  uint8_t set[6], tokyo[6] = {0, 0x10};
  ASSERT_EQ(QPostDic_GetPrefectures(h.dic, set), 0);
  EXPECT_EQ(QPostDic_SetPrefectures(h.dic, tokyo), 0);
  List osaka(Search(h.dic, 16, "大阪府大阪市北区梅田"));
  EXPECT_FALSE(osaka);
  // Restoring the saved selection brings the address back without mounting again, so the filter
  // works at search time.
  EXPECT_EQ(QPostDic_SetPrefectures(h.dic, set), 0);
  List again(Search(h.dic, 16, "大阪府大阪市北区梅田"));
  ASSERT_TRUE(again);
  EXPECT_EQ(Path(h.dic, again[0], 0x80), "大阪府大阪市北区梅田");

  QelAddressTray tray;
  std::u16string a = U16("北海道札幌市中央区北一条西２丁目");
  ASSERT_EQ(QPostDic_SeparateAdrW(h.dic, &tray, W(a.c_str())), 0);
  // 札幌市中央区 is one field in kRows but is split into city and ward here. Levels that are not used
  // come back empty, and what follows the last known name goes to rest with its full-width digit
  // kept.
  const char *want[7] = {"北海道", "札幌市", "中央区", "北一条西", "", "", ""};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(U8(tray.level[i]), want[i]) << i;
  EXPECT_EQ(U8(tray.rest), "２丁目");
  EXPECT_EQ(QPostDic_SeparateAdrW(h.dic, nullptr, W(a.c_str())), QS_Failed);
  EXPECT_EQ(QPostDic_SeparateAdrW(h.dic, &tray, W(u"")), QS_EmptyInput);
}

TEST_F(PostalApi, DamagedFixturesAnswerStatuses) { DamagedCopiesAnswerStatuses(*s_dir, ReadFile(*s_path), 300); }

// ---- the shipped dictionary ------------------------------------------------------------

class PostalShipped : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat st;
    // An absent file skips the test, but a file that exists and does not mount fails it.
    if (stat(ZV_POSTAL_DICT, &st) != 0)
      GTEST_SKIP() << "the shipped postal dictionary has not been built (" << ZV_POSTAL_DICT
                   << "): build the target postal_dictionary to run these checks";
    ASSERT_EQ(QPostDic_MountB(h.dic, ZV_POSTAL_DICT), 0);
  }
  Handle h;
};

TEST_F(PostalShipped, PostalCodeFormsGiveTheSameAddress) {
  List ref(Search(h.dic, 48, "1000001"));
  ASSERT_TRUE(ref);
  EXPECT_EQ(Path(h.dic, ref[0], 0x80), "東京都千代田区千代田");
  // Hyphens are ignored and full-width digits count like half-width ones.
  for (const char *key : {"100-0001", "１０００００１", "１００－０００１"}) {
    List l(Search(h.dic, 48, key));
    ASSERT_TRUE(l) << key;
    EXPECT_EQ(Codes(l), Codes(ref)) << key;
  }
  // One character that cannot be converted voids the whole key, even though the digits before it
  // could be.
  List bad(Search(h.dic, 48, "１００\xF0\x9F\x98\x80"));  // an emoji has no Shift_JIS form
  EXPECT_FALSE(bad);
  EXPECT_EQ(QPostDic_GetStatus(h.dic), QS_EmptyInput);
}

TEST_F(PostalShipped, KasumigasekiSpellingsAndReadingFindTheSameTowns) {
  List ref(Search(h.dic, 16, "霞が関"));
  ASSERT_TRUE(ref);
  bool tokyo = false;
  // Other towns may share the name, so the Tokyo one is looked for anywhere in the list.
  for (uint32_t i = 0; i < ref.size(); ++i) tokyo |= Path(h.dic, ref[i], 0x80) == "東京都千代田区霞が関";
  EXPECT_TRUE(tokyo);
  for (const char *key : {"霞ヶ関", "霞ケ関"}) {
    List l(Search(h.dic, 16, key));
    ASSERT_TRUE(l) << key;
    EXPECT_EQ(Codes(l), Codes(ref)) << key;
  }
  List yomi(Search(h.dic, 32, "かすみがせき"));
  ASSERT_TRUE(yomi);
  // This holds as long as no town with the same reading is written with other characters.
  EXPECT_EQ(Codes(yomi), Codes(ref));
}

TEST_F(PostalShipped, AddressDataGivesTheSpacedPath) {
  List l(Search(h.dic, 48, "1000001"));
  ASSERT_TRUE(l);
  std::string yomi;
  EXPECT_EQ(Path(h.dic, l[0], 0x90, &yomi), "東京都 千代田区 千代田");
  EXPECT_EQ(yomi, "とうきょうと ちよだく ちよだ");
  EXPECT_EQ(Path(h.dic, l[0], 0x91, &yomi), "千代田区 千代田");
  EXPECT_EQ(yomi, "ちよだく ちよだ");
  EXPECT_EQ(Path(h.dic, l[0], 0x00), "千代田");
}

TEST_F(PostalShipped, OsakaUmedaIsFoundByNotation) {
  List l(Search(h.dic, 16, "大阪府大阪市北区梅田"));
  ASSERT_TRUE(l);
  ASSERT_GE(l.size(), 1u);
  std::string post;
  // Each hit must be exactly this address. Afterwards post holds the code of the last hit, which
  // is why the list must not be empty.
  for (uint32_t i = 0; i < l.size(); ++i) EXPECT_EQ(Path(h.dic, l[i], 0x80, nullptr, &post), "大阪府大阪市北区梅田");
  EXPECT_EQ(post.substr(0, 3), "530");
}

TEST_F(PostalShipped, SeparateAdrSplitsASapporoAddress) {
  QelAddressTray tray;
  std::u16string a = U16("北海道札幌市中央区北一条西２丁目");
  ASSERT_EQ(QPostDic_SeparateAdrW(h.dic, &tray, W(a.c_str())), 0);
  const char *want[7] = {"北海道", "札幌市", "中央区", "北一条西", "", "", ""};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(U8(tray.level[i]), want[i]) << i;
  EXPECT_EQ(U8(tray.rest), "２丁目");
}

TEST_F(PostalShipped, WrongVersionSecondMountAndDamagedCopies) {
  EXPECT_EQ(QPostDic_MountB(h.dic, ZV_POSTAL_DICT), QS_NoRoom);
  std::string dir = TempDir();
  Bytes b = ReadFile(ZV_POSTAL_DICT);
  // Also makes sure that the file was read, before bytes 80 and 81 are changed and the copies are
  // cut.
  ASSERT_GT(b.size(), 100000u);
  Bytes v = b;
  v[80] = '0';
  v[81] = '3';
  WriteFile(dir + "/v3.dic", v);
  // A second handle is needed because h still holds the shipped dictionary and would answer
  // QS_NoRoom.
  Handle other;
  EXPECT_EQ(QPostDic_MountB(other.dic, (dir + "/v3.dic").c_str()), QS_BadDictionary);
  DamagedCopiesAnswerStatuses(dir, b, 20);
}

}  // namespace
