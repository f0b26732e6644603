// The table document: loading and saving, the fields and buttons, conflicts, the symbol
// warning, the offer to use a saved table, and newer versions of the file.
#include "KFDocument.h"
#include "KFPanels.h"
#include "support/kanaform_home.h"

#include "Votra/VoFileDefaults.h"
#include "ZvPlist.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace {

// The window: answers the alerts as told and records them.
struct ScriptedUI : KFDocumentUI {
  // Each answer starts as a refusal, so a test has to opt in before a conflict, a preference
  // change or an overwrite goes through.
  bool conflictAnswer = false, useAnswer = false, overwriteAnswer = false;
  int beeps = 0, errors = 0, symbolWarnings = 0, conflictAsks = 0, useAsks = 0, overwriteAsks = 0;
  std::u16string lastMessage;
  void beep() override { ++beeps; }
  void showErrorAlert(const KFError &) override { ++errors; }
  void showSymbolWarning(const KFError &) override { ++symbolWarnings; }
  bool confirmConflict(const std::u16string &, const std::u16string &message) override {
    ++conflictAsks;
    // Only the conflict question keeps its message, so a test can check that it names the rule in
    // the way.
    lastMessage = message;
    return conflictAnswer;
  }
  bool confirmUseImmediately(const std::u16string &, const std::u16string &) override {
    ++useAsks;
    return useAnswer;
  }
  bool confirmOverwriteNewer(const std::u16string &, const std::u16string &) override {
    ++overwriteAsks;
    return overwriteAnswer;
  }
};

// Reads the file itself, not the document, to show what a save really wrote. An unreadable file or
// a root that is no dictionary gives an empty map, and a value that is no string becomes "?", so a
// comparison fails instead of crashing.
std::map<std::string, std::string> FileRules(const std::string &path) {
  ZvPlistValue root;
  std::map<std::string, std::string> out;
  if (!ZvPlistReadFile(path, &root) || !root.dictionaryValue()) return out;
  for (const auto &[k, v] : *root.dictionaryValue()) out[k] = v.stringValue() ? *v.stringValue() : "?";
  return out;
}

std::vector<uint8_t> Plist(const std::vector<std::pair<std::string, std::string>> &rules, ZvPlistFormat format) {
  ZvPlistValue root = ZvPlistValue::dictionary();
  for (const auto &[k, v] : rules) root.set(k, ZvPlistValue::string(v));
  std::vector<uint8_t> bytes;
  ZvPlistSerialize(root, format, &bytes);
  return bytes;
}

// Takes the rows in their displayed order, which is what row numbers in the selection refer to.
// Duplicate inputs are kept.
std::vector<std::u16string> Inputs(const KFDocument &d) {
  std::vector<std::u16string> out;
  for (const KFRecord &r : d.arrangedRecords()) out.push_back(r.input());
  return out;
}

class KanaformDocument : public KanaformHome {};

TEST_F(KanaformDocument, LoadsAnyFormNormalisedAndSavesOneRulePerInput) {
  ScriptedUI ui;
  KFDocument d(&ui);
  // Binary form, capitals and full-width keys, two keys that normalise alike, a non-string.
  ZvPlistValue table = ZvPlistValue::dictionary();
  table.set("\xEF\xBC\xAB\xEF\xBC\xA1", ZvPlistValue::string("\xE3\x81\x8B"));  // ＫＡ → か
  table.set("SI", ZvPlistValue::string("\xE3\x81\x97"));                        // SI → し
  table.set("si", ZvPlistValue::string("\xE3\x81\x97"));
  // An integer is no output, so this entry is dropped on loading while the other three are kept.
  table.set("bad", ZvPlistValue::integer(3));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ZvPlistSerialize(table, ZvPlistFormat::Binary, &bytes));
  std::string error;
  ASSERT_TRUE(d.readFromData(bytes, &error));
  // SI and si stay two records after normalising. They merge only on saving, where the input is
  // the dictionary key.
  EXPECT_EQ(Inputs(d), (std::vector<std::u16string>{u"ka", u"si", u"si"}));
  EXPECT_EQ(d.arrangedRecords()[0].output(), u"\u30AB");

  std::string path = root + "/t.nrset";
  ASSERT_TRUE(d.saveToURL(path, KFSaveOperation::SaveAs, &error)) << error;
  // Both si rules have the same output, so this does not settle which of two differing rules would
  // win.
  std::map<std::string, std::string> want = {{"ka", "\xE3\x82\xAB"}, {"si", "\xE3\x82\xB7"}};
  EXPECT_EQ(FileRules(path), want);
  EXPECT_EQ(Read(path).rfind("<?xml", 0), 0u);  // written as XML

  // Two ways to fail: bytes that are no property list, and below a valid property list whose root
  // is an array instead of a dictionary.
  EXPECT_FALSE(d.readFromData({'n', 'o'}, &error));
  std::vector<uint8_t> array;
  ASSERT_TRUE(ZvPlistSerialize(ZvPlistValue::array({ZvPlistValue::string("a")}), ZvPlistFormat::XML, &array));
  EXPECT_FALSE(d.readFromData(array, &error));
  EXPECT_EQ(d.records().size(), 3u);  // a failed load leaves the rules
}

