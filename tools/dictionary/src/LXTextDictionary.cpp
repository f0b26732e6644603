// Import text: reading files in their encodings, kind markers, the line grammar.
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "LXDictionary.h"
#include "LXSupport.h"
#include "QEL.h"
#include "ZvLog.h"
#include "ZvTextEncoding.h"
#include "ZvUnicode.h"

namespace {

// Turns import files into dictionary records. A dictionary opens its file on demand, decodes it
// with the chosen encoding or by detection, and keeps a plain text plus a flat text in which
// certain glyph runs are coded as characters. Leading comment lines decide the kind of text, which
// in turn sets the comment prefix for parsing. The enumerator walks the flat text line by line,
// splits each line into fields and builds a record from them. The dictionary guards its text with
// one lock and the enumerator its position with another.
std::optional<std::u16string> decodeICU(const std::string &bytes, const char *name) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open(name, &err);
  if (U_FAILURE(err)) return std::nullopt;
  // By default ICU replaces malformed bytes. Stopping makes them an error, so a wrong encoding is
  // noticed and another can be tried.
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  // The extra unit leaves room for the terminating NUL. Output that does not fit counts as a
  // failure.
  std::u16string out(bytes.size() + 1, u'\0');
  int32_t n = ucnv_toUChars(cnv, reinterpret_cast<UChar *>(out.data()), static_cast<int32_t>(out.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &err);
  ucnv_close(cnv);
  if (U_FAILURE(err)) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  // A leading byte order mark is not part of the text.
  if (!out.empty() && out.front() == 0xFEFF) out.erase(0, 1);
  return out;
}

std::optional<std::u16string> decodeMacJapanese(const std::string &bytes) {
  std::vector<uint16_t> out(bytes.size() * 2 + 4);
  size_t read = 0, written = 0;
  ZvTECStatus st = ZvConvertMacJapaneseToUnicode(ZvMacJapaneseStandardVariant,
                                                 reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                                                 out.data(), out.size(), &read, &written);
  // A conversion that stops early is refused as a whole, not returned in part.
  if (st != ZvTECNoErr || read != bytes.size()) return std::nullopt;
  return std::u16string(out.begin(), out.begin() + static_cast<long>(written));
}

}  // namespace

