// Command enabling, the input menu's and the shortcut menu's actions, losing the engine
// server, and the shortcut menu: its three item trees, dictionary items, validation, key
// equivalents, placement and the keys routed to it.
#include "VoSessionController.h"
#include "Votra/VoPreferenceKeys.h"

#include "QELDicMgr.h"
#include "VoCandStrings.h"
#include "VoShortCutMenuStrings.h"
#include "VoTankan.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoKeylayout.h"
#include "Votra/VoPreferences.h"
#include "ZvCFUtil.h"
#include "ZvLog.h"
#include "ZvPlist.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

namespace {

const char *const kTag = "Zorivane2";

std::u16string U16(const std::string &s) { return ZvPlistUTF16(s); }
std::string U8(const std::u16string &s) { return ZvPlistUTF8(s); }

// The action is left empty, so validateShortCutMenuItem falls back on the action inherited from
// the menu.
VoSessionMenuItem Item(const char *key, uint32_t command) {
  VoSessionMenuItem i;
  i.titleKey = key;
  i.command = command;
  return i;
}

VoSessionMenuItem Separator() {
  VoSessionMenuItem i;
  i.kind = VoSessionMenuItem::kSeparator;
  return i;
}

VoSessionMenuItem Submenu(const char *key, std::vector<VoSessionMenuItem> items) {
  VoSessionMenuItem i;
  i.kind = VoSessionMenuItem::kSubmenu;
  i.titleKey = key;
  i.items = std::move(items);
  return i;
}

VoSessionMenuItem CvtCharType() {
  return Submenu("kShortCut_CvtCharType",
                 {Item("kShortCut_CvtZenHiragana", kVoCmdCharTypeHiragana),
                  Item("kShortCut_CvtZenKatakana", kVoCmdCharTypeKatakana),
                  Item("kShortCut_CvtZenAlpha", kVoCmdCharTypeFullAlnum),
                  Item("kShortCut_CvtHanKatakana", kVoCmdCharTypeHalfKatakana),
                  Item("kShortCut_CvtHanAlpha", kVoCmdCharTypeHalfAlnum),
                  Item("kShortCut_CvtHankaku", kVoCmdCharTypeHalfWidth),
                  Item("kShortCut_CvtCode", kVoCmdCharTypeCode)});
}

// The later codes are computed as offsets, so the kVoCmdRawCharType codes have to stay consecutive
// and in this order.
VoSessionMenuItem RawCharType() {
  return Submenu("kShortCut_RawCharType",
                 {Item("kShortCut_RawZenHiragana", kVoCmdRawCharType1),
                  Item("kShortCut_RawZenKatakana", kVoCmdRawCharType1 + 1),
                  Item("kShortCut_RawZenAlpha", kVoCmdRawCharType1 + 2),
                  Item("kShortCut_RawHanKatakana", kVoCmdRawCharType1 + 3),
                  Item("kShortCut_RawHanAlpha", kVoCmdRawCharType1 + 4)});
}

VoSessionMenuItem FixPartial() {
  return Submenu("kShortCut_FixPartial", {Item("kShortCut_FixPartFront", kVoCmdCommitPart1),
                                          Item("kShortCut_FixPartOne", kVoCmdCommitPart2),
                                          Item("kShortCut_FixHead", kVoCmdCommitHead),
                                              Item("kShortCut_FixTail", kVoCmdCommitTail)});
}

VoSessionMenuItem Tools() {
  return Submenu("kShortCut_Tools", {Item("kShortCut_LaunchSettara", kVoCmdToolPreferences),
                                     Item("kShortCut_LaunchLexwright", kVoCmdToolDictionary),
                                     Item("kShortCut_LaunchBindora", kVoCmdToolKeyAssign),
                                         Item("kShortCut_LaunchKanaform", kVoCmdToolRomaji)});
}

// Virtual key codes of the numeric keypad.
bool IsKeypad(uint16_t key) {
  static const std::set<uint16_t> keys = {65, 67, 69, 71, 75, 76, 78, 81, 82, 83, 84,
                                          85, 86, 87, 88, 89, 91, 92, 95};
  return keys.count(key) != 0;
}

// A missing preferences object, a missing key and a value that is not a string all come back as an
// empty string, so callers need one test. The result is a copy and does not depend on the
// preference value staying alive.
std::string PreferenceString(const std::string &key) {
  VoPreferences *p = VoPreferences::sharedPreferences();
  const ZvPlistValue *v = p ? p->valueForKey(key) : nullptr;
  const std::string *s = v ? v->stringValue() : nullptr;
  return s ? *s : std::string();
}

// Drops the folder and the last extension: a path ending in "names.nedic" gives "names".
std::u16string Stem(const std::filesystem::path &p) { return U16(p.stem().string()); }

// The dictionary suffixes of the "Candidate" table.
std::u16string Suffix(const char *key) { return VoCandString(key); }

}  // namespace

