// Grammar source compiler. Two passes over the lines: the first collects the header values
// and the class names, the second the conjugation groups, auxiliary words and matrix cells
// (so that a name may be used before the line that defines it). Then the four tables are
// laid out in a fixed order from sorted data, so the output depends on the source alone.
#include "ZvUnicode.h"
#include "grammar_compiler.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "qelfile.h"
#include "qelsavefile.h"

namespace zvgrammar {
namespace {

// The quoted mark has to outlive the text: quoted words are never taken as top-level keywords, as
// the ":" and "=" separators or as "*", so an ending spelled like a keyword can still be written
// in quotes.
struct Tok {
  std::string text;
  bool quoted = false;
};

struct Line {
  int number = 0;
  std::vector<Tok> toks;
};

struct Item {
  uint8_t attr = 0;
  uint16_t right = 0;
  uint8_t form = 0;
};

struct Entry {
  std::u16string ending;
  std::vector<Item> items;
};

// One aux block. The lists may be filled by several lines of the same kind, which accumulate,
// while cost, particle and left keep the last value given.
struct Aux {
  int line = 0;
  std::u16string reading;
  std::string label;
  bool key = true;
  uint8_t flags = 0, cost = 0, particle = 0;
  uint16_t left = 0;
  std::vector<std::pair<uint16_t, std::u16string>> notations;
  // Whether these name groups or right classes depends on flag 0x40, and the flags line may follow
  // the cont line, so the raw tokens wait until BuildFuz.
  std::vector<Tok> cont;  // resolved once the flags are known
  std::vector<std::pair<int, std::string>> parts;  // line, label
  // layout
  uint32_t recOff = 0;
  std::vector<uint16_t> contValues;
};

// One connect or terminate line: the value applies to every pairing of a row with a column. Cells
// stay in source order because a later one overwrites an earlier one in BuildMatrix.
struct Cell {
  int line;
  std::vector<uint16_t> rows, cols;
  uint8_t value;
};

const char *const kKinds[] = {"right", "left", "particle", "form", "group"};
const char *const kTopLevel[] = {"code", "dictionary", "class", "conj", "aux", "connect", "terminate", "rows"};

bool IsTopLevel(const Tok &t) {
  if (t.quoted) return false;
  for (const char *k : kTopLevel)
    if (t.text == k) return true;
  return false;
}

class Compiler {
 public:
  bool Run(std::string_view source, std::vector<uint8_t> *image, std::string *error, Symbols *symbols);

 private:
  bool Fail(int line, const std::string &message) {
    if (m_Error.empty()) m_Error = line ? "line " + std::to_string(line) + ": " + message : message;
    return false;
  }
  bool Split(std::string_view source);
  bool Utf16(int line, const std::string &text, std::u16string *out);
  bool Number(const std::string &text, uint32_t *value) const;
  bool Resolve(int line, const char *kind, const Tok &t, uint32_t max, uint32_t *value);
  bool Bits(int line, const Tok &t, bool record, uint8_t *value);
  bool Header(const Line &l);
  bool Class(const Line &l);
  bool ConjLine(const Line &l);
  bool AuxLine(const Line &l);
  bool Matrix(const Line &l, bool term);
  bool Build(std::vector<uint8_t> *image);
  bool BuildKat(std::vector<uint8_t> *out);
  bool BuildFuz(std::vector<uint8_t> *out);
  void BuildMatrix(std::vector<uint8_t> *out, bool term);