TEST_F(KanaformDocument, FieldsSelectTheMatchingRuleAndSetTheButtons) {
  KFDocument d;
  std::string error;
  ASSERT_TRUE(d.readFromData(Plist({{"ka", "\xE3\x82\xAB"}, {"ki", "\xE3\x82\xAD"}}, ZvPlistFormat::XML), &error));
  EXPECT_FALSE(d.canAdd());
  EXPECT_FALSE(d.canDelete());
  // The first argument tells the field: true is the input, false the output. KI is normalised to
  // ki before the search, so it finds row 1.
  d.controlTextDidChange(true, u"KI");
  EXPECT_EQ(d.selectedRows(), (std::set<size_t>{1}));
  EXPECT_EQ(d.outputText(), u"\u304D");  // キ shown in hiragana: き
  EXPECT_FALSE(d.canAdd());     // the selected rule has this input
  EXPECT_FALSE(d.canChange());  // nothing edited yet
  EXPECT_TRUE(d.canDelete());
  // Typing in the output field leaves the selection alone, so this edits the selected ki rule and
  // makes the change button available.
  d.controlTextDidChange(false, u"\u304E");
  EXPECT_TRUE(d.canChange());
  d.change();
  // Typed as ぎ (0x304E), stored as ギ (0x30AE).
  EXPECT_EQ(d.arrangedRecords()[1].output(), u"\u30AE");
  EXPECT_TRUE(d.isDocumentEdited());
  // No match: selection and output stay.
  d.controlTextDidChange(true, u"ku");
  EXPECT_EQ(d.selectedRows(), (std::set<size_t>{1}));
  EXPECT_EQ(d.outputText(), u"\u304E");  // the fields show the stored rule (ギ as ぎ)
  // The input no longer equals that of the selected rule, so adding is allowed even though a row
  // is still selected.
  EXPECT_TRUE(d.canAdd());
  d.controlTextDidChange(false, u"\u304F");
  d.add();
  EXPECT_EQ(Inputs(d), (std::vector<std::u16string>{u"ka", u"ki", u"ku"}));
  // Selecting a row fills the fields from it, and deleting that row empties the input again.
  d.selectRows({0});
  EXPECT_EQ(d.inputText(), u"ka");
  d.deleteSelected();
  EXPECT_EQ(Inputs(d), (std::vector<std::u16string>{u"ki", u"ku"}));
  EXPECT_EQ(d.inputText(), u"");
  // False means descending. The outputs are now ギ for ki and ク for ku, and ク comes later, so ku
  // leads.
  d.setSortDescriptor("output", false);
  EXPECT_EQ(Inputs(d), (std::vector<std::u16string>{u"ku", u"ki"}));
  // Both fields get text below, so viewing mode alone is what keeps the add button off.
  d.setViewingMode(true);
  d.controlTextDidChange(true, u"zz");
  d.controlTextDidChange(false, u"z");
  EXPECT_FALSE(d.canAdd());
  EXPECT_FALSE(d.fieldsEnabled());
}

