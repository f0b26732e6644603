// zv-mkcharlists: the character palette's category lists.
//   --names NamesList.txt --category-out Category.plist
//   --emoji emoji-test.txt --emoji-out Emoji.plist
//   --annotations ja.xml [--annotations-derived ja.xml] --emoji-names-out EmojiName.strings
// Category.plist: one category per block of the list below, its members from NamesList.txt,
// each "@" subheader a titled group. Emoji.plist: one category per emoji group (Component
// left out), a row break per subgroup, fully-qualified sequences without skin-tone modifiers.
// EmojiName.strings: the Japanese short names ("tts" annotations) of CLDR, the derived
// annotations (sequences, skin tones) after the plain ones, as a strings table.
#include "ZvArgs.h"
#include "ZvDurable.h"
#include "ZvPlist.h"
#include "ZvUnicode.h"

#include <cctype>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// first is the block's starting code point and must equal the one in the block's "@@" line, or
// MakeCategories fails.
struct Block {
  unsigned first;
  const char *name;  // Japanese name shown in the list
};

// The blocks the palette offers, in list order.
const Block kBlocks[] = {
    {0x3000, "和文記号"},       {0x2190, "矢印"},           {0x2200, "数学記号"},   {0x2500, "罫線"},
    {0x25A0, "図形"},           {0x2600, "その他の記号"},   {0x2700, "装飾記号"},   {0x2460, "囲み英数字"},
    {0x3200, "囲みCJK文字・月"}, {0x3300, "単位記号"},       {0x2100, "文字様記号"}, {0x2150, "数字の形"},
    {0x20A0, "通貨記号"},       {0x2000, "一般句読点"},     {0x0370, "ギリシャ文字"}, {0x0400, "キリル文字"},
    {0x0080, "ラテン文字補助"}, {0xFF00, "全角・半角形"},
};

std::string Utf8(unsigned c) {
  char b[6];
  return std::string(b, static_cast<size_t>(ZvUTF8Put(c, b)));
}

// Neighbouring separators give empty parts, which keeps the column positions; a separator at the
// very end adds none. "@<tab><tab>x" gives three parts, "a<tab>" one.
std::vector<std::string> Split(const std::string &line, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string part;
  while (std::getline(ss, part, sep)) out.push_back(part);
  return out;
}

