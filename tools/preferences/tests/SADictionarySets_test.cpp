// The Dictionary panel: rows from the folders and additions, the two 10-item sets, the
// option slots, add and remove, reordering, and the user pop-up.
#include "SACloudTestSupport.h"
#include "Settara/SADictionarySets.h"

#include <algorithm>

namespace {

// Drives SADictionaryController with no widgets, through the calls a table and a pop-up would
// make, and reads the results from its rows and the preferences. Each test that needs files or
// stored values puts them in place before setupItems, because that call builds the rows and the
// user pop-up from them. The panel's callbacks feed alerts and beeps, so a refusal shows up as a
// recorded text or a count. Rows and the values the panel stores carry the path form that P()
// gives, while the pop-up items carry the plain path.
class SADictionarySetsTest : public SACloudHome {
 protected:
  void SetUp() override {
    SACloudHome::SetUp();
    ZvPlistValue info = ZvPlistValue::dictionary();
    info.set("Identifier", ZvPlistValue::string("Dictionary"));
    panel = std::make_unique<SADictionaryController>(info);
    // Of the five strings an alert passes, the first two are kept, joined by a slash, which gives
    // texts such as "Invalid/Overflow error".
    panel->onAlert = [this](const std::string &t, const std::string &m, const std::string &, const std::string &,
                            const std::string &) {
      alerts.push_back(t + "/" + m);
    };
    panel->onBeep = [this] { ++beeps; };
  }
  std::string userDicts() const { return VoFileDefaults::userDictionaries(); }
  size_t RowOf(const std::string &path) {
    for (size_t i = 0; i < panel->rows().size(); ++i)
      if (panel->rows()[i].path == P(path)) return i;
    // This marks the test as failed without stopping it, so the 0 returned next is a filler and
    // not a row that was found.
    ADD_FAILURE() << "no row " << path;
    return 0;
  }
  // Stands for a click on a check box. The row is looked up by path on each call, because moving
  // or removing rows changes their indexes.
  void Check(const std::string &column, const std::string &path, bool on) {
    panel->setObjectValue(ZvPlistValue::boolean(on), column, RowOf(path));
  }
  std::vector<std::string> Pref(const char *key) { return Strings(prefs().valueForKey(key)); }

