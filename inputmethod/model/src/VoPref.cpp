/*
 * Holds the process's input preferences in one flat record that other code reads directly. The
 * constructor fills in starting values and then calls update(), which reads the stored settings
 * group by group; reloads and change notifications run update() again. The record owns the romaji
 * converter and the key command table, both of which are replaced on every update, so pointers to
 * them must not be kept across one. Keyboard layout data lives beside the record and is loaded on
 * first use. VoGetPref creates the single instance on demand and VoPrefTerm destroys it.
 */
#include "VoPref.h"
#include "Votra/VoPreferenceKeys.h"

#include "VoKeyAssign.h"
#include "VoPrefInternal.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoUserNotificationCenter.h"
#include "ZvBundle.h"
#include "ZvDurable.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <mutex>
#include <set>
#include <sys/stat.h>

namespace {

// Null before VoPrefInit and after VoPrefTerm, and also while the constructor runs, because it is
// assigned only afterwards.
VoPref *gPref = nullptr;

// The keyboard layouts' companion state.
struct LayoutState {
  // A null identifier means the US layout, and a null data pointer means that the layout has yet
  // to be loaded.
  VoStringRef identifier;
  VoKeyboardLayoutData *current = nullptr;
  VoKeyboardLayoutData *kana = nullptr;
};
LayoutState &layouts() {
  // Never freed, so the layout state stays usable during static destruction.
  static auto *state = new LayoutState();
  return *state;
}

const char *const kUSLayout = "com.apple.keylayout.US";
const char *const kKanaLayout = "com.apple.keylayout.KANA";

std::string utf8(CFStringRef s) { return s ? ZvCFStringGetUTF8(s) : std::string(); }

// The result belongs to the caller, who releases it with VoRomajiConverterFree.
VoRomajiConverterRef standardConverter() {
  return VoRomajiConverterCreate(VoBundlePathForResource("standard", "nrset"));
}

// The user's romaji table that cannot be read: named in the log and to the user (once per
// file and process), a damaged file moved aside so that no editor saves over it.
void romajiTableUnreadable(const std::string &rule) {
  const std::string path = VoFileDefaults::pathByExpandingParameter(rule);
  if (path.empty()) return;
  struct stat st;
  // Only a regular file counts as present; a directory at this path is reported like a missing
  // file.
  const bool there = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // Once per file as it is (a missing one once).
  const std::string state = path + "|" + (there ? std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) +
                                                      "." + std::to_string(st.st_mtim.tv_nsec)
                                                : std::string("none"));
  static std::mutex lock;
  static std::set<std::string> told;
  std::lock_guard<std::mutex> guard(lock);
  // The key holds path, size and modification time, so repeated updates stay quiet while an edited
  // file that is still unreadable is reported again. The lock is held to the end of the function.
  if (!told.insert(state).second) return;
  // Only a table of the user's own is moved (not one the system ships).
  const std::string home = VoFileDefaults::homePath() + "/";
  std::string copy;
  // The slash added to the home path makes the prefix end at a folder name: with a home of
  // /Users/a, a table under /Users/ab does not match.
  if (there && path.compare(0, home.size(), home) == 0) copy = ZvKeepDamaged(path);
  if (!copy.empty())
    ZvLog(ZvLogError, "VoPref", "romaji table %s cannot be read; kept as %s; the standard table is used", path.c_str(),
          copy.c_str());
  else
    ZvLog(ZvLogError, "VoPref", "romaji table %s cannot be read; the standard table is used", path.c_str());
  const auto &strings = ZvStringsTableAtPath(VoFileDefaults::standardDataPath() + "/windows/Localizable.strings");
  // A text missing from the strings table falls back to its key, so the notice is still sent.
  auto text = [&](const char *key) {
    auto it = strings.find(key);
    return it == strings.end() ? std::string(key) : it->second;
  };
  std::string info = text(copy.empty() ? "kRomajiTableUnreadableMessage" : "kRomajiTableDamagedMessage");
  // The placeholder is filled with the copy's file name alone, without its folder, and only when a
  // copy was made.
  if (const size_t at = info.find("%@"); at != std::string::npos && !copy.empty())
    info.replace(at, 2, copy.substr(copy.find_last_of('/') + 1));
  ZvPlistValue note = ZvPlistValue::dictionary();
  note.set("title", ZvPlistValue::string(text("kRomajiTableUnreadableTitle")));
  note.set("subtitle", ZvPlistValue::string(path.substr(path.find_last_of('/') + 1)));
  note.set("informativeText", ZvPlistValue::string(info));
  ZvPlistValue user = ZvPlistValue::dictionary();
  user.set("note_id", ZvPlistValue::string(path));
  user.set("removeWithClick", ZvPlistValue::boolean(true));
  note.set("userInfo", user);
  VoUserNotificationCenter queue = VoUserNotificationCenter::userQueue();
  // A queue without a file, or one that refuses the notice, leaves just the log entry.
  if (queue.queueFile().empty() || !queue.scheduleNotification(note, path, "jp.pellavorni.inputmethod.Zorivane2"))
    ZvLog(ZvLogError, "VoPref", "could not queue the notice of romaji table %s", path.c_str());
}

