// zv-mkradicals on a small KANJIDIC2 and CJKRadicals.txt written here: names, kana names,
// faces, stroke counts and a reproducible file.
#include "ZvPlist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Each character drives one branch of the tool. 一 has readings but no rad_name, 丨 has a rad_name,
// and 主 and 丸 are filed under radical 3, whose own ideograph 丶 is left out on purpose. 丸 gives two
// stroke counts, of which the first counts. 乂 names its radical ノ and の, which become one name
// once katakana is folded, and its nelson_c value must be ignored.
const char kKanjidic[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<kanjidic2>
<header><file_version>4</file_version><database_version>2022-235</database_version><date_of_creation>2022-08-23</date_of_creation></header>
<character><literal>一</literal>
<radical><rad_value rad_type="classical">1</rad_value></radical>
<misc><stroke_count>1</stroke_count></misc>
<reading_meaning><rmgroup><reading r_type="ja_on">イチ</reading><reading r_type="ja_on">イツ</reading>
<reading r_type="ja_kun">ひと-</reading><reading r_type="ja_kun">ひと.つ</reading></rmgroup></reading_meaning>
</character>
<character><literal>丨</literal>
<radical><rad_value rad_type="classical">2</rad_value></radical>
<misc><stroke_count>1</stroke_count><rad_name>ぼう</rad_name></misc>
</character>
<character><literal>主</literal>
<radical><rad_value rad_type="classical">3</rad_value></radical>
<misc><stroke_count>5</stroke_count></misc>
</character>
<character><literal>丸</literal>
<radical><rad_value rad_type="classical">3</rad_value></radical>
<misc><stroke_count>3</stroke_count><stroke_count>4</stroke_count></misc>
</character>
<character><literal>乂</literal>
<radical><rad_value rad_type="classical">4</rad_value><rad_value rad_type="nelson_c">4</rad_value></radical>
<misc><stroke_count>2</stroke_count><rad_name>ノ</rad_name><rad_name>の</rad_name></misc>
</character>
<character><literal>乙</literal>
<radical><rad_value rad_type="classical">5</rad_value></radical>
<misc><stroke_count>1</stroke_count><rad_name>おつ</rad_name></misc>
</character>
</kanjidic2>
)";

// Radical 5 is left out although 乙 is filed under it, since entries come from this list and not
// from the characters. In the last line the apostrophe stops the number pattern after 9, so the
// line is skipped.
const char kRadicals[] = R"(# CJKRadicals fixture
1; 2F00; 4E00
2; 2F01; 4E28
3; 2F02; 4E36
4; 2F03; 4E3F
9'; 2E85; 4EBB
)";

// A missing or non-array "Names" gives an empty list, and an element that is not a string becomes
// "?", so a malformed entry shows up as a mismatch.
std::vector<std::string> Names(const ZvPlistValue &entry) {
  std::vector<std::string> out;
  const ZvPlistValue *names = entry.get("Names");
  if (names && names->arrayValue())
    for (const ZvPlistValue &n : *names->arrayValue()) out.push_back(n.stringValue() ? *n.stringValue() : "?");
  return out;
}

// A file that cannot be opened reads as an empty string, so both runs must be known to have
// succeeded before their outputs are compared.
std::string Read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MkRadicals, NamesStrokesFacesAndReproducibleOutput) {
  // mkdtemp replaces the X's in place, so this has to be a writable array.
  char pattern[] = "/tmp/zvradicals-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  // The temporary streams close at the end of each statement, so both files are complete before
  // the tool starts.
  std::ofstream(dir + "/kanjidic2.xml") << kKanjidic;
  std::ofstream(dir + "/CJKRadicals.txt") << kRadicals;
  auto run = [&](const std::string &out) {
    const std::string cmd = std::string(ZV_MKRADICALS) + " --kanjidic " + dir + "/kanjidic2.xml --radicals " + dir +
                            "/CJKRadicals.txt --output " + out + " > /dev/null";
    return std::system(cmd.c_str());
  };
  ASSERT_EQ(run(dir + "/a.plist"), 0);
  ASSERT_EQ(run(dir + "/b.plist"), 0);
  EXPECT_EQ(Read(dir + "/a.plist"), Read(dir + "/b.plist"));

  ZvPlistValue root;
  ASSERT_TRUE(ZvPlistReadFile(dir + "/a.plist", &root));
  ASSERT_NE(root.dictionaryValue(), nullptr);
  // Keys are the radical number times 16 in four digits: radical 3 gives "0048".
  std::vector<std::string> keys;
  for (const auto &[k, v] : *root.dictionaryValue()) keys.push_back(k);
  // Radical 5 has no face in CJKRadicals.txt: never listed; the supplement's form is no radical.
  EXPECT_EQ(keys, (std::vector<std::string>{"0016", "0032", "0048", "0064"}));

  // For radical 1, "ひと-" and "ひと.つ" both reduce to ひと, which is kept once. For radical 3, the
  // fewest of 5 and 3 strokes is 3.
  struct Expect {
    const char *key;
    std::vector<std::string> names;
    int64_t stroke;
    const char *face;
  } expects[] = {
      {"0016", {"ひと", "いち", "いつ"}, 1, "一"},  // no radical name: kun stems, then on readings
      {"0032", {"ぼう"}, 1, "丨"},                  // the radical name
      {"0048", {"丶"}, 3, "丶"},   // no readings: the ideograph; not in KANJIDIC2: fewest strokes filed
      {"0064", {"の"}, 2, "丿"},   // katakana names in hiragana, once
  };
  for (const Expect &e : expects) {
    const ZvPlistValue *entry = root.get(e.key);
    ASSERT_NE(entry, nullptr) << e.key;
    EXPECT_EQ(Names(*entry), e.names) << e.key;
    int64_t stroke = 0;
    // Asserted because the next line dereferences the value.
    ASSERT_NE(entry->get("Stroke"), nullptr);
    EXPECT_TRUE(entry->get("Stroke")->integerValue(&stroke));
    EXPECT_EQ(stroke, e.stroke) << e.key;
    ASSERT_NE(entry->get("Face"), nullptr);
    EXPECT_EQ(*entry->get("Face")->stringValue(), e.face) << e.key;
  }

  // A source that cannot be read fails without writing.
  const std::string bad = std::string(ZV_MKRADICALS) + " --kanjidic " + dir + "/none.xml --radicals " + dir +
                          "/CJKRadicals.txt --output " + dir + "/c.plist 2> /dev/null";
  // The tool parses both sources before it writes, so a failed read leaves no output file behind.
  EXPECT_NE(std::system(bad.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/c.plist"));
  std::filesystem::remove_all(dir);
}

}  // namespace
