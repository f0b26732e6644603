/*
 * Turns typed letters into kana and kana back into letters, using a property list table read from
 * disk. Loading fills a sorted forward map and derives a reverse map from it, keyed by hiragana.
 * The two conversion methods each take one piece off the front of their input and report how many
 * units it used, so a text is converted by repeated calls. Rules for n, for doubled consonants and
 * for listed letter groups act where the table has no answer. When the table file changes the load
 * runs again, while rules and flags keep their state. The functions at the end wrap this for
 * holders of a plain pointer.
 */
#include "VoRomajiConverter.h"

#include "VoCharClass.h"
#include "Votra/VoFileDefaults.h"
#include "ZvCFUtil.h"
#include "ZvLog.h"
#include "ZvPlist.h"
#include "ZvUnicode.h"

namespace {

constexpr size_t kMaxTableFile = 4u << 20;
// Longer outputs get no reverse entry but still convert forward.
constexpr size_t kMaxReverseOutput = 256;
const std::u16string kN = u"\u30F3";   // ン
const std::u16string kTsu = u"\u30C3"; // ッ

// Marks that belong to the character before them: accents, variation selectors, the Japanese sound
// marks in both widths and the zero-width joiner.
bool isCombining(char16_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0x3099 || c == 0x309A || c == 0xFF9E || c == 0xFF9F || c == 0x200D;
}

// In all three blocks the small letter lies 0x20 above the capital. 0xD7 is left out because it is
// the multiplication sign, and adding 0x20 would make it a division sign.
char16_t lower(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
  return c;
}

bool startsWith(const std::u16string &s, const std::u16string &prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// At least 1 for non-empty text, so a loop that advances by it ends. か followed by U+3099 gives 2,
// a surrogate pair with one mark gives 3, and an unpaired surrogate counts as 1.
size_t VoComposedCharacterLength(const char16_t *text, size_t length) {
  if (!text || length == 0) return 0;
  size_t n = 1;
  if (ZvIsHighSurrogate(text[0]) && length > 1 && ZvIsLowSurrogate(text[1])) n = 2;
  while (n < length && isCombining(text[n])) ++n;
  return n;
}

// The table stays empty until loadFromFileAtPath runs.
VoRomajiConverter::VoRomajiConverter(const std::string &expandedPath) : VoFileWatcher(expandedPath) {}

std::unique_ptr<VoRomajiConverter> VoRomajiConverter::initWithContentsAtFile(const std::string &parameterisedPath) {
  if (parameterisedPath.empty()) return nullptr;
  std::string path = VoFileDefaults::pathByExpandingParameter(parameterisedPath);
  if (path.empty()) return nullptr;
  auto converter = std::make_unique<VoRomajiConverter>(path);
  if (!converter->loadFromFileAtPath(parameterisedPath)) {
    // The watcher is shut down before the object goes, as VoRomajiConverterFree also does.
    converter->invalidate();
    return nullptr;
  }
  // The length 1 means that one letter is used up: "tch" gives ッ and leaves "ch" for the next
  // call. The rules are set here and not in the load, so a reload keeps what the setters changed.
  converter->_specialRules = {
      VoRomajiSpecialCvtRule(u"mm", 1, kN),
      VoRomajiSpecialCvtRule(u"mb", 1, kN),
      VoRomajiSpecialCvtRule(u"mp", 1, kN),
      VoRomajiSpecialCvtRule(u"tch", 1, kTsu),
  };
  converter->_flags = kConvertN | kConvertNN;
  return converter;
}

// The old table is dropped before the file is read. After a failure the maps are empty and _hasMap
// is false, which makes hasPrefix answer false for everything.
bool VoRomajiConverter::loadFromFileAtPath(const std::string &parameterisedPath) {
  std::string path = VoFileDefaults::pathByExpandingParameter(parameterisedPath);
  _entries.clear();
  _map.clear();
  _reverseMap.clear();
  _hasMap = false;
  if (path.empty()) return false;
  std::vector<uint8_t> bytes;
  ZvPlistValue root;
  if (!readFile(path, kMaxTableFile, &bytes) || !ZvPlistParse(bytes.data(), bytes.size(), &root)) return false;
  const ZvPlistValue::Dictionary *dict = root.dictionaryValue();
  if (!dict) return false;
  for (const auto &[key, value] : *dict) {
    const std::string *text = value.stringValue();
    if (!text) continue;  // only strings produce output
    std::u16string k = ZvPlistUTF16(key);
    // If two keys come out as the same UTF-16 text the first one stays, so _entries and _map hold
    // the same keys.
    if (_map.count(k)) continue;
    std::u16string v = ZvPlistUTF16(*text);
    // Copied, because the next line moves k and v away.
    _map.emplace(k, v);
    _entries.emplace_back(std::move(k), std::move(v));
  }
  // Must be set before buildReverseMap, whose last step depends on it directly and through
  // hasPrefix.
  _hasMap = true;
  buildReverseMap();
  return true;
}

void VoRomajiConverter::buildReverseMap() {
  _reverseMap.clear();
  for (const auto &[key, value] : _entries) {
    if (value.empty() || value.size() > kMaxReverseOutput) continue;
    std::u16string hira = value;
    for (char16_t &c : hira) c = VoConvertZenKataToZenHira(c, 2);
    // Several keys can give the same kana. With "shi" stored for し, "si" replaces it, since 3 > 2
    // and 3 > 1. In the other order "si" stays, and of two equally long keys the first one stays.
    auto it = _reverseMap.find(hira);
    if (it == _reverseMap.end()) _reverseMap.emplace(hira, key);
    else if (it->second.size() > key.size() && it->second.size() > hira.size()) it->second = key;
  }
  // Mirrors the "nn" rule in convert: when no key begins with "nn", ん is written as "nn", whatever
  // the table gave for it.
  if (_hasMap && !hasPrefix(u"nn")) _reverseMap[u"\u3093"] = u"nn";
}

// Brings Japanese punctuation and full-width forms to ASCII, so that ー finds the key "-" and 。
// finds ".".
char16_t VoRomajiConverter::normalizeInputChar(char16_t c) {
  switch (c) {
    case 0x00A5:
    case 0xFFE5:
      return 0x5C;
    case 0x2019:
      return 0x27;
    case 0x201D:
      return 0x22;
    case 0x2212:
    case 0x30FC:
    case 0xFF70:
      return 0x2D;
    case 0x3001:
    case 0xFF0C:
    case 0xFF64:
      return 0x2C;
    case 0x3002:
    case 0xFF0E:
    case 0xFF61:
      return 0x2E;
    case 0x300C:
    case 0xFF62:
      return 0x5B;
    case 0x300D:
    case 0xFF63:
      return 0x5D;
    case 0x301C:
      return 0x7E;
    case 0x30FB:
    case 0xFF65:
      return 0x2F;
    default:
      break;
  }
  // Full-width ａ is 0xFF41, and 0xFF41 - 0xFEE0 = 0x61.
  if (c >= 0xFF01 && c <= 0xFF5F) return static_cast<char16_t>(c - 0xFEE0);
  return c;
}

// Each unit becomes exactly one unit, so lengths measured on the result also hold for the original
// text. Table keys are not normalized, so a key with a capital or a full-width letter cannot
// match.
std::u16string VoRomajiConverter::normalizeInputString(const std::u16string &s) {
  std::u16string out = s;
  for (char16_t &c : out) c = normalizeInputChar(lower(c));
  return out;
}

// The keys are sorted, so if some key begins with s, the first key not less than s does too. With
// "ka", "ki" and "kya", "ky" lands on "kya".
bool VoRomajiConverter::hasPrefix(const std::u16string &s) const {
  if (!_hasMap) return false;
  auto it = _map.lower_bound(s);
  return it != _map.end() && startsWith(it->first, s);
}

std::optional<std::u16string> VoRomajiConverter::lookUp(const std::u16string &key) const {
  auto it = _map.find(key);
  if (it == _map.end()) return std::nullopt;
  return it->second;
}

// The first match in list order wins. The pointer leads into _specialRules and is valid until the
// rules change.
const VoRomajiSpecialCvtRule *VoRomajiConverter::specialRuleWithInputForString(const std::u16string &s) const {
  for (const VoRomajiSpecialCvtRule &r : _specialRules)
    if (startsWith(s, r.input())) return &r;
  return nullptr;
}

// Keeps one rule per input. The loop must stop after the erase, which invalidates its iterator.
void VoRomajiConverter::addSpecialRule(const VoRomajiSpecialCvtRule &rule) {
  for (auto it = _specialRules.begin(); it != _specialRules.end(); ++it) {
    if (it->input() == rule.input()) {
      _specialRules.erase(it);
      break;
    }
  }
  _specialRules.push_back(rule);
}

void VoRomajiConverter::removeSpecialRule(const VoRomajiSpecialCvtRule &rule) { std::erase(_specialRules, rule); }

// No value with a nonzero length means that those units have no output, either yet or at all. The
// order of the steps decides the result, as each one returns at once.
std::optional<std::u16string> VoRomajiConverter::convert(const std::u16string &text, size_t *readLength) const {
  const std::u16string s = normalizeInputString(text);
  const size_t L = s.size();
  *readLength = 0;
  if (L == 0) return std::nullopt;
  // 1. The shortest prefix with an output.
  for (size_t end = 0; end < L;) {
    // Grows by whole composed characters, so a mark is not cut from its base.
    end += VoComposedCharacterLength(s.data() + end, L - end);
    auto v = lookUp(s.substr(0, end));
    // A key with empty output is no match here, yet hasPrefix still counts it.
    if (v && !v->empty()) {
      *readLength = end;
      return v;
    }
  }
  // 2. Letters that begin a key wait for more.
  if (hasPrefix(s)) {
    *readLength = L;
    // For example "ky" while the table has "kya".
    return std::nullopt;
  }
  // 3, 4. The N rules.
  if (isConvertNN() && startsWith(s, u"nn") && !hasPrefix(u"nn")) {
    *readLength = 2;
    return kN;
  }
  // "nk" gives ン and leaves "k". A lone "n" is too short, and "ny" is held back if a key begins
  // with it.
  if (L >= 2 && isConvertN() && s[0] == u'n' && !hasPrefix(s.substr(0, 2))) {
    *readLength = 1;
    return kN;
  }
  // 5. Special rules.
  if (const VoRomajiSpecialCvtRule *rule = specialRuleWithInputForString(s)) {
    *readLength = std::min<size_t>(rule->convertLength(), L);
    return rule->output();
  }
  // 6. A doubled consonant.
  if (L >= 2 && s[0] >= u'a' && s[0] <= u'z' && s[1] == s[0] && !hasPrefix(s.substr(0, 2))) {
    *readLength = 1;
    // "kka" gives ッ and leaves "ka". The special rules came first, so "mm" gives ン while its rule
    // is set.
    return kTsu;
  }
  *readLength = VoComposedCharacterLength(s.data(), L);
  return std::nullopt;
}

// The input must already be hiragana, as the map's keys are and nothing is folded here. Without a
// match the length stays 0, unlike in convert.
std::optional<std::u16string> VoRomajiConverter::reverseConvert(const std::u16string &p, size_t *readLength) const {
  const size_t L = p.size();
  *readLength = 0;
  if (L == 0) return std::nullopt;
  auto longest = [this](const std::u16string &s, size_t *n) -> const std::u16string * {
    for (size_t k = s.size(); k >= 1; --k) {
      auto it = _reverseMap.find(s.substr(0, k));
      if (it != _reverseMap.end()) {
        *n = k;
        return &it->second;
      }
    }
    return nullptr;
  };
  // 1. A small tsu before a syllable: the syllable's first letter.
  if (L >= 2 && p[0] == u'\u3063') {
    // Further small tsu are skipped to reach the syllable: in っっかに c becomes 2. It stops at L - 2
    // at the latest, so substr leaves two units or more.
    size_t c = 1;
    if (L >= 4)
      while (c < L - 2 && p[c] == u'\u3063') ++c;
    size_t n = 0;
    const std::u16string *r = longest(p.substr(c), &n);
    // A key of one letter, such as a vowel, cannot be doubled. For っか the key "ka" gives "k" for
    // one unit, and the next call turns か into "ka".
    if (r && r->size() >= 2 && (*r)[0] >= u'a' && (*r)[0] <= u'z') {
      *readLength = 1;
      return r->substr(0, 1);
    }
  }
  // 2. The longest prefix in the reverse map.
  for (size_t n = L; n >= 1; --n) {
    auto it = _reverseMap.find(p.substr(0, n));
    if (it != _reverseMap.end()) {
      *readLength = n;
      return it->second;
    }
  }
  // 3. Special rules.
  if (L >= 2) {
    std::optional<std::u16string> result;
    size_t resultLength = 0;
    for (const VoRomajiSpecialCvtRule &rule : _specialRules) {
      if (!startsWith(p, rule.output()) || rule.convertLength() >= L) continue;
      size_t n = 0;
      const std::u16string *r = longest(p.substr(rule.convertLength()), &n);
      std::u16string tail = rule.input().size() > rule.convertLength() ? rule.input().substr(rule.convertLength())
                                                                       : std::u16string();
      if (r && n < L - rule.convertLength() && startsWith(*r, tail)) {
        result = rule.input();
        resultLength = rule.output().size();
      } else {
        result.reset();
        resultLength = 0;
      }
    }
    if (result) {
      *readLength = resultLength;
      return result;
    }
  }
  // 4. A full-width letter.
  if (VoIsZenAlpha(p[0])) {
    *readLength = 1;
    return std::u16string(1, static_cast<char16_t>(VoConvertZenToHanEnglish(p[0])));
  }
  return std::nullopt;
}

// If this load fails, convert works from its rules alone until a later load succeeds.
void VoRomajiConverter::notifyChanges() { loadFromFileAtPath(presentedItemPath()); }

// ---- C interface

VoRomajiConverterRef VoRomajiConverterCreate(const std::string &parameterisedPath) {
  // The caller owns the result and must hand it to VoRomajiConverterFree. It is null when the
  // table could not be loaded.
  return VoRomajiConverter::initWithContentsAtFile(parameterisedPath).release();
}

void VoRomajiConverterFree(VoRomajiConverterRef converter) {
  if (!converter) return;
  converter->invalidate();
  delete converter;
}

CFStringRef VoRomajiConverterConvert(VoRomajiConverterRef converter, const UniChar *text, CFIndex length,
                                     CFIndex *readLength) {
  std::u16string s = text && length > 0 ? std::u16string(reinterpret_cast<const char16_t *>(text),
                                                         static_cast<size_t>(length))
                                        : std::u16string();
  CFIndex ignored = 0;
  if (!readLength) readLength = &ignored;
  // Without a converter one composed character is still reported as read, so a caller that steps
  // by this length moves on.
  if (!converter) {
    *readLength = static_cast<CFIndex>(VoComposedCharacterLength(s.data(), s.size()));
    return nullptr;
  }
  size_t n = 0;
  auto out = converter->convert(s, &n);
  *readLength = static_cast<CFIndex>(n);
  return out ? ZvCFStringCreateWithUTF16(*out) : nullptr;
}

CFStringRef VoRomajiConverterReconvert(VoRomajiConverterRef converter, const UniChar *kana, CFIndex length,
                                       CFIndex *readLength) {
  CFIndex ignored = 0;
  if (!readLength) readLength = &ignored;
  *readLength = 0;
  std::u16string s = kana && length > 0 ? std::u16string(reinterpret_cast<const char16_t *>(kana),
                                                         static_cast<size_t>(length))
                                        : std::u16string();
  if (!converter) {
    ZvLog(ZvLogError, "Zorivane2", "no converter");
    *readLength = static_cast<CFIndex>(VoComposedCharacterLength(s.data(), s.size()));
    return nullptr;
  }
  size_t n = 0;
  auto out = converter->reverseConvert(s, &n);
  *readLength = static_cast<CFIndex>(n);
  return out ? ZvCFStringCreateWithUTF16(*out) : nullptr;
}

int VoRomajiConverterIsConvertN(VoRomajiConverterRef converter) { return converter && converter->isConvertN(); }
int VoRomajiConverterIsConvertNN(VoRomajiConverterRef converter) { return converter && converter->isConvertNN(); }

void VoRomajiConverterSetConvertN(VoRomajiConverterRef converter, bool on) {
  if (converter) converter->setConvertN(on);
}

void VoRomajiConverterSetConvertNN(VoRomajiConverterRef converter, bool on) {
  if (converter) converter->setConvertNN(on);
}

namespace {
// Switching on and off builds the same rule, so the removal finds what the addition stored.
// Switching on twice leaves one rule.
void setRule(VoRomajiConverterRef converter, const char16_t *input, const std::u16string &output, bool on) {
  if (!converter) return;
  VoRomajiSpecialCvtRule rule(input, 1, output);
  if (on) converter->addSpecialRule(rule);
  else converter->removeSpecialRule(rule);
}
}  // namespace

void VoRomajiConverterSetHebonMb(VoRomajiConverterRef c, bool on) { setRule(c, u"mb", kN, on); }
// With this off, "mm" falls through to the doubled consonant step and gives ッ, unless the table
// has keys for it.
void VoRomajiConverterSetHebonMm(VoRomajiConverterRef c, bool on) { setRule(c, u"mm", kN, on); }
void VoRomajiConverterSetHebonMp(VoRomajiConverterRef c, bool on) { setRule(c, u"mp", kN, on); }
void VoRomajiConverterSetHebonTch(VoRomajiConverterRef c, bool on) { setRule(c, u"tch", kTsu, on); }
