// zv-mktankan: builds the single-kanji dictionary from KANJIDIC2 (the kanjidic-xml package).
//
//   zv-mktankan --source <kanjidic2.xml[.gz]> --output <file>
//
// Every kanji of JIS X 0208 and JIS X 0213 becomes a record:
//   readings     on readings (kind 0) and kun readings (kind 1, the part before the
//                okurigana mark, prefix and suffix marks dropped), then the radical names
//                (kind 2, not searched)
//   radicals     the classical (Kangxi) radical number, form 0, as the primary radical; the
//                Nelson radical, when it differs, as the secondary one
//   strokes      the first stroke count (the others are common miscounts)
//   flags        JIS level (JIS X 0208 rows 16-47: 1, rows 48-84: 2; JIS X 0213 plane 1: 3,
//                plane 2: 4), the common-use bit (grades 1-8), the school grade (1-6, 7 for
//                the secondary-school grade 8)
//   variants     the variants given by JIS X 0208, 0212 or 0213 code or by code point
// The header carries the KANJIDIC2 database version and creation date, so the same source
// always gives the same file.
#include "ZvArgs.h"
#include "ZvDurable.h"
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "QELTanDic.h"
#include "ZvLog.h"
#include "ZvUnicode.h"
#include "tankan_writer.h"

namespace {

struct Source {
  std::string literal;
  std::map<std::string, std::string> cp;  // cp_type -> value
  int classical = 0, nelson = 0;
  int grade = 0;
  int strokes = 0;
  std::vector<std::pair<std::string, std::string>> variants;  // var_type, value
  std::vector<std::string> on, kun, radNames;
};

std::u16string Utf16(const std::string &s) { return ZvUTF16(s); }

uint32_t Hex(const std::string &s) {
  char *end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 16);
  return (end && *end == 0 && !s.empty() && v <= 0x10FFFF) ? static_cast<uint32_t>(v) : 0;
}

// "p-rr-cc" kuten: plane and row.
bool Kuten(const std::string &s, int *plane, int *row) {
  int p, r, c;
  if (std::sscanf(s.c_str(), "%d-%d-%d", &p, &r, &c) != 3) return false;
  *plane = p;
  *row = r;
  return true;
}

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

struct Parsed {
  std::vector<Source> chars;
  std::string version, date;
};

bool Parse(const std::string &path, Parsed *out, std::string *error) {
  // No network access and no external entities: the DTD is internal to the file.
  xmlTextReaderPtr r = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET);
  if (!r) {
    *error = "cannot read " + path;
    return false;
  }
  Source cur;
  bool inChar = false;
  int ret;
  while ((ret = xmlTextReaderRead(r)) == 1) {
    if (xmlTextReaderNodeType(r) == XML_READER_TYPE_END_ELEMENT) {
      const char *name = reinterpret_cast<const char *>(xmlTextReaderConstName(r));
      if (inChar && std::strcmp(name, "character") == 0) {
        out->chars.push_back(std::move(cur));
        cur = Source();
        inChar = false;
      }
      continue;
    }
    if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT) continue;
    const std::string name = reinterpret_cast<const char *>(xmlTextReaderConstName(r));
    if (name == "character") {
      inChar = true;
    } else if (name == "database_version") {
      out->version = Text(r);
    } else if (name == "date_of_creation") {
      out->date = Text(r);
    } else if (!inChar) {
      continue;
    } else if (name == "literal") {
      cur.literal = Text(r);
    } else if (name == "cp_value") {
      cur.cp[Attr(r, "cp_type")] = Text(r);
    } else if (name == "rad_value") {
      const std::string type = Attr(r, "rad_type");
      const int v = std::atoi(Text(r).c_str());
      if (type == "classical") cur.classical = v;
      else if (type == "nelson_c") cur.nelson = v;
    } else if (name == "grade") {
      cur.grade = std::atoi(Text(r).c_str());
    } else if (name == "stroke_count") {
      if (cur.strokes == 0) cur.strokes = std::atoi(Text(r).c_str());
    } else if (name == "variant") {
      cur.variants.emplace_back(Attr(r, "var_type"), Text(r));
    } else if (name == "rad_name") {
      cur.radNames.push_back(Text(r));
    } else if (name == "reading") {
      const std::string type = Attr(r, "r_type");
      if (type == "ja_on") cur.on.push_back(Text(r));
      else if (type == "ja_kun") cur.kun.push_back(Text(r));
    }
  }
  xmlFreeTextReader(r);
  if (ret != 0) {
    *error = "malformed XML in " + path;
    return false;
  }
  if (out->chars.empty()) {
    *error = path + " holds no character";
    return false;
  }
  return true;
}

// A kun reading without its marks: "-あ.げる" -> "あ".
std::string KunStem(const std::string &kun) {
  std::string s;
  for (char c : kun) {
    if (c == '.') break;
    if (c != '-') s += c;
  }
  return s;
}

