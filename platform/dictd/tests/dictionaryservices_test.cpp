// The dictd dictionaries of the dictionary services.
#include "Votra/VoDictionaryServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <zlib.h>

namespace {

struct DictdFolder : ::testing::Test {
  void SetUp() override {
    std::string dir = (std::filesystem::temp_directory_path() / "zv-dictd-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(dir.data()));
    folder = dir;
    // The second folder does not exist, so every listing also shows that a missing folder is
    // passed over.
    VoDictionaryServices::setSearchFolders({folder, folder + "/missing"});
  }
  void TearDown() override {
    // The folder list is static and outlives the fixture; emptying it keeps later listings away
    // from the deleted folder.
    VoDictionaryServices::setSearchFolders({});
    std::filesystem::remove_all(folder);
  }
  void write(const std::string &name, const std::string &content) { std::ofstream(folder + "/" + name, std::ios::binary) << content; }
  std::string folder;
};

TEST_F(DictdFolder, ListsJapaneseDictionariesByNameOrInformationAndFindsHeadwords) {
  // Offsets and lengths in dictd's base 64: "A" 0, "S" 18, "O" 14.
  std::string info = "00-database-info\n";  // 17 bytes
  // In this base 64 "h" is 33 and "E" is 4: the three bytes of the headword's text and its line
  // end.
  write("wadoku.index", "00-database-info\tA\th\n語\th\tE\n");  // info: 0..33; 語 at 33
  write("wadoku.dict", "A Japanese-German dictionary.\n   語\n");
  // No information entry here, so the name alone has to mark it as Japanese.
  write("ja-en.index", "漢字\tA\tB\n");
  write("ja-en.dict", "x");
  write("en-fr.index", "word\tA\tB\n");
  write("en-fr.dict", "x");
  write("orphan.index", "word\tA\tB\n");  // no .dict: not listed
  // A dictzip-compressed .dict.dz is read as well.
  write("plain.index", "00-database-info\tA\tO\nhon\tO\tB\n");
  {
    gzFile gz = gzopen((folder + "/plain.dict.dz").c_str(), "wb");
    // The name "plain" says nothing about the language, so the answer rests on the decompressed
    // text. The entry's 14 bytes cover the nine of 日本語 and five more.
    std::string body = "日本語 English\nx";
    gzwrite(gz, body.data(), static_cast<unsigned>(body.size()));
    gzclose(gz);
  }
  auto all = VoDictionaryServices::copyAvailableDictionaries();
  std::vector<std::string> names;
  std::vector<bool> japanese;
  for (const auto &d : all) {
    names.push_back(VoDictionaryServices::name(d));
    japanese.push_back(VoDictionaryServices::isJapaneseDictionary(d));
    EXPECT_FALSE(VoDictionaryServices::isNetworkService(d));
  }
  // Sorted by name, which is what makes all[1] "ja-en" and all[3] "wadoku" below.
  EXPECT_EQ(names, (std::vector<std::string>{"en-fr", "ja-en", "plain", "wadoku"}));
  EXPECT_EQ(japanese, (std::vector<bool>{false, true, true, true}));
  EXPECT_TRUE(VoDictionaryServices::find("漢字", all[1]));
  EXPECT_FALSE(VoDictionaryServices::find("漢", all[1]));  // exact headwords only
  EXPECT_FALSE(VoDictionaryServices::find("00-database-info", all[3]));
  EXPECT_TRUE(VoDictionaryServices::find("語", all[3]));
  EXPECT_FALSE(VoDictionaryServices::find("", all[3]));
}

}  // namespace
