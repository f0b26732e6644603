// Cluster pre-selection: 64 direction features of the whole ink on an adaptive 4 x 4 grid,
// compared with every cluster's vector; the nearest clusters are re-ranked and expanded into
// at most 256 candidate characters.
#include <cstdlib>
#include <cstring>

#include "RHEngine.h"

using namespace rh;

namespace {

// The plane is the low part of a feature index, and the cluster vectors are read in the same
// order, so these numbers must not change on their own.
constexpr int kPlaneH = 0, kPlaneV = 1, kPlaneRise = 2, kPlaneFall = 3;

// The walk along the longer axis of a move that is neither horizontal nor vertical: every
// step reaches one pixel (the start pixel is not counted); side is set when the step also
// moved along the shorter axis.
template <class Visit>
void Bresenham(int ax, int ay, int bx, int by, Visit &&visit) {
  int dx = bx - ax, dy = by - ay, sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
  int adx = std::abs(dx), ady = std::abs(dy);
  bool xWalk = adx >= ady;
  int lng = xWalk ? adx : ady, sht = xWalk ? ady : adx;
  bool positive = xWalk ? sx > 0 : sy > 0;
  // On a tie (err 0) only a walk in the positive direction steps sideways, so a line covers the
  // same pixels both ways. From (0,0) to (2,1) the walk passes (1,1), and so does the walk back.
  int err = 2 * sht - lng, x = ax, y = ay;
  for (int i = 0; i < lng; ++i) {
    bool side = err > 0 || (err == 0 && positive);
    if (xWalk) {
      x += sx;
      if (side) y += sy;
    } else {
      y += sy;
      if (side) x += sx;
    }
    if (side) err -= 2 * lng;
    err += 2 * sht;
    visit(x, y, xWalk, side, sx == sy);
  }
}

// Only the three inner dividers are tested. Coordinates outside the grid, even negative ones from
// the widened lines, fall into the outer cells, which keeps the feature index below 64.
int Cell(int c, const uint8_t div[5]) {
  if (c < div[1]) return 0;
  if (c < div[2]) return 1;
  if (c < div[3]) return 2;
  return 3;
}

void AddFeature(int plane, int x, int y) {
  State &st = RHState();
  // Row, column and plane are packed as 16, 4 and 1: row 2, column 1, plane 3 gives 32 + 4 + 3 =
  // 39.
  int index = Cell(y, st._ver_gdiv) * 16 + Cell(x, st._hor_gdiv) * 4 + plane;
  if (st.feature[index] < 0xFFFF) ++st.feature[index];
}

// The ink's points for the pre-selection: the raw copy, or the segment polyline.
int InkPoints(uint8_t *xs, uint8_t *ys) {
  State &st = RHState();
  int n = 0;
  if (st.rawValid) {
    for (int i = 0; i + 1 < st.rawLen; i += 2) {
      xs[n] = st.raw[i] & 0x7F;
      ys[n++] = st.raw[i + 1];
    }
    return n;
  }
  const StrokeStore &as = st.as;
  // Within a run of pen-down segments only the start points are stored, and the last segment adds
  // its end. The list carries no pen marks, so its users also draw a line from the end of one run
  // to the start of the next.
  for (uint16_t i = as.head; i != kNoSegment; i = as.seg[i].next) {
    const Segment &s = as.seg[i];
    if (s.pen == 0) continue;
    xs[n] = as.px[s.start];
    ys[n++] = as.py[s.start];
    if (s.next == kNoSegment || as.seg[s.next].pen == 0) {
      xs[n] = as.px[s.end];
      ys[n++] = as.py[s.end];
    }
  }
  return n;
}

// These are sums, not averages: a lone count in bin 5 shows up in bins 4, 5 and 6, so the ink
// found by PRKHR900320 reaches one bin further on each side.
void Smooth(const uint16_t in[128], uint16_t out[128], bool rows) {
  out[0] = static_cast<uint16_t>(in[0] + in[1]);
  for (int k = 1; k < 127; ++k) out[k] = static_cast<uint16_t>(in[k - 1] + in[k] + in[k + 1]);
  out[127] = static_cast<uint16_t>(rows ? 2 * in[127] : in[126] + in[127]);
}

// Re-ranking of the kept clusters by cell sums and normalised features.
void Rerank(int kept) {
  State &st = RHState();
  const RHBytes &f = st.dic.bytes;
  uint32_t sumF = 0;
  for (int i = 0; i < 64; ++i) sumF += st.feature[i];
  uint16_t norm[64];
  // Scaling to a total of about 3584 leaves the distribution of the ink and removes its amount:
  // with a sum of 7168, a feature of 200 becomes 100. A sum of 0 skips the division.
  for (int i = 0; i < 64; ++i) norm[i] = static_cast<uint16_t>(sumF ? st.feature[i] * 3584u / sumF : st.feature[i]);
  for (int c = 0; c < kept; ++c) {
    uint32_t vec = getClstDicList(st._Candidate[c].cluster);
    uint32_t sumV = 0;
    for (int i = 0; i < 64; ++i) sumV += f.u8(uint64_t{vec} + i);
    uint32_t add = 0;
    for (int cell = 0; cell < 16; ++cell) {
      int fs = 0, vs = 0;
      for (int p = 0; p < 4; ++p) {
        fs += st.feature[cell * 4 + p];
        vs += f.u8(uint64_t{vec} + cell * 4 + p);
      }
      // Cell totals use the unscaled features and ignore how directions are mixed within the cell.
      // Totals of 200 and 120 add 80 / 4 = 20.
      add += static_cast<uint32_t>(std::abs(fs - vs) / 4);
    }
    for (int i = 0; i < 64; ++i) {
      uint8_t v = f.u8(uint64_t{vec} + i);
      int vn = static_cast<uint16_t>(sumV ? v * 3584u / sumV : v);
      // The integer division forgives small differences: 7 adds nothing, 20 adds 2.
      add += static_cast<uint32_t>(std::abs(norm[i] - vn) / 8);
    }
    uint32_t d = st._Candidate[c].dist + add;
    st._Candidate[c].dist = static_cast<uint16_t>(d > 0xFFFF ? 0xFFFF : d);
  }
  // From here on the features are on the normalised scale, so PRKHR900110 has to run before this;
  // RHInkFeatures builds them afresh for the next ink.
  std::memcpy(st.feature, norm, sizeof norm);
  // Ascending by distance; equal distances keep their order.
  for (int i = 1; i < kept; ++i) {
    Candidate c = st._Candidate[i];
    int j = i;
    for (; j > 0 && st._Candidate[j - 1].dist > c.dist; --j) st._Candidate[j] = st._Candidate[j - 1];
    st._Candidate[j] = c;
  }
}

void AddCandidate(uint32_t entry, uint16_t cluster, uint16_t dist) {
  State &st = RHState();
  // Entry and distance share one index and must move together. There is no test for room here; the
  // loop that adds further members checks the count before each call. Writing to _Candidate
  // overwrites the cluster list kept in the same array.
  st._okouho[st._ocount] = entry;
  st._Candidate[st._ocount] = Candidate{cluster, dist};
  ++st._ocount;
}

}  // namespace

