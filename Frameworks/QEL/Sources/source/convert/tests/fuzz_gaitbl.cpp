// Concept and grade tables on arbitrary bytes: loading from memory and from a file region,
// then every query on what was accepted.
//
// Input: the whole input is a concept-table image. For the grade table, byte 0 chooses
// between the input as it is and a full-size image whose head and kanji bytes are taken
// from the input (so that loaded tables are reached too); texts for the queries and the
// rule texts are made from the input's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_seeds.h"
#include "qelfile.h"
#include "qelgaitbl.h"
#include "qelgrade.h"

namespace {

std::string TempPath() {
  static std::string path;
  if (path.empty()) {
    const char *dir = std::getenv("TMPDIR");
    path = std::string(dir ? dir : "/tmp") + "/zv-fuzz-gaitbl-" + std::to_string(getpid());
  }
  return path;
}

void Concepts(const QGaiTbl &table, const uint8_t *data, size_t size) {
  const uint16_t n = table.GetCount();
  if (!table.HasTable() && n) std::abort();
  const uint16_t edge[] = {0, 1, 2, static_cast<uint16_t>(n - 1), n, static_cast<uint16_t>(n + 1), 0xFFFF};
  for (uint16_t a : edge)
    for (uint16_t b : edge) {
      const int d = table.CmpGainen(a, b);
      if (d < -127 || d > 127) std::abort();
    }
  for (uint16_t k = 1; k <= n && k <= 64; ++k)
    if (table.CmpGainen(k, k) != 0) std::abort();
  for (size_t i = 0; i + 3 < size && i < 256; i += 4) {
    const uint16_t a = static_cast<uint16_t>(data[i] << 8 | data[i + 1]);
    const uint16_t b = static_cast<uint16_t>(data[i + 2] << 8 | data[i + 3]);
    table.CmpGainen(a, b);
    table.CmpGainen(static_cast<uint16_t>(a % (n + 1u)), static_cast<uint16_t>(b % (n + 1u)));
  }
}

// A text of up to 32 characters from the input, spread over the ranges the table tells
// apart, with pairs and lone surrogates.
void MakeText(const uint8_t *data, size_t size, size_t from, uint16_t *text) {
  size_t n = 0;
  for (size_t i = from; i + 1 < size && n < 62; i += 2) {
    const uint16_t x = static_cast<uint16_t>(data[i + 1] | (data[i] & 0x0F) << 8);
    switch (data[i] >> 4) {
      case 0: text[n++] = static_cast<uint16_t>(0x4E00 + x); break;
      case 1: text[n++] = static_cast<uint16_t>(0x9F00 + (x & 0xFF)); break;
      case 2: text[n++] = static_cast<uint16_t>(0x3400 + x); break;
      case 3: text[n++] = static_cast<uint16_t>(0xF900 + (x & 0x1FF)); break;
      case 4: text[n++] = 0xD840; text[n++] = static_cast<uint16_t>(0xDC00 + (x & 0x3FF)); break;
      case 5: text[n++] = 0xD842; text[n++] = 0xDF9F; break;  // U+20B9F
      case 6: text[n++] = static_cast<uint16_t>(0xD800 + (x & 0x7FF)); break;  // lone
      case 7: text[n++] = static_cast<uint16_t>(0x3041 + (x & 0x3F)); break;
      default: text[n++] = static_cast<uint16_t>(x ? x : 0x4E00); break;
    }
  }
  text[n] = 0;
}

void Grades(QGknTbl &table, const uint8_t *data, size_t size) {
  uint16_t text[64], plus[64], minus[64], per[64];
  MakeText(data, size, 2, text);
  MakeText(data, size, 40, plus);
  MakeText(data, size, 90, minus);
  for (int round = 0; round < 2; ++round) {
    const uint16_t g = table.GetGakunen(text, per);
    const uint16_t r = table.GetRule(text, per);
    if (g > 15 || r > 0xFF) std::abort();
    for (uint32_t c : {0x0u, 0x3400u, 0x4E00u, 0x9FFFu, 0xD800u, 0xF900u, 0x20B9Fu, 0x2FFFFu, 0x110000u})
      if (table.GetGakunen(c) > 15) std::abort();
    const uint16_t bits = size > 1 ? data[1] : 0x10;
    const QELStatus st = table.SetRule(bits, size > 2 ? data[2] & 0x0F : 7, plus, minus);
    if (!table.HasTable() && st != QS_BadArgument && st != QS_Failed) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QGaiTbl concepts;
  concepts.LoadImage(data, static_cast<uint32_t>(size));
  Concepts(concepts, data, size);

  QGknTbl grades;
  if (size && (data[0] & 1)) {
    // A full-size image: the input's first two bytes as the offset (kept near the head),
    // the input repeated as the kanji bytes.
    static uint8_t image[QGknTbl::kHeadSize + QGknTbl::kCount + 64];
    const uint32_t offset = size > 1 ? data[1] & 0x3F : 32;
    const uint32_t total = offset + QGknTbl::kCount + (size > 2 ? data[2] & 0x1F : 0);
    for (uint32_t i = 0; i < total; ++i) image[i] = data[i % size];
    image[0] = 0;
    image[1] = static_cast<uint8_t>(offset);
    if (grades.LoadImage(image, total) != 0) std::abort();
  } else {
    grades.LoadImage(data, static_cast<uint32_t>(size));
  }
  Grades(grades, data, size);

  // Through a file: the input is the file, the region taken from its first bytes.
  if (size >= 4) {
    const std::string path = TempPath();
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(data, 1, size, f);
      std::fclose(f);
      QFStream stream(path.c_str(), QFileRead);
      if (stream.GetStatus() == 0) {
        const uint32_t position = data[0] % 4;
        const uint32_t rest = static_cast<uint32_t>(size) - position;
        const uint32_t length = rest - data[1] % rest;
        QGaiTbl fromFile;
        if (fromFile.LoadData(stream, position, length) == 0) Concepts(fromFile, data, size);
        fromFile.LoadData(stream, position, length + 1);  // one byte past the end
        QGknTbl gradesFromFile;
        gradesFromFile.LoadData(stream, position, length);
        Grades(gradesFromFile, data, size);
      }
      std::remove(path.c_str());
    }
  }
  return 0;
}

// Images from the table makers: concept trees of a few levels, and grade tables with grades
// and rule bits set (each read as the input it is; an odd first byte also gives the grade
// table's full-size shape).
zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  QGaiTblMaker concepts(6);
  const uint8_t root[] = {1}, child[] = {1, 2}, grandchild[] = {1, 2, 5}, other[] = {3}, second[] = {3, 1};
  concepts.AddPath(1, root, 1);
  concepts.AddPath(2, child, 2);
  concepts.AddPath(3, grandchild, 3);
  concepts.AddPath(4, other, 1);
  concepts.AddPath(5, second, 2);
  concepts.AddPath(6, child, 2);
  concepts.AddPath(6, second, 2);
  uint8_t *image = nullptr;
  uint32_t size = 0;
  if (concepts.MakeImage(&image, &size) == QS_Success) seeds.push_back({"concepts", zvfuzz::Bytes(image, image + size)});
  QDeletePtr(image);
  QGknTblMaker grades;
  grades.SetGakunen(0x4E00, 1);  // 一
  grades.SetGakunen(0x96FB, 2);  // 電
  grades.SetGakunen(0x9F8D, 9);
  grades.SetRuleBits(0x5B57, 0x10);
  grades.SetRuleBits(0x6F22, 0x30);
  if (grades.GetImage()) seeds.push_back({"grades", zvfuzz::Bytes(grades.GetImage(), grades.GetImage() + grades.GetSize())});
  return seeds;
}
