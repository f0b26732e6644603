// The Qt panels over the form models: registration from "PanelInfo", widgets that write
// their keys and follow the models' enabling rules, the value pop-ups of the outlines, and
// the correction table's group rows against a reference PNG.
#include <gtest/gtest.h>

#include <QtGui/QClipboard>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "SADateTimeQt.h"
#include "SAFormQtPanels.h"
#include "SAPanels.h"
#include "SAQtWindow.h"
#include "Settara/SAStrings.h"
#include "Votra/VoFileDefaults.h"
#include "ZvRunLoop.h"
#include "support/settara_qt.h"

namespace {

namespace fs = std::filesystem;

// Shows the real Qt panels against a temporary home and the built data. SetUp registers the nib
// loader and the panel classes that a window needs to turn its panel list into controllers. Tests
// act through the widgets, with clicks, pop-up picks and key presses, and then check the
// preference keys and the state of the other widgets. Keys that a panel should show on opening
// must be stored before it is displayed or set up.
class QtPanels : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before any widget is made.
    SettaraTestApplication();
    char pattern[] = "/tmp/zvsettaraq-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    setenv("ZORIVANE2_HOME", (root + "/home").c_str(), 1);
    setenv("ZORIVANE2_SYSROOT", (root + "/sys").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    fs::create_directories(root + "/run");
    // Replaces the permissions with owner access only, as the XDG rules ask of a runtime
    // directory.
    fs::permissions(root + "/run", fs::perms::owner_all);
    // The built data: key-layout index, panel resources, the sample kanji-rule file.
    setenv("ZORIVANE2_DATA_DIR", (std::string(ZV_BINARY_DIR) + "/share/zorivane2").c_str(), 1);
    setenv("ZORIVANE2_SETTARA_RESOURCES", (std::string(ZV_BINARY_DIR) + "/share/zorivane2/settara").c_str(), 1);
    VoPreferences::resetForTesting();
    SAResetStringTables();
    SAInstallQtNibLoader();
    SARegisterPanelClasses();
    // Counts beeps so that tests can check a refusal. The lambda refers to the fixture, so the
    // responder is taken out again before the fixture goes away.
    responder.beep = [this] { ++beeps; };
    ZvQtSetResponder(&responder);
  }
  void TearDown() override {
    ZvQtSetResponder(nullptr);
    VoPreferences::resetForTesting();
    std::error_code ec;
    // With an error code a failed removal does not throw out of TearDown.
    fs::remove_all(root, ec);
    for (const char *v : {"ZORIVANE2_HOME", "ZORIVANE2_SYSROOT", "ZORIVANE2_DATA_DIR", "XDG_RUNTIME_DIR",
                          "ZORIVANE2_SETTARA_RESOURCES"})
      unsetenv(v);
  }
  static VoPreferences &prefs() { return *VoPreferences::sharedPreferences(); }
  // Builds the kind of dictionary a panel list holds, for tests that create one controller without
  // a window.
  static ZvPlistValue entry(const std::string &identifier, const std::string &nib) {
    ZvPlistValue e = ZvPlistValue::dictionary();
    e.set("Identifier", ZvPlistValue::string(identifier));
    e.set("NibFile", ZvPlistValue::string(nib));
    e.set("Label", ZvPlistValue::string(identifier));
    return e;
  }
  // Separators are passed over, and -1 means that no item carries the tag.
  static int indexOfTag(ZvQtPopUpButton *p, int tag) {
    for (int i = 0; i < p->count(); ++i)
      if (!p->isSeparatorAt(i) && p->tagAt(i) == tag) return i;
    return -1;
  }
  // Picks as a user would, through performSelect, so the control's action runs and the key is
  // written. A missing tag records a fatal failure but returns only from this helper, and the
  // calling test goes on.
  static void choose(ZvQtPopUpButton *p, int tag) {
    ASSERT_GE(indexOfTag(p, tag), 0) << "tag " << tag;
    p->performSelect(indexOfTag(p, tag));
  }
  // Sends one key press for each character, carrying text but no key code. Events are delivered at
  // once, so the widget has handled them all when this returns.
  static void type(QWidget *w, const QString &text) {
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(w, &press);
    }
  }
  static void pressReturn(QWidget *w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
  }
  // isRowHidden belongs to QListView and not to the base view class, hence the cast. It relies on
  // the pop-up using a list view.
  static bool itemHidden(ZvQtPopUpButton *p, int index) {
    return static_cast<QListView *>(p->view())->isRowHidden(index);
  }

  std::string root;
  ZvQtResponder responder;
  int beeps = 0;
};

