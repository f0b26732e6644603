// The flat double array of a read-only trie against a plain list of its keys: exact and
// common-prefix answers for keys that end inside other keys, leaves, keys stored twice,
// areas whose length is read from the bytes before them, areas far into the file, and
// queries that run past a leaf or leave the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "qeltrieflat.h"

namespace flat_test {

using Bytes = std::basic_string<uint8_t>;
struct Span {
  size_t off;
  int len;
  bool operator==(const Span &o) const { return off == o.off && len == o.len; }
};

struct Fixture {
  std::vector<uint8_t> file;
  std::vector<std::pair<Bytes, std::vector<Span>>> keys;  // ascending
  QTrieFlat flat{nullptr, 0};
};

// Areas of every kind: short ones near the start, ones with their length bytes before
// them (one and two bytes) near and beyond the inline range, and ones without.
Span Place(std::vector<uint8_t> &file, size_t *near, size_t *far, int kind) {
  static const int lens[] = {5, 70, 200, 9};
  const int len = lens[kind % 4];
  const bool lengthBefore = kind % 3 != 0;
  size_t &at = kind % 5 == 4 ? *far : *near;
  if (lengthBefore) {
    if (len < 0x80) {
      file[at++] = uint8_t(len);
    } else {
      file[at++] = uint8_t(0x80 | len >> 7);
      file[at++] = uint8_t(len & 0x7F);
    }
  } else {
    file[at++] = 0xFF;  // not a length
  }
  const Span s{at, len};
  for (int i = 0; i < len; ++i) file[at++] = uint8_t(kind + i);
  return s;
}

const std::vector<uint8_t> kSmall = {2, 3, 4, 5};
// The ends of the labels: the lowest bytes and the highest one a key may hold.
const std::vector<uint8_t> kEnds = {0, 1, 2, 128, 253, 254};

void Build(Fixture &f, uint32_t seed, int count, const std::vector<uint8_t> &alphabet = kSmall) {
  f.file.assign(9u << 20, 0);  // beyond the 8 MB of inline offsets
  size_t near = 16, far = (8u << 20) + 100;
  std::mt19937 rng(seed);
  std::map<Bytes, std::vector<Span>> m;
  for (int i = 0; i < count; ++i) {
    Bytes k(1 + rng() % 7, 0);
    for (auto &b : k) b = alphabet[rng() % alphabet.size()];  // a small alphabet: many shared prefixes
    auto &areas = m[k];
    if (areas.size() < 3) areas.push_back(Place(f.file, &near, &far, int(rng() % 60)));
  }
  f.keys.assign(m.begin(), m.end());
  f.flat = QTrieFlat(f.file.data(), f.file.size());
  for (auto &[k, areas] : f.keys)
    for (const Span &s : areas) ASSERT_TRUE(f.flat.Add(k.data(), int(k.size()), f.file.data() + s.off, s.len));
  ASSERT_TRUE(f.flat.Finish());
}

std::vector<std::pair<int, Span>> Expected(const Fixture &f, const Bytes &q) {
  std::vector<std::pair<int, Span>> out;
  for (size_t n = 1; n <= q.size(); ++n) {
    auto it = std::lower_bound(f.keys.begin(), f.keys.end(), q.substr(0, n),
                               [](auto &e, const Bytes &k) { return e.first < k; });
    if (it == f.keys.end() || it->first != q.substr(0, n)) continue;
    for (const Span &s : it->second) out.push_back({int(n), s});
  }
  return out;
}

TEST(TrieFlat, AnswersAsTheListOfKeys) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    const std::vector<uint8_t> &alphabet = seed == 4 ? kEnds : kSmall;
    Fixture f;
    Build(f, seed, 3000, alphabet);
    std::vector<Bytes> queries;
    std::mt19937 rng(seed + 100);
    for (auto &[k, areas] : f.keys) {
      queries.push_back(k);
      queries.push_back(k + Bytes{alphabet[rng() % alphabet.size()], alphabet[rng() % alphabet.size()]});  // on past the key
      queries.push_back(k + Bytes{0xBE});
      queries.push_back(k + Bytes{0xFF});
      queries.push_back(k.substr(0, k.size() - 1) + Bytes{1});
    }
    for (const Bytes &q : queries) {
      const auto want = Expected(f, q);
      std::vector<std::pair<int, Span>> got;
      bool found = false;
      auto sink = [&](int n, const uint8_t *area, int len) -> QELStatus {
        got.push_back({n, Span{size_t(area - f.file.data()), len}});
        return QS_Success;
      };
      ASSERT_EQ(f.flat.Prefix(q.data(), int(q.size()), sink, &found), QS_Success);
      ASSERT_EQ(got, want) << "prefix, seed " << seed << ", query of " << q.size() << " bytes";
      EXPECT_EQ(found, !want.empty());
      got.clear();
      found = false;
      ASSERT_EQ(f.flat.Prefix<true>(q.data(), int(q.size()), sink, &found), QS_Success);
      ASSERT_EQ(got, want) << "prefix ahead, seed " << seed << ", query of " << q.size() << " bytes";
      EXPECT_EQ(found, !want.empty());

      const uint8_t *area = nullptr;
      int len = -1;
      const bool stored = !want.empty() && want.back().first == int(q.size());
      ASSERT_EQ(f.flat.Find(q.data(), int(q.size()), &area, &len), stored);
      if (stored) {
        // the key's first area
        auto it = std::find_if(want.begin(), want.end(), [&](auto &w) { return w.first == int(q.size()); });
        EXPECT_EQ((Span{size_t(area - f.file.data()), len}), it->second);
      }
    }
  }
}

