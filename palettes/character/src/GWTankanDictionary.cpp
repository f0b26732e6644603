// Single-kanji search and information over the engine's dictionary and the bundle's lists.
#include "GWTankanDictionary.h"
#include "GWPanels.h"

#include "GWTextLine.h"
#include "ZvBundle.h"
#include "QELTanDic.h"
#include "Votra/VoFileDefaults.h"
#include "ZvUnicode.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// The result is cut at 63 characters, since snprintf ends the text inside the 64-byte buffer.
std::string Format(const char *format, long value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// The palette bundle's string table "Tankan"; a missing entry gives the key itself.
std::string Localized(const ZvBundle *b, const std::string &key) {
  return b ? b->localizedStringForKey(key, key, "Tankan") : key;
}

// Grade 7 has a string of its own, grades 1 to 6 share one pattern with the number put in, and
// anything else shows as a dash: 3 goes through "Grade-%d", 8 gives "-".
std::string GradeText(const ZvBundle *b, int g) {
  if (g == 7) return Localized(b, "Grade-7");
  if (g >= 1 && g <= 6) return Format(Localized(b, "Grade-%d").c_str(), g);
  return "-";
}

std::u16string Units(uint32_t c) {
  std::u16string s;
  ZvUTF16Append(s, c);
  return s;
}

// Stops at the zero that ends the reading, or after 16 units, so a row that is full to its last
// unit is not read past its end.
std::u16string Reading(const QTanInfo &info, int i) {
  std::u16string s;
  for (int k = 0; k < 16 && info.szYomi[i][k]; ++k) s.push_back(static_cast<char16_t>(info.szYomi[i][k]));
  return s;
}

std::u16string Utf16(const std::string &s) { return ZvUTF16(s); }

// A null pointer or a value that is not an array counts as holding nothing, so callers can pass
// the result of get() straight in. Elements that are not strings are skipped.
bool ArrayContains(const ZvPlistValue *array, const std::string &s) {
  if (!array || !array->arrayValue()) return false;
  for (const ZvPlistValue &v : *array->arrayValue())
    if (v.stringValue() && *v.stringValue() == s) return true;
  return false;
}

std::string Join(const std::vector<std::u16string> &list) {
  std::string s;
  for (size_t i = 0; i < list.size(); ++i) s += (i ? ", " : "") + GWUtf8(list[i]);
  return s;
}

// Code point and unit length of a one-character string; 0 for any other string.
uint32_t FirstCharacter(const std::u16string &s, unsigned *n) {
  *n = 0;
  // A single unit is taken as it is, even when it is half of a surrogate pair.
  if (s.size() == 1) {
    *n = 1;
    return s[0];
  }
  if (s.size() == 2 && ZvIsHighSurrogate(s[0]) && ZvIsLowSurrogate(s[1])) {
    *n = 2;
    return ZvSurrogatePair(s[0], s[1]);
  }
  // Two units that form no surrogate pair, such as a kanji and a variation selector in the range
  // FE00 to FE0F, stand for their first unit. The length 1 tells the caller to drop the second.
  if (s.size() == 2) {
    *n = 1;
    return s[0];
  }
  return 0;
}

}  // namespace

// Made on the first call and never deleted, so the reference stays good while other static objects
// are being destroyed at exit.
GWTankanDictionary &GWTankanDictionary::sharedDictionary() {
  static GWTankanDictionary *shared =
      new GWTankanDictionary(VoFileDefaults::builtInTankanDictionary(), VoFileDefaults::standardDataPath());
  return *shared;
}

// With an empty path no engine handle is made. The searches then give nullopt, empty lists or
// zero, while the lists in the resource folder can still be read.
GWTankanDictionary::GWTankanDictionary(const std::string &dictionaryPath, std::string resourceFolder)
    : m_resourceFolder(std::move(resourceFolder)) {
  if (dictionaryPath.empty()) return;
  m_dicHandle = QTanDic_Create();
  if (m_dicHandle) QTanDic_Open(m_dicHandle, dictionaryPath.c_str());
}

GWTankanDictionary::~GWTankanDictionary() {
  if (m_dicHandle) {
    QTanDic_Close(m_dicHandle);
    QTanDic_Delete(m_dicHandle);
  }
}

// Without an engine the answer is 34, so a caller still gets a usable upper bound for strokes.
unsigned GWTankanDictionary::maxStrokeCount() const { return m_dicHandle ? QTanDic_GetMaxKaku(m_dicHandle) : 34; }