// Works in two stages. The mask of the command must first fit the current state, and then some
// commands face extra conditions on the list or the selected candidate. Validation of the shortcut
// menu relies on this answer.
bool VoSessionController::cmdIsEnabled(uint32_t code, TextInputClient *) {
  const VoFocusMode s = focusMode();
  const VoCommandCode m = VoKeyAssign::maskForCommand(code);
  const VoCandListType type = _candidates.list()->type();
  bool fits = false;
  if (s == kVoFocusIdle && (m & (kVoCmdValidIdle | kVoCmdValidIdleSelection))) fits = true;
  // This does not look at the focus state: a smart history command fits as soon as its window
  // shows.
  if ((m & kVoCmdValidSmartHistory) && smartRirekiWindowIsVisible()) fits = true;
  if (s == kVoFocusRaw && (m & kVoCmdValidRaw)) fits = true;
  if (s == kVoFocusClauseBoundary && (m & kVoCmdValidClauseBoundary)) fits = true;
  if (s == kVoFocusConverted && (m & kVoCmdValidConverted)) fits = true;
  // A further-list command fits in address book, synonym and alternate lists, while a plain
  // candidate command fits whatever the list type.
  if (s == kVoFocusCandidates) {
    if (type == kVoCandListAddressBook || type == kVoCandListSynonym)
      fits |= (m & (kVoCmdValidCandidates | kVoCmdValidFurtherList)) != 0;
    else fits |= (m & kVoCmdValidCandidates) || ((m & kVoCmdValidFurtherList) && type == kVoCandListAlternate);
  }
  if (!fits) return false;
  const VoCand *sel = _candidates.list()->selectedCand();
  switch (code) {
    case kVoCmdConvertDictSet1:
    case kVoCmdConvertDictSet2:
    case kVoCmdConvertDictSet3:
    case kVoCmdConvertDictSet4:
      // These start a conversion with another dictionary set, so they are refused while the
      // conversion is already on the engine.
      return !_conversion.onEngine();
    // Each sort command is refused when its order is already in force, so of the three the one
    // matching the present sort type is off.
    case kVoCmdCandSort1:
      return type == kVoCandListEngine && _candidates.list()->count() > 0 && _candidates.list()->sortType() != 1;
    case kVoCmdCandSort2:
      return type == kVoCandListEngine && _candidates.list()->count() > 0 && _candidates.list()->sortType() != 2;
    case kVoCmdCandSort0:
      return type == kVoCandListEngine && _candidates.list()->count() > 0 && _candidates.list()->sortType() != 0;
    case kVoCmdSynonymConvert:
    case kVoCmdAddressBook:
      // Outside the candidate state the mask test was enough. Inside a list of the command's own
      // type, the selected candidate must open a further list; from any other type, the list must
      // come from the engine.
      if (s != kVoFocusCandidates) return true;
      if (type == (code == kVoCmdSynonymConvert ? kVoCandListSynonym : kVoCandListAddressBook))
        return sel && (sel->flags & kVoCandFlagOpensList);
      return type == kVoCandListEngine;
    case kVoCmdRadical:
      return s != kVoFocusCandidates || type == kVoCandListEngine;
    case kVoCmdCandDelete:
      if (!sel) return false;
      if (type == kVoCandListEngine) {
        // The high four bits give the family of the kind: 0x23 counts as 0x20 and may be deleted,
        // 0x61 counts as 0x60 and may not.
        const uint8_t high = sel->kind & 0xF0;
        return high == 0x10 || high == 0x20 || high == 0x30;
      }
      // History lists compare the whole kind, so 0x61 is refused here too.
      if (type == kVoCandListHistory || type == kVoCandListSmartRireki) return sel->kind == 0x60;
      ZvLog(ZvLogWarning, kTag, "cand list type(%d) is invalid", static_cast<int>(type));
      return false;
    default:
      return true;
  }
}