// Ownership passes to the caller as a raw pointer, to be ended with endKeyAssign. Null if the
// standard table cannot be loaded.
VoKeyAssign *standardKeyAssign() {
  return VoKeyAssign::initWithContentsOfFile(VoBundlePathForResource("standard", "nkset")).release();
}

void endKeyAssign(VoKeyAssign *table) {
  if (!table) return;
  // A table watches its file, so it is invalidated before it is deleted.
  table->invalidate();
  delete table;
}

}  // namespace

// Romaji and key tables have folders of their own, so "standard" with "nrset" becomes <data
// path>/romaji/standard.nrset; other types sit directly in the data folder. An empty base or name
// gives an empty path.
std::string VoBundlePathForResource(const std::string &name, const std::string &type) {
  const char *folder = type == "nrset" ? "romaji" : type == "nkset" ? "keyassign" : nullptr;
  std::string base = VoFileDefaults::standardDataPath();
  if (base.empty() || name.empty()) return {};
  return folder ? base + "/" + folder + "/" + name + "." + type : base + "/" + name + "." + type;
}

// Never creates the preferences, so callers must expect null. VoGetPref is the one that creates
// them.
_VoPrefRec *VoPrefExistingRecord() { return gPref ? gPref->prefRef() : nullptr; }

VoPref::VoPref() : VoPreferences(kVoInputMethodDomain) {
  // While this is 0, reload() and preferencesDidChange() leave the record alone, so update()
  // cannot run before the starting values are in place.
  __initalized = 0;
  VoPreferences::sharedPreferences();
  _VoPrefRec &r = __prefRec;
  r.inputMethod = 0;
  r.inputCodeSystem = 1;
  r.inputKeyboardType = 0;
  // This starting value matters beyond construction, since updateKeyboard replaces it only when a
  // layout is stored.
  r.inputKeyboardLayout = VoStringRef(ZvCFStringCreateWithUTF8(kUSLayout));
  r.inputCapslock = 0;
  r.inputCapslockOption = 1;
  r.inputCapslockMode = 0;
  r.inputSpaceKey = 0;
  r.inputOptionKey = 0;
  r.inputJISYen = 0;
  r.inputPunct = 0;
  r.inputSpace = 0;
  r.inputAlphabet = 0;
  r.inputNumeral = 0;
  r.inputTenkey = 0;
  r.inputKigou = 0;
  r.inputHalfKigou = std::make_shared<VoCharacterSet>();
  r.inputHalfDirectKigou = std::make_shared<VoCharacterSet>();
  r.hoseiKuten = r.hoseiTouten = r.hoseiChoon = r.hoseiChuten = r.hoseiCancel = r.hoseiMinusInHead = 1;
  // Most starting values last only until update() runs below, where the defaults given there take
  // over: with no stored key these fields end up as 1.
  r.hoseiCharWidthMinus = r.hoseiCharWidthPlus = r.hoseiCharWidthSlash = r.hoseiCharWidthColon = 0;
  r.hoseiCharWidthComma = r.hoseiCharWidthPeriod = 0;
  r.romajiShift = 0;
  r.romajiKigouKakko = r.romajiKigouChukakko = r.romajiKigouChoon = r.romajiKigouChuten = 1;
  // update() replaces this converter and frees it, as it does with the key table created further
  // down.
  r.romajiConverter = standardConverter();
  r.romajiOperate = 0;
  r.romajiNinCvt = r.romajiNinYomi = 1;
  r.kanaInputAlphaNum = 1;
  r.convertMode = 0;
  auto triggers = std::make_shared<VoCharacterSet>();
  for (uint16_t c : {0x3002, 0xFF61, 0x3001, 0xFF64, 0xFF01, 0x21, 0xFF1F, 0x3F, 0xFF0E, 0x2E, 0xFF0C, 0x2C})
    triggers->add(c);
  r.convertTriggers = triggers;
  r.convertDoubleStroke = r.convertSmartInline = 1;
  r.convertSmartInlineOption = 0;
  r.learnMojisyu = 1;
  r.learnRireki = 0;
  r.constrainCode = r.constrainCID = r.constrainKatakana = r.constrainAlpha = 0;
  r.constrainNumber = r.constrainKakko = r.constrainKigou = r.constrainKutouten = 0;
  r.sousaCaretTanten = r.sousaClauseTanten = 0;
  r.sousaResize = 1;
  r.sousaDelete = 2;
  r.sousaRevert = 1;
  r.sousaCursorPosition = 0;
  r.sousaKeyAssign = standardKeyAssign();
  r.candType = 0;
  r.candTrigger = 1;
  r.candFontSize = 24;
  r.candTanten = 1;
  r.candScroll = r.candFix = 0;
  r.candShortcut = r.candShortcutFix = r.candAddCands = 0;
  r.smartRireki = 1;
  r.smartRirekiStart = 2;
  r.infoDic = 0;
  r.infoMode = 1;
  r.tkwType = r.indicateInputMode = 0;
  r.shortCutMenuMode = 0;
  // updateAutoRoman uses the current value as its default, so this 1 stays in force until a
  // setting is stored.
  r.autoRoman = 1;
  r.workaroundChrome = r.workaroundAtom = r.workaroundExcel = 1;

  // Set before update() so that later reloads take effect; local notifications are observed only
  // once the first update is complete.
  __initalized = 1;
  update();
  observeLocal();
  stopObservingOtherProcesses();
}