// Reads the named list when it is first wanted and keeps it in the slot given by the caller. Only
// a file that holds a dictionary is kept; after a failed read the slot stays empty and the next
// call tries again. The pointer refers into the slot, so it is the dictionary object that owns the
// list.
const ZvPlistValue *GWTankanDictionary::list(std::optional<ZvPlistValue> &slot, const char *name) {
  if (!slot && !m_resourceFolder.empty()) {
    ZvPlistValue value;
    if (ZvPlistReadFile(m_resourceFolder + "/" + name + ".plist", &value) && value.dictionaryValue())
      slot = std::move(value);
  }
  return slot ? &*slot : nullptr;
}

const ZvPlistValue *GWTankanDictionary::radicalAttributes() { return list(m_radicalAttributes, "RadicalAttributes"); }

const ZvPlistValue *GWTankanDictionary::attributesWithRadical(unsigned radical) {
  const ZvPlistValue *all = radicalAttributes();
  if (!all) return nullptr;
  // The keys are decimal and filled with zeros to four digits: radical 85 is looked up as "0085".
  const ZvPlistValue *entry = all->get(Format("%04lu", static_cast<long>(radical)));
  return entry && entry->dictionaryValue() ? entry : nullptr;
}

// A radical with no entry, or an entry with no integer under "Stroke", counts as 0 strokes, so a
// caller that subtracts the result leaves the total unchanged.
int GWTankanDictionary::strokeOfRadical(unsigned radical) {
  const ZvPlistValue *entry = attributesWithRadical(radical);
  int64_t strokes = 0;
  if (!entry || !entry->get("Stroke") || !entry->get("Stroke")->integerValue(&strokes)) return 0;
  return static_cast<int>(strokes);
}

// The two outputs tell two failures apart. A length of 0 means that there was no character to look
// up or no engine; a length of 1 or 2 with a result of 0 means that the character was read but no
// strokes were found for it.
unsigned GWTankanDictionary::strokeOfString(const std::u16string &string, unsigned *length) const {
  if (length) *length = 0;
  unsigned n = 0;
  uint32_t c = FirstCharacter(string, &n);
  if (!m_dicHandle || !c) return 0;
  if (length) *length = n;
  auto info = std::make_unique<QTanInfo>();
  if (QTanDic_GetInfo(m_dicHandle, c, info.get()) != 0) return 0;
  return info->nKaku;
}

// An empty list is turned into nullopt, so a result that has a value holds at least one character.
// This differs from searchWithAttributes, where an empty list is a search without hits.
std::optional<std::vector<std::u16string>> GWTankanDictionary::charactersWithRadical(unsigned radical) const {
  if (!m_dicHandle) return std::nullopt;
  auto list = std::make_unique<QTanList>();
  if (QTanDic_GetList(m_dicHandle, static_cast<uint16_t>(radical), list.get()) != 0) return std::nullopt;
  std::vector<std::u16string> out;
  // The second bound keeps the loop to 1024 entries even if the engine reports a larger count.
  for (unsigned i = 0; i < list->nNum && i < 1024; ++i) out.push_back(Units(list->aChar[i]));
  if (out.empty()) return std::nullopt;
  return out;
}

