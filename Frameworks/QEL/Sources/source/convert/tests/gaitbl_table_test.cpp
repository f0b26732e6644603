// Concept table: the relation of two concepts, loading from a dictionary, a file region or
// memory, damaged tables, and source files made by the builder.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fixarea_fixture.h"
#include "qelfault.h"
#include "qelfile.h"
#include "qelgaitbl.h"
#include "qelyorei.h"

namespace t_convert_gaitbl_table_test {

using Paths = std::vector<std::string>;

// A table image for concepts 1..n (concepts[k-1] lists concept k's paths), made by the
// builder the dictionary tools use.
Bytes MakeTable(const std::vector<Paths> &concepts) {
  QGaiTblMaker maker(static_cast<uint16_t>(concepts.size()));
  EXPECT_EQ(maker.GetStatus(), 0u);
  for (size_t k = 0; k < concepts.size(); ++k)
    for (const std::string &p : concepts[k])
      EXPECT_EQ(maker.AddPath(static_cast<uint16_t>(k + 1), reinterpret_cast<const uint8_t *>(p.data()),
                              static_cast<int>(p.size())),
                0);
  uint8_t *image = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(maker.MakeImage(&image, &size), 0);
  Bytes out(image, image + size);
  QDeletePtr(image);
  return out;
}

// The relation as stated: q runs over second's paths; from second's last path on, p runs
// over first's later paths against that last path only. The first pair of which one is a
// prefix of the other answers.
int Reference(const std::vector<Paths> &concepts, uint16_t a, uint16_t b) {
  if (a == 0 || b == 0 || a > concepts.size() || b > concepts.size()) return 0;
  const Paths &ps = concepts[a - 1], &qs = concepts[b - 1];
  if (ps.empty() || qs.empty()) return 0;
  size_t i = 0, j = 0;
  for (;;) {
    const std::string &p = ps[i], &q = qs[j];
    if (p.compare(0, q.size(), q) == 0 || q.compare(0, p.size(), p) == 0)
      return static_cast<int>(q.size()) - static_cast<int>(p.size());
    if (j + 1 < qs.size())
      ++j;
    else if (i + 1 < ps.size())
      ++i;
    else
      return 0;
  }
}

// A small hierarchy: 1 > 2 > 3, 4 also under 2, 5 without paths, 6 apart, 7 and 8 related
// only through 7's second path and 8's first (met from 8's side only), 9 ending in an
// empty path.
const std::vector<Paths> kHierarchy = {
    {"\x01"},                          // 1
    {"\x01\x02"},                      // 2
    {"\x01\x02\x03"},                  // 3
    {"\x05\x06", "\x01\x02\x07"},      // 4
    {},                                // 5
    {"\x09"},                          // 6
    {"\x08\x01", "\x01\x02"},          // 7
    {"\x01\x02\x03\x04", "\x0A"},      // 8
    {"\x0B", std::string()},           // 9
};

class GaiTblTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = MakeTable(kHierarchy);
    ASSERT_EQ(table_.LoadImage(image_.data(), static_cast<uint32_t>(image_.size())), 0);
  }
  Bytes image_;
  QGaiTbl table_;
};

struct CmpCase {
  uint16_t a, b;
  int expected;
};

TEST_F(GaiTblTest, CmpGainenAnswersTheDepthDifferenceOfTheFirstRelatedPaths) {
  const CmpCase cases[] = {
      {1, 1, 0},  {3, 3, 0},  {4, 4, 0},               // a concept with itself
      {1, 3, 2},  {3, 1, -2}, {2, 3, 1},  {1, 2, 1},   // one path each
      {2, 4, 1},  {4, 2, -1}, {4, 1, -2},              // the second path of 4 lies under 2
      {1, 6, 0},  {6, 1, 0},                           // unrelated
      {7, 8, 0},                                       // 7's second path meets only 8's last
      {8, 7, -2},                                      // 8's first path against 7's second
      {9, 3, 3},  {3, 9, -3}, {9, 6, 1},               // an empty path is a prefix of any path
      {5, 1, 0},  {1, 5, 0},  {5, 5, 0},               // no paths
      {0, 1, 0},  {1, 0, 0},  {0, 0, 0}, {10, 1, 0}, {1, 10, 0}, {65535, 65535, 0},
  };
  for (const CmpCase &c : cases) {
    EXPECT_EQ(table_.CmpGainen(c.a, c.b), c.expected) << c.a << " " << c.b;
    EXPECT_EQ(Reference(kHierarchy, c.a, c.b), c.expected) << c.a << " " << c.b;
  }
}