  std::vector<Line> m_Lines;
  std::string m_Error;
  Symbols m_Names;
  uint8_t m_nCode = 5, m_nDicNo = 0;
  uint32_t m_nRows = 0;
  uint16_t m_nGroup = 0;  // group of the open conj block
  int m_nBlock = 0;       // 0 none, 1 conj, 2 aux
  // Being ordered, the map gives BuildKat the highest group number as its last key.
  std::map<uint16_t, std::vector<Entry>> m_Groups;
  std::vector<Aux> m_Aux;
  std::vector<Cell> m_Conn, m_Term;
  // Highest class numbers actually used by conj, aux and matrix lines; a class line alone does not
  // raise them. They set the matrix dimensions, so code that accepts a class number from a new
  // place must raise them too.
  uint32_t m_nMaxRight = 0, m_nMaxLeft = 0;
};

// Cuts the source into lines of tokens. Line numbers count blank and comment lines as well, so
// messages match the source as an editor shows it. Separators need blanks around them: "a:" is one
// token, not two.
bool Compiler::Split(std::string_view source) {
  int number = 0;
  size_t pos = 0;
  while (pos <= source.size()) {
    size_t nl = source.find('\n', pos);
    if (nl == std::string_view::npos) nl = source.size();
    std::string_view text = source.substr(pos, nl - pos);
    pos = nl + 1;
    ++number;
    Line line;
    line.number = number;
    size_t i = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
      } else if (c == '#') {
        break;
      } else if (c == '"') {
        Tok t;
        t.quoted = true;
        ++i;
        while (i < text.size() && text[i] != '"') {
          if (text[i] == '\\' && i + 1 < text.size()) ++i;
          t.text += text[i++];
        }
        if (i >= text.size()) return Fail(number, "unterminated quoted text");
        ++i;
        line.toks.push_back(t);
      } else {
        Tok t;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '#')
          t.text += text[i++];
        line.toks.push_back(t);
      }
    }
    // Lines without tokens are dropped here, which lets every later step read toks[0] without a
    // test.
    if (!line.toks.empty()) m_Lines.push_back(line);
    if (nl == source.size()) break;
  }
  return true;
}

// Converts to UTF-16 units, the measure used by the length limits: a character above U+FFFF counts
// as two. A lone "-" gives the empty string even when it was quoted, since only the text is passed
// in.
bool Compiler::Utf16(int line, const std::string &text, std::u16string *out) {
  out->clear();
  if (text == "-") return true;  // the empty string
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    const int k = ZvUTF8Get(text.data() + i, text.size() - i, &c, true);
    if (!k) return Fail(line, "malformed UTF-8");
    i += static_cast<size_t>(k);
    if (c < 2) return Fail(line, "the units 0 and 1 cannot appear in grammar text");
    ZvUTF16Append(*out, c);
  }
  return true;
}

