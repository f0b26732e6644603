// The character-information text: codes of every kind of chosen character, the kanji lines
// from the single-kanji dictionary and the engine's lists, the template filled and cleaned.
#include "support/hwapp_support.h"

#include "ZvLog.h"

#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

using Attributes = std::map<std::string, std::string>;

std::string Dump(const Attributes &a) {
  std::string s;
  for (auto &[k, v] : a) s += k + " = " + v + "\n";
  return s;
}

class CharInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    hwapp::ResetDefaults();
    controller = std::make_unique<VoHandWritingController>(hwapp::Resources());
  }
  Attributes Of(const VoHWText &t) {
    controller->setCharacter(t);
    return controller->attributes();
  }
  Attributes Of(const std::u16string &s) { return Of(VoHWText::plain(s)); }
  std::unique_ptr<VoHandWritingController> controller;
};

TEST_F(CharInfo, KanjiWithItsDictionaryRecord) {
  Attributes a = Of(u"葛");
  // Codes: Unicode's name, UTF-8 by hand, Shift_JIS and JIS X 0213 from the JIS tables.
  EXPECT_EQ(a["%%NAME%%"], "CJK UNIFIED IDEOGRAPH-845B") << Dump(a);
  EXPECT_EQ(a["%%UNICODE%%"], "U+845B");
  EXPECT_EQ(a["%%UTF8%%"], "E8 91 9B");
  EXPECT_EQ(a["%%SHIFT-JIS%%"], "8A8B");
  EXPECT_EQ(a["%%MEN-KU-TEN%%"], "1-19-75");
  // KANJIDIC2: on カツ, カチ; kun つづら, くず; 11 strokes; level 1, joyo, beyond primary school.
  EXPECT_EQ(a["%%ON-YOMI%%"], "カツ, カチ");
  EXPECT_NE(a["%%KUN-YOMI%%"].find("ツヅラ"), std::string::npos) << Dump(a);
  EXPECT_NE(a["%%KUN-YOMI%%"].find("クズ"), std::string::npos);
  EXPECT_EQ(a["%%RADICAL%%"], "くさかんむり, そうこう");
  EXPECT_EQ(a["%%STROKES%%"], "11画");
  EXPECT_EQ(a["%%JIS-LEVEL%%"], "第1水準");
  EXPECT_EQ(a["%%JOYO%%"], "常用漢字");
  EXPECT_EQ(a["%%GRADE%%"], "中学校以上");
  EXPECT_EQ(a["%%JINMEI%%"], "使用可");
  EXPECT_EQ(a.count("%%TOKU-YOMI%%"), 0u);

  std::string text = hwapp::Utf8(controller->infoString().string());
  EXPECT_NE(text.find("文字名\tCJK UNIFIED IDEOGRAPH-845B\n"), std::string::npos) << text;
  EXPECT_NE(text.find("画数\t11画\n"), std::string::npos);
  EXPECT_NE(text.find("特別な読み\t-\n"), std::string::npos);  // no value: "-"
  EXPECT_EQ(text.find("%%"), std::string::npos);
  // The view shows the same text.
  EXPECT_EQ(controller->infoTextView()->string(), controller->infoString().string());
}

TEST_F(CharInfo, EmptyCharacterReadsDashEverywhere) {
  EXPECT_TRUE(Of(u"").empty());
  std::string text = hwapp::Utf8(controller->infoString().string());
  size_t lines = 0;
  for (size_t p = 0; (p = text.find('\t', p)) != std::string::npos; ++p) {
    ++lines;
    EXPECT_EQ(text.substr(p + 1, 2), "-\n") << text;
  }
  EXPECT_EQ(lines, 16u);
}

TEST_F(CharInfo, CodesOfOtherCharacters) {
  Attributes a = Of(u"あ");  // no record, but kana may be used in names
  EXPECT_EQ(a["%%JINMEI%%"], "使用可") << Dump(a);
  EXPECT_EQ(a["%%UTF8%%"], "E3 81 82");
  EXPECT_EQ(a.count("%%STROKES%%"), 0u);

  a = Of(u"A");
  EXPECT_EQ(a["%%NAME%%"], "LATIN CAPITAL LETTER A");
  EXPECT_EQ(a["%%UNICODE%%"], "U+0041");
  EXPECT_EQ(a["%%UTF8%%"], "41");
  EXPECT_EQ(a["%%SHIFT-JIS%%"], "0041");
  EXPECT_EQ(a["%%JINMEI%%"], "使用不可");

  a = Of(u"\U00020B9F");  // 𠮟, a supplementary-plane kanji
  EXPECT_EQ(a["%%UNICODE%%"], "U+20B9F(U+D842 U+DF9F)") << Dump(a);
  EXPECT_EQ(a["%%UTF8%%"], "F0 A0 AE 9F");

  // Adobe-Japan1 identifiers follow the preference font's glyphs only for such a font.
  EXPECT_EQ(a["%%ADOBE-JAPAN-1%%"], "- -");
}