TEST(GaiTbl, CmpGainenMatchesTheStatedRuleOnRandomHierarchies) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<Paths> concepts(1 + rng() % 40);
    for (Paths &paths : concepts) {
      const int n = static_cast<int>(rng() % 4);
      for (int i = 0; i < n; ++i) {
        std::string p(rng() % 6, '\0');
        for (char &c : p) c = static_cast<char>(1 + rng() % 3);  // few letters: many prefixes
        paths.push_back(p);
      }
    }
    const Bytes image = MakeTable(concepts);
    QGaiTbl table;
    ASSERT_EQ(table.LoadImage(image.data(), static_cast<uint32_t>(image.size())), 0);
    ASSERT_EQ(table.GetCount(), concepts.size());
    for (uint16_t a = 0; a <= concepts.size() + 1; ++a)
      for (uint16_t b = 0; b <= concepts.size() + 1; ++b)
        ASSERT_EQ(table.CmpGainen(a, b), Reference(concepts, a, b)) << round << ": " << a << " " << b;
  }
}

TEST_F(GaiTblTest, UsageExamplesScoreFifteenLessTheDistance) {
  // Kind-2 entries: relation 0x000001 with concept 1, relation 0x000002 with concept 6.
  const uint8_t entries[] = {0, 0, 1, 0, 1, 0, 0, 2, 0, 6};
  QYoreiB list(entries, sizeof entries);
  EXPECT_EQ(list.CmpData(1, 1, &table_), 15);  // the same concept
  EXPECT_EQ(list.CmpData(1, 3, &table_), 13);  // 3 lies two levels under 1
  EXPECT_EQ(list.CmpData(1, 4, &table_), 13);  // through 4's second path
  EXPECT_EQ(list.CmpData(2, 3, &table_), 0);   // 6 is unrelated
  EXPECT_EQ(list.CmpData(1, 5, &table_), 0);   // no paths
}

TEST(GaiTbl, EmptyTableAnswersNoRelation) {
  QGaiTbl table;
  EXPECT_FALSE(table.HasTable());
  EXPECT_EQ(table.CmpGainen(1, 1), 0);
  const uint8_t none[] = {0, 0};
  ASSERT_EQ(table.LoadImage(none, sizeof none), 0);
  EXPECT_TRUE(table.HasTable());
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_EQ(table.CmpGainen(1, 1), 0);
}

TEST(GaiTbl, DamagedTablesAreRefused) {
  struct Damaged {
    const char *what;
    Bytes image;
  };
  const Damaged cases[] = {
      {"one byte", {0x00}},
      {"offset table cut short", {0x00, 0x03, 0x00, 0x08, 0x00, 0x00}},
      {"path list beyond the end", {0x00, 0x01, 0x00, 0x09, 0x01}},
      {"offset pointing at the end", {0x00, 0x01, 0x00, 0x04}},
      {"path longer than the rest", {0x00, 0x01, 0x00, 0x04, 0x05, 0x01, 0x02}},
      {"following path missing", {0x00, 0x01, 0x00, 0x04, 0x81, 0x01}},
      {"following path cut short", {0x00, 0x01, 0x00, 0x04, 0x81, 0x01, 0x02, 0x01}},
      {"second concept damaged", {0x00, 0x02, 0x00, 0x06, 0x00, 0x08, 0x01, 0x01, 0x7F}},
  };
  for (const Damaged &c : cases) {
    QGaiTbl table;
    EXPECT_EQ(table.LoadImage(c.image.data(), static_cast<uint32_t>(c.image.size())), QS_BadDictionary) << c.what;
    EXPECT_FALSE(table.HasTable()) << c.what;
    EXPECT_EQ(table.CmpGainen(1, 1), 0) << c.what;
  }
  QGaiTbl table;
  EXPECT_EQ(table.LoadImage(nullptr, 4), QS_BadArgument);
  const uint8_t two[] = {0, 0};
  EXPECT_EQ(table.LoadImage(two, 0), QS_BadArgument);
}

TEST(GaiTbl, SharedAndOverlappingPathListsAreAccepted) {
  // Concepts 1 and 2 share one list; concept 3 starts inside it, at its second path.
  const Bytes image = {0x00, 0x03, 0x00, 0x08, 0x00, 0x08, 0x00, 0x0A, 0x81, 0x01, 0x02, 0x01, 0x02};
  QGaiTbl table;
  ASSERT_EQ(table.LoadImage(image.data(), static_cast<uint32_t>(image.size())), 0);
  EXPECT_EQ(table.CmpGainen(1, 2), 0);
  EXPECT_EQ(table.CmpGainen(3, 1), -1);  // [01 02] against [01]
  EXPECT_EQ(table.CmpGainen(1, 3), 1);
}

TEST_F(GaiTblTest, ReloadingDropsThePreviousTable) {
  const Bytes other = MakeTable({{"\x07"}, {"\x07\x07\x07"}});
  ASSERT_EQ(table_.LoadImage(other.data(), static_cast<uint32_t>(other.size())), 0);
  EXPECT_EQ(table_.GetCount(), 2);
  EXPECT_EQ(table_.CmpGainen(1, 2), 2);
  EXPECT_EQ(table_.CmpGainen(1, 3), 0);
  const uint8_t bad[] = {0x00, 0x05};
  EXPECT_EQ(table_.LoadImage(bad, sizeof bad), QS_BadDictionary);
  EXPECT_EQ(table_.CmpGainen(1, 2), 0);
}

