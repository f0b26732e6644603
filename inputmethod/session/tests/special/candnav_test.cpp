// Going back through further lists, the additional-dictionary choice, and the prefetch flag,
// against the fake engine server and a fake candidate window.
#include "WindowSession.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvPlist.h"

#include <any>
#include <filesystem>
#include <fstream>

namespace sessiontest {
namespace {

class CandNav : public WindowSession {
 protected:
  void mount(const std::vector<std::string> &paths) {
    ZvPlistValue values = ZvPlistValue::dictionary();
    std::vector<ZvPlistValue> mounted;
    for (const std::string &p : paths) mounted.push_back(ZvPlistValue::string(VoFileDefaults::pathByParameterizing(p)));
    values.set("dictionary_Mount", ZvPlistValue::array(mounted));
    std::filesystem::create_directories(home + "/.config");
    ASSERT_TRUE(ZvPlistWriteFile(home + "/.config/jp.pellavorni.inputmethod.Zorivane2.plist", values,
                                 ZvPlistFormat::XML));
    VoPreferences::sharedPreferences()->reload();
  }
  // An engine list on show for かな, the additional-candidates entry last.
  void engineListShown() {
    engine().candidates[u"かな"] = {u"仮名", u"家内"};
    converted(u"かな", u"仮名");
    pref->candTrigger = 1;
    ASSERT_EQ(cmd(0x1807), kVoCmdResultDone);
    ASSERT_TRUE(window.visible);
    ASSERT_EQ(list().commandAtIndex(list().count()), 0x1000001u);
  }
};

TEST_F(CandNav, BackOnAnAlternateGlyphListStepsToThePreviousCharacter) {
  converted(u"あいう", u"亜伊宇");
  ASSERT_EQ(cmd(0x1E11), kVoCmdResultDone);
  ASSERT_EQ(cmd(0x1E11), kVoCmdResultDone);
  ASSERT_EQ(cmd(0x1E11), kVoCmdResultDone);
  ASSERT_EQ(list().candAtIndex(1)->value, 2u);
  EXPECT_EQ(session->cmdCandNav(0x10002, &client), kVoCmdResultDone);
  EXPECT_EQ(list().type(), kVoCandListAlternate);
  EXPECT_EQ(list().candAtIndex(1)->value, 1u);
  EXPECT_EQ(session->cmdCandNav(0x10002, &client), kVoCmdResultDone);
  EXPECT_EQ(list().candAtIndex(1)->value, 0u);
  EXPECT_EQ(session->cmdCandNav(0x10002, &client), kVoCmdResultDone);  // wraps to the last character
  EXPECT_EQ(list().candAtIndex(1)->value, 2u);
}

TEST_F(CandNav, BackFromNestedSynonymsAsksTheEngineAgain) {
  engine().script(u"はやい", {{3, u"早い"}});
  engine().candidates[u"はやい"] = {u"早い"};
  engine().clauseCands[{3, u"早い"}] = {{u"早い"}, {u"素早い"}, {u"迅速"}};
  engine().clauseCands[{3, u"素早い"}] = {{u"素早い"}, {u"敏捷"}};
  converted(u"はやい", u"早い");
  ASSERT_EQ(cmd(0x1E01), kVoCmdResultDone);
  ASSERT_EQ(session->selectCand(2, true, &client), kVoCmdResultDone);
  ASSERT_EQ(cmd(0x1E01), kVoCmdResultDone);
  ASSERT_EQ(session->candidates().stacked(), 1u);
  const size_t asked = engine().count("ClauseConversion");

  EXPECT_EQ(session->cmdCandNav(0x10002, &client), kVoCmdResultDone);
  EXPECT_EQ(session->candidates().stacked(), 0u);
  ASSERT_EQ(engine().count("ClauseConversion"), asked + 1);
  const FakeQELRPC::Request r = engine().named("ClauseConversion").back();
  EXPECT_EQ(r.a, 3u);
  EXPECT_EQ(r.text, u"はやい");
  EXPECT_EQ(r.text2, u"早い");  // the list's first entry
  ASSERT_EQ(list().type(), kVoCandListSynonym);
  ASSERT_EQ(list().count(), 3);
  EXPECT_EQ(list().candAtIndex(1)->flags, 0);
  EXPECT_EQ(list().candAtIndex(2)->flags, kVoCandFlagOpensList);
  EXPECT_EQ(list().candAtIndex(3)->flags, kVoCandFlagOpensList);
  // The entry chosen before comes back.
  EXPECT_EQ(list().selIndex(), 2);
  EXPECT_EQ(focus()->_text, u"素早い");
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(session->cmdCandNav(0x10002, &client), kVoCmdResultRefused);  // nothing left to go back to
}

TEST_F(CandNav, DictionaryChoiceLeavesOutMountedAndComposesVoicedMarks) {
  // Only the test's own dictionaries: the shipped data folder may hold dictionaries of its own.
  const std::string emptyData = std::string(std::getenv("ZORIVANE2_HOME")) + "/no-shipped-data";
  std::filesystem::create_directories(emptyData);
  const std::string savedData = std::getenv("ZORIVANE2_DATA_DIR") ? std::getenv("ZORIVANE2_DATA_DIR") : "";
  setenv("ZORIVANE2_DATA_DIR", emptyData.c_str(), 1);
  struct Restore { std::string v; ~Restore() { setenv("ZORIVANE2_DATA_DIR", v.c_str(), 1); } } restore{savedData};
  const std::string dir = VoFileDefaults::userDictionaries();
  std::filesystem::create_directories(dir);
  const std::string decomposed = "\xE3\x81\x8B\xE3\x82\x99";  // か U+3099
  for (std::string name : {decomposed + ".nedic", std::string("m.nndic"), std::string("c.txt")})
    std::ofstream(dir + "/" + name) << "x";
  mount({dir + "/m.nndic"});
  engineListShown();
  const uint16_t entry = list().count();
  ASSERT_TRUE(window.click(entry));
  window.doubleClick();
  EXPECT_TRUE(window.visible);
  ASSERT_EQ(list().type(), kVoCandListDictionaries);
  EXPECT_EQ(session->candidates().stacked(), 1u);
  ASSERT_EQ(list().count(), 1);
  const VoCand *c = list().candAtIndex(1);
  EXPECT_EQ(c->text, u"が(Personal) から探す");
  EXPECT_EQ(c->length, c->text.size());
  EXPECT_EQ(c->source, 11);
  EXPECT_EQ(c->flags, 0x3000);
  EXPECT_EQ(c->value, 0x1000002u);
  EXPECT_EQ(list().dcsInfoAtIndex(1)->status, kVoDCSNotFound);
  const std::any o = list().representedObjectAtIndex(1);
  ASSERT_NE(std::any_cast<std::string>(&o), nullptr);
  EXPECT_EQ(*std::any_cast<std::string>(&o), dir + "/" + decomposed + ".nedic");
  EXPECT_EQ(list().selIndex(), 1);

  // Choosing it asks the engine for that dictionary; without candidates the choice stays.
  EXPECT_EQ(session->cmdSearchAdditionalCand(0x1000002, &client), kVoCmdResultRefused);
  ASSERT_EQ(engine().count("GetCandListExt"), 1u);
  EXPECT_EQ(engine().named("GetCandListExt")[0].text.size(), (dir + "/" + decomposed + ".nedic").size());
  EXPECT_EQ(list().type(), kVoCandListDictionaries);
  EXPECT_EQ(session->candidates().stacked(), 1u);
  EXPECT_TRUE(focus()->_dicPath.empty());

  // Going back returns to the engine list.
  EXPECT_EQ(session->cmdCandNav(0x10002, &client), kVoCmdResultDone);
  EXPECT_EQ(list().type(), kVoCandListEngine);
  EXPECT_EQ(session->candidates().stacked(), 0u);
}

// The engine lists another dictionary's words only for that list's request: a word chosen
// from it reaches the engine as its text, never as a number of the engine's own list (which
// would select and learn a word the user did not choose).
TEST_F(CandNav, WordOfAnotherDictionaryReachesTheEngineAsItsText) {
  const std::string dic = VoFileDefaults::userDictionaries() + "/emoji.nedic";
  std::filesystem::create_directories(VoFileDefaults::userDictionaries());
  std::ofstream(dic) << "x";
  engineListShown();
  engine().extCandidates[u"かな"] = {u"🔤", u"🈁"};
  ASSERT_EQ(session->addCandListFrom(VoFileDefaults::pathByParameterizing(dic), &client), kVoCmdResultDone);
  ASSERT_EQ(own(2), u"🈁");
  engine().requests.clear();
  ASSERT_EQ(session->selectCand(2, true, &client), kVoCmdResultDone);
  EXPECT_EQ(focus()->_text, u"🈁");
  EXPECT_EQ(engine().count("SelectCand"), 0u);
  auto set = engine().named("SetHyoki");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].a, 0u);
  EXPECT_EQ(set[0].text, u"🈁");
}

