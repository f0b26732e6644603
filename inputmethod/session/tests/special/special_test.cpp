// Special conversions against the fake engine server and a fake candidate window:
// synonyms, alternate glyphs, history, address book, radicals (shipped single-kanji data).
#include "WindowSession.h"
#include "VoAddressBook.h"

#include <filesystem>

namespace sessiontest {
namespace {

using Special = WindowSession;

TEST_F(Special, SynonymsThroughTheEngineThenFurtherListsThenCancel) {
  engine().script(u"はやい", {{3, u"早い"}});
  engine().candidates[u"はやい"] = {u"速い", u"早い"};
  engine().clauseCands[{3, u"早い"}] = {{u"早い"}, {u"素早い"}, {u"迅速"}};
  engine().clauseCands[{3, u"素早い"}] = {{u"素早い"}, {u"敏捷"}};
  compose(u"はやい");
  // A raw clause is converted through the engine first; no synonym request yet.
  EXPECT_EQ(cmd(0x1E01), kVoCmdResultDone);
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"早い"});
  EXPECT_EQ(engine().count("ClauseConversion"), 0u);

  EXPECT_EQ(cmd(0x1E01), kVoCmdResultDone);
  ASSERT_EQ(list().type(), kVoCandListSynonym);
  ASSERT_EQ(list().count(), 3);
  EXPECT_EQ(focus()->_cvtType, kVoCvtSynonym);
  EXPECT_EQ(list().candAtIndex(1)->flags & kVoCandFlagOpensList, 0);
  EXPECT_NE(list().candAtIndex(2)->flags & kVoCandFlagOpensList, 0);
  EXPECT_TRUE(window.visible);
  auto req = engine().named("ClauseConversion");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].a, 3u);
  EXPECT_EQ(req[0].text, u"はやい");
  EXPECT_EQ(req[0].text2, u"早い");

  // An expandable synonym: the list is pushed and its synonyms shown.
  ASSERT_EQ(session->selectCand(2, true, &client), kVoCmdResultDone);
  EXPECT_EQ(focus()->_text, u"素早い");
  EXPECT_EQ(cmd(0x1E01), kVoCmdResultDone);
  EXPECT_EQ(session->candidates().stacked(), 1u);
  ASSERT_EQ(list().count(), 2);
  EXPECT_EQ(own(2), u"敏捷");
  EXPECT_EQ(list().candAtIndex(1)->flags, kVoCandFlagInList);
  EXPECT_EQ(list().candAtIndex(2)->flags, kVoCandFlagInList | kVoCandFlagOpensList);

  // A synonym without further synonyms (status 45): the entry alone.
  ASSERT_EQ(session->selectCand(2, true, &client), kVoCmdResultDone);
  EXPECT_EQ(cmd(0x1E01), kVoCmdResultDone);
  EXPECT_EQ(session->candidates().stacked(), 2u);
  ASSERT_EQ(list().count(), 1);
  EXPECT_EQ(own(1), u"敏捷");
  EXPECT_EQ(list().candAtIndex(1)->kind, 0x40);

  // Cancelling brings back the engine candidate equal to the text before the synonyms.
  EXPECT_EQ(cmd(0x1013), kVoCmdResultDone);
  EXPECT_EQ(focus()->_text, u"早い");
  EXPECT_EQ(focus()->_cvtType, kVoCvtEngine);
  EXPECT_EQ(list().type(), kVoCandListEngine);
}

TEST_F(Special, SynonymErrorsAnswerRefused) {
  converted(u"はやい", u"早い");
  EXPECT_EQ(cmd(0x1E01), kVoCmdResultRefused);  // 45: nothing scripted
  engine().clauseCands[{4, u"早い"}] = {{u"early"}, {u"fast"}};
  EXPECT_EQ(cmd(0x1E02), kVoCmdResultDone);
  EXPECT_EQ(list().type(), kVoCandListEnglish);
  EXPECT_EQ(focus()->_text, u"early");
  EXPECT_EQ(focus()->_cvtType, kVoCvtEnglish);
  EXPECT_EQ(list().candAtIndex(2)->flags & kVoCandFlagOpensList, 0);  // English lists do not nest
}