TEST(GaiTbl, LoadDataReadsFixedAreaOneOfTheDictionary) {
  FakeFixDic dic;
  dic.areas[1] = MakeTable(kHierarchy);
  dic.areas[3] = Bytes(40, 0);
  QGaiTbl table;
  ASSERT_EQ(table.LoadData(&dic), 0);
  EXPECT_EQ(dic.asked, std::vector<int>{1});
  EXPECT_EQ(table.CmpGainen(1, 3), 2);

  EXPECT_EQ(table.LoadData(static_cast<FakeFixDic *>(nullptr)), QS_BadArgument);
  EXPECT_FALSE(table.HasTable());

  FakeFixDic empty;
  EXPECT_EQ(table.LoadData(&empty), QS_BadArgument);
  dic.readStatus = QS_ReadError;
  EXPECT_EQ(table.LoadData(&dic), QS_ReadError);
  EXPECT_FALSE(table.HasTable());
}

TEST(GaiTbl, LoadDataReadsAFileRegion) {
  FixTempDir dir;
  const std::string source = dir.Path("gainen.tbl");
  QGaiTblMaker maker(static_cast<uint16_t>(kHierarchy.size()));
  for (size_t k = 0; k < kHierarchy.size(); ++k)
    for (const std::string &p : kHierarchy[k])
      maker.AddPath(static_cast<uint16_t>(k + 1), reinterpret_cast<const uint8_t *>(p.data()),
                    static_cast<int>(p.size()));
  ASSERT_EQ(maker.WriteFile(source.c_str()), 0);
  EXPECT_EQ(FileMode(source), 0600u);
  const Bytes image = ReadWhole(source);
  EXPECT_EQ(image, MakeTable(kHierarchy));

  // The table as the dictionary file holds it: somewhere inside, between other bytes.
  Bytes file(300, 0xEE);
  AppendBytes(file, image);
  file.resize(file.size() + 17, 0xEE);
  const std::string dicPath = dir.Path("main.dic");
  WriteWhole(dicPath, file);

  QFStream stream(dicPath.c_str(), QFileRead);
  ASSERT_EQ(stream.GetStatus(), 0u);
  QGaiTbl table;
  const uint32_t size = static_cast<uint32_t>(image.size());
  ASSERT_EQ(table.LoadData(stream, 300, size), 0);
  EXPECT_EQ(table.CmpGainen(8, 7), -2);

  EXPECT_EQ(table.LoadData(stream, 300 + 18, size), QS_EndOfFile);  // past the end
  EXPECT_FALSE(table.HasTable());
  EXPECT_EQ(table.LoadData(stream, 0, 0xFFFFFFFFu), QS_EndOfFile);
  EXPECT_EQ(table.LoadData(stream, 300, 0), QS_BadArgument);
  {
    QFaultScope faults;
    QFaultArm(QFaultRead, 1);
    EXPECT_EQ(table.LoadData(stream, 300, size), QS_ReadError);
    EXPECT_FALSE(table.HasTable());
  }
  EXPECT_EQ(table.LoadData(stream, 301, size - 1), QS_BadDictionary);  // misplaced region
}

TEST(GaiTblMaker, RefusesWhatTheFormatCannotHold) {
  QGaiTblMaker maker(2);
  const uint8_t path[128] = {1};
  EXPECT_EQ(maker.AddPath(0, path, 1), QS_BadArgument);
  EXPECT_EQ(maker.AddPath(3, path, 1), QS_BadArgument);
  EXPECT_EQ(maker.AddPath(1, path, 128), QS_BadArgument);
  EXPECT_EQ(maker.AddPath(1, path, -1), QS_BadArgument);
  EXPECT_EQ(maker.AddPath(1, nullptr, 1), QS_BadArgument);
  EXPECT_EQ(maker.AddPath(1, nullptr, 0), 0);
  EXPECT_EQ(maker.WriteFile(nullptr), QS_BadArgument);

  // Path lists must start within 16-bit offsets: 600 paths of 127 bytes fill them.
  QGaiTblMaker big(2);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(big.AddPath(1, path, 127), 0);
  ASSERT_EQ(big.AddPath(2, path, 1), 0);
  uint8_t *image = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(big.MakeImage(&image, &size), QS_BufferTooSmall);
  EXPECT_EQ(image, nullptr);

  // The last list may end beyond 65535 as long as it starts within it.
  QGaiTblMaker last(1);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(last.AddPath(1, path, 127), 0);
  ASSERT_EQ(last.MakeImage(&image, &size), 0);
  EXPECT_GT(size, 65536u);
  QGaiTbl table;
  EXPECT_EQ(table.LoadImage(image, size), 0);
  EXPECT_EQ(table.CmpGainen(1, 1), 0);
  QDeletePtr(image);
}

}  // namespace
