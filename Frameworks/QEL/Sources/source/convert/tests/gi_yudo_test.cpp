// Guidance items: evaluation in a context and clearing after a usage example.
#include <gtest/gtest.h>

#include <vector>

#include "qelgi.h"

namespace t_convert_gi_yudo_test {

using Bytes = std::vector<uint8_t>;

// Reading codes: 10-20 kana, 112-121 digits, 135-154 capital letters; a context ends with 0.
struct Yudo {
  Bytes gi;
  Bytes context;
  uint16_t pos, readingLen, clauseLen;
  uint16_t Run(uint16_t kinds) const {
    return QGetYudo(kinds, gi.data(), static_cast<uint16_t>(gi.size()), context.data(),
                    static_cast<uint16_t>(context.size() - 1), pos, readingLen, clauseLen);
  }
};

TEST(GiYudo, ItemsWithoutPatternApplyByKind) {
  struct Case {
    Bytes gi;
    uint16_t kinds, result;
  } cases[] = {
      {{0xF0, 0x03}, 1, 0x0003},              // kind 1: boundary bits
      {{0xF0, 0x03}, 2, 0x0000},              // kind not asked for
      {{0xF0, 0x15}, 2, 0x0050},              // bit 4: kind 2, joining bits 4-7
      {{0xF0, 0x15}, 1, 0x0000},
      {{0xF0, 0x01, 0xF0, 0x02}, 1, 0x0003},  // bit 3 agrees: ORed
      {{0xF0, 0x01, 0xF0, 0x0A}, 1, 0x000A},  // bit 3 differs: replaced
      {{0xF0, 0x01, 0xF0, 0x0A, 0xF0, 0x02}, 1, 0x0002},
      {{0xF0, 0x03, 0x30, 0xF0, 0x01}, 1, 0x0003},  // other items are passed over
      {{0xF0, 0x03, 0xFF, 0xF0, 0x08}, 1, 0x0003},  // the terminator ends the walk
      {{0x70}, 3, 0x0000},                          // an item without values
  };
  for (const Case &c : cases) {
    Yudo y{c.gi, {10, 11, 0}, 0, 1, 2};
    EXPECT_EQ(y.Run(c.kinds), c.result) << int(c.gi[1]);
  }
  Yudo empty{{0xF0, 0x03}, {0}, 0, 0, 0};
  EXPECT_EQ(empty.Run(1), 0);  // context length 0
  Yudo noGi{{}, {10, 0}, 0, 1, 1};
  EXPECT_EQ(noGi.Run(1), 0);
}

TEST(GiYudo, PatternsMatchAroundTheWordsSlot) {
  // Pattern: the word's reading (slot) then code 11.
  const Bytes slotThen11 = {0xF0, 0x81, 0x80, 0x0B};
  struct Case {
    const char *name;
    Bytes gi, context;
    uint16_t pos, readingLen, clauseLen, result;
  } cases[] = {
      {"matches, context ends right after", slotThen11, {10, 20, 11, 0}, 1, 1, 2, 0x8001},
      {"matches, more follows", slotThen11, {10, 20, 11, 12, 0}, 1, 1, 2, 0x0001},
      {"differs", slotThen11, {10, 20, 12, 13, 0}, 1, 1, 2, 0x0000},
      {"context ends inside the pattern", slotThen11, {10, 20, 0}, 1, 1, 2, 0x8000},
      // code 10 before the slot: the pattern starts one before the word
      {"literal before the slot", {0xF0, 0x81, 0x8A, 0x80, 0x0B}, {10, 20, 11, 12, 0}, 1, 1, 3, 0x0001},
      {"pattern would start before the context", {0xF0, 0x81, 0x8A, 0x80, 0x0B}, {20, 11, 0}, 0, 1, 2, 0x0000},
      // the end mark 0x6F with bit 0 or 1: the pattern must end at the clause end
      {"end mark at the clause end", {0xF0, 0x81, 0x8A, 0x80, 0x6F}, {10, 20, 11, 0}, 1, 1, 2, 0x0001},
      {"end mark elsewhere", {0xF0, 0x81, 0x8A, 0x80, 0x6F}, {10, 20, 11, 0}, 1, 1, 3, 0x0000},
      // 2 matches 2 or 190; 127 any code
      {"code 2", {0xF0, 0x81, 0x80, 0x82, 0x7F}, {20, 190, 33, 0}, 0, 1, 3, 0x8001},
      {"code 127 needs a code", {0xF0, 0x81, 0x80, 0x82, 0x7F}, {20, 2, 0}, 0, 1, 3, 0x8000},
      // runs of letters (100) and digits (101)
      {"letter run", {0xF0, 0x81, 0x80, 0xE4, 0x0B}, {20, 140, 141, 11, 0}, 0, 1, 4, 0x8001},
      {"empty letter run", {0xF0, 0x81, 0x80, 0xE4, 0x0B}, {20, 11, 0}, 0, 1, 2, 0x0000},
      {"digit run", {0xF0, 0x81, 0x80, 0xE5, 0x0B}, {20, 113, 114, 11, 15, 0}, 0, 1, 4, 0x0001},
      {"run to the end", {0xF0, 0x81, 0x80, 0x65}, {20, 113, 114, 0}, 0, 1, 3, 0x8001},
      // a second 0 with the slot at 0 inserts the reading again and moves the slot
      {"slot at 0 twice", {0xF0, 0x81, 0x80, 0x00}, {20, 20, 0}, 1, 1, 2, 0x8001},
      // a second 0 with the slot above 0 is passed over
      {"slot above 0", {0xF0, 0x81, 0x8A, 0x80, 0x00}, {10, 20, 0}, 1, 1, 2, 0x8001},
  };
  for (const Case &c : cases) {
    Yudo y{c.gi, c.context, c.pos, c.readingLen, c.clauseLen};
    EXPECT_EQ(y.Run(1), c.result) << c.name;
  }
}

TEST(GiYudo, DistanceAndLateItems) {
  // Flags bits 0-2 and a pattern: kind 2; the end mark records the distance from the slot.
  Yudo y{{0xF0, 0x87, 0x80, 0x8B, 0x8C, 0x6F}, {10, 20, 11, 12, 0}, 1, 1, 4};
  EXPECT_EQ(y.Run(2), 0x8307);
  // Bit 15 from an item whose kind was not asked for stays.
  EXPECT_EQ(y.Run(1), 0x8000);
  // A later item may add to what an earlier one left.
  Yudo two{{0xF0, 0x87, 0x80, 0x8B, 0x8C, 0x6F, 0xF0, 0x14}, {10, 20, 11, 12, 0}, 1, 1, 4};
  EXPECT_EQ(two.Run(2), 0x8347);
}

TEST(GiYudo, ExpansionPastSixtyFourCodesIsPassedOver) {
  Bytes context(80, 10);
  context.push_back(0);
  Yudo longWord{{0xF0, 0x81, 0x00}, context, 0, 70, 70};
  EXPECT_EQ(longWord.Run(1), 0);
  Yudo shortWord{{0xF0, 0x81, 0x00}, context, 0, 10, 10};
  EXPECT_EQ(shortWord.Run(1), 1);
  // A reading that runs past the context's end.
  Yudo past{{0xF0, 0x81, 0x00}, {10, 11, 0}, 1, 5, 5};
  EXPECT_EQ(past.Run(1), 0);
}

TEST(GiYudoClear, ClearsMatchedItemsInPlace) {
  const Bytes reading = {20};
  struct Case {
    const char *name;
    Bytes gi;
    Bytes following;
    Bytes expect;
  } cases[] = {
      {"no pattern", {0xF0, 0x02}, {}, {0xF0, 0x00}},
      {"bit 3 keeps it", {0xF0, 0x0A}, {}, {0xF0, 0x0A}},
      {"bit 1 clear: not considered", {0xF0, 0x01}, {}, {0xF0, 0x01}},
      {"reading then the following code, exactly", {0xF0, 0x82, 0x80, 0x8B, 0x6F}, {11}, {0xF0, 0x80, 0x80, 0x8B, 0x6F}},
      {"following code differs", {0xF0, 0x82, 0x80, 0x8B, 0x6F}, {12}, {0xF0, 0x82, 0x80, 0x8B, 0x6F}},
      {"exact length needed with the mark", {0xF0, 0x82, 0x80, 0x8B, 0x6F}, {11, 5}, {0xF0, 0x82, 0x80, 0x8B, 0x6F}},
      {"without the mark a prefix will do", {0xF0, 0x82, 0x80, 0x0B}, {11, 5, 6}, {0xF0, 0x80, 0x80, 0x0B}},
      {"must begin with the reading", {0xF0, 0x82, 0x8B, 0x00}, {11}, {0xF0, 0x82, 0x8B, 0x00}},
      {"other classes untouched", {0x82, 0x02, 0xF0, 0x02}, {}, {0x82, 0x02, 0xF0, 0x00}},
  };
  for (const Case &c : cases) {
    Bytes gi = c.gi;
    QClearYoreiYudo(gi.data(), static_cast<uint16_t>(gi.size()), reading.data(), 1, c.following.data(),
                    static_cast<uint16_t>(c.following.size()));
    EXPECT_EQ(gi, c.expect) << c.name;
  }
  Bytes gi = {0xF0, 0x02};
  QClearYoreiYudo(gi.data(), 0, reading.data(), 1, nullptr, 0);
  EXPECT_EQ(gi, (Bytes{0xF0, 0x02}));
}

}  // namespace