// Displays the panel before fetching it. The result is null if the panel does not exist or has
// another type, so callers check it.
template <class T>
T *panel(SAQtWindow &w, const std::string &identifier) {
  w.controller().displayPanelWithIdentifier(identifier);
  return dynamic_cast<T *>(w.controller().panelWithIdentifier(identifier));
}

TEST_F(QtPanels, ShippedPanelInfoGivesEveryPanelAView) {
  std::vector<std::string> log;
  // The window's log lines are collected so that a missing panel can be reported together with
  // them.
  SAQtWindow window(SAWindowController::readPanelInfo(), [&](const std::string &l) { log.push_back(l); });
  window.applicationWillFinishLaunching(false);
  for (const char *id : {"Input", "Character", "Candidate", "Display", "Convert", "Hosei", "Learn", "History", "Update",
                         "Constrain", "DateTime"}) {
    SAPanelController *p = window.controller().panelWithIdentifier(id);
    ASSERT_NE(p, nullptr) << id << " " << ::testing::PrintToString(log);
    // A controller also has to be a SAQtPanel, since that is the side which supplies the widget.
    auto *qt = dynamic_cast<SAQtPanel *>(p);
    ASSERT_NE(qt, nullptr) << id;
    EXPECT_NE(qt->qtView(), nullptr) << id;
    EXPECT_NE(p->view(), nullptr) << id;
    window.controller().displayPanelWithIdentifier(id);
    EXPECT_EQ(window.controller().currentPanel(), p) << id;
  }
  // Only the lines of these two panels count as failures. Messages about others are let through.
  for (const auto &l : log) {
    EXPECT_EQ(l.find("Constrain :"), std::string::npos) << l;
    EXPECT_EQ(l.find("DateTime :"), std::string::npos) << l;
  }
}

TEST_F(QtPanels, InputCapsLockAndLayoutMenu) {
  // Both boxes start on, so a key cleared by the disabling below would be noticed.
  prefs().setInt("input_capslockMode", 1);
  prefs().setInt("input_capslockOption", 1);
  prefs().setValue("input_keyboardLayout", ZvPlistValue::string("gone.layout"));
  SAQtWindow window(SAWindowController::readPanelInfo());
  window.applicationWillFinishLaunching(false);
  auto *input = panel<SAInputController>(window, "Input");
  ASSERT_NE(input, nullptr);
  ZvQtCheckBox *mode = input->checkBox("_capsLockModeCheck");
  ZvQtCheckBox *option = input->checkBox("_capsLockOptionCheck");
  ASSERT_TRUE(mode && option);

  struct Case {
    int tag;
    bool modeEnabled, optionEnabled;
  };
  // Tags 8 and 0 disable both boxes and 2 enables them. Through all three picks the two keys must
  // stay at 1.
  for (const Case &c : {Case{8, false, false}, Case{0, false, false}, Case{2, true, true}}) {
    choose(input->popUp("_capsLockPopUp"), c.tag);
    EXPECT_EQ(prefs().intForKey("input_capslock", -1), c.tag);
    EXPECT_EQ(mode->isEnabled(), c.modeEnabled) << c.tag;
    EXPECT_EQ(option->isEnabled(), c.optionEnabled) << c.tag;
    EXPECT_EQ(prefs().intForKey("input_capslockMode", -1), 1);
    EXPECT_EQ(prefs().intForKey("input_capslockOption", -1), 1);
  }
  mode->click();  // off: the option box is disabled, its key kept
  EXPECT_EQ(prefs().intForKey("input_capslockMode", -1), 0);
  EXPECT_FALSE(option->isEnabled());
  EXPECT_EQ(prefs().intForKey("input_capslockOption", -1), 1);

  // The menu is the model's; an identifier no longer listed stays stored until a pick.
  ZvQtPopUpButton *layouts = input->layoutPopUp();
  ASSERT_EQ(static_cast<size_t>(layouts->count()), input->model().layoutMenu().size());
  ASSERT_GT(layouts->count(), 0);
  // "gone.layout" matches no item, so the first one is shown while the key keeps the old name.
  EXPECT_EQ(layouts->currentIndex(), 0);
  EXPECT_EQ(*prefs().valueForKey("input_keyboardLayout")->stringValue(), "gone.layout");
  // Item 0 is already current, but picking it still has to write its identifier.
  layouts->performSelect(0);
  EXPECT_EQ(*prefs().valueForKey("input_keyboardLayout")->stringValue(), "com.apple.keylayout.US");
}