// The client passed in wins over the target client. Any result other than kVoCmdResultDone,
// including a command that was not handled, is answered with a beep.
void VoSessionController::performMenuAction(const VoMenuItem *item, TextInputClient *client) {
  TextInputClient *k = client ? client : targetClient();
  if (!k) {
    ZvLog(ZvLogWarning, kTag, "client == NULL");
    return;
  }
  if (!item) return;
  if (processCmd(item->tag, k) != kVoCmdResultDone) beep();
}

void VoSessionController::performShortCut(const VoSessionMenuItem *item, TextInputClient *client) {
  // The menu closes even when there turns out to be no client or item. The item is read after
  // that, so it must stay valid through the close.
  closeShortCutMenu();
  TextInputClient *k = client ? client : targetClient();
  if (!k || !item) return;
  if (processCmd(item->command, k) != kVoCmdResultDone) beep();
}

// The represented string is the full dictionary path that addDictionariesAtPath stored as UTF-16;
// it is turned back to UTF-8 for addCandListFrom. Unlike performShortCut, a missing client or item
// also beeps.
void VoSessionController::performAdditionalSearch(const VoSessionMenuItem *item, TextInputClient *client) {
  TextInputClient *k = client ? client : targetClient();
  if (!k || !item || item->represented.empty()) {
    beep();
    return;
  }
  if (addCandListFrom(U8(item->represented), k) != kVoCmdResultDone) beep();
}

// ---- The menu trees

VoSessionMenu VoSessionController::shortCutMenu() {
  VoSessionMenu menu;
  const VoFocusMode f = focusMode();
  // A clause boundary uses the raw tree and an open candidate list uses the converted one. Every
  // remaining state gets the idle tree, so a new focus mode would land there by default.
  if (f == kVoFocusRaw || f == kVoFocusClauseBoundary) shortCutMenuForRaw(&menu);
  else if (f == kVoFocusConverted || f == kVoFocusCandidates) shortCutMenuForCvt(&menu);
  else shortCutMenuForIdle(&menu);
  return menu;
}

static VoSessionMenuItem Palettes(VoSessionController *s) {
  VoSessionMenuItem sub = Submenu("kShortCut_Palettes", {});
  for (int n = 1; n <= 9; ++n) {
    if (!s->paletteIsAvailable(n)) continue;
    VoSessionMenuItem i;
    i.title = s->paletteName(n);
    if (i.title.empty()) continue;  // no palette at that number
    // The command follows the palette number and not the position in the menu. If palette 2 is
    // unavailable, palette 3 is the second item but still gets kVoCmdPalette1 + 2.
    i.command = static_cast<uint32_t>(kVoCmdPalette1 + n - 1);
    sub.items.push_back(std::move(i));
  }
  return sub;
}

static VoSessionMenuItem PrivateMode(bool isPrivate) {
  // The title names what choosing the item will do, so it reads "off" while private mode is on.
  return Item(isPrivate ? "kShortCut_PrivateModeOff" : "kShortCut_PrivateModeOn", kVoCmdPrivateMode);
}

// The three tree builders empty the menu before filling it, so a menu object can be reused without
// old items staying behind.
void VoSessionController::shortCutMenuForIdle(VoSessionMenu *menu) {
  auto &m = menu->items;
  m.clear();
  m.push_back(Item("kShortCut_Reconvert", kVoCmdReconvertSelection));
  m.push_back(Item("kShortCut_Reinput", kVoCmdReinput));
  m.push_back(Item("kShortCut_CvtHistory", kVoCmdHistoryConvert));
  m.push_back(Item("kShortCut_CvtRadical", kVoCmdRadical));
  m.push_back(Item("kShortCut_LaunchLemmary", kVoCmdWordRegister));
  m.push_back(CvtCharType());
  m.push_back(Separator());
  m.push_back(Palettes(this));
  m.push_back(Tools());
  m.push_back(PrivateMode(_isPrivate));
  m.push_back(Item("kShortCut_Handwriting", kVoCmdHandwriting));
}

