// RTF reader and writer (see ZvRTF.h).
#include "ZvRTF.h"
#include "ZvUnicode.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

// ---------------------------------------------------------------------------------------
// ZvRTFText

void ZvRTFText::append(std::u16string_view text, const ZvRTFAttributes &attributes) {
  if (text.empty()) return;
  // Neighbouring text with equal attributes shares a run. Glyph runs never merge, even when equal,
  // because each one stands for its own glyph.
  if (!m_runs.empty() && !attributes.glyph && !m_runs.back().attributes.glyph && m_runs.back().attributes == attributes) {
    m_runs.back().text.append(text);
    return;
  }
  m_runs.push_back({std::u16string(text), attributes});
}

// Always starts a new run, whatever the last one holds; the reader uses it to begin a glyph run.
void ZvRTFText::appendRun(std::u16string_view text, const ZvRTFAttributes &attributes) {
  if (text.empty()) return;
  m_runs.push_back({std::u16string(text), attributes});
}

void ZvRTFText::append(const ZvRTFText &other) {
  for (const ZvRTFRun &run : other.m_runs) {
    if (run.attributes.glyph)
      appendRun(run.text, run.attributes);
    else
      append(run.text, run.attributes);
  }
}

std::u16string ZvRTFText::string() const {
  std::u16string out;
  for (const ZvRTFRun &run : m_runs) out += run.text;
  return out;
}

size_t ZvRTFText::length() const {
  size_t n = 0;
  for (const ZvRTFRun &run : m_runs) n += run.text.size();
  return n;
}

// ---------------------------------------------------------------------------------------
// Writer

namespace {

void writeText(std::string &out, std::u16string_view text) {
  for (char16_t c : text) {
    if (c == u'\n') {
      out += "\\par\n";
    } else if (c == u'\t') {
      out += "\\tab ";
    } else if (c == u'\\' || c == u'{' || c == u'}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "\\'3f";
    }
  }
}

std::u16string utf8ToUtf16(const std::string &s) { return ZvUTF16(s); }

std::string utf16ToUtf8(std::u16string_view s) { return ZvUTF8(s); }

}  // namespace

// The body is built first because the font and colour tables fill up as runs refer to them; the
// tables are then written ahead of it, where a reader needs them.
std::string ZvRTFWrite(const ZvRTFText &text) {
  std::vector<std::string> fonts;
  std::vector<ZvRTFColor> colors;
  auto fontIndex = [&](const std::string &name) {
    for (size_t i = 0; i < fonts.size(); ++i)
      if (fonts[i] == name) return i;
    fonts.push_back(name);
    return fonts.size() - 1;
  };
  // Colour numbers start at 1, since the lone semicolon opening the colour table takes entry 0,
  // the default colour.
  auto colorIndex = [&](const ZvRTFColor &c) {
    for (size_t i = 0; i < colors.size(); ++i)
      if (colors[i] == c) return i + 1;
    colors.push_back(c);
    return colors.size();
  };
  std::string body;
  for (const ZvRTFRun &run : text.runs()) {
    const ZvRTFAttributes &a = run.attributes;
    // Each run has its own group, so its formatting ends at the closing brace and nothing has to
    // be switched off.
    body += '{';
    if (!a.fontName.empty()) body += "\\f" + std::to_string(fontIndex(a.fontName));
    // RTF sizes are in half points: 12.5 becomes 25. A size that is not finite becomes 24, which
    // is 12 points.
    long halfPoints = std::lround(std::isfinite(a.pointSize) ? std::clamp(a.pointSize, 0.5, 16383.0) * 2 : 24);
    body += "\\fs" + std::to_string(halfPoints);
    if (a.bold) body += "\\b";
    if (a.italic) body += "\\i";
    if (a.underline) body += "\\ul";
    if (a.color) body += "\\cf" + std::to_string(colorIndex(*a.color));
    if (a.glyph) body += "\\glid" + std::to_string(a.glyph->cid) + "\\cg" + std::to_string(a.glyph->collection);
    // This space ends the last control word and is not part of the text; without it, text starting
    // with a letter or digit could be read as part of that word.
    body += ' ';
    writeText(body, run.text);
    body += '}';
  }
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\n";
  if (!fonts.empty()) {
    out += "{\\fonttbl";
    for (size_t i = 0; i < fonts.size(); ++i) {
      out += "\\f" + std::to_string(i) + "\\fnil\\fcharset0 ";
      writeText(out, utf8ToUtf16(fonts[i]));
      out += ';';
    }
    out += "}\n";
  }
  if (!colors.empty()) {
    out += "{\\colortbl;";
    for (const ZvRTFColor &c : colors)
      out += "\\red" + std::to_string(c.red) + "\\green" + std::to_string(c.green) + "\\blue" + std::to_string(c.blue) + ';';
    out += "}\n";
  }
  out += "\\pard\\plain ";
  out += body;
  out += "}\n";
  return out;
}

