#include "VoPref.h"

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

VoPref *gPref = nullptr;

// The keyboard layouts' companion state.
struct LayoutState {
  VoStringRef identifier;
  VoKeyboardLayoutData *current = nullptr;
  VoKeyboardLayoutData *kana = nullptr;
};
LayoutState &layouts() {
  static auto *state = new LayoutState();
  return *state;
}

const char *const kUSLayout = "com.apple.keylayout.US";
const char *const kKanaLayout = "com.apple.keylayout.KANA";

std::string utf8(CFStringRef s) { return s ? ZvCFStringGetUTF8(s) : std::string(); }

VoRomajiConverterRef standardConverter() {
  return VoRomajiConverterCreate(VoBundlePathForResource("standard", "nrset"));
}

// The user's romaji table that cannot be read: named in the log and to the user (once per
// file and process), a damaged file moved aside so that no editor saves over it.
void romajiTableUnreadable(const std::string &rule) {
  const std::string path = VoFileDefaults::pathByExpandingParameter(rule);
  if (path.empty()) return;
  struct stat st;
  const bool there = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // Once per file as it is (a missing one once).
  const std::string state = path + "|" + (there ? std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) +
                                                      "." + std::to_string(st.st_mtim.tv_nsec)
                                                : std::string("none"));
  static std::mutex lock;
  static std::set<std::string> told;
  std::lock_guard<std::mutex> guard(lock);
  if (!told.insert(state).second) return;
  // Only a table of the user's own is moved (not one the system ships).
  const std::string home = VoFileDefaults::homePath() + "/";
  std::string copy;
  if (there && path.compare(0, home.size(), home) == 0) copy = ZvKeepDamaged(path);
  if (!copy.empty())
    ZvLog(ZvLogError, "VoPref", "romaji table %s cannot be read; kept as %s; the standard table is used", path.c_str(),
          copy.c_str());
  else
    ZvLog(ZvLogError, "VoPref", "romaji table %s cannot be read; the standard table is used", path.c_str());
  const auto &strings = ZvStringsTableAtPath(VoFileDefaults::standardDataPath() + "/windows/Localizable.strings");
  auto text = [&](const char *key) {
    auto it = strings.find(key);
    return it == strings.end() ? std::string(key) : it->second;
  };
  std::string info = text(copy.empty() ? "kRomajiTableUnreadableMessage" : "kRomajiTableDamagedMessage");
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
  if (queue.queueFile().empty() || !queue.scheduleNotification(note, path, "jp.pellavorni.inputmethod.Zorivane2"))
    ZvLog(ZvLogError, "VoPref", "could not queue the notice of romaji table %s", path.c_str());
}

VoKeyAssign *standardKeyAssign() {
  return VoKeyAssign::initWithContentsOfFile(VoBundlePathForResource("standard", "nkset")).release();
}

void endKeyAssign(VoKeyAssign *table) {
  if (!table) return;
  table->invalidate();
  delete table;
}

}  // namespace

std::string VoBundlePathForResource(const std::string &name, const std::string &type) {
  const char *folder = type == "nrset" ? "romaji" : type == "nkset" ? "keyassign" : nullptr;
  std::string base = VoFileDefaults::standardDataPath();
  if (base.empty() || name.empty()) return {};
  return folder ? base + "/" + folder + "/" + name + "." + type : base + "/" + name + "." + type;
}

_VoPrefRec *VoPrefExistingRecord() { return gPref ? gPref->prefRef() : nullptr; }

VoPref::VoPref() : VoPreferences(kVoInputMethodDomain) {
  __initalized = 0;
  VoPreferences::sharedPreferences();
  _VoPrefRec &r = __prefRec;
  r.inputMethod = 0;
  r.inputCodeSystem = 1;
  r.inputKeyboardType = 0;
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
  r.hoseiCharWidthMinus = r.hoseiCharWidthPlus = r.hoseiCharWidthSlash = r.hoseiCharWidthColon = 0;
  r.hoseiCharWidthComma = r.hoseiCharWidthPeriod = 0;
  r.romajiShift = 0;
  r.romajiKigouKakko = r.romajiKigouChukakko = r.romajiKigouChoon = r.romajiKigouChuten = 1;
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
  r.autoRoman = 1;
  r.workaroundChrome = r.workaroundAtom = r.workaroundExcel = 1;

  __initalized = 1;
  update();
  observeLocal();
  stopObservingOtherProcesses();
}

