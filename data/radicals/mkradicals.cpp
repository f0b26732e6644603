// zv-mkradicals: builds the radical attributes ("RadicalAttributes.plist") from KANJIDIC2
// (the kanjidic-xml package) and the Kangxi radicals of the Unicode data (CJKRadicals.txt).
//
//   zv-mkradicals --kanjidic <kanjidic2.xml[.gz]> --radicals <CJKRadicals.txt> --output <file>
//
// One entry per Kangxi radical 1 to 214 that CJKRadicals.txt maps to a unified ideograph,
// keyed by the radical code (number x 16, form 0) as "%04u":
//   Names   the radical names (rad_name) of the KANJIDIC2 characters filed under the
//           radical (classical radical), in file order, in hiragana (KANJIDIC2 writes a
//           few in katakana: "ノ", "ケモノ"); for a radical without any, the kun
//           stems and then the on readings (in hiragana) of the radical's ideograph; for one
//           without readings either, the ideograph itself
//   Stroke  the ideograph's stroke count in KANJIDIC2 (the first one given); for an
//           ideograph KANJIDIC2 does not list (radical 63's 戶), the fewest strokes of the
//           characters filed under the radical
//   Face    the ideograph
// Keys are written in ascending order, so the same sources always give the same file.
#include "ZvArgs.h"
#include "ZvDurable.h"
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ZvLog.h"
#include "ZvPlist.h"
#include "ZvUnicode.h"

namespace {

struct Kanji {
  int classical = 0;
  int strokes = 0;
  std::vector<std::string> on, kun, radNames;
};

std::string Text(xmlTextReaderPtr r) {
  xmlChar *t = xmlTextReaderReadString(r);
  std::string s = t ? reinterpret_cast<const char *>(t) : "";
  xmlFree(t);
  return s;
}

std::string Attr(xmlTextReaderPtr r, const char *name) {
  xmlChar *t = xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar *>(name));
  std::string s = t ? reinterpret_cast<const char *>(t) : "";
  xmlFree(t);
  return s;
}

// Characters in file order, by literal.
bool ParseKanjidic(const std::string &path, std::vector<std::pair<std::string, Kanji>> *out, std::string *error) {
  xmlTextReaderPtr r = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET);
  if (!r) {
    *error = "cannot read " + path;
    return false;
  }
  std::string literal;
  Kanji cur;
  bool inChar = false;
  int ret;
  while ((ret = xmlTextReaderRead(r)) == 1) {
    const int type = xmlTextReaderNodeType(r);
    const char *name = reinterpret_cast<const char *>(xmlTextReaderConstName(r));
    if (type == XML_READER_TYPE_END_ELEMENT) {
      if (inChar && std::strcmp(name, "character") == 0) {
        if (!literal.empty()) out->emplace_back(literal, cur);
        literal.clear();
        cur = Kanji();
        inChar = false;
      }
      continue;
    }
    if (type != XML_READER_TYPE_ELEMENT) continue;
    if (std::strcmp(name, "character") == 0) {
      inChar = true;
    } else if (!inChar) {
      continue;
    } else if (std::strcmp(name, "literal") == 0) {
      literal = Text(r);
    } else if (std::strcmp(name, "rad_value") == 0) {
      if (Attr(r, "rad_type") == "classical") cur.classical = std::atoi(Text(r).c_str());
    } else if (std::strcmp(name, "stroke_count") == 0) {
      if (cur.strokes == 0) cur.strokes = std::atoi(Text(r).c_str());
    } else if (std::strcmp(name, "rad_name") == 0) {
      cur.radNames.push_back(Text(r));
    } else if (std::strcmp(name, "reading") == 0) {
      const std::string t = Attr(r, "r_type");
      if (t == "ja_on") cur.on.push_back(Text(r));
      else if (t == "ja_kun") cur.kun.push_back(Text(r));
    }
  }
  xmlFreeTextReader(r);
  if (ret != 0) {
    *error = "malformed XML in " + path;
    return false;
  }
  if (out->empty()) {
    *error = path + " holds no character";
    return false;
  }
  return true;
}

std::string Utf8(uint32_t c) {
  char b[6];
  return std::string(b, static_cast<size_t>(ZvUTF8Put(c, b)));
}

// Kangxi radical number -> unified ideograph, from the lines "n; 2Fxx; yyyy" (the
// supplement's forms, "n'", are not Kangxi radicals).
bool ParseRadicals(const std::string &path, std::map<int, uint32_t> *out, std::string *error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    int number = 0;
    unsigned radical = 0, ideograph = 0;
    char tail = 0;
    if (std::sscanf(line.c_str(), "%d; %x; %x%c", &number, &radical, &ideograph, &tail) < 3) continue;
    if (line.find('\'') != std::string::npos) continue;
    if (number < 1 || number > 214 || radical < 0x2F00 || radical > 0x2FD5 || ideograph == 0) continue;
    (*out)[number] = ideograph;
  }
  if (out->empty()) {
    *error = path + " holds no Kangxi radical";
    return false;
  }
  return true;
}