VoPref::~VoPref() {
  // Done first, so that no change notification can start an update while the record is being taken
  // apart.
  ZvNotificationCenter::defaultCenter().removeObserver(this);
  _VoPrefRec &r = __prefRec;
  r.inputKeyboardLayout = VoStringRef();
  VoRomajiConverterFree(r.romajiConverter);
  r.romajiConverter = nullptr;
  // Drops the layout identifier and its loaded data; the kana layout data is kept.
  VoSetCurrentKeyLayout(nullptr);
  endKeyAssign(r.sousaKeyAssign);
  r.sousaKeyAssign = nullptr;
  r = _VoPrefRec{};
}

void VoPref::observeLocal() {
  ZvNotificationCenter::defaultCenter().addObserver(this, kVoPreferencesDidChangeNotification, nullptr,
                                                    [this](const ZvNotification &) { preferencesDidChange(); });
}

void VoPref::reload() {
  // The stored values are refreshed before the record is read from them again.
  VoPreferences::reload();
  if (__initalized == 1) update();
}

void VoPref::preferencesDidChange() {
  if (__initalized == 1) update();
}

void VoPref::preferencesDidChangeInOtherProcess() {
  // The local observer is off while the base class handles the change, so notifications posted
  // meanwhile do not trigger preferencesDidChange(). It is registered again afterwards.
  ZvNotificationCenter::defaultCenter().removeObserver(this, kVoPreferencesDidChangeNotification);
  VoPreferences::preferencesDidChangeInOtherProcess();
  observeLocal();
}

uint8_t VoPref::intPref(const char *key, long defaultValue) const {
  // Keeps only the low eight bits: a stored 256 reads as 0 and -1 as 255.
  return static_cast<uint8_t>(intForKey(key, defaultValue));
}

uint8_t VoPref::boolPref(const char *key, bool defaultValue) const { return boolForKey(key, defaultValue) ? 1 : 0; }

