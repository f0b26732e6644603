// Field-dictionary fixtures: files built by the product's own builder in a temporary folder.
#ifndef BUNYA_FIXTURE_H
#define BUNYA_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "qelbunya.h"

namespace bunyatest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using TempDir = ZvTestTempDir;

// A file that cannot be opened gives an empty vector and no test failure, so a missing file looks
// the same as an empty one.
inline Bytes ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole content. The stream closes on return, so the file can be opened right
// afterwards.
inline void WriteBytes(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stores the high byte first: 0x1234 becomes 12 34. Out-of-range positions throw through at().
inline void Put16(Bytes &b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<uint8_t>(v);
}
inline void Put32(Bytes &b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v >> 16));
  Put16(b, at + 2, static_cast<uint16_t>(v));
}
// Reads the high byte first, matching Put16: bytes 00 03 give 3.
inline uint16_t Get16(const Bytes &b, size_t at) { return static_cast<uint16_t>(b.at(at) << 8 | b.at(at + 1)); }
inline uint32_t Get32(const Bytes &b, size_t at) { return uint32_t{Get16(b, at)} << 16 | Get16(b, at + 2); }

struct Field {
  uint16_t code, score, weight;
  bool operator==(const Field &) const = default;
};

// Lets a failed comparison print the fields; it has to stay in Field's namespace for the test
// library to find it.
inline std::ostream &operator<<(std::ostream &os, const Field &f) {
  return os << "{" << f.code << "," << f.score << "," << f.weight << "}";
}

inline std::vector<Field> Fields(const QBnyTbl &t) {
  std::vector<Field> out;
  for (int i = 0; i < t.count; ++i) out.push_back({t.data[i].code, t.data[i].score, t.data[i].weight});
  return out;
}

// The fields a dictionary answers for a word (empty when SearchData fails).
inline std::vector<Field> Search(QBnyDic &dic, uint32_t wordId) {
  QBnyTbl t;
  // A failed lookup and a missing word both give an empty list; tests that need the status call
  // SearchData themselves.
  if (dic.SearchData(wordId, &t) != QS_Success) return {};
  return Fields(t);
}

struct Rec {
  uint32_t id;
  uint16_t code, score, weight;
};

// A main dictionary at path with the records, in order.
inline void BuildMain(const std::string &path, const std::vector<Rec> &recs) {
  QBnyDic dic;
  // ASSERT leaves only this function, so the calling test continues after a failed build. Ids must
  // not descend, or AddData refuses them.
  ASSERT_EQ(dic.CreateFile(path.c_str()), QS_Success);
  for (const Rec &r : recs) ASSERT_EQ(dic.AddData(r.id, r.code, r.score, r.weight), QS_Success) << std::hex << r.id;
  ASSERT_EQ(dic.CloseFile(), QS_Success);
}

// Records of n words over several blocks: word i (id 0x01000000 + 16 i) has i % 3 + 1 fields.
inline std::vector<Rec> ManyWords(int n) {
  // Word 5 gets codes 100, 101 and 102, score 5 and weights 5, 6 and 7. The remainder by 8 keeps
  // score and weight within the accepted 0 to 7.
  std::vector<Rec> recs;
  for (int i = 0; i < n; ++i)
    for (int f = 0; f <= i % 3; ++f)
      recs.push_back({0x01000000u + 16u * static_cast<uint32_t>(i), static_cast<uint16_t>(100 + f),
                      static_cast<uint16_t>(i % 8), static_cast<uint16_t>((i + f) % 8)});
  return recs;
}

}  // namespace bunyatest

#endif
