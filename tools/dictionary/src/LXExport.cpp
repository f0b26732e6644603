// Export forms.
#include "LXExport.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "LXSupport.h"
#include "QEL.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoGlyphInfoString.h"
#include "ZvCoreText.h"
#include "ZvPlist.h"
#include "ZvTextEncoding.h"

namespace {

// The English text is itself what LXLocalizedString is asked for, so a change of wording here also
// changes the lookup. LXFormatCount then fills in %lu.
const char *kFooterWritten = "// %lu words were exported.";
const char *kFooterGlyph = "// %lu words that contains glyph character were not exported.";
const char *kFooterClassic = "// %lu words that contains unicode or glyph character were not exported.";

// Both objects come from Create functions and are owned here, so each is released before
// returning. The string can go as soon as the font call is done.
bool fontInstalled(const std::string &name) {
  CFStringRef s = CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8);
  if (!s) return false;
  CTFontRef font = CTFontCreateWithName(s, 0, nullptr);
  CFRelease(s);
  if (!font) return false;
  CFRelease(font);
  return true;
}

// The names the font map gives a name ("name = a, b" under [names]).
std::vector<std::string> mappedNames(const std::string &file, const std::string &name) {
  std::vector<std::string> out;
  // A file that can't be opened ends the loop at once and gives an empty list, which
  // LXExportFontName takes as no mapping.
  std::ifstream in(file);
  std::string line;
  bool inNames = false;
  auto trim = [](std::string s) {
    // The carriage return is cut at the end so that files with CRLF line ends compare correctly. A
    // blank string finds no first character and becomes empty.
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Any other section header switches matching off again until the next [names].
      inNames = line == "[names]";
      continue;
    }
    size_t eq = line.find('=');
    if (!inNames || eq == std::string::npos || trim(line.substr(0, eq)) != name) continue;
    // A later line for the same name replaces the names of an earlier one instead of adding to
    // them.
    out.clear();
    std::string rest = line.substr(eq + 1);
    size_t start = 0;
    // With "a, b" the first pass takes "a" and moves start past the comma, and the second finds no
    // comma, takes "b" and stops. The test is <= because after a trailing comma start equals the
    // size; that last piece is empty and is dropped.
    while (start <= rest.size()) {
      size_t comma = rest.find(',', start);
      std::string n = trim(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!n.empty()) out.push_back(n);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

bool writeBytes(const std::string &path, const std::string &bytes, int *writeError) {
  if (LXWriteFileAtomically(path, bytes.data(), bytes.size())) return true;
  // LXExport recognises a failed write by a nonzero error, so EIO stands in when errno holds 0.
  if (writeError) *writeError = errno ? errno : EIO;
  return false;
}

std::string utf16LE(const std::u16string &text) {
  // The byte order mark comes first, then each unit with its low byte first: U+3042 becomes 42 30.
  // Surrogate pairs pass through as two units.
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// Mac Japanese bytes of a text, none when a character has no mapping.
std::optional<std::string> macJapanese(const std::u16string &text) {
  // Three bytes per UTF-16 unit plus eight spare, so two units get 14 bytes and an empty text
  // still has a buffer. The unused rest is cut off once the written length is known.
  std::string out(text.size() * 3 + 8, '\0');
  size_t read = 0, written = 0;
  ZvTECStatus st = ZvConvertUnicodeToMacJapanese(ZvMacJapaneseStandardVariant, reinterpret_cast<const uint16_t *>(text.data()),
                                                 text.size(), reinterpret_cast<uint8_t *>(out.data()), out.size(), &read,
                                                 &written);
  // A conversion that stops before the end of the text counts as a failure too, so the caller gets
  // the whole text or nothing.
  if (st != ZvTECNoErr || read != text.size()) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace

std::string LXExportFontName() {
  const std::string name = "HiraKakuProN-W3";
  if (fontInstalled(name)) return name;
  // The file under the configuration directory is asked first and so takes precedence over the
  // standard one.
  const std::vector<std::string> files = {VoFileDefaults::configHome() + "/Zorivane2/fontmap.txt",
                                    VoFileDefaults::standardDataPath() + "/fontmap.txt"};
  for (const std::string &file : files) {
    std::vector<std::string> names = mappedNames(file, name);
    // Only a file without an entry for the name passes the search on. Once a file has one, it
    // decides: if none of its names is installed the result is empty, and the next file isn't
    // read.
    if (names.empty()) continue;
    for (const std::string &n : names)
      if (fontInstalled(n)) return name;
    return "";
  }
  return "";
}

std::u16string LXExportHeader(int form) {
  switch (form) {
    case kLXExportRTF: return u"// ZORIVANE\n";
    case kLXExportUnicodeText: return u"// ZORIVANE-UTF16\n";
    // The classic form ends its lines with a carriage return, as its footers in LXExport do.
    case kLXExportClassicText: return u"// VELMORIA11\r";
    default: return u"";
  }
}

bool LXIsExportableRecord(const LXRecord &r) { return r.isUserRecord(); }

// Wider than LXIsExportableRecord: automatic records are let in as well. The RTF and Unicode text
// forms use this test.
bool LXIsTabFormRecord(const LXRecord &r) { return r.isUserRecord() || r.isAutoRecord(); }

bool LXIsPlistTargetRecord(const LXRecord &r) {
  if (r.type() != 1) return false;
  std::u16string name = r.actualHinshi().value_or(u"");
  uint16_t code = QHinStrToCode(reinterpret_cast<const QELUniChar *>(name.c_str()), nullptr);
  // Both ends of the range count, so 228 and 253 pass, while 254 to 272, 275 and 276 don't.
  return (code >= 228 && code <= 253) || code == 273 || code == 274 || code == 277;
}

// Collects ordinary units in a plain run and flushes it before each glyph, which keeps the runs in
// text order. "ab", a glyph sequence and "c" become three runs, the middle one a U+FF1F character
// carrying the glyph attribute.
ZvRTFText LXAttributedStringWithGlyphInfoString(const std::u16string &text, const ZvRTFAttributes &attributes) {
  ZvRTFText out;
  std::u16string plain;
  for (size_t i = 0; i < text.size();) {
    int32_t cid = VoGlyphCharacterCIDAt(text, i);
    if (cid < 0) {
      plain.push_back(text[i++]);
      continue;
    }
    out.append(plain, attributes);
    plain.clear();
    ZvRTFAttributes glyph = attributes;
    glyph.glyph = ZvRTFGlyph{static_cast<uint16_t>(cid), 3};
    out.appendRun(u"\uFF1F", glyph);
    // A glyph sequence takes up four units of the text, all replaced by the single U+FF1F.
    i += 4;
  }
  out.append(plain, attributes);
  return out;
}

size_t LXExportRTF(const std::vector<LXRecord> &records, const std::string &path, const LXRecordPredicate &predicate,
                   int *writeError) {
  ZvRTFAttributes attributes;
  attributes.fontName = LXExportFontName();
  attributes.pointSize = 13;  // the system font size
  ZvRTFText text;
  text.append(LXExportHeader(kLXExportRTF), attributes);
  size_t count = 0;
  for (const LXRecord &r : records) {
    if (!LXIsTabFormRecord(r) || (predicate && !predicate(r))) continue;
    auto line = r.descriptionForType(kLXExportRTF);
    if (!line) continue;
    text.append(LXAttributedStringWithGlyphInfoString(*line, attributes));
    ++count;
  }
  // Leaves before the footer is added, so a file with just a header is not written. Zero is also
  // returned for a failed write, which writeError tells apart.
  if (count == 0) return 0;
  text.append(LXFormatCount(LXLocalizedString(kFooterWritten), count) + u"\n", attributes);
  if (!writeBytes(path, ZvRTFWrite(text), writeError)) return 0;
  return count;
}

size_t LXExportPlistForKotoeri(const std::vector<LXRecord> &records, const std::string &path,
                               const LXRecordPredicate &predicate, int *writeError) {
  ZvPlistValue::Array array;
  for (const LXRecord &r : records) {
    if (!LXIsPlistTargetRecord(r) || (predicate && !predicate(r))) continue;
    // Both values are needed for a pair, so a record lacking either is left out and not counted.
    if (!r.hyokiValue() || !r.yomiValue()) continue;
    ZvPlistValue d = ZvPlistValue::dictionary();
    d.set("phrase", ZvPlistValue::string(LXUTF8(r.hyoki())));
    d.set("shortcut", ZvPlistValue::string(LXUTF8(r.yomi())));
    array.push_back(std::move(d));
  }
  // Taken now because the array is moved into the serializer below.
  size_t count = array.size();
  if (count == 0) return 0;
  std::vector<uint8_t> bytes;
  if (!ZvPlistSerialize(ZvPlistValue::array(std::move(array)), ZvPlistFormat::XML, &bytes)) return 0;
  if (!writeBytes(path, std::string(bytes.begin(), bytes.end()), writeError)) return 0;
  return count;
}

LXExportResult LXExport(const std::vector<LXRecord> &records, const std::string &path,
                        const LXRecordPredicate &predicate, int form) {
  LXExportResult result;
  if (form == kLXExportKotoeriPlist || form == kLXExportRTF) {
    result.written = form == kLXExportRTF ? LXExportRTF(records, path, predicate, &result.writeError)
                                          : LXExportPlistForKotoeri(records, path, predicate, &result.writeError);
    // Both functions return a count above zero only after the file has been written.
    result.fileWritten = result.written > 0;
  } else {
    const bool classic = form == kLXExportClassicText;
    std::u16string text = LXExportHeader(form);
    for (const LXRecord &r : records) {
      const bool wanted = form == kLXExportUnicodeText ? LXIsTabFormRecord(r) : LXIsExportableRecord(r);
      if (!wanted || (predicate && !predicate(r))) continue;
      // Deletion records belong to the Unicode text form alone here; elsewhere they are skipped
      // without being counted as passed over.
      if (r.isDeleteRecord() && form != kLXExportUnicodeText) continue;
      if (r.hasGlyphCharacter()) {
        ++result.passedOver;
        continue;
      }
      auto line = r.descriptionForType(form);
      if (!line) continue;
      // Each line is tried by itself, so one unmappable character costs that record and not the
      // conversion of the whole text below.
      if (classic && !macJapanese(*line)) {
        ++result.passedOver;
        continue;
      }
      text += *line;
      ++result.written;
    }
    if (result.written > 0) {
      const std::u16string end = classic ? u"\r" : u"\n";
      text += LXFormatCount(LXLocalizedString(kFooterWritten), result.written) + end;
      if (result.passedOver > 0)
        text += LXFormatCount(LXLocalizedString(classic ? kFooterClassic : kFooterGlyph), result.passedOver) + end;
      std::string bytes;
      if (classic) {
        // The whole text is converted again because the header and the localized footers must have
        // a mapping too. If one has none, bytes stays empty and the error becomes EILSEQ.
        bytes = macJapanese(text).value_or(std::string());
      } else {
        bytes = utf16LE(text);
      }
      result.fileWritten = !bytes.empty() && writeBytes(path, bytes, &result.writeError);
      if (bytes.empty()) result.writeError = EILSEQ;
    }
  }
  // A failed write takes back the count made while the lines were built, so the caller doesn't see
  // records as exported.
  if (result.writeError) {
    result.written = 0;
    result.fileWritten = false;
  }
  if (result.written == 0 && !result.writeError) {
    result.alertTitle = LXLocalizedString("kSTR_FailedToWrite");
    result.alertMessage = LXLocalizedString("kSTR_ExportedNoRecords");
  } else if (!result.fileWritten) {
    // The lines were built but the file could not be written: reported, not counted.
    result.alertTitle = LXLocalizedString("kSTR_FailedToWrite");
    std::u16string format = LXLocalizedString("kSTR_ExportWriteErrorFormat");
    std::u16string reason = LXUTF16(std::strerror(result.writeError));
    size_t at = format.find(u"%s");
    // The reason replaces the two units of "%s", or follows after a space when the localized
    // format has no placeholder.
    result.alertMessage = at == std::u16string::npos ? format + u" " + reason : format.replace(at, 2, reason);
  } else {
    result.alertTitle = LXLocalizedString("kSTR_WritingIsCompleted");
    result.alertMessage = LXFormatCount(LXLocalizedString("kSTR_ExportedRecordCountFormat"), result.written);
  }
  return result;
}
