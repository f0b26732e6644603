// The setup assistant: steps from the step list, navigation, quitting, the summary, the
// template list and applying with the later step winning.
#include "Setup/STUserData.h"
#include "setup_home.h"

namespace {

// An empty nib leaves the "NibFile" key out altogether, which is how a test describes a step
// without a page.
ZvPlistValue Info(const std::string &cls, const std::string &label, const std::string &nib) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("Class", ZvPlistValue::string(cls));
  d.set("Label", ZvPlistValue::string(label));
  if (!nib.empty()) d.set("NibFile", ZvPlistValue::string(nib));
  return d;
}

ZvPlistValue Panels(ZvPlistValue::Array steps) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("Panels", ZvPlistValue::array(std::move(steps)));
  return d;
}

// A step that contributes one preference value.
class ValueStep : public STViewController {
 public:
  explicit ValueStep(int v) : m_value(v) {}
  // Both variants write cand_trigger with their own value, and each adds one key of its own: 1
  // gives cand_fix, 2 gives cand_scroll. A test can thus tell merging with a later winner from
  // replacing the whole set.
  ZvPlistValue preferences() override {
    ZvPlistValue d = ZvPlistValue::dictionary();
    d.set("cand_trigger", ZvPlistValue::integer(m_value));
    d.set(m_value == 1 ? "cand_fix" : "cand_scroll", ZvPlistValue::integer(m_value));
    return d;
  }
  std::string information() override { return m_value == 1 ? "first" : ""; }
  // The variant with value 1 throws during the work after applying, to show that one failing step
  // does not keep the run from completing.
  bool postprocessApply(STApplyProgress *) override {
    if (m_value == 1) throw std::runtime_error("a failing step");
    return true;
  }

 private:
  int m_value;
};

// Puts test steps between a start page and an apply page in a real window controller. Make builds
// the window and loads the pages, and Apply runs the last step; the termination callback is only
// counted, so quitting can be observed without ending the test program.
class SetupTest : public SetupHome {
 protected:
  void SetUp() override {
    SetupHome::SetUp();
    STUserDataController::setServerLauncher([] { return true; });
    STWindowController::registerBuiltInStepClasses();
    // The registered name is what the "Class" entry of a panel refers to; the factory makes a new
    // step for each panel.
    STWindowController::registerStepClass("ValueOne", [] { return std::make_unique<ValueStep>(1); });
    STWindowController::registerStepClass("ValueTwo", [] { return std::make_unique<ValueStep>(2); });
  }
  void TearDown() override {
    window.reset();
    SetupHome::TearDown();
  }
  STWindowController &Make(ZvPlistValue panels) {
    auto apply = std::make_unique<STApplyController>();
    // Kept for the checks before the window takes ownership; it must not be used once the window
    // is reset.
    applyStep = apply.get();
    auto startup = std::make_unique<STViewController>();
    startup->setView({400, 300});
    apply->setView({400, 300});
    window = std::make_unique<STWindowController>(std::move(panels), std::move(startup), std::move(apply));
    window->setPauseForTesting(std::chrono::milliseconds(1));
    window->onTerminate = [this] { ++terminated; };
    window->applicationDidFinishLaunching();
    // The first size is the box that holds a page, the second the window. The difference between
    // the largest page and the box is added to the window.
    window->loadPanels({300, 200}, {500, 400});
    return *window;
  }
  // Expects the test to have walked to the apply step already; one more next() starts the work and
  // the run loop carries it to its end.
  void Apply() {
    ASSERT_EQ(window->currentController(), applyStep);
    window->next();
    ASSERT_TRUE(ZvRunLoop::main().runUntil([this] { return !window->applying(); }, std::chrono::seconds(30)));
  }
  std::unique_ptr<STWindowController> window;
  STApplyController *applyStep = nullptr;
  int terminated = 0;
};

TEST_F(SetupTest, NoUsableStepGivesNoPagesAndQuittingAsksFirst) {
  // One panel names an unregistered class, the other a known class without a page. Both are
  // dropped, and with no usable step left the start and apply pages are not listed either.
  auto &w = Make(Panels({Info("NoSuchClass", "x", "X"), Info("STMethodController", "no page", "")}));
  EXPECT_TRUE(w.controllers().empty());
  EXPECT_EQ(w.currentController(), nullptr);
  w.updateButtonStatus();
  EXPECT_FALSE(w.nextEnabled());
  EXPECT_FALSE(w.prevEnabled());
  EXPECT_TRUE(w.cancelEnabled());
  w.cancel();
  EXPECT_TRUE(w.stopSheetShown());
  EXPECT_EQ(terminated, 0);
  // The answer false closes the sheet and keeps the assistant running; true calls onTerminate
  // once.
  w.stopSheetDidEnd(false);
  EXPECT_FALSE(w.stopSheetShown());
  EXPECT_EQ(terminated, 0);
  w.cancel();
  w.stopSheetDidEnd(true);
  EXPECT_EQ(terminated, 1);
}