VoStringRef VoPref::stringPref(const char *key) const {
  const ZvPlistValue *v = valueForKey(key);
  // A missing value and one that is not a string both give a null reference.
  const std::string *s = v ? v->stringValue() : nullptr;
  return s ? VoStringRef(ZvCFStringCreateWithUTF8(*s)) : VoStringRef();
}

VoCharacterSetRef VoPref::setPref(const char *key, bool emptyWhenMissing) const {
  const ZvPlistValue *v = valueForKey(key);
  const std::string *s = v ? v->stringValue() : nullptr;
  // The flag lets callers choose between an empty set and null for a missing setting; the
  // constrain sets use null to show that nothing is stored.
  if (!s) return emptyWhenMissing ? std::make_shared<VoCharacterSet>() : nullptr;
  return std::make_shared<VoCharacterSet>(ZvPlistUTF16(*s));
}

// Re-reads everything, whichever key has changed. Each group can also be run alone, which is why
// updateInput calls updateKeyboard itself.
void VoPref::update() {
  updateKeyboard();
  updateInput();
  updateHosei();
  updateRomaji();
  updateConvert();
  updateLearn();
  updateConstrain();
  updateSousa();
  updateAutoRoman();
  updateCandidate();
  updateDisplay();
  updateDict();
  updateWorkaround();
}

void VoPref::updateKeyboard() {
  _VoPrefRec &r = __prefRec;
  r.inputKeyboardType = intPref(kVoPrefKeyInputKeyboardType, 0);
  // With no stored layout the previous one stays in force.
  if (VoStringRef layout = stringPref(kVoPrefKeyInputKeyboardLayout)) r.inputKeyboardLayout = layout;
  // Costs nothing when the identifier is unchanged, since the loaded data is then kept.
  VoSetCurrentKeyLayout(r.inputKeyboardLayout.get());
}

void VoPref::updateInput() {
  _VoPrefRec &r = __prefRec;
  r.inputMethod = intPref(kVoPrefKeyInputMethod, 0);
  r.inputCodeSystem = intPref(kVoPrefKeyInputCodeSystem, 1);
  r.inputCapslock = intPref(kVoPrefKeyInputCapslock, 0);
  r.inputCapslockOption = intPref(kVoPrefKeyInputCapslockOption, 1);
  r.inputCapslockMode = intPref(kVoPrefKeyInputCapslockMode, 0);
  r.inputSpaceKey = intPref(kVoPrefKeyInputSpaceKey, 0);
  r.inputOptionKey = intPref(kVoPrefKeyInputOptionKey, 0);
  updateKeyboard();
  r.inputJISYen = intPref(kVoPrefKeyInputJISYenKey, 0);
  r.inputPunct = intPref(kVoPrefKeyInputPunct, 0);
  r.inputSpace = intPref(kVoPrefKeyInputSpace, 0);
  r.inputAlphabet = intPref(kVoPrefKeyInputAlphabet, 0);
  r.inputNumeral = intPref(kVoPrefKeyInputNumeral, 0);
  r.inputTenkey = intPref(kVoPrefKeyInputTenkey, 0);
  r.inputKigou = intPref(kVoPrefKeyInputKigou, 0);
  r.inputHalfKigou = setPref(kVoPrefKeyInputKigouHalf, true);
  r.inputHalfDirectKigou = setPref(kVoPrefKeyInputKigouHalfDirect, true);
  r.kanaInputAlphaNum = intPref(kVoPrefKeyKanaInputAlphaNum, 1);
}

