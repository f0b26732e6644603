// Code attributes of a character.
#include "GWCharacterAttributes.h"

#include "GWTankanDictionary.h"
#include "GWTextLine.h"
#include "VoFont.h"
#include "Votra/VoCodeConvert.h"
#include "Votra/VoCodeConvertMenKuTen.h"
#include "ZvLog.h"
#include "ZvTextEncoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <iconv.h>

#include <cstdio>
#include <vector>

#include "ZvUnicode.h"

namespace {

// Created empty on the first call, so a lookup made before setEmojiNameTable finds no name. It is
// handed out by reference, so the setter and EmojiLookup work on the same map.
std::map<std::u16string, std::string> &EmojiTable() {
  static std::map<std::u16string, std::string> table;
  return table;
}

// The key is the whole UTF-16 string, so a sequence with a trailing variation selector and one
// without it are separate entries. The name is copied out, so it outlives a later replacement of
// the table.
std::optional<std::string> EmojiLookup(const std::u16string &s) {
  auto it = EmojiTable().find(s);
  if (it == EmojiTable().end()) return std::nullopt;
  return it->second;
}

// The bytes of the text in an ICU converter; false when a character has no code.
bool IcuBytes(const char *converter, const std::u16string &text, std::vector<uint8_t> &out) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open(converter, &status);
  if (U_FAILURE(status) || !cnv) return false;
  // By default ICU writes a substitution character for text it cannot map. The stop callback turns
  // that into an error in status, which is how an unmapped character becomes false here.
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  char buf[256];
  int32_t n = ucnv_fromUChars(cnv, buf, sizeof buf, reinterpret_cast<const UChar *>(text.data()),
                              static_cast<int32_t>(text.size()), &status);
  // Closed before the status is examined, so the failure return below does not leak the converter.
  ucnv_close(cnv);
  // ICU reports output of exactly 256 bytes only as a warning, which U_FAILURE lets through, hence
  // the separate test. Longer output is a real error, so 255 bytes is the most that is accepted.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || n <= 0) return false;
  out.assign(buf, buf + n);
  return true;
}

// Converts the whole text or nothing: out is assigned only after both iconv calls have succeeded,
// and empty output counts as failure.
bool IconvBytes(const char *encoding, const std::u16string &text, std::vector<uint8_t> &out) {
  iconv_t cd = iconv_open(encoding, "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in;
  // Each unit is split low byte first to match the "UTF-16LE" named above, whatever the byte order
  // of the host. U+3042 goes in as 42 30.
  for (char16_t u : text) {
    in.push_back(static_cast<char>(u & 0xFF));
    in.push_back(static_cast<char>(u >> 8));
  }
  char buf[256];
  char *ip = in.data(), *op = buf;
  size_t il = in.size(), ol = sizeof buf;
  // The first call must consume all input. The second, with null input, writes any closing bytes a
  // stateful encoding needs and runs only if the first succeeded.
  bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 &&
            iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (ok) out.assign(buf, op);
  return ok && !out.empty();
}

std::optional<std::string> Hex(const std::vector<uint8_t> &bytes, int64_t unit) {
  return CharacterAttributes::_hexRepresentationForBytes(bytes.data(), static_cast<int64_t>(bytes.size()), unit);
}

// The format must hold exactly one conversion for an unsigned long, such as %lu or %04lX, because
// the value goes through varargs with that type.
std::string Fmt(const char *format, unsigned long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

}  // namespace

// Replaces the whole table and does not merge; names from an earlier call are gone.
void CharacterAttributes::setEmojiNameTable(std::map<std::u16string, std::string> table) {
  EmojiTable() = std::move(table);
}

// Walks UTF-16 units and joins a valid surrogate pair into one entry: D83D DE00 gives "U+1F600
// (U+D83D U+DE00)". A lone surrogate takes the other path and is shown as an ordinary four-digit
// unit.
std::optional<std::string> CharacterAttributes::_hexRepresentationForString(const std::u16string &s) {
  if (s.empty()) return std::nullopt;
  std::string out;
  char buf[48];
  for (size_t i = 0; i < s.size(); ++i) {
    if (!out.empty()) out += ' ';
    if (ZvIsHighSurrogate(s[i]) && i + 1 < s.size() && ZvIsLowSurrogate(s[i + 1])) {
      unsigned c = ZvSurrogatePair(s[i], s[i + 1]);
      std::snprintf(buf, sizeof buf, "U+%X (U+%X U+%X)", c, static_cast<unsigned>(s[i]), static_cast<unsigned>(s[i + 1]));
      // Steps over the low half, which would otherwise be listed again as an entry of its own.
      ++i;
    } else {
      std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(s[i]));
    }
    out += buf;
  }
  return out;
}

