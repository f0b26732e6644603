// The shortcut menu's model: shown entries, validation, moving, keys, key equivalents,
// performing, and the links between entries, menus and submenus.
#include <gtest/gtest.h>

#include "VoCandCell.h"
#include "VoShortCutMenu.h"
#include "VoShortCutMenuView.h"

#include <set>

namespace {

// Answers "performShortCut:" and validates by command (commands in `disabled` answer NO).
struct MenuTarget : VoShortCutMenuTarget {
  std::set<std::string> answers{"performShortCut:", "validateShortCutMenuItem:"};
  std::set<uint32_t> disabled;
  std::vector<std::pair<VoSelector, VoShortCutMenuActionDict>> performed;
  bool respondsToSelector(const VoSelector &s) const override { return answers.count(s) > 0; }
  void performAction(const VoSelector &action, const VoShortCutMenuActionDict &dict) override {
    performed.emplace_back(action, dict);
  }
  bool validateShortCutMenuItem(VoShortCutMenuItem *item) override { return !disabled.count(item->command()); }
};

struct RecordingDelegate : VoShortCutMenuDelegate {
  std::vector<std::string> calls;
  void openSubmenuOfShortCutMenu(VoShortCutMenu *, TextInputClient *) override { calls.push_back("open"); }
  void backToSupermenuOfShortCutMenu(VoShortCutMenu *, TextInputClient *) override { calls.push_back("back"); }
  void closeShortCutMenu(VoShortCutMenu *, TextInputClient *) override { calls.push_back("close"); }
  void performSelectedItemOfShortCutMenu(VoShortCutMenu *, TextInputClient *) override { calls.push_back("perform"); }
};

// A menu from a pattern: an upper-case letter is an entry enabled by validation, a lower-case
// letter one that validation disables, "-" a separator. Titles are the letters (upper case),
// commands 0x100 + the letter.
std::shared_ptr<VoShortCutMenu> MakeMenu(const std::string &pattern, MenuTarget &target) {
  auto menu = std::make_shared<VoShortCutMenu>();
  menu->setTarget(&target);
  menu->setAction("performShortCut:");
  for (char c : pattern) {
    if (c == '-') {
      menu->appendItem(VoShortCutMenuItem::separatorShortCutMenuItem());
      continue;
    }
    char upper = static_cast<char>(std::toupper(c));
    VoShortCutMenuItem *item = menu->appendItemWithTitle(std::string(1, upper), 0x100u + upper);
    if (c != upper) target.disabled.insert(0x100u + upper);
    (void)item;
  }
  return menu;
}

std::string Shown(const VoShortCutMenu &menu) {
  std::string s;
  for (const auto &item : menu.availableItems()) {
    if (item->isSeparator()) s += '-';
    else s += item->isEnabled() ? VoUTF8(item->title()) : std::string(1, static_cast<char>(std::tolower(VoUTF8(item->title())[0])));
  }
  return s;
}

VoKeyEventRec Key(uint8_t type, uint8_t key) {
  VoKeyEventRec rec{};
  rec.type = type;
  rec.key = key;
  return rec;
}

TEST(ShortCutMenuModel, ShownEntriesDropDisabledOnesAndCollapseSeparators) {
  struct Case {
    const char *pattern;
    const char *shown;
    bool anyEnabled;
  } cases[] = {
      {"A-b-C", "A-C", true},  {"-A-", "A", true},       {"A--C", "A-C", true},     {"Ab-c-D", "A-D", true},
      {"A-b", "A", true},      {"ab", "", false},        {"-a-b-", "", false},      {"", "", false},
      {"A-bc-dE", "A-E", true}, {"AB-C--", "AB-C", true},
  };
  for (const Case &c : cases) {
    MenuTarget target;
    auto menu = MakeMenu(c.pattern, target);
    EXPECT_EQ(menu->validateItems(), c.anyEnabled) << c.pattern;
    EXPECT_EQ(Shown(*menu), c.shown) << c.pattern;
  }
  // Without hiding, everything shows.
  MenuTarget target;
  auto menu = MakeMenu("A-b-", target);
  menu->setHidesDisableItem(false);
  menu->validateItems();
  EXPECT_EQ(Shown(*menu), "A-b-");
}

TEST(ShortCutMenuModel, ValidationAsksTheNearestTargetAndAction) {
  struct Bare : VoShortCutMenuTarget {
    std::set<std::string> answers;
    bool respondsToSelector(const VoSelector &s) const override { return answers.count(s) > 0; }
    void performAction(const VoSelector &, const VoShortCutMenuActionDict &) override {}
    bool validateUserInterfaceItem(VoShortCutMenuItem *item) override { return item->command() != 2; }
  };
  Bare bare;
  auto top = std::make_shared<VoShortCutMenu>();
  auto sub = std::make_shared<VoShortCutMenu>("sub");
  top->appendItemWithTitle("holder", 0)->setSubmenu(sub);
  VoShortCutMenuItem *one = sub->appendItemWithTitle("one", 1);
  VoShortCutMenuItem *two = sub->appendItemWithTitle("two", 2);
  // No target or action anywhere: disabled, and so is the entry holding the submenu.
  EXPECT_FALSE(top->validateItems());
  EXPECT_FALSE(top->itemAtIndex(0)->isEnabled());
  // Target from the top menu, action of the submenu; the target only answers the action.
  top->setTarget(&bare);
  sub->setAction("doIt:");
  bare.answers = {"doIt:"};
  EXPECT_TRUE(top->validateItems());
  EXPECT_TRUE(one->isEnabled());
  EXPECT_TRUE(two->isEnabled());
  // validateUserInterfaceItem: decides when there is no validateShortCutMenuItem:.
  bare.answers = {"doIt:", "validateUserInterfaceItem:"};
  top->validateItems();
  EXPECT_TRUE(one->isEnabled());
  EXPECT_FALSE(two->isEnabled());
  // The submenu selects its first enabled entry when its selection went disabled.
  sub->setSelectedItem(two);
  top->validateItems();
  EXPECT_EQ(sub->selectedItem(), one);
  // An entry's own action replaces the menus'; the target does not answer it.
  two->setAction("other:");
  bare.answers = {"doIt:"};
  top->validateItems();
  EXPECT_FALSE(two->isEnabled());
}

TEST(ShortCutMenuModel, SubmenuWithoutEnabledEntriesDisablesItsHolder) {
  MenuTarget target;
  auto top = MakeMenu("A", target);
  auto sub = MakeMenu("bc", target);
  sub->setTarget(nullptr);
  VoShortCutMenuItem *holder = top->appendItemWithTitle("Sub", 0);
  holder->setSubmenu(sub);
  EXPECT_EQ(sub->supermenu(), top.get());
  EXPECT_EQ(top->itemWithSubmenu(sub.get()), holder);
  EXPECT_EQ(top->itemWithSubmenu(nullptr), nullptr);
  top->validateItems();
  EXPECT_FALSE(holder->isEnabled());
  EXPECT_EQ(Shown(*top), "A");
  EXPECT_EQ(sub->selectedItem(), nullptr);
  target.disabled.erase(0x100 + 'C');
  top->validateItems();
  EXPECT_TRUE(holder->isEnabled());
  EXPECT_EQ(VoUTF8(sub->selectedItem()->title()), "C");
  // Replacing the submenu unlinks the old one.
  auto other = std::make_shared<VoShortCutMenu>();
  holder->setSubmenu(other);
  EXPECT_EQ(sub->supermenu(), nullptr);
  EXPECT_EQ(other->supermenu(), top.get());
  // Separators take no submenu.
  auto sep = VoShortCutMenuItem::separatorShortCutMenuItem();
  sep->setSubmenu(sub);
  EXPECT_EQ(sep->submenu(), nullptr);
}

TEST(ShortCutMenuModel, MovingSkipsHiddenEntriesAndWraps) {
  MenuTarget target;
  auto menu = MakeMenu("A-bC-D", target);
  menu->validateItems();
  auto title = [&] { return menu->selectedItem() ? VoUTF8(menu->selectedItem()->title()) : std::string("none"); };
  EXPECT_EQ(title(), "A");  // the first shown entry when added
  menu->moveDown(nullptr);
  EXPECT_EQ(title(), "C");
  menu->moveDown(nullptr);
  EXPECT_EQ(title(), "D");
  menu->moveDown(nullptr);
  EXPECT_EQ(title(), "A");  // wraps from the last enabled entry
  menu->moveUp(nullptr);
  EXPECT_EQ(title(), "D");
  menu->setSelectedItem(nullptr);
  menu->moveUp(nullptr);
  EXPECT_EQ(title(), "D");  // up with no selection: the last enabled entry
  menu->setSelectedItem(nullptr);
  menu->moveDown(nullptr);
  EXPECT_EQ(title(), "A");
  // Nothing enabled: the selection stays.
  target.disabled = {0x100 + 'A', 0x100 + 'B', 0x100 + 'C', 0x100 + 'D'};
  menu->validateItems();
  menu->moveDown(nullptr);
  EXPECT_EQ(title(), "A");
  auto empty = std::make_shared<VoShortCutMenu>();
  empty->moveDown(nullptr);
  empty->moveUp(nullptr);
  EXPECT_EQ(empty->selectedItem(), nullptr);
}

TEST(ShortCutMenuModel, KeysOfTheMenuAndNothingElse) {
  struct Case {
    uint8_t type, key;
    bool used;
    const char *call;
  } cases[] = {
      {kVoKeyDown, kVoKeyReturn, true, "perform"},      {kVoKeyDown, kVoKeyPadEnter, true, "perform"},
      {kVoKeyAutoRepeat, kVoKeyDelete, true, "close"},  {kVoKeyDown, kVoKeyEscape, true, "close"},
      {kVoKeyDown, kVoKeyArrowLeft, true, "back"},      {kVoKeyDown, kVoKeyArrowRight, true, "open"},
      {kVoKeyAutoRepeat, kVoKeyArrowDown, true, ""},    {kVoKeyDown, kVoKeyArrowUp, true, ""},
      {kVoKeyUp, kVoKeyReturn, false, ""},              {kVoKeyFlagsChanged, kVoKeyEscape, false, ""},
      {kVoKeyUp, kVoKeyArrowDown, false, ""},           {kVoKeyDown, 0 /* a */, false, ""},
      {kVoKeyDown, kVoKeySpace, false, ""},             {kVoKeyDown, kVoKeyTab, false, ""},
  };
  for (const Case &c : cases) {
    MenuTarget target;
    auto menu = MakeMenu("AB", target);
    menu->validateItems();
    RecordingDelegate delegate;
    menu->setDelegate(&delegate);
    EXPECT_EQ(menu->handleKeyEvent(Key(c.type, c.key), nullptr), c.used) << int(c.type) << " " << int(c.key);
    std::string calls = delegate.calls.empty() ? "" : delegate.calls.front();
    EXPECT_EQ(calls, c.call) << int(c.key);
  }
}

TEST(ShortCutMenuModel, KeyEquivalentsAndModifierSymbols) {
  auto item = VoShortCutMenuItem::shortCutMenuItemWithTitle("x", 1);
  EXPECT_EQ(item->userKeyEquivalent(), u"");
  item->setKeyEquivalentModifierMask(0x6);
  EXPECT_EQ(item->userKeyEquivalent(), u"");  // no key, no symbols
  item->setKeyEquivalent(u"a");
  EXPECT_EQ(item->keyEquivalent(), u"A");
  EXPECT_EQ(item->userKeyEquivalent(), u"\u2303\u21E7A");
  struct Case {
    uint16_t mask;
    std::u16string symbols;
  } cases[] = {{0, u""},
               {0x2, u"\u21E7"},
               {0x4, u"\u2303"},
               {0x8, u"\u2325"},
               {0xE, u"\u2303\u2325\u21E7"},
               {0x11, u""}};
  for (const Case &c : cases) {
    item->setKeyEquivalentModifierMask(c.mask);
    EXPECT_EQ(item->keyEquivalentModifiersString(), c.symbols) << c.mask;
  }
  item->setKeyEquivalent(u"f5");
  EXPECT_EQ(item->keyEquivalent(), u"f5");  // only a single character is upper-cased
  item->setKeyEquivalent(u"\u00e9");
  EXPECT_EQ(item->keyEquivalent(), u"\u00c9");
  EXPECT_EQ(VoStringForKeyEquivalent(u" "), u"Space");
  EXPECT_EQ(VoStringForKeyEquivalent(u"\r"), u"\u21A9");
  EXPECT_EQ(VoStringForKeyEquivalent(u"\uF702"), u"\u2190");
  EXPECT_EQ(VoStringForKeyEquivalent(u"\uF708"), u"F5");
  EXPECT_EQ(VoStringForKeyEquivalent(u";"), u";");
}

TEST(ShortCutMenuModel, PerformingUsesTheNearestActionAndSendsEntryAndClient) {
  MenuTarget target;
  auto top = MakeMenu("A", target);
  auto sub = std::make_shared<VoShortCutMenu>("sub");
  top->appendItemWithTitle("Sub", 0)->setSubmenu(sub);
  VoShortCutMenuItem *leaf = sub->appendItemWithTitle("Leaf", 0x200);
  top->validateItems();
  ZvWindow window(ZvRect(0, 0, 200, 100), kZvWindowStyleBorderless);
  window.contentView()->addSubview(sub->viewHandle());
  window.orderFront();

  auto *client = reinterpret_cast<TextInputClient *>(0x1234);
  sub->insertNewline(client);
  ASSERT_EQ(target.performed.size(), 1u);
  EXPECT_EQ(target.performed[0].first, "performShortCut:");
  EXPECT_EQ(target.performed[0].second.item.get(), leaf);
  EXPECT_EQ(target.performed[0].second.client, client);
  EXPECT_FALSE(window.isVisible());  // closed after the action

  // Without a client the dictionary holds the entry alone.
  sub->insertNewline(nullptr);
  ASSERT_EQ(target.performed.size(), 2u);
  EXPECT_FALSE(target.performed[1].second.hasClient());

  // An own action wins; a target that does not answer it gets nothing, and a beep.
  leaf->setAction("unknown:");
  ZvApplication::shared().resetBeepCount();
  sub->insertNewline(client);
  EXPECT_EQ(target.performed.size(), 2u);
  EXPECT_EQ(ZvApplication::shared().beepCount(), 1);

  // A selected holder opens its submenu through the delegate.
  top->setSelectedItem(top->itemAtIndex(1));
  top->insertNewline(client);
  EXPECT_EQ(target.performed.size(), 2u);
  // With a delegate answering performing, the delegate does it.
  RecordingDelegate delegate;
  top->setDelegate(&delegate);
  top->insertNewline(client);
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"perform"});
}

