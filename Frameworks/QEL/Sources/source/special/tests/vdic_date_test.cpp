// Dates and times, the reading as typed, and unknown words.
#include <gtest/gtest.h>

#include "qeldatedic.h"
#include "vdic_rows.h"
#include "vdic_support.h"

namespace t_special_vdic_date_test {

using vdic::Entries;
using vdic::List;
using vdic::Row;

// The first number of an entry is the key length covered, so 2012/12/25です gives 10 and です is left
// over. A further digit refuses the reading instead of shortening it, as in 2012/12/250 and 9:305;
// so do mixed separators and mixed widths.
TEST(DateDic, WrittenDatesAndTimesBecomeOneWord) {
  const Row rows[] = {
      {"2012/12/25", 0, {"10 18 4F: #2 #1"}},
      {"2012/12/25です", 0, {"10 18 4F: #2 #1"}},
      {"2012/12/250", 212, {}},
      // A zero-led day after months 10 to 12 as after 01 to 09.
      {"2012/12/05", 0, {"10 18 4F: #2 #1"}},
      {"2012/10/01", 0, {"10 18 4F: #2 #1"}},
      {"2012/01/05", 0, {"10 18 4F: #2 #1"}},
      {"2012/1/5", 0, {"8 18 4F: #2 #1"}},
      {"2012/1/15", 0, {"9 18 4F: #2 #1"}},
      {"2012/11/5", 0, {"9 18 4F: #2 #1"}},
      {"2012-1-5", 0, {"8 18 4F: #2 #1"}},
      {"1999/1/31", 0, {"9 18 4F: #2 #1"}},
      {"1812/1/1", 212, {}},
      {"2012/1-5", 212, {}},
      {"2012/13/1", 212, {}},
      {"2012/1/32", 212, {}},
      {"9:30", 0, {"4 18 4F: #2 #1"}},
      {"9:30に", 0, {"4 18 4F: #2 #1"}},
      {"21:30:15", 0, {"8 18 4F: #2 #1"}},
      {"21:30", 0, {"5 18 4F: #2 #1"}},
      {"9:30:7", 212, {}},
      {"9:60", 212, {}},
      {"9:305", 212, {}},
      {"２０１２／１／１", 0, {"8 18 4F: #1 #2"}},
      {"２０１２−１２−２５", 0, {"10 18 4F: #1 #2"}},
      {"２０１２/１/１", 212, {}},
      {"123", 212, {}},
      {"abcd", 212, {}},
  };
  vdic::ExpectRows(rows, [](List &l) { return QDateDic().FindRecords(&l.list); });
  List half("9:30");
  // The status is dropped because the row for 9:30 above covers it. The ids follow the order of
  // the notations: 0x010020 belongs to #2 and 0x010010 to #1.
  QDateDic().FindRecords(&half.list);
  EXPECT_EQ(vdic::Ids(half.list), (std::vector<uint32_t>{0x010020, 0x010010}));
}

// The run may stop inside the reading: カタカナです covers four characters. The last code follows what
// was typed: 4E for letters, 4D for a number with its point or commas, 4F for letters mixed with
// digits. A start in hiragana, kanji or full-width letters answers 212.
TEST(MuhenkanDic, LeadingRunAsTyped) {
  const Row rows[] = {
      {"abc123", 0, {"6 20 4F: abc123"}},
      {"12.5", 0, {"4 20 4D: 12.5"}},
      {"1,000円", 0, {"5 20 4D: 1,000"}},
      {"1.x", 0, {"3 20 4F: 1.x"}},
      {"abc def", 0, {"7 20 30: abc def"}},
      {"abc", 0, {"3 20 4E: abc"}},
      {"café", 0, {"4 20 4E: café"}},
      {"!?", 0, {"2 20 64: !?"}},
      {"ｶﾀｶﾅ", 0, {"4 20 30: ｶﾀｶﾅ"}},
      {"カタカナです", 0, {"4 20 30: カタカナ"}},
      {"ーカ", 0, {"2 20 30: ーカ"}},
      {"abcあ", 0, {"3 20 4E: abc"}},
      {"ひらがな", 212, {}},
      {"漢字", 212, {}},
      {"ａｂｃ", 212, {}},
  };
  vdic::ExpectRows(rows, [](List &l) { return QMuhenkanDic().FindRecords(&l.list); });
}

// The rows expect one entry with status 0 for anything but the empty reading. Lengths count UTF-16
// units, so the single character 𠀋 covers 2.
TEST(UnknownDic, OneFallbackWord) {
  const struct {
    const char *reading;
    uint16_t length;  // the manager's length field
    int status;
    std::vector<std::string> entries;
  } rows[] = {
      {"ふぁいるをひらく", 0, 0, {"5 30 6C: ファイルを"}},
      {"たなかさんが", 0, 0, {"6 30 6C: #0"}},
      {"うぃんどうが", 0, 0, {"6 30 6C: ウィンドウが"}},
      {"漢字", 0, 0, {"1 30 6C: 漢"}},
      {"𠀋あ", 0, 0, {"2 30 6C: 𠀋"}},
      {"カタカナ", 0, 0, {"4 30 6C: #1"}},
      {"ｶﾀｶﾅ", 0, 0, {"4 30 6C: #2"}},
      {"abc", 0, 0, {"3 30 6C: abc"}},
      {"「あ", 0, 0, {"1 30 65: 「"}},
      {"!?", 0, 0, {"2 30 64: !?"}},
      // The manager's length decides what is covered.
      {"ふぁいる", 2, 0, {"2 30 6C: ファ"}},
      {"あいう", 2, 0, {"2 30 6C: #0"}},
      {"漢字かな", 3, 0, {"3 30 6C: 漢字か"}},
      {"あい", 9, 0, {"2 30 6C: #0"}},
      {"", 0, 212, {}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.reading);
    List l(row.reading);
    QUnknownDic dic;
    // With 0 the dictionary picks the covered length itself. Another value replaces that choice,
    // so 漢字かな with 3 crosses from kanji into kana. A value past the end is cut to the key: あい with
    // 9 covers 2.
    dic.m_Len = row.length;
    EXPECT_EQ(dic.FindRecords(&l.list), row.status);
    EXPECT_EQ(Entries(l.list), row.entries);
    EXPECT_EQ(vdic::CheckWellFormed(l.list), "");
  }
}

}  // namespace