TEST_F(QtPanels, ConvertTriggersFollowTheMode) {
  // Stored before the window opens, so the panel comes up with kuten as the only trigger left on.
  prefs().setInt("convert_mode", 1);
  for (const char *k : {"convert_triggerTouten", "convert_triggerExclamation", "convert_triggerQuestion",
                        "convert_triggerPeriod", "convert_triggerComma"})
    prefs().setBool(k, false);
  SAQtWindow window(SAWindowController::readPanelInfo());
  window.applicationWillFinishLaunching(false);
  auto *convert = panel<SAConvertController>(window, "Convert");
  ASSERT_NE(convert, nullptr);
  EXPECT_FALSE(convert->checkBox("_kutenCheck")->isEnabled());  // the last trigger cannot be turned off
  EXPECT_TRUE(convert->checkBox("_toutenCheck")->isEnabled());
  convert->checkBox("_toutenCheck")->click();
  EXPECT_TRUE(prefs().boolForKey("convert_triggerTouten", false));
  EXPECT_TRUE(convert->checkBox("_kutenCheck")->isEnabled());
  // Mode 0 disables all six triggers, including those that were free a moment ago. The touten
  // choice just made stays stored.
  choose(convert->popUp("_convertModePopUp"), 0);
  for (const char *c :
       {"_kutenCheck", "_toutenCheck", "_exclamationCheck", "_questionCheck", "_periodCheck", "_commaCheck"})
    EXPECT_FALSE(convert->checkBox(c)->isEnabled()) << c;
  EXPECT_TRUE(prefs().boolForKey("convert_triggerTouten", false));
  // Smart inline off disables its option pop-up.
  convert->checkBox("_smartInlineCheck")->click();
  EXPECT_FALSE(prefs().boolForKey("convert_smartInline", true));
  EXPECT_FALSE(convert->popUp("_smartInlineOptionPopUp")->isEnabled());
}

TEST_F(QtPanels, CharacterOutlineGroupAndMixedValues) {
  SAQtWindow window(SAWindowController::readPanelInfo());
  window.applicationWillFinishLaunching(false);
  auto *character = panel<SACharacterController>(window, "Character");
  ASSERT_NE(character, nullptr);
  // The outline can be used only while the pop-up above it stands on 3.
  EXPECT_FALSE(character->outlineView()->isEnabled());
  choose(character->popUp("_kigouPopUp"), 3);
  EXPECT_EQ(prefs().intForKey("input_kigou", -1), 3);
  EXPECT_TRUE(character->outlineView()->isEnabled());

  // The shipped first group is 、。，． : half width on the group rewrites the key in table order.
  SAValuePopUp *group = character->valuePopUp(0, std::nullopt);
  // Without a symbol index this is the pop-up of the group row. With an index, as below, it
  // belongs to one symbol.
  ASSERT_NE(group, nullptr);
  // Item 0 is the mixed entry. It is hidden as long as the symbols of the group agree, so that
  // nobody can pick it.
  EXPECT_TRUE(itemHidden(group, 0));
  choose(group, 3);
  EXPECT_EQ(*prefs().valueForKey("input_kigouHalf")->stringValue(), "、。，．");
  EXPECT_EQ(*prefs().valueForKey("input_kigouHalfDirect")->stringValue(), "");
  // One symbol differing makes the group mixed: the mixed item shows, chosen.
  choose(character->valuePopUp(0, 1), 2);
  // 。 moves from half width to direct: it leaves the first string and is alone in the second, and
  // the three others keep their order.
  EXPECT_EQ(*prefs().valueForKey("input_kigouHalf")->stringValue(), "、，．");
  EXPECT_EQ(*prefs().valueForKey("input_kigouHalfDirect")->stringValue(), "。");
  // The same pop-up is read again, so a change to one symbol has to update the group row already
  // on screen.
  EXPECT_EQ(group->selectedTag(), 0);
  EXPECT_FALSE(itemHidden(group, 0));
}