void VoPref::updateHosei() {
  _VoPrefRec &r = __prefRec;
  // These switches are stored as exactly 0 or 1. The first four are the ones the after-number rows
  // in VoHosei.cpp point to.
  r.hoseiKuten = boolPref(kVoPrefKeyHoseiPeriod, true);
  r.hoseiTouten = boolPref(kVoPrefKeyHoseiComma, true);
  r.hoseiChoon = boolPref(kVoPrefKeyHoseiHyphen, true);
  r.hoseiChuten = boolPref(kVoPrefKeyHoseiSlash, true);
  r.hoseiCancel = boolPref(kVoPrefKeyHoseiCancel, true);
  r.hoseiMinusInHead = boolPref(kVoPrefKeyHoseiMinusInHead, true);
  r.hoseiCharWidthMinus = boolPref(kVoPrefKeyHoseiCharWidthMinus, true);
  r.hoseiCharWidthPlus = boolPref(kVoPrefKeyHoseiCharWidthPlus, true);
  r.hoseiCharWidthSlash = boolPref(kVoPrefKeyHoseiCharWidthSlash, true);
  r.hoseiCharWidthColon = boolPref(kVoPrefKeyHoseiCharWidthColon, true);
  r.hoseiCharWidthComma = boolPref(kVoPrefKeyHoseiCharWidthComma, true);
  r.hoseiCharWidthPeriod = boolPref(kVoPrefKeyHoseiCharWidthPeriod, true);
}

void VoPref::updateRomaji() {
  _VoPrefRec &r = __prefRec;
  r.romajiShift = intPref(kVoPrefKeyRomajiShift, 0);
  r.romajiKigouKakko = intPref(kVoPrefKeyRomajiKakko, 1);
  r.romajiKigouChukakko = intPref(kVoPrefKeyRomajiChukakko, 1);
  r.romajiKigouChoon = intPref(kVoPrefKeyRomajiChoon, 1);
  r.romajiKigouChuten = intPref(kVoPrefKeyRomajiChuten, 1);
  r.romajiRuleFile = stringPref(kVoPrefKeyRomajiRule);
  // The new converter is made before the old one goes, so that a reader can tell them apart.
  VoRomajiConverterRef old = r.romajiConverter;
  VoRomajiConverterRef converter = nullptr;
  if (r.romajiRuleFile) {
    const std::string rule = utf8(r.romajiRuleFile.get());
    converter = VoRomajiConverterCreate(rule);
    // An empty rule falls back to the standard table without a notice; only a named table that
    // fails is reported.
    if (!converter && !rule.empty()) romajiTableUnreadable(rule);
  }
  // The standard table can fail as well, leaving the converter null, which is why the options
  // below are guarded.
  if (!converter) converter = standardConverter();
  r.romajiConverter = converter;
  // Freed only after the record points to the new converter, so the record never holds a freed
  // one.
  VoRomajiConverterFree(old);
  if (converter) {
    // These switches belong to the converter object, so they have to be set again on each new one.
    VoRomajiConverterSetHebonMb(converter, boolForKey(kVoPrefKeyRomajiHebonMb, true));
    VoRomajiConverterSetHebonMm(converter, boolForKey(kVoPrefKeyRomajiHebonMm, true));
    VoRomajiConverterSetHebonMp(converter, boolForKey(kVoPrefKeyRomajiHebonMp, true));
    VoRomajiConverterSetHebonTch(converter, boolForKey(kVoPrefKeyRomajiHebonTch, true));
    VoRomajiConverterSetConvertN(converter, boolForKey(kVoPrefKeyRomajiConvertN, true));
    VoRomajiConverterSetConvertNN(converter, boolForKey(kVoPrefKeyRomajiConvertNN, true));
  }
  r.romajiOperate = intPref(kVoPrefKeyRomajiOperate, 0);
  r.romajiNinCvt = intPref(kVoPrefKeyRomajiNinCvt, 1);
  r.romajiNinYomi = intPref(kVoPrefKeyRomajiNinYomi, 1);
}

