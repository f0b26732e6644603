// zv-mkjapanesenames: builds the engine bundle's name tables and grade-change list from
// KANJIDIC2 (the kanjidic-xml package).
//
//   zv-mkjapanesenames --source <kanjidic2.xml[.gz]> --names <JapaneseNames.plist>
//                      --moves <gakunen-changes-2017.txt> --changes <GakunenChanges.plist>
//
// JapaneseNames: "FIRST_TABLE" the kanji of KANJIDIC2 grade 9 (jinmeiyou kanji),
// "SECOND_TABLE" those of grade 10 (jinmeiyou variants of joyo kanji), in file order.
// GakunenChanges: "changes_2017" with "Grade-1" to "Grade-6", each with "ADDITIONS" (the
// kanji the 2017 curriculum moved into the grade) and "DELETIONS" (those it moved out), from
// the hand-entered list of moves (format in gakunen-changes-2017.txt).
#include "ZvArgs.h"
#include "ZvDurable.h"
#include <libxml/xmlreader.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ZvPlist.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zv-mkjapanesenames --source <kanjidic2.xml[.gz]> --names <plist> --moves <txt> --changes <plist>\n");
  return 2;
}

std::string Text(xmlTextReaderPtr r) {
  xmlChar *t = xmlTextReaderReadString(r);
  std::string s = t ? reinterpret_cast<const char *>(t) : "";
  xmlFree(t);
  return s;
}

bool ReadGrades(const std::string &path, std::vector<std::string> &first, std::vector<std::string> &second) {
  xmlTextReaderPtr r = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET);
  if (!r) return false;
  std::string literal;
  int ret;
  while ((ret = xmlTextReaderRead(r)) == 1) {
    if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT) continue;
    const char *name = reinterpret_cast<const char *>(xmlTextReaderConstName(r));
    if (std::strcmp(name, "literal") == 0) {
      literal = Text(r);
    } else if (std::strcmp(name, "grade") == 0) {
      std::string g = Text(r);
      if (g == "9") first.push_back(literal);
      else if (g == "10") second.push_back(literal);
    }
  }
  xmlFreeTextReader(r);
  return ret == 0;
}

ZvPlistValue Strings(const std::vector<std::string> &list) {
  ZvPlistValue::Array a;
  for (const std::string &s : list) a.push_back(ZvPlistValue::string(s));
  return ZvPlistValue::array(std::move(a));
}

// One UTF-8 character a string each.
std::vector<std::string> Characters(const std::string &s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// The moves file as "changes_2017"; false for a line that is not "<new> <old|-> <kanji>".
bool ReadMoves(const std::string &path, ZvPlistValue *changes) {
  std::ifstream in(path);
  if (!in) return false;
  std::map<int, std::vector<std::string>> additions, deletions;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string to, from, kanji, rest;
    if (!(ls >> to >> from >> kanji) || (ls >> rest) || to.size() != 1 || to[0] < '1' || to[0] > '6' ||
        (from != "-" && (from.size() != 1 || from[0] < '1' || from[0] > '6' || from == to)))
      return false;
    for (const std::string &k : Characters(kanji)) {
      additions[to[0] - '0'].push_back(k);
      if (from != "-") deletions[from[0] - '0'].push_back(k);
    }
  }
  *changes = ZvPlistValue::dictionary();
  for (int g = 1; g <= 6; ++g) {
    ZvPlistValue grade = ZvPlistValue::dictionary();
    grade.set("ADDITIONS", Strings(additions[g]));
    grade.set("DELETIONS", Strings(deletions[g]));
    changes->set("Grade-" + std::to_string(g), std::move(grade));
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::string source, names, changes, moves;
  ZvArgs args("zv-mkjapanesenames");
  args.option("--source", &source, "<kanjidic2.xml[.gz]>")
      .option("--names", &names, "<plist>")
      .option("--moves", &moves, "<txt>")
      .option("--changes", &changes, "<plist>");
  if (!args.parse(argc, argv) || source.empty() || names.empty() || changes.empty() || moves.empty()) return Usage();
  std::vector<std::string> first, second;
  if (!ReadGrades(source, first, second) || first.empty()) {
    std::fprintf(stderr, "zv-mkjapanesenames: cannot read %s\n", source.c_str());
    return 1;
  }
  ZvPlistValue tables = ZvPlistValue::dictionary();
  tables.set("FIRST_TABLE", Strings(first));
  tables.set("SECOND_TABLE", Strings(second));
  ZvPlistValue moved;
  if (!ReadMoves(moves, &moved)) {
    std::fprintf(stderr, "zv-mkjapanesenames: %s is not a list of grade moves\n", moves.c_str());
    return 1;
  }
  ZvPlistValue grades = ZvPlistValue::dictionary();
  grades.set("changes_2017", std::move(moved));
  if (!ZvPlistWriteFile(names, tables, ZvPlistFormat::XML) || !ZvPlistWriteFile(changes, grades, ZvPlistFormat::XML)) {
    std::fprintf(stderr, "zv-mkjapanesenames: cannot write the output\n");
    return 1;
  }
  return ZvShareWithEveryUser({names, changes}) ? 0 : 1;
}