  std::unique_ptr<SADictionaryController> panel;
  std::vector<std::string> alerts;
  int beeps = 0;
};

TEST_F(SADictionarySetsTest, RowsComeFromTheFoldersAndLiveAdditionsOnly) {
  std::string std1 = MakeDictionary(VoFileDefaults::standardDictionaries() + "/std.nedic", 3);
  std::string mine = MakeDictionary(userDicts() + "/mine.nnlpe", 6);
  MakeDictionary(userDicts() + "/user.nudic", 2);                     // a user dictionary: no row
  MakeDictionary(userDicts() + "/.hidden.nedic", 3);                  // hidden
  MakeDictionary(userDicts() + "/wrong.dic", 3);                      // extension not listed
  std::string cloud = MakeDictionary(VoFileDefaults::iCloudDriveDictionaries() + "/c.nndic", 3);
  std::string added = MakeDictionary(root + "/elsewhere/extra.nsdic", 3);
  // One addition exists, one names a file that was never made, and one repeats a standard folder
  // row. Only the first may give a row of its own.
  ZvPlistValue::Array additions = {ZvPlistValue::string(added), ZvPlistValue::string(root + "/elsewhere/gone.nedic"),
                                   ZvPlistValue::string(std1)};
  prefs().setValue("dictionary_additions", ZvPlistValue::array(additions));
  prefs().setValue("dictionary_Mount", ZvPlistValue::array({ZvPlistValue::string(P(mine))}));
  panel->setupItems();
  // Seven files were made. Three of the four in the user folder drop out, by kind, by the leading
  // dot and by extension, which leaves std, mine, c and extra in that order.
  ASSERT_EQ(panel->rows().size(), 4u);
  EXPECT_EQ(panel->rows()[0].path, P(std1));
  EXPECT_EQ(panel->rows()[1].path, P(mine));
  EXPECT_EQ(panel->rows()[2].path, P(cloud));
  EXPECT_EQ(panel->rows()[3].path, P(added));
  EXPECT_TRUE(panel->rows()[3].added);
  EXPECT_FALSE(panel->rows()[0].added);  // a folder row named again in the additions stays a folder row
  // The stored set already named this path when setupItems ran, so the row arrives checked without
  // a click.
  EXPECT_TRUE(panel->rows()[1].basic);
  EXPECT_EQ(panel->rows()[1].typeName, "専門語再変換");
  EXPECT_EQ(panel->rows()[0].typeName, "専門語辞書");
  // Kind 6 shows no check box in the prediction and option columns.
  EXPECT_FALSE(panel->drawsCheckBox("suisoku", 1));
  EXPECT_FALSE(panel->drawsCheckBox("opt3", 1));
  EXPECT_TRUE(panel->drawsCheckBox("basic", 1));
  EXPECT_TRUE(panel->drawsCheckBox("opt3", 0));
}

TEST_F(SADictionarySetsTest, KindNamesAndDisplayNames) {
  // Kind and extension choose the name together: "ywkedic" reads differently for kinds 3 and 6,
  // while kind 6 with "ywknlpe" gets the plain name without the "(ywk)" mark.
  struct Case {
    uint16_t kind;
    const char *path, *name;
  } cases[] = {{2, "a.ywkudic", "ユーザ(ywk)"}, {2, "a.nudic", "ユーザ辞書"},      {3, "a.ywkedic", "専門語(ywk)"},
               {3, "a.nedic", "専門語辞書"},    {6, "a.ywkedic", "専門語再変換(ywk)"}, {6, "a.ywknlpe", "専門語再変換"}};
  for (const Case &c : cases) EXPECT_EQ(SADictionaryController::typeName(c.kind, c.path), c.name) << c.path;
  // The extension is one that kind 3 has a name for, yet an unlisted kind still gives the unknown
  // text.
  EXPECT_EQ(SADictionaryController::typeName(9, "a.nedic"), "kSTR_Unknown");
  EXPECT_EQ(SADictionaryController::displayNameAtPath(userDicts() + "/x.nedic"), "x" + std::string("kSTR_Personal"));
  EXPECT_EQ(SADictionaryController::displayNameAtPath(VoFileDefaults::standardDictionaries() + "/x.nedic"), "x");
  // The ending ".dic" stays in the shown name, while ".nedic" and ".nnlpe" are cut off. The folder
  // decides the suffix, and the standard folder adds none.
  EXPECT_EQ(SADictionaryController::displayNameAtPath(VoFileDefaults::iCloudDriveDictionaries() + "/x.dic"),
            "x.dickSTR_ICloudDrive");
  EXPECT_EQ(SADictionaryController::displayNameAtPath(root + "/x.nnlpe"), "xkSTR_Others");
}

TEST_F(SADictionarySetsTest, ConversionSetHoldsTenAndWarnsForSlowExpertDictionaries) {
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) files.push_back(MakeDictionary(userDicts() + "/d" + std::to_string(i) + ".nndic", 3));
  std::string slow = MakeDictionary(userDicts() + "/slow.nedic", 3);
  std::string nlp = MakeDictionary(userDicts() + "/nlp.nnlpe", 6);
  panel->setupItems();
  for (const std::string &f : files) Check("basic", f, true);
  EXPECT_TRUE(alerts.empty());  // "nndic": no note
  std::vector<std::string> ten = Pref("dictionary_Mount");
  ASSERT_EQ(ten.size(), 10u);
  // This would be the eleventh. The limit is applied ahead of the performance note, so a single
  // alert appears, the stored set keeps its ten paths and the row stays unchecked.
  Check("basic", slow, true);
  EXPECT_EQ(alerts, std::vector<std::string>{"Invalid/Overflow error"});
  EXPECT_EQ(Pref("dictionary_Mount"), ten);
  EXPECT_FALSE(panel->rows()[RowOf(slow)].basic);
  // Unchecking is always allowed; then the expert "nedic" gets the note and goes in.
  Check("basic", files[0], false);
  alerts.clear();
  Check("basic", slow, true);
  EXPECT_EQ(alerts, std::vector<std::string>{"Note/Performance Warning"});
  EXPECT_TRUE(panel->rows()[RowOf(slow)].basic);
  // Takes the set from ten back to nine, so that the kind 6 file below meets the question of the
  // note and not the limit.
  Check("basic", files[1], false);
  alerts.clear();
  Check("basic", nlp, true);  // kind 6: no note
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(Pref("dictionary_Mount").size(), 10u);
}

TEST_F(SADictionarySetsTest, PredictionSetRefusesTheEleventh) {
  std::vector<std::string> files;
  for (int i = 0; i < 11; ++i) files.push_back(MakeDictionary(userDicts() + "/s" + std::to_string(i) + ".nedic", 3));
  panel->setupItems();
  // These are "nedic" files of kind 3, which draw a performance note in the "basic" column; the
  // prediction column accepts ten of them without one.
  for (int i = 0; i < 10; ++i) Check("suisoku", files[static_cast<size_t>(i)], true);
  EXPECT_TRUE(alerts.empty());
  Check("suisoku", files[10], true);
  EXPECT_EQ(alerts, std::vector<std::string>{"Invalid/Suisoku Overflow error"});
  EXPECT_EQ(Pref("dictionary_Suisoku").size(), 10u);
}

