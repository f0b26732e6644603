// One clause of a composition: its reading, the display text that stands for it, and how
// that text came about (raw, converted, fixed; the kind of conversion, the candidate, the
// character type and its variant counter).
//
// Answers are small codes per operation (see each). Main thread only.
#ifndef VO_CLAUSE_H
#define VO_CLAUSE_H

#include "VoYomi.h"
#include "Votra/VoAttributedString.h"

#include <cstdint>
#include <string>
#include <utility>

struct _VoPrefRec;

typedef int32_t VoCvtType;
enum : VoCvtType {
  kVoCvtRaw = 0,
  kVoCvtCharType = 1,
  kVoCvtEngine = 2,
  kVoCvtHistory = 3,
  kVoCvtSynonym = 4,
  kVoCvtEnglish = 5,
  kVoCvtAddressBook = 6,
  kVoCvtAlternate = 7,
  kVoCvtRadical = 8,
};

enum : VoCharType {
  kVoCharZenHira = 1,
  kVoCharZenKata = 2,
  kVoCharZenAlpha = 3,
  kVoCharHanKata = 4,
  kVoCharHanAlpha = 5,
  kVoCharCycle = 6,
  kVoCharCode = 7,
  kVoCharHankaku = 8,
};

enum : int32_t { kVoClauseRaw = 0, kVoClauseConverted = 1, kVoClauseFixed = 16 };

// Directions of rawMoveCaret.
enum : int { kVoCaretLeft = 1, kVoCaretRight = 2, kVoCaretHead = 3, kVoCaretTail = 4 };

class VoClause {
 public:
  VoClause() = default;
  VoClause(const VoClause &) = default;
  VoClause &operator=(const VoClause &) = default;
  virtual ~VoClause() = default;

  void yomiText(std::u16string *text, uint8_t flag = 0) const { _yomi.yomiText(text, flag); }
  void fixedYomiText(std::u16string *text) const { _yomi.fixedYomiText(text); }
  void alphaText(std::u16string *text) const;
  void alphaText(std::u16string *text, size_t start, size_t end) const;
  void description(std::u16string *text) const;
  // (first reading index, count), or (-1, 0); exact: the letters covered are exactly the range.
  std::pair<long, long> yomiRangeForAlphaRange(long location, long length, bool *exact) const;

  bool isSpcCvt() const { return _cvtType > kVoCvtEngine; }
  bool isHistoryRecordable() const {
    return _cvtType == kVoCvtCharType || _cvtType == kVoCvtEngine || _cvtType == kVoCvtHistory || _cvtType == kVoCvtAlternate;
  }
  bool isEmpty() const { return _text.empty() && _yomi.empty(); }
  void setDicPath(const char *path) { _dicPath = path ? path : ""; }
  bool setDisplayChr(size_t index, uint16_t unit);
  void setCaret(uint32_t position) { _caret = std::min<uint32_t>(position, static_cast<uint32_t>(_text.size())); }
  void moveCaretToTail() { _caret = static_cast<uint32_t>(_text.size()); }

  void erase();
  void revert(const _VoPrefRec *pref = nullptr);
  void convert(const _VoPrefRec *pref, VoCvtType type, const uint16_t *text, size_t length);
  void convertNothing();
  void reconvert(const _VoPrefRec *pref, uint8_t kanaFlag, uint8_t keyboardType, const uint16_t *yomi, size_t yomiLength,
                 const uint16_t *notation, size_t notationLength);
  void selectCand(uint16_t index, const uint16_t *text, size_t length);
  void saveOriginalText() { _originalText = _text; }
  void append(const VoClause &other);
  void split(uint32_t n, VoClause *out);

  // 0 done, 1 not raw or no record, 2/3 refusals of the reading, 4 convert now.
  int inputKey(const _VoPrefRec *pref, const VoInputKey &key, const VoInputModeRec *mode);
  int inputYomi(const _VoPrefRec *pref, const uint16_t *text, size_t length, uint8_t keyboardType,
                const VoInputModeRec *mode);
  void inputYomi(const _VoPrefRec *pref, uint8_t kanaFlag, uint8_t keyboardType, const uint16_t *text, size_t length);

  uint32_t nextCaret(uint32_t position, bool one) const;
  uint32_t prevCaret(uint32_t position, bool one) const;
  int rawMoveCaret(const _VoPrefRec *pref, int direction);
  int rawBackspace(const _VoPrefRec *pref, bool forward);
  int cvtBackspace(const _VoPrefRec *pref, bool head);
  int cvtRawCharType(const _VoPrefRec *pref, VoCharType type);
  int cvtRawCharTypeInRange(const _VoPrefRec *pref, VoCharType type, long location, long length);
  int cvtCharType(const _VoPrefRec *pref, VoCharType type);
  void fix(const _VoPrefRec *pref);
  bool fixOne(const _VoPrefRec *pref, bool head, std::u16string *out);

  // Display: the highlight style, the
  // attributed string with glyphs substituted and fonts attached, glyph characters and
  // ideographic variation selectors.
  VoHighlightStyle TSMHiliteStyle(bool focused) const;
  VoAttributedString copyAttributedString(CTFontRef baseFont) const;
  size_t actualDisplayTextPosition(size_t n) const;
  void setDisplayText(const uint16_t *text, size_t length, bool keep);
  bool hasGlyphChar() const;
  bool hasVariationSelector() const;
  bool isVariationSelector(uint16_t flag) const;
  bool isDirectCharacter() const;

  VoYomi _yomi;
  int32_t _state = kVoClauseRaw;
  VoCvtType _cvtType = kVoCvtRaw;
  std::u16string _text;
  std::u16string _originalText;
  uint32_t _caret = 0;
  uint16_t _candIndex = 0;
  int32_t _charType = 0;
  uint32_t _charTypeLevel = 0;
  std::string _dicPath;
  std::u16string _suppliedText;

 private:
  VoCharType cycleStep() const;
  void rebuildFromYomi();
  int reenterFailed(const _VoPrefRec *pref, VoCharType type);
  bool convertNow(const _VoPrefRec *pref, const VoInputModeRec *mode) const;
};

#endif