void VoSessionController::shortCutMenuForRaw(VoSessionMenu *menu) {
  auto &m = menu->items;
  m.clear();
  m.push_back(CvtCharType());
  m.push_back(RawCharType());
  VoSessionMenuItem sets = Submenu("kShortCut_CvtSelDic", {});
  sets.countsInSize = false;
  // An exception from the path work ends the loop but not the menu: sets found before it are kept,
  // and the rest of the tree is still built.
  try {
    for (int n = 1; n <= 4; ++n) {
      const std::string value = PreferenceString(VoPrefKeyDictionaryOption(n));
      if (value.empty()) continue;
      const std::string path = VoFileDefaults::pathByExpandingParameter(value);
      // An option whose path cannot be expanded, or whose file has dictionary type 0, gets no
      // item.
      if (path.empty() || QDMGetDicType(path.c_str()) == 0) continue;
      VoSessionMenuItem i;
      i.title = Stem(path);
      // The option number is kept in the command. With options 1 and 3 filled, the two items carry
      // kVoCmdConvertDictSet1 and kVoCmdConvertDictSet1 + 2.
      i.command = static_cast<uint32_t>(kVoCmdConvertDictSet1 + n - 1);
      sets.items.push_back(std::move(i));
    }
  } catch (const std::exception &e) {
    ZvLog(ZvLogWarning, kTag, "SelDic : %s", e.what());
  }
  // With no usable set the submenu is left out entirely, unlike the palette submenu, which is
  // added even when empty.
  if (!sets.items.empty()) m.push_back(std::move(sets));
  m.push_back(Item("kShortCut_CvtCompound", kVoCmdConvert));
  m.push_back(Item("kShortCut_CvtHistory", kVoCmdHistoryConvertReading));
  m.push_back(Item("kShortCut_CvtRadical", kVoCmdRadical));
  m.push_back(Item("kShortCut_Convert", kVoCmdConvertReading));
  m.push_back(Separator());
  m.push_back(Item("kShortCut_FixNotLearn", kVoCmdCommitAllNoLearning));
  m.push_back(FixPartial());
  m.push_back(Separator());
  m.push_back(Palettes(this));
  m.push_back(Tools());
  m.push_back(PrivateMode(_isPrivate));
}