namespace rh {

// The grid and the 64 direction features of the current ink.
void RHInkFeatures() {
  State &st = RHState();
  uint8_t xs[kStorePoints + kStrokeSlots], ys[kStorePoints + kStrokeSlots];
  int points = InkPoints(xs, ys);
  uint16_t H[128], V[128], S[128];
  PRKHR900310(xs, ys, points, H, V);
  Smooth(H, S, false);
  // Both sets of dividers must be ready before PRKHR900300, because AddFeature uses them to choose
  // the cell.
  PRKHR900320(S, st._hor_gdiv);
  Smooth(V, S, true);
  PRKHR900320(S, st._ver_gdiv);
  PRKHR900300(xs, ys, points);
}

}  // namespace rh

extern "C" {

// Column (H) and row (V) histograms of the lines between consecutive points.
void PRKHR900310(const uint8_t *xs, const uint8_t *ys, int count, uint16_t H[128], uint16_t V[128]) {
  std::memset(H, 0, 128 * sizeof(uint16_t));
  std::memset(V, 0, 128 * sizeof(uint16_t));
  auto inc = [](uint16_t *a, int i, int by) {
    // Only x is masked to 7 bits in the raw copy, so y can exceed 127; such counts are dropped
    // instead of written past the histogram.
    if (i >= 0 && i < 128) a[i] = static_cast<uint16_t>(a[i] + by);
  };
  for (int p = 1; p < count; ++p) {
    int ax = xs[p - 1], ay = ys[p - 1], bx = xs[p], by = ys[p];
    if (ay == by) {
      // The end pixel is left to the next line so that a joint is not counted twice. Going from x
      // = 3 to 6 adds one to columns 3, 4 and 5 and three to the row.
      int step = bx > ax ? 1 : -1;
      for (int x = ax; x != bx; x += step) inc(H, x, 1);
      inc(V, ay, std::abs(bx - ax));
    } else if (ax == bx) {
      int step = by > ay ? 1 : -1;
      for (int y = ay; y != by; y += step) inc(V, y, 1);
      inc(H, ax, std::abs(by - ay));
    } else {
      Bresenham(ax, ay, bx, by, [&](int x, int y, bool, bool, bool) {
        inc(H, x, 1);
        inc(V, y, 1);
      });
    }
  }
}

// Grid boundaries from a smoothed histogram: out[0] and out[4] frame the ink (at least 10
// wide), out[1..3] split its weight into quarters.
void PRKHR900320(const uint16_t S[128], uint8_t out[5]) {
  std::memset(out, 0, 5);
  int start = 128;
  for (int k = 0; k < 128; ++k)
    if (S[k] != 0) {
      start = k;
      break;
    }
  int end = start;
  for (int k = 127; k > start; --k)
    if (S[k] != 0) {
      end = k + 1;
      break;
    }
  // A blank histogram, or one with a single filled bin, leaves all five boundaries at 0.
  if (end <= start) return;
  // Here end is one past the last filled bin. Bins 60 to 62 give end 63 and pad (60 + 10 - 63) / 2
  // = 3, hence a frame from 56 to 67.
  int pad = end - start + 1 > 10 ? 0 : (start + 10 - end) / 2;
  int o0 = start - pad - 1, o4 = end + pad + 1;
  if (o0 < 0) o0 = 0;
  if (o4 >= 128) o4 = 127;
  out[0] = static_cast<uint8_t>(o0);
  out[4] = static_cast<uint8_t>(o4);
  long total = 0;
  // The extra 3 per bin gives gaps some weight, so the dividers also depend on width. The loop
  // below must add the same 3 for its running sum to match this total.
  for (int k = o0; k < o4; ++k) total += S[k] + 3;
  long c = 0;
  int k = o0;
  for (int q = 1; q <= 3; ++q) {
    // The running sum must exceed the quarter, not just reach it. With 40 bins weighing 10 each,
    // the first threshold is 100 and the divider lands 11 bins after o0.
    long threshold = total * q / 4;
    while (k < o4 && !(c > threshold)) c += S[k++] + 3;
    out[q] = k < o4 ? static_cast<uint8_t>(k) : out[q - 1];
  }
  for (int q = 3; q >= 0; --q)
    if (out[q] == out[q + 1] && out[q] != 0) --out[q];
}

// The 64 direction features over the grid, scaled by cell size and capped at 255.
void PRKHR900300(const uint8_t *xs, const uint8_t *ys, int count) {
  State &st = RHState();
  std::memset(st.feature, 0, sizeof st.feature);
  // Lines are drawn with a thickness that follows the smaller grid side: sides of 63 and 42 give 6
  // and 4, so t = 4 and each step marks e = 9 pixels across the line.
  int w = (st._hor_gdiv[4] - st._hor_gdiv[0] + 1) / 10, h = (st._ver_gdiv[4] - st._ver_gdiv[0] + 1) / 10;
  int t = w < h ? w : h, e = 2 * t + 1;
  for (int p = 1; p < count; ++p) {
    int ax = xs[p - 1], ay = ys[p - 1], bx = xs[p], by = ys[p];
    if (ay == by) {
      int step = bx > ax ? 1 : -1;
      for (int x = ax; x != bx; x += step)
        for (int i = -t; i <= t; ++i) AddFeature(kPlaneH, x, ay + i);
    } else if (ax == bx) {
      int step = by > ay ? 1 : -1;
      for (int y = ay; y != by; y += step)
        for (int i = -t; i <= t; ++i) AddFeature(kPlaneV, ax + i, y);
    } else {
      Bresenham(ax, ay, bx, by, [&](int x, int y, bool xWalk, bool side, bool same) {
        for (int i = -t; i <= t; ++i) {
          // A sloping line divides its votes: 10 across and 3 down gives 7 horizontal steps and 3
          // falling ones. Diagonal steps are widened at right angles to their direction.
          if (!side) {
            if (xWalk) AddFeature(kPlaneH, x, y + i);
            else AddFeature(kPlaneV, x + i, y);
          } else if (same) {
            AddFeature(kPlaneFall, x + i, y - i);
          } else {
            AddFeature(kPlaneRise, x + i, y + i);
          }
        }
      });
    }
  }
  for (int index = 0; index < 64; ++index) {
    int row = index / 16, col = (index / 4) % 4, plane = index % 4;
    int cw = st._hor_gdiv[col + 1] - st._hor_gdiv[col], ch = st._ver_gdiv[row + 1] - st._ver_gdiv[row];
    // Dividing by thickness and cell size makes one full crossing worth about 64 whatever the
    // grid: 9 pixels times a width of 15 is 135 counts, and 135 * 64 / 135 = 64. A cell without
    // extent yields 0.
    int size = plane == kPlaneH ? cw : plane == kPlaneV ? ch : (cw < ch ? cw : ch);
    long v = st.feature[index] > 1023 ? 1023 : st.feature[index];
    v = size > 0 ? v * 64 / (static_cast<long>(e) * size) : 0;
    st.feature[index] = static_cast<uint16_t>(v > 255 ? 255 : v);
  }
}

// Cluster scan: the nearest clusters by L1 distance of the features to the cluster vectors.
int PRKHR900110(void) {
  State &st = RHState();
  const RHBytes &f = st.dic.bytes;
  int n = st.as.strokeCount;
  int limit = st.dic.maxKept;
  uint32_t threshold = 6400;
  int count = 0;
  Candidate *list = st._Candidate;
  for (int c = 0; c < st.dic.clusterCount; ++c) {
    if (getMaxStrkListOfCluster(c) < n) continue;
    uint32_t vec = getClstDicList(c);
    // This is repeated only until a cluster is kept, so the first kept cluster settles the list
    // limit for the rest of the scan.
    if (count == 0) {
      bool equal = true;
      for (int i = 1; i < 64 && equal; ++i) equal = f.u8(uint64_t{vec} + i) == f.u8(vec);
      limit = equal ? 80 : st.dic.maxKept;
    }
    // Members whose class the mode leaves out and that may be left out of a cluster.
    bool wanted = false;
    uint32_t k = getCharCountBelongCluster(c);
    for (uint32_t w = 1; w <= k && !wanted; ++w) {
      uint8_t cls = RHCharClass(getCodeDic(c, w));
      // One member is enough to keep the cluster: its class is in the mask, or its 0x80 bit is
      // clear. A cluster without members is skipped.
      wanted = (RHClassBits(cls) & st.classMask) != 0 || !(cls & 0x80);
    }
    if (!wanted) continue;
    uint32_t d = 0;
    // The mask loses nothing while the features are capped at 255; normalised values could be
    // larger.
    for (int i = 0; i < 64; ++i) d += static_cast<uint32_t>(std::abs((st.feature[i] & 0xFF) - f.u8(uint64_t{vec} + i)));
    if (d >= threshold) continue;
    // The list stays ascending, and a new cluster goes ahead of those at an equal distance.
    int pos = 0;
    if (count > 0 && d > list[0].dist) {
      pos = 1;
      while (pos < count && list[pos].dist < d) ++pos;
    }
    Candidate entry{static_cast<uint16_t>(c), static_cast<uint16_t>(d)};
    if (count >= limit) {
      if (pos >= limit) continue;
      for (int q = limit - 1; q > pos; --q) list[q] = list[q - 1];
      list[pos] = entry;
      // Once a full list changes, a newcomer must beat both the last entry and the best plus 600:
      // with 900 and 1700 the threshold becomes 1500.
      uint32_t near = list[0].dist + 600u;
      threshold = list[limit - 1].dist < near ? list[limit - 1].dist : near;
    } else {
      for (int q = count; q > pos; --q) list[q] = list[q - 1];
      list[pos] = entry;
      if (++count == limit) threshold = list[count - 1].dist;
    }
  }
  // The first five stay however far they are. The list is ascending, so the first later entry too
  // far off ends it: with a best of 800, 1300 stays and 1301 is cut.
  if (count > 5)
    for (int k = 5; k < count; ++k)
      if (list[k].dist > list[0].dist + 500u) {
        count = k;
        break;
      }
  st._CandNo = static_cast<uint16_t>(count);
  return count;
}

// Removes later repetitions of a candidate character (the first occurrence stays).
int PRKHR900430(void) {
  State &st = RHState();
  int kept = 0;
  for (int i = 0; i < st._ocount; ++i) {
    bool seen = false;
    for (int j = 0; j < kept && !seen; ++j) seen = st._okouho[j] == st._okouho[i];
    if (seen) continue;
    // Compacting in place works because kept never passes i. The surviving first occurrence keeps
    // its own, earlier distance.
    st._okouho[kept] = st._okouho[i];
    st._Candidate[kept] = st._Candidate[i];
    ++kept;
  }
  st._ocount = static_cast<uint16_t>(kept);
  return kept;
}

// The whole pre-selection; returns the number of candidate characters.
int PRKHR900330(void) {
  State &st = RHState();
  st._ocount = 0;
  st._CandNo = 0;
  std::memset(st._ocr_point, 0, sizeof st._ocr_point);
  RHInkFeatures();
  int kept = PRKHR900110();
  if (kept >= 2) Rerank(kept);
  if (kept == 0) return 0;

  // AddCandidate writes into the array that holds the clusters, so they are copied out first.
  Candidate clusters[kMaxCandidates];
  std::memcpy(clusters, st._Candidate, sizeof(Candidate) * kept);
  for (int c = 0; c < kept; ++c) AddCandidate(getLogsubByCluster(clusters[c].cluster), clusters[c].cluster, clusters[c].dist);
  PRKHR900430();
  // The remaining members share a distance one above the farthest cluster, which places them
  // behind all the leading characters: 900 gives 901. PRKHR900500 also uses the last candidate's
  // distance as its scale.
  uint16_t after = static_cast<uint16_t>(clusters[kept - 1].dist + 1);
  for (int c = 0; c < kept && st._ocount < kMaxCandidates; ++c) {
    uint32_t k = getCharCountBelongCluster(clusters[c].cluster);
    for (uint32_t w = 2; w <= k && st._ocount < kMaxCandidates; ++w)
      AddCandidate(getCodeDic(clusters[c].cluster, w), clusters[c].cluster, after);
    // Clearing repetitions after each cluster frees their places for the next one.
    PRKHR900430();
  }
  // Codes are filled in last because PRKHR900430 moves only entries and distances; codes set
  // earlier would no longer match their entries.
  for (int i = 0; i < st._ocount; ++i) st._ocr_point[i] = RHCharCode(st._okouho[i]);
  return st._ocount;
}

}  // extern "C"
