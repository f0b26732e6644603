// The preference record: the input method's settings read once into one record, owned
// with the romaji converter and the key-assignment table they name by the process-wide
// VoPref, and refreshed in place when the preferences change.
//
// One VoPref per process (VoPrefInit / VoGetPref / VoPrefTerm); the record's address stays
// valid until VoPrefTerm. The converter and the key table are replaced on every update:
// fetch them from the record again after one. Main thread only.
#ifndef VO_PREF_H
#define VO_PREF_H

#include "VoRomajiConverter.h"
#include "Votra/VoKeylayout.h"
#include "Votra/VoPreferences.h"
#include "ZvCFUtil.h"

#include <cstdint>
#include <memory>
#include <set>

class VoKeyAssign;

// A set of UTF-16 units (the record's character sets).
class VoCharacterSet {
 public:
  VoCharacterSet() = default;
  explicit VoCharacterSet(const std::u16string &characters) : m_units(characters.begin(), characters.end()) {}
  bool contains(uint16_t c) const { return m_units.count(c) != 0; }
  void add(uint16_t c) { m_units.insert(c); }
  bool empty() const { return m_units.empty(); }
  size_t size() const { return m_units.size(); }

 private:
  std::set<uint16_t> m_units;
};

using VoCharacterSetRef = std::shared_ptr<const VoCharacterSet>;  // null: no set
using VoStringRef = ZvCFRef<CFStringRef>;                          // null: no string

// Values of the record's choice fields, as the settings files store them.
enum VoPrefInputMethod : uint8_t { kVoPrefRomajiInput = 0, kVoPrefKanaInput = 1 };    // inputMethod
enum VoPrefCodeSystem : uint8_t { kVoPrefCodeShiftJIS = 0, kVoPrefCodeUnicode = 1 };  // inputCodeSystem
// inputCapslock: 1 to 6 choose input mode value - 1 while Caps Lock is on.
enum VoPrefCapsLock : uint8_t {
  kVoPrefCapsLockNone = 0,
  kVoPrefCapsLockFirstMode = 1,
  kVoPrefCapsLockLastMode = 6,
  kVoPrefCapsLockDirectWhenOff = 7,  // direct input while Caps Lock is off
  kVoPrefCapsLockSwapKana = 8,       // hiragana and katakana swapped while it is on
};
enum VoPrefCapsLockMode : uint8_t { kVoPrefCapsLockBySession = 0, kVoPrefCapsLockBySystem = 1 };  // inputCapslockMode
// inputAlphabet: width of letters typed in kana input.
enum VoPrefAlphabet : uint8_t { kVoPrefAlphabetByMode = 0, kVoPrefAlphabetFull = 1, kVoPrefAlphabetHalf = 2 };
// inputTenkey, inputNumeral, inputKigou: width of keypad keys, digits and symbols.
enum VoPrefWidth : uint8_t {
  kVoPrefWidthByMode = 0,
  kVoPrefWidthHalfDirect = 1,  // half width, straight to the client when nothing is composed
  kVoPrefWidthHalf = 2,
  kVoPrefWidthHalfListed = 3,  // inputKigou: half width only for the two character sets
};
// inputPunct: which of comma and period take the western form (bits).
enum VoPrefPunct : uint8_t { kVoPrefPunctWesternComma = 1, kVoPrefPunctWesternPeriod = 2, kVoPrefPunctWestern = 3 };
enum VoPrefYenKey : uint8_t { kVoPrefYenKeyYen = 0, kVoPrefYenKeyBackslash = 1 };             // inputJISYen
enum VoPrefRomajiShift : uint8_t { kVoPrefShiftKatakana = 1, kVoPrefShiftAlphanumeric = 4 };  // romajiShift
// romajiOperate: unit of caret movement and deletion in a reading.
enum VoPrefOperate : uint8_t { kVoPrefOperateByCharacter = 0, kVoPrefOperateByRomaji = 1 };
// romajiNinCvt, romajiNinYomi: a trailing "n".
enum VoPrefTrailingN : uint8_t { kVoPrefTrailingNOff = 0, kVoPrefTrailingNOn = 1, kVoPrefTrailingNLongReading = 2 };
enum VoPrefHistory : uint8_t { kVoPrefHistoryNone = 3 };               // learnRireki: the history bit never sent
enum VoPrefInlineOption : uint8_t { kVoPrefInlineFromSelection = 1 };  // convertSmartInlineOption
enum VoPrefResize : uint8_t { kVoPrefResizeWraps = 0, kVoPrefResizeStops = 1 };               // sousaResize
enum VoPrefCaretAfter : uint8_t { kVoPrefCaretFirstClause = 0, kVoPrefCaretLastClause = 1 };  // sousaCursorPosition
enum VoPrefCandWindow : uint8_t { kVoPrefCandScroll = 0, kVoPrefCandOneLine = 1 };            // candType
// candFix: what choosing a candidate commits.
enum VoPrefCandFix : uint8_t { kVoPrefCandFixNone = 0, kVoPrefCandFixAll = 1, kVoPrefCandFixPart = 2 };
enum VoPrefShortcut : uint8_t { kVoPrefShortcutDigits = 0, kVoPrefShortcutHomeRow = 1 };  // candShortcut
// candShortcutFix: what choosing by label commits, or no labels.
enum VoPrefShortcutFix : uint8_t {
  kVoPrefShortcutFixNone = 0,
  kVoPrefShortcutFixPart = 1,
  kVoPrefShortcutOff = 2,
  kVoPrefShortcutFixAll = 3,
};
enum VoPrefAddCands : uint8_t { kVoPrefAddCandsOff = 1 };  // candAddCands: no additional-search item
enum VoPrefInfoDic : uint8_t { kVoPrefInfoTkw = 0, kVoPrefInfoDictionarySearch = 1 };  // infoDic
enum VoPrefInfoMode : uint8_t { kVoPrefInfoHidden = 0, kVoPrefInfoShown = 1 };         // infoMode
// indicateInputMode: when the mode panel shows.
enum VoPrefIndicate : uint8_t { kVoPrefIndicateNever = 0, kVoPrefIndicateAlways = 1, kVoPrefIndicateFullscreen = 2 };
enum VoPrefShortCutMenu : uint8_t { kVoPrefShortCutMenuOff = 0 };  // shortCutMenuMode