void VoSessionController::shortCutMenuForCvt(VoSessionMenu *menu) {
  auto &m = menu->items;
  m.clear();
  m.push_back(Submenu("kShortCut_CandSort", {Item("kShortCut_CandSortCancel", kVoCmdCandSort0),
                                             Item("kShortCut_CandSortHead", kVoCmdCandSort1),
                                             Item("kShortCut_CandSortTail", kVoCmdCandSort2)}));
  // There is nothing to delete without a selection. Kind 0x60 is the one cmdIsEnabled lets go from
  // history lists, hence the other title.
  if (const VoCand *sel = _candidates.list()->selectedCand())
    m.push_back(Item(sel->kind == 0x60 ? "kShortCut_HistoryDelete" : "kShortCut_CandDelete", kVoCmdCandDelete));
  const bool visible = candWindowIsVisible();
  if (visible && _candidates.list()->type() == kVoCandListEngine && _candidates.list()->count() > 0) {
    // Index 1 is the first candidate, and the count test above makes it exist.
    // validateShortCutMenuItem repeats this test, so the two have to change together.
    const uint8_t high = _candidates.list()->candAtIndex(1)->kind & 0xF0;
    if (high == 0x10 || high == 0x20) {
      VoSessionMenuItem sub = Submenu("kShortCut_CandAdditionalSearch", {});
      sub.countsInSize = false;
      // The call order is the order in the menu. The standard and emoji dictionaries come first
      // without suffix or separator; each later group sets itself off with both, so files of the
      // same name can be told apart.
      addDictionariesAtPath(VoFileDefaults::standardDictionaries(), &sub.items, u"", false);
      addDictionariesAtPath(VoFileDefaults::builtInEmojiDictionary(), &sub.items, u"", false);
      addDictionariesAtPath(VoFileDefaults::userDictionaries(), &sub.items, Suffix("kCandStr_PersonalSuffix"), true);
      addDictionariesAtPath(VoFileDefaults::sharedDictionaries(), &sub.items, Suffix("kCandStr_SharedSuffix"), true);
      const std::string icloud = VoFileDefaults::iCloudDriveDictionaries();
      if (!icloud.empty()) addDictionariesAtPath(icloud, &sub.items, Suffix("kCandStr_iCloudDriveSuffix"), true);
      m.push_back(std::move(sub));
    }
  }
  // A single radical leaves nothing to choose between, so items appear from two choices on.
  if (visible && _candidates.list()->type() == kVoCandListRadical && _candidates.list()->radicalChoices().size() > 1) {
    VoTankan &tankan = VoTankan::sharedInstance();
    for (const std::u16string &choice : _candidates.list()->radicalChoices()) {
      // A choice is either a number or a radical name, and the other half is looked up. Number 0
      // takes the original text of the list as its name; a number the radical table does not know
      // gives an empty name and is skipped below.
      const std::optional<uint16_t> number = VoRadicalChoiceCode(choice);
      uint16_t code;
      std::u16string name;
      if (number) {
        code = *number;
        name = code == 0 ? _candidates.list()->radicalOriginal() : tankan.radicalNameForCode(code).value_or(u"");
      } else {
        code = tankan.radicalCodeForName(choice);
        name = choice;
      }
      if (name.empty()) continue;
      VoSessionMenuItem i;
      i.title = VoShortCutMenuFormat(code == 0 ? "kShortCut_RadicalCommonPartsFormat" : "kShortCut_RadicalFormat", name);
      i.command = kVoCmdRadical;
      // The choice is kept in its original form because validation parses it again with
      // VoRadicalChoiceCode.
      i.represented = choice;
      i.action = kVoPerformRadicalChoice;
      m.push_back(std::move(i));
    }
  }
  m.push_back(Separator());
  m.push_back(Item("kShortCut_CvtRuigi", kVoCmdSynonymConvert));
  m.push_back(Item("kShortCut_CvtWaei", kVoCmdJapaneseToEnglish));
  m.push_back(Item("kShortCut_CvtAlternative", kVoCmdAlternateGlyph));
  m.push_back(Item("kShortCut_CvtAddress", kVoCmdAddressBook));
  m.push_back(Item("kShortCut_CvtRadical", kVoCmdRadical));
  m.push_back(CvtCharType());
  m.push_back(RawCharType());
  m.push_back(Item("kShortCut_FixNotLearn", kVoCmdCommitAllNoLearning));
  m.push_back(FixPartial());
  m.push_back(Separator());
  m.push_back(Palettes(this));
  m.push_back(Tools());
  m.push_back(PrivateMode(_isPrivate));
}

// Appends the dictionaries found at a folder or single file to the menu, leaving out those already
// in use. A path that is empty or does not exist adds nothing, so callers need not check first.
void VoSessionController::addDictionariesAtPath(const std::string &path, std::vector<VoSessionMenuItem> *menu,
                                                const std::u16string &suffix, bool separator) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return;
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(path, ec)) {
    for (const auto &e : std::filesystem::directory_iterator(path, ec)) files.push_back(e.path());
    // The file system returns directory entries in no fixed order, so sorting keeps the menu the
    // same from one opening to the next.
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(path);
  }
  // Collects the dictionaries already in use: the mounted ones, plus the one belonging to the
  // active set when that set is 1 to 4.
  std::set<std::string> mounted;
  if (VoPreferences *p = VoPreferences::sharedPreferences()) {
    const ZvPlistValue *mounts = p->valueForKey(kVoPrefKeyDictionaryMount);
    if (mounts && mounts->arrayValue())
      for (const ZvPlistValue &v : *mounts->arrayValue())
        if (v.stringValue()) mounted.insert(*v.stringValue());
  }
  const uint16_t set = _conversion.dictionarySet();
  if (set >= 1 && set <= 4) mounted.insert(PreferenceString(VoPrefKeyDictionaryOption(set)));
  bool added = false;
  for (const std::filesystem::path &f : files) {
    const std::string ext = f.extension().string();
    if (ext != ".nedic" && ext != ".nndic") continue;
    const std::string parameterised = VoFileDefaults::pathByParameterizing(f.string());
    // Preferences may hold a path in parameterised or in plain form, so both spellings are
    // compared.
    if (mounted.count(parameterised) || mounted.count(f.string())) continue;
    // The separator waits for the first file that really gets an item. A folder whose dictionaries
    // are all mounted therefore leaves no stray line, and an empty menu does not start with one.
    if (separator && !menu->empty() && !added) menu->push_back(Separator());
    VoSessionMenuItem i;
    i.title = Stem(f) + suffix;
    i.command = 0;
    // Naming its own action keeps the item from inheriting the ordinary shortcut action, which
    // would try to run command 0.
    i.action = kVoPerformAdditionalSearch;
    i.represented = U16(f.string());
    menu->push_back(std::move(i));
    added = true;
  }
}