// Writes two hex digits per byte with a space before each group of unitSize bytes except the
// first. The bytes 82 A0 give "82A0" for a unit of 2 and "82 A0" for a unit of 1; an odd length
// leaves a short last group.
std::optional<std::string> CharacterAttributes::_hexRepresentationForBytes(const uint8_t *bytes, int64_t length,
                                                                           int64_t unitSize) {
  if (!bytes || length < 1 || unitSize < 1) return std::nullopt;
  std::string out;
  char buf[8];
  for (int64_t i = 0; i < length; ++i) {
    std::snprintf(buf, sizeof buf, i == 0 || i % unitSize != 0 ? "%02X" : " %02X", bytes[i]);
    out += buf;
  }
  return out;
}

// Computes a single attribute, chosen by key. An unknown key and a character with no value in the
// requested code both give nullopt, so callers cannot tell them apart.
std::optional<std::string> CharacterAttributes::objectForKey(const GWCharacter &character, const std::string &key) {
  const std::u16string &s = character.string();
  // True for a glyph character without a variation selector. The name, Unicode, UTF-8 and emoji
  // branches give nothing for it, while the other branches do not test this flag.
  bool glyphOnly = character.isGlyphCharacter() && character.varSelector() == 0;
  GWFont font = character.font();
  std::vector<uint8_t> bytes;

  if (key == kGWCharacterNameAttributeName) {
    if (glyphOnly) return std::nullopt;
    return VoGetUnicodeName(s);
  }
  if (key == kGWCharacterUnicodeAttributeName) {
    if (glyphOnly) return std::nullopt;
    return _hexRepresentationForString(s);
  }
  if (key == kGWCharacterUTF8AttributeName) {
    if (glyphOnly) return std::nullopt;
    // A lone surrogate has no UTF-8 form.
    for (size_t i = 0; i < s.size(); ++i)
      if ((ZvIsHighSurrogate(s[i]) && !(i + 1 < s.size() && ZvIsLowSurrogate(s[i + 1]))) ||
          (ZvIsLowSurrogate(s[i]) && !(i > 0 && ZvIsHighSurrogate(s[i - 1]))))
        return std::nullopt;
    std::string utf8 = GWUtf8(s);
    bytes.assign(utf8.begin(), utf8.end());
    return Hex(bytes, 1);
  }
  if (key == kGWCharacterUTF32AttributeName) return Fmt("%04lX", character.utf32());
  if (key == kGWCharacterMacJapaneseAttributeName) {
    CFStringEncoding encoding = VoCTFontGetStringEncoding(font.get());
    // The low 16 bits hold the base encoding and the bits above them the variant, so masking lets
    // every variant of MacJapanese pass.
    if (encoding == kCFStringEncodingInvalidId || (encoding & 0xFFFF) != kCFStringEncodingMacJapanese) return std::nullopt;
    // The variant is the ten bits above the base: 0x30001 yields 3 and selects the PostScript
    // table, and other values use the standard one.
    ZvMacJapaneseVariant variant =
        ((encoding >> 16) & 0x3FF) == 3 ? ZvMacJapanesePostScriptScrnVariant : ZvMacJapaneseStandardVariant;
    uint8_t out[16];
    size_t read = 0, written = 0;
    if (ZvConvertUnicodeToMacJapanese(variant, reinterpret_cast<const uint16_t *>(s.data()), s.size(), out, sizeof out,
                                      &read, &written) != ZvTECNoErr ||
        read != s.size()) {
      ZvLog(ZvLogError, "Glyphwell", "could not convert to MacJapanese");
      return std::nullopt;
    }
    // One or two bytes are accepted, and the unit of 2 below prints them without a space.
    if (written < 1 || written > 2) return std::nullopt;
    return _hexRepresentationForBytes(out, static_cast<int64_t>(written), 2);
  }
  if (key == kGWCharacterJISX0208AttributeName) {
    // Requiring two bytes drops single-byte results, such as 41 for the letter A. U+3042 passes as
    // 82A0.
    if (!IconvBytes("SHIFT_JIS", s, bytes) || bytes.size() != 2) return std::nullopt;
    return Hex(bytes, 2);
  }
  if (key == kGWCharacterJISX0213MenKuTenAttributeName) {
    VoMenKuTen mkt{};
    uint8_t flag = 0;
    uint16_t n = VoCodeConvertUnicodeToMenkuten(reinterpret_cast<const uint16_t *>(s.data()),
                                                static_cast<uint16_t>(s.size()), &mkt, &flag);
    // The returned count must equal the text length, so a match on only part of the string is
    // refused.
    if (n == 0 || n != s.size()) return std::nullopt;
    char buf[32];
    // The flag only adds parentheses: plane 1, row 4, cell 2 reads "1-04-02" or "(1-04-02)".
    std::snprintf(buf, sizeof buf, flag ? "(%d-%02d-%02d)" : "%d-%02d-%02d", mkt.men, mkt.ku, mkt.ten);
    return std::string(buf);
  }
  if (key == kGWCharacterAdobeJapan1AttributeName) {
    // Sources are tried in order: a CID the character already carries, then its glyph number
    // mapped through the font, then the glyphs the font gives for its text.
    if (character.isGlyphCharacter() && character.collection() == kCTCharacterCollectionAdobeJapan1)
      return Fmt("%lu", static_cast<unsigned long>(character.characterIdentifier()));
    bool aj1 = VoCTFontIsAdobeJapan1(font.get());
    // Collection 0 means the identifier is a glyph number, so the font has to translate it. A CID
    // of 0 is not returned but falls through to the text lookup.
    if (character.isGlyphCharacter() && character.collection() == 0 && aj1) {
      uint16_t cid = VoCTFontGetCIDFromGID(font.get(), static_cast<CGGlyph>(character.characterIdentifier()));
      if (cid != 0) return Fmt("%lu", cid);
    }
    if (!aj1) return std::nullopt;
    size_t count = s.size() < 10 ? s.size() : 10;
    CGGlyph glyphs[10] = {};
    uint32_t mapped = VoCTFontGetGlyphsForCharacters(font.get(), reinterpret_cast<const UniChar *>(s.data()), glyphs,
                                                     static_cast<uint32_t>(count));
    if (mapped == 0) return std::nullopt;
    std::string out;
    for (uint32_t i = 0; i < mapped && i < 10; ++i) {
      uint16_t cid = glyphs[i] ? VoCTFontGetCIDFromGID(font.get(), glyphs[i]) : 0;
      // Glyphs without a CID are skipped. The separator depends on out and not on i, so a skipped
      // first glyph leaves no leading space.
      if (cid) out += Fmt(out.empty() ? "%lu" : " %lu", cid);
    }
    if (out.empty()) return std::nullopt;
    return out;
  }
  const char *converter = nullptr;
  if (key == kGWCharacterBIG5EAttributeName) converter = "windows-950-2000";
  else if (key == kGWCharacterHIG5HKSCS1999AttributeName) converter = "big5-hkscs:unicode3.0";
  else if (key == kGWCharacterGB18030AttributeName) converter = "gb18030";
  else if (key == kGWCharacterGB2312AttributeName) converter = "ibm-1383_P110-1999";  // EUC-CN
  if (converter) {
    if (!IcuBytes(converter, s, bytes)) return std::nullopt;
    // Two-byte units show a four-byte GB18030 code as two groups: U+1F600 gives "9439 FC36".
    return Hex(bytes, 2);
  }
  if (key == kGWCharacterEmojiNameAttributeName) {
    if (glyphOnly) return std::nullopt;
    // The exact sequence is looked up first, so a table entry wins over each fallback below.
    if (auto name = EmojiLookup(s)) return name;
    // A single unit missing from the table is returned as the character itself, not as its Unicode
    // name.
    if (s.size() == 1) return GWUtf8(s);
    char16_t last = s.back();
    if (last >= 0xFE01 && last <= 0xFE0F) {
      std::u16string rest = s.substr(0, s.size() - 1);
      // Name of the text without its selector, used as the fallback. Only for U+FE0F, the emoji
      // presentation selector, is the shortened text also tried in the table, and an entry there
      // takes precedence.
      std::optional<std::string> name = VoGetUnicodeName(rest);
      if (last == 0xFE0F)
        if (auto entry = EmojiLookup(rest)) return entry;
      return name;
    }
    return VoGetUnicodeName(s);
  }
  return std::nullopt;
}