// "-あ.げる" -> "あ".
std::string KunStem(const std::string &kun) {
  std::string s;
  for (char c : kun) {
    if (c == '.') break;
    if (c != '-') s += c;
  }
  return s;
}

// Katakana (U+30A1 to U+30F6) to hiragana; other characters stay.
std::string Hiragana(const std::string &text) {
  std::u16string u = ZvPlistUTF16(text);
  for (char16_t &c : u)
    if (c >= 0x30A1 && c <= 0x30F6) c = static_cast<char16_t>(c - 0x60);
  return ZvPlistUTF8(u);
}

void AddOnce(std::vector<std::string> *names, const std::string &name) {
  if (!name.empty() && std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
}

int Usage() {
  std::fprintf(stderr, "usage: zv-mkradicals --kanjidic <kanjidic2.xml[.gz]> --radicals <CJKRadicals.txt> --output <file>\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string kanjidic, radicals, output;
  ZvArgs args("zv-mkradicals");
  args.option("--kanjidic", &kanjidic, "<kanjidic2.xml[.gz]>")
      .option("--radicals", &radicals, "<CJKRadicals.txt>")
      .option("--output", &output, "<file>");
  if (!args.parse(argc, argv) || kanjidic.empty() || radicals.empty() || output.empty()) return Usage();

  LIBXML_TEST_VERSION
  std::vector<std::pair<std::string, Kanji>> chars;
  std::map<int, uint32_t> faces;
  std::string error;
  if (!ParseKanjidic(kanjidic, &chars, &error) || !ParseRadicals(radicals, &faces, &error)) {
    ZvLog(ZvLogError, "zv-mkradicals", "%s", error.c_str());
    return 1;
  }
  std::map<std::string, const Kanji *> byLiteral;
  std::map<int, std::vector<std::string>> names;
  std::map<int, int> fewest;
  for (const auto &[literal, k] : chars) {
    byLiteral.emplace(literal, &k);
    if (k.classical >= 1 && k.classical <= 214 && k.strokes > 0 &&
        (fewest[k.classical] == 0 || k.strokes < fewest[k.classical]))
      fewest[k.classical] = k.strokes;
    if (k.classical >= 1 && k.classical <= 214)
      for (const std::string &n : k.radNames) AddOnce(&names[k.classical], Hiragana(n));
  }

  ZvPlistValue root = ZvPlistValue::dictionary();
  size_t named = 0, kana = 0, bare = 0;
  for (const auto &[number, face] : faces) {
    const std::string faceText = Utf8(face);
    auto it = byLiteral.find(faceText);
    const Kanji *k = it != byLiteral.end() ? it->second : nullptr;
    std::vector<std::string> list = names.count(number) ? names[number] : std::vector<std::string>();
    if (!list.empty()) {
      ++named;
    } else if (k) {
      for (const std::string &kun : k->kun) AddOnce(&list, KunStem(kun));
      for (const std::string &on : k->on) AddOnce(&list, Hiragana(on));
      if (!list.empty()) ++kana;
    }
    if (list.empty()) {
      list.push_back(faceText);
      ++bare;
    }
    int strokes = k && k->strokes > 0 ? k->strokes : 0;
    if (strokes == 0 && fewest.count(number)) {
      strokes = fewest[number];
      std::printf("radical %d (%s): not in KANJIDIC2, %d strokes\n", number, faceText.c_str(), strokes);
    }
    if (strokes == 0) {
      ZvLog(ZvLogError, "zv-mkradicals", "no stroke count for radical %d (%s)", number, faceText.c_str());
      return 1;
    }
    ZvPlistValue::Array nameValues;
    for (const std::string &n : list) nameValues.push_back(ZvPlistValue::string(n));
    ZvPlistValue entry = ZvPlistValue::dictionary();
    entry.set("Names", ZvPlistValue::array(std::move(nameValues)));
    entry.set("Stroke", ZvPlistValue::integer(strokes));
    entry.set("Face", ZvPlistValue::string(faceText));
    char key[16];
    std::snprintf(key, sizeof key, "%04u", static_cast<unsigned>(number * 16));
    root.set(key, std::move(entry));
  }
  if (!ZvPlistWriteFile(output, root, ZvPlistFormat::XML)) {
    ZvLog(ZvLogError, "zv-mkradicals", "cannot write %s", output.c_str());
    return 1;
  }
  if (!ZvShareWithEveryUser({output})) return 1;
  std::printf("%s: %zu radicals (%zu with radical names, %zu with kana names, %zu with the ideograph)\n",
              output.c_str(), faces.size(), named, kana, bare);
  return 0;
}