struct _VoPrefRec {
  uint8_t inputMethod;
  uint8_t inputCodeSystem;
  uint8_t inputKeyboardType;
  VoStringRef inputKeyboardLayout;
  uint8_t inputCapslock;
  uint8_t inputCapslockOption;
  uint8_t inputCapslockMode;
  uint8_t inputSpaceKey;
  uint8_t inputOptionKey;
  uint8_t inputJISYen;
  uint8_t inputPunct;
  uint8_t inputSpace;
  uint8_t inputAlphabet;
  uint8_t inputNumeral;
  uint8_t inputTenkey;
  uint8_t inputKigou;
  VoCharacterSetRef inputHalfKigou;
  VoCharacterSetRef inputHalfDirectKigou;
  uint8_t hoseiKuten;
  uint8_t hoseiTouten;
  uint8_t hoseiChoon;
  uint8_t hoseiChuten;
  uint8_t hoseiCancel;
  uint8_t hoseiMinusInHead;
  uint8_t hoseiCharWidthMinus;
  uint8_t hoseiCharWidthPlus;
  uint8_t hoseiCharWidthSlash;
  uint8_t hoseiCharWidthColon;
  uint8_t hoseiCharWidthComma;
  uint8_t hoseiCharWidthPeriod;
  uint8_t romajiShift;
  uint8_t romajiKigouKakko;
  uint8_t romajiKigouChukakko;
  uint8_t romajiKigouChoon;
  uint8_t romajiKigouChuten;
  VoStringRef romajiRuleFile;
  VoRomajiConverterRef romajiConverter;
  uint8_t romajiOperate;
  uint8_t romajiNinCvt;
  uint8_t romajiNinYomi;
  uint8_t kanaInputAlphaNum;
  uint8_t convertMode;
  VoCharacterSetRef convertTriggers;
  uint8_t convertDoubleStroke;
  uint8_t convertSmartInline;
  uint8_t convertSmartInlineOption;
  uint8_t learnMojisyu;
  uint8_t learnRireki;
  uint8_t constrainCode;
  uint8_t constrainCID;
  uint8_t constrainKatakana;
  uint8_t constrainAlpha;
  uint8_t constrainNumber;
  uint8_t constrainKakko;
  uint8_t constrainKigou;
  uint8_t constrainKutouten;
  VoCharacterSetRef constrainZenkaku;
  VoCharacterSetRef constrainHankaku;
  uint8_t sousaCaretTanten;
  uint8_t sousaClauseTanten;
  uint8_t sousaResize;
  uint8_t sousaDelete;
  uint8_t sousaRevert;
  uint8_t sousaCursorPosition;
  VoStringRef sousaKeyFile;
  VoKeyAssign *sousaKeyAssign;
  uint8_t candType;
  uint8_t candTrigger;
  VoStringRef candFontName;
  uint8_t candFontSize;
  uint8_t candTanten;
  uint8_t candScroll;
  uint8_t candFix;
  uint8_t candShortcut;
  uint8_t candShortcutFix;
  uint8_t candAddCands;
  uint8_t smartRireki;
  uint8_t smartRirekiStart;
  uint8_t infoDic;
  uint8_t infoMode;
  uint8_t tkwType;
  uint8_t indicateInputMode;
  uint8_t shortCutMenuMode;
  uint8_t autoRoman;
  std::shared_ptr<const ZvPlistValue> autoRomanSettings;  // an array, or null
  VoStringRef dictUser;
  uint8_t workaroundChrome;
  uint8_t workaroundAtom;
  uint8_t workaroundExcel;
};
typedef _VoPrefRec VoPrefRec;

class VoPref : public VoPreferences {
 public:
  VoPref();
  ~VoPref() override;

  void reload() override;
  void preferencesDidChangeInOtherProcess() override;
  void preferencesDidChange();
  _VoPrefRec *prefRef() { return &__prefRec; }

  void update();
  void updateKeyboard();
  void updateInput();
  void updateHosei();
  void updateRomaji();
  void updateConvert();
  void updateLearn();
  void updateConstrain();
  void updateSousa();
  void updateAutoRoman();
  void updateCandidate();
  void updateDisplay();
  void updateDict();
  void updateWorkaround();

 private:
  uint8_t intPref(const char *key, long defaultValue) const;
  uint8_t boolPref(const char *key, bool defaultValue) const;
  VoStringRef stringPref(const char *key) const;
  VoCharacterSetRef setPref(const char *key, bool emptyWhenMissing) const;
  void observeLocal();

  uint8_t __initalized = 0;
  _VoPrefRec __prefRec{};
};

void VoPrefInit();
_VoPrefRec *VoGetPref();
void VoPrefTerm();

void VoSetCurrentKeyLayout(CFStringRef identifier);
const VoKeyboardLayoutData *VoGetCurrentKeyLayoutData();
const VoKeyboardLayoutData *VoGetKanaKeyLayoutData();

// The bundle's resources: share/zorivane2/<folder>/<name>.<type>, the folder chosen by the
// type (nrset: romaji, nkset: keyassign).
std::string VoBundlePathForResource(const std::string &name, const std::string &type);

#endif