bool Compiler::Number(const std::string &text, uint32_t *value) const {
  // strtoul would accept leading blanks and signs, and would turn "-1" into a huge value, so the
  // first character must be a digit.
  if (text.empty() || !(text[0] >= '0' && text[0] <= '9')) return false;
  errno = 0;
  char *end = nullptr;
  // Base 0 reads the prefix: 0x10 is 16 and 010 is 8. Anything left after the digits makes the
  // whole token fail.
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (errno || *end || v > 0xFFFFFFFFul) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Takes a number first and looks up a name of the given kind only when the text is not one. The
// range test covers both, so a name whose value is too large for the field is refused as well.
bool Compiler::Resolve(int line, const char *kind, const Tok &t, uint32_t max, uint32_t *value) {
  uint32_t v;
  if (!Number(t.text, &v)) {
    auto &names = m_Names[kind];
    auto it = names.find(t.text);
    if (it == names.end()) return Fail(line, std::string("unknown ") + kind + " name " + t.text);
    v = it->second;
  }
  if (v > max) return Fail(line, std::string(kind) + " value " + t.text + " out of range");
  *value = v;
  return true;
}

// Adds to *value instead of replacing it, so flags combine across tokens and lines: colloquial and
// segment together give 0x21. With record false, the names from 0x40 up are refused.
bool Compiler::Bits(int line, const Tok &t, bool record, uint8_t *value) {
  static const std::pair<const char *, uint8_t> names[] = {
      {"colloquial", 0x01}, {"classical", 0x02}, {"segment", 0x20}, {"conj", 0x40}, {"noanalysis", 0x80}};
  for (auto &n : names) {
    if (t.text == n.first) {
      if (!record && n.second >= 0x40) return Fail(line, t.text + " is a record flag");
      *value |= n.second;
      return true;
    }
  }
  uint32_t v;
  if (!Number(t.text, &v) || v > 0xFF) return Fail(line, "unknown flag " + t.text);
  *value |= static_cast<uint8_t>(v);
  return true;
}

bool Compiler::Header(const Line &l) {
  const std::string &k = l.toks[0].text;
  uint32_t v;
  if (l.toks.size() != 2 || !Number(l.toks[1].text, &v)) return Fail(l.number, k + " takes one number");
  if (k == "code") {
    if (v < 1 || v > 6) return Fail(l.number, "code must be a string code kind 1 to 6");
    m_nCode = static_cast<uint8_t>(v);
  } else if (k == "dictionary") {
    if (v > 0xFF) return Fail(l.number, "dictionary must be 0 to 255");
    m_nDicNo = static_cast<uint8_t>(v);
  } else {  // rows
    // This is a minimum, not a fixed size: BuildMatrix uses the larger of this and the highest
    // right class in use. A repeated header line simply replaces the earlier value.
    if (v > 0xFFFF) return Fail(l.number, "rows must be below 65536");
    m_nRows = v;
  }
  return true;
}

bool Compiler::Class(const Line &l) {
  if (l.toks.size() != 4) return Fail(l.number, "class <kind> <name> <number>");
  const std::string &kind = l.toks[1].text;
  bool known = false;
  for (const char *k : kKinds) known = known || kind == k;
  if (!known) return Fail(l.number, "unknown class kind " + kind);
  const std::string &name = l.toks[2].text;
  uint32_t v;
  // Resolve tries a number before a name, so a name that parses as a number could never be looked
  // up.
  if (Number(name, &v)) return Fail(l.number, "a name cannot begin with a digit");
  if (!Number(l.toks[3].text, &v)) return Fail(l.number, "class value must be a number");
  uint32_t max = kind == "particle" || kind == "form" ? 0xFF : 0xFFFF;
  // Right, left and group numbers start at 1, because matrices are addressed by number minus one
  // and slot 0 of the group index is only a starting offset. Particle and form values are stored
  // in one byte and may be 0.
  if (v > max || ((kind == "right" || kind == "left" || kind == "group") && v == 0))
    return Fail(l.number, "class value out of range");
  // Names are unique within a kind only; the same name may serve in two kinds, and two names may
  // share a number.
  if (!m_Names[kind].emplace(name, v).second) return Fail(l.number, "duplicate " + kind + " name " + name);
  return true;
}

bool Compiler::ConjLine(const Line &l) {
  if (l.toks.size() < 3) return Fail(l.number, "<ending> <right class> <form> [flags...]");
  std::u16string ending;
  if (!Utf16(l.number, l.toks[0].text, &ending)) return false;
  // 120 units make 240 bytes, which fits the one-byte text length that BuildKat writes.
  if (ending.size() > 120) return Fail(l.number, "ending too long");
  Item item;
  uint32_t right, form;
  if (!Resolve(l.number, "right", l.toks[1], 0xFFFF, &right) || !Resolve(l.number, "form", l.toks[2], 0xFF, &form))
    return false;
  item.right = static_cast<uint16_t>(right);
  item.form = static_cast<uint8_t>(form);
  for (size_t i = 3; i < l.toks.size(); ++i)
    if (!Bits(l.number, l.toks[i], false, &item.attr)) return false;
  m_nMaxRight = std::max(m_nMaxRight, right);
  auto &entries = m_Groups[m_nGroup];
  // Lines with the same ending in a group are merged into one entry, with items kept in source
  // order. BuildKat therefore meets each ending once per group, even when the group is reopened by
  // a second conj line.
  for (auto &e : entries) {
    if (e.ending == ending) {
      e.items.push_back(item);
      if (e.items.size() > 60) return Fail(l.number, "too many items for one ending");
      return true;
    }
  }
  entries.push_back(Entry{ending, {item}});
  return true;
}

bool Compiler::AuxLine(const Line &l) {
  // Run calls this only while an aux block is open, and opening one appends to m_Aux, so there is
  // a last element.
  Aux &a = m_Aux.back();
  const std::string &k = l.toks[0].text;
  auto one = [&](const char *kind, uint32_t max, uint32_t *v) {
    if (l.toks.size() != 2) return Fail(l.number, k + " takes one value");
    return Resolve(l.number, kind, l.toks[1], max, v);
  };
  uint32_t v;
  if (k == "flags") {
    for (size_t i = 1; i < l.toks.size(); ++i)
      if (!Bits(l.number, l.toks[i], true, &a.flags)) return false;
  } else if (k == "cost") {
    if (l.toks.size() != 2 || !Number(l.toks[1].text, &v) || v > 0xFF) return Fail(l.number, "cost takes 0 to 255");
    a.cost = static_cast<uint8_t>(v);
  } else if (k == "particle") {
    if (!one("particle", 0xFF, &v)) return false;
    a.particle = static_cast<uint8_t>(v);
  } else if (k == "left") {
    if (!one("left", 0xFFFF, &v)) return false;
    // An aux without a left line keeps the default 0; only writing 0 explicitly is refused.
    if (v == 0) return Fail(l.number, "left class 0 connects to nothing");
    a.left = static_cast<uint16_t>(v);
    m_nMaxLeft = std::max(m_nMaxLeft, v);
  } else if (k == "notation") {
    if (l.toks.size() != 3 || !Number(l.toks[1].text, &v) || v == 0 || v > 0xFFFF)
      return Fail(l.number, "notation <id 1-65535> <text>");
    std::u16string text;
    if (!Utf16(l.number, l.toks[2].text, &text)) return false;
    if (text.size() > 120) return Fail(l.number, "notation too long");
    for (auto &n : a.notations)
      if (n.first == v) return Fail(l.number, "duplicate notation id");
    a.notations.emplace_back(static_cast<uint16_t>(v), text);
    // This count, like those of continuations and parts, is written as a single byte in the
    // record, hence the limit of 255.
    if (a.notations.size() > 255) return Fail(l.number, "too many notations");
  } else if (k == "cont") {
    for (size_t i = 1; i < l.toks.size(); ++i) a.cont.push_back(l.toks[i]);
    if (a.cont.size() > 255) return Fail(l.number, "too many continuations");
  } else if (k == "part") {
    if (l.toks.size() != 2) return Fail(l.number, "part <label>");
    // The label is not looked up yet, since it may belong to an aux further down; the line number
    // is kept for the error BuildFuz may raise.
    a.parts.emplace_back(l.number, l.toks[1].text);
    if (a.parts.size() > 255) return Fail(l.number, "too many parts");
  } else if (k == "nokey") {
    a.key = false;
  } else {
    return Fail(l.number, "unknown aux field " + k);
  }
  return true;
}

bool Compiler::Matrix(const Line &l, bool term) {
  // connect <rights...> : <lefts...> = <value>; terminate <rights...> : <columns...> = <value>
  size_t colon = 0, eq = 0;
  // Index 0 is the keyword, so 0 can mean "not found". In "connect a b : c = 2" the colon is token
  // 3 and the equals sign token 5, and 5 + 2 matches the 7 tokens.
  for (size_t i = 1; i < l.toks.size(); ++i) {
    if (!l.toks[i].quoted && l.toks[i].text == ":" && !colon) colon = i;
    if (!l.toks[i].quoted && l.toks[i].text == "=" && !eq) eq = i;
  }
  uint32_t v;
  // These bounds demand at least one right class, at least one entry between the separators, and
  // exactly one value at the end. The value is limited to 3 because a cell has two bits.
  if (!colon || !eq || colon < 2 || eq < colon + 2 || eq + 2 != l.toks.size() || !Number(l.toks[eq + 1].text, &v) ||
      v > 3)
    return Fail(l.number, std::string(term ? "terminate" : "connect") + " <rights> : <" +
                              (term ? "columns" : "lefts") + "> = <0-3>");
  Cell cell{l.number, {}, {}, static_cast<uint8_t>(v)};
  auto expand = [&](size_t from, size_t to, const char *kind, std::vector<uint16_t> *out) {
    for (size_t i = from; i < to; ++i) {
      const Tok &t = l.toks[i];
      if (!t.quoted && t.text == "*") {
        if (!strcmp(kind, "column")) {
          for (uint16_t c = 1; c <= 6; ++c) out->push_back(c);
        } else {
          // The star covers the named classes of the kind, wherever in the source they are
          // defined, since the first pass has read them all. Class numbers used without a name are
          // not included.
          for (auto &n : m_Names[kind]) out->push_back(static_cast<uint16_t>(n.second));
        }
        continue;
      }
      if (!strcmp(kind, "column")) {
        static const char *const cols[] = {"end", "text", "comma", "period", "question", "exclaim"};
        // 0 means no name matched, in which case the token is tried as a number: "comma" and "3"
        // both give column 3.
        uint32_t c = 0;
        for (uint32_t k = 0; k < 6; ++k)
          if (t.text == cols[k]) c = k + 1;
        if (!c && (!Number(t.text, &c) || c < 1 || c > 6)) return Fail(l.number, "unknown column " + t.text);
        out->push_back(static_cast<uint16_t>(c));
        continue;
      }
      uint32_t n;
      if (!Resolve(l.number, kind, t, 0xFFFF, &n)) return false;
      if (n == 0) return Fail(l.number, "class 0 has no row or column");
      out->push_back(static_cast<uint16_t>(n));
    }
    return true;
  };
  if (!expand(1, colon, "right", &cell.rows) || !expand(colon + 1, eq, term ? "column" : "left", &cell.cols))
    return false;
  // BuildMatrix writes cells without checking bounds, so every row and column listed here has to
  // count towards its dimensions.
  for (uint16_t r : cell.rows) m_nMaxRight = std::max<uint32_t>(m_nMaxRight, r);
  if (!term)
    for (uint16_t c : cell.cols) m_nMaxLeft = std::max<uint32_t>(m_nMaxLeft, c);
  (term ? m_Term : m_Conn).push_back(cell);
  return true;
}

// Stores the low 16 bits, high byte first, over bytes that must already exist. Larger values lose
// their upper bits without notice.
void Put16(std::vector<uint8_t> *b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 1] = static_cast<uint8_t>(v);
}
void Push16(std::vector<uint8_t> *b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v >> 8));
  b->push_back(static_cast<uint8_t>(v));
}
// Writes a zero byte, the length in bytes, then the units high byte first: a text of two units
// becomes 0, 4 and four bytes of text.
void PushText(std::vector<uint8_t> *b, const std::u16string &s) {
  b->push_back(0);
  b->push_back(static_cast<uint8_t>(s.size() * 2));
  for (char16_t u : s) Push16(b, u);
}