// Built once, on first use: six fixed encodings in a set order, then ICU's other converters sorted
// by title.
const std::vector<LXTextEncoding> &LXTextEncodings() {
  static const std::vector<LXTextEncoding> encodings = [] {
    std::vector<LXTextEncoding> out = {
        {kLXEncodingUTF8, "UTF-8", "kMITEM_EncodingUTF8", true},
        {kLXEncodingUnicode, "UTF-16", "kMITEM_EncodingUTF16", true},
        {kLXEncodingShiftJIS, "Shift_JIS", "kMITEM_EncodingShiftJIS", true},
        {kLXEncodingWindowsJapanese, "windows-31j", "kMITEM_EncodingWindowsJapanese", true},
        {kLXEncodingEUCJP, "EUC-JP", "kMITEM_EncodingEUCJP", true},
        {kLXEncodingMacJapanese, "", "kMITEM_MacJapanese", true},
    };
    // ICU's canonical names of those, so that none is offered twice.
    std::vector<std::string> taken;
    for (const LXTextEncoding &e : out) {
      UErrorCode err = U_ZERO_ERROR;
      // The Mac Japanese entry names no ICU converter, because LXDecodeText handles it separately.
      const char *canonical = e.converter.empty() ? nullptr : ucnv_getCanonicalName(e.converter.c_str(), "", &err);
      if (canonical && U_SUCCESS(err)) taken.push_back(canonical);
    }
    std::vector<LXTextEncoding> others;
    const int32_t count = ucnv_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
      const char *name = ucnv_getAvailableName(i);
      if (!name || std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
      // The number: a marker bit above the platform's 32-bit numbers and FNV-1a of the name.
      uint32_t hash = 2166136261u;
      for (const char *c = name; *c; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
      // With bit 32 set, these tags cannot equal a 32-bit encoding number.
      const uint64_t tag = (uint64_t{1} << 32) | hash;
      bool clash = false;
      for (const LXTextEncoding &e : others) clash |= e.tag == tag;
      // A tag must name a single encoding, so a converter whose hash is already in use is left
      // out.
      if (clash) continue;
      // Its MIME name, else its IANA name, else its own; a title taken already by another
      // converter gives way to the converter's own name.
      std::string title = name;
      for (const char *standard : {"MIME", "IANA"}) {
        UErrorCode err = U_ZERO_ERROR;
        const char *n = ucnv_getStandardName(name, standard, &err);
        if (n && U_SUCCESS(err)) {
          title = n;
          break;
        }
      }
      for (const LXTextEncoding &e : others)
        if (e.title == title) title = name;
      others.push_back({tag, name, title, false});
    }
    std::stable_sort(others.begin(), others.end(),
                     [](const LXTextEncoding &a, const LXTextEncoding &b) { return a.title < b.title; });
    out.insert(out.end(), others.begin(), others.end());
    return out;
  }();
  return encodings;
}

std::optional<std::u16string> LXDecodeText(const std::string &bytes, uint64_t encoding) {
  switch (encoding) {
    case kLXEncodingUnicode:
      // FE FF selects big-endian. Anything else, with or without FF FE, is read as little-endian.
      if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF)
        return decodeICU(bytes, "UTF-16BE");
      return decodeICU(bytes, "UTF-16LE");
    case kLXEncodingMacJapanese: return decodeMacJapanese(bytes);
    default:
      for (const LXTextEncoding &e : LXTextEncodings())
        if (e.tag == encoding && !e.converter.empty()) return decodeICU(bytes, e.converter.c_str());
      return std::nullopt;
  }
}