TEST_F(Special, AlternateStepsThroughTheCharactersAndWraps) {
  converted(u"あいう", u"亜伊宇");
  std::vector<uint32_t> indexes;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(cmd(0x1E11), kVoCmdResultDone) << i;
    ASSERT_EQ(list().type(), kVoCandListAlternate);
    indexes.push_back(list().candAtIndex(1)->value);
    EXPECT_EQ(focus()->_cvtType, kVoCvtAlternate);
    EXPECT_TRUE(window.visible);
  }
  EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 1, 2, 0}));
  EXPECT_EQ(focus()->_text, u"亜伊宇");
}

TEST_F(Special, HistoryKeepsTheShownEntry) {
  std::vector<FakeQELRPC::Cand> six;
  for (const char16_t *t : {u"木", u"気", u"黄", u"来", u"生", u"記"}) six.push_back({t, 0x60});
  engine().clauseCands[{5, u"き"}] = six;
  compose(u"き");
  EXPECT_EQ(cmd(0x40F), kVoCmdResultDone);
  EXPECT_EQ(list().type(), kVoCandListHistory);
  EXPECT_EQ(list().selIndex(), 1);
  EXPECT_EQ(focus()->_cvtType, kVoCvtHistory);
  EXPECT_EQ(session->conversionState().stage(), VoSessionConversionState::kSpecialList);
  ASSERT_EQ(session->selectCand(4, true, &client), kVoCmdResultDone);
  ASSERT_TRUE(window.visible);
  // A new history list of 4 or more keeps entry 4.
  EXPECT_EQ(cmd(0x40F), kVoCmdResultDone);
  EXPECT_EQ(list().selIndex(), 4);
  EXPECT_EQ(focus()->_text, u"来");
  // A shorter one selects its last.
  six.resize(3);
  engine().clauseCands[{5, u"き"}] = six;
  EXPECT_EQ(cmd(0x40F), kVoCmdResultDone);
  EXPECT_EQ(list().selIndex(), 3);
  EXPECT_EQ(focus()->_text, u"黄");
  auto req = engine().named("ClauseConversion");
  ASSERT_EQ(req.size(), 3u);
  EXPECT_EQ(req[1].a, 5u);
  EXPECT_EQ(req[1].text, u"き");
  // The history requires a history conversion in the later states.
  session->conversionState().setStage(VoSessionConversionState::kConverted);
  EXPECT_EQ(cmd(0x40F), kVoCmdResultRefused);
}

TEST_F(Special, HistoryInIdleAsksForTheEmptyReading) {
  engine().clauseCands[{5, u""}] = {{u"今日は", 0x60}, {u"明日", 0x60}};
  EXPECT_EQ(cmd(0x701), kVoCmdResultDone);
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"今日は"});
  EXPECT_EQ(list().type(), kVoCandListHistory);
  EXPECT_EQ(engine().named("ClauseConversion").back().text, u"");
  engine().clauseCands.clear();
  session->fixAll(&client);
  ASSERT_EQ(session->focusMode(), kVoFocusIdle);
  EXPECT_EQ(cmd(0x701), kVoCmdResultRefused);  // status 45 in idle
  EXPECT_EQ(engine().named("ClauseConversion").size(), 2u);
}

// The address book over the fake server.
class AddressBook : public Special {
 protected:
  void SetUp() override {
    Special::SetUp();
    engine().persons = {{{"UID", u"p1"}, {kVoABWorkCompanyProperty, u"ACME"}},
                        {{"UID", u"p2"}, {kVoABFullNameProperty, u"山田太郎"}, {kVoABWorkCompanyProperty, u"ACME"}},
                        {{"UID", u"p2"}, {kVoABFullNameProperty, u"山田花子"}},
                        {{"UID", u"p3"}}};
    engine().addressData[u"p1"] = {{kVoABWorkCompanyProperty, u"ACME"},
                                   {kVoABMainPhoneNumberProperty, u"03-1234"},
                                   {"X-Unknown", u"bar"}};
  }
  VoAddressBook &book() { return VoAddressBook::sharedAddressBook(); }
};

