// Date and time candidates from typed digit strings: which forms each input gives, in
// which order and width, and where they go in the candidate list.
#include <gtest/gtest.h>

#include "result_fixture.h"

using namespace restest;

namespace t_convert_datecand_digits_test {

using V = std::vector<std::u16string>;

// Starts from an empty result, so the returned texts are exactly the forms produced, in list
// order. Input that gives no form must still return QS_Success.
V FromDigits(const std::u16string &input) {
  auto r = NewResult();
  EXPECT_EQ(r->AddDateCand2(W(input), static_cast<uint16_t>(input.size())), QS_Success);
  return Texts(*r);
}

// Digits are split in several ways and each split is checked by itself. 131 reads as 1:31 and
// 1/31, but not as 13/1, since there is no month 13; 160 fails as minute, day and month alike.
// February 29 is accepted when no year is given, while February 30 is not. Zeros are kept as
// typed, so 2024/2/9 and 2024/02/29 keep their own spelling.
TEST(DateCandDigits, FormsOfEachInput) {
  struct Case {
    std::u16string input;
    // Expected candidates in list order. An empty list means that the input is accepted but has no
    // valid reading.
    V forms;
  } cases[] = {
      // two digits
      {u"12", {u"1/2", u"1月2日"}},
      {u"10", {}},
      // three digits: time, D1/D2D3, then D1D2/D3
      {u"123", {u"1:23", u"1時23分", u"1/23", u"1月23日", u"12/3", u"12月3日"}},
      {u"131", {u"1:31", u"1時31分", u"1/31", u"1月31日"}},
      {u"430", {u"4:30", u"4時30分", u"4/30", u"4月30日"}},
      {u"431", {u"4:31", u"4時31分"}},
      {u"230", {u"2:30", u"2時30分"}},
      {u"105", {u"1:05", u"1時05分", u"10/5", u"10月5日"}},
      {u"160", {}},
      // four digits
      {u"0229", {u"02:29", u"02時29分", u"02/29", u"02月29日"}},
      {u"1131", {u"11:31", u"11時31分"}},
      {u"1100", {u"11:00", u"11時00分"}},
      {u"2400", {u"24:00", u"24時00分"}},
      {u"2500", {}},
      {u"1260", {}},
      {u"0230", {u"02:30", u"02時30分"}},
      // five digits: H:MM:SS and Y/MM/DD
      {u"11231", {u"1:12:31", u"1時12分31秒", u"1/12/31", u"1年12月31日"}},
      {u"12345", {u"1:23:45", u"1時23分45秒"}},
      {u"13000", {}},
      // six digits
      {u"123059", {u"12:30:59", u"12時30分59秒"}},
      {u"240101", {u"24/01/01", u"24年01月01日"}},
      {u"129900", {}},  // no minute 99
      {u"235960", {}},
      // seven to ten digits: a year of any length
      {u"2024229", {}},
      {u"20240229", {u"2024/02/29", u"2024年02月29日"}},
      {u"120240229", {u"12024/02/29", u"12024年02月29日"}},
      {u"02024229", {}},
      {u"12345678901", {}},
      // separators
      {u"1:30", {u"1時30分"}},
      {u"3:30", {}},
      {u"12:30", {u"12時30分"}},
      {u"24:00", {u"24時00分"}},
      {u"12:60", {}},
      {u"1:20:30", {u"1時20分30秒"}},
      {u"10:20:30", {u"10時20分30秒"}},
      {u"25:00:00", {}},
      {u"1:99:00", {}},  // no minute 99
      {u"10:20:60", {}},
      {u"2024/02/29", {u"2024/02/29", u"2024年02月29日"}},
      {u"2024/2/9", {u"2024/2/9", u"2024年2月9日"}},
      {u"2024/2/29", {u"2024/2/29", u"2024年2月29日"}},
      {u"2024/12/1", {u"2024/12/1", u"2024年12月1日"}},
      {u"2024/2/30", {}},
      {u"2024/123", {}},  // no second separator
      {u"0024/01/01", {}},
      {u"2024/13/01", {}},
      // not digits
      {u"あい", {}},
      {u"1a", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(FromDigits(c.input), c.forms) << std::string(c.input.begin(), c.input.end());
}

TEST(DateCandDigits, FullWidthInputGivesFullWidthForms) {
  // The separators widen together with the digits; the four forms and their order match those of
  // the half-width 0229.
  EXPECT_EQ(FromDigits(u"０２２９"), (V{u"０２：２９", u"０２時２９分", u"０２／２９", u"０２月２９日"}));
  EXPECT_EQ(FromDigits(u"１２：３０"), (V{u"１２時３０分"}));
  EXPECT_EQ(FromDigits(u"２０２４／１／２"), (V{u"２０２４／１／２", u"２０２４年１月２日"}));
  // Only the first character decides the width.
  EXPECT_EQ(FromDigits(u"1２"), (V{u"1/2", u"1月2日"}));
  // The half-width 2 is widened to match the leading full-width digit.
  EXPECT_EQ(FromDigits(u"１2"), (V{u"１／２", u"１月２日"}));
}

TEST(DateCandDigits, CandidatesCarryTheInputLength) {
  auto r = NewResult();
  ASSERT_EQ(r->AddDateCand2(W(u"0229"), 4), QS_Success);
  QCandInf c;
  // Candidate indexes count from 1, so 2 is the second form, after 02:29.
  ASSERT_EQ(r->GetCandInf(2, c), QS_Success);
  EXPECT_EQ(Text(c), u"02時29分");
  EXPECT_EQ(c.m_nKind, 0);
  EXPECT_EQ(c.m_nYomiLen, 4);
  EXPECT_EQ(c.m_Jri.m_nKeyLen, 4);
  EXPECT_EQ(c.m_Jri.m_nYomiLen, 4);
  // Only the notation length follows the generated text, six units for 02時29分. The reading and key
  // lengths stay at the four typed digits.
  EXPECT_EQ(c.m_Jri.m_nHyokiLen, 6);
  EXPECT_EQ(c.m_nLearn, 0u);
}

// 1131 has a time reading but no date, as November has 30 days. Of its two forms, 11:31 is already
// listed and is not added again, so one new entry goes in ahead of the katakana candidate and
// three become four.
TEST(DateCandDigits, GoBeforeFixedCandidatesAndMergeWithTheList) {
  auto r = NewResult();
  r->AddCandInf(Cand(u"いいさんいち", 0x11));
  r->AddCandInf(Cand(u"11:31", 0x11));
  r->AddCandInf(Cand(u"イイサンイチ", QCK_KATA));
  ASSERT_EQ(r->AddDateCand2(W(u"1131"), 4), QS_Success);
  EXPECT_EQ(Texts(*r), (V{u"いいさんいち", u"11:31", u"11時31分", u"イイサンイチ"}));
  EXPECT_EQ(r->GetCandCount(), 4);
}

TEST(DateCandDigits, LengthsAndAFullList) {
  auto r = NewResult();
  EXPECT_EQ(r->AddDateCand2(W(u"1"), 1), QS_NotFound);
  // The length argument decides, not the terminator: the text is not empty, but length 0 is still
  // refused.
  EXPECT_EQ(r->AddDateCand2(W(u"12"), 0), QS_NotFound);
  std::u16string longText(101, u'1');
  EXPECT_EQ(r->AddDateCand2(W(longText), 101), QS_BufferTooSmall);
  EXPECT_EQ(r->AddDateCand2(nullptr, 4), QS_BadArgument);
  // Text of an acceptable length that is not digits counts as success with nothing added, unlike
  // the length errors above.
  EXPECT_EQ(r->AddDateCand2(W(u"あいう"), 3), QS_Success);
  EXPECT_EQ(r->GetCandCount(), 0);

  // The result is still empty at this point, so it holds 250 entries after the loop. The varying
  // second character keeps the texts distinct, otherwise merging duplicates would spoil the count.
  for (int i = 0; i < 250; ++i) r->AddCandInf(Cand(u"c" + std::u16string(1, static_cast<char16_t>(0x4E00 + i))));
  auto full = NewResult();
  for (int i = 0; i < 251; ++i) full->AddCandInf(Cand(u"c" + std::u16string(1, static_cast<char16_t>(0x4E00 + i))));
  EXPECT_EQ(full->AddDateCand2(W(u"0229"), 4), QS_CandidateTableFull);  // would pass 254
  // A refusal is all or nothing: 251 plus four forms would make 255, and not even the three that
  // would fit are added.
  EXPECT_EQ(full->GetCandCount(), 251);
  // 250 plus the four forms of 0229 reaches exactly 254, the highest count allowed.
  EXPECT_EQ(r->AddDateCand2(W(u"0229"), 4), QS_Success);
  EXPECT_EQ(r->GetCandCount(), 254);
}

// Takes four full-width digits as month and day, and answers 12 for a valid pair and 0 otherwise.
// Half-width digits and shorter texts give 0, and so does day or month 00.
TEST(DateCandDigits, CheckDateFormat) {
  struct Case {
    std::u16string text;
    uint16_t want;
  } cases[] = {
      {u"０２２９", 12}, {u"０２３０", 0}, {u"０４３０", 12}, {u"０４３１", 0}, {u"１１３０", 12},
      {u"１１３１", 0},  {u"１２３１", 12}, {u"０１３１", 12}, {u"１３０１", 0},  {u"００１０", 0},
      {u"０１００", 0},  {u"0229", 0},      {u"０２２", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(QResultStr::CheckDateFormat(W(c.text), static_cast<uint16_t>(c.text.size())), c.want)
        << std::string(c.text.begin(), c.text.end());
  EXPECT_EQ(QResultStr::CheckDateFormat(nullptr, 4), 0);
}

}  // namespace
