// Test support of the recognizer: ink and stroke bytes from point lists, small dictionaries
// built with the dictionary writer, and an engine fixture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <cstdint>
#include <utility>
#include <vector>

#include "PRKHR.h"
#include "RHEngine.h"
#include "rhdic_writer.h"

namespace hwtest {

using Point = std::pair<int, int>;
using Stroke = std::vector<Point>;

// Ink record bytes: every stroke's points, bit 7 of x set on all but its last; then 0xFF 0xFF.
inline std::vector<uint8_t> InkBytes(const std::vector<Stroke> &strokes) {
  std::vector<uint8_t> ink;
  for (const Stroke &s : strokes)
    for (size_t i = 0; i < s.size(); ++i) {
      ink.push_back(static_cast<uint8_t>(s[i].first | (i + 1 < s.size() ? 0x80 : 0)));
      ink.push_back(static_cast<uint8_t>(s[i].second));
    }
  ink.push_back(0xFF);
  ink.push_back(0xFF);
  ink.resize(2048, 0);
  return ink;
}

// The stroke form PRKHR900030 takes: 16-bit little-endian count, then x, y pairs.
inline std::vector<uint8_t> StrokeBytes(const Stroke &s) {
  std::vector<uint8_t> out{static_cast<uint8_t>(s.size()), static_cast<uint8_t>(s.size() >> 8)};
  for (const Point &p : s) {
    out.push_back(static_cast<uint8_t>(p.first));
    out.push_back(static_cast<uint8_t>(p.second));
  }
  return out;
}

// A straight run of points from a to b, one per unit along the longer axis.
inline Stroke Line(Point a, Point b) {
  int n = std::max(std::abs(b.first - a.first), std::abs(b.second - a.second));
  Stroke s;
  for (int i = 0; i <= n; ++i)
    s.push_back({a.first + (b.first - a.first) * i / std::max(n, 1), a.second + (b.second - a.second) * i / std::max(n, 1)});
  return s;
}

// A vector whose bytes sum to d, spread over the first bytes (never all equal for d > 0).
inline std::array<uint8_t, 64> VectorWithSum(int d) {
  std::array<uint8_t, 64> v{};
  for (int i = 0; i < 64 && d > 0; ++i) {
    int b = d > 200 ? 200 : d;
    v[i] = static_cast<uint8_t>(b);
    d -= b;
  }
  return v;
}

// One character per cluster: codes[i] in cluster i, class 1, strokes 1..31.
inline zvrhdic::Dictionary OneCharClusters(const std::vector<uint16_t> &codes, uint8_t maxStrokes = 31) {
  zvrhdic::Dictionary d;
  for (size_t i = 0; i < codes.size(); ++i) {
    zvrhdic::Character c;
    c.code = codes[i];
    c.minStrokes = 1;
    c.maxStrokes = maxStrokes;
    d.characters.push_back(c);
    zvrhdic::Cluster cl;
    cl.maxStrokes = maxStrokes;
    cl.vector = VectorWithSum(1 + static_cast<int>(i));
    cl.members = {static_cast<int>(i)};
    d.clusters.push_back(cl);
  }
  return d;
}

class EngineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    PRKHR300030();
    PRKHR900020();
    PRKHR200010();
  }
  // Initialises the engine on a dictionary written from the model.
  void Init(const zvrhdic::Dictionary &d, int mode = 0x1FFF) {
    std::string error;
    file_ = zvrhdic::Write(d, &error);
    ASSERT_FALSE(file_.empty()) << error;
    ASSERT_EQ(PRKHR200000(127, 127, file_.data(), file_.size()), 0);
    ASSERT_EQ(PRKHR200030(mode), 0);
  }
  // Initialises and begins an ink whose strokes then go through PRKHR900030.
  void Begin(const zvrhdic::Dictionary &d = OneCharClusters({'A'})) {
    Init(d);
    ASSERT_EQ(PRKHR900010(), 0);
  }
  void AddStroke(const Stroke &s) {
    std::vector<uint8_t> b = StrokeBytes(s);
    ASSERT_EQ(PRKHR900030(b.data(), 1), 0);
  }
  rh::State &St() { return rh::RHState(); }
  // Directions of the segment codes, pen-up codes as -1.
  std::vector<int> CodeDirections() {
    std::vector<int> out;
    for (int i = 0; i < St().codes.count; ++i) {
      uint8_t c = St().codes.code[i];
      out.push_back(c & 0x80 ? (c & 15) : -1);
    }
    return out;
  }
  std::vector<uint8_t> file_;
};

}  // namespace hwtest
