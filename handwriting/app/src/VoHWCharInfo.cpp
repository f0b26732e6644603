// The character-information text: the template "CharInfoFormat" filled with the chosen
// character's codes and, for a kanji, its single-kanji dictionary record.
#include "QELTanDic.h"
#include "VoFont.h"
#include "VoHandWritingController.h"
#include "Votra/VoCodeConvert.h"
#include "ZvLog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ZvUnicode.h"

namespace {
const char *kTag = "handwriting";

// The format must take exactly one unsigned long. Despite the name it also serves for decimal
// numbers with "%lu".
std::string Hex(const char *format, unsigned long v) {
  char b[32];
  std::snprintf(b, sizeof b, format, v);
  return b;
}

std::string Join(const std::vector<std::string> &items, const char *separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

// The two Unicode blocks of variation selectors, VS1 to VS16 and VS17 to VS256.
bool IsSelectorCode(uint32_t c) { return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF); }

// Beyond the BMP the surrogates are shown as well: 0x20BB7 gives "U+20BB7(U+D842 U+DFB7)".
std::string UnicodeItem(uint32_t x) {
  if (x < 0x10000) return Hex("U+%04lX", x);
  std::u16string u = VoHWUnits(x);
  char b[64];
  std::snprintf(b, sizeof b, "U+%04X(U+%04X U+%04X)", unsigned(x), unsigned(u[0]), unsigned(u[1]));
  return b;
}

bool FolderExists(const std::string &path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ArrayHolds(const ZvPlistValue *array, const std::string &s) {
  if (!array || !array->arrayValue()) return false;
  for (const ZvPlistValue &v : *array->arrayValue())
    if (const std::string *t = v.stringValue(); t && *t == s) return true;
  return false;
}

std::string Localized(const char *key) { return VoHWStrings::main().localized(key); }

// Replaces a range of the text; the new text takes the attributes at the range's start.
void Replace(ZvRTFText &text, size_t start, size_t length, const std::u16string &with) {
  // Offsets count UTF-16 units over all runs together. With one run "ab%%X%%c", start 2 and length
  // 5, "ab" is copied, the new text goes in, i jumps to 7 and "c" is copied.
  ZvRTFText out;
  size_t pos = 0;
  bool inserted = false;
  for (const ZvRTFRun &run : text.runs()) {
    size_t runStart = pos, runEnd = pos + run.text.size();
    pos = runEnd;
    for (size_t i = runStart; i < runEnd;) {
      if (i == start && !inserted) {
        if (!with.empty()) out.append(with, run.attributes);
        inserted = true;
      }
      // The range may span several runs. Each run drops its own share, and the inserted flag keeps
      // the new text from going in again.
      if (i >= start && i < start + length) {
        i = std::min(runEnd, start + length);
        continue;
      }
      size_t stop = runEnd;
      // Ending the piece at start makes the next pass land exactly on i == start, the one position
      // where the new text is inserted.
      if (start > i && start < stop) stop = start;
      std::u16string piece = run.text.substr(i - runStart, stop - i);
      if (run.attributes.glyph)
        out.appendRun(piece, run.attributes);
      else
        out.append(piece, run.attributes);
      i = stop;
    }
  }
  // Reached when start lies at or past the end of the text, or when there are no runs at all.
  if (!inserted && !with.empty()) out.append(with, text.runs().empty() ? ZvRTFAttributes() : text.runs().back().attributes);
  text = out;
}
}  // namespace

// Fills the template in two passes: first the values from attributes, then a dash for what is
// left. If the template can't be read the text stays empty, and both passes leave it so.
ZvRTFText VoHandWritingController::infoString() {
  ZvRTFText text;
  std::ifstream in(m_resources.appFolder + "/CharInfoFormat.rtf", std::ios::binary);
  if (in) {
    std::stringstream ss;
    ss << in.rdbuf();
    if (auto t = ZvRTFRead(ss.str())) text = *t;
  }
  // The string is read again for each key because the previous replacement moved the offsets. Only
  // the first occurrence of a key is filled.
  for (const auto &[key, value] : attributes()) {
    std::u16string s = text.string(), k = VoHWUtf16(key);
    size_t at = s.find(k);
    if (at != std::u16string::npos) Replace(text, at, k.size(), VoHWUtf16(value));
  }
  // Every placeholder left without a value reads "-".
  if (!text.empty()) {
    size_t p = 0;
    for (;;) {
      std::u16string s = text.string();
      if (p >= s.size()) break;
      size_t a = s.find(u"%%", p);
      if (a == std::u16string::npos) break;
      // A placeholder has to close on the line it opens on; otherwise the scan ends there.
      size_t lineEnd = s.find_first_of(u"\n\r\u2028\u2029", a + 2);
      size_t b = s.find(u"%%", a + 2);
      if (b == std::u16string::npos || (lineEnd != std::u16string::npos && b > lineEnd)) break;
      // The length takes in both pairs of percent signs: for "%%AB%%" a is 0 and b is 4, so 6
      // units go. The scan then resumes just behind the dash.
      Replace(text, a, b + 2 - a, u"-");
      p = a + 1;
    }
  }
  return text;
}

// The keys are the placeholders themselves, so infoString can search for them as they are. A key
// without a value is left out, which is what later turns it into a dash. Without a chosen
// character the map is empty.
std::map<std::string, std::string> VoHandWritingController::attributes() {
  std::map<std::string, std::string> out;
  if (!m_character) return out;
  const VoAttributedString &as = m_character->value;
  const std::u16string &units = as.string();
  size_t n = units.size();
  // The name and the dictionary record describe only the first code point, and are skipped when a
  // glyph is attached to it, since the glyph may differ from what the code point stands for.
  if (n > 0 && !as.glyphInfoAtIndex(0)) {
    size_t len = 1;
    uint32_t cp = VoHWCodePointAt(units, 0, &len);
    if (auto name = VoGetUnicodeCharacterName(cp)) out["%%NAME%%"] = *name;
    for (auto &[k, v] : tankanAttributesForUTF32(cp)) out[k] = v;
  }

  VoHWFont F = VoHandWritingPreferences::sharedPreferences().font();
  bool A = F && VoCTFontIsAdobeJapan1(F.get());
  std::vector<std::string> unicode, utf8, sjis, mkt, aj1;
  for (size_t i = 0; i < n;) {
    size_t runStart = i, runLength = 1;
    const VoGlyphInfo *g = as.glyphInfoAtIndex(i, &runStart, &runLength);
    // Takes at least one unit, so the loop moves on whatever range came back.
    size_t runEnd = std::max(i + 1, runStart + runLength);
    std::u16string run = units.substr(i, runEnd - i);
    bool withSelector = false;
    if (g) {
      size_t l1 = 0, l2 = 0;
      VoHWCodePointAt(run, 0, &l1);
      uint32_t sel = VoHWCodePointAt(run, l1, &l2);
      // True when the run is exactly one code point and one variation selector. For U+845B
      // U+E0100, l1 is 1 and l2 is 2, matching the run's 3 units. Such a glyph can be written in
      // plain Unicode, so its codes are listed instead of dashes.
      withSelector = l1 < run.size() && IsSelectorCode(sel) && l1 + l2 == run.size();
    }
    // Unicode and UTF-8.
    if (!g || withSelector) {
      for (size_t k = 0; k < run.size();) {
        size_t l = 1;
        unicode.push_back(UnicodeItem(VoHWCodePointAt(run, k, &l)));
        k += l;
      }
      bool valid = true;
      for (size_t k = 0; k < run.size();) {
        size_t l = 1;
        uint32_t c = VoHWCodePointAt(run, k, &l);
        // A surrogate without its partner has no valid UTF-8 form, so the whole run then shows one
        // dash per unit.
        if (ZvIsSurrogate(c)) valid = false;
        k += l;
      }
      if (valid)
        for (unsigned char byte : VoHWUtf8(run)) utf8.push_back(Hex("%02lX", byte));
      else
        utf8.insert(utf8.end(), run.size(), "-");
    } else {
      unicode.push_back("-");
      utf8.insert(utf8.end(), run.size(), "-");
    }
    // Shift_JIS and men-ku-ten.
    if (g) {
      sjis.insert(sjis.end(), run.size(), "-");
      mkt.insert(mkt.end(), run.size(), "-");
    } else {
      // The first pass collects Shift_JIS codes; the second converts to the JIS X 0213 variant,
      // from which the men-ku-ten position is derived, such as "1-04-02".
      for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = i; k < runEnd;) {
          uint32_t consumed = 0;
          uint16_t code = VoCodeConvertUnicodeToSJIS(reinterpret_cast<const uint16_t *>(units.data()) + k, n - k,
                                                     pass == 0 ? kVoCodeConvertSJIS : kVoCodeConvertSJISX0213,
                                                     &consumed);
          if (pass == 0) {
            sjis.push_back(code ? Hex("%04lX", code) : "-");
          } else {
            VoMenKuTen m{};
            if (code && VoCodeConvertSJISX0213ToMenKuTen(code, &m)) {
              char b[32];
              std::snprintf(b, sizeof b, "%d-%02d-%02d", m.men, m.ku, m.ten);
              mkt.push_back(b);
            } else {
              mkt.push_back("-");
            }
          }
          size_t l = 1;
          VoHWCodePointAt(units, k, &l);
          // The converter may take several units for one code. When it reports none, the step is
          // one code point, so the loop can't stall and a surrogate pair is not split.
          k += consumed ? consumed : l;
        }
      }
    }
    // Adobe-Japan1.
    if (g) {
      aj1.push_back(g->collection == 3 ? Hex("%lu", g->cid) : "-");
    } else if (!A) {
      aj1.insert(aj1.end(), run.size(), "-");
    } else {
      // The glyph numbers are listed unconverted as Adobe-Japan1 numbers, hence the test of A
      // before this branch. Up to 10 units are mapped at a time and zero glyphs are left out; if
      // nothing maps, one dash stands for the code point.
      for (size_t k = i; k < runEnd;) {
        CGGlyph glyphs[10] = {};
        uint32_t count = uint32_t(std::min<size_t>(runEnd - k, 10));
        uint32_t m = VoCTFontGetGlyphsForCharacters(F.get(), reinterpret_cast<const UniChar *>(units.data()) + k,
                                                    glyphs, count);
        if (m > 0) {
          for (uint32_t j = 0; j < m; ++j)
            if (glyphs[j]) aj1.push_back(Hex("%lu", glyphs[j]));
          k += m;
        } else {
          aj1.push_back("-");
          size_t l = 1;
          VoHWCodePointAt(units, k, &l);
          k += l;
        }
      }
    }
    i = runEnd;
  }
  auto store = [&](const char *key, const std::vector<std::string> &items) {
    if (!items.empty()) out[key] = Join(items, " ");
  };
  store("%%UNICODE%%", unicode);
  store("%%UTF8%%", utf8);
  store("%%SHIFT-JIS%%", sjis);
  store("%%MEN-KU-TEN%%", mkt);
  store("%%ADOBE-JAPAN-1%%", aj1);
  return out;
}