// Lays out a 12-byte header, an index of 16-bit offsets, then the entries group by group. Slot g
// of the index holds the end of group g, so group g runs from slot g-1 to slot g. If group 1 takes
// 11 bytes and group 2 is absent, the slots read 0, 11, 11.
bool Compiler::BuildKat(std::vector<uint8_t> *out) {
  uint32_t maxGroup = m_Groups.empty() ? 1 : m_Groups.rbegin()->first;
  uint32_t indexOff = 12, entryOff = indexOff + 2 * (maxGroup + 1);
  std::vector<uint8_t> &t = *out;
  t.assign(entryOff, 0);
  Put16(&t, 0, indexOff);
  Put16(&t, 4, entryOff);
  uint32_t count = 0;
  for (uint32_t g = 1; g <= maxGroup; ++g) {
    auto it = m_Groups.find(static_cast<uint16_t>(g));
    if (it != m_Groups.end()) {
      std::vector<Entry> entries = it->second;
      // The order is by UTF-16 unit value, which is independent of locale and of the order of
      // lines in the source.
      std::stable_sort(entries.begin(), entries.end(),
                       [](const Entry &a, const Entry &b) { return a.ending < b.ending; });
      for (const Entry &e : entries) {
        size_t bytes = 2 + e.ending.size() * 2 + 1 + 4 * e.items.size();
        if (t.size() >= 0xFFFF) return Fail(0, "the conjugation table passes 64 KB");
        t.push_back(static_cast<uint8_t>(bytes - 1));
        t.push_back(static_cast<uint8_t>(e.ending.size() * 2));
        for (char16_t u : e.ending) Push16(&t, u);
        t.push_back(static_cast<uint8_t>(e.items.size()));
        for (const Item &i : e.items) {
          t.push_back(i.attr);
          Push16(&t, i.right);
          t.push_back(i.form);
        }
        ++count;
      }
    }
    if (t.size() - entryOff > 0xFFFF) return Fail(0, "the conjugation table passes 64 KB");
    // Written for absent groups too; their end equals the previous one, which makes them empty
    // ranges.
    Put16(&t, indexOff + 2 * g, static_cast<uint32_t>(t.size() - entryOff));
  }
  if (count > 0xFFFF) return Fail(0, "too many conjugation entries");
  Put16(&t, 8, count);
  return true;
}