TEST_F(CandNav, EveryDictionaryMountedLeavesTheNoDictionaryEntry) {
  // Only the test's own dictionaries: the shipped data folder may hold dictionaries of its own.
  const std::string emptyData = std::string(std::getenv("ZORIVANE2_HOME")) + "/no-shipped-data";
  std::filesystem::create_directories(emptyData);
  const std::string savedData = std::getenv("ZORIVANE2_DATA_DIR") ? std::getenv("ZORIVANE2_DATA_DIR") : "";
  setenv("ZORIVANE2_DATA_DIR", emptyData.c_str(), 1);
  struct Restore { std::string v; ~Restore() { setenv("ZORIVANE2_DATA_DIR", v.c_str(), 1); } } restore{savedData};
  const std::string dir = VoFileDefaults::userDictionaries();
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/a.nedic") << "x";
  mount({dir + "/a.nedic"});
  engineListShown();
  EXPECT_EQ(session->cmdSearchAdditionalCand(0x1000001, &client), kVoCmdResultDone);
  ASSERT_EQ(list().type(), kVoCandListDictionaries);
  ASSERT_EQ(list().count(), 1);
  EXPECT_EQ(list().candAtIndex(1)->value, 0u);
  EXPECT_EQ(list().candAtIndex(1)->flags, 0x2000);
  EXPECT_EQ(list().candAtIndex(1)->source, 11);
  const int beeps = host.beeps;
  window.doubleClick();  // choosing it does nothing
  EXPECT_EQ(host.beeps, beeps);
  EXPECT_EQ(list().type(), kVoCandListDictionaries);
  // Only from a dictionary choice list; other codes are not ours.
  EXPECT_EQ(session->cmdSearchAdditionalCand(0x1000002, &client), kVoCmdResultRefused);
  EXPECT_EQ(session->cmdSearchAdditionalCand(0x1000004, &client), kVoCmdResultNotHandled);
  EXPECT_EQ(engine().count("GetCandListExt"), 0u);
}

TEST_F(CandNav, PrefetchRequestEndsTheConversionOnceInIdle) {
  session->context();
  session->conversionState().setNeedsPrefetch(false);
  engine().requests.clear();
  session->setNeedsPrefetch(true);
  ASSERT_EQ(engine().count("EndConversion"), 1u);
  EXPECT_EQ(engine().named("EndConversion")[0].a, 0x2000u);
  session->setNeedsPrefetch(true);
  EXPECT_EQ(engine().count("EndConversion"), 1u);
  // Outside idle nothing changes.
  session->conversionState().setNeedsPrefetch(false);
  compose(u"か");
  session->setNeedsPrefetch(true);
  EXPECT_FALSE(session->conversionState().needsPrefetch());
  EXPECT_EQ(engine().count("EndConversion"), 1u);
}

}  // namespace
}  // namespace sessiontest