TEST_F(SADictionarySetsTest, OptionSlotMovesBetweenRows) {
  std::string a = MakeDictionary(userDicts() + "/a.nedic", 3), b = MakeDictionary(userDicts() + "/b.nedic", 3);
  panel->setupItems();
  Check("opt2", a, true);
  EXPECT_EQ(*prefs().valueForKey("dictionary_Option2")->stringValue(), P(a));
  EXPECT_TRUE(panel->objectValue("opt2", RowOf(a)).has_value());
  // A slot holds one path, not a list, so checking b overwrites a and the box of a goes off with
  // no click on it.
  Check("opt2", b, true);
  EXPECT_EQ(*prefs().valueForKey("dictionary_Option2")->stringValue(), P(b));
  EXPECT_FALSE(panel->objectValue("opt2", RowOf(a)).has_value());
  Check("opt2", b, false);
  // Clearing a slot removes its key, unlike the user, main and NLP choices, where an empty string
  // is stored to mean none.
  EXPECT_EQ(prefs().valueForKey("dictionary_Option2"), nullptr);
}

TEST_F(SADictionarySetsTest, AddThenRemoveClearsSetsSlotsAndAdditions) {
  std::string folderRow = MakeDictionary(userDicts() + "/f.nedic", 3);
  std::string x = MakeDictionary(root + "/out/x.nedic", 3);
  // Same extension as x but kind 2. It gets no row, which shows that the kind inside the file
  // decides and not its ending.
  std::string notExpert = MakeDictionary(root + "/out/u.nedic", 2);
  panel->setupItems();
  panel->addFiles({x, notExpert});
  ASSERT_EQ(panel->rows().size(), 2u);
  EXPECT_EQ(Pref("dictionary_additions"), std::vector<std::string>{P(x)});
  // The new row is selected but joins no set; adding a file only lists it.
  EXPECT_EQ(panel->selection(), std::vector<size_t>{1});
  EXPECT_FALSE(panel->rows()[1].basic);
  // Adding a row again only selects it.
  panel->selectRows({});
  panel->addFiles({x});
  EXPECT_EQ(panel->rows().size(), 2u);
  EXPECT_EQ(panel->selection(), std::vector<size_t>{1});
  EXPECT_TRUE(panel->removeEnabled());
  Check("basic", x, true);
  Check("basic", folderRow, true);
  Check("opt3", x, true);
  // remove() works on the selection. It has to take the path out of the set, the option slot and
  // the additions together, or a preference would go on naming a dictionary that has no row.
  panel->selectRows({RowOf(x)});
  panel->remove();
  EXPECT_EQ(panel->rows().size(), 1u);
  EXPECT_EQ(Pref("dictionary_Mount"), std::vector<std::string>{P(folderRow)});
  EXPECT_EQ(prefs().valueForKey("dictionary_Option3"), nullptr);
  EXPECT_EQ(prefs().valueForKey("dictionary_additions"), nullptr);
  // A folder row is not removed: beep.
  panel->selectRows({0});
  EXPECT_FALSE(panel->removeEnabled());
  // remove() checks the row itself and does not rely on the button being disabled, so a direct
  // call only beeps.
  panel->remove();
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(panel->rows().size(), 1u);
}

TEST_F(SADictionarySetsTest, ReorderWritesOnlyTheListAndTheSetFollowsAtItsNextWrite) {
  std::string a = MakeDictionary(userDicts() + "/a.nndic", 3), b = MakeDictionary(userDicts() + "/b.nndic", 3),
              c = MakeDictionary(userDicts() + "/c.nndic", 3);
  // No file exists at this path, so it gets no row although the stored set names it.
  std::string stranger = root + "/nowhere/z.nedic";
  prefs().setValue("dictionary_Mount", ZvPlistValue::array({ZvPlistValue::string(P(a)), ZvPlistValue::string(P(b)),
                                                            ZvPlistValue::string(stranger)}));
  panel->setupItems();
  std::vector<std::string> order;
  for (const auto &r : panel->rows()) order.push_back(r.path);
  const size_t ib = 1;
  panel->selectRows({ib});
  panel->up();
  std::vector<std::string> expected = order;
  // The expected order comes from the rows as they were found. With a, b, c and the second row
  // moved up, it is b, a, c.
  std::swap(expected[ib], expected[ib - 1]);
  EXPECT_EQ(Pref("dictionary_list"), expected);
  // Moving a row leaves the set as it was stored, the path without a row included.
  EXPECT_EQ(Pref("dictionary_Mount"), (std::vector<std::string>{P(a), P(b), stranger}));
  EXPECT_EQ(panel->selection(), std::vector<size_t>{ib - 1});
  // The next set change writes the table's order and drops the element that is no row.
  Check("basic", c, true);
  std::vector<std::string> mount;
  // Filtering the moved list gives the set that should now be stored: from b, a, c with all three
  // checked it is b, a, c, and the stranger is gone.
  for (const std::string &p : expected)
    if (p == P(a) || p == P(b) || p == P(c)) mount.push_back(p);
  EXPECT_EQ(Pref("dictionary_Mount"), mount);
}