TEST_F(QtPanels, CandidateFontMenuFromTheGathering) {
  prefs().setValue("cand_fontName", ZvPlistValue::string("B-PS"));
  // The fonts are handed over with Beta first, which shows that the menu sorts them by title and
  // does not keep the order of gathering.
  SACandidateController candidate(entry("Candidate", "Candidate"), [] {
    return std::vector<SAFontEntry>{{"B-PS", "Beta"}, {"A-PS", "Alpha"}};
  });
  ASSERT_TRUE(candidate.loadNibNamed("Candidate"));
  candidate.setupItems();
  EXPECT_EQ(candidate.fontNamePopUp()->count(), 0);  // empty while gathering
  // Gathering finishes later, so the run loop is turned in steps of 20 ms for up to ten seconds.
  // The steady clock keeps that limit unaffected by changes to the system time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!candidate.model().fontMenuFilled() && std::chrono::steady_clock::now() < until)
    ZvRunLoop::main().runOnce(std::chrono::milliseconds(20));
  ZvQtPopUpButton *fonts = candidate.fontNamePopUp();
  ASSERT_EQ(fonts->count(), 4);  // Application Font, separator, Alpha, Beta
  EXPECT_TRUE(fonts->isSeparatorAt(1));
  EXPECT_EQ(ZvStd(fonts->itemText(3)), "Beta");
  // The stored "B-PS" is matched by font name, not by title, and selects Beta once the menu is
  // filled.
  EXPECT_EQ(fonts->currentIndex(), 3);
  fonts->performSelect(2);
  EXPECT_EQ(*prefs().valueForKey("cand_fontName")->stringValue(), "A-PS");
  fonts->performSelect(0);
  // Application Font means no choice of one's own, so the key is removed instead of holding a
  // name.
  EXPECT_EQ(prefs().valueForKey("cand_fontName"), nullptr);
}

TEST_F(QtPanels, HistoryStartFieldStepperAndClear) {
  uint16_t entries = 0;
  int clears = 0;
  // Stands in for the history server: count reports the local variable and clear sets it to zero,
  // both returning 0 for success. The variables are captured by reference and are declared before
  // the controller.
  SAHistoryServer server;
  server.count = [&](uint16_t *inUse) {
    *inUse = entries;
    return 0;
  };
  server.clear = [&] {
    ++clears;
    entries = 0;
    return 0;
  };
  SAHistoryController history(entry("History", "History"), server);
  ASSERT_TRUE(history.loadNibNamed("History"));
  history.setupItems();
  EXPECT_FALSE(history.clearButton()->isEnabled());
  // The panel does not notice a new count by itself; setupItems has to ask for it.
  entries = 3;
  history.setupItems();
  ASSERT_TRUE(history.clearButton()->isEnabled());
  history.clearButton()->click();
  EXPECT_EQ(clears, 1);
  // No setupItems call here: the Clear button has to refresh itself after clearing.
  EXPECT_FALSE(history.clearButton()->isEnabled());

  ZvQtTextField *field = history.startField();
  // The value shown while nothing is stored.
  EXPECT_EQ(field->stringValue(), "2");
  field->clear();
  type(field, "12");
  // The key is written while typing and is limited to 10 at once, although the field still reads
  // 12. Return ends the editing and brings the two together.
  EXPECT_EQ(prefs().intForKey("smartRireki_start", 0), 10);
  EXPECT_EQ(field->stringValue(), "12");  // shown clamped once editing ends
  pressReturn(field);
  EXPECT_EQ(field->stringValue(), "10");
  type(field, "x");  // a letter: the stored value comes back, nothing written
  EXPECT_EQ(field->stringValue(), "10");
  EXPECT_EQ(prefs().intForKey("smartRireki_start", 0), 10);
  history.stepUp()->click();  // at the top already
  EXPECT_EQ(prefs().intForKey("smartRireki_start", 0), 10);
  history.stepDown()->click();
  // One step down from the limit gives 9, in the key and in the field.
  EXPECT_EQ(prefs().intForKey("smartRireki_start", 0), 9);
  EXPECT_EQ(field->stringValue(), "9");
}