// Opens the dictionary anew on each call. From QTanDic_Create on, each way out must delete the
// handle, and close it first if the open succeeded.
std::map<std::string, std::string> VoHandWritingController::tankanAttributesForUTF32(uint32_t u) {
  std::map<std::string, std::string> out;
  if (!FolderExists(m_resources.engineFolder)) {
    ZvLog(ZvLogError, kTag, "QEL.framework is not found");
    return out;
  }
  QTanDic *dic = QTanDic_Create();
  if (!dic) {
    ZvLog(ZvLogError, kTag, "QTanDic_Create error");
    return out;
  }
  if (QTanDic_Open(dic, m_resources.tankanPath.c_str()) != 0) {
    QTanDic_Delete(dic);
    ZvLog(ZvLogError, kTag, "QTanDic_Open error");
    return out;
  }
  auto info = std::make_unique<QTanInfo>();
  bool joyo = false;
  if (QTanDic_GetInfo(dic, u, info.get()) == 0) {
    std::vector<std::string> on, kun, special;
    for (int i = 0; i < std::min<int>(info->nYomi, 48); ++i) {
      std::u16string r;
      // A reading may fill all 16 units without a terminating zero, so the index is tested before
      // the unit.
      for (int k = 0; k < 16 && info->szYomi[i][k]; ++k) r.push_back(char16_t(info->szYomi[i][k]));
      // Kinds other than 0, 1 and 3 are dropped.
      if (info->aYomiKind[i] == 0) on.push_back(VoHWUtf8(r));
      if (info->aYomiKind[i] == 1) kun.push_back(VoHWUtf8(r));
      if (info->aYomiKind[i] == 3) special.push_back(VoHWUtf8(r));
    }
    if (!on.empty()) out["%%ON-YOMI%%"] = Join(on, ", ");
    if (!kun.empty()) out["%%KUN-YOMI%%"] = Join(kun, ", ");
    if (!special.empty()) out["%%TOKU-YOMI%%"] = Join(special, ", ");
    auto names = [&](const uint16_t *codes, int count) {
      std::vector<std::string> all;
      // Each code goes through attributesWithRadical, which reads its plist again. Codes without
      // an entry add no name.
      for (int i = 0; i < std::min(count, 16); ++i)
        if (auto r = attributesWithRadical(codes[i]))
          if (const ZvPlistValue *list = r->get("Names"); list && list->arrayValue())
            for (const ZvPlistValue &v : *list->arrayValue())
              if (const std::string *s = v.stringValue()) all.push_back(*s);
      return all;
    };
    if (auto r = names(info->aBush1, info->nBush1); !r.empty()) out["%%RADICAL%%"] = Join(r, ", ");
    if (auto r = names(info->aBush2, info->nBush2); !r.empty()) out["%%RADICAL_SECONDERY%%"] = Join(r, ", ");
    if (info->nKaku) out["%%STROKES%%"] = VoHWFormat(Localized("%d strokes"), {std::to_string(info->nKaku)});
    // The flags pack three values. For 0x7100 the level is 1 (bits 8 to 10), the 0x1000 bit marks
    // joyo, and the grade is 3 (bits 13 to 15).
    int level = (info->nFlags >> 8) & 7;
    if (level >= 1 && level <= 4) out["%%JIS-LEVEL%%"] = VoHWFormat(Localized("Level-%d"), {std::to_string(level)});
    joyo = info->nFlags & 0x1000;
    if (joyo) out["%%JOYO%%"] = Localized("kHandWriting_InCase");
    int grade = (info->nFlags >> 13) & 7;
    auto gradeText = [&](int g) -> std::string {
      if (g >= 1 && g <= 6) return VoHWFormat(Localized("Grade-%d"), {std::to_string(g)});
      if (g == 7) return Localized("Grade-7");
      return "-";
    };
    if (grade) out["%%GRADE%%"] = gradeText(grade);
    if (auto changes = gakunenChanges()) {
      std::string s = VoHWUtf8(VoHWUnits(u));
      // Both start from the dictionary's grade, and the change lists then override one side each.
      // A character in DELETIONS of Grade-5 and ADDITIONS of Grade-4 shows 5 as the old grade and
      // 4 as the new. A grade of 0 reads "-" on its side.
      int oldGrade = grade, newGrade = grade;
      for (int i = 1; i <= 6; ++i) {
        const ZvPlistValue *entry = changes->get("Grade-" + std::to_string(i));
        if (!entry) continue;
        if (ArrayHolds(entry->get("ADDITIONS"), s)) newGrade = i;
        if (ArrayHolds(entry->get("DELETIONS"), s)) oldGrade = i;
      }
      if (oldGrade != newGrade)
        out["%%GRADE%%"] = VoHWFormat(Localized("%@ / %@ (New)"), {gradeText(oldGrade), gradeText(newGrade)});
    }
  }
  // Stands outside the lookup, so a character without a dictionary record gets an answer too; joyo
  // is then still false.
  if (u != 0) {
    // Kana, the marks U+3005 and U+30FC, and joyo kanji are accepted at once. The name tables are
    // read from disk only for the rest.
    bool usable = (u >= 0x3041 && u <= 0x3097) || (u >= 0x30A1 && u <= 0x30F6) || (u >= 0x309D && u <= 0x309E) ||
                  u == 0x3005 || u == 0x30FC || joyo;
    if (!usable) {
      if (auto names = japaneseNames()) {
        std::string s = VoHWUtf8(VoHWUnits(u));
        usable = ArrayHolds(names->get("FIRST_TABLE"), s) || ArrayHolds(names->get("SECOND_TABLE"), s);
      }
    }
    out["%%JINMEI%%"] = Localized(usable ? "kHandWriting_Usable" : "kHandWriting_NotUsable");
  }
  QTanDic_Close(dic);
  QTanDic_Delete(dic);
  return out;
}