// ---- Validation and key equivalents

bool VoSessionController::validateShortCutMenuItem(VoSessionMenuItem *item, const std::string &inheritedAction) {
  if (!item) return false;
  // An item's own action wins over the inherited one. An action that matches none of the branches
  // leaves the item disabled.
  const std::string action = item->action.empty() ? inheritedAction : item->action;
  bool enabled = false;
  if (action == kVoPerformShortCut) {
    enabled = cmdIsEnabled(item->command, targetClient());
    if (enabled) setKeyEquivalentToShortCutMenuItem(item, targetClient());
  } else if (action == kVoPerformAdditionalSearch) {
    // The list can change between building the menu and validating it, so the conditions are
    // tested afresh. In addition the list must have no dictionary path of its own.
    enabled = candWindowIsVisible() && _candidates.list()->type() == kVoCandListEngine &&
              _candidates.list()->count() > 0 && _candidates.list()->dicPath().empty();
    if (enabled) {
      const uint8_t high = _candidates.list()->candAtIndex(1)->kind & 0xF0;
      enabled = high == 0x10 || high == 0x20;
    }
    // Since these items have command 0, this call just clears the key equivalent and modifiers.
    if (enabled) setKeyEquivalentToShortCutMenuItem(item, targetClient());
  } else if (action == kVoPerformRadicalChoice) {
    if (candWindowIsVisible() && _candidates.list()->type() == kVoCandListRadical) {
      const std::optional<uint16_t> number = VoRadicalChoiceCode(item->represented);
      const uint16_t code = number ? *number : VoTankan::sharedInstance().radicalCodeForName(item->represented);
      // The radical already selected is disabled, so an enabled item leads to a different one.
      enabled = code != _candidates.list()->selectedRadical();
    }
  }
  item->enabled = enabled;
  return enabled;
}

// Both fields are cleared first, so each early return and a search without result leave the item
// with no key instead of an outdated one.
void VoSessionController::setKeyEquivalentToShortCutMenuItem(VoSessionMenuItem *item, TextInputClient *client) {
  item->keyEquivalent.clear();
  item->modifierMask = 0;
  const _VoPrefRec *p = pref();
  if (!p || !p->sousaKeyAssign || item->command == 0) return;
  std::shared_ptr<VoKeylayout> layout;
  if (p->inputKeyboardLayout) layout = VoKeylayout::keylayoutWithIdentifier(ZvCFStringGetUTF8(p->inputKeyboardLayout.get()));
  // The default layout stands in both when no layout is set in the preferences and when the set
  // one cannot be found.
  if (!layout) layout = VoKeylayout::defaultKeylayout();
  const uint32_t keyboard = client ? keyboardType(client) : 0;
  uint16_t key = 0;
  uint8_t modifiers = 0;
  // One command can have several keys. The index walks through them until a displayable one is
  // found or findForCommand has no more.
  for (uint32_t i = 0; p->sousaKeyAssign->findForCommand(item->command, 2, i, &key, &modifiers); ++i) {
    if (IsKeypad(key)) continue;
    const std::u16string text = layout ? layout->keyEquivalentForKeyCode(key, keyboard) : std::u16string();
    // Without modifiers the text must start above 0x1C: "a" (0x61) passes, while Return (0x0D) is
    // skipped and the next key is tried. With a modifier any key is taken.
    if ((!text.empty() && text[0] > 0x1C) || modifiers != 0) {
      item->keyEquivalent = text;
      item->modifierMask = modifiers;
      return;
    }
  }
}

// ---- Opening, placing and keys