VoPref::~VoPref() {
  ZvNotificationCenter::defaultCenter().removeObserver(this);
  _VoPrefRec &r = __prefRec;
  r.inputKeyboardLayout = VoStringRef();
  VoRomajiConverterFree(r.romajiConverter);
  r.romajiConverter = nullptr;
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
  VoPreferences::reload();
  if (__initalized == 1) update();
}

void VoPref::preferencesDidChange() {
  if (__initalized == 1) update();
}

void VoPref::preferencesDidChangeInOtherProcess() {
  ZvNotificationCenter::defaultCenter().removeObserver(this, kVoPreferencesDidChangeNotification);
  VoPreferences::preferencesDidChangeInOtherProcess();
  observeLocal();
}

uint8_t VoPref::intPref(const char *key, long defaultValue) const {
  return static_cast<uint8_t>(intForKey(key, defaultValue));
}

uint8_t VoPref::boolPref(const char *key, bool defaultValue) const { return boolForKey(key, defaultValue) ? 1 : 0; }

VoStringRef VoPref::stringPref(const char *key) const {
  const ZvPlistValue *v = valueForKey(key);
  const std::string *s = v ? v->stringValue() : nullptr;
  return s ? VoStringRef(ZvCFStringCreateWithUTF8(*s)) : VoStringRef();
}

VoCharacterSetRef VoPref::setPref(const char *key, bool emptyWhenMissing) const {
  const ZvPlistValue *v = valueForKey(key);
  const std::string *s = v ? v->stringValue() : nullptr;
  if (!s) return emptyWhenMissing ? std::make_shared<VoCharacterSet>() : nullptr;
  return std::make_shared<VoCharacterSet>(ZvPlistUTF16(*s));
}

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
  r.inputKeyboardType = intPref("input_keyboardType", 0);
  if (VoStringRef layout = stringPref("input_keyboardLayout")) r.inputKeyboardLayout = layout;
  VoSetCurrentKeyLayout(r.inputKeyboardLayout.get());
}

void VoPref::updateInput() {
  _VoPrefRec &r = __prefRec;
  r.inputMethod = intPref("input_method", 0);
  r.inputCodeSystem = intPref("input_codeSystem", 1);
  r.inputCapslock = intPref("input_capslock", 0);
  r.inputCapslockOption = intPref("input_capslockOption", 1);
  r.inputCapslockMode = intPref("input_capslockMode", 0);
  r.inputSpaceKey = intPref("input_spaceKey", 0);
  r.inputOptionKey = intPref("input_optionKey", 0);
  updateKeyboard();
  r.inputJISYen = intPref("input_JISYenKey", 0);
  r.inputPunct = intPref("input_punct", 0);
  r.inputSpace = intPref("input_space", 0);
  r.inputAlphabet = intPref("input_alphabet", 0);
  r.inputNumeral = intPref("input_numeral", 0);
  r.inputTenkey = intPref("input_tenkey", 0);
  r.inputKigou = intPref("input_kigou", 0);
  r.inputHalfKigou = setPref("input_kigouHalf", true);
  r.inputHalfDirectKigou = setPref("input_kigouHalfDirect", true);
  r.kanaInputAlphaNum = intPref("kana_inputAlphaNum", 1);
}

void VoPref::updateHosei() {
  _VoPrefRec &r = __prefRec;
  r.hoseiKuten = boolPref("hosei_period", true);
  r.hoseiTouten = boolPref("hosei_comma", true);
  r.hoseiChoon = boolPref("hosei_hyphen", true);
  r.hoseiChuten = boolPref("hosei_slash", true);
  r.hoseiCancel = boolPref("hosei_cancel", true);
  r.hoseiMinusInHead = boolPref("hosei_minusInHead", true);
  r.hoseiCharWidthMinus = boolPref("hosei_charWidthMinus", true);
  r.hoseiCharWidthPlus = boolPref("hosei_charWidthPlus", true);
  r.hoseiCharWidthSlash = boolPref("hosei_charWidthSlash", true);
  r.hoseiCharWidthColon = boolPref("hosei_charWidthColon", true);
  r.hoseiCharWidthComma = boolPref("hosei_charWidthComma", true);
  r.hoseiCharWidthPeriod = boolPref("hosei_charWidthPeriod", true);
}