// Tries ICU's guess first, then Windows Japanese, then UTF-8, and returns the first that decodes
// without error. `except` spares a second attempt at a fallback the caller has already tried.
std::optional<std::u16string> LXDecodeTextAutomatically(const std::string &bytes, uint64_t except) {
  UErrorCode err = U_ZERO_ERROR;
  UCharsetDetector *det = ucsdet_open(&err);
  if (U_SUCCESS(err)) {
    ucsdet_setText(det, bytes.data(), static_cast<int32_t>(std::min<size_t>(bytes.size(), 0x7FFFFFFF)), &err);
    const UCharsetMatch *match = U_SUCCESS(err) ? ucsdet_detect(det, &err) : nullptr;
    const char *name = match && U_SUCCESS(err) ? ucsdet_getName(match, &err) : nullptr;
    std::optional<std::u16string> text;
    if (name && U_SUCCESS(err)) text = decodeICU(bytes, name);
    // The match and its name belong to the detector, so it is closed only after decoding.
    ucsdet_close(det);
    if (text) return text;
  }
  if (except != kLXEncodingWindowsJapanese)
    if (auto t = LXDecodeText(bytes, kLXEncodingWindowsJapanese)) return t;
  if (except != kLXEncodingUTF8)
    if (auto t = LXDecodeText(bytes, kLXEncodingUTF8)) return t;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------

namespace {

// Flattens glyph runs of Adobe-Japan1 into glyph characters (U+F0000 + CID, U+EC000).
std::u16string flatten(const ZvRTFText &text) {
  std::u16string out;
  for (const ZvRTFRun &run : text.runs()) {
    if (run.attributes.glyph && run.attributes.glyph->collection == 3) {
      // The run's own text is replaced by two surrogate pairs. CID 1 gives U+F0001, stored as DB80
      // DC01, followed by DB70 DC00 for U+EC000.
      const uint32_t cp = 0xF0000u + run.attributes.glyph->cid;
      out.push_back(ZvHighSurrogate(cp));
      out.push_back(ZvLowSurrogate(cp));
      out += u"\xDB70\xDC00";
    } else {
      out += run.text;
    }
  }
  return out;
}

bool isLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The line at *location (its content) and the start of the next; false at the end.
bool nextLine(const std::u16string &text, size_t *location, std::u16string *line) {
  // A blank line returns true with an empty string, so callers must not take an empty line for the
  // end.
  if (*location >= text.size()) return false;
  size_t start = *location, end = start;
  while (end < text.size() && !isLineBreak(text[end])) ++end;
  *line = text.substr(start, end - start);
  size_t next = end;
  // CR LF counts as one break: in "a\r\nb" the first line ends at 1 and the next starts at 3.
  if (next < text.size()) next += (text[next] == u'\r' && next + 1 < text.size() && text[next + 1] == u'\n') ? 2 : 1;
  *location = next;
  return true;
}

// Searches only the comment lines at the head of the text. Blank lines are skipped, and the first
// line that is not a comment ends the search.
bool hasKindMarker(const std::u16string &text, char16_t comment, const std::u16string &marker) {
  if (text.empty()) return false;
  size_t location = 0;
  std::u16string line;
  while (nextLine(text, &location, &line)) {
    if (line.empty()) continue;
    if (line.front() != comment) return false;
    if (line.find(marker) != std::u16string::npos) return true;
  }
  return false;
}

// Every other kind, including an undetermined one, uses "//".
std::u16string commentPrefix(int64_t kind) {
  if (kind == kLXTextMSIME) return u"!";
  if (kind == kLXTextWXG) return u";";
  return u"//";
}

}  // namespace

bool LXTextDictionary::isWXGText(const std::u16string &text) { return hasKindMarker(text, u';', u"WXGTXT"); }
bool LXTextDictionary::isMSIMEText(const std::u16string &text) {
  return hasKindMarker(text, u'!', u"Microsoft IME Dictionary Tool");
}

LXTextDictionary::LXTextDictionary(std::string path, uint64_t encoding)
    : LXDictionary(std::move(path)), m_encoding(encoding) {}

// There is no path, so open() and close() return at once and the text stays for the object's
// lifetime.
std::shared_ptr<LXTextDictionary> LXTextDictionary::withString(const std::u16string &text) {
  std::shared_ptr<LXTextDictionary> d(new LXTextDictionary());
  d->m_plain = text;
  d->m_flat = std::make_shared<const std::u16string>(text);
  d->m_hasText = true;
  d->m_type = isWXGText(text) ? kLXTextWXG : isMSIMEText(text) ? kLXTextMSIME : kLXTextRTF;
  return d;
}

std::shared_ptr<LXTextDictionary> LXTextDictionary::withRTFData(const std::string &rtf) {
  auto text = ZvRTFRead(rtf);
  if (!text) return nullptr;
  std::shared_ptr<LXTextDictionary> d(new LXTextDictionary());
  d->setRTF(std::move(*text));
  d->m_type = kLXTextRTF;
  return d;
}

void LXTextDictionary::setRTF(ZvRTFText rtf) {
  m_plain = rtf.string();
  // Both texts must be taken from rtf before it is moved into m_rtf.
  m_flat = std::make_shared<const std::u16string>(flatten(rtf));
  m_rtf = std::move(rtf);
  m_hasText = true;
}

// Called from open() with m_lock held, so it must not call the public accessors, which take the
// same lock.
bool LXTextDictionary::readText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Zero means that no encoding was chosen. A chosen one that fails to decode falls back to
  // detection.
  if (m_encoding != 0) {
    if (auto t = LXDecodeText(bytes, m_encoding)) {
      m_plain = *t;
      m_flat = std::make_shared<const std::u16string>(*t);
      m_hasText = true;
      return true;  // the kind stays undetermined: parsed as plain text
    }
  }
  auto t = LXDecodeTextAutomatically(bytes, m_encoding);
  if (!t) return false;
  m_plain = *t;
  m_flat = std::make_shared<const std::u16string>(*t);
  m_hasText = true;
  m_type = isWXGText(m_plain) ? kLXTextWXG : isMSIMEText(m_plain) ? kLXTextMSIME : kLXTextPlain;
  return true;
}