bool VoPlaceShortCutMenu(const VoShortCutMenuPlacement &in, IMKPoint *point, uint16_t *corner) {
  const double w = in.menuSize.x, h = in.menuSize.y;
  // The y axis points up, so the top of a rectangle is its origin plus its height. The corner says
  // which corner of the menu sits at the point: 0 is top left, 1 top right, 2 bottom left and 3
  // bottom right.
  auto right = [](const IMKRect &r) { return r.origin.x + r.width; };
  auto top = [](const IMKRect &r) { return r.origin.y + r.height; };
  if (in.candWindow) {
    const IMKRect &c = in.candFrame, &cell = in.selectedCell, &s = in.candScreen;
    if (in.candType == kVoCandWindowHoriz && in.vertical) {
      // The menu goes to the left of the window and moves right only if the left overflows and the
      // right has room. With the window at x 100 and 50 wide, insertion width 20, menu width 120
      // and a screen from 0 to 1000, 98 - 120 is below 0, so x becomes 180 with corner 0.
      point->y = top(cell);
      const double leftX = c.origin.x - 2;
      const double rightX = right(c) + 10 + in.insertion.width;
      if (leftX - w < s.origin.x && rightX + w <= right(s)) {
        *corner = 0, point->x = rightX;
      } else {
        *corner = 1, point->x = leftX;
      }
    } else if (in.candType == kVoCandWindowHoriz) {
      // Below the window is tried first; the menu flips above it when it would pass the lower
      // screen edge and the room above is sufficient.
      point->x = cell.origin.x;
      *corner = 0, point->y = c.origin.y - 2;
      if (point->y - h < s.origin.y && top(c) + in.insertion.height + 10 + h <= top(s))
        *corner = 2, point->y = top(c) + 10;
    } else if (in.vertical) {
      // The menu extends left from this x, so it is held at least one menu width from the left
      // screen edge.
      point->x = std::max(right(cell), s.origin.x + w);
      *corner = 1, point->y = c.origin.y - 2;
      if (point->y - h < s.origin.y && top(c) + 2 + h <= top(s)) *corner = 3, point->y = top(c) + 2;
    } else {
      // Keeps the whole height on the screen: with a cell top of 90, a menu height of 200 and a
      // screen from 0 to 800, y becomes 200. Horizontally the right side is preferred, then the
      // left; if neither fits, the right is used anyway.
      point->y = std::min(std::max(top(cell), s.origin.y + h), top(s));
      const double rightX = right(c) + 2, leftX = c.origin.x - 2;
      if (rightX + w <= right(s)) *corner = 0, point->x = rightX;
      else if (leftX - w >= s.origin.x) *corner = 1, point->x = leftX;
      else *corner = 0, point->x = rightX;
    }
    return true;
  }
  // With no candidate window the menu is placed by the insertion rectangle alone.
  const IMKRect &r = in.insertion;
  if (in.vertical) {
    *point = IMKPoint{r.origin.x - 2, top(r)};
    *corner = 1;
    // Vertical text accepts the unadjusted point when the screen is unknown, whereas horizontal
    // text gives up further down.
    if (!in.pointScreen) return true;
    const IMKRect &s = *in.pointScreen;
    if (point->x - w < s.origin.x) *point = IMKPoint{right(r) + 2, point->y}, *corner = 0;
    point->y = std::max(point->y, s.origin.y + h);
    return true;
  }
  *point = IMKPoint{r.origin.x, r.origin.y - 2};
  *corner = 0;
  if (!in.pointScreen) {
    ZvLog(ZvLogWarning, kTag, "could not display shortcut menu");
    return false;
  }
  const IMKRect &s = *in.pointScreen;
  if (point->y - h < s.origin.y) *corner = 2, point->y = top(r) + 2;
  // Pulls the menu back from the right edge: with the edge at 1000 and a width of 200, x 900
  // becomes 800.
  point->x = std::min(point->x, right(s) - w);
  return true;
}

bool VoSessionController::shortCutMenuIsVisible() {
  VoSessionShortCutMenuHost *host = _delegate ? _delegate->shortCutMenuHost() : nullptr;
  return host && host->isVisible();
}

int VoSessionController::cmdShortCutMenu(VoCommandCode code, TextInputClient *client) {
  if (code != kVoCmdShortcutMenu) return kVoCmdResultNotHandled;
  return openShortCutMenu(client);
}

