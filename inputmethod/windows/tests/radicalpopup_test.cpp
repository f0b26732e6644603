// The radical pop-up and the one-line window's label of a radical list (shipped radical data).
#include <gtest/gtest.h>

#include "support/cand_fixtures.h"
#include "VoTankan.h"

namespace {

std::shared_ptr<VoCandList> RadicalList(const std::vector<std::u16string> &choices, uint16_t selected) {
  std::shared_ptr<VoCandList> list = MakeList(kVoCandListRadical, {CandRow{u"林"}, CandRow{u"森"}}, 1);
  if (!choices.empty()) list->setRadicalChoices(choices, u"林");
  else list->setRadicalLabel(u"部首：き", u"林");
  list->setSelectedRadical(selected);
  return list;
}

std::vector<std::u16string> Titles(const VoPopUpButton &p) {
  std::vector<std::u16string> out;
  for (const VoMenuModelItem &i : p.menu().items) out.push_back(i.title);
  return out;
}

TEST(RadicalPopUp, OneItemPerChoiceWithTheSelectedRadicalChosen) {
  if (!VoTankan::sharedInstance().radicalNameForCode(32)) GTEST_SKIP() << "no radical data";
  VoHorizCandController controller;
  VoPopUpButton popUp(ZvRect(0, 0, 120, 22));
  popUp.addItemWithTitle(u"old");
  // Parts, a named code, a code named only without its low bits, a code without a name,
  // a radical name.
  controller.setCandList(RadicalList({u"0", u"32", u"33", u"65520", u"いち"}, 33));
  controller.buildRadicalPopUp(&popUp);
  EXPECT_EQ(Titles(popUp), (std::vector<std::u16string>{u"林の部品", u"部首：ぼう", u"部首：ぼう", u"林の部品 2", u"いち"}));
  std::vector<int> tags;
  for (const VoMenuModelItem &i : popUp.menu().items) tags.push_back(i.tag);
  EXPECT_EQ(tags, (std::vector<int>{0, 32, 33, 65520, 16}));
  EXPECT_EQ(popUp.indexOfSelectedItem(), 2);
  EXPECT_FALSE(popUp.isHidden());

  // One choice hides the button; no choices too; other lists leave it empty.
  controller.setCandList(RadicalList({u"0"}, 0));
  controller.buildRadicalPopUp(&popUp);
  EXPECT_EQ(popUp.numberOfItems(), 1u);
  EXPECT_TRUE(popUp.isHidden());
  popUp.setHidden(false);
  controller.setCandList(RadicalList({}, 0));
  controller.buildRadicalPopUp(&popUp);
  EXPECT_EQ(popUp.numberOfItems(), 0u);
  EXPECT_TRUE(popUp.isHidden());
  popUp.addItemWithTitle(u"old");
  controller.setCandList(MakeList(kVoCandListEngine, {CandRow{u"林"}}, 1));
  controller.buildRadicalPopUp(&popUp);
  EXPECT_EQ(popUp.numberOfItems(), 0u);
}

TEST(RadicalPopUp, OneLineLabelNamesTheSelectedRadical) {
  if (!VoTankan::sharedInstance().radicalNameForCode(32)) GTEST_SKIP() << "no radical data";
  VoHorizCandController controller;
  controller.setCandList(RadicalList({u"0", u"32"}, 32));
  EXPECT_EQ(controller.label()->label(), u"部首：ぼう（ぼう） ");
  controller.setCandList(RadicalList({u"0", u"32"}, 0));
  EXPECT_EQ(controller.label()->label(), u"林の部品 ");
}

}  // namespace