void VoPref::updateConvert() {
  _VoPrefRec &r = __prefRec;
  r.convertMode = intPref(kVoPrefKeyConvertMode, 0);
  auto triggers = std::make_shared<VoCharacterSet>();
  // These two also serve as defaults for the period and comma below. If the kuten trigger is
  // stored as off and the period has no setting, 0xFF0E and 0x2E do not trigger either.
  const bool kuten = boolForKey(kVoPrefKeyConvertTriggerKuten, true);
  const bool touten = boolForKey(kVoPrefKeyConvertTriggerTouten, true);
  const std::pair<bool, std::pair<uint16_t, uint16_t>> pairs[] = {
      {kuten, {0x3002, 0xFF61}},
      {touten, {0x3001, 0xFF64}},
      {boolForKey(kVoPrefKeyConvertTriggerExclamation, true), {0xFF01, 0x0021}},
      {boolForKey(kVoPrefKeyConvertTriggerQuestion, true), {0xFF1F, 0x003F}},
      {boolForKey(kVoPrefKeyConvertTriggerPeriod, kuten), {0xFF0E, 0x002E}},
      {boolForKey(kVoPrefKeyConvertTriggerComma, touten), {0xFF0C, 0x002C}},
  };
  for (const auto &[on, chars] : pairs) {
    if (!on) continue;
    // Each trigger is added in both its full-width and half-width form.
    triggers->add(chars.first);
    triggers->add(chars.second);
  }
  // A new set replaces the old one whole, so a holder of the earlier shared pointer keeps an
  // unchanged set.
  r.convertTriggers = triggers;
  r.convertDoubleStroke = boolPref(kVoPrefKeyConvertDoubleStroke, true);
  r.convertSmartInline = boolPref(kVoPrefKeyConvertSmartInline, true);
  r.convertSmartInlineOption = intPref(kVoPrefKeyConvertSmartInlineOption, 0);
}

void VoPref::updateLearn() {
  _VoPrefRec &r = __prefRec;
  r.learnMojisyu = boolPref(kVoPrefKeyLearnMojisyu, true);
  r.learnRireki = intPref(kVoPrefKeyLearnHistory, 0);
}

void VoPref::updateConstrain() {
  _VoPrefRec &r = __prefRec;
  r.constrainCode = intPref(kVoPrefKeyConstrainCode, 0);
  r.constrainCID = intPref(kVoPrefKeyConstrainCid, 0);
  r.constrainKatakana = intPref(kVoPrefKeyConstrainKatakana, 0);
  r.constrainAlpha = intPref(kVoPrefKeyConstrainAlpha, 0);
  r.constrainNumber = intPref(kVoPrefKeyConstrainNumber, 0);
  r.constrainKakko = intPref(kVoPrefKeyConstrainKakko, 0);
  r.constrainKigou = intPref(kVoPrefKeyConstrainKigou, 0);
  r.constrainKutouten = intPref(kVoPrefKeyConstrainKutouten, 0);
  r.constrainZenkaku = nullptr;
  r.constrainHankaku = nullptr;
  r.constrainZenkaku = setPref(kVoPrefKeyConstrainFullWidth, false);
  r.constrainHankaku = setPref(kVoPrefKeyConstrainHalfWidth, false);
}

void VoPref::updateSousa() {
  _VoPrefRec &r = __prefRec;
  r.sousaCaretTanten = intPref(kVoPrefKeySousaCaretTanten, 0);
  r.sousaClauseTanten = intPref(kVoPrefKeySousaClauseTanten, 0);
  r.sousaResize = intPref(kVoPrefKeySousaResize, 1);
  r.sousaDelete = intPref(kVoPrefKeySousaDelete, 2);
  r.sousaRevert = intPref(kVoPrefKeySousaRevert, 1);
  r.sousaCursorPosition = intPref(kVoPrefKeySousaCursorPosition, 0);
  r.sousaKeyFile = stringPref(kVoPrefKeySousaKeyAssign);
  // The old table is kept until the new one is in the record, then it is invalidated and deleted.
  // If the user's file is missing or refused, the standard table takes its place.
  VoKeyAssign *old = r.sousaKeyAssign;
  VoKeyAssign *table = nullptr;
  if (r.sousaKeyFile) table = VoKeyAssign::initWithContentsOfFile(utf8(r.sousaKeyFile.get())).release();
  if (!table) table = standardKeyAssign();
  r.sousaKeyAssign = table;
  endKeyAssign(old);
}

void VoPref::updateAutoRoman() {
  _VoPrefRec &r = __prefRec;
  // The current value is the default, so a missing key changes nothing.
  r.autoRoman = boolPref(kVoPrefKeyAutoRomanEnabled, r.autoRoman != 0);
  // The settings are copied, and earlier ones are kept when the key is absent.
  if (const ZvPlistValue *v = valueForKey(kVoPrefKeyAutoRomanSettings))
    r.autoRomanSettings = std::make_shared<ZvPlistValue>(*v);
}