// ---------------------------------------------------------------------------------------
// Reader

namespace {

// Where the characters of the current group go. Skip drops them, and apply ignores control words
// there too.
enum class Dest { Text, Skip, FontTable, FontEntry, ColorTable };

// Everything that is scoped to a group: run() saves a copy at an opening brace and restores it at
// the closing one.
struct State {
  Dest dest = Dest::Text;
  ZvRTFAttributes attributes;
  int uc = 1;
  int fontCodePage = 0;  // 0: the document's
  bool glyphGroup = false;
};

struct FontEntry {
  std::string name;  // UTF-8
  int codePage = 0;
};

// Maps a font's charset number to a code page. 0 means no page of its own, so codePage() falls
// back to the document's.
int codePageOfCharset(long charset) {
  switch (charset) {
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 77: return 10000;
    case 78: return 10001;
    case 161: return 1253;
    case 162: return 1254;
    case 204: return 1251;
    case 238: return 1250;
    default: return 0;
  }
}

// Turns bytes of a code page into UTF-16 and owns the ICU converters it opens, one per page, until
// it is destroyed.
class Decoder {
 public:
  ~Decoder() {
    for (auto &[cp, cnv] : m_converters) ucnv_close(cnv);
  }
  std::u16string decode(int codePage, const std::string &bytes) {
    std::u16string out;
    UConverter *cnv = converter(codePage);
    if (!cnv) {
      for (unsigned char c : bytes) out.push_back(c);  // Latin-1
      return out;
    }
    // The converter is reused, so state left from the last call must be cleared.
    ucnv_reset(cnv);
    UErrorCode err = U_ZERO_ERROR;
    std::vector<UChar> buf(bytes.size() * 2 + 4);
    int32_t n = ucnv_toUChars(cnv, buf.data(), static_cast<int32_t>(buf.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &err);
    // When conversion fails, ASCII bytes are kept and each other byte becomes U+FFFD.
    if (U_FAILURE(err)) {
      for (unsigned char c : bytes) out.push_back(c < 0x80 ? c : u'\xFFFD');
      return out;
    }
    out.assign(reinterpret_cast<const char16_t *>(buf.data()), static_cast<size_t>(n));
    return out;
  }

 private:
  UConverter *converter(int codePage) {
    auto it = m_converters.find(codePage);
    if (it != m_converters.end()) return it->second;
    std::string name;
    switch (codePage) {
      case 932: name = "windows-31j"; break;
      case 10000: name = "macintosh"; break;
      case 10001: name = "x-mac-japanese"; break;
      case 437: name = "ibm-437"; break;
      case 850: name = "ibm-850"; break;
      default: name = "windows-" + std::to_string(codePage); break;
    }
    UErrorCode err = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(name.c_str(), &err);
    if (U_FAILURE(err)) cnv = nullptr;
    // Where ICU lacks the Mac Japanese converter, the Windows Japanese one takes its place.
    if (!cnv && codePage == 10001) {
      err = U_ZERO_ERROR;
      cnv = ucnv_open("windows-31j", &err);
      if (U_FAILURE(err)) cnv = nullptr;
    }
    // A failed open is stored as null too, so it is not tried again for each piece of text;
    // ucnv_close accepts null.
    m_converters[codePage] = cnv;
    return cnv;
  }
  std::map<int, UConverter *> m_converters;
};

bool isSkippedDestination(const std::string &w) {
  static const char *const kSkipped[] = {
      "stylesheet", "info", "pict", "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr",
      "footerf", "fldinst", "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "themedata",
      "colorschememapping", "latentstyles", "datastore", "pgdsctbl", "object", "nonshppict", "shppict", "shp",
      "footnote", "annotation", "bkmkstart", "bkmkend", "xe", "tc", "private", "revtbl", "filetbl", "mmathPr",
      "expandedcolortbl", "listtext", "pntext", "pntxtb", "pntxta", "ftnsep", "ftnsepc", "aftnsep", "atnid",
      "atnauthor", "author", "operator", "title", "subject", "keywords", "comment", "doccomm", "userprops",
      "wgrffmtfilter", "fchars", "lchars", "falt", "panose", "fname", "template", "nesttableprops", "passwordhash"};
  for (const char *s : kSkipped)
    if (w == s) return true;
  return false;
}

// Reads RTF in one pass. run() handles braces and plain characters, controlWord() parses what
// follows a backslash, and apply() carries out the word. Text bytes gather in m_pending and are
// decoded together by flush(), because a character may span several bytes. So flush() must run
// before anything that changes the destination or the attributes, or pending text would get the
// new ones.
class Reader {
 public:
  explicit Reader(std::string_view data) : m_data(data) {}