TEST_F(SADictionarySetsTest, DragMovesTheFirstRowBetweenRows) {
  std::vector<std::string> files;
  for (const char *n : {"a", "b", "c", "d"}) files.push_back(MakeDictionary(userDicts() + "/" + n + ".nndic", 3));
  panel->setupItems();
  std::vector<std::string> order;
  for (const auto &r : panel->rows()) order.push_back(r.path);
  // The first call is the accepted case; each of the three after it changes one argument, so each
  // condition is shown to be needed by itself.
  EXPECT_TRUE(panel->validateDrop(true, true, kSADictionaryPasteboardType));
  EXPECT_FALSE(panel->validateDrop(false, true, kSADictionaryPasteboardType));
  EXPECT_FALSE(panel->validateDrop(true, false, kSADictionaryPasteboardType));
  EXPECT_FALSE(panel->validateDrop(true, true, "other"));
  // Two rows are written but only the first moves. From a, b, c, d the order becomes b, c, a, d,
  // and a ends at index 2, not 3, because taking it out shifts the rows behind it.
  ASSERT_TRUE(panel->acceptDrop(panel->writeRows({0, 2}), 3));  // row 0 goes before row 3
  std::vector<std::string> expected = {order[1], order[2], order[0], order[3]};
  EXPECT_EQ(Pref("dictionary_list"), expected);
  EXPECT_EQ(panel->selection(), std::vector<size_t>{2});
  // Moving up needs no such shift: d leaves index 3 and lands at 0, giving d, b, c, a.
  ASSERT_TRUE(panel->acceptDrop(panel->writeRows({3}), 0));
  expected = {order[3], order[1], order[2], order[0]};
  EXPECT_EQ(Pref("dictionary_list"), expected);
  // Row 9 does not exist among four rows, and the bytes in the next call did not come from
  // writeRows. Both are refused by the return value.
  EXPECT_FALSE(panel->acceptDrop(panel->writeRows({9}), 0));
  EXPECT_FALSE(panel->acceptDrop({1, 2, 3}, 0));
}