std::optional<ZvPlistValue> VoHandWritingController::attributesWithRadical(uint16_t code) {
  if (!FolderExists(m_resources.engineFolder)) return std::nullopt;
  ZvPlistValue all;
  if (!ZvPlistReadFile(m_resources.engineFolder + "/RadicalAttributes.plist", &all)) return std::nullopt;
  char key[16];
  // Keys are four-digit decimals, so code 85 is looked up as "0085".
  std::snprintf(key, sizeof key, "%04u", unsigned(code));
  const ZvPlistValue *v = all.get(key);
  if (!v) return std::nullopt;
  return *v;
}

std::optional<ZvPlistValue> VoHandWritingController::japaneseNames() {
  if (!FolderExists(m_resources.engineFolder)) return std::nullopt;
  ZvPlistValue v;
  if (!ZvPlistReadFile(m_resources.engineFolder + "/JapaneseNames.plist", &v)) return std::nullopt;
  return v;
}

std::optional<ZvPlistValue> VoHandWritingController::gakunenChanges() {
  if (!FolderExists(m_resources.engineFolder)) return std::nullopt;
  ZvPlistValue v;
  if (!ZvPlistReadFile(m_resources.engineFolder + "/GakunenChanges.plist", &v)) return std::nullopt;
  // The entry points into v, so it is returned by value before v goes out of scope.
  const ZvPlistValue *c = v.get("changes_2017");
  if (!c) return std::nullopt;
  return *c;
}