// The limit of six digits keeps the std::stoul calls that follow within range, and the digit test
// keeps them from throwing.
bool IsHex(const std::string &s) {
  if (s.empty() || s.size() > 6) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Spaces and format characters make no icon.
bool IsBlank(const std::string &utf8) {
  // Compared with the whole string, so an emoji sequence that merely contains a U+200D joiner does
  // not count as blank.
  static const char *blanks[] = {" ", "\u00A0", "\u3000", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
                                 "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u200B", "\u200C", "\u200D",
                                 "\u200E", "\u200F"};
  for (const char *b : blanks)
    if (utf8 == b) return true;
  return false;
}

// Builds one category dictionary for both plists. Members are plain strings, or dictionaries with
// their own "Characters" for titled groups. Without a usable symbol the "Symbol" key is left out.
ZvPlistValue Category(const std::string &ja, const std::string &en, ZvPlistValue::Array members, const char *font) {
  ZvPlistValue c = ZvPlistValue::dictionary();
  c.set("Names", ZvPlistValue::array({ZvPlistValue::string(ja), ZvPlistValue::string(en)}));
  // The symbol: the first member, looking into the first group when the list opens with one.
  for (const ZvPlistValue &m : members) {
    const ZvPlistValue *s = &m;
    if (m.dictionaryValue()) {
      const ZvPlistValue *inner = m.get("Characters");
      // Just the group's first character is considered; if it is blank, the search goes on with
      // the next member of the category.
      s = inner && inner->arrayValue() && !inner->arrayValue()->empty() ? &inner->arrayValue()->front() : nullptr;
    }
    // A leading newline marks a row break from MakeEmoji, which cannot serve as a symbol.
    if (s && s->stringValue() && (*s->stringValue())[0] != '\n' && !IsBlank(*s->stringValue())) {
      c.set("Symbol", *s);
      break;
    }
  }
  if (font) c.set("FontName", ZvPlistValue::string(font));
  // Moving the members comes last, because the symbol search above points into them.
  c.set("Characters", ZvPlistValue::array(std::move(members)));
  return c;
}

// Works in two passes: the names file is read into one slot per entry of kBlocks, then the slots
// are written in table order. The order of blocks in the file therefore has no effect on the list.
bool MakeCategories(const std::string &namesPath, const std::string &out) {
  std::ifstream in(namesPath);
  if (!in) {
    std::fprintf(stderr, "zv-mkcharlists: cannot read %s\n", namesPath.c_str());
    return false;
  }
  // A block's members: the characters ahead of the first subheader, then one titled part
  // per subheader.
  struct Part {
    std::string title;
    ZvPlistValue::Array members;
  };
  struct Built {
    std::string en;
    std::vector<Part> parts;
    bool found = false;
  };
  // Runs parallel to kBlocks by index. Its size never changes afterwards, so current may point
  // into it.
  std::vector<Built> built(std::size(kBlocks));
  Built *current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("@@\t", 0) == 0) {
      std::vector<std::string> f = Split(line, '\t');
      // Cleared at every block header, so that the lines of a block missing from the table are
      // passed over until the next header.
      current = nullptr;
      if (f.size() < 3 || !IsHex(f[1])) continue;
      unsigned first = static_cast<unsigned>(std::stoul(f[1], nullptr, 16));
      for (size_t i = 0; i < std::size(kBlocks); ++i)
        if (kBlocks[i].first == first) {
          current = &built[i];
          current->found = true;
          current->en = f[2];
          // "C1 Controls and Latin-1 Supplement (Latin-1 Supplement)": the short name.
          if (size_t open = f[2].rfind(" ("); open != std::string::npos && f[2].back() == ')')
            current->en = f[2].substr(open + 2, f[2].size() - open - 3);
          // Starts with one untitled part for characters ahead of any subheader. This also
          // guarantees that parts.back() and parts.front() below have something to return.
          current->parts.assign(1, Part());
        }
      continue;
    }
    if (!current) continue;
    if (line.rfind("@\t", 0) == 0) {
      // A subheader: "@\t\tTitle"
      std::string title = line.substr(line.find_first_not_of('\t', 1));
      current->parts.push_back(Part{title, {}});
      continue;
    }
    std::vector<std::string> f = Split(line, '\t');
    // Character lines look like "2190<tab>LEFTWARDS ARROW". Annotation lines start with a tab, so
    // their first part is empty and fails IsHex, as does a notice line starting "@+". Names in
    // angle brackets, such as "<control>", stand for code points without a character to show.
    if (f.size() < 2 || !IsHex(f[0]) || f[1].empty() || f[1][0] == '<') continue;
    current->parts.back().members.push_back(ZvPlistValue::string(Utf8(static_cast<unsigned>(std::stoul(f[0], nullptr, 16)))));
  }
  ZvPlistValue::Array list;
  for (size_t i = 0; i < built.size(); ++i) {
    // A missing block stops the run before anything is written, rather than giving a shorter list.
    if (!built[i].found) {
      std::fprintf(stderr, "zv-mkcharlists: block %04X not found\n", kBlocks[i].first);
      return false;
    }
    // Groups left empty (every member reserved) are dropped.
    ZvPlistValue::Array members = std::move(built[i].parts.front().members);
    // Part 0 is the untitled one, whose characters already stand directly in members; the titled
    // parts follow as nested dictionaries.
    for (size_t p = 1; p < built[i].parts.size(); ++p) {
      Part &part = built[i].parts[p];
      if (part.members.empty()) continue;
      ZvPlistValue g = ZvPlistValue::dictionary();
      g.set("GroupName", ZvPlistValue::string(part.title));
      g.set("Characters", ZvPlistValue::array(std::move(part.members)));
      members.push_back(std::move(g));
    }
    list.push_back(Category(kBlocks[i].name, built[i].en, std::move(members), nullptr));
  }
  return ZvPlistWriteFile(out, ZvPlistValue::array(std::move(list)), ZvPlistFormat::XML);
}