// Translates the attribute dictionary into the engine's fixed-size parameter block, runs the
// search and, when a reading was given, reorders the hits. Entries of the wrong type are passed
// over rather than making the search fail; nullopt means that there is no engine or that the
// engine reported an error.
std::optional<std::vector<std::u16string>> GWTankanDictionary::searchWithAttributes(const ZvPlistValue &attributes) const {
  if (!m_dicHandle) return std::nullopt;
  // The braces set every field to zero, so nYomi and nBush can serve as both the count and the
  // next free place below.
  QTanParam param{};
  if (const ZvPlistValue *yomis = attributes.get(kGWTankanYomisKey); yomis && yomis->arrayValue()) {
    for (const ZvPlistValue &y : *yomis->arrayValue()) {
      if (param.nYomi >= 2) break;
      if (!y.stringValue()) continue;
      std::u16string units = Utf16(*y.stringValue());
      // A reading needs room for its closing zero, so 15 units is the longest that is accepted. A
      // longer one is left out whole, because a shortened reading would search for something else.
      if (units.empty() || units.size() > 15) continue;
      for (size_t k = 0; k < units.size(); ++k) param.szYomi[param.nYomi][k] = units[k];
      param.szYomi[param.nYomi][units.size()] = 0;
      ++param.nYomi;
    }
  }
  if (const ZvPlistValue *radicals = attributes.get(kGWTankanRadicalsKey); radicals && radicals->arrayValue()) {
    for (const ZvPlistValue &r : *radicals->arrayValue()) {
      // At most four radicals are passed on. A code of 0 is skipped and takes up none of the four
      // places.
      if (param.nBush >= 4) break;
      int64_t code = 0;
      if (!r.integerValue(&code) || code == 0) continue;
      param.aBush[param.nBush++] = static_cast<uint16_t>(code);
    }
  }
  // These bounds hold when the attributes give none, so a search by reading or radical alone
  // covers 1 to 64 strokes.
  int64_t minimum = 1, maximum = 64;
  if (const ZvPlistValue *v = attributes.get(kGWTankanMinStrokeKey)) {
    int64_t x = 0;
    if (v->integerValue(&x)) minimum = static_cast<uint16_t>(x);
  }
  if (const ZvPlistValue *v = attributes.get(kGWTankanMaxStrokeKey)) {
    int64_t x = 0;
    if (v->integerValue(&x)) maximum = static_cast<uint16_t>(x);
  }
  // Bounds given the wrong way round are exchanged: a minimum of 12 with a maximum of 8 searches 8
  // to 12. A minimum of 70 without a maximum becomes 64 to 70.
  if (maximum < minimum) std::swap(minimum, maximum);
  param.nMinKaku = static_cast<uint16_t>(minimum);
  param.nMaxKaku = static_cast<uint16_t>(maximum);
  auto out = std::make_unique<QTanOut>();
  if (QTanDic_Search(m_dicHandle, &param, out.get()) != 0) return std::nullopt;
  std::vector<std::u16string> result;
  for (unsigned i = 0; i < out->nNum && i < 256; ++i) result.push_back(Units(out->aChar[i]));
  // Found by reading: the kanji taught first (the school grade; grade 7 the secondary-school
  // kanji, then those of no grade) before the rarer ones, code order within a grade.
  if (param.nYomi > 0) {
    auto info = std::make_unique<QTanInfo>();
    std::vector<std::pair<int, std::u16string>> ranked;
    for (unsigned i = 0; i < out->nNum && i < 256; ++i) {
      // 8 sorts behind the seven real grades. It stays for a kanji whose flags hold no grade and
      // for one whose information cannot be read.
      int grade = 8;
      if (QTanDic_GetInfo(m_dicHandle, out->aChar[i], info.get()) == 0)
        if (int g = (info->nFlags & kQTanGakunenMask) >> kQTanGakunenShift; g >= 1 && g <= 7) grade = g;
      // This loop has the same bounds as the one that filled result, so index i means the same
      // kanji in both.
      ranked.emplace_back(grade, result[i]);
    }
    // The sort has to be stable to keep the engine's order inside a grade: hits with grades 8, 1,
    // 3, 1 come out as the second, the fourth, the third and the first.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (size_t i = 0; i < ranked.size(); ++i) result[i] = std::move(ranked[i].second);
  }
  return result;
}