// Returns 1 when the file cannot be read or decoded. Text already held, or a dictionary without a
// path, gives 0 without any reading.
int32_t LXTextDictionary::open() {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_hasText || !m_path) return 0;
  m_type = kLXTextUndetermined;
  std::string resolved = LXResolvedPath(*m_path);
  size_t slash = resolved.find_last_of('/'), dot = resolved.find_last_of('.');
  std::string ext;
  // The dot must follow the last slash, so "a.b/words" has no extension.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ext = resolved.substr(dot + 1);
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "rtf") {
    std::ifstream in(resolved, std::ios::binary);
    if (!in) return 1;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto text = ZvRTFRead(bytes);
    if (!text) return 1;
    setRTF(std::move(*text));
    m_type = kLXTextRTF;
    return 0;
  }
  // "txt", "text", and (no file type codes here) any other name a link resolved to.
  return readText(resolved) ? 0 : 1;
}

// Only text that can be read again from a path is released. Anyone holding the pointer from
// parseText() keeps that text.
void LXTextDictionary::close() {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_path) return;
  m_hasText = false;
  m_rtf.reset();
  m_plain.clear();
  m_flat.reset();
  m_type = kLXTextUndetermined;
}

int64_t LXTextDictionary::type() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_type != kLXTextUndetermined) return m_type;
  }
  // The lock is released before this call because open() takes the same mutex. When the kind stays
  // undetermined, open() finds the text already loaded and returns at once.
  open();
  std::lock_guard<std::mutex> g(m_lock);
  return m_type;
}

// Has a value only for RTF sources.
std::optional<ZvRTFText> LXTextDictionary::attributedString() {
  open();
  std::lock_guard<std::mutex> g(m_lock);
  return m_rtf;
}

std::optional<std::u16string> LXTextDictionary::string() {
  open();
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_hasText) return std::nullopt;
  return m_plain;
}

// Shares the flat text without copying it; the caller's pointer stays valid after close().
std::shared_ptr<const std::u16string> LXTextDictionary::parseText() {
  open();
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_hasText) return nullptr;
  return m_flat;
}

// shared_from_this requires that the dictionary is already owned by a shared_ptr.
std::unique_ptr<LXEnumerator> LXTextDictionary::recordEnumerator() {
  return std::make_unique<LXTextDicEnumerator>(std::static_pointer_cast<LXTextDictionary>(shared_from_this()));
}

// ---------------------------------------------------------------------------------------
// The line grammar

std::optional<std::vector<std::u16string>> LXTextDicEnumerator::componentsWithLine(const std::u16string &line,
                                                                                  int64_t kind, bool *separatorIsComma) {
  // A comment line has no value at all, which differs from a line that gives an empty list of
  // fields.
  const std::u16string prefix = commentPrefix(kind);
  if (line.compare(0, prefix.size(), prefix) == 0) return std::nullopt;
  std::vector<std::u16string> fields;
  std::u16string buffer;
  char16_t separator = 0;
  bool inQuotes = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char16_t c = line[i];
    if (c == u'\t' || c == u',') {
      if (inQuotes) {
        buffer.push_back(c);
        continue;
      }
      // The first tab or comma outside quotes fixes the separator for the whole line.
      if (!separator) separator = c;
      if (c == separator) {
        fields.push_back(buffer);
        buffer.clear();
      }
      inQuotes = false;
    } else if (c == u' ') {
      // Spaces outside quotes are dropped once a comma is the separator. Before the first
      // separator, and in tab-separated lines, they are kept.
      if (!(separator == u',' && !inQuotes)) buffer.push_back(c);
    } else if (c == u'"') {
      if (!inQuotes) {
        inQuotes = true;
      } else if (i + 1 < line.size() && line[i + 1] == u'"') {
        // A doubled quote inside quotes stands for one quote character.
        buffer.push_back(u'"');
        ++i;
      } else {
        inQuotes = false;
      }
    } else if (isLineBreak(c)) {
      break;
    } else {
      buffer.push_back(c);
    }
  }
  // An empty last field is not added: "a,b," gives two fields, while "a,,b" gives three.
  if (!buffer.empty()) fields.push_back(buffer);
  if (separatorIsComma) *separatorIsComma = separator == u',';
  return fields;
}