TEST_F(KanaformDocument, ConflictingRuleAsksAndCancelKeepsBoth) {
  ScriptedUI ui;
  KFDocument d(&ui);
  std::string error;
  ASSERT_TRUE(d.readFromData(Plist({{"n", "\xE3\x83\xB3"}, {"na", "\xE3\x83\x8A"}}, ZvPlistFormat::XML), &error));
  // Only "n" is in the way: it lies at the start of "nn" and ends before it does. Neither "na" nor
  // "nn" contains the other.
  d.controlTextDidChange(true, u"nn");
  d.controlTextDidChange(false, u"\u3093");
  d.add();
  EXPECT_EQ(ui.conflictAsks, 1);
  EXPECT_NE(ui.lastMessage.find(u"\"n\""), std::u16string::npos);
  EXPECT_EQ(Inputs(d), (std::vector<std::u16string>{u"n", u"na"}));
  // A refused add leaves the typed text in both fields, which lets the second add below run
  // without typing it again.
  EXPECT_EQ(d.inputText(), u"nn");
  EXPECT_EQ(d.outputText(), u"\u3093");
  EXPECT_FALSE(d.isDocumentEdited());
  ui.conflictAnswer = true;
  d.add();
  // Consent removes the conflicting "n" and adds "nn"; "na" is untouched and sorts before the new
  // rule.
  EXPECT_EQ(Inputs(d), (std::vector<std::u16string>{u"na", u"nn"}));
  EXPECT_EQ(d.arrangedRecords()[1].output(), u"\u30F3");
}

TEST_F(KanaformDocument, RefusalsAndTheSymbolWarningOncePerDocument) {
  ScriptedUI ui;
  KFDocument d(&ui);
  // An empty input gets a beep and no alert; KFRecord::validateInput builds no error text for that
  // code.
  d.controlTextDidChange(true, u"");
  d.controlTextDidChange(false, u"x");
  d.add();
  EXPECT_EQ(ui.beeps, 1);
  // The output still holds "x" from above, so the digit is the one reason for this refusal.
  d.controlTextDidChange(true, u"k1");
  d.add();
  EXPECT_EQ(ui.errors, 1);
  EXPECT_TRUE(d.records().empty());
  // A symbol only warns, so the rule is added all the same. The second symbol, "@", goes in
  // without another warning.
  d.controlTextDidChange(true, u"-");
  d.add();
  d.controlTextDidChange(true, u"@");
  d.add();
  EXPECT_EQ(ui.symbolWarnings, 1);
  EXPECT_EQ(Inputs(d), (std::vector<std::u16string>{u"-", u"@"}));
}