// Builds the auxiliary-word table as header, key index, string area and record area. Index entries
// and string references count from the start of the string area, record references from the start
// of the record area, so each part can be built before its final position is known.
bool Compiler::BuildFuz(std::vector<uint8_t> *out) {
  // Labels, continuations and parts.
  std::map<std::string, size_t> labels;
  for (size_t i = 0; i < m_Aux.size(); ++i) {
    const Aux &a = m_Aux[i];
    if (!a.label.empty() && !labels.emplace(a.label, i).second) return Fail(a.line, "duplicate aux label " + a.label);
  }
  for (Aux &a : m_Aux) {
    if (a.reading.empty()) return Fail(a.line, "an auxiliary word needs a reading");
    bool conj = a.flags & 0x40;
    if (conj && a.cont.empty()) return Fail(a.line, "a conjugating auxiliary word needs a group (cont)");
    for (const Tok &t : a.cont) {
      uint32_t v;
      if (!Resolve(a.line, conj ? "group" : "right", t, 0xFFFF, &v)) return false;
      if (conj && !m_Groups.count(static_cast<uint16_t>(v))) return Fail(a.line, "group " + t.text + " has no entries");
      // This can still raise the highest right class, which is why the matrices must be built
      // after this table.
      if (!conj) m_nMaxRight = std::max(m_nMaxRight, v);
      a.contValues.push_back(static_cast<uint16_t>(v));
    }
    for (auto &p : a.parts)
      if (!labels.count(p.second)) return Fail(p.first, "unknown aux label " + p.second);
  }

  // Keys in ascending order (stable for equal readings).
  std::vector<size_t> keys;
  // A nokey word gets no index entry but still gets a record, so other words can name it as a
  // part.
  for (size_t i = 0; i < m_Aux.size(); ++i)
    if (m_Aux[i].key) keys.push_back(i);
  std::stable_sort(keys.begin(), keys.end(), [&](size_t a, size_t b) { return m_Aux[a].reading < m_Aux[b].reading; });
  if (keys.size() > 0xFFFF) return Fail(0, "too many keys");

  // String area: key items, then every other string once.
  std::vector<uint8_t> str;
  std::vector<size_t> keyAt;
  for (size_t k : keys) {
    // Each key item is its text followed by a two-byte record offset. The items are kept out of
    // the strings map, so records refer to a separate copy of the reading that has no offset
    // behind it.
    keyAt.push_back(str.size());
    PushText(&str, m_Aux[k].reading);
    Push16(&str, 0);  // record pointer, filled below
  }
  std::map<std::u16string, size_t> strings;
  auto intern = [&](const std::u16string &s) {
    auto it = strings.find(s);
    if (it != strings.end()) return it->second;
    size_t at = str.size();
    PushText(&str, s);
    strings.emplace(s, at);
    return at;
  };
  std::vector<std::pair<size_t, std::vector<size_t>>> recStr;  // reading, notations
  for (const Aux &a : m_Aux) {
    std::vector<size_t> n;
    size_t r = intern(a.reading);
    for (auto &h : a.notations) n.push_back(intern(h.second));
    recStr.emplace_back(r, n);
  }

  // Record area.
  uint32_t recAt = 0;
  // Offsets are fixed before any record is written because a part may point to a later record. The
  // sum must match the bytes pushed below: 9 fixed bytes up to the notation count, then the lists
  // with their own counts. One notation, two continuations and no parts give 9 + 4 + 1 + 4 + 1 =
  // 19.
  for (Aux &a : m_Aux) {
    a.recOff = recAt;
    recAt += static_cast<uint32_t>(9 + 4 * a.notations.size() + 1 + 2 * a.contValues.size() + 1 + 4 * a.parts.size());
  }
  uint32_t indexOff = 12, strOff = indexOff + 2 * static_cast<uint32_t>(keys.size());
  uint32_t recOff = strOff + static_cast<uint32_t>(str.size());
  if (strOff > 0xFFFF || recOff > 0xFFFF || str.size() > 0xFFFF) return Fail(0, "the auxiliary-word table passes 64 KB");
  // Where a record starts must fit 16 bits counted from the start of the table, since Run reports
  // labels that way.
  for (const Aux &a : m_Aux)
    if (recOff + a.recOff >= 0xFFFF) return Fail(a.line, "the auxiliary-word table passes 64 KB");
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keyAt[i] > 0xFFFF) return Fail(0, "the string area passes 64 KB");
    // Skips the two leading bytes and the text: for a three-unit reading at 0 the offset goes to
    // byte 8, and the next key item starts at 10.
    size_t ptr = keyAt[i] + 2 + m_Aux[keys[i]].reading.size() * 2;
    Put16(&str, ptr, m_Aux[keys[i]].recOff);
  }
  std::vector<uint8_t> rec;
  for (size_t i = 0; i < m_Aux.size(); ++i) {
    const Aux &a = m_Aux[i];
    rec.push_back(0);
    rec.push_back(a.flags);
    rec.push_back(a.cost);
    rec.push_back(a.particle);
    Push16(&rec, a.left);
    if (recStr[i].first > 0xFFFF) return Fail(a.line, "the string area passes 64 KB");
    Push16(&rec, static_cast<uint32_t>(recStr[i].first));
    rec.push_back(static_cast<uint8_t>(a.notations.size()));
    for (size_t n = 0; n < a.notations.size(); ++n) {
      if (recStr[i].second[n] > 0xFFFF) return Fail(a.line, "the string area passes 64 KB");
      Push16(&rec, static_cast<uint32_t>(recStr[i].second[n]));
      Push16(&rec, a.notations[n].first);
    }
    rec.push_back(static_cast<uint8_t>(a.contValues.size()));
    for (uint16_t c : a.contValues) Push16(&rec, c);
    rec.push_back(static_cast<uint8_t>(a.parts.size()));
    for (auto &p : a.parts) {
      // The label was checked at the top, so the subscript finds it and does not insert a new one.
      const Aux &part = m_Aux[labels[p.second]];
      if (part.reading.size() > 0xFF) return Fail(p.first, "part reading too long");
      rec.push_back(static_cast<uint8_t>(part.reading.size()));
      Push16(&rec, part.recOff);
      rec.push_back(0);
    }
  }
  std::vector<uint8_t> &t = *out;
  t.assign(12, 0);
  Put16(&t, 0, indexOff);
  Put16(&t, 2, strOff);
  Put16(&t, 4, recOff);
  Put16(&t, 8, static_cast<uint32_t>(keys.size()));
  Put16(&t, 10, static_cast<uint32_t>(std::min<size_t>(m_Aux.size(), 0xFFFF)));
  for (size_t i = 0; i < keys.size(); ++i) Push16(&t, static_cast<uint32_t>(keyAt[i]));
  t.insert(t.end(), str.begin(), str.end());
  t.insert(t.end(), rec.begin(), rec.end());
  return true;
}