// Fields are yomi, hyoki, label and an optional comment; further ones are ignored. Lines with
// fewer than three give no record.
std::optional<LXRecord> LXTextDicEnumerator::scanLine(const std::u16string &line, int64_t kind) {
  if (line.compare(0, 2, u"//") == 0) return std::nullopt;
  bool comma = false;
  auto fields = componentsWithLine(line, kind, &comma);
  if (!fields || fields->size() < 3) return std::nullopt;
  std::u16string yomi = (*fields)[0], hyoki = (*fields)[1], label = (*fields)[2];
  // A word list's column titles (読み,表記,品詞) name no word.
  if (label == u"品詞" && (yomi == u"読み" || yomi == u"よみ")) return std::nullopt;
  std::optional<std::u16string> comment;
  if (fields->size() > 3) comment = (*fields)[3];
  bool automatic = false, suppression = false;
  // Three characters or more ensure that something remains between the brackets.
  if (label.size() >= 3 && label.front() == u'【' && label.back() == u'】') {
    automatic = true;
    label = label.substr(1, label.size() - 2);
  }
  const std::u16string suppressionPrefix = u"抑制語：";
  if (label == u"抑制単語" || label == u"抑制語") {
    suppression = true;
  } else if (label.compare(0, suppressionPrefix.size(), suppressionPrefix) == 0) {
    suppression = true;
    // Removing the prefix leaves the real label: 【抑制語：名詞】 loses its brackets, then the prefix, and
    // ends as 名詞 with type 8. A bare 抑制語 stays as the label.
    label = label.substr(suppressionPrefix.size());
  }
  uint16_t type = automatic ? (suppression ? 8 : 4) : (suppression ? 2 : 1);
  // Only comma-separated lines are converted. The limits match the buffers below, which hold 64,
  // 64 and 8 units plus a terminator.
  if (comma && yomi.size() <= 64 && hyoki.size() <= 64 && label.size() <= 8) {
    QELUniChar outR[65] = {}, outH[65] = {}, outN[9] = {};
    // Any result other than 0 leaves the three fields as they were read.
    if (QDMChangeWordForm(0, reinterpret_cast<const QELUniChar *>(yomi.c_str()),
                          reinterpret_cast<const QELUniChar *>(hyoki.c_str()),
                          reinterpret_cast<const QELUniChar *>(label.c_str()), outR, outH, outN) == 0) {
      yomi = reinterpret_cast<const char16_t *>(outR);
      hyoki = reinterpret_cast<const char16_t *>(outH);
      label = reinterpret_cast<const char16_t *>(outN);
    }
  }
  LXRecord record;
  record.setType(type);
  record.setYomi(yomi);
  record.setHyoki(hyoki);
  record.setHinshi(label);
  if (comment) record.setComment(comment);
  return record;
}

// Continues from m_location, so each call returns the next record. Blank lines, comments and lines
// without a record are passed over, and after the last line every call returns nothing.
std::optional<LXRecord> LXTextDicEnumerator::nextObject() {
  std::lock_guard<std::mutex> g(m_lock);
  const int64_t kind = m_source->type();
  auto text = m_source->parseText();
  if (!text) return std::nullopt;
  std::u16string line;
  while (nextLine(*text, &m_location, &line)) {
    if (line.empty()) continue;
    // m_location has already moved past this line, so an exception costs only that line and the
    // loop goes on with the next.
    try {
      if (auto record = scanLine(line, kind)) return record;
    } catch (const std::exception &e) {
      ZvLog(ZvLogWarning, "LXTextDicEnumerator", "nextObject : %s", e.what());
    }
  }
  return std::nullopt;
}