TEST(ShortCutMenuModel, EntriesBelongToOneMenu) {
  MenuTarget target;
  auto a = MakeMenu("XY", target);
  auto b = MakeMenu("Z", target);
  std::shared_ptr<VoShortCutMenuItem> x = a->items()[0];
  EXPECT_EQ(a->selectedItem(), x.get());
  b->appendItem(x);
  EXPECT_EQ(x->menu(), b.get());
  EXPECT_EQ(a->numberOfItems(), 1u);
  EXPECT_EQ(a->selectedItem(), nullptr);  // the moved entry was selected there
  EXPECT_EQ(Shown(*b), "ZX");
  EXPECT_EQ(b->lastItem(), x.get());

  // Removing: past the end changes nothing; a removed entry forgets its menu.
  EXPECT_FALSE(b->removeItemAtIndex(b->numberOfItems()));
  EXPECT_EQ(b->numberOfItems(), 2u);
  b->setSelectedItem(x.get());
  EXPECT_TRUE(b->removeItem(x.get()));
  EXPECT_EQ(x->menu(), nullptr);
  EXPECT_EQ(b->selectedItem(), nullptr);
  EXPECT_FALSE(b->removeItem(x.get()));
  EXPECT_EQ(Shown(*b), "Z");
  b->insertItem(x, 0);
  EXPECT_EQ(b->firstItem(), x.get());
  EXPECT_EQ(b->itemAtIndex(2), nullptr);
  b->removeAllItems();
  EXPECT_EQ(b->numberOfItems(), 0u);
  EXPECT_EQ(b->firstItem(), nullptr);
  EXPECT_EQ(b->selectedItem(), nullptr);
  EXPECT_EQ(x->menu(), nullptr);

  // A nil title gives no entry and adds nothing.
  EXPECT_EQ(VoShortCutMenuItem::shortCutMenuItemWithTitle(std::nullopt, 1), nullptr);
  EXPECT_EQ(b->appendItemWithTitle(std::nullopt, 1), nullptr);
  EXPECT_EQ(b->numberOfItems(), 0u);
  // Adding to a menu with nothing to show leaves the selection empty.
  auto sep = b->appendItem(VoShortCutMenuItem::separatorShortCutMenuItem());
  EXPECT_TRUE(sep->isSeparator());
  EXPECT_FALSE(sep->isEnabled());
  EXPECT_EQ(b->selectedItem(), nullptr);
}