  // Gives nothing when the data, after leading white space, does not start with {\rtf, or when
  // groups nest too deeply. Groups left open at the end are accepted and the text read so far is
  // returned.
  std::optional<ZvRTFText> run() {
    size_t start = 0;
    while (start < m_data.size() && (m_data[start] == ' ' || m_data[start] == '\r' || m_data[start] == '\n' ||
                                     m_data[start] == '\t'))
      ++start;
    if (m_data.substr(start, 5) != "{\\rtf") return std::nullopt;
    m_pos = start;
    std::vector<State> stack;
    State state;
    while (m_pos < m_data.size()) {
      char c = m_data[m_pos];
      if (c == '{') {
        ++m_pos;
        flush(state);
        if (stack.size() >= static_cast<size_t>(kZvRTFMaxDepth)) return std::nullopt;
        stack.push_back(state);
        // An inner group inherits the glyph attribute but is not itself the glyph group, so its
        // text does not extend the outer glyph's run.
        state.glyphGroup = false;
        if (state.dest == Dest::FontTable) {
          state.dest = Dest::FontEntry;
          m_font = FontEntry{};
          m_fontNumber = -1;
        }
        m_skip = 0;
      } else if (c == '}') {
        ++m_pos;
        flush(state);
        // The entry ends only with its outermost group; a group nested inside it must not store
        // the font early. This has to be tested before the outer state is restored.
        if (state.dest == Dest::FontEntry && (stack.empty() || stack.back().dest != Dest::FontEntry)) finishFont();
        if (stack.empty()) break;
        state = stack.back();
        stack.pop_back();
        m_skip = 0;
      } else if (c == '\\') {
        ++m_pos;
        controlWord(state);
      } else if (c == '\r' || c == '\n') {
        // A bare line break is only layout in the source: it is neither text nor a fallback
        // character. A paragraph break comes as a control word.
        ++m_pos;
      } else {
        ++m_pos;
        if (m_skip > 0) {
          --m_skip;
          continue;
        }
        byte(state, c);
      }
    }
    flush(state);
    return std::move(m_text);
  }

 private:
  int codePage(const State &s) const { return s.fontCodePage ? s.fontCodePage : m_docCodePage; }