TEST_F(SetupTest, StepsNavigateAndTheLaterStepWinsASharedKey) {
  auto &w = Make(Panels({Info("ValueOne", "One", "One"), Info("ValueTwo", "Two", "Two")}));
  // The two panels plus the start page and the apply page.
  ASSERT_EQ(w.controllers().size(), 4u);
  // Grown by the largest page (480 × 320 from the built-in loader) over the box.
  EXPECT_EQ(w.windowSize().width, 680);
  EXPECT_EQ(w.windowSize().height, 520);
  EXPECT_EQ(w.windowMinSize().width, 680);
  EXPECT_EQ(w.labelText(), "kSTR_StartUp");
  EXPECT_FALSE(w.prevEnabled());
  w.next();
  EXPECT_EQ(w.labelText(), "One");
  EXPECT_TRUE(w.prevEnabled());
  w.prev();
  EXPECT_EQ(w.labelText(), "kSTR_StartUp");
  w.prev();  // nothing before the first step
  EXPECT_EQ(w.labelText(), "kSTR_StartUp");
  w.next();
  w.next();
  w.next();
  EXPECT_EQ(w.labelText(), "kSTR_Apply");
  EXPECT_EQ(w.nextTitle(), "kBTN_Apply");
  // The second step returns an empty text, which adds nothing to the summary, not even a
  // separator.
  EXPECT_EQ(applyStep->infoText(), "first");
  EXPECT_FALSE(VoPreferences::defaultsForApplication(kSTBundleIdentifier)->valueForKey("setup_status"));
  // Before applying, a request to quit is refused and the stop sheet has to be answered; once the
  // run is complete the same call returns true.
  EXPECT_FALSE(w.applicationShouldTerminate());
  w.stopSheetDidEnd(false);
  Apply();
  // Both steps set this key, 1 and then 2; the later step's 2 remains, while the keys set by only
  // one step are both kept.
  EXPECT_EQ(prefs().intForKey("cand_trigger", -1), 2);
  EXPECT_EQ(prefs().intForKey("cand_fix", -1), 1);
  EXPECT_EQ(prefs().intForKey("cand_scroll", -1), 2);
  // The first step has thrown by now, and still the last page, the full progress value and the
  // completed status are reached.
  EXPECT_EQ(applyStep->page(), STApplyController::kLastPage);
  EXPECT_EQ(applyStep->statusText(), "kSTR_FinishingSetup");
  EXPECT_EQ(applyStep->value(), applyStep->maxValue());
  EXPECT_EQ(w.nextTitle(), "kBTN_Terminate");
  EXPECT_FALSE(w.prevEnabled());
  EXPECT_EQ(VoPreferences::defaultsForApplication(kSTBundleIdentifier)->intForKey("setup_status", 0), 1);
  EXPECT_TRUE(w.applicationShouldTerminate());
  w.next();
  EXPECT_EQ(terminated, 1);
  // A later launch sees the completed run.
  VoPreferences::resetForTesting();
  // The start and apply pages can be null here because only the launch check runs and no panels
  // are loaded.
  STWindowController again(Panels({}), nullptr, nullptr);
  again.applicationDidFinishLaunching();
  EXPECT_TRUE(again.alreadyDone());
}