TEST_F(QtPanels, UpdateLabelAndCheckNow) {
  std::vector<std::string> launched;
  // The launcher only records the path and reports failure, so no program is started.
  SAUpdateController update(entry("Update", "Update"), [&](const std::string &path) {
    launched.push_back(path);
    return false;
  });
  ASSERT_TRUE(update.loadNibNamed("Update"));
  update.setupItems();
  // The text for a home in which no update check has been recorded.
  EXPECT_EQ(ZvStd(update.lastUpdateLabel()->text()), std::string("まだ確認していません。"));
  update.checkNowButton()->click();  // the launch fails: a beep
  EXPECT_EQ(launched.size(), 1u);
  EXPECT_EQ(beeps, 1);
}

TEST_F(QtPanels, ConstrainGradeRuleFileAndSymbolWidths) {
  // Only the two round brackets start as half width, which makes their group mixed when the panel
  // opens.
  prefs().setValue("constrain_halfWidth", ZvPlistValue::string("()"));
  SAQtWindow window(SAWindowController::readPanelInfo());
  window.applicationWillFinishLaunching(false);
  auto *constrain = panel<SAConstrainController>(window, "Constrain");
  ASSERT_NE(constrain, nullptr);

  // The shipped grades, then the sample rule file of the input method's folder.
  ZvQtPopUpButton *grades = constrain->gradePopUp();
  ASSERT_GE(grades->count(), 9);
  EXPECT_EQ(grades->tagAt(0), 0);
  // Rule files follow the built-in grades, so the sample is the last item.
  const int rule = grades->count() - 1;
  // Tag 16 marks a rule file. The file itself is known by the path kept as the item's represented
  // object.
  EXPECT_EQ(grades->tagAt(rule), 16);
  EXPECT_EQ(ZvStd(grades->itemText(rule)), "サンプル");
  grades->performSelect(rule);
  EXPECT_EQ(prefs().intForKey("constrain_grade", -1), 16);
  // The stored path may contain a parameter, so it is expanded before it is compared with the
  // item's full path.
  EXPECT_EQ(VoFileDefaults::pathByExpandingParameter(*prefs().valueForKey("constrain_rule")->stringValue()),
            *grades->representedObjectAt(rule));
  grades->performSelect(1);
  EXPECT_EQ(prefs().intForKey("constrain_grade", -1), 1);
  // Going back to a built-in grade changes only the grade. The rule path stays stored.
  EXPECT_TRUE(prefs().valueForKey("constrain_rule"));

  // The bracket symbols: "(" and ")" half width, the rest none, so the row is mixed.
  const SAConstrainPanel::ItemPath brackets = {1, 0};
  // A path leads down the outline by position: {1, 0} is the first row of the second section, and
  // {1, 0, 0} is the first symbol in that row.
  SAValuePopUp *row = constrain->valuePopUp(brackets);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->selectedTag(), SAConstrainPanel::kMixed);
  EXPECT_FALSE(itemHidden(row, 0));
  choose(row, 1);
  // Moving the whole row to 1 takes both brackets out of the half-width string, leaving it empty
  // but present.
  EXPECT_EQ(*prefs().valueForKey("constrain_halfWidth")->stringValue(), "");
  const std::string full = *prefs().valueForKey("constrain_fullWidth")->stringValue();
  // Each symbol is looked for on its own, so the check depends neither on their order nor on what
  // else the string holds.
  for (const char *s : {"(", ")", "[", "]", "{", "}", "<", ">"}) EXPECT_NE(full.find(s), std::string::npos) << s;
  EXPECT_EQ(row->selectedTag(), 1);
  // All symbols agree again, so the mixed item disappears.
  EXPECT_TRUE(itemHidden(row, 0));
  EXPECT_EQ(constrain->valuePopUp({1, 0, 0})->selectedTag(), 1);

  // A class row writes its key.
  choose(constrain->valuePopUp({0, 5}), 1);
  EXPECT_EQ(prefs().intForKey("constrain_kutouten", -1), 1);
  // Another class row was not touched, so its key must still be absent.
  EXPECT_EQ(prefs().valueForKey("constrain_kigou"), nullptr);
}

