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