TEST_F(SetupTest, TemplateListOrderAndPreferences) {
  std::string builtIn = VoFileDefaults::builtInPreferences();
  WriteFile(builtIn + "/aaa.npref2", "<?xml version=\"1.0\"?><plist><dict><key>cand_fix</key><integer>3</integer></dict></plist>");
  // A damaged template is still listed and can be chosen, but it contributes an empty dictionary.
  // The .plist file below has the wrong extension and is not listed.
  WriteFile(builtIn + "/zzz.npref2", "damaged");
  WriteFile(builtIn + "/標準タイプ.npref2",
            "<?xml version=\"1.0\"?><plist><dict><key>cand_trigger</key><integer>2</integer></dict></plist>");
  WriteFile(builtIn + "/other.plist", "<plist><dict/></plist>");
  auto &w = Make(Panels({Info("STTemplateController", "T", "Template")}));
  auto *t = dynamic_cast<STTemplateController *>(w.controllers()[1].get());
  ASSERT_TRUE(t);
  w.next();
  ASSERT_EQ(t->templates().size(), 3u);
  // The standard template comes first although "aaa" would sort before it. The loop below looks at
  // the names, so it does not depend on the order of the others.
  EXPECT_EQ(t->valueForColumn(0, "name"), "標準タイプ");
  EXPECT_TRUE(t->messageFieldHidden());
  // The standard template is chosen, as the list shows it; a row outside the list is none.
  EXPECT_EQ(t->selectedTemplate(), std::optional<size_t>(0));
  EXPECT_TRUE(w.nextEnabled());
  // Row 9 lies outside the three rows, which clears the choice and disables the next button.
  t->selectRow(9);
  EXPECT_FALSE(w.nextEnabled());
  for (size_t i = 0; i < 3; ++i) {
    t->selectRow(i);
    EXPECT_TRUE(w.nextEnabled());
    std::string name = t->valueForColumn(i, "name");
    ZvPlistValue p = t->preferences();
    if (name == "aaa") {
      EXPECT_TRUE(p.get("cand_fix"));
    } else if (name == "zzz") {
      EXPECT_TRUE(p.dictionaryValue()->empty());
    } else {
      EXPECT_EQ(t->information(), "kSTR_PreferenceFormat 標準タイプ");
    }
  }
  // The older version's preferences and, after a completed setup, the current ones.
  ZvPlistValue old = ZvPlistValue::dictionary();
  old.set("cand_trigger", ZvPlistValue::integer(0));
  old.set("cand_fontName", ZvPlistValue::integer(5));         // wrong type: dropped
  old.set("unknown_key", ZvPlistValue::string("x"));          // not a key: dropped
  old.set("dictionary_Mount", ZvPlistValue::array({ZvPlistValue::string("a")}));
  ASSERT_TRUE(ZvPlistWriteFile(STTemplateController::olderPreferencePath(), old, ZvPlistFormat::XML));
  prefs().setInt("cand_fix", 1);
  VoPreferences::defaultsForApplication(kSTBundleIdentifier)->setInt("setup_status", 1);
  // The first window goes before the second is built; w and t refer into it and must not be used
  // from here on.
  window.reset();
  auto &w2 = Make(Panels({Info("STTemplateController", "T", "Template")}));
  auto *t2 = dynamic_cast<STTemplateController *>(w2.controllers()[1].get());
  w2.next();
  // The three template files plus one row for the current settings and one for the older
  // version's.
  ASSERT_EQ(t2->templates().size(), 5u);
  EXPECT_EQ(t2->valueForColumn(0, "name"), "kSTR_CurrentPreference");
  EXPECT_EQ(t2->valueForColumn(1, "name"), "kSTR_Zorivane1Preference");
  EXPECT_EQ(t2->valueForColumn(2, "name"), "標準タイプ");
  EXPECT_EQ(t2->selectedTemplate(), std::optional<size_t>(0));
  EXPECT_FALSE(t2->messageFieldHidden());
  // The current settings contribute no values, so applying with this row chosen leaves the
  // existing preferences as they are.
  EXPECT_TRUE(t2->preferences().dictionaryValue()->empty());
  t2->selectRow(1);
  ZvPlistValue converted = t2->preferences();
  // The stored value is 0, so the test asks whether the key exists, not whether its value is
  // nonzero.
  EXPECT_TRUE(converted.get("cand_trigger"));
  EXPECT_TRUE(converted.get("dictionary_Mount"));
  EXPECT_FALSE(converted.get("cand_fontName"));
  EXPECT_FALSE(converted.get("unknown_key"));
}

TEST_F(SetupTest, ShippedStepListNamesTheThreeSteps) {
  setenv("ZORIVANE2_SETUP_RESOURCES", (std::string(ZV_SOURCE_DIR) + "/resources/setup").c_str(), 1);
  // The string tables are reset after the resource folder changes, so that strings looked up
  // earlier do not hide the shipped ones.
  STResetStringTables();
  auto &w = Make(STWindowController::readPanelInfo());
  // The three shipped steps plus the start page and the apply page.
  ASSERT_EQ(w.controllers().size(), 5u);
  EXPECT_TRUE(dynamic_cast<STMethodController *>(w.controllers()[1].get()));
  EXPECT_TRUE(dynamic_cast<STTemplateController *>(w.controllers()[2].get()));
  EXPECT_TRUE(dynamic_cast<STUserDataController *>(w.controllers()[3].get()));
  EXPECT_EQ(w.labelText(), STLocalizedString("kSTR_StartUp"));
  // An untranslated key comes back as itself, so a different result shows that the shipped string
  // table was found.
  EXPECT_NE(STLocalizedString("kBTN_Next"), "kBTN_Next");
}

TEST_F(SetupTest, MethodStepReadsAndWritesTheInputMethod) {
  // Set before the window is built, so that the step finds 1 and selects that tag by itself.
  prefs().setInt("input_method", 1);
  auto &w = Make(Panels({Info("STMethodController", "M", "Method")}));
  auto *m = dynamic_cast<STMethodController *>(w.controllers()[1].get());
  w.next();
  EXPECT_EQ(m->selectedTag, 1);
  EXPECT_EQ(m->information(), "kSTR_InputMethodFormat kSTR_InputMethodKana");
  m->selectedTag = 0;
  EXPECT_EQ(m->information(), "kSTR_InputMethodFormat kSTR_InputMethodRomaji");
  w.next();
  Apply();
  // The 0 chosen on the page replaces the stored 1; the default of -1 would show up if the key
  // were missing.
  EXPECT_EQ(prefs().intForKey("input_method", -1), 0);
}

}  // namespace