int VoSessionController::openShortCutMenu(TextInputClient *client) {
  const _VoPrefRec *p = pref();
  // A menu switched off in the preferences reports None, while every later obstacle reports
  // Refused, so the caller can tell the two apart.
  if (!p || p->shortCutMenuMode == kVoPrefShortCutMenuOff) return kVoCmdResultNone;
  TextInputClient *k = client ? client : targetClient();
  if (!k) return kVoCmdResultRefused;
  if (k->bundleIdentifier() == "com.apple.Terminal") {
    ZvLog(ZvLogInfo, kTag, "ShortCutMenu is not available on Terminal.");
    return kVoCmdResultRefused;
  }
  VoSessionShortCutMenuHost *host = _delegate ? _delegate->shortCutMenuHost() : nullptr;
  if (!host) return kVoCmdResultRefused;
  const VoSessionMenu menu = shortCutMenu();
  // The host has to be set up with the items before its menu size can be asked for below.
  if (menu.items.empty() || !host->setupForShortCutMenu(menu, this)) return kVoCmdResultRefused;
  int level = 1;
  // The insertion rectangle where the focused clause begins.
  const uint32_t focus = _composition.clauses().focusIndex();
  std::u16string before;
  // Clauses count from 1, so with focus 3 the text of clauses 1 and 2 is measured. If it is five
  // units long, the rectangle is asked for at index 5; focus 0 or 1 gives index 0.
  if (focus > 1) _composition.clauses().displayText(1, focus - 1, &before);
  VoShortCutMenuPlacement place;
  std::optional<IMKTextAttributes> attrs = k->attributesForCharacterIndex(before.size(), &place.insertion);
  // An orientation of 0 means vertical text. Without that attribute the shape decides: a rectangle
  // of height 1 that is wider than 1 is the caret of a vertical line.
  if (attrs && attrs->orientation) place.vertical = *attrs->orientation == 0;
  else place.vertical = place.insertion.height == 1.0 && place.insertion.width > 1.0;
  // This has to come before the visibility test below, or the menu would be placed next to a
  // window that is going away.
  if (focusMode() == kVoFocusRaw && smartRirekiWindowIsVisible()) _candidates.closeWindow();
  place.menuSize = host->menuSize();
  if (candWindowIsVisible() && _candidates.window()) {
    // The menu gets at least the level of the candidate window, so it is not opened beneath it.
    level = std::max<int>(level, _candidates.window()->windowLevel());
    _candidates.window()->closeToolTip();
    place.candWindow = true;
    place.candType = _candidates.window()->type();
    place.candFrame = _candidates.window()->frame();
    place.selectedCell = _candidates.window()->selectedCellFrame();
    place.candScreen = _candidates.window()->screenVisibleFrame();
  } else {
    // This is the same point VoPlaceShortCutMenu starts from when there is no candidate window, so
    // the screen found is the one the menu would open on.
    const IMKPoint at = place.vertical ? IMKPoint{place.insertion.origin.x - 2,
                                                  place.insertion.origin.y + place.insertion.height}
                                       : IMKPoint{place.insertion.origin.x, place.insertion.origin.y - 2};
    place.pointScreen = host->visibleFrameOfScreenForPoint(at);
  }
  IMKPoint point;
  uint16_t corner = 0;
  if (!VoPlaceShortCutMenu(place, &point, &corner)) return kVoCmdResultRefused;
  if (!host->showAtPoint(point, corner, level)) return kVoCmdResultRefused;
  // The info display is closed only after the menu has really appeared, so a refused opening
  // leaves it showing.
  if (_candidates.window()) _candidates.window()->closeInfo();
  return kVoCmdResultDone;
}

bool VoSessionController::handleShortCutMenuKeyEvent(const VoKeyEventRec &event, TextInputClient *client) {
  VoSessionShortCutMenuHost *host = _delegate ? _delegate->shortCutMenuHost() : nullptr;
  if (!host || !host->isVisible()) return false;
  // The open menu sees a key first. A key it does not take closes it, and false lets the caller
  // handle that key as ordinary input.
  if (host->handleKeyEvent(event, client)) return true;
  host->close();
  return false;
}

void VoSessionController::closeShortCutMenu() {
  // Does nothing without a delegate, a host or a visible menu, so it can be called at any time, as
  // performShortCut does.
  VoSessionShortCutMenuHost *host = _delegate ? _delegate->shortCutMenuHost() : nullptr;
  if (host && host->isVisible()) host->close();
}