// Collects the attributes for the listed keys and then adds what the kanji dictionary holds for
// the same string. Codes without a value get no key at all, so readers must test for presence.
ZvPlistValue CharacterAttributes::attributes(const GWCharacter &character, GWTankanDictionary *dictionary) {
  ZvPlistValue result = ZvPlistValue::dictionary();
  for (const char *key :
       {kGWCharacterNameAttributeName, kGWCharacterUnicodeAttributeName, kGWCharacterUTF8AttributeName,
        kGWCharacterUTF32AttributeName, kGWCharacterMacJapaneseAttributeName, kGWCharacterJISX0208AttributeName,
        kGWCharacterJISX0213MenKuTenAttributeName, kGWCharacterAdobeJapan1AttributeName, kGWCharacterBIG5EAttributeName,
        kGWCharacterHIG5HKSCS1999AttributeName, kGWCharacterGB2312AttributeName, kGWCharacterEmojiNameAttributeName}) {
    std::optional<std::string> v = objectForKey(character, key);
    if (v && !v->empty()) result.set(key, ZvPlistValue::string(*v));
  }
  // A null dictionary selects the shared one. Its entries are set after the computed attributes,
  // so the order matters if both use the same key.
  GWTankanDictionary &dic = dictionary ? *dictionary : GWTankanDictionary::sharedDictionary();
  if (auto info = dic.attributesWithString(character.string(), 0))
    if (const ZvPlistValue::Dictionary *entries = info->dictionaryValue())
      for (const auto &[k, v] : *entries) result.set(k, v);
  return result;
}
