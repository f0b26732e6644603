// Output constraints and the bracket tables.
#include "VoConstrain.h"

#include "VoFont.h"
#include "VoPref.h"
#include "VoStringConvert.h"
#include "Votra/Votra.h"
#include "ZvCFUtil.h"
#include "ZvLog.h"

#include <unicode/uchar.h>

#include <iconv.h>

#include <functional>

#include "ZvUnicode.h"

namespace {

const char *const kTag = "Zorivane2";
const char16_t kGeta = 0x3013;


// Code points of units[start, end).
std::vector<std::pair<size_t, uint32_t>> codePoints(const std::u16string &t, size_t start, size_t end) {
  std::vector<std::pair<size_t, uint32_t>> cps;
  for (size_t i = start; i < end;) {
    // A pair cut by end is stored as a single surrogate, since its other half lies outside the
    // range. The stored offsets count from the start of t, not from start.
    if (i + 1 < end && ZvIsHighSurrogate(t[i]) && ZvIsLowSurrogate(t[i + 1])) {
      cps.push_back({i, ZvSurrogatePair(t[i], t[i + 1])});
      i += 2;
    } else {
      cps.push_back({i, t[i]});
      i += 1;
    }
  }
  return cps;
}

// The chosen encoding: whether a run of units can be represented.
class Encoder {
 public:
  // Unicode needs no converter, so m_cd keeps the value -1, which iconv_open also returns on
  // failure. That lets ready() tell a failed or unknown encoding from a usable one.
  explicit Encoder(uint32_t encoding) : m_encoding(encoding) {
    const char *name = encoding == kVoEncodingShiftJIS ? "SHIFT_JIS" : encoding == kVoEncodingShiftJISX0213 ? "SHIFT_JISX0213" : nullptr;
    if (name) m_cd = iconv_open(name, "UTF-16LE");
  }
  ~Encoder() {
    if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
  }
  // A copy would close the same iconv descriptor a second time.
  Encoder(const Encoder &) = delete;
  Encoder &operator=(const Encoder &) = delete;
  // Must be true before encodes is called, as the non-Unicode path hands m_cd straight to iconv.
  bool ready() const { return m_encoding == kVoEncodingUnicode || m_cd != reinterpret_cast<iconv_t>(-1); }
  bool encodes(const std::u16string &t, size_t start, size_t end) {
    if (m_encoding == kVoEncodingUnicode) {
      // Every code point is representable in Unicode except unpaired surrogates and those ICU
      // lists as unassigned.
      for (auto [at, cp] : codePoints(t, start, end))
        if (ZvIsSurrogate(cp) || u_charType(static_cast<UChar32>(cp)) == U_UNASSIGNED) return false;
      return true;
    }
    std::string in;
    for (size_t i = start; i < end; ++i) {
      // Low byte first, to match the UTF-16LE named in iconv_open whatever the byte order of the
      // machine.
      in.push_back(static_cast<char>(t[i] & 0xFF));
      in.push_back(static_cast<char>(t[i] >> 8));
    }
    // Clears state left by the previous run, which may have stopped halfway on a failure.
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    char out[256];
    char *ip = in.data();
    size_t il = in.size();
    // The converted bytes are thrown away; only success counts. E2BIG just means the buffer is
    // full, so the loop goes on with an empty one, while any other error, including a sequence cut
    // short, means the run can't be encoded.
    while (il > 0) {
      char *op = out;
      size_t ol = sizeof out;
      if (iconv(m_cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    char *op = out;
    size_t ol = sizeof out;
    // A converter may hold back a character that could combine with the next one. The call without
    // input makes it write that out, and a failure there counts too.
    return iconv(m_cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
  }

 private:
  uint32_t m_encoding;
  iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
};

uint32_t encodingFor(uint8_t setting) {
  return setting == 1 ? kVoEncodingShiftJIS : setting == 2 ? kVoEncodingShiftJISX0213 : kVoEncodingUnicode;
}

// The limit is exclusive, as callers refuse a CID equal to it: setting 1 lets 9353 through and
// stops 9354.
uint16_t cidLimitFor(uint8_t setting) { return setting == 1 ? 9354 : setting == 2 ? 15444 : 65535; }

// Moves at least one unit past i even if the look-up fails or makes no progress, so the loops
// built on it come to an end.
size_t nextComposed(const std::u16string &t, size_t i) {
  size_t p = i + 1;
  if (!VoRightComposedCharacterPosition(VoUnits(t), t.size(), i, &p) || p <= i) p = i + 1;
  return p;
}

bool isVariationSelector(uint32_t cp) { return cp >= 0xE0100 && cp <= 0xE01EF; }

// The font of CID look-ups, made on first need.
class CIDFont {
 public:
  explicit CIDFont(const char *third) : m_third(third) {}
  CTFontRef get() {
    if (!m_tried) {
      // Set before the search, so a system with none of these fonts is searched once and not for
      // each character.
      m_tried = true;
      // The first font that passes the collection test wins; m_third is tried only after the other
      // two have failed.
      for (const char *name : {"HiraKakuProN-W3", "HiraMinProN-W3", m_third}) {
        ZvCFRef<CFStringRef> n(ZvCFStringCreateWithUTF8(name));
        m_font = ZvCFRef<CTFontRef>(VoCTFontCreateFontForAlternates(n.get(), 12));
        // Glyph numbers of another collection are no Adobe-Japan1 CIDs.
        if (m_font && !VoCTFontIsAdobeJapan1(m_font.get())) m_font = ZvCFRef<CTFontRef>();
        if (m_font) break;
      }
    }
    return m_font.get();
  }
  // The CID of the characters' glyph; false when there is no font or glyph.
  bool cidOf(const std::u16string &t, size_t start, size_t end, uint16_t *cid) {
    CTFontRef font = get();
    if (!font) return false;
    CGGlyph glyphs[16] = {};
    // Only the first 16 units are looked up, the size of the glyph array, and the CID is taken
    // from the first glyph alone.
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(end - start, 16));
    if (VoCTFontGetGlyphsForCharacters(font, reinterpret_cast<const UniChar *>(t.data() + start), glyphs, n) != n ||
        glyphs[0] == 0)
      return false;
    *cid = VoCTFontGetCIDFromGID(font, glyphs[0]);
    // Stored only on success, so lastGlyph() belongs to the last cidOf that returned true.
    m_glyph = glyphs[0];
    return true;
  }
  CGGlyph lastGlyph() const { return m_glyph; }

 private:
  const char *m_third;
  bool m_tried = false;
  ZvCFRef<CTFontRef> m_font;
  CGGlyph m_glyph = 0;
};

// Applies a per-unit width step.
int widthStep(uint8_t setting, const std::u16string &text, std::u16string *out, const std::function<bool(uint16_t)> &isHan,
              const std::function<bool(uint16_t)> &isZen, uint16_t (*toZen)(uint16_t), uint16_t (*toHan)(uint16_t)) {
  // Setting 1 widens, 2 narrows, and other nonzero values copy the text unchanged. Setting 0
  // leaves out empty, so callers may use out as the new text only when the result is 1. Each unit
  // is replaced by one unit, which keeps the length.
  out->clear();
  if (setting == 0 || text.empty()) return 0;
  *out = text;
  bool changed = false;
  for (char16_t &u : *out) {
    uint16_t r = u;
    if (setting == 1 && isHan(u)) r = toZen(u);
    else if (setting == 2 && isZen(u)) r = toHan(u);
    // Compared by value, so a converter that hands back its input doesn't count as a change.
    if (r != u) {
      u = static_cast<char16_t>(r);
      changed = true;
    }
  }
  return changed ? 1 : 0;
}

// These wrappers give the converters the plain uint16_t signature that widthStep takes as a
// function pointer.
uint16_t hanToZenEnglish(uint16_t c) { return static_cast<uint16_t>(VoConvertHanToZenEnglish(c)); }
uint16_t zenToHanEnglish(uint16_t c) { return static_cast<uint16_t>(VoConvertZenToHanEnglish(c)); }
uint16_t hanToZenBracket(uint16_t c) { return static_cast<uint16_t>(VoConvertHanToZenBracket(c)); }
uint16_t zenToHanBracket(uint16_t c) { return static_cast<uint16_t>(VoConvertZenToHanBracket(c)); }
uint16_t hanToZenKigou(uint16_t c) { return static_cast<uint16_t>(VoConvertHanToZenDTPKigou(c)); }
uint16_t zenToHanKigou(uint16_t c) { return static_cast<uint16_t>(VoConvertZenToHanDTPKigou(c)); }

}  // namespace

// The two tables pair up by position, so a new bracket must go to the same place in both. The
// array size of 19, which includes the terminator, and the 18 used in the views below have to grow
// with them.
const char16_t __sLeftBrackets[19] = u"[({「［（〔｛〈《『【“‘〖〘〝｢";
const char16_t __sRightBrackets[19] = u"])}」］）〕｝〉》』】”’〗〙〟｣";

bool VoIsLeftBracket(uint16_t c) { return c && std::u16string_view(__sLeftBrackets, 18).find(static_cast<char16_t>(c)) != std::u16string_view::npos; }
bool VoIsRightBracket(uint16_t c) { return c && std::u16string_view(__sRightBrackets, 18).find(static_cast<char16_t>(c)) != std::u16string_view::npos; }

// Works in both directions: '(' is at position 1 on the left and gives ')', and ')' gives '('. A
// unit in neither table comes back unchanged.
uint16_t VoBracketPair(uint16_t c) {
  std::u16string_view l(__sLeftBrackets, 18), r(__sRightBrackets, 18);
  size_t i = l.find(static_cast<char16_t>(c));
  if (i != std::u16string_view::npos) return r[i];
  i = r.find(static_cast<char16_t>(c));
  return i != std::u16string_view::npos ? l[i] : c;
}

int __constrainKatakana(uint8_t setting, const std::u16string &text, std::u16string *out) {
  out->clear();
  if (setting == 0 || text.empty()) return 0;
  if (setting != 1) {
    *out = text;
    return 0;
  }
  for (char16_t u : text) {
    // A halfwidth sound mark is merged into the character before it, which is already widened in
    // out. For U+FF76 U+FF9E, the first unit becomes U+30AB and the mark turns it into U+30AC, so
    // two units end as one. A mark that comes first or can't combine is converted by itself below.
    if ((u == 0xFF9E || u == 0xFF9F) && !out->empty()) {
      VoUniChar combined = 0;
      if (u == 0xFF9E ? VoConvertDakuon(out->back(), &combined) : VoConvertHandakuon(out->back(), &combined)) {
        out->back() = static_cast<char16_t>(combined);
        continue;
      }
    }
    out->push_back(VoIsHanKata(u) ? static_cast<char16_t>(VoConvertHanKataToZenKata(u)) : u);
  }
  return *out != text ? 1 : 0;
}

int __constrainAlpha(uint8_t setting, const std::u16string &text, std::u16string *out) {
  return widthStep(setting, text, out, VoIsHanAlpha, VoIsZenAlpha, hanToZenEnglish, zenToHanEnglish);
}

// Digits go through the same converters as letters; only the tests differ, which lets the two have
// separate settings.
int __constrainNumber(uint8_t setting, const std::u16string &text, std::u16string *out) {
  return widthStep(setting, text, out, VoIsHanNumber, VoIsZenNumber, hanToZenEnglish, zenToHanEnglish);
}

int __constrainBracket(uint8_t setting, const std::u16string &text, std::u16string *out) {
  return widthStep(setting, text, out, VoIsHanBracket, VoIsZenBracket, hanToZenBracket, zenToHanBracket);
}

int __constrainKigou(uint8_t setting, const std::u16string &text, std::u16string *out) {
  return widthStep(setting, text, out, VoIsHanDTPKigou, VoIsZenDTPKigou, hanToZenKigou, zenToHanKigou);
}

int __constrainKutouten(uint8_t setting, const std::u16string &text, std::u16string *out) {
  out->clear();
  if (setting == 0 || text.empty()) return 0;
  *out = text;
  // Setting 1 is the only one that changes anything: the halfwidth full stop and comma become
  // U+3002 and U+3001.
  if (setting != 1) return 0;
  bool changed = false;
  for (char16_t &u : *out) {
    if (u == 0xFF61) u = 0x3002, changed = true;
    else if (u == 0xFF64) u = 0x3001, changed = true;
  }
  return changed ? 1 : 0;
}

// The set is looked up by halfwidth form, so each unit is narrowed first and both widths of a sign
// match one entry. With ',' in the set, half 0 turns ',' into U+FF0C, and half 1 turns U+FF0C into
// ','. Units outside the set keep their width.
int __constrainCharacterSet(const VoCharacterSet *set, uint8_t half, const std::u16string &text, std::u16string *out) {
  out->clear();
  if (!set || text.empty()) return 0;
  *out = text;
  bool changed = false;
  for (char16_t &u : *out) {
    uint16_t h = u;
    if (VoIsZenDTPKigou(u)) h = static_cast<uint16_t>(VoConvertZenToHanDTPKigou(u));
    else if (u == 0xFF0C) h = ',';
    else if (u == 0xFF0E) h = '.';
    if (!set->contains(h)) continue;
    uint16_t r = h;
    if (!half) {
      if (h == ',') r = 0xFF0C;
      else if (h == '.') r = 0xFF0E;
      else r = static_cast<uint16_t>(VoConvertHanToZenDTPKigou(h));
    }
    if (r != u) {
      u = static_cast<char16_t>(r);
      changed = true;
    }
  }
  return changed ? 1 : 0;
}

bool __hasForbiddenEncoding(uint32_t encoding, const std::u16string &text) {
  Encoder enc(encoding);
  // With no converter for the encoding, nothing is reported as forbidden.
  if (!enc.ready()) return false;
  for (size_t i = 0; i < text.size();) {
    size_t e = nextComposed(text, i);
    if (!enc.encodes(text, i, e)) return true;
    i = e;
  }
  return false;
}

namespace {

bool hasForbiddenCID(uint16_t limit, const std::u16string &text, CIDFont &font) {
  const uint16_t *u = VoUnits(text);
  for (size_t i = 0; i < text.size();) {
    // Glyph characters carry their CID in the text and need no font. One with CID 0 is handled as
    // ordinary text.
    if (VoIsGlyphCharacter(u, text.size(), i) && VoGlyphCharacterCID(u + i) != 0) {
      if (VoGlyphCharacterCID(u + i) >= limit) return true;
      i += 4;
      continue;
    }
    size_t e = nextComposed(text, i);
    uint16_t cid = 0;
    // Without a font ordinary text can't be judged, so the answer is false, though a glyph
    // character earlier in the text may already have given true.
    if (!font.get()) return false;
    if (!font.cidOf(text, i, e, &cid) || cid >= limit) return true;
    i = e;
  }
  return false;
}

}  // namespace

bool __hasForbiddenCID(uint16_t limit, const std::u16string &text) {
  CIDFont font("HiraMaruProN-W4");
  return hasForbiddenCID(limit, text, font);
}

// The encoding is checked before the CIDs, and a setting of 0 skips its check. Null settings or
// text count as having nothing forbidden.
bool VoHasForbiddenCharacter(const _VoPrefRec *pref, const uint16_t *units, size_t count) {
  if (!pref || !units) return false;
  std::u16string text(reinterpret_cast<const char16_t *>(units), count);
  if (pref->constrainCode && __hasForbiddenEncoding(encodingFor(pref->constrainCode), text)) return true;
  if (pref->constrainCID) {
    CIDFont font("HiraMaruProN-W4");
    return hasForbiddenCID(cidLimitFor(pref->constrainCID), text, font);
  }
  return false;
}

// Runs the constraints in a fixed order, each on the result of the one before: encoding, CID, then
// the width and punctuation steps. It returns 1 if any of them changed the text; out is filled in
// either case.
int VoConvertWithConstrains(const _VoPrefRec *pref, const std::u16string &text, std::u16string *out) {
  *out = text;
  if (!pref) return 0;
  if (!pref->constrainCode && !pref->constrainCID && !pref->constrainKatakana && !pref->constrainAlpha &&
      !pref->constrainNumber && !pref->constrainKakko && !pref->constrainKigou && !pref->constrainKutouten &&
      !pref->constrainZenkaku && !pref->constrainHankaku)
    return 0;
  std::u16string work = text;
  int changed = 0;
  if (pref->constrainCode) {
    Encoder enc(encodingFor(pref->constrainCode));
    if (enc.ready()) {
      std::u16string r;
      for (size_t i = 0; i < work.size();) {
        size_t e = nextComposed(work, i);
        if (enc.encodes(work, i, e)) {
          r.append(work, i, e - i);
        } else {
          // Keep the code points before the one that fails; a variation sequence that a
          // font draws goes whole.
          auto cps = codePoints(work, i, e);
          // If the base character encodes but a mark after it does not, keep moves to the mark, so
          // the base stays and a geta follows. If keep never moves, as when each code point passes
          // alone but not together, one geta replaces the whole run.
          size_t keep = i;
          for (size_t k = 0; k < cps.size(); ++k) {
            size_t end = k + 1 < cps.size() ? cps[k + 1].first : e;
            if (!enc.encodes(work, cps[k].first, end)) {
              if (isVariationSelector(cps[k].second) && k == 1) {
                ZvCFRef<CTFontRef> f(VoCTFontCopyForCharacterVariation(nullptr, cps[0].second, cps[1].second));
                if (f) break;
              }
              keep = cps[k].first;
              break;
            }
          }
          r.append(work, i, keep - i);
          r.push_back(kGeta);
        }
        i = e;
      }
      if (r != work) {
        work = std::move(r);
        changed = 1;
      }
    }
  }
  if (pref->constrainCID) {
    const uint16_t limit = cidLimitFor(pref->constrainCID);
    CIDFont font("HiraMaruMinProN-W4");
    std::u16string r;
    // Points into work, so work must not change until the loop ends; the result is gathered in r
    // for that reason.
    const uint16_t *u = VoUnits(work);
    for (size_t i = 0; i < work.size();) {
      if (VoIsGlyphCharacter(u, work.size(), i) && VoGlyphCharacterCID(u + i) != 0) {
        if (VoGlyphCharacterCID(u + i) < limit) r.append(work, i, 4);
        else r.push_back(kGeta);
        i += 4;
        continue;
      }
      size_t e = nextComposed(work, i);
      uint16_t cid = 0;
      if (font.cidOf(work, i, e, &cid)) {
        ZvLog(ZvLogDebug, kTag, "gid = %d, cid = %d, maxCID = %d", font.lastGlyph(), cid, limit);
        if (cid < limit) r.append(work, i, e - i);
        else r.push_back(kGeta);
      } else {
        // Text for which no font or glyph is found is kept as it is.
        r.append(work, i, e - i);
      }
      i = e;
    }
    if (r != work) {
      work = std::move(r);
      changed = 1;
    }
  }
  std::u16string step;
  auto apply = [&](int result) {
    // On any other result step may be empty, so work must not take it over.
    if (result == 1) {
      work = step;
      changed = 1;
    }
  };
  apply(__constrainKatakana(pref->constrainKatakana, work, &step));
  apply(__constrainAlpha(pref->constrainAlpha, work, &step));
  apply(__constrainNumber(pref->constrainNumber, work, &step));
  apply(__constrainBracket(pref->constrainKakko, work, &step));
  apply(__constrainKigou(pref->constrainKigou, work, &step));
  apply(__constrainKutouten(pref->constrainKutouten, work, &step));
  // The fullwidth set runs before the halfwidth one, so a sign in both ends up halfwidth: ','
  // becomes U+FF0C here and ',' again in the next step.
  apply(__constrainCharacterSet(pref->constrainZenkaku.get(), 0, work, &step));
  apply(__constrainCharacterSet(pref->constrainHankaku.get(), 1, work, &step));
  *out = work;
  return changed;
}