TEST_F(SADictionarySetsTest, UserPopUpAndMainCheckBoxes) {
  std::string u = MakeDictionary(userDicts() + "/mine.nudic", 2);
  MakeDictionary(userDicts() + "/expert.nedic", 3);
  std::string outside = MakeDictionary(root + "/out/o.nudic", 2);
  panel->setupItems();
  // Neither key has been stored yet, and both boxes read as on; it takes a stored empty string to
  // turn one off.
  EXPECT_TRUE(panel->mainOn());
  EXPECT_TRUE(panel->nlpOn());
  const auto &items = panel->userItems();
  // Don't use, separator, mine, separator, Other.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[2].representedObject, u);
  EXPECT_EQ(items[2].title, "minekSTR_Personal");
  EXPECT_EQ(items[4].tag, -1);
  EXPECT_EQ(panel->selectedUserItem(), 0u);  // unset
  // False means the choice is finished and stored. True, as for the last item below, means the
  // caller must show an open panel and report its result to userOpenPanelDidEnd.
  EXPECT_FALSE(panel->changeUser(2));
  EXPECT_EQ(*prefs().valueForKey("dictionary_User")->stringValue(), P(u));
  // Setting up again makes the selection come from the stored preference and not from what the
  // panel remembers of the click.
  panel->setupItems();
  EXPECT_EQ(panel->selectedUserItem(), 2u);
  // Other: cancelled keeps the stored choice; chosen adds a tag -2 item.
  EXPECT_TRUE(panel->changeUser(4));
  panel->userOpenPanelDidEnd(std::nullopt);
  EXPECT_EQ(panel->selectedUserItem(), 2u);
  EXPECT_TRUE(panel->changeUser(4));
  panel->userOpenPanelDidEnd(outside);
  EXPECT_EQ(panel->userItems()[panel->selectedUserItem()].tag, -2);
  EXPECT_EQ(*prefs().valueForKey("dictionary_User")->stringValue(), P(outside));
  EXPECT_EQ(panel->userOpenPanelDirectory(), root + "/out");
  // A user dictionary outside the three folders is still shown after the next setup.
  panel->setupItems();
  // The rebuilt list finds this file in none of the folders, so the item comes from the stored
  // path. It keeps tag -2, and the "Other" item with tag -1 stays last.
  EXPECT_EQ(panel->userItems()[panel->selectedUserItem()].representedObject, outside);
  EXPECT_EQ(panel->userItems()[panel->selectedUserItem()].tag, -2);
  EXPECT_EQ(panel->userItems().back().tag, -1);
  EXPECT_FALSE(panel->changeUser(0));
  // An empty string is written instead of removing the key, because an unset key stands for the
  // engine's default dictionary and not for none.
  EXPECT_EQ(*prefs().valueForKey("dictionary_User")->stringValue(), "");
  panel->changeMain(false);
  EXPECT_EQ(*prefs().valueForKey("dictionary_Main")->stringValue(), "");
  panel->changeNlp(true);
  EXPECT_EQ(*prefs().valueForKey("dictionary_Nlp")->stringValue(),
            P(SADictionaryController::builtInNlpMainDictionary()));
  panel->setupItems();
  EXPECT_FALSE(panel->mainOn());
  EXPECT_TRUE(panel->nlpOn());
}

// Unset, "dictionary_User" means the engine server's default user dictionary: the pop-up
// shows that one, not "don't use".
TEST_F(SADictionarySetsTest, UnsetUserDictionaryShowsTheEnginesDefault) {
  std::string user = MakeDictionary(userDicts() + "/user.dic", 2);
  // A second user dictionary makes the choice a real one: the default must be picked by its file,
  // not for being the only item.
  MakeDictionary(userDicts() + "/other.nudic", 2);
  panel->setupItems();
  const SAMenuItem &shown = panel->userItems()[panel->selectedUserItem()];
  EXPECT_EQ(shown.representedObject, user);
  // An empty string still means none.
  prefs().setValue("dictionary_User", ZvPlistValue::string(""));
  panel->setupItems();
  EXPECT_EQ(panel->selectedUserItem(), 0u);
}

// "+" starts in the dictionaries folder and offers user dictionaries too; a user dictionary
// becomes the user dictionary, a file that is no dictionary is refused with a reason.
TEST_F(SADictionarySetsTest, AddTakesAUserDictionaryAndRefusesOtherFiles) {
  fs::create_directories(userDicts());
  EXPECT_EQ(SADictionaryController::addPanelDirectory(), userDicts());
  const auto &extensions = SADictionaryController::addPanelExtensions();
  for (const char *e : {"nudic", "nedic", "nnlpe"})
    EXPECT_NE(std::find(extensions.begin(), extensions.end(), e), extensions.end()) << e;

  std::string chosen = MakeDictionary(root + "/out/chosen.nudic", 2);
  std::string junk = root + "/out/junk.nudic";
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // addFiles reads it. The ending is a valid one, which leaves the contents as the ground for
  // refusal.
  std::ofstream(junk) << "not a dictionary";
  int userChanges = 0;
  // Set before setupItems, so the count of 1 further down also shows that setting up does not
  // report a change.
  panel->onUserChanged = [&] { ++userChanges; };
  panel->setupItems();
  panel->addFiles({chosen});
  EXPECT_TRUE(panel->rows().empty());
  EXPECT_EQ(userChanges, 1);
  EXPECT_EQ(*prefs().valueForKey("dictionary_User")->stringValue(), P(chosen));
  EXPECT_EQ(panel->userItems()[panel->selectedUserItem()].representedObject, chosen);
  EXPECT_TRUE(alerts.empty());

  panel->addFiles({junk});
  EXPECT_EQ(alerts, std::vector<std::string>{"kSTR_CannotAddDictionary/kSTR_NotADictionary"});
  EXPECT_TRUE(panel->rows().empty());
  EXPECT_EQ(*prefs().valueForKey("dictionary_User")->stringValue(), P(chosen));
  // Neither file was noted as an addition: the first became the user dictionary and the second was
  // refused.
  EXPECT_EQ(prefs().valueForKey("dictionary_additions"), nullptr);
}

}  // namespace
