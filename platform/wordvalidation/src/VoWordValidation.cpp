// Word validation.
#include "Votra/VoWordValidation.h"

#include <atomic>

#include "Votra/VoHinshiManager.h"
#include "ZvUnicode.h"

namespace {

// Checks the fields of a word and answers the first status that is not 0. validateWord goes
// through reading, notation, part of speech and comment; validateWord2 adds its warning only when
// they all pass. Parts of speech are looked up through manager(), which uses the pointer kept here
// or, when it is null, the shared manager. The pointer is not owned, so its object must outlive
// its use.
std::atomic<const VoHinshiManager *> gManager{nullptr};

const VoHinshiManager &manager() {
  // Loaded once, so the test and the dereference see the same pointer even if another thread
  // stores a new one in between.
  const VoHinshiManager *m = gManager.load();
  return m ? *m : VoHinshiManager::sharedHinshiManager();
}

bool isHiragana(char16_t c) { return (c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E; }
bool isAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
}
// Marks a reading may hold besides kana, letters and digits.
bool isReadingMark(char16_t c) {
  return c == 0x30FC || c == 0x309B || c == 0x309C || c == u'-' || c == u'.' || c == u'#' || c == 0x30FB;
}
// Small kana, the long vowel mark, and the sound and iteration marks, which all lean on a
// character before them.
bool cannotBegin(char16_t c) {
  switch (c) {
    case 0x3041: case 0x3043: case 0x3045: case 0x3047: case 0x3049: case 0x3063: case 0x3083:
    case 0x3085: case 0x3087: case 0x308E: case 0x3095: case 0x3096: case 0x30FC: case 0x309B:
    case 0x309C: case 0x309D: case 0x309E:
      return true;
    default:
      return false;
  }
}
bool isControl(char16_t c) { return c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool hasGlyphCharacter(const std::u16string &s) {
  // Written as i + 4 <= size because size() - 4 would wrap around for texts under four units.
  for (size_t i = 0; i + 4 <= s.size(); ++i)
    if ((s[i] & 0xFF80) == 0xDB80 && ZvIsLowSurrogate(s[i + 1]) && s[i + 2] == 0xDB70 && s[i + 3] == 0xDC00)
      return true;
  return false;
}

// The part of speech a label stands for: brackets, automatic and suppression words removed.
std::u16string hinshiOfLabel(std::u16string label) {
  // 【自動】 becomes 自動 and then 名詞; 【抑制語：動詞】 becomes 動詞.
  if (label.size() >= 1 && label.front() == u'【') {
    label.erase(0, 1);
    if (!label.empty() && label.back() == u'】') label.pop_back();
  }
  if (label == u"自動" || label == u"抑制語" || label == u"抑制単語") return u"名詞";
  const std::u16string prefix = u"抑制語：";
  if (label.compare(0, prefix.size(), prefix) == 0) return label.substr(prefix.size());
  return label;
}

}  // namespace

void VoWordValidation::setHinshiManager(const VoHinshiManager *m) { gManager.store(m); }

std::u16string VoWordValidation::normalizeYomi(const std::u16string &yomi) {
  std::u16string out;
  for (char16_t c : yomi) {
    if (c == 0x3000) continue;
    // Katakana lie 0x60 above their hiragana: ヴ 0x30F4 becomes ゔ 0x3094.
    out.push_back(c >= 0x30A1 && c <= 0x30F6 ? static_cast<char16_t>(c - 0x60) : c);
  }
  return out;
}

int32_t VoWordValidation::validateYomi(const std::u16string &raw) {
  if (raw.empty()) return kVoValidNoYomi;
  if (raw.size() > 64) return kVoValidYomiTooLong;
  // Must precede the character loop, which would report the surrogates as 5002.
  if (hasGlyphCharacter(raw)) return kVoValidYomiGlyphCharacter;
  std::u16string yomi = normalizeYomi(raw);
  // A reading of nothing but full-width spaces ends up here.
  if (yomi.empty()) return kVoValidNoYomi;
  bool content = false;
  for (char16_t c : yomi) {
    if (isHiragana(c) || isAlnum(c)) content = true;
    else if (!isReadingMark(c)) return kVoValidYomiBadCharacter;
  }
  // Tested before content, so "ー" alone gives 5003, while "-" gives 5011.
  if (cannotBegin(yomi.front())) return kVoValidYomiBadFirstCharacter;
  if (!content) return kVoValidYomiWithoutKana;
  return 0;
}

int32_t VoWordValidation::validateHyoki(const std::u16string &hyoki) {
  if (hyoki.empty()) return kVoValidNoHyoki;
  if (hyoki.size() > 64) return kVoValidHyokiTooLong;
  for (char16_t c : hyoki)
    if (isControl(c)) return kVoValidHyokiControlCharacter;
  return 0;
}

int32_t VoWordValidation::validateHinshi(const std::u16string &hinshi, const std::u16string &) {
  if (hinshi.empty()) return kVoValidNoHinshi;
  // Counts the label as given, brackets included: 【抑制語：名詞】 is exactly 8 units and passes.
  if (hinshi.size() > 8) return kVoValidHinshiTooLong;
  if (!manager().isKnownName(hinshiOfLabel(hinshi))) return kVoValidUnknownHinshi;
  return 0;
}

int32_t VoWordValidation::validateComment(const std::optional<std::u16string> &comment) {
  if (!comment) return 0;
  if (comment->size() > 64) return kVoValidCommentTooLong;
  for (char16_t c : *comment)
    if (isControl(c)) return kVoValidCommentControlCharacter;
  return 0;
}

int32_t VoWordValidation::validateWord(const VoValidatedWord &word) {
  std::u16string yomi = word.yomi();
  if (int32_t s = validateYomi(yomi)) return s;
  if (int32_t s = validateHyoki(word.hyoki())) return s;
  if (int32_t s = validateHinshi(word.hinshi(), yomi)) return s;
  return validateComment(word.comment());
}

int32_t VoWordValidation::validateWord2(const VoValidatedWord &word) {
  if (int32_t s = validateWord(word)) return s;
  // Only the reading is normalized: カナ with the notation かな warns, with the notation カナ it does
  // not.
  if (normalizeYomi(word.yomi()) == word.hyoki()) return kVoValidHyokiIsYomi;
  return 0;
}