TEST_F(AddressBook, PersonsAsCandidates) {
  const std::u16string key = u"やまだ";
  // Each id once, whether or not the person has a name.
  EXPECT_EQ(book().searchUniqueIdsForKey(key), (std::vector<std::u16string>{u"p1", u"p2", u"p3"}));
  EXPECT_EQ(book().results().size(), 4u);
  EXPECT_EQ(book().searchKey(), std::optional<std::u16string>(key));
  EXPECT_EQ(engine().named("CopyAddressBookPersons").back().text, key);
  uint16_t buf[64];
  QELRPCCandInf inf[8];
  ASSERT_EQ(book().getResultsAsCands(buf, 64, inf, 8), 3);
  // A company without a name is offered under the company; the one without either is left out.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(buf), 4), u"ACME");
  EXPECT_EQ(buf[4], 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(buf + 5), 4), u"山田太郎");
  const QELRPCCandInf first = inf[0], third = inf[2];
  EXPECT_EQ(first.len, 4);
  EXPECT_EQ(first.source, 3);
  EXPECT_EQ(first.flags, 0x1000);
  EXPECT_EQ(first.value, 0x100u);
  EXPECT_EQ(third.value, 0x102u);
  EXPECT_EQ(book().getResultsAsCands(buf, 2, inf, 8), 0);
  EXPECT_EQ(book().search(nullptr), 0u);
  const std::u16string empty;
  EXPECT_EQ(book().search(&empty), 0u);
}

TEST_F(AddressBook, HundredUnitsTakeTwoFortyUnitNames) {
  engine().persons = {{{"UID", u"a"}, {kVoABFullNameProperty, std::u16string(40, u'あ')}},
                      {{"UID", u"b"}, {kVoABFullNameProperty, std::u16string(40, u'い')}},
                      {{"UID", u"c"}, {kVoABFullNameProperty, std::u16string(40, u'う')}}};
  book().searchUniqueIdsForKey(u"x");
  uint16_t buf[100];
  QELRPCCandInf inf[8];
  EXPECT_EQ(book().getResultsAsCands(buf, 100, inf, 8), 2);
  EXPECT_EQ(book().getResultsAsCands(buf, 100, inf, 1), 1);
}

TEST_F(AddressBook, PropertiesWithLabels) {
  uint16_t buf[128];
  QELRPCCandInf inf[8];
  const std::u16string id = u"p1";
  ASSERT_EQ(book().getPropertiesForUniqueId(&id, 2, buf, 128, inf, 8), 3);
  const char16_t *t = reinterpret_cast<const char16_t *>(buf);
  EXPECT_EQ(std::u16string(t), u"ACME（会社名）");
  EXPECT_EQ(inf[0].len, 4);
  EXPECT_EQ(inf[0].flags, 0x2000);
  EXPECT_EQ(inf[0].value, 0x202u);
  t += std::u16string(t).size() + 1;
  EXPECT_EQ(std::u16string(t), u"03-1234（☎）");
  t += std::u16string(t).size() + 1;
  EXPECT_EQ(std::u16string(t), u"bar");  // an unknown key gets no label
  EXPECT_EQ(VoAddressBook::suffixForProperty("X-Unknown"), u"");
  EXPECT_EQ(VoAddressBook::suffixForProperty(kVoAMobileMeMailAddressProperty), u"（MobileMeメール）");
  // Person 255 gives nothing; 254 still does.
  EXPECT_EQ(book().getPropertiesForUniqueId(&id, 255, buf, 128, inf, 8), 0);
  EXPECT_EQ(book().getPropertiesForUniqueId(&id, 254, buf, 128, inf, 8), 3);
  EXPECT_EQ(book().getPropertiesForUniqueId(nullptr, 0, buf, 128, inf, 8), 0);
  const std::u16string unknown = u"p9";
  EXPECT_EQ(book().getPropertiesForUniqueId(&unknown, 0, buf, 128, inf, 8), 0);
  // The label must fit as well: 4 + 5 + 2 >= 11.
  EXPECT_EQ(book().getPropertiesForUniqueId(&id, 0, buf, 11, inf, 8), 0);
  EXPECT_EQ(book().getPropertiesForUniqueId(&id, 0, buf, 12, inf, 8), 1);
}

TEST_F(AddressBook, ConversionOpensThePersonsProperties) {
  converted(u"やまだ", u"山田");
  EXPECT_EQ(cmd(0x1E12), kVoCmdResultDone);
  EXPECT_EQ(list().type(), kVoCandListAddressBook);
  EXPECT_EQ(list().count(), 3);
  EXPECT_EQ(focus()->_text, u"ACME");
  EXPECT_EQ(focus()->_cvtType, kVoCvtAddressBook);
  EXPECT_EQ(engine().named("CopyAddressBookPersons").back().text, u"山田");
  ASSERT_TRUE(window.visible);
  // The selected person's card, pushed over the persons.
  EXPECT_EQ(cmd(0x1E12), kVoCmdResultDone);
  EXPECT_EQ(session->candidates().stacked(), 1u);
  EXPECT_EQ(list().count(), 3);
  EXPECT_EQ(own(2), u"03-1234");
  EXPECT_EQ(engine().named("CopyAddressData").back().text, u"p1");
  // A property opens nothing.
  EXPECT_EQ(cmd(0x1E12), kVoCmdResultRefused);
}

