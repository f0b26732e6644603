// Stroke intake and segmentation: every stroke becomes a chain of straight segments with one
// of 16 directions (0 right, 4 up, 8 left, 12 down; y grows downwards), joined to the previous
// stroke by a pen-up segment, then simplified stroke by stroke and over the whole ink.
#include <cstdlib>
#include <cstring>

#include "RHEngine.h"

using namespace rh;

namespace {

// Turns pen points into a compact chain of segments held in the engine's shared StrokeStore.
// PRKHR900630 is the way in: it thins the points, appends segments, runs the per-stroke passes
// repeatedly, then merges over the whole ink, renumbers and assigns length classes. The passes
// edit links and end points first and recompute directions and lengths afterwards. Until its last
// step the stroke being added is not covered by strokeCount, so the helpers work with strokeCount
// + 1 strokes. Segment codes, range boxes and the crossing test read the finished store.
StrokeStore &AS() { return RHState().as; }

bool Valid(uint16_t i) { return i != kNoSegment; }
// Valid comes first so that kNoSegment never indexes seg. False means a pen-up move or the end of
// the chain, and both end a loop over one stroke.
bool Drawn(uint16_t i) { return Valid(i) && AS().seg[i].pen == 1; }

void SetDirLen(uint16_t i) {
  StrokeStore &as = AS();
  Segment &s = as.seg[i];
  uint16_t len = 0;
  int dir = PRKHR900560(as.px[s.start], as.py[s.start], as.px[s.end], as.py[s.end], &len);
  // PRKHR900560 would give 12 for a pen-up move without displacement; the previous direction is
  // used instead. It must be up to date by then, so PRKHR900650 walks from head to tail.
  if (s.pen == 0 && len == 0 && Valid(s.prev)) dir = as.seg[s.prev].dir;
  s.dir = static_cast<uint8_t>(dir);
  s.len = len;
}

// Takes segment i out of the chain; a stroke that started with it starts with its successor.
void Unlink(uint16_t i) {
  StrokeStore &as = AS();
  Segment &s = as.seg[i];
  if (Valid(s.prev)) as.seg[s.prev].next = s.next;
  else as.head = s.next;
  if (Valid(s.next)) as.seg[s.next].prev = s.prev;
  // Includes slot strokeCount because the stroke in hand is not counted yet. If its only segment
  // goes, firstSeg ends on a pen-up move or kNoSegment, which Drawn reads as an empty stroke.
  for (int k = 0; k <= as.strokeCount && k < kStrokeSlots; ++k)
    if (as.firstSeg[k] == i) as.firstSeg[k] = s.next;
  // The links are lost here, so a caller walking the chain must fetch next beforehand.
  s.prev = s.next = kNoSegment;
}

// Appends behind tail; kNoSegment as tail makes the new segment the head. PRKHR900250 lowers
// nextSeg again after each stroke.
uint16_t NewSegment(uint16_t start, uint16_t end, uint8_t pen, uint16_t tail) {
  StrokeStore &as = AS();
  uint16_t i = as.nextSeg++;
  Segment &s = as.seg[i];
  s = Segment{start, end, tail, kNoSegment, 0, 0, 0, pen};
  if (Valid(tail)) as.seg[tail].next = i;
  else as.head = i;
  return i;
}

// The drawn segments of stroke a, in order.
int StrokeSegments(int a, uint16_t *out) {
  int n = 0;
  for (uint16_t i = AS().firstSeg[a]; Drawn(i); i = AS().seg[i].next) out[n++] = i;
  return n;
}

uint16_t Tail() {
  StrokeStore &as = AS();
  uint16_t t = as.head;
  if (!Valid(t)) return kNoSegment;
  while (Valid(as.seg[t].next)) t = as.seg[t].next;
  return t;
}

// One sweep of the whole-ink merge.
bool MergeSweep(int limit) {
  StrokeStore &as = AS();
  bool changed = false;
  if (!Valid(as.head)) return false;
  for (uint16_t cur = as.seg[as.head].next; Valid(cur);) {
    Segment &s = as.seg[cur];
    uint16_t p = s.prev, n = s.next;
    if (s.pen == 0) {
      cur = n;
      continue;
    }
    // A short segment between two drawn neighbours, each within 3 steps of its direction, joins
    // the one nearer in direction. On a tie the longer wins, the previous if both are equally
    // long. Direction 3 between 2 and 5 has distances 1 and 2, so it joins the previous.
    if (s.len < limit && Drawn(p) && Drawn(n)) {
      int dp = RHDirDistance(s.dir, as.seg[p].dir), dn = RHDirDistance(s.dir, as.seg[n].dir);
      if (dp <= 3 && dn <= 3) {
        bool toPrev = dp < dn || (dp == dn && as.seg[p].len >= as.seg[n].len);
        if (toPrev) {
          as.seg[p].end = s.end;
          // The sum serves the rest of this sweep; PRKHR900650 then replaces it with the end-point
          // distance.
          as.seg[p].len = static_cast<uint16_t>(as.seg[p].len + s.len);
          as.seg[p].dir = static_cast<uint8_t>(PRKHR900520(as.px[as.seg[p].start], as.py[as.seg[p].start],
                                                           as.px[as.seg[p].end], as.py[as.seg[p].end]) & 15);
        } else {
          as.seg[n].start = s.start;
          as.seg[n].len = static_cast<uint16_t>(as.seg[n].len + s.len);
          as.seg[n].dir = static_cast<uint8_t>(PRKHR900520(as.px[as.seg[n].start], as.py[as.seg[n].start],
                                                           as.px[as.seg[n].end], as.py[as.seg[n].end]) & 15);
        }
        Unlink(cur);
        changed = true;
        cur = n;
        continue;
      }
    }
    // Two neighbours within 2 steps merge if one is more than 4 below the limit: with limit 10,
    // length 5 qualifies and 6 does not. The later segment takes over the earlier, so the sweep
    // continues with the grown one and can fold a whole run.
    if (Drawn(n) && (s.len + 4 < limit || as.seg[n].len + 4 < limit) && RHDirDistance(s.dir, as.seg[n].dir) <= 2) {
      as.seg[n].start = s.start;
      as.seg[n].len = static_cast<uint16_t>(as.seg[n].len + s.len);
      as.seg[n].dir = static_cast<uint8_t>(PRKHR900520(as.px[as.seg[n].start], as.py[as.seg[n].start],
                                                       as.px[as.seg[n].end], as.py[as.seg[n].end]) & 15);
      Unlink(cur);
      changed = true;
    }
    cur = n;
  }
  return changed;
}

int StrokesInChain() { return AS().strokeCount + 1; }

}  // namespace