TEST(ShortCutMenuModel, DefaultsTitlesAndDescription) {
  VoShortCutMenu menu;
  EXPECT_EQ(menu.title(), "");
  EXPECT_TRUE(menu.hidesDisableItem());
  EXPECT_EQ(menu.usesInCalcFrame(), 1);
  EXPECT_FALSE(menu.isVertical());
  EXPECT_FALSE(menu.isVisible());
  ASSERT_NE(menu.view(), nullptr);
  EXPECT_EQ(menu.menuView()->sc_menu(), &menu);
  EXPECT_EQ(menu.view()->documentView(), menu.menuView());

  // A key the string table lacks titles the entry with itself.
  auto item = VoShortCutMenuItem::shortCutMenuItemWithTitle("kNoSuchShortCutKey", 0x1E01);
  EXPECT_EQ(item->title(), u"kNoSuchShortCutKey");
  EXPECT_EQ(item->tag(), 0x1E01u);
  EXPECT_TRUE(item->isEnabled());
  std::string d = item->description();
  EXPECT_NE(d.find("VoShortCutMenuItem<"), std::string::npos);
  EXPECT_NE(d.find(">title = kNoSuchShortCutKey, submenu = 0, command = 00001E01"), std::string::npos) << d;
  auto sep = VoShortCutMenuItem::separatorShortCutMenuItem();
  std::string sd = sep->description();
  EXPECT_EQ(sd.substr(sd.size() - 12), " = separator");
  EXPECT_EQ(sep->command(), 0u);
  EXPECT_TRUE(sep->title().empty());
}

}  // namespace