// A session keeps the engine it was made with: its conversion and its address-book
// requests reach that engine, not one set for the process afterwards.
TEST_F(AddressBook, RequestsGoToTheEngineTheSessionWasMadeWith) {
  FakeQELRPC own;
  own.persons = engine().persons;
  own.script(u"やまだ", {{3, u"山田"}});
  VoSessionEngine::setShared(&own);
  session = std::make_unique<Controller>(&host, &delegate, &client);
  VoSessionEngine::setShared(&engine());
  session->realSelects = true;
  session->activateServer(&client);
  compose(u"やまだ");
  ASSERT_EQ(cmd(0x2401), kVoCmdResultDone);
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"山田"});
  EXPECT_EQ(cmd(0x1E12), kVoCmdResultDone);
  EXPECT_EQ(focus()->_text, u"ACME");
  EXPECT_EQ(own.count("CreateContext"), 1u);
  EXPECT_EQ(own.count("TextConversion"), 1u);
  EXPECT_EQ(own.count("CopyAddressBookPersons"), 1u);
  EXPECT_EQ(engine().names(), std::vector<std::string>{});
  session.reset();
  EXPECT_EQ(own.count("DestroyContext"), 1u);
}

TEST_F(Special, RadicalPartsThenCyclesTheChoices) {
  if (!std::filesystem::exists(ZV_BINARY_PATH("/share/zorivane2/tankan.dic")) ||
      !std::filesystem::exists(ZV_BINARY_PATH("/share/zorivane2/RadicalAttributes.plist")))
    GTEST_SKIP() << "shipped single-kanji data not built";
  converted(u"くず", u"葛");
  // One kanji whose radicals give choices: the parts list first.
  EXPECT_EQ(cmd(0x1E13), kVoCmdResultDone);
  EXPECT_EQ(list().type(), kVoCandListRadical);
  EXPECT_EQ(list().radicalChoices(), (std::vector<std::u16string>{u"0", u"2240"}));
  EXPECT_EQ(list().radicalOriginal(), u"葛");
  EXPECT_EQ(list().selectedRadical(), 0);
  EXPECT_EQ(own(1), u"葛");
  EXPECT_GT(list().count(), 1);
  EXPECT_EQ(focus()->_cvtType, kVoCvtRadical);
  ASSERT_TRUE(window.visible);
  // Again: the next choice, the kanji under grass with the original first.
  EXPECT_EQ(cmd(0x1E13), kVoCmdResultDone);
  EXPECT_EQ(list().selectedRadical(), 2240);
  EXPECT_EQ(list().radicalChoices(), (std::vector<std::u16string>{u"0", u"2240"}));
  EXPECT_EQ(own(1), u"葛");
  EXPECT_GT(list().count(), 100);
  // And back to the parts.
  EXPECT_EQ(cmd(0x1E13), kVoCmdResultDone);
  EXPECT_EQ(list().selectedRadical(), 0);
  // A radical item of the menu: by name.
  session->performRadicalChoice(u"くさかんむり", &client);
  EXPECT_EQ(list().selectedRadical(), 2240);
}

TEST_F(Special, RadicalByName) {
  if (!std::filesystem::exists(ZV_BINARY_PATH("/share/zorivane2/tankan.dic")) ||
      !std::filesystem::exists(ZV_BINARY_PATH("/share/zorivane2/RadicalAttributes.plist")))
    GTEST_SKIP() << "shipped single-kanji data not built";
  // A name that is not the radical's display name: labelled with the display name.
  converted(u"そうこう", u"そうこう");
  EXPECT_EQ(cmd(0x1E13), kVoCmdResultDone);
  EXPECT_EQ(list().selectedRadical(), 140 * 16);
  EXPECT_EQ(own(1), u"そうこう");
  EXPECT_EQ(list().radicalLabel(), u"部首：くさかんむり");
  EXPECT_TRUE(list().radicalChoices().empty());
  EXPECT_EQ(own(2).size(), 1u);
  // Only one choice: nothing to cycle to.
  EXPECT_EQ(cmd(0x1E13), kVoCmdResultRefused);
}

}  // namespace
}  // namespace sessiontest