namespace rh {

// Signed turn from a to b, -7 to 8: from 14 to 1 it is 3, from 1 to 14 it is -3. Opposite
// directions give 8, never -8.
int RHTurn(int a, int b) {
  int t = (b - a) & 15;
  return t > 8 ? t - 16 : t;
}

int RHDirDistance(int a, int b) {
  int d = (a - b) & 15;
  return d > 8 ? 16 - d : d;
}

}  // namespace rh

extern "C" {

// Each direction covers the sector that begins at it and runs counter-clockwise, with borders at
// slopes 1/2, 1 and 2, so the result is not the nearest direction. A move by (20, -1) gives 0, but
// one by (20, 1) gives 15.
int PRKHR900560(int ax, int ay, int bx, int by, uint16_t *length) {
  int dx = bx - ax, dy = by - ay, h = std::abs(dx), v = std::abs(dy);
  int hi = h > v ? h : v, lo = h > v ? v : h;
  // Distance without a square root: the longer side plus half the shorter, so (3, 4) gives 4 + 1 =
  // 5.
  if (length) *length = static_cast<uint16_t>(hi + lo / 2);
  // No movement counts as down here; PRKHR900520 returns 16 for it, which tells the two apart.
  if (dx == 0 && dy == 0) return 12;
  if (dx >= 0 && dy <= 0) {
    if (v < h) return 2 * v >= h ? 1 : 0;
    return 2 * h >= v ? 2 : (h >= 1 ? 3 : 4);
  }
  if (dx < 0 && dy < 0) {
    if (h < v) return 2 * h >= v ? 5 : 4;
    return 2 * v < h ? 7 : 6;
  }
  if (dx < 0) {  // dy >= 0
    if (v < h) return 2 * v >= h ? 9 : 8;
    return 2 * h < v ? 11 : 10;
  }
  if (h < v) return 2 * h >= v ? 13 : 12;  // dx >= 0, dy > 0
  return 2 * v < h ? 15 : 14;
}

int PRKHR900520(int ax, int ay, int bx, int by) {
  if (ax == bx && ay == by) return 16;
  return PRKHR900560(ax, ay, bx, by, nullptr);
}

// One more than the plain length, so coinciding points give 1. SetDirLen stores the plain length,
// so an intake length drops by 1 once it is recomputed.
uint16_t PRKHR900530(int ax, int ay, int bx, int by) {
  uint16_t len = 0;
  PRKHR900560(ax, ay, bx, by, &len);
  return static_cast<uint16_t>(len + 1);
}

// Direction and length of stroke a's segments from their end points, and its totals.
void PRKHR900640(int a) {
  StrokeStore &as = AS();
  as.segs[a] = as.total[a] = as.longest[a] = 0;
  for (uint16_t i = as.firstSeg[a]; Drawn(i); i = as.seg[i].next) {
    // Replaces lengths that a pass added up by the distance between the merged end points.
    SetDirLen(i);
    ++as.segs[a];
    as.total[a] = static_cast<uint16_t>(as.total[a] + as.seg[i].len);
    if (as.seg[i].len > as.longest[a]) as.longest[a] = as.seg[i].len;
  }
}

// Direction and length of every segment, and the per-stroke and ink totals, from the chain.
void PRKHR900650(void) {
  StrokeStore &as = AS();
  int strokes = StrokesInChain();
  for (int k = 0; k < strokes && k < kStrokeSlots; ++k) as.segs[k] = as.total[k] = as.longest[k] = 0;
  as.totalLen = 0;
  as.segCount = 0;
  int k = 0;
  // firstSeg is rebuilt on the way: stroke 0 starts at the head, and each pen-up move opens the
  // next stroke.
  if (Valid(as.head)) as.firstSeg[0] = as.head;
  for (uint16_t i = as.head; Valid(i); i = as.seg[i].next) {
    SetDirLen(i);
    Segment &s = as.seg[i];
    ++as.segCount;
    as.totalLen = static_cast<uint16_t>(as.totalLen + s.len);
    if (s.pen == 0) {
      // Strokes beyond the last slot are booked on that slot, which keeps the index inside the
      // arrays.
      if (k + 1 < kStrokeSlots) ++k;
      as.firstSeg[k] = s.next;
      continue;
    }
    ++as.segs[k];
    as.total[k] = static_cast<uint16_t>(as.total[k] + s.len);
    if (s.len > as.longest[k]) as.longest[k] = s.len;
  }
  for (int j = 0; j <= k; ++j)
    if (Valid(as.firstSeg[j])) as.firstPoint[j] = as.seg[as.firstSeg[j]].start;
}

// Renumbering: the chain runs through segments 0..n-1 and points 0..n.
void PRKHR900250(void) {
  StrokeStore &as = AS();
  // The new numbering is built aside, since old indices are read until the walk ends. The static
  // buffers are shared by all calls, so calls must not overlap.
  static Segment seg[kStoreSegments];
  static uint8_t px[kStorePoints], py[kStorePoints];
  uint16_t map[kStoreSegments];
  std::memset(map, 0xFF, sizeof map);
  int n = 0;
  if (Valid(as.head)) {
    px[0] = as.px[as.seg[as.head].start];
    py[0] = as.py[as.seg[as.head].start];
  }
  for (uint16_t i = as.head; Valid(i); i = as.seg[i].next, ++n) {
    map[i] = static_cast<uint16_t>(n);
    seg[n] = as.seg[i];
    seg[n].start = static_cast<uint16_t>(n);
    seg[n].end = static_cast<uint16_t>(n + 1);
    seg[n].prev = n > 0 ? static_cast<uint16_t>(n - 1) : kNoSegment;
    seg[n].next = static_cast<uint16_t>(n + 1);
    // Storing the end is enough because a segment starts where its predecessor ended, a rule the
    // merging passes keep. Segments over points 0-4, 4-5 and 5-9 become 0, 1 and 2 over points 0
    // to 3.
    px[n + 1] = as.px[as.seg[i].end];
    py[n + 1] = as.py[as.seg[i].end];
  }
  if (n > 0) seg[n - 1].next = kNoSegment;
  std::memcpy(as.seg, seg, sizeof(Segment) * n);
  std::memcpy(as.px, px, n + 1);
  std::memcpy(as.py, py, n + 1);
  for (int k = 0; k < StrokesInChain() && k < kStrokeSlots; ++k) {
    if (Valid(as.firstSeg[k])) as.firstSeg[k] = map[as.firstSeg[k]];
    // Reads the renumbered segments, so it has to follow the copy back.
    if (Valid(as.firstSeg[k])) as.firstPoint[k] = as.seg[as.firstSeg[k]].start;
  }
  as.head = n > 0 ? 0 : kNoSegment;
  as.nextSeg = static_cast<uint16_t>(n);
  as.pointCount = static_cast<uint16_t>(n > 0 ? n + 1 : 0);
  as.segCount = static_cast<uint16_t>(n);
}

// Length classes: isolated short segments become dots (direction 12); class = the length
// relative to the longest drawn segment, 0..7 (a longer pen-up move gets 7).
void PRKHR900730(void) {
  StrokeStore &as = AS();
  uint16_t longest = 0;
  for (uint16_t i = as.head; Valid(i); i = as.seg[i].next) {
    Segment &s = as.seg[i];
    if (s.pen == 0) continue;
    // This direction does not follow from the end points, so PRKHR900650 overwrites it with each
    // new stroke and it has to be set again after merging.
    if (s.len < 3 && !Drawn(s.prev) && !Drawn(s.next)) s.dir = 12;
    if (s.len > longest) longest = s.len;
  }
  for (uint16_t i = as.head; Valid(i); i = as.seg[i].next) {
    Segment &s = as.seg[i];
    // 3584 is 7 * 512, so the class is about 7 * len / longest. With longest 64 the factor is 56,
    // and length 32 gives 1792 >> 9 = 3. Integer division can cost a step: with longest 50, length
    // 50 gives 3550 >> 9 = 6.
    int cls = longest ? ((3584 / longest) * s.len) >> 9 : 0;
    s.lclass = static_cast<uint8_t>(cls > 7 ? 7 : cls);
  }
}

// Pass 1: neighbours of the same direction merge into the earlier one.
bool PRKHR900570(int a) {
  StrokeStore &as = AS();
  bool changed = false;
  for (uint16_t cur = as.firstSeg[a]; Drawn(cur);) {
    uint16_t nx = as.seg[cur].next;
    // cur stays put after a merge, so a run of equal directions folds into its first segment. The
    // final recomputation may change the direction and give the next round more to merge.
    if (Drawn(nx) && as.seg[nx].dir == as.seg[cur].dir) {
      as.seg[cur].end = as.seg[nx].end;
      as.seg[cur].len = static_cast<uint16_t>(as.seg[cur].len + as.seg[nx].len);
      Unlink(nx);
      changed = true;
      continue;
    }
    cur = nx;
  }
  if (changed) PRKHR900640(a);
  return changed;
}

// Pass 2: a segment between two neighbours of one direction is absorbed with both into the
// first when it turns by less than 2 steps or is short for its turn.
bool PRKHR900580(int a) {
  StrokeStore &as = AS();
  bool changed = false;
  for (uint16_t p = as.firstSeg[a]; Drawn(p);) {
    uint16_t s = as.seg[p].next;
    uint16_t n = Drawn(s) ? as.seg[s].next : kNoSegment;
    if (!Drawn(s) || !Drawn(n)) break;
    int diff = RHDirDistance(as.seg[s].dir, as.seg[p].dir);
    // Equal directions are left to pass 1. With size 100 the bound is 25: a middle segment of
    // length 8 turning by 3 gives 24 and is absorbed, one of length 9 gives 27 and stays.
    if (as.seg[p].dir == as.seg[n].dir && diff != 0 && (diff < 2 || as.seg[s].len * diff < as.size / 4)) {
      as.seg[p].end = as.seg[n].end;
      Unlink(s);
      Unlink(n);
      // Measured at once because p is also the first of the next three and its direction is
      // compared again.
      SetDirLen(p);
      changed = true;
      continue;
    }
    p = s;
  }
  if (changed) PRKHR900640(a);
  return changed;
}

// Against length 2, a segment of 33 absorbs in any direction, one of 9 only if the directions are
// at most 1 step apart.
static bool Absorbs(const Segment &big, const Segment &small) {
  return big.len > 16 * small.len || (big.len > 4 * small.len && RHDirDistance(big.dir, small.dir) <= 1);
}

// Pass 3: a segment shorter than size / 8 joins a much longer neighbour, the previous first.
bool PRKHR900590(int a) {
  StrokeStore &as = AS();
  bool changed = false;
  int limit = as.size / 8;
  for (uint16_t s = as.firstSeg[a]; Drawn(s);) {
    Segment &cur = as.seg[s];
    uint16_t nx = cur.next;
    if (cur.len < limit) {
      uint16_t p = cur.prev;
      if (Drawn(p) && as.firstSeg[a] != s && Absorbs(as.seg[p], cur)) {
        as.seg[p].end = cur.end;
        as.seg[p].len = static_cast<uint16_t>(as.seg[p].len + cur.len);
        Unlink(s);
        changed = true;
        s = nx;
        continue;
      }
      if (Drawn(nx) && Absorbs(as.seg[nx], cur)) {
        as.seg[nx].start = cur.start;
        as.seg[nx].len = static_cast<uint16_t>(as.seg[nx].len + cur.len);
        Unlink(s);
        changed = true;
      }
    }
    s = nx;
  }
  if (changed) PRKHR900640(a);
  return changed;
}

// Pass 4: a curl at the start of one of the first six strokes becomes one segment.
static void RemoveStartCurl(int a) {
  StrokeStore &as = AS();
  if (a >= 6 || as.curlDone[a]) return;
  // Set before the tests, so each stroke gets a single try although the intake loop may come back
  // here.
  as.curlDone[a] = true;
  uint16_t list[kStoreSegments];
  int n = StrokeSegments(a, list);
  if (n <= 2) return;
  const Segment &s0 = as.seg[list[0]];
  int minX = as.px[s0.start], maxX = minX, minY = as.py[s0.start], maxY = minY;
  int walked = 0, curlLen = 0;
  // Counts the leading segments that stay with the start point in a box of 7 by 7.
  for (; walked < n; ++walked) {
    const Segment &s = as.seg[list[walked]];
    int x = as.px[s.end], y = as.py[s.end];
    int nx0 = x < minX ? x : minX, nx1 = x > maxX ? x : maxX, ny0 = y < minY ? y : minY, ny1 = y > maxY ? y : maxY;
    if (nx1 - nx0 + 1 > 7 || ny1 - ny0 + 1 > 7) break;
    minX = nx0, maxX = nx1, minY = ny0, maxY = ny1;
    curlLen += s.len;
  }
  if (walked < 2) return;
  int rest = as.total[a] - curlLen;
  // The curl must be at least twice as long as the rest: of a total of 30 it needs 20.
  if (curlLen < 2 * rest) return;
  int J = 0, sum = 0;
  for (int i = 1; i < walked; ++i) {
    int t = RHTurn(as.seg[list[i - 1]].dir, as.seg[list[i]].dir);
    J += std::abs(t);
    sum += t;
  }
  int bw = maxX - minX + 1, bh = maxY - minY + 1;
  // False for a steady loop, which is kept: 12 to 24 steps of turning, nearly all one way, in a
  // box at least 3 by 3. Eight segments turning by 2 each give J = 14 and sum = 14 and stay; a
  // zigzag with J = 14 and sum = 0 collapses.
  bool turning = J < 12 || J > 24 || std::abs(J - std::abs(sum)) > 8 || bw < 3 || bh < 3;
  bool enough = J > 8 || bw < 4 || bh <= 3;
  if (!turning || !enough) return;
  as.seg[list[0]].end = as.seg[list[walked - 1]].end;
  for (int i = 1; i < walked; ++i) Unlink(list[i]);
  PRKHR900640(a);
}

// Pass 5: short hooks at the ends of a stroke.
bool PRKHR900600(int a) {
  StrokeStore &as = AS();
  // The first six strokes lose longer hooks: at size 160 b is 12 for them and 6 for later ones.
  int b = a >= 6 ? as.size / 32 + 1 : as.size / 16 + 2;
  uint16_t list[kStoreSegments];
  int n = StrokeSegments(a, list);
  // A stroke made of short pieces alone is left as it is; trimming would wear down its shape.
  if (n > 3 && (as.total[a] < 4 * b || (n > 4 && as.total[a] < 6 * b)) && as.longest[a] < b) return false;
  bool changed = false;
  if (n > 1 && as.seg[list[0]].len <= b) {
    // The neighbour is stretched back to the stroke's start point, so only the bend vanishes.
    as.seg[list[1]].start = as.seg[list[0]].start;
    Unlink(list[0]);
    changed = true;
    n = StrokeSegments(a, list);
  }
  if (n > 1 && as.seg[list[n - 1]].len <= b) {
    as.seg[list[n - 2]].end = as.seg[list[n - 1]].end;
    Unlink(list[n - 1]);
    changed = true;
  }
  if (changed) PRKHR900640(a);
  return changed;
}

// Adds one stroke of `count` points (x, y pairs) to the store.
int16_t PRKHR900630(const uint8_t *xy, int count) {
  State &st = RHState();
  StrokeStore &as = st.as;
  int a = as.strokeCount;
  if (a >= kMaxStrokes || count < 1 || count > kMaxStrokePoints) return -1;
  as.firstPoint[a] = as.pointCount;
  as.segs[a] = as.total[a] = as.longest[a] = 0;
  as.curlDone[a] = false;
  uint16_t tail = Tail();
  uint16_t penUp = kNoSegment;
  if (a > 0 && Valid(tail)) {
    penUp = NewSegment(as.seg[tail].end, as.pointCount, 0, tail);
    tail = penUp;
  } else {
    as.boxMinX = as.boxMinY = 255;
    as.boxMaxX = as.boxMaxY = 0;
  }
  uint16_t first = as.pointCount++;
  as.px[first] = xy[0];
  as.py[first] = xy[1];
  uint8_t minX = xy[0], maxX = xy[0], minY = xy[1], maxY = xy[1];
  auto grow = [&](int x, int y) {
    if (x < minX) minX = static_cast<uint8_t>(x);
    if (x > maxX) maxX = static_cast<uint8_t>(x);
    if (y < minY) minY = static_cast<uint8_t>(y);
    if (y > maxY) maxY = static_cast<uint8_t>(y);
  };
  if (Valid(penUp)) {
    Segment &u = as.seg[penUp];
    u.len = PRKHR900530(as.px[u.start], as.py[u.start], as.px[u.end], as.py[u.end]);
    if (as.px[u.start] == as.px[u.end] && as.py[u.start] == as.py[u.end]) {
      u.dir = Valid(u.prev) ? as.seg[u.prev].dir : 12;
    } else {
      u.dir = static_cast<uint8_t>(PRKHR900520(as.px[u.start], as.py[u.start], as.px[u.end], as.py[u.end]));
    }
    as.totalLen = static_cast<uint16_t>(as.totalLen + u.len);
  }
  // The pen-up move already has its index, so nextSeg is that of the first drawn segment.
  as.firstSeg[a] = as.nextSeg;
  uint16_t last = first;
  // A single point gets a second one just below it, so every stroke has a drawn segment.
  int points = count == 1 ? 2 : count;
  for (int i = 1; i < points; ++i) {
    int x = count == 1 ? xy[0] : xy[2 * i];
    int y = count == 1 ? xy[1] + 1 : xy[2 * i + 1];
    grow(x, y);
    bool isLast = i == points - 1;
    // Points less than 2 from the last kept one are dropped, except the final point. Subtracting 1
    // undoes the addition in PRKHR900530: an offset of (1, 1) has length 1 and goes, (2, 0) has 2
    // and stays. The stroke box has grown by then, so dropped points still count in it.
    if (PRKHR900530(as.px[last], as.py[last], x, y) - 1 < 2 && !isLast) continue;
    // Only the final point can still coincide here; the shift gives its segment a length.
    if (x == as.px[last] && y == as.py[last]) ++y;
    grow(x, y);
    uint16_t p = as.pointCount++;
    as.px[p] = static_cast<uint8_t>(x);
    as.py[p] = static_cast<uint8_t>(y);
    uint16_t s = NewSegment(last, p, 1, tail);
    tail = s;
    Segment &seg = as.seg[s];
    seg.dir = static_cast<uint8_t>(PRKHR900560(as.px[last], as.py[last], x, y, nullptr));
    seg.len = PRKHR900530(as.px[last], as.py[last], x, y);
    ++as.segs[a];
    as.total[a] = static_cast<uint16_t>(as.total[a] + seg.len);
    if (seg.len > as.longest[a]) as.longest[a] = seg.len;
    as.totalLen = static_cast<uint16_t>(as.totalLen + seg.len);
    last = p;
  }
  as.minX[a] = minX, as.minY[a] = minY, as.maxX[a] = maxX, as.maxY[a] = maxY;
  if (minX < as.boxMinX) as.boxMinX = minX;
  if (minY < as.boxMinY) as.boxMinY = minY;
  if (maxX > as.boxMaxX) as.boxMaxX = maxX;
  if (maxY > as.boxMaxY) as.boxMaxY = maxY;
  as.width = static_cast<uint16_t>(as.boxMaxX - as.boxMinX + 1);
  as.height = static_cast<uint16_t>(as.boxMaxY - as.boxMinY + 1);
  uint16_t big = as.width > as.height ? as.width : as.height, small = as.width > as.height ? as.height : as.width;
  as.size = static_cast<uint16_t>(big + small / 2);

  for (;;) {
    bool any;
    do {
      any = PRKHR900570(a);
      // The call stands before the || so that each pass runs even after an earlier one reported a
      // change.
      any = PRKHR900580(a) || any;
      any = PRKHR900590(a) || any;
    } while (any);
    RemoveStartCurl(a);
    // Cutting a hook can leave neighbours that now merge, so the passes start over. The loop ends
    // because each reported change takes a segment out of the chain.
    if (!PRKHR900600(a)) break;
  }
  // The order counts: merging recomputes directions and lengths, renumbering needs the final
  // chain, and the classes need the final lengths.
  PRKHR900610();
  PRKHR900250();
  PRKHR900730();
  ++as.strokeCount;
  return 0;
}

// Segment codes of all strokes, in chain order.
void PRKHR900410(void) {
  State &st = RHState();
  StrokeStore &as = st.as;
  SegmentCodes &c = st.codes;
  std::memset(&c, 0, sizeof c);
  int k = 0;
  for (uint16_t i = as.head; Valid(i) && c.count <= kMaxCodes; i = as.seg[i].next) {
    const Segment &s = as.seg[i];
    if (s.pen == 0 && c.count > 0) {
      c.last[k] = static_cast<uint16_t>(c.count - 1);
      if (k + 1 < kStrokeSlots) ++k;
      // From the second stroke on, a range begins with the pen-up move that leads to the stroke.
      c.first[k] = c.count;
    }
    // Direction 12, class 3 and pen down pack to 0x0C | 0x30 | 0x80 = 0xBC.
    c.code[c.count++] = static_cast<uint8_t>((s.dir & 15) | (s.lclass & 7) << 4 | (s.pen ? 0x80 : 0));
  }
  if (c.count > 0) c.last[k] = static_cast<uint16_t>(c.count - 1);
}

// PRKHR900550 trusts a set flag without looking at the stroke boxes, so the flags must be cleared
// before other ink reuses the stroke numbers.
void PRKHR900240(void) { std::memset(RHState().rangeValid, 0, sizeof RHState().rangeValid); }

// Box of the stroke boxes of strokes s..s+k-1: min x, min y, max x, max y.
void PRKHR900550(int s, int k, uint8_t box[4]) {
  State &st = RHState();
  StrokeStore &as = st.as;
  if (k < 1 || s < 0 || s + k > as.strokeCount || k > kStrokeSlots || s >= kStrokeSlots) {
    box[0] = box[1] = box[2] = box[3] = 0;
    return;
  }
  if (st.rangeValid[k][s]) {
    std::memcpy(box, st.rangeBox[k][s], 4);
    return;
  }
  box[0] = box[1] = 255;
  box[2] = box[3] = 0;
  for (int i = s; i < s + k; ++i) {
    if (as.minX[i] < box[0]) box[0] = as.minX[i];
    if (as.minY[i] < box[1]) box[1] = as.minY[i];
    if (as.maxX[i] > box[2]) box[2] = as.maxX[i];
    if (as.maxY[i] > box[3]) box[3] = as.maxY[i];
  }
  std::memcpy(st.rangeBox[k][s], box, 4);
  st.rangeValid[k][s] = true;
}

// True when a drawn segment of stroke i and one of stroke j, both longer than 7, cross in
// the middle fifth of each.
bool PRKHR900680(int i, int j) {
  StrokeStore &as = AS();
  if (i < 0 || j < 0 || i >= as.strokeCount || j >= as.strokeCount) return false;
  for (uint16_t a = as.firstSeg[i]; Drawn(a); a = as.seg[a].next) {
    const Segment &sa = as.seg[a];
    if (sa.len <= 7) continue;
    for (uint16_t b = as.firstSeg[j]; Drawn(b); b = as.seg[b].next) {
      const Segment &sb = as.seg[b];
      if (sb.len <= 7) continue;
      long ax = as.px[sa.start], ay = as.py[sa.start], dax = as.px[sa.end] - ax, day = as.py[sa.end] - ay;
      long bx = as.px[sb.start], by = as.py[sb.start], dbx = as.px[sb.end] - bx, dby = as.py[sb.end] - by;
      // Zero for parallel segments. The crossing lies at r / (10 * o) along the first segment and
      // t / (10 * o) along the second, so the test for 0.4 to 0.6 stays in integers. (0, 0)-(10,
      // 10) and (10, 0)-(0, 10) give o = 200 and r = t = 1000, between 800 and 1200.
      long o = dax * dby - day * dbx;
      if (o == 0) continue;
      long r = 10 * ((bx - ax) * dby - (by - ay) * dbx);
      long t = 10 * ((bx - ax) * day - (by - ay) * dax);
      if (o < 0) o = -o, r = -r, t = -t;
      if (4 * o <= r && r <= 6 * o && 4 * o <= t && t <= 6 * o) return true;
    }
  }
  return false;
}

// Merging over the whole ink, then at most 63 segment codes.
void PRKHR900610(void) {
  StrokeStore &as = AS();
  int limit = as.size / 16;
  for (bool first = true;; first = false) {
    bool changed = MergeSweep(limit);
    if (changed || first) PRKHR900650();  // renewing an unchanged chain again changes nothing
    // Each round lets longer segments merge, until a sweep changes nothing with fewer than 64 left
    // or the limit passes the ink size.
    ++limit;
    if (!changed && as.segCount < 64) break;
    if (limit > as.size) break;
  }
  // If that was not enough, a stroke with exactly b segments loses the joint between its first
  // two. Counts 5, 3 and 3 are cut at b = 3 until both threes are 2, then at b = 5, then from 2
  // again, which spreads the loss over the strokes.
  int b = 2;
  while (as.segCount >= 64) {
    int found = -1;
    for (int k = 0; k < StrokesInChain() && k < kStrokeSlots; ++k)
      if (as.segs[k] == b) {
        found = k;
        break;
      }
    if (found < 0) {
      // b grows until some stroke has b segments, and starts again at 2 past the largest
      int next = 0;
      for (int k = 0; k < StrokesInChain() && k < kStrokeSlots; ++k)
        if (as.segs[k] > b && (next == 0 || as.segs[k] < next)) next = as.segs[k];
      b = next > 0 && next <= 256 ? next : 2;
      continue;
    }
    uint16_t s0 = as.firstSeg[found], s1 = as.seg[s0].next;
    as.seg[s0].end = as.seg[s1].end;
    Unlink(s1);
    PRKHR900650();
  }
}

}  // extern "C"