// Collects all that the panels show about one character. The radical is the one the user came by,
// or 0, and only affects which radical is subtracted for the remaining strokes. A character
// unknown to the engine still gives a dictionary, with just the character itself and the
// name-kanji flag.
std::optional<ZvPlistValue> GWTankanDictionary::attributesWithString(const std::u16string &string, unsigned radical) {
  if (!m_dicHandle || string.empty() || string.size() > 2) return std::nullopt;
  unsigned n = 0;
  uint32_t c = FirstCharacter(string, &n);
  // The flag records the attempt and not its success, so a palette bundle that was not found is
  // not looked for again on every character.
  if (!m_bundleLooked) {
    m_bundle = GWPaletteBundle();
    m_bundleLooked = true;
  }
  const ZvBundle *bundle = m_bundle.get();
  ZvPlistValue result = ZvPlistValue::dictionary();
  std::string character = GWUtf8(string.substr(0, n));
  result.set(kGWTankanCharacterKey, ZvPlistValue::string(character));
  auto info = std::make_unique<QTanInfo>();
  bool found = QTanDic_GetInfo(m_dicHandle, c, info.get()) == 0;
  bool joyo = false;
  if (found) {
    // Readings are sorted into four groups by their kind number, which is also the index into keys
    // below; the order of keys must therefore follow the engine's numbering. Kinds of 4 and above
    // are dropped.
    std::vector<std::u16string> kinds[4];
    for (unsigned i = 0; i < info->nYomi && i < 48; ++i)
      if (info->aYomiKind[i] < 4) kinds[info->aYomiKind[i]].push_back(Reading(*info, static_cast<int>(i)));
    const char *keys[4] = {kGWTankanOnYomiKey, kGWTankanKunYomiKey, kGWTankanSpecialBushKey, kGWTankanSpecialYomiKey};
    for (int k = 0; k < 4; ++k)
      if (!kinds[k].empty()) result.set(keys[k], ZvPlistValue::string(Join(kinds[k])));

    // Stores the radical numbers and their names under two keys. A radical may have several names
    // or none, so the two arrays do not run in parallel. With no radicals neither key is set.
    auto radicals = [&](const uint16_t *codes, unsigned count, const char *key, const char *namesKey, bool readingFallback) {
      ZvPlistValue::Array numbers, names;
      for (unsigned i = 0; i < count && i < 16; ++i) {
        numbers.push_back(ZvPlistValue::integer(codes[i]));
        if (const ZvPlistValue *entry = attributesWithRadical(codes[i]))
          if (const ZvPlistValue *list = entry->get("Names"); list && list->arrayValue())
            for (const ZvPlistValue &name : *list->arrayValue())
              if (name.stringValue()) names.push_back(name);
      }
      // The fallback is used only when none of the radicals has a name in the list; the
      // character's own readings of kind 2 then stand in.
      if (names.empty() && readingFallback)
        for (const std::u16string &r : kinds[2]) names.push_back(ZvPlistValue::string(GWUtf8(r)));
      if (numbers.empty()) return;
      result.set(key, ZvPlistValue::array(std::move(numbers)));
      result.set(namesKey, ZvPlistValue::array(std::move(names)));
    };
    radicals(info->aBush1, info->nBush1, kGWTankanPrimaryRadicalsKey, kGWTankanLocalizedPrimaryRadicalsKey, true);
    radicals(info->aBush2, info->nBush2, kGWTankanSecondaryRadicalsKey, kGWTankanLocalizedSecondaryRadicalsKey, false);

    unsigned s = info->nKaku;
    // A count of 0 means unknown, and then neither the total nor the remaining strokes are given.
    if (s != 0) {
      result.set(kGWTankanTotalStrokesKey, ZvPlistValue::integer(s));
      result.set(kGWTankanLocalizedTotalStrokesKey, ZvPlistValue::string(Format(Localized(bundle, "%d strokes").c_str(), s)));
      unsigned count = info->nBush1 < 16 ? info->nBush1 : 16;
      if (count > 0) {
        uint16_t chosen = info->aBush1[0];
        if (radical != 0) {
          bool exact = false, group = false;
          for (unsigned i = 0; i < count; ++i)
            if (info->aBush1[i] == radical) {
              chosen = info->aBush1[i];
              exact = true;
              break;
            }
          // With no exact match, a radical that differs only in the low four bits is accepted as a
          // variant of the same group. This loop has no break, so the last one wins: for 0x0132
          // among 0x0120, 0x0131 and 0x0133, the choice is 0x0133. With no match at all, the first
          // radical stays.
          if (!exact)
            for (unsigned i = 0; i < count; ++i)
              if ((info->aBush1[i] & ~0xFu) == (radical & ~0xFu)) {
                chosen = info->aBush1[i];
                group = true;
              }
          if (!exact && !group) chosen = info->aBush1[0];
        }
        int r = strokeOfRadical(chosen);
        if (r < 0) r = 0;
        // s is unsigned, so a radical with more strokes than the whole character would make s - r
        // wrap to a huge number. Total 10 and radical 3 give 7; total 10 and radical 12 give 0.
        if (static_cast<unsigned>(r) > s) r = static_cast<int>(s);
        result.set(kGWTankanStrokesKey, ZvPlistValue::integer(s - r));
        result.set(kGWTankanLocalizedStrokesKey, ZvPlistValue::string(Format(Localized(bundle, "%d strokes").c_str(), s - r)));
      }
    }
    unsigned level = (info->nFlags & kQTanJisLevelMask) >> kQTanJisLevelShift;
    if (level >= 1 && level <= 4) {
      result.set(kGWTankanJISLevelKey, ZvPlistValue::integer(level));
      result.set(kGWTankanLocalizedJISLevelKey, ZvPlistValue::string(Format(Localized(bundle, "Level-%d").c_str(), level)));
    }
    joyo = (info->nFlags & kQTanJoyo) != 0;
    result.set(kGWTankanJoyoKey, ZvPlistValue::boolean(joyo));
    int g = (info->nFlags & kQTanGakunenMask) >> kQTanGakunenShift;
    if (g != 0) {
      result.set(kGWTankanGakunenKey, ZvPlistValue::integer(g));
      result.set(kGWTankanLocalizedGakunenKey, ZvPlistValue::string(GradeText(bundle, g)));
      const ZvPlistValue *changes = list(m_gakunenChanges, "GakunenChanges");
      // The list names, for each grade, the kanji that moved in and out. A kanji in the additions
      // of grade 4 and the deletions of grade 5 has new grade 4 and old grade 5, and the text
      // shows both. A grade that the list does not mention stays as the engine gives it, and the
      // numeric grade key is not changed.
      if (const ZvPlistValue *c2017 = changes ? changes->get("changes_2017") : nullptr) {
        int newGrade = g, oldGrade = g;
        for (int i = 1; i <= 6; ++i) {
          const ZvPlistValue *grade = c2017->get(Format("Grade-%d", i));
          if (!grade) continue;
          if (ArrayContains(grade->get("ADDITIONS"), character)) newGrade = i;
          if (ArrayContains(grade->get("DELETIONS"), character)) oldGrade = i;
        }
        if (newGrade != oldGrade) {
          std::string text = Localized(bundle, "%@ / %@ (New)");
          std::string oldText = GradeText(bundle, oldGrade), newText = GradeText(bundle, newGrade);
          size_t at = text.find("%@");
          if (at != std::string::npos) text.replace(at, 2, oldText);
          // The search goes on behind the inserted text, so a "%@" inside the old grade's name
          // could not be taken for the second place.
          at = text.find("%@", at == std::string::npos ? 0 : at + oldText.size());
          if (at != std::string::npos) text.replace(at, 2, newText);
          result.set(kGWTankanLocalizedGakunenKey, ZvPlistValue::string(text));
        }
      }
    }
  }
  // Kana, the iteration marks, the long-vowel mark and the kanji flagged as joyo pass without a
  // look at the name lists. Only other characters cause the JapaneseNames file to be loaded, and
  // if it cannot be read they count as not allowed.
  bool jinmei = (c >= 0x3041 && c <= 0x3097) || (c >= 0x30A1 && c <= 0x30F6) || c == 0x309D || c == 0x309E ||
                c == 0x3005 || c == 0x30FC || joyo;
  if (!jinmei) {
    const ZvPlistValue *names = list(m_japaneseNames, "JapaneseNames");
    jinmei = names && (ArrayContains(names->get("FIRST_TABLE"), character) || ArrayContains(names->get("SECOND_TABLE"), character));
  }
  result.set(kGWTankanJinmeiKey, ZvPlistValue::boolean(jinmei));
  return result;
}

// A character counts as a radical when one of its readings is of the radical-name kind; its stroke
// count and its own radicals play no part.
bool GWTankanDictionary::characterIsRadical(uint32_t c) const {
  if (!m_dicHandle) return false;
  auto info = std::make_unique<QTanInfo>();
  if (QTanDic_GetInfo(m_dicHandle, c, info.get()) != 0) return false;
  for (unsigned i = 0; i < info->nYomi && i < 48; ++i)
    if (info->aYomiKind[i] == kQTanYomiBushName) return true;
  return false;
}

// The type is compared with the engine's own kind numbers, and the readings keep the engine's
// order. An empty result can mean no engine, an unknown character or no reading of that kind.
std::vector<std::u16string> GWTankanDictionary::yomiArrayOfCharacter(uint32_t c, int type) const {
  std::vector<std::u16string> out;
  if (!m_dicHandle) return out;
  auto info = std::make_unique<QTanInfo>();
  if (QTanDic_GetInfo(m_dicHandle, c, info.get()) != 0) return out;
  for (unsigned i = 0; i < info->nYomi && i < 48; ++i)
    if (info->aYomiKind[i] == type) out.push_back(Reading(*info, static_cast<int>(i)));
  return out;
}