TEST(TrieFlat, SinkAnswerEndsTheWalk) {
  Fixture f;
  Build(f, 7, 400);
  const Bytes &longest = std::max_element(f.keys.begin(), f.keys.end(), [&](auto &a, auto &b) {
                           return Expected(f, a.first).size() < Expected(f, b.first).size();
                         })->first;
  ASSERT_GE(Expected(f, longest).size(), 2u);
  int calls = 0;
  bool found = false;
  auto sink = [&](int, const uint8_t *, int) -> QELStatus { return ++calls == 2 ? QS_NotFound : QS_Success; };
  EXPECT_EQ(f.flat.Prefix(longest.data(), int(longest.size()), sink, &found), QS_NotFound);
  EXPECT_EQ(calls, 2);
}

// Every prefix of a 100-byte key stored, one with three areas: the walk that fetches ahead
// hands its hits over in batches, in order, and a sink's answer ends it at any hit.
TEST(TrieFlat, LongRunOfPrefixesAhead) {
  Fixture f;
  f.file.assign(4096, 0);
  size_t near = 16, far = 0;
  const Bytes chain(100, 3);
  std::vector<std::pair<int, Span>> want;
  for (int n = 1; n <= 100; ++n) {
    std::vector<Span> areas(n == 40 ? 3 : 1);
    for (Span &s : areas) s = Place(f.file, &near, &far, 0), want.push_back({n, s});
    f.keys.push_back({chain.substr(0, size_t(n)), areas});
  }
  f.flat = QTrieFlat(f.file.data(), f.file.size());
  for (auto &[k, areas] : f.keys)
    for (const Span &s : areas) ASSERT_TRUE(f.flat.Add(k.data(), int(k.size()), f.file.data() + s.off, s.len));
  ASSERT_TRUE(f.flat.Finish());
  std::vector<std::pair<int, Span>> got;
  bool found = false;
  auto all = [&](int n, const uint8_t *area, int len) -> QELStatus {
    got.push_back({n, Span{size_t(area - f.file.data()), len}});
    return QS_Success;
  };
  ASSERT_EQ(f.flat.Prefix<true>(chain.data(), int(chain.size()), all, &found), QS_Success);
  EXPECT_EQ(got, want);
  for (int stop : {1, 32, 33, 41, 102}) {
    int calls = 0;
    auto sink = [&](int, const uint8_t *, int) -> QELStatus { return ++calls == stop ? QS_NotFound : QS_Success; };
    EXPECT_EQ(f.flat.Prefix<true>(chain.data(), int(chain.size()), sink, &found), QS_NotFound) << stop;
    EXPECT_EQ(calls, stop);
  }
}

TEST(TrieFlat, RefusesKeysOutOfOrderAndAreasOutsideTheFile) {
  std::vector<uint8_t> file(64, 0);
  QTrieFlat flat(file.data(), file.size());
  const uint8_t b[] = {3}, a[] = {2};
  EXPECT_TRUE(flat.Add(b, 1, file.data() + 4, 4));
  EXPECT_FALSE(flat.Add(a, 1, file.data() + 4, 4));
  EXPECT_FALSE(flat.Add(b, 1, file.data() + 60, 8));
  EXPECT_FALSE(flat.Add(b, 0, file.data() + 4, 4));
  const uint8_t high[] = {4, 0xFF};  // a byte without a label
  EXPECT_FALSE(flat.Add(high, 2, file.data() + 4, 4));
  QTrieFlat none(file.data(), file.size());
  EXPECT_FALSE(none.Finish());
}

}  // namespace flat_test

namespace flat_test {

// So many keys that bases pass the 21 bits a unit keeps as they are: those bases are kept
// in steps of 256 cells, and every key is still found with its own area.
TEST(TrieFlat, WideBasesStillFindEveryKey) {
  constexpr uint32_t kKeys = 1u << 20;
  std::vector<uint8_t> file(size_t(kKeys) * 4 + 16, 0);
  QTrieFlat flat(file.data(), file.size());
  auto key = [](uint32_t i, uint8_t *k) {
    k[0] = uint8_t(2 + i % 250);
    k[1] = uint8_t(2 + i / 250 % 250);
    k[2] = uint8_t(2 + i / 62500);
  };
  std::vector<uint32_t> order(kKeys);
  for (uint32_t i = 0; i < kKeys; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    uint8_t ka[3], kb[3];
    key(a, ka);
    key(b, kb);
    return std::lexicographical_compare(ka, ka + 3, kb, kb + 3);
  });
  for (uint32_t i : order) {
    uint8_t k[3];
    key(i, k);
    ASSERT_TRUE(flat.Add(k, 3, file.data() + 4 * size_t(i), 3));
  }
  ASSERT_TRUE(flat.Finish());
  ASSERT_GT(flat.CellCount(), 1u << 21);
  size_t wide = 0;  // node units (bit 31 clear) whose offset counts 256 cells (bit 9)
  for (uint32_t i = 0; i < flat.CellCount(); ++i) {
    const uint8_t *u = flat.Cells() + 4 * size_t(i);
    wide += !(u[0] & 0x80) && (u[2] & 0x02);
  }
  EXPECT_GT(wide, 0u);
  for (uint32_t i = 0; i < kKeys; i += 7) {
    uint8_t k[3];
    key(i, k);
    const uint8_t *area = nullptr;
    int len = 0;
    ASSERT_TRUE(flat.Find(k, 3, &area, &len)) << i;
    EXPECT_EQ(area, file.data() + 4 * size_t(i));
    EXPECT_EQ(len, 3);
  }
}

}  // namespace flat_test