  void byte(State &s, char c) {
    if (s.dest == Dest::Text || s.dest == Dest::FontEntry) {
      if (s.dest == Dest::FontEntry && c == ';') {
        flush(s);
        finishFont();
        return;
      }
      // m_pending holds bytes of one code page only, so a change of page decodes what is there
      // first. Bytes of the same page stay together: 82 A0 in page 932 is a single character,
      // U+3042.
      if (m_pendingCodePage != codePage(s)) flush(s);
      m_pendingCodePage = codePage(s);
      m_pending.push_back(c);
    } else if (s.dest == Dest::ColorTable && c == ';') {
      // Each semicolon closes an entry. One with no colour words before it is stored empty, as the
      // default colour at index 0 usually is.
      m_colors.push_back(m_color);
      m_color.reset();
    }
  }

  void units(State &s, std::u16string_view u) {
    // Bytes read earlier must come out before these characters to keep the order.
    flush(s);
    if (s.dest == Dest::Text)
      addText(s, u);
    else if (s.dest == Dest::FontEntry)
      m_font.name += utf16ToUtf8(u);
  }

  // The first piece after \glid or \cg opens a run of its own. Later pieces of that group are
  // added to it directly, since append() would start a new run for each.
  void addText(State &s, std::u16string_view u) {
    if (s.attributes.glyph && s.glyphGroup && !m_glyphStarted) {
      m_text.appendRun(u, s.attributes);
      m_glyphStarted = true;
    } else if (s.attributes.glyph && s.glyphGroup && !m_text.empty()) {
      m_text.extendLast(u);
    } else {
      m_text.append(u, s.attributes);
    }
  }

  void flush(State &s) {
    if (m_pending.empty()) return;
    // Uses the page recorded when the bytes came in, not the one in force now.
    std::u16string u = m_decoder.decode(m_pendingCodePage, m_pending);
    m_pending.clear();
    if (s.dest == Dest::Text)
      addText(s, u);
    else if (s.dest == Dest::FontEntry)
      m_font.name += utf16ToUtf8(u);
  }

  // Stores the entry being read and resets it. A number of -1 means no entry is open, so the
  // second call, at the closing brace after a semicolon, stores nothing.
  void finishFont() {
    if (m_fontNumber >= 0) {
      std::string name = m_font.name;
      while (!name.empty() && name.back() == ' ') name.pop_back();
      m_fonts[m_fontNumber] = {name, m_font.codePage};
    }
    m_font = FontEntry{};
    m_fontNumber = -1;
  }

  void controlWord(State &s) {
    if (m_pos >= m_data.size()) return;
    char c = m_data[m_pos];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++m_pos;
      switch (c) {
        case '\'': {
          int value = 0;
          for (int i = 0; i < 2; ++i) {
            if (m_pos >= m_data.size() || !std::isxdigit(static_cast<unsigned char>(m_data[m_pos]))) return;
            char h = m_data[m_pos++];
            // Two hex digits make one byte: \'e9 gives 14 * 16 + 9 = 233.
            value = value * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
          }
          // Checked only after both digits are read, so the whole escape counts as one fallback
          // character and no digit is left over as text.
          if (m_skip > 0) {
            --m_skip;
            return;
          }
          if (s.dest == Dest::Text || s.dest == Dest::FontEntry) {
            if (m_pendingCodePage != codePage(s)) flush(s);
            m_pendingCodePage = codePage(s);
            m_pending.push_back(static_cast<char>(value));
          }
          return;
        }
        case '\\': case '{': case '}':
          if (m_skip > 0) {
            --m_skip;
            return;
          }
          byte(s, c);
          return;
        case '~': units(s, u"\u00A0"); return;
        case '_': units(s, u"\u2011"); return;
        case '-': return;
        case '\r': case '\n': units(s, u"\n"); return;
        // The mark is remembered for the next control word, which may then name a destination to
        // skip.
        case '*': m_starred = true; return;
        default: return;
      }
    }
    size_t begin = m_pos;
    while (m_pos < m_data.size() && std::isalpha(static_cast<unsigned char>(m_data[m_pos])) && m_pos - begin < 32) ++m_pos;
    std::string word(m_data.substr(begin, m_pos - begin));
    bool hasParam = false;
    long param = 0;
    bool negative = false;
    if (m_pos < m_data.size() && m_data[m_pos] == '-') {
      negative = true;
      ++m_pos;
    }
    int digits = 0;
    while (m_pos < m_data.size() && std::isdigit(static_cast<unsigned char>(m_data[m_pos]))) {
      // Digits past the tenth are consumed but not added, so an overlong number does not spill
      // into the text.
      if (digits < 10) param = param * 10 + (m_data[m_pos] - '0');
      ++digits;
      ++m_pos;
      hasParam = true;
    }
    if (negative) param = -param;
    // One space after a control word belongs to it; a second one is text.
    if (m_pos < m_data.size() && m_data[m_pos] == ' ') ++m_pos;
    bool starred = m_starred;
    m_starred = false;
    // A whole control word counts as one fallback character and is not applied.
    if (m_skip > 0) {
      --m_skip;
      return;
    }
    apply(s, word, hasParam, param, starred);
  }