TEST_F(KanaformDocument, SavingACopyOfTheBuiltInTableOffersItAndYesSetsThePreference) {
  std::string builtIn = VoFileDefaults::builtInRomajiSettings() + "/standard.nrset";
  // Puts the real shipped table in the test's built-in folder, so the copy is made from real
  // rules.
  Write(builtIn, Read(std::string(ZV_SOURCE_DIR) + "/resources/romaji/standard.nrset"));
  ScriptedUI ui;
  KFDocumentController controller;
  int code = 0;
  std::string error;
  int alerts = 0;
  // The first of the pair says whether to open a copy, the second whether to stop showing this
  // alert.
  auto accept = [&](const std::u16string &) {
    ++alerts;
    return std::pair<bool, bool>{true, false};
  };
  std::unique_ptr<KFDocument> d = controller.openDocumentWithContentsOfURL(builtIn, &ui, accept, &code, &error);
  ASSERT_TRUE(d);
  EXPECT_EQ(alerts, 1);
  EXPECT_TRUE(d->fileURL().empty());  // an untitled copy
  EXPECT_FALSE(d->records().empty());

  auto sheet = KFSavePanel::savePanel(u"Tester");
  sheet->beginSheetForDocument(*d, KFSaveOperation::SaveAs);
  EXPECT_EQ(sheet->selectedTag(), 0);
  sheet->setName(u"mine");
  // No file of that name exists yet, so there is nothing to ask about and no callback is given.
  ASSERT_EQ(sheet->ok(nullptr), std::optional<int>(1));
  std::string path = sheet->URL();
  EXPECT_EQ(path, VoFileDefaults::userRomajiSettings() + "/mine.nrset");
  ui.useAnswer = true;
  ASSERT_TRUE(d->saveToURL(path, KFSaveOperation::SaveAs, &error)) << error;
  EXPECT_EQ(ui.useAsks, 1);
  const ZvPlistValue *rule = VoPreferences::sharedPreferences()->valueForKey("romaji_rule");
  ASSERT_TRUE(rule && rule->stringValue());
  // The preference holds a path with a parameter in front, not the absolute path, so it has to be
  // expanded before it is compared.
  EXPECT_EQ(VoFileDefaults::pathByExpandingParameter(*rule->stringValue()), path);
  EXPECT_EQ(rule->stringValue()->rfind("$(", 0), 0u);  // parameterised
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // A table in the personal folder is readable and writable by its owner only; the shared one
  // further down is 0644.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Saving again to the table romaji_rule names does not ask.
  ASSERT_TRUE(d->saveToURL(path, KFSaveOperation::Save, &error));
  EXPECT_EQ(ui.useAsks, 1);
  // The built-in file is untouched and not a recent document.
  EXPECT_EQ(Read(builtIn), Read(std::string(ZV_SOURCE_DIR) + "/resources/romaji/standard.nrset"));
  EXPECT_FALSE(KFDocumentController::shouldNoteRecentDocumentURL(builtIn));
  EXPECT_TRUE(KFDocumentController::shouldNoteRecentDocumentURL(path));

  // In the shared folder other users' input methods read it.
  std::string shared = VoFileDefaults::sharedRomajiSettings() + "/all.nrset";
  std::filesystem::create_directories(VoFileDefaults::sharedRomajiSettings());
  // Declining must leave romaji_rule on the personal table, which the last check confirms by
  // expanding it again.
  ui.useAnswer = false;
  ASSERT_TRUE(d->saveToURL(shared, KFSaveOperation::SaveAs, &error));
  ASSERT_EQ(stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(VoFileDefaults::pathByExpandingParameter(
                *VoPreferences::sharedPreferences()->valueForKey("romaji_rule")->stringValue()),
            path);
}

TEST_F(KanaformDocument, DecliningTheTemplateAlertCancelsAndSuppressionSkipsIt) {
  std::string builtIn = VoFileDefaults::builtInRomajiSettings() + "/t.nrset";
  // The pointer comes from a temporary vector that lives until this whole statement ends, so it
  // stays valid while the string is built.
  Write(builtIn, std::string(reinterpret_cast<const char *>(Plist({{"a", "x"}}, ZvPlistFormat::XML).data()),
                             Plist({{"a", "x"}}, ZvPlistFormat::XML).size()));
  KFDocumentController controller;
  int code = 0, alerts = 0;
  std::string error;
  // Refuses to open but ticks the suppression, to show that the two answers are handled
  // separately.
  auto decline = [&](const std::u16string &) {
    ++alerts;
    return std::pair<bool, bool>{false, true};
  };
  EXPECT_FALSE(controller.openDocumentWithContentsOfURL(builtIn, nullptr, decline, &code, &error));
  EXPECT_EQ(code, kKFUserCancelledError);
  EXPECT_TRUE(KFDocumentController::dontShowOpenTemplateAlert());
  // The callback would still refuse, so opening succeeds only because it is no longer asked; the
  // alert count stays at 1.
  EXPECT_TRUE(controller.openDocumentWithContentsOfURL(builtIn, nullptr, decline, &code, &error));
  EXPECT_EQ(alerts, 1);
  KFDocumentController::resetDontShowMessage();
  EXPECT_FALSE(KFDocumentController::dontShowOpenTemplateAlert());
  // A file elsewhere opens as itself.
  std::string mine = root + "/mine.nrset";
  // The same bytes outside the template folder: the location decides whether a copy is made, not
  // the content. This document keeps its own path.
  Write(mine, Read(builtIn));
  auto d = controller.openDocumentWithContentsOfURL(mine, nullptr, decline, &code, &error);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->fileURL(), mine);
  Write(mine, "not a table");
  EXPECT_FALSE(controller.openDocumentWithContentsOfURL(mine, nullptr, decline, &code, &error));
}