TEST_F(QtPanels, HoseiTableRowsChecksAndDescriptions) {
  SAQtWindow window(SAWindowController::readPanelInfo());
  window.applicationWillFinishLaunching(false);
  auto *hosei = panel<SAHoseiController>(window, "Hosei");
  ASSERT_NE(hosei, nullptr);
  SATableView *table = hosei->hoseiTable();
  const auto &rows = hosei->model().rows();
  ASSERT_EQ(static_cast<size_t>(table->rowCount()), rows.size());
  // The rows to test are found by their properties, so the shipped list can grow or be reordered.
  // -1 means none was found and is caught by the assertions before use.
  int masked = -1, described = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(table->isGroupRow(static_cast<int>(i)), rows[i].isGroup);
    // A mask of 0x1000 qualifies, as it has no bit within 0xFFF. A mask of 3 does not, since such
    // a switch starts on. Rows without a mask are passed over.
    if (rows[i].mask && (*rows[i].mask & 0xFFF) == 0 && masked < 0) masked = static_cast<int>(i);
    if (!rows[i].isGroup && !rows[i].description.empty() && described < 0) described = static_cast<int>(i);
  }
  // Group rows cannot be selected, so the first possible row is 1.
  EXPECT_EQ(table->selectFirstRow(), 1);  // row 0 is a group
  // A switch whose mask has none of the bits 0xFFF shows off while its key is absent.
  ASSERT_GT(masked, 0);
  const std::string key = rows[static_cast<size_t>(masked)].prefKey;
  EXPECT_FALSE(hosei->checkBoxAtRow(masked)->isChecked());
  // The row next to the first group starts on without a stored key, in contrast to the masked one.
  EXPECT_TRUE(hosei->checkBoxAtRow(1)->isChecked());
  hosei->checkBoxAtRow(masked)->click();
  EXPECT_TRUE(prefs().boolForKey(key, false));

  ASSERT_GT(described, 0);
  table->selectRow(described);
  // Selecting a row passes its title and text on to the window's description area.
  EXPECT_EQ(window.controller().descriptionTitle(), rows[static_cast<size_t>(described)].title);
  EXPECT_EQ(window.controller().descriptionText(), rows[static_cast<size_t>(described)].description);
}

// The correction table with its group rows drawn by the row view, against a reference
// (ZV_UPDATE_REFERENCES=1 rewrites it).
TEST_F(QtPanels, HoseiTablePNG) {
  SAHoseiController hosei(entry("Hosei", "Hosei"));
  ASSERT_TRUE(hosei.loadNibNamed("Hosei"));
  hosei.setupItems();
  SATableView *table = hosei.hoseiTable();
  // The size has to be that of the reference image, which is compared pixel by pixel.
  table->resize(420, 300);
  // A selected row or a current cell would be drawn differently and show up as a difference.
  table->clearSelection();
  table->setCurrentCell(-1, -1);
  QImage image = table->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  // Saved before any comparison, so the picture can be looked at when the test fails.
  image.save(QString::fromStdString(std::string(ZV_BINARY_DIR) + "/tests/settara-hosei-table.png"));
  const std::string reference = std::string(ZV_SOURCE_DIR) + "/tools/preferences/tests/data/hosei-table.png";
  // The reference is rewritten before it is loaded, so in that mode the comparison runs against
  // the picture just taken.
  if (getenv("ZV_UPDATE_REFERENCES")) image.save(QString::fromStdString(reference));
  QImage ref(QString::fromStdString(reference));
  ASSERT_FALSE(ref.isNull()) << reference;
  ref = ref.convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(ref.size(), image.size());
  long differing = 0;
  for (int y = 0; y < ref.height(); ++y)
    for (int x = 0; x < ref.width(); ++x) {
      const QRgb a = ref.pixel(x, y), b = image.pixel(x, y);
      // A pixel counts once if any colour channel is more than 48 apart: 200 against 248 passes,
      // 200 against 249 does not. Small variations in drawing are tolerated this way.
      if (std::abs(qRed(a) - qRed(b)) > 48 || std::abs(qGreen(a) - qGreen(b)) > 48 ||
          std::abs(qBlue(a) - qBlue(b)) > 48)
        ++differing;
    }
  // Fewer than one pixel in a hundred may differ. At 420 by 300 that is 126000 pixels and a limit
  // of 1260.
  EXPECT_LT(differing, ref.width() * ref.height() / 100) << differing << " pixels differ";

  // Group rows: the control background across the row and grid lines on both edges.
  const QRect group = table->visualRect(table->model()->index(0, 0));
  const QColor fill = table->palette().color(QPalette::Button);
  const QColor grid = table->palette().color(QPalette::Mid);
  // visualRect counts from the viewport, while the image covers the whole table. The offset
  // between the two is added to every position below.
  const QPoint origin = table->viewport()->mapTo(table, QPoint(0, 0));
  const int mid = origin.x() + group.width() / 2 + 40;
  EXPECT_EQ(image.pixel(mid, origin.y() + group.top()), grid.rgb());
  // bottom is the last pixel line inside the row, not the one after it, so the lower grid line is
  // read without an offset.
  EXPECT_EQ(image.pixel(mid, origin.y() + group.bottom()), grid.rgb());
  // Read three pixels from the right edge, which shows that the background reaches past the title
  // and across the row.
  EXPECT_EQ(image.pixel(origin.x() + table->viewport()->width() - 3, origin.y() + group.center().y()), fill.rgb());
}