  // The order of the tests matters. Nothing acts inside a skipped group, and the glyph words and
  // both tables are recognised before the starred test, which would otherwise drop them when
  // marked with \*.
  void apply(State &s, const std::string &w, bool hasParam, long p, bool starred) {
    if (s.dest == Dest::Skip) return;
    if (w == "glid" || w == "cg") {
      // Apple's glyph-information words; they open a glyph run in the current group.
      flush(s);
      // \glid and \cg may come in either order; each fills its half of the same glyph and keeps
      // the other.
      ZvRTFGlyph g = s.attributes.glyph.value_or(ZvRTFGlyph{});
      if (w == "glid") g.cid = static_cast<uint16_t>(std::clamp<long>(p, 0, 0xFFFF));
      else g.collection = static_cast<uint16_t>(std::clamp<long>(p, 0, 0xFFFF));
      s.attributes.glyph = g;
      s.glyphGroup = true;
      m_glyphStarted = false;
      return;
    }
    if (w == "fonttbl") {
      flush(s);
      s.dest = Dest::FontTable;
      return;
    }
    if (w == "colortbl") {
      flush(s);
      s.dest = Dest::ColorTable;
      m_colors.clear();
      m_color.reset();
      return;
    }
    if (starred || isSkippedDestination(w)) {
      flush(s);
      s.dest = Dest::Skip;
      return;
    }
    if (s.dest == Dest::ColorTable) {
      // The first word creates the colour, which sets the entry apart from an empty one.
      // Components not named keep their default.
      ZvRTFColor &c = m_color ? *m_color : m_color.emplace();
      uint8_t v = static_cast<uint8_t>(std::clamp<long>(p, 0, 255));
      if (w == "red") c.red = v;
      else if (w == "green") c.green = v;
      else if (w == "blue") c.blue = v;
      return;
    }
    if (s.dest == Dest::FontTable || s.dest == Dest::FontEntry) {
      if (w == "f" && hasParam) {
        // A table written without inner groups: each \f starts the next entry.
        if (s.dest == Dest::FontTable) s.dest = Dest::FontEntry;
        flush(s);
        m_font = FontEntry{};
        m_fontNumber = std::clamp<long>(p, 0, 0x7FFFFFFF);
      } else if (w == "fcharset") {
        m_font.codePage = codePageOfCharset(p);
        // Kept in the state as well, because the font name that follows is in the font's own code
        // page.
        s.fontCodePage = m_font.codePage;
      } else if (w == "cpg" && hasParam) {
        m_font.codePage = static_cast<int>(std::clamp<long>(p, 0, 65535));
        s.fontCodePage = m_font.codePage;
      } else if (w == "u" && hasParam) {
        unicode(s, p);
      }
      return;
    }
    // Document and character formatting.
    if (w == "ansicpg" && hasParam) m_docCodePage = static_cast<int>(std::clamp<long>(p, 0, 65535));
    else if (w == "ansi") m_docCodePage = 1252;
    else if (w == "mac") m_docCodePage = 10000;
    else if (w == "pc") m_docCodePage = 437;
    else if (w == "pca") m_docCodePage = 850;
    else if (w == "uc" && hasParam) s.uc = static_cast<int>(std::clamp<long>(p, 0, 16));
    else if (w == "u" && hasParam) unicode(s, p);
    else if (w == "par" || w == "line" || w == "sect" || w == "page") units(s, u"\n");
    else if (w == "tab") units(s, u"\t");
    else if (w == "emdash") units(s, u"\u2014");
    else if (w == "endash") units(s, u"\u2013");
    else if (w == "lquote") units(s, u"\u2018");
    else if (w == "rquote") units(s, u"\u2019");
    else if (w == "ldblquote") units(s, u"\u201C");
    else if (w == "rdblquote") units(s, u"\u201D");
    else if (w == "bullet") units(s, u"\u2022");
    else if (w == "emspace" || w == "enspace" || w == "qmspace") units(s, u" ");
    else if (w == "f" && hasParam) {
      flush(s);
      // An unknown font number clears the name and goes back to the document's code page.
      auto it = m_fonts.find(p);
      s.attributes.fontName = it == m_fonts.end() ? std::string() : it->second.name;
      s.fontCodePage = it == m_fonts.end() ? 0 : it->second.codePage;
    } else if (w == "fs") {
      flush(s);
      // Half points to points: \fs25 gives 12.5. A missing, zero or negative size gives 12.
      s.attributes.pointSize = hasParam && p > 0 ? std::min(p, 32767L) / 2.0 : 12.0;
    } else if (w == "b") {
      flush(s);
      // \b alone or with a nonzero number turns bold on; \b0 turns it off. Italic and underline
      // work alike.
      s.attributes.bold = !hasParam || p != 0;
    } else if (w == "i") {
      flush(s);
      s.attributes.italic = !hasParam || p != 0;
    } else if (w == "ul") {
      flush(s);
      s.attributes.underline = !hasParam || p != 0;
    } else if (w == "ulnone") {
      flush(s);
      s.attributes.underline = false;
    } else if (w == "cf") {
      flush(s);
      // Index 0, an index past the table or an empty entry all mean no colour.
      if (hasParam && p > 0 && static_cast<size_t>(p) < m_colors.size() && m_colors[static_cast<size_t>(p)])
        s.attributes.color = m_colors[static_cast<size_t>(p)];
      else
        s.attributes.color.reset();
    } else if (w == "plain") {
      flush(s);
      ZvRTFAttributes a;
      // \plain resets the formatting but must not cut the text loose from the glyph it stands for.
      a.glyph = s.attributes.glyph;
      s.attributes = a;
      s.fontCodePage = 0;
    }
  }

