// The reading of one clause: reading characters that remember how they were typed (input
// mode, kana keyboard, first mode, keys), built key by key by the four insert operations
// (romaji, kana keyboard, alphanumeric, code) or from a text, re-entered in another
// character type, and resolved (a pending n).
//
// Positions are 0-based character indexes; a caret lies between characters (0 to count).
// A key is inserted only while the caret is below kVoYomiMaxInputCaret; at the limit a romaji
// letter is still taken when it completes the pending letters before the caret within the
// limit. Main thread only.
#ifndef VO_YOMI_H
#define VO_YOMI_H

#include "VoKeys.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct _VoPrefRec;

typedef uint32_t VoCharType;  // 1 hiragana, 2 katakana, 3 full-width alnum, 4 half-width katakana,
                              // 5 half-width alnum, 6 half width, 7 character code

enum : uint8_t { kVoYomiResolved = 1, kVoYomiPendingLetter = 2, kVoYomiPendingCode = 3 };
enum : uint8_t { kVoYomiFlagAfterNumber = 0x1 };
inline constexpr size_t kVoYomiMaxKeys = 10;
inline constexpr uint32_t kVoYomiMaxInputCaret = 120;

struct VoYomiChr {
  uint8_t inputMode = 0;
  uint8_t kanaKeyboard = 0;
  uint8_t originalMode = 0;
  uint8_t flags = 0;
  uint8_t state = 0;
  VoCharType charType = 0;
  uint8_t keyCount = 0;
  VoInputKey keys[kVoYomiMaxKeys] = {};
  uint16_t chr = 0;

  VoYomiChr() = default;
  VoYomiChr(uint8_t inputMode, uint8_t kanaKeyboard, uint8_t originalMode, uint8_t state, const VoInputKey *keys,
            size_t keyCount, uint16_t chr);
  // Adds a key while the character holds 8 keys or fewer.
  bool appendKey(const VoInputKey &key);
};

class VoYomi {
 public:
  size_t count() const { return m_chrs.size(); }
  bool empty() const { return m_chrs.empty(); }
  const VoYomiChr &operator[](size_t i) const { return m_chrs[i]; }
  VoYomiChr &operator[](size_t i) { return m_chrs[i]; }
  const std::vector<VoYomiChr> &characters() const { return m_chrs; }

  void assign(const VoYomiChr *chrs, size_t n);
  void assign(const VoYomi &other, size_t location, size_t length);
  // Builds the reading from a text; keys are reconstructed (romaji letters, or the keys of
  // the kana keyboard with kanaFlag 1).
  void assign(const _VoPrefRec *pref, uint8_t kanaFlag, uint8_t keyboardType, const uint16_t *text, size_t n);
  void append(const VoYomiChr *chrs, size_t n);
  void append(const VoYomi &other, size_t location, size_t length);
  void insert(size_t position, const VoYomiChr *chrs, size_t n);
  void insert(size_t position, const VoYomi &other, size_t location, size_t length);
  void erase() { m_chrs.clear(); }
  void deleteRange(uint32_t start, uint32_t end);
  void deleteWithRange(long location, long length);
  void fixN(uint32_t n);
  void yomiText(std::u16string *text, uint8_t flag) const;
  void fixedYomiText(std::u16string *text) const;

  // 0 done, 1 no mode record or preferences, 2 caret beyond the reading or at the limit,
  // 3 (code input) not a code character.
  int insertRomaji(const VoInputModeRec *mode, const _VoPrefRec *pref, uint8_t originalMode, const VoInputKey &key,
                   uint32_t *caret);
  int insertKana(const VoInputModeRec *mode, const _VoPrefRec *pref, uint8_t originalMode, const VoInputKey &key,
                 uint32_t *caret);
  int insertAlpha(const VoInputModeRec *mode, const _VoPrefRec *pref, uint8_t originalMode, const VoInputKey &key,
                  uint32_t *caret);
  int insertCode(const VoInputModeRec *mode, const _VoPrefRec *pref, uint8_t originalMode, const VoInputKey &key,
                 uint32_t *caret);
  void hoseiNumericSymbolWidth(const _VoPrefRec *pref, size_t position);

  // 1 done, 0 nothing re-entered, 2 type outside 1-5.
  int cvtChrType(const _VoPrefRec *pref, VoCharType type, uint32_t n);
  int cvtChrType(const _VoPrefRec *pref, VoCharType type, long location, long length);
  // The original mode all characters share; 255 when empty or mixed.
  uint8_t orignalInputMode() const;

 private:
  int reenter(const _VoPrefRec *pref, VoCharType type, size_t start, size_t end);
  int insertRomajiAt(const VoInputModeRec *mode, const _VoPrefRec *pref, uint8_t originalMode, const VoInputKey &key,
                     uint32_t *caret);
  std::vector<VoYomiChr> m_chrs;
};

#endif
