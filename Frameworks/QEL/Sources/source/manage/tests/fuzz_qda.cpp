// Fuzz target: foreign user dictionaries through the exported QDA interface. Byte 0 picks
// the shape of the file:
//   0      the input is the file;
//   1 - 8  a fixture of one design (ATOK 8, 10, 12, 14, 18, 20, current, SJLP) made by the
//          test writers, overwritten from an offset the input names (bytes 1-2) with the
//          rest of the input.
// Every file is opened, its properties and counts read, and walked forwards and backwards
// with every getter.
#include <cstdint>
#include <string>
#include <vector>

#include "support/foreign_dic_writer.h"
#include "support/fuzz_file.h"
#include "support/qda_exercise.h"
#if __has_include("fuzz_seeds.h")
#include "fuzz_seeds.h"
#define ZV_HAS_SEEDS 1
#endif

namespace {

using foreign::Bytes;

const std::vector<Bytes> &Fixtures() {
  static const std::vector<Bytes> fixtures = [] {
    using foreign::AtokWord;
    using foreign::Design;
    std::vector<Bytes> out;
    const struct {
      Design d;
      const char *version;
    } gens[] = {{Design::At8, "ATOK9"},   {Design::At10, "ATOK10S"}, {Design::At12, "ATOK13"}, {Design::At14, "ATOK16"},
                {Design::At18, "ATOK19"}, {Design::At20, "ATOK24"},  {Design::Atok, "ATOK"}};
    for (const auto &g : gens) {
      AtokWord a, b;
      a.notation = u"蚊";
      a.sjis = "\x89\xE1";
      a.comment = u"虫";
      a.pos = 100;
      a.detail = 0x43;
      b.asKana = 1;
      b.pos = 2;
      b.detail = 0x80;
      b.deleted = true;
      b.control = 0x1F;
      foreign::AtokOptions o;
      o.design = g.d;
      o.version = g.version;
      o.emptyBlockFirst = true;
      out.push_back(foreign::WriteAtok({{"\xB6", {a, b}}, {"\xB6\xC5", {b, a}}, {"\xBB\xB8", {a}}}, o));
    }
    out.push_back(foreign::WriteSjlp({{foreign::Yms(u"か"), foreign::SjlpWord(1, "\x89\xE1", {37})},
                                      {foreign::Yms(u"かな"), foreign::SjlpDivision(1)},
                                      {foreign::Yms(u"かわ"), foreign::SjlpWord(1, "\xF2", {48 | 0x40, 5})},
                                      {foreign::Yms(u"よ"), foreign::SjlpWord(4, "\xF1", {})}}));
    return out;
  }();
  return fixtures;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int shape = data[0] % 9;
  Bytes file;
  if (shape == 0) {
    file.assign(data + 1, data + size);
  } else {
    file = Fixtures()[size_t(shape - 1)];
    if (size < 3) return 0;
    const size_t at = (size_t(data[1]) << 8 | data[2]) % file.size();
    for (size_t i = 3; i < size; ++i) {
      const size_t p = at + i - 3;
      if (p < file.size()) file[p] = data[i];
      else file.push_back(data[i]);
    }
  }
  const std::string path = foreign::FuzzFolder("qda") + "/f.dic";
  foreign::WriteFileBytes(path, file);
  foreign::ExerciseQda(path.c_str());
  return 0;
}

#ifdef ZV_HAS_SEEDS
zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  for (size_t i = 0; i < Fixtures().size(); ++i) {
    seeds.push_back({"file-" + std::to_string(i), zvfuzz::Tagged(0, Fixtures()[i])});
    seeds.push_back({"shape-" + std::to_string(i), {uint8_t(i + 1), 0, 0}});
  }
  return seeds;
}
#endif