// An absent key gives the same empty result as an empty list. Tests that need to tell the two
// apart have to look at the key itself.
std::vector<std::string> Stored(const char *key) {
  std::vector<std::string> out;
  const ZvPlistValue *v = VoPreferences::sharedPreferences()->valueForKey(key);
  if (v && v->arrayValue())
    for (const auto &e : *v->arrayValue()) out.push_back(e.stringValue() ? *e.stringValue() : "?");
  return out;
}

TEST_F(QtPanels, DateTimeListsAddEditEnableAndDrop) {
  // The empty array has to be stored. With the key absent the list would be filled from the
  // template and not start at zero rows.
  prefs().setValue("convert_dateFormats", ZvPlistValue::array());  // a list the user emptied
  SAQtWindow window(SAWindowController::readPanelInfo());
  window.applicationWillFinishLaunching(false);
  // This local name hides the panel helper, so the controller is fetched and displayed by hand.
  auto *panel = dynamic_cast<SADateTimeController *>(window.controller().panelWithIdentifier("DateTime"));
  ASSERT_NE(panel, nullptr);
  window.controller().displayPanelWithIdentifier("DateTime");
  SADateTimeListView *dates = panel->dateList();
  EXPECT_EQ(dates->table()->rowCount(), 0);
  EXPECT_EQ(Stored("convert_dateFormats").size(), 0u);
  EXPECT_TRUE(panel->addDateTimeCheck()->isChecked());
  // Edit needs a selected row, and there is none yet.
  EXPECT_FALSE(dates->button("_editButton")->isEnabled());

  // Add opens the editor on the first built-in entry; OK appends it and writes the list.
  dates->button("_addButton")->click();
  // The list keeps one sheet, and this pointer serves for the later Add and Edit rounds too.
  SADateTimeEditorSheet *sheet = dates->editorSheet();
  ASSERT_TRUE(sheet->isSheetActive());
  EXPECT_EQ(sheet->editor().format().dateFormat(), "yyyy'/'MM'/'dd");
  EXPECT_EQ(*sheet->editor().format().locale(), "ja_JP");
  EXPECT_EQ(sheet->editor().format().calendar(), "gregorian");
  EXPECT_EQ(ZvStd(sheet->localePopUp()->currentText()).find("(ja_JP)") != std::string::npos, true);
  sheet->okButton()->click();
  ASSERT_EQ(dates->table()->rowCount(), 1);
  ASSERT_EQ(Stored("convert_dateFormats").size(), 1u);
  // Each pattern is pasted in front of the starting one, so the three entries differ and the order
  // after the drop can be checked.
  for (const char *pattern : {"yyyy", "yyyy/MM"}) {
    dates->button("_addButton")->click();
    sheet->editor().paste(pattern, 0);  // tokens before the built-in ones
    sheet->update();
    sheet->okButton()->click();
  }
  // Keeps the order before the drop, so the expected results can be given by index: three[0] is
  // the entry added first.
  const std::vector<std::string> three = Stored("convert_dateFormats");
  ASSERT_EQ(three.size(), 3u);

  // Row 0 dropped in the gap below row 2 ends third, selected.
  ASSERT_TRUE(dates->table()->rowDropped(0, 3));
  EXPECT_EQ(Stored("convert_dateFormats"), (std::vector<std::string>{three[1], three[2], three[0]}));
  EXPECT_EQ(dates->table()->selectedRowIndexes(), std::vector<int>{2});
  EXPECT_TRUE(dates->button("_upButton")->isEnabled());
  // The dropped row is selected at the end of the list, so it can go up but not down.
  EXPECT_FALSE(dates->button("_downButton")->isEnabled());

  // Unticking a row rewrites the whole list with that entry disabled.
  dynamic_cast<ZvQtCheckBox *>(dates->table()->cellWidget(0, 1))->click();
  const std::vector<std::string> after = Stored("convert_dateFormats");
  ASSERT_EQ(after.size(), 3u);
  // After the drop row 0 holds three[1], so that is the entry now disabled. The next row must come
  // through the rewrite unchanged.
  EXPECT_NE(after[0].find("Disabled"), std::string::npos) << after[0];
  EXPECT_EQ(after[1], three[2]);

  // Edit and Cancel change nothing; the add-candidates box writes its key.
  dates->table()->selectRow(1);
  dates->button("_editButton")->click();
  ASSERT_TRUE(sheet->isSheetActive());
  // Ends the sheet the way its Cancel button would, so the edited row must not be written.
  sheet->endSheet(kZvModalResponseCancel);
  EXPECT_EQ(Stored("convert_dateFormats"), after);
  panel->addDateTimeCheck()->click();
  EXPECT_FALSE(prefs().boolForKey("convert_addDateTimeCand", true));
}