int Usage() {
  std::fprintf(stderr, "usage: zv-mktankan --source <kanjidic2.xml[.gz]> --output <file>\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string source, output;
  ZvArgs args("zv-mktankan");
  args.option("--source", &source, "<kanjidic2.xml[.gz]>").option("--output", &output, "<file>");
  if (!args.parse(argc, argv) || source.empty() || output.empty()) return Usage();

  LIBXML_TEST_VERSION
  Parsed parsed;
  std::string error;
  if (!Parse(source, &parsed, &error)) {
    ZvLog(ZvLogError, "zv-mktankan", "%s", error.c_str());
    return 1;
  }

  // Code points by JIS code, for the variants.
  std::map<std::string, uint32_t> byCode;
  for (const Source &s : parsed.chars) {
    const uint32_t ucs = Hex(s.cp.count("ucs") ? s.cp.at("ucs") : "");
    if (!ucs) continue;
    for (const char *t : {"jis208", "jis212", "jis213"})
      if (s.cp.count(t)) byCode[std::string(t) + ":" + s.cp.at(t)] = ucs;
  }

  zvtankan::WriterOptions opt;
  opt.copyright = "KANJIDIC2 (C) EDRDG, CC BY-SA 3.0";
  opt.version = parsed.version.substr(0, 8);
  for (char c : parsed.date)
    if (c != '-' && opt.date.size() < 8) opt.date += c;
  zvtankan::TanWriter writer(opt);
  size_t skippedChars = 0;
  for (const Source &s : parsed.chars) {
    int level = 0, plane, row;
    if (s.cp.count("jis208") && Kuten(s.cp.at("jis208"), &plane, &row)) {
      level = row >= 16 && row <= 47 ? 1 : row >= 48 && row <= 84 ? 2 : 0;
    } else if (s.cp.count("jis213") && Kuten(s.cp.at("jis213"), &plane, &row)) {
      level = plane == 1 ? 3 : plane == 2 ? 4 : 0;
    }
    const uint32_t ucs = Hex(s.cp.count("ucs") ? s.cp.at("ucs") : "");
    if (level == 0 || ucs == 0) {
      ++skippedChars;
      continue;
    }
    zvtankan::KanjiRecord rec;
    rec.code = ucs;
    rec.strokes = static_cast<uint16_t>(s.strokes > 0 && s.strokes <= 0xFFFF ? s.strokes : 0);
    const int grade = s.grade >= 1 && s.grade <= 6 ? s.grade : s.grade == 8 ? 7 : 0;
    rec.flags = static_cast<uint16_t>(level << kQTanJisLevelShift | grade << kQTanGakunenShift |
                                      (s.grade >= 1 && s.grade <= 8 ? kQTanJoyo : 0));
    auto addReading = [&rec](uint8_t kind, const std::string &text) {
      const std::vector<uint8_t> yms = zvtankan::KanaToYms(Utf16(text));
      if (yms.empty()) return;
      for (const zvtankan::Reading &y : rec.readings)
        if (y.yms == yms && (y.kind == kind || kind != 2)) return;
      rec.readings.push_back({kind, yms});
    };
    for (const std::string &on : s.on) addReading(kQTanYomiOn, on);
    for (const std::string &kun : s.kun) addReading(kQTanYomiKun, KunStem(kun));
    for (const std::string &name : s.radNames) addReading(kQTanYomiBushName, name);
    if (s.classical >= 1 && s.classical <= 214) rec.primary.push_back(static_cast<uint16_t>(s.classical * 16));
    if (s.nelson >= 1 && s.nelson <= 214 && s.nelson != s.classical)
      rec.secondary.push_back(static_cast<uint16_t>(s.nelson * 16));
    for (const auto &[type, value] : s.variants) {
      uint32_t v = 0;
      if (type == "ucs") v = Hex(value);
      else if (byCode.count(type + ":" + value)) v = byCode.at(type + ":" + value);
      if (v && v != ucs && std::find(rec.variants.begin(), rec.variants.end(), v) == rec.variants.end())
        rec.variants.push_back(v);
    }
    writer.Add(std::move(rec));
  }

  zvtankan::WriterStats stats;
  if (!writer.Write(output, &stats, &error)) {
    ZvLog(ZvLogError, "zv-mktankan", "%s", error.c_str());
    return 1;
  }
  if (!ZvShareWithEveryUser({output})) return 1;
  std::printf("%s: %zu kanji (%zu characters outside JIS X 0208/0213 left out), %zu reading keys "
              "(%zu readings left out), code width %d, block size %u, blocks %zu/%zu/%zu/%zu/%zu/%zu, %zu bytes\n",
              output.c_str(), stats.kanji, skippedChars, stats.readingKeys, stats.skippedReadings, stats.codeWidth,
              stats.blockSize, stats.blocks[0], stats.blocks[1], stats.blocks[2], stats.blocks[3], stats.blocks[4],
              stats.blocks[5], stats.bytes);
  return 0;
}