void VoPref::updateRomaji() {
  _VoPrefRec &r = __prefRec;
  r.romajiShift = intPref("romaji_shift", 0);
  r.romajiKigouKakko = intPref("romaji_kakko", 1);
  r.romajiKigouChukakko = intPref("romaji_chukakko", 1);
  r.romajiKigouChoon = intPref("romaji_choon", 1);
  r.romajiKigouChuten = intPref("romaji_chuten", 1);
  r.romajiRuleFile = stringPref("romaji_rule");
  // The new converter is made before the old one goes, so that a reader can tell them apart.
  VoRomajiConverterRef old = r.romajiConverter;
  VoRomajiConverterRef converter = nullptr;
  if (r.romajiRuleFile) {
    const std::string rule = utf8(r.romajiRuleFile.get());
    converter = VoRomajiConverterCreate(rule);
    if (!converter && !rule.empty()) romajiTableUnreadable(rule);
  }
  if (!converter) converter = standardConverter();
  r.romajiConverter = converter;
  VoRomajiConverterFree(old);
  if (converter) {
    VoRomajiConverterSetHebonMb(converter, boolForKey("romaji_hebonMb", true));
    VoRomajiConverterSetHebonMm(converter, boolForKey("romaji_hebonMm", true));
    VoRomajiConverterSetHebonMp(converter, boolForKey("romaji_hebonMp", true));
    VoRomajiConverterSetHebonTch(converter, boolForKey("romaji_hebonTch", true));
    VoRomajiConverterSetConvertN(converter, boolForKey("romaji_convertN", true));
    VoRomajiConverterSetConvertNN(converter, boolForKey("romaji_convertNN", true));
  }
  r.romajiOperate = intPref("romaji_operate", 0);
  r.romajiNinCvt = intPref("romaji_NinCvt", 1);
  r.romajiNinYomi = intPref("romaji_NinYomi", 1);
}

void VoPref::updateConvert() {
  _VoPrefRec &r = __prefRec;
  r.convertMode = intPref("convert_mode", 0);
  auto triggers = std::make_shared<VoCharacterSet>();
  const bool kuten = boolForKey("convert_triggerKuten", true);
  const bool touten = boolForKey("convert_triggerTouten", true);
  const std::pair<bool, std::pair<uint16_t, uint16_t>> pairs[] = {
      {kuten, {0x3002, 0xFF61}},
      {touten, {0x3001, 0xFF64}},
      {boolForKey("convert_triggerExclamation", true), {0xFF01, 0x0021}},
      {boolForKey("convert_triggerQuestion", true), {0xFF1F, 0x003F}},
      {boolForKey("convert_triggerPeriod", kuten), {0xFF0E, 0x002E}},
      {boolForKey("convert_triggerComma", touten), {0xFF0C, 0x002C}},
  };
  for (const auto &[on, chars] : pairs) {
    if (!on) continue;
    triggers->add(chars.first);
    triggers->add(chars.second);
  }
  r.convertTriggers = triggers;
  r.convertDoubleStroke = boolPref("convert_doubleStroke", true);
  r.convertSmartInline = boolPref("convert_smartInline", true);
  r.convertSmartInlineOption = intPref("convert_smartInlineOption", 0);
}

void VoPref::updateLearn() {
  _VoPrefRec &r = __prefRec;
  r.learnMojisyu = boolPref("learn_mojisyu", true);
  r.learnRireki = intPref("learn_history", 0);
}

void VoPref::updateConstrain() {
  _VoPrefRec &r = __prefRec;
  r.constrainCode = intPref("constrain_code", 0);
  r.constrainCID = intPref("constrain_cid", 0);
  r.constrainKatakana = intPref("constrain_katakana", 0);
  r.constrainAlpha = intPref("constrain_alpha", 0);
  r.constrainNumber = intPref("constrain_number", 0);
  r.constrainKakko = intPref("constrain_kakko", 0);
  r.constrainKigou = intPref("constrain_kigou", 0);
  r.constrainKutouten = intPref("constrain_kutouten", 0);
  r.constrainZenkaku = nullptr;
  r.constrainHankaku = nullptr;
  r.constrainZenkaku = setPref("constrain_fullWidth", false);
  r.constrainHankaku = setPref("constrain_halfWidth", false);
}