  void unicode(State &s, long p) {
    // Undoes the signed form: -3 becomes 65533, which is U+FFFD. Anything still outside 16 bits
    // becomes U+FFFD as well.
    if (p < 0) p += 65536;
    if (p < 0 || p > 0xFFFF) p = 0xFFFD;
    char16_t u = static_cast<char16_t>(p);
    units(s, std::u16string_view(&u, 1));
    m_skip = s.uc;
  }

  // Only a view, so the caller's data must outlive the Reader. As run() moves m_text out, a Reader
  // serves for one run.
  std::string_view m_data;
  size_t m_pos = 0;
  ZvRTFText m_text;
  Decoder m_decoder;
  int m_docCodePage = 1252;
  std::string m_pending;
  int m_pendingCodePage = 0;
  int m_skip = 0;
  bool m_starred = false;
  bool m_glyphStarted = false;
  std::map<long, FontEntry> m_fonts;
  // The font entry being read. It lives outside State so that nested groups within an entry add to
  // the same one.
  FontEntry m_font;
  long m_fontNumber = -1;
  std::vector<std::optional<ZvRTFColor>> m_colors;
  std::optional<ZvRTFColor> m_color;
};

}  // namespace

// Adds to the last run without comparing attributes; does nothing when there is no run.
void ZvRTFText::extendLast(std::u16string_view text) {
  if (m_runs.empty()) return;
  m_runs.back().text.append(text);
}

std::optional<ZvRTFText> ZvRTFRead(std::string_view data) { return Reader(data).run(); }