TEST_F(QtPanels, DateTimeEditorTokensLocaleAndOK) {
  SADateTimeEditorSheet sheet(false, nullptr);
  // The pattern gives three tokens: the hour at 0, the colon at 1 and the minutes at 2.
  const SADateTimeFormat time = SADateTimeFormat::withDescription("ja_JP;;hh:mm");
  sheet.setup(&time);
  SATokenField *tokens = sheet.tokenField();
  ASSERT_NE(tokens->tokenButton(2), nullptr);
  // The hour token's menu offers its alternatives; picking 0-23 makes "H".
  const auto menu = sheet.editor().menuForToken(0);
  QMenu *m = tokens->tokenButton(0)->menu();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(static_cast<size_t>(m->actions().size()), menu.size());
  for (size_t i = 0; i < menu.size(); ++i)
    if (menu[i].title == "0-23") m->actions()[static_cast<int>(i)]->trigger();
  // Picking an alternative replaces only the hour. The colon is quoted because literal text is
  // written that way.
  EXPECT_EQ(sheet.editor().format().dateFormat(), "H':'mm");
  EXPECT_TRUE(tokens->tokenButton(2)->menu() == nullptr || tokens->tokenButton(2)->menu()->actions().size() > 1);

  // Copy of every token, pasted at the end, repeats the pattern.
  tokens->selectTokens(0, 3);
  tokens->copy();
  EXPECT_FALSE(QGuiApplication::clipboard()->text().isEmpty());
  tokens->paste();
  EXPECT_EQ(sheet.editor().format().dateFormat(), "H':'mmH':'mm");
  // A control character is refused with a beep.
  QGuiApplication::clipboard()->setText("a\tb");
  tokens->paste();
  EXPECT_EQ(beeps, 1);
  // The refused paste leaves the pattern whole, without even the characters around the tab.
  EXPECT_EQ(sheet.editor().format().dateFormat(), "H':'mmH':'mm");

  // Locale pop-up and AM symbol.
  for (int i = 0; i < sheet.localePopUp()->count(); ++i)
    if (sheet.localePopUp()->representedObjectAt(i) == "en_US") sheet.localePopUp()->performSelect(i);
  // The entry was made for ja_JP, so this value can only come from the pick in the pop-up.
  EXPECT_EQ(*sheet.editor().format().locale(), "en_US");
  sheet.amField()->setText("a\"m");
  // setText does not send editingFinished, which Qt emits when a user leaves the field or presses
  // Return, so the test sends it.
  Q_EMIT sheet.amField()->editingFinished();
  EXPECT_EQ(sheet.editor().format().AMSymbol(), "a\"m");
  EXPECT_TRUE(sheet.okButton()->isEnabled());

  // A pattern of literal text only keeps OK disabled.
  const SADateTimeFormat literal = SADateTimeFormat::withDescription("ja_JP;;'abc'");
  // The same sheet is set up again and has to judge OK by the new format, not by the state left
  // from the one before.
  sheet.setup(&literal);
  EXPECT_FALSE(sheet.okButton()->isEnabled());
}

}  // namespace