void VoPref::updateSousa() {
  _VoPrefRec &r = __prefRec;
  r.sousaCaretTanten = intPref("sousa_caretTanten", 0);
  r.sousaClauseTanten = intPref("sousa_clauseTanten", 0);
  r.sousaResize = intPref("sousa_resize", 1);
  r.sousaDelete = intPref("sousa_delete", 2);
  r.sousaRevert = intPref("sousa_revert", 1);
  r.sousaCursorPosition = intPref("sousa_cursorPosition", 0);
  r.sousaKeyFile = stringPref("sousa_keyAssign");
  VoKeyAssign *old = r.sousaKeyAssign;
  VoKeyAssign *table = nullptr;
  if (r.sousaKeyFile) table = VoKeyAssign::initWithContentsOfFile(utf8(r.sousaKeyFile.get())).release();
  if (!table) table = standardKeyAssign();
  r.sousaKeyAssign = table;
  endKeyAssign(old);
}

void VoPref::updateAutoRoman() {
  _VoPrefRec &r = __prefRec;
  r.autoRoman = boolPref("autoRoman_enabled", r.autoRoman != 0);
  if (const ZvPlistValue *v = valueForKey("autoRoman_settings")) r.autoRomanSettings = std::make_shared<ZvPlistValue>(*v);
}

void VoPref::updateCandidate() {
  _VoPrefRec &r = __prefRec;
  r.candType = intPref("cand_type", 0);
  r.candTrigger = intPref("cand_trigger", 1);
  r.candFontName = stringPref("cand_fontName");
  r.candFontSize = intPref("cand_fontSize", 24);
  r.candTanten = intPref("cand_tanten", 1);
  r.candScroll = intPref("cand_scroll", 0);
  r.candFix = intPref("cand_fix", 0);
  r.candShortcut = intPref("cand_shortcut", 0);
  r.candShortcutFix = intPref("cand_shortcutFix", 0);
  r.candAddCands = intPref("cand_addCands", 0);
}

void VoPref::updateDisplay() {
  _VoPrefRec &r = __prefRec;
  r.smartRireki = intForKey("smartRireki_mode", 0) == 0 ? 1 : 0;
  r.smartRirekiStart = intPref("smartRireki_start", 2);
  r.infoDic = intPref("display_infoDic", 0);
  r.infoMode = intPref("display_infoMode", 1);
  r.tkwType = intPref("display_tkwType", 0);
  r.indicateInputMode = intPref("display_indicateInputMode", 0);
  r.shortCutMenuMode = intPref("display_shortCutMenu", 1);
}

void VoPref::updateDict() { __prefRec.dictUser = stringPref("dictionary_User"); }

void VoPref::updateWorkaround() {
  _VoPrefRec &r = __prefRec;
  r.workaroundChrome = boolPref("workaroundChrome", true);
  r.workaroundAtom = boolPref("workaroundAtom", true);
  r.workaroundExcel = boolPref("workaroundExcel", true);
}

// ---- process-wide interface

void VoPrefInit() {
  if (!gPref) gPref = new VoPref();
}

_VoPrefRec *VoGetPref() {
  VoPrefInit();
  return gPref->prefRef();
}

void VoPrefTerm() {
  VoPref *p = gPref;
  gPref = nullptr;
  delete p;
}

void VoSetCurrentKeyLayout(CFStringRef identifier) {
  LayoutState &s = layouts();
  if (identifier && s.identifier && CFEqual(identifier, s.identifier.get())) return;
  s.identifier = identifier ? VoStringRef(ZvCFStringCreateWithUTF16(ZvCFStringGetUTF16(identifier))) : VoStringRef();
  VoKeyboardLayoutDataRelease(s.current);
  s.current = nullptr;
}

const VoKeyboardLayoutData *VoGetCurrentKeyLayoutData() {
  LayoutState &s = layouts();
  if (!s.current) s.current = VoCopyKeyboardLayoutData(s.identifier ? utf8(s.identifier.get()) : kUSLayout);
  return s.current;
}

const VoKeyboardLayoutData *VoGetKanaKeyLayoutData() {
  LayoutState &s = layouts();
  if (!s.kana) s.kana = VoCopyKeyboardLayoutData(kKanaLayout);
  return s.kana;
}