TEST_F(CharInfo, GlyphCharacters) {
  // A glyph named by an Adobe-Japan1 CID: no name, no kanji lines, a dash per unit.
  VoHWText cid{VoAttributedString(u"葛"), true};
  cid.value.setGlyphInfo(0, 1, VoGlyphInfo{7652, 3, u"葛"});
  Attributes a = Of(cid);
  EXPECT_EQ(a.count("%%NAME%%"), 0u) << Dump(a);
  EXPECT_EQ(a.count("%%STROKES%%"), 0u);
  EXPECT_EQ(a["%%UNICODE%%"], "-");
  EXPECT_EQ(a["%%ADOBE-JAPAN-1%%"], "7652");
  EXPECT_EQ(a["%%SHIFT-JIS%%"], "-");
  EXPECT_EQ(a["%%MEN-KU-TEN%%"], "-");

  // A glyph of a variation sequence lists both code points and every UTF-8 byte.
  VoHWText seq = VoHWCharacter(62001, 0, u"葛\U000E0101", hwapp::Noto()).character();
  a = Of(seq);
  EXPECT_EQ(a["%%UNICODE%%"], "U+845B U+E0101(U+DB40 U+DD01)") << Dump(a);
  EXPECT_EQ(a["%%UTF8%%"], "E8 91 9B F3 A0 84 81");
  EXPECT_EQ(a["%%SHIFT-JIS%%"], "- - -");
  EXPECT_EQ(a["%%ADOBE-JAPAN-1%%"], "-");  // collection 0: no Adobe-Japan1 identifier
}

class GradeChanges : public CharInfo {
 protected:
  void SetUp() override {
    hwapp::ResetDefaults();
    folder = hwapp::TempDir();
    VoHWResources r = hwapp::Resources();
    for (const char *f : {"RadicalAttributes.plist", "JapaneseNames.plist"})
      std::filesystem::copy_file(r.engineFolder + "/" + f, folder + "/" + f);
    // 愛 (grade 4) moves to grade 5; 葛 (after primary school) comes into grade 4.
    std::ofstream(folder + "/GakunenChanges.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>changes_2017</key><dict>
<key>Grade-4</key><dict><key>ADDITIONS</key><array><string>葛</string></array>
<key>DELETIONS</key><array><string>愛</string></array></dict>
<key>Grade-5</key><dict><key>ADDITIONS</key><array><string>愛</string></array>
<key>DELETIONS</key><array/></dict>
</dict></dict></plist>)";
    r.engineFolder = folder;
    controller = std::make_unique<VoHandWritingController>(r);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string folder;
};

TEST_F(GradeChanges, OldGradeFirstThenTheNewOne) {
  EXPECT_EQ(Of(u"愛")["%%GRADE%%"], "小学4年 / 小学5年（新）");
  EXPECT_EQ(Of(u"葛")["%%GRADE%%"], "中学校以上 / 小学4年（新）");
  EXPECT_EQ(Of(u"木")["%%GRADE%%"], "小学1年");
}

std::mutex g_logLock;
std::vector<std::string> g_log;

TEST_F(CharInfo, WithoutTheEngineFilesOnlyTheCodesAreFilled) {
  VoHWResources r = hwapp::Resources();
  r.engineFolder = "/nonexistent/zv-engine";
  VoHandWritingController c(r);
  ZvLogSetSink([](int, const char *, const char *line) {
    std::lock_guard<std::mutex> l(g_logLock);
    g_log.push_back(line);
  });
  c.setCharacter(VoHWText::plain(u"葛"));
  Attributes a = c.attributes();
  ZvLogSetSink(nullptr);
  EXPECT_EQ(a["%%SHIFT-JIS%%"], "8A8B");
  EXPECT_EQ(a["%%NAME%%"], "CJK UNIFIED IDEOGRAPH-845B");
  EXPECT_EQ(a.count("%%STROKES%%"), 0u);
  EXPECT_EQ(a.count("%%JINMEI%%"), 0u);
  std::lock_guard<std::mutex> l(g_logLock);
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "QEL.framework is not found"), g_log.end());
}

}  // namespace