// Packs four two-bit cells into a byte, first column in the highest bits, with each row starting
// on a new byte. Cells that no line mentions stay 0.
void Compiler::BuildMatrix(std::vector<uint8_t> *out, bool term) {
  uint32_t rows = std::max(m_nRows, m_nMaxRight);
  // At least one column is kept, so a row never has zero bytes even when no left class is used.
  uint32_t cols = term ? 6 : std::max<uint32_t>(m_nMaxLeft, 1);
  uint32_t rowBytes = (cols + 3) / 4;
  std::vector<uint8_t> &t = *out;
  t.assign(12 + static_cast<size_t>(rows) * rowBytes, 0);
  Put16(&t, 4, 12);
  Put16(&t, 8, rows);
  Put16(&t, 10, rowBytes);
  for (const Cell &c : term ? m_Term : m_Conn) {
    for (uint16_t r : c.rows) {
      for (uint16_t col : c.cols) {
        // For six columns a row takes 2 bytes, so row 2, column 6 lands in byte 12 + 2 + 1 = 15
        // with a shift of 4.
        size_t at = 12 + static_cast<size_t>(r - 1) * rowBytes + (col - 1) / 4;
        int shift = (3 - (col - 1) % 4) * 2;
        // The old bits are cleared first, so a later line replaces an earlier one: a general rule
        // with "*" can be followed by its exceptions.
        t[at] = static_cast<uint8_t>((t[at] & ~(3 << shift)) | c.value << shift);
      }
    }
  }
}