TEST_F(KanaformDocument, ANewerConflictVersionIsTakenAndEditsAskBeforeOverwritingIt) {
  ScriptedUI ui;
  std::string path = root + "/t.nrset";
  auto bytes = Plist({{"a", "A"}}, ZvPlistFormat::XML);
  Write(path, std::string(bytes.begin(), bytes.end()));
  KFDocument d(&ui);
  std::string error;
  ASSERT_TRUE(d.readFromFile(path, &error));
  d.setFileURL(path);
  auto newer = Plist({{"b", "B"}}, ZvPlistFormat::XML);
  std::string version = root + "/t (conflict 1).nrset";
  Write(version, std::string(newer.begin(), newer.end()));
  // Unedited: the document shows the newer rules.
  d.presentedItemDidGainVersion({version, 4e9, true, false});
  // With no edits to lose, the newer version goes straight into the document, and its file is then
  // removed.
  EXPECT_EQ(Inputs(d), (std::vector<std::u16string>{u"b"}));
  EXPECT_FALSE(std::filesystem::exists(version));
  // An older version is removed and changes nothing.
  Write(version, "old");
  // The second field is the version's time: 1.0 is older than the file, where 4e9 is newer.
  d.presentedItemDidGainVersion({version, 1.0, true, false});
  EXPECT_FALSE(std::filesystem::exists(version));
  EXPECT_EQ(FileRules(path).count("b"), 1u);
  // Edited: the edits stay, and the next save asks before overwriting the newer file.
  d.controlTextDidChange(true, u"c");
  d.controlTextDidChange(false, u"C");
  d.add();
  auto newest = Plist({{"z", "Z"}}, ZvPlistFormat::XML);
  Write(version, std::string(newest.begin(), newest.end()));
  d.presentedItemDidGainVersion({version, 4e9, true, false});
  // The document keeps its edits here although the file on disk already holds the newest rules, so
  // the two now differ.
  EXPECT_EQ(Inputs(d), (std::vector<std::u16string>{u"b", u"c"}));
  // The refused save must fail and leave z in the file; once the answer is yes, the same save
  // writes c.
  EXPECT_FALSE(d.saveToURL(path, KFSaveOperation::Save, &error));
  EXPECT_EQ(ui.overwriteAsks, 1);
  EXPECT_EQ(FileRules(path).count("z"), 1u);
  ui.overwriteAnswer = true;
  EXPECT_TRUE(d.saveToURL(path, KFSaveOperation::Save, &error));
  EXPECT_EQ(FileRules(path).count("c"), 1u);
  // Versions found beside the file: the latest replaces it (after asking, as it is edited).
  d.controlTextDidChange(true, u"d");
  d.controlTextDidChange(false, u"D");
  d.add();
  // Leaves "conflict 2" as the only version beside the file. Removing a path that is already gone
  // is no error.
  std::filesystem::remove(version);
  Write(root + "/t (conflict 2).nrset", std::string(newest.begin(), newest.end()));
  // Dates the version an hour after the table, so it is the later one however close together the
  // two writes were.
  std::filesystem::last_write_time(root + "/t (conflict 2).nrset",
                                   std::filesystem::last_write_time(path) + std::chrono::hours(1));
  d.checkConflictVersions();
  EXPECT_FALSE(std::filesystem::exists(root + "/t (conflict 2).nrset"));
  EXPECT_EQ(FileRules(path).count("z"), 1u);
  // Only the file was replaced by the version with z; the edited document still shows its own
  // three rules.
  EXPECT_EQ(Inputs(d), (std::vector<std::u16string>{u"b", u"c", u"d"}));
  // Resolved versions and versions that are no conflict are ignored.
  Write(version, "x");
  // The third field marks a conflict and the fourth one already resolved. Neither call may act, so
  // the file must still be there afterwards.
  d.presentedItemDidGainVersion({version, 4e9, false, false});
  d.presentedItemDidGainVersion({version, 4e9, true, true});
  EXPECT_TRUE(std::filesystem::exists(version));
}

}  // namespace