struct EmojiGroup {
  const char *en;
  const char *ja;
};
// The English names are matched exactly against the "# group: " lines. Their number is also the
// number of categories MakeEmoji insists on.
const EmojiGroup kEmojiGroups[] = {
    {"Smileys & Emotion", "顔と感情"}, {"People & Body", "人と体"},       {"Animals & Nature", "動物と自然"},
    {"Food & Drink", "食べ物と飲み物"}, {"Travel & Places", "旅行と場所"}, {"Activities", "アクティビティ"},
    {"Objects", "物"},                  {"Symbols", "記号"},               {"Flags", "旗"},
};

bool MakeEmoji(const std::string &testPath, const std::string &out) {
  std::ifstream in(testPath);
  if (!in) {
    std::fprintf(stderr, "zv-mkcharlists: cannot read %s\n", testPath.c_str());
    return false;
  }
  ZvPlistValue::Array list;
  ZvPlistValue::Array members;
  std::string group;
  bool inGroup = false, firstSubgroup = true;
  // Closes the group read so far. It runs at each new group header and once more after the loop,
  // since no header follows the last group. A group not in the table adds no category, and its
  // members are discarded.
  auto finish = [&] {
    if (!inGroup) return;
    for (const EmojiGroup &g : kEmojiGroups)
      if (group == g.en) list.push_back(Category(g.ja, g.en, std::move(members), "NotoColorEmoji"));
    members.clear();
  };
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("# group: ", 0) == 0) {
      finish();
      group = line.substr(9);
      inGroup = group != "Component";
      firstSubgroup = true;
      continue;
    }
    // The break goes in front of every subgroup but the first, so a category neither opens nor
    // closes with an empty row. Group and subgroup lines begin with '#', so they must be tested
    // before the comment skip below.
    if (line.rfind("# subgroup: ", 0) == 0) {
      if (inGroup && !firstSubgroup) members.push_back(ZvPlistValue::string("\n"));
      firstSubgroup = false;
      continue;
    }
    if (!inGroup || line.empty() || line[0] == '#') continue;
    size_t semi = line.find(';');
    // Searching from the semicolon looks at the status column. "minimally-qualified" and
    // "unqualified" do not contain the text, so those lines drop out.
    if (semi == std::string::npos || line.find("fully-qualified", semi) == std::string::npos) continue;
    std::string text;
    bool toned = false;
    for (const std::string &cp : Split(line.substr(0, semi), ' ')) {
      // The padding before the semicolon yields empty parts, which are skipped here.
      if (!IsHex(cp)) continue;
      unsigned c = static_cast<unsigned>(std::stoul(cp, nullptr, 16));
      // One modifier from U+1F3FB to U+1F3FF anywhere drops the whole sequence: "1F44B" is kept,
      // "1F44B 1F3FB" is not.
      toned = toned || (c >= 0x1F3FB && c <= 0x1F3FF);
      text += Utf8(c);
    }
    if (!toned && !text.empty()) members.push_back(ZvPlistValue::string(text));
  }
  finish();
  // A group that was renamed or is absent from the source shows up here as a short count, and no
  // file is written.
  if (list.size() != std::size(kEmojiGroups)) {
    std::fprintf(stderr, "zv-mkcharlists: %zu of %zu emoji groups found\n", list.size(), std::size(kEmojiGroups));
    return false;
  }
  return ZvPlistWriteFile(out, ZvPlistValue::array(std::move(list)), ZvPlistFormat::XML);
}

}  // namespace

// The text of an XML element with the five predefined entities and character references
// decoded.
std::string XmlText(const std::string &s) {
  std::string out;
  // Each reference is decoded once and its result is not scanned again, so "&amp;lt;" becomes
  // "&lt;" and not "<".
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t end = s.find(';', i);
    if (end == std::string::npos) {
      out += s[i];
      continue;
    }
    std::string e = s.substr(i + 1, end - i - 1);
    // Zero means "not recognised". An unknown entity or a number beyond U+10FFFF then keeps its
    // '&', and the rest is copied as ordinary text.
    unsigned long c = 0;
    if (e == "amp") c = '&';
    else if (e == "lt") c = '<';
    else if (e == "gt") c = '>';
    else if (e == "quot") c = '"';
    else if (e == "apos") c = '\'';
    else if (e.size() > 2 && e[0] == '#' && (e[1] == 'x' || e[1] == 'X')) c = std::strtoul(e.c_str() + 2, nullptr, 16);
    else if (e.size() > 1 && e[0] == '#') c = std::strtoul(e.c_str() + 1, nullptr, 10);
    if (c == 0 || c > 0x10FFFF) {
      out += s[i];
      continue;
    }
    out += Utf8(static_cast<unsigned>(c));
    // Resumes at the ';', which the loop's increment steps over. For "&#x1F44D;" the part between
    // is "#x1F44D", read in base 16 from its third character.
    i = end;
  }
  return out;
}

