// zv-mkjapanesenames: builds the engine bundle's name tables and grade-change list from
// KANJIDIC2 (the kanjidic-xml package).
//
//   zv-mkjapanesenames --source <kanjidic2.xml[.gz]> --names <JapaneseNames.plist>
//                      --changes <GakunenChanges.plist>
//
// JapaneseNames: "FIRST_TABLE" the kanji of KANJIDIC2 grade 9 (jinmeiyou kanji),
// "SECOND_TABLE" those of grade 10 (jinmeiyou variants of joyo kanji), in file order.
// GakunenChanges: "changes_2017" present and empty, because the dictionary's grades
// already follow the 2017 curriculum.
#include <libxml/xmlreader.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ZvPlist.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: zv-mkjapanesenames --source <kanjidic2.xml[.gz]> --names <plist> --changes <plist>\n");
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

}  // namespace

int main(int argc, char **argv) {
  std::string source, names, changes;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--source") source = argv[i + 1];
    else if (opt == "--names") names = argv[i + 1];
    else if (opt == "--changes") changes = argv[i + 1];
    else return Usage();
  }
  if (source.empty() || names.empty() || changes.empty() || argc % 2 == 0) return Usage();
  std::vector<std::string> first, second;
  if (!ReadGrades(source, first, second) || first.empty()) {
    std::fprintf(stderr, "zv-mkjapanesenames: cannot read %s\n", source.c_str());
    return 1;
  }
  ZvPlistValue tables = ZvPlistValue::dictionary();
  tables.set("FIRST_TABLE", Strings(first));
  tables.set("SECOND_TABLE", Strings(second));
  ZvPlistValue grades = ZvPlistValue::dictionary();
  grades.set("changes_2017", ZvPlistValue::dictionary());
  if (!ZvPlistWriteFile(names, tables, ZvPlistFormat::XML) || !ZvPlistWriteFile(changes, grades, ZvPlistFormat::XML)) {
    std::fprintf(stderr, "zv-mkjapanesenames: cannot write the output\n");
    return 1;
  }
  return 0;
}