bool Compiler::Build(std::vector<uint8_t> *image) {
  std::vector<uint8_t> kat, fuz, con, trm;
  // Both must finish before the matrices, which take their size from the class maxima, and
  // BuildFuz also needs the groups that the second pass collected.
  if (!BuildKat(&kat) || !BuildFuz(&fuz)) return false;
  if (std::max(m_nRows, m_nMaxRight) > 0xFFFF || m_nMaxLeft > 0xFFFF) return Fail(0, "class numbers pass 65535");
  BuildMatrix(&con, false);
  BuildMatrix(&trm, true);
  std::vector<uint8_t> &img = *image;
  img.assign(64, 0);
  std::memcpy(img.data(), "GDIC", 4);
  img[14] = m_nDicNo;
  img[15] = m_nCode;
  auto place = [&](size_t field, const std::vector<uint8_t> &table) {
    // Padding comes before the offset is taken, so each table starts at an even position; the
    // first one follows the 64-byte header directly.
    if (img.size() % 2) img.push_back(0);
    uint32_t at = static_cast<uint32_t>(img.size());
    for (int i = 0; i < 4; ++i) img[field + i] = static_cast<uint8_t>(at >> (24 - 8 * i));
    img.insert(img.end(), table.begin(), table.end());
  };
  place(32, kat);
  place(36, fuz);
  place(40, con);
  place(44, trm);
  uint32_t size = static_cast<uint32_t>(img.size());
  for (int i = 0; i < 4; ++i) img[48 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  return true;
}

// Meant for one call per object, as lines, names and tables pile up in the members. The first
// failure stops both passes, and *symbols is written only on success.
bool Compiler::Run(std::string_view source, std::vector<uint8_t> *image, std::string *error, Symbols *symbols) {
  bool ok = Split(source);
  // First pass: header values and names.
  for (size_t i = 0; ok && i < m_Lines.size(); ++i) {
    const Line &l = m_Lines[i];
    const Tok &k = l.toks[0];
    if (k.quoted) continue;
    if (k.text == "code" || k.text == "dictionary" || k.text == "rows") ok = Header(l);
    else if (k.text == "class") ok = Class(l);
  }
  // Second pass: blocks and matrices.
  for (size_t i = 0; ok && i < m_Lines.size(); ++i) {
    const Line &l = m_Lines[i];
    const Tok &k = l.toks[0];
    if (IsTopLevel(k)) {
      // Any top-level line closes the open block, even a class line, so an ending or aux field
      // after it is an unknown directive until a new block starts.
      m_nBlock = 0;
      if (k.text == "conj") {
        uint32_t g;
        if (l.toks.size() != 2) ok = Fail(l.number, "conj <group>");
        else if ((ok = Resolve(l.number, "group", l.toks[1], 0xFFFF, &g)) && g == 0) ok = Fail(l.number, "group 0");
        if (ok) {
          m_nGroup = static_cast<uint16_t>(g);
          // The subscript alone creates the group, so it counts towards the index size before any
          // ending line arrives.
          m_Groups[m_nGroup];
          m_nBlock = 1;
        }
      } else if (k.text == "aux") {
        if (l.toks.size() < 2 || l.toks.size() > 3) {
          ok = Fail(l.number, "aux <reading> [label]");
        } else {
          Aux a;
          a.line = l.number;
          ok = Utf16(l.number, l.toks[1].text, &a.reading);
          if (l.toks.size() == 3) a.label = l.toks[2].text;
          m_Aux.push_back(a);
          m_nBlock = 2;
        }
      } else if (k.text == "connect" || k.text == "terminate") {
        ok = Matrix(l, k.text == "terminate");
      }
      continue;
    }
    if (m_nBlock == 1) ok = ConjLine(l);
    else if (m_nBlock == 2) ok = AuxLine(l);
    else ok = Fail(l.number, "unknown directive " + k.text);
  }
  if (ok) ok = Build(image);
  if (!ok) {
    if (error) *error = m_Error;
    return false;
  }
  if (symbols) {
    *symbols = m_Names;
    uint32_t recBase = 0;
    // Record offsets from the auxiliary-word table.
    uint32_t fuz = static_cast<uint32_t>((*image)[36]) << 24 | (*image)[37] << 16 | (*image)[38] << 8 | (*image)[39];
    // Bytes 4 and 5 of the table hold the start of its record area. With 300 there and a record
    // offset of 19, the label is reported as 319.
    recBase = static_cast<uint32_t>((*image)[fuz + 4] << 8 | (*image)[fuz + 5]);
    for (const Aux &a : m_Aux)
      if (!a.label.empty()) (*symbols)["aux"][a.label] = recBase + a.recOff;
  }
  return true;
}

}  // namespace

// Works on a local buffer and swaps it in at the end, so a failed compilation leaves the caller's
// image as it was. error and symbols may be null, image may not.
bool Compile(std::string_view source, std::vector<uint8_t> *image, std::string *error, Symbols *symbols) {
  std::vector<uint8_t> out;
  Compiler c;
  if (!c.Run(source, &out, error, symbols)) return false;
  image->swap(out);
  return true;
}

bool CompileFile(const std::string &path, std::vector<uint8_t> *image, std::string *error, Symbols *symbols) {
  // Binary mode hands over the bytes unchanged; Split treats the carriage return of CRLF line ends
  // as a blank.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string local;
  if (!Compile(text.str(), image, &local, symbols)) {
    if (error) *error = path + ": " + local;
    return false;
  }
  return true;
}

bool WriteImage(const std::string &path, const std::vector<uint8_t> &image, std::string *error) {
  QSaveFile save;
  if (save.Begin(path.c_str()) != 0) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  // The order of the two calls matters: Commit is not reached when writing fails, so an incomplete
  // image is not committed.
  if (QELWriteFile(save.GetFile(), image.data(), static_cast<uint32_t>(image.size())) != 0 || save.Commit() != 0) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace zvgrammar