// The "tts" annotations of a CLDR annotations file, in file order.
bool ReadAnnotations(const std::string &path, std::vector<std::pair<std::string, std::string>> *out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zv-mkcharlists: cannot read %s\n", path.c_str());
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    // Works line by line, so an element is found when it lies on one line with cp as its first
    // attribute. A file without such lines adds nothing and still succeeds.
    size_t a = line.find("<annotation cp=\"");
    if (a == std::string::npos || line.find("type=\"tts\"") == std::string::npos) continue;
    // 16 is the length of the text searched for above, up to and including the opening quote. If
    // the closing quote is missing, cpEnd is npos, the two searches from there also give npos, and
    // the line is skipped.
    size_t cpStart = a + 16, cpEnd = line.find('"', cpStart);
    size_t textStart = line.find('>', cpEnd), textEnd = line.find("</annotation>", cpEnd);
    if (cpEnd == std::string::npos || textStart == std::string::npos || textEnd == std::string::npos || textEnd < textStart)
      continue;
    out->emplace_back(XmlText(line.substr(cpStart, cpEnd - cpStart)), XmlText(line.substr(textStart + 1, textEnd - textStart - 1)));
  }
  return true;
}

// Escapes quotes and backslashes for the strings table. Going byte by byte is fine for UTF-8,
// whose multi-byte characters contain neither value.
std::string Quoted(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Entries keep the order of the files and of the lines within them; repeated keys are not merged.
bool MakeEmojiNames(const std::vector<std::string> &files, const std::string &outPath) {
  std::vector<std::pair<std::string, std::string>> names;
  for (const std::string &f : files)
    if (!ReadAnnotations(f, &names)) return false;
  std::string text = "/* Emoji names: CLDR annotations (Unicode, Inc.; see NOTICE.unicode). */\n";
  for (const auto &[emoji, name] : names) {
    if (emoji.empty() || name.empty()) continue;
    text += Quoted(emoji) + " = " + Quoted(name) + ";\n";
  }
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing before the test flushes the buffer, so a failed open, write or flush all show in the
  // stream's state.
  out.close();
  if (!out) {
    std::fprintf(stderr, "zv-mkcharlists: cannot write %s\n", outPath.c_str());
    return false;
  }
  return true;
}

int main(int argc, char **argv) {
  std::string names, categoryOut, emoji, emojiOut, emojiNamesOut;
  std::vector<std::string> annotations;
  // Both annotation options append to one list, so the order on the command line decides the order
  // in the table: the plain file has to be given first.
  auto annotation = [&](const std::string &v) {
    annotations.push_back(v);
    return true;
  };
  ZvArgs args("zv-mkcharlists");
  args.option("--names", &names, "<NamesList.txt>")
      .option("--category-out", &categoryOut, "<file>")
      .option("--emoji", &emoji, "<emoji-test.txt>")
      .option("--emoji-out", &emojiOut, "<file>")
      .option("--annotations", annotation, "<xml>")
      .option("--annotations-derived", annotation, "<xml>")
      .option("--emoji-names-out", &emojiNamesOut, "<file>");
  if (!args.parse(argc, argv)) {
    std::fprintf(stderr, "%s\n", args.error().c_str());
    return 2;
  }
  if (!names.empty() && !MakeCategories(names, categoryOut)) return 1;
  if (!emoji.empty() && !MakeEmoji(emoji, emojiOut)) return 1;
  if (!annotations.empty() && !emojiNamesOut.empty() && !MakeEmojiNames(annotations, emojiNamesOut)) return 1;
  for (const std::string *out : {&categoryOut, &emojiOut, &emojiNamesOut})
    if (!out->empty() && !ZvShareWithEveryUser({*out})) return 1;
  return 0;
}
