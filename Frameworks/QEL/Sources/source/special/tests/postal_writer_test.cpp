// The postal dictionary writer: reading the package's rows, and what the units become.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "postal_fixture.h"
#include "qelpostdic.h"

using namespace postal_test;

namespace t_special_postal_writer_test {

TEST(PostalWriter, ReadsJsonpRowsAndTheInfoRow) {
  std::vector<zvpostal::SourceRow> rows;
  zvpostal::SourceInfo info;
  std::string error;
  // One address row and one info row in a callback wrapper. The escaped quote and backslash in the
  // city reading check unescaping, and the leading underscore must be gone from the code. The info
  // row fills info instead of adding to rows, so only one row is expected; its first date becomes
  // info.data and its second info.release.
  const std::string text =
      "jQuery_jpostal_callback(\n[[\"_1000001\",\"\\u6771\\u4eac\\u90fd\",\"\\u5343\\u4ee3\\u7530\\u533a\","
      "\"\\u5343\\u4ee3\\u7530\",\"\",\"\",\"\\uff84\\uff73\\uff77\\uff6e\\uff73\\uff84\",\"a\\\"b\\\\c\",\"\"],"
      "[\"_000info\",\"\",\"ver2.13 2025-09-25 2025-09-30\",\"\",\"\",\"\",\"\",\"\",\"\"]]\n);\n";
  ASSERT_TRUE(zvpostal::ParseJpostal(text, &rows, &info, &error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].code, "1000001");
  EXPECT_EQ(rows[0].pref, "東京都");
  EXPECT_EQ(rows[0].city, "千代田区");
  EXPECT_EQ(rows[0].prefKana, "ﾄｳｷｮｳﾄ");
  EXPECT_EQ(rows[0].cityKana, "a\"b\\c");
  EXPECT_EQ(info.data.year, 2025);
  EXPECT_EQ(info.data.day, 25);
  EXPECT_EQ(info.release.month, 9);
  EXPECT_EQ(info.release.day, 30);

  for (const char *bad : {"callback([[\"_1\",\"2\"]])", "callback([[\"_1\",", "callback([[\"\\u12\"]])", "nothing"}) {
    std::vector<zvpostal::SourceRow> r;
    EXPECT_FALSE(zvpostal::ParseJpostal(bad, &r, nullptr, &error)) << bad;
  }
  EXPECT_FALSE(zvpostal::ReadJpostalDir("/nonexistent/postal", &rows, &info, &error));
}

TEST(PostalWriter, RefusesWhatTheFormatCannotHold) {
  std::vector<uint8_t> out;
  std::string error;
  zvpostal::WriterOptions opt;
  // The rows are the same ones that build with default options further down, so only the block
  // size can cause this refusal.
  opt.blockSize = 32;
  EXPECT_FALSE(zvpostal::BuildPostalDictionary(Rows(), opt, &out, nullptr, &error));
  // A notation without a Shift_JIS form.
  auto rows = Rows();
  rows.push_back(Row("1000099", "東京都", "千代田区", "한국", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ﾊﾝｸﾞｸ"));
  EXPECT_FALSE(zvpostal::BuildPostalDictionary(rows, {}, &out, nullptr, &error));
  // Checking the message makes sure that the build failed on the character and not for some other
  // reason.
  EXPECT_NE(error.find("Shift_JIS"), std::string::npos) << error;
  // Rows without a prefecture, or with a town but no reading, are left out and counted.
  rows = Rows();
  rows.push_back(Row("1000098", "", "千代田区", "X", "", "", ""));
  rows.push_back(Row("1000097", "東京都", "千代田区", "番町", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", ""));
  zvpostal::WriterStats stats;
  ASSERT_TRUE(zvpostal::BuildPostalDictionary(rows, {}, &out, &stats, &error)) << error;
  EXPECT_EQ(stats.skipped, 2u);
  EXPECT_EQ(stats.officeCodes, 1u);
  EXPECT_EQ(stats.shortCodes, 1u);
  // The literal has 15 characters, so comparing 16 bytes also checks the zero byte after them.
  EXPECT_EQ(memcmp(out.data(), "$OXTA_POST_DICT", 16), 0);
}

TEST(PostalWriter, WritesThroughATemporaryFile) {
  std::string dir = TempDir(), error;
  std::string path = WriteBytes(dir, "a.dic", {1, 2, 3});
  // The second write uses the same name with shorter contents. Reading back exactly two bytes,
  // though four are asked for, shows that nothing of the old three-byte file remains.
  ASSERT_EQ(WriteBytes(dir, "a.dic", {4, 5}), path);
  FILE *f = fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  uint8_t buf[4];
  EXPECT_EQ(fread(buf, 1, 4, f), 2u);
  fclose(f);
  // A missing parent directory is reported as a failure; it is not created.
  EXPECT_FALSE(zvpostal::WriteFileAtomic(dir + "/missing/a.dic", {1}, &error));
}

TEST(PostalWriter, LongNamesAreCutAtACharacterInTheTray) {
  auto rows = Rows();
  // A town of 20 kana: 40 bytes, more than a tray field holds.
  rows.push_back(Row("8500999", "長崎県", "長崎市", "あいうえおかきくけこさしすせそたちつてと", "ﾅｶﾞｻｷｹﾝ", "ﾅｶﾞｻｷｼ",
                     "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄ"));
  std::string dir = TempDir();
  std::string path = WriteBytes(dir, "long.dic", BuildBytes(rows));
  PostDic dic;
  ASSERT_EQ(dic.Mount(path.c_str()), 0u);
  AddressTray tray;
  std::string address = Sj("長崎県長崎市あいうえおかきくけこさしすせそたちつてと１番");
  // The level field takes 32 bytes, which is 16 two-byte kana. The four kana that do not fit are
  // not lost: they open the rest, ahead of １番.
  ASSERT_EQ(dic.SeparateAdr(&tray, address.c_str()), 0u);
  EXPECT_EQ(strlen(tray.level[3]), 32u);
  EXPECT_EQ(U8(tray.level[3]), "あいうえおかきくけこさしすせそた");
  EXPECT_EQ(U8(tray.rest), "ちつてと１番");
}

TEST(PostalStatus, InternalCodesMapToEngineCodes) {
  struct Case {
    uint32_t internal;
    // The mapping is not one to one, so an engine code cannot be turned back: 1 and 259 both
    // become 1, and 1025 becomes 0 just as 0 does. Codes 264 and 7 both give 999.
    int32_t engine;
  } cases[] = {{0, 0},       {1, 1},       {16, 31},     {17, 11},     {257, 23},    {259, 1},
               {260, 25},    {261, 26},    {263, 24},    {512, 46},    {513, 213},   {514, 45},
               {515, 211},   {768, 203},   {769, 202},   {770, 205},   {1024, 212},  {1025, 0},
               {264, 999},   {7, 999}};
  for (const Case &c : cases) EXPECT_EQ(PostRetValConvert(c.internal), c.engine) << c.internal;
}

}  // namespace