void VoPref::updateCandidate() {
  _VoPrefRec &r = __prefRec;
  r.candType = intPref(kVoPrefKeyCandType, 0);
  r.candTrigger = intPref(kVoPrefKeyCandTrigger, 1);
  r.candFontName = stringPref(kVoPrefKeyCandFontName);
  r.candFontSize = intPref(kVoPrefKeyCandFontSize, 24);
  r.candTanten = intPref(kVoPrefKeyCandTanten, 1);
  r.candScroll = intPref(kVoPrefKeyCandScroll, 0);
  r.candFix = intPref(kVoPrefKeyCandFix, 0);
  r.candShortcut = intPref(kVoPrefKeyCandShortcut, 0);
  r.candShortcutFix = intPref(kVoPrefKeyCandShortcutFix, 0);
  r.candAddCands = intPref(kVoPrefKeyCandAddCands, 0);
}

void VoPref::updateDisplay() {
  _VoPrefRec &r = __prefRec;
  // The stored mode is inverted: 0, also the default, switches this on, and any other value
  // switches it off.
  r.smartRireki = intForKey(kVoPrefKeySmartRirekiMode, 0) == 0 ? 1 : 0;
  r.smartRirekiStart = intPref(kVoPrefKeySmartRirekiStart, 2);
  r.infoDic = intPref(kVoPrefKeyDisplayInfoDic, 0);
  r.infoMode = intPref(kVoPrefKeyDisplayInfoMode, 1);
  r.tkwType = intPref(kVoPrefKeyDisplayTkwType, 0);
  r.indicateInputMode = intPref(kVoPrefKeyDisplayIndicateInputMode, 0);
  r.shortCutMenuMode = intPref(kVoPrefKeyDisplayShortCutMenu, 1);
}

// Becomes null when no user dictionary is stored, so an earlier value does not linger.
void VoPref::updateDict() { __prefRec.dictUser = stringPref(kVoPrefKeyDictionaryUser); }

void VoPref::updateWorkaround() {
  _VoPrefRec &r = __prefRec;
  r.workaroundChrome = boolPref(kVoPrefKeyWorkaroundChrome, true);
  r.workaroundAtom = boolPref(kVoPrefKeyWorkaroundAtom, true);
  r.workaroundExcel = boolPref(kVoPrefKeyWorkaroundExcel, true);
}

// ---- process-wide interface

void VoPrefInit() {
  if (!gPref) gPref = new VoPref();
}

_VoPrefRec *VoGetPref() {
  VoPrefInit();
  // The pointer stays valid until VoPrefTerm; updates change the record in place.
  return gPref->prefRef();
}

void VoPrefTerm() {
  VoPref *p = gPref;
  // Cleared before the delete, so code reached from the destructor gets null from
  // VoPrefExistingRecord instead of a record being taken apart.
  gPref = nullptr;
  delete p;
}

void VoSetCurrentKeyLayout(CFStringRef identifier) {
  LayoutState &s = layouts();
  // Setting the same identifier again keeps the loaded data. Any other call releases it, so
  // pointers from VoGetCurrentKeyLayoutData must not be used after a layout change.
  if (identifier && s.identifier && CFEqual(identifier, s.identifier.get())) return;
  s.identifier = identifier ? VoStringRef(ZvCFStringCreateWithUTF16(ZvCFStringGetUTF16(identifier))) : VoStringRef();
  VoKeyboardLayoutDataRelease(s.current);
  s.current = nullptr;
}

const VoKeyboardLayoutData *VoGetCurrentKeyLayoutData() {
  LayoutState &s = layouts();
  // Loaded on first use after a layout change, with the US layout if no identifier is set. A
  // failed load leaves null and is tried again on the next call. The data stays owned by the
  // layout state.
  if (!s.current) s.current = VoCopyKeyboardLayoutData(s.identifier ? utf8(s.identifier.get()) : kUSLayout);
  return s.current;
}

const VoKeyboardLayoutData *VoGetKanaKeyLayoutData() {
  LayoutState &s = layouts();
  // Independent of the chosen layout, so changing that does not invalidate this pointer.
  if (!s.kana) s.kana = VoCopyKeyboardLayoutData(kKanaLayout);
  return s.kana;
}
