// Feature programs: small byte programs that test the geometry of the strokes aligned with a
// definition and turn failed tests into a penalty (scoring mode), or place similar characters
// next to a ranking-list entry (promotion mode).
//
// A statement is a test instruction under a stack of operators (at most 16 deep). A program
// that runs out of bytes inside an instruction, nests deeper than 16 or ends with operators
// still open ends there, and that statement counts as failed.
#include <cstdlib>
#include <cstring>

#include "RHEngine.h"

using namespace rh;

namespace {

constexpr uint8_t kNot = 0xC0, kAnd = 0xC1, kOr = 0xC2, kTrue = 0xC3, kFalse = 0xC4, kWhenContext = 0xC8,
                  kWhenNotContext = 0xC9, kSection = 0xCE;
// Operand slots under AND and OR.
constexpr uint8_t kSlotEmpty = 0x01, kSlotTrue = 0x02, kSlotFalse = 0x03;
// AND and OR take two entries each, the operator and its slot, so eight of them nested fill the
// stack.
constexpr int kStackDepth = 16;

// set stays false when the element lies outside the alignment or its segment outside the chain,
// and a test needing such an operand then fails.
struct Operand {
  bool set;
  int elem;
  uint16_t seg;  // absolute segment
  int x, y;      // the operand's point
};

struct Run {
  RHBytes prog;
  size_t pos = 0;
  bool promotion = false;
  int j = 0;
  // weight is the cost of a failed statement and holds until the next weight byte. At the initial
  // 63 one failure is enough to end scoring with the full penalty.
  uint16_t weight = 63, penalty = 0, code = 0;
  uint8_t stack[kStackDepth];
  int depth = 0;
  // Makes a failure of the current statement cost pkwgt instead of weight.
  bool c9 = false;
  // These outlive a statement, because an instruction overwrites just the operands it carries.
  Operand A{}, B{};
  bool haveBox = false;
  uint8_t box[4] = {};
};

State &St() { return RHState(); }

// A range with lo above hi wraps through zero: lo 14 and hi 1 accept the directions 14, 15, 0 and
// 1.
bool InCyclic(int v, int lo, int hi) { return lo <= hi ? (lo <= v && v <= hi) : (v >= lo || v <= hi); }

// The element's first, last or longest segment as an operand.
Operand ElementSegment(int elem, int which) {
  const State &st = St();
  const Alignment &al = st.fc.align;
  if (elem >= al.count) return Operand{};
  uint16_t rel = which == 0 ? al.first[elem] : which == 1 ? al.last[elem] : al.longest[elem];
  // The alignment counts from the range's first segment, so that base is added to get an index
  // into the stroke store.
  uint32_t abs = uint32_t{st.fc.rangeFirstSeg} + rel;
  if (abs >= st.as.segCount) return Operand{};
  const Segment &s = st.as.seg[abs];
  return Operand{true, elem, static_cast<uint16_t>(abs), st.as.px[s.start], st.as.py[s.start]};
}

// Bit 7 picks the end of the element: 0x03 is the start point of element 3's first segment, 0x83
// the end point of its last one.
Operand PointOperand(uint8_t x) {
  if (x < 0x80) return ElementSegment(x, 0);
  Operand o = ElementSegment(x & 0x7F, 1);
  if (o.set) {
    const Segment &s = St().as.seg[o.seg];
    o.x = St().as.px[s.end];
    o.y = St().as.py[s.end];
  }
  return o;
}

// Visits the segments from a through b along the chain (to the chain's end when b never comes).
template <class F>
void Along(uint16_t a, uint16_t b, F &&f) {
  const StrokeStore &as = St().as;
  for (uint16_t i = a; i != kNoSegment && i < as.segCount; i = as.seg[i].next) {
    f(as.seg[i]);
    if (i == b) break;
  }
}

uint32_t ElementLength(int elem) {
  const Alignment &al = St().fc.align;
  Operand first = ElementSegment(elem, 0), last = ElementSegment(elem, 1);
  if (!first.set || !last.set || elem >= al.count) return 1;
  // The sum starts at 1, so an element whose segments have length 0 still gives a ratio a non-zero
  // base.
  uint32_t sum = 1;
  Along(first.seg, last.seg, [&](const Segment &s) { sum += s.len; });
  return sum;
}

int Angle(const Segment &u, int vx, int vy) {
  const StrokeStore &as = St().as;
  return PRKHR900140(as.px[u.end] - as.px[u.start], as.py[u.end] - as.py[u.start], vx, vy);
}

// Runs one test on the loaded operands. Size and length tests compare ratios in sixteenths,
// direction and angle tests use cyclic ranges, and an opcode without a test yields false.
bool Evaluate(Run &r, uint8_t op, uint8_t lo, uint8_t hi) {
  const State &st = St();
  const StrokeStore &as = st.as;
  // The range stays the same during a run, so its box is computed at the first evaluated test and
  // kept.
  if (!r.haveBox) {
    PRKHR900550(st.fc.rangeStroke, st.fc.rangeCount, r.box);
    r.haveBox = true;
  }
  long W = st.width, H = st.height, w = r.box[2] - r.box[0] + 1, h = r.box[3] - r.box[1] + 1;
  long L = lo, Hi = hi;
  // Multiplies the bounds instead of dividing, so nothing is rounded. For 0x4B with bounds 4 and 8
  // and W 100, 400 <= 16w <= 800 accepts box widths 25 to 50.
  auto between = [&](long v, long scale) { return L * scale <= v && v <= Hi * scale; };
  const Operand &A = r.A, &B = r.B;
  bool needA = (op & 0xE0) != 0x40;
  bool needB = (op & 0xE0) >= 0x80 && op != 0x6E && op != 0x6F && op != 0x74;
  int low5 = op & 0x1F;
  // The turn tests walk from A to B whatever their form. 0x5A to 0x5D carry no operands and 0x7A
  // to 0x7D just one, so they take the rest from earlier instructions.
  if (low5 >= 26 && low5 <= 29) needA = needB = true;
  // This false still passes through the operators, so under NOT a missing element counts as a
  // pass.
  if ((needA && !A.set) || (needB && !B.set)) return false;
  switch (op) {
    case 0x48: return between(16L * r.box[0], W);
    // The top margin is reduced by 3 where it is that large: a box starting at y 10 is measured as
    // 7.
    case 0x49: return between(r.box[1] >= 3 ? 16L * (r.box[1] - 3) : 16L * r.box[1], H);
    case 0x4A: return between(16 * w * h, W * H);
    case 0x4B: return between(16 * w, W);
    case 0x4C: return between(16 * h, H);
    case 0x4E: return between(16 * h, w);
    case 0x6E: return between(16L * (as.seg[A.seg].len + 1), w);
    case 0x6F: return between(16L * (as.seg[A.seg].len + 1), h);
    case 0x74: return InCyclic(as.seg[A.seg].dir, lo, hi);
    case 0x80: return A.x < B.x;
    case 0x81: return A.x > B.x;
    case 0x82: return A.y < B.y;
    case 0x83: return A.y > B.y;
    case 0x84: {
      bool all = true;
      Along(A.seg, B.seg, [&](const Segment &s) { all = all && s.pen == 1; });
      return all;
    }
    case 0x85: {
      bool some = false;
      Along(A.seg, B.seg, [&](const Segment &s) { some = some || s.pen == 0; });
      return some;
    }
    case 0x88: {
      // Straightness: the direct distance against the path length. A distance of 20 over a path
      // sum of 40 gives 8 sixteenths.
      long d = PRKHR900530(A.x, A.y, B.x, B.y), len = 1;
      Along(A.seg, B.seg, [&](const Segment &s) { len += s.len; });
      return between(16 * d, len);
    }
    case 0x89: return between(16L * std::abs(A.y - B.y), h);
    case 0x8A: return between(16L * std::abs(A.x - B.x), w);
    case 0x8E: return between(16L * PRKHR900530(A.x, A.y, B.x, B.y), w);
    case 0x8F: return between(16L * PRKHR900530(A.x, A.y, B.x, B.y), h);
    case 0x94: {
      int dir = PRKHR900520(A.x, A.y, B.x, B.y);
      // 16 is outside the directions 0..15 and passes whatever the bounds are.
      return dir == 16 || InCyclic(dir, lo, hi);
    }
    case 0x95: {
      bool all = true;
      Along(A.seg, B.seg, [&](const Segment &s) { all = all && InCyclic(s.dir, lo, hi); });
      return all;
    }
    case 0x97:
    case 0x98: {
      int n = 0;
      Along(A.seg, B.seg, [&](const Segment &s) { n += op == 0x98 || s.pen == 0; });
      return lo <= n && n <= hi;
    }
    case 0xBE: {
      const Segment &s = as.seg[A.seg];
      return InCyclic(Angle(s, B.x - as.px[s.start], B.y - as.py[s.start]), lo, hi);
    }
    // B's length relative to A's: sums of 30 for B and 20 for A give 24 sixteenths.
    case 0xEE: return between(16L * ElementLength(B.elem), static_cast<long>(ElementLength(A.elem)));
    case 0xFE: {
      const Segment &t = as.seg[B.seg];
      return InCyclic(Angle(as.seg[A.seg], as.px[t.end] - as.px[t.start], as.py[t.end] - as.py[t.start]), lo, hi);
    }
    default: break;
  }
  if (low5 >= 26 && low5 <= 29) {
    // least and most start at 0, so a path without turns passes the per-turn test when the bounds
    // include 0. prev is -1 until the first segment has been seen, as a turn needs two.
    int most = 0, least = 0, sum = 0, prev = -1;
    bool half = false;
    Along(A.seg, B.seg, [&](const Segment &s) {
      if (prev >= 0) {
        int t = RHTurn(prev, s.dir);
        if (t < least) least = t;
        if (t > most) most = t;
        if (t == 8) half = true;
        sum += t;
      }
      prev = s.dir;
    });
    // The bounds are signed here: 0xFC means -4. Low bits 26 and 27 bound each single turn, 28 and
    // 29 the total, so turns of +3 and -1 total 2.
    int slo = static_cast<int8_t>(lo), shi = static_cast<int8_t>(hi);
    if (low5 <= 27) return least >= slo && most <= shi;
    // A reversal counts as +8 although it has no side, so the total says little once one occurs
    // and the test passes.
    return half || (slo <= sum && sum <= shi);
  }
  return false;
}

// Folds a result into the stack; true when the statement is complete.
bool Fold(Run &r, bool &result) {
  const uint16_t pkflag = St().fc.pkflag;
  while (r.depth > 0) {
    uint8_t top = r.stack[r.depth - 1];
    switch (top) {
      case kNot: result = !result; --r.depth; break;
      // The two context operators excuse a test: 0xC8 forces true when pkflag is 1, 0xC9 when it
      // is 0. Otherwise the result goes through unchanged.
      case kWhenContext: if (pkflag == 1) result = true; --r.depth; break;
      case kWhenNotContext: if (pkflag == 0) result = true; --r.depth; break;
      case kTrue: result = true; --r.depth; break;
      case kFalse: result = false; --r.depth; break;
      case kAnd:
      case kOr: {
        // The slot lies directly below its operator because both are pushed together; it remembers
        // the first operand while the second is read.
        uint8_t &slot = r.stack[r.depth - 2];
        bool isAnd = top == kAnd;
        if (slot == kSlotEmpty) {
          // The second operand must still be consumed from the program, so the slot becomes a
          // forcing operator. After AND with a false first operand the stack holds 0xC4, which
          // turns whatever follows into false.
          if (result != isAnd) {  // decided by the first operand
            --r.depth;
            slot = isAnd ? kFalse : kTrue;
          } else {
            slot = result ? kSlotTrue : kSlotFalse;
          }
          return false;
        }
        bool value = slot == kSlotTrue;
        result = isAnd ? (value && result) : (value || result);
        r.depth -= 2;
        break;
      }
      default: --r.depth; break;
    }
  }
  return true;
}

void Report(Run &r) {
  // code is 0 until the first section marker, so tests ahead of it promote nothing.
  if (r.promotion && r.code != 0 && r.penalty < 63) PRKHR900120(r.j, r.code, r.penalty);
}

int16_t Finish(Run &r) {
  if (!r.promotion) return static_cast<int16_t>(r.penalty > 63 ? 63 : r.penalty);
  Report(r);
  return static_cast<int16_t>(r.penalty > 0x7FFF ? 0x7FFF : r.penalty);
}

void Fail(Run &r) {
  // Added in 32 bits and capped at 0xFFFF, so many failures cannot wrap round to a small penalty.
  uint32_t p = uint32_t{r.penalty} + (r.c9 ? St().fc.pkwgt : r.weight);
  r.penalty = static_cast<uint16_t>(p > 0xFFFF ? 0xFFFF : p);
  r.c9 = false;
}

// A malformed statement: counted as failed, and the program ends.
int16_t Malformed(Run &r) {
  Fail(r);
  r.depth = 0;
  return Finish(r);
}

}  // namespace

namespace rh {

int16_t RHRunProgram(RHBytes program, int mode) {
  Run r;
  r.prog = program;
  r.promotion = mode != 0;
  // Promotion passes ~j so that entry 0 differs from scoring mode: mode -1 is entry 0, mode -4
  // entry 3.
  r.j = ~mode;
  const size_t len = program.length();
  const uint16_t pkflag = St().fc.pkflag;
  while (r.pos < len) {
    uint8_t b = program.u8(r.pos);
    if (b <= 0x3F) {
      r.weight = b;
      ++r.pos;
      continue;
    }
    if (b == kSection) {
      if (r.depth > 0 || r.pos + 3 > len) return Malformed(r);
      // Scoring ends at the first section marker; the sections behind it serve promotion. There
      // each marker reports the previous code and starts the next with penalty 0.
      if (!r.promotion) return Finish(r);
      Report(r);
      r.code = static_cast<uint16_t>(program.u8(r.pos + 1) << 8 | program.u8(r.pos + 2));
      r.penalty = 0;
      r.pos += 3;
      continue;
    }
    if ((b >= kNot && b <= kFalse) || b == kWhenContext || b == kWhenNotContext) {
      ++r.pos;
      if (b == kWhenNotContext) {
        r.c9 = true;
        // At weight 63 the operator is not pushed: the test counts in both contexts, and its
        // failure costs pkwgt rather than 63.
        if (r.weight == 63) continue;
      }
      int need = (b == kAnd || b == kOr) ? 2 : 1;
      if (r.depth + need > kStackDepth) return Malformed(r);
      if (need == 2) r.stack[r.depth++] = kSlotEmpty;
      r.stack[r.depth++] = b;
      continue;
    }
    if ((b & 0xE0) == 0xC0) {  // the other operator bytes are ignored
      ++r.pos;
      continue;
    }
    // The top three bits give the operand count, and low bits of 8 or more add two range bytes:
    // 0x80 takes 3 bytes, 0x88 takes 5, 0x4B takes 3.
    int form = b & 0xE0;
    size_t operands = form == 0x40 ? 0 : form == 0x60 ? 1 : 2;
    size_t range = (b & 0x1F) >= 8 ? 2 : 0;
    if (r.pos + 1 + operands + range > len) return Malformed(r);
    uint8_t o1 = program.u8(r.pos + 1), o2 = program.u8(r.pos + 2);
    // Operands are loaded even when the result below is forced, since a later turn test may reuse
    // them.
    switch (form) {
      case 0x60: r.A = ElementSegment(o1, 2); break;
      case 0x80: r.A = PointOperand(o1), r.B = PointOperand(o2); break;
      case 0xA0: r.A = ElementSegment(o1, 2), r.B = PointOperand(o2); break;
      case 0xE0: r.A = ElementSegment(o1, 2), r.B = ElementSegment(o2, 2); break;
      default: break;
    }
    uint8_t lo = range ? program.u8(r.pos + 1 + operands) : 0, hi = range ? program.u8(r.pos + 2 + operands) : 0;
    r.pos += 1 + operands + range;
    bool result;
    uint8_t top = r.depth > 0 ? r.stack[r.depth - 1] : 0;
    // When the innermost operator already fixes the result, the geometry is not evaluated; Fold
    // handles the operators further out.
    if (top == kTrue || (top == kWhenNotContext && pkflag == 0) || (top == kWhenContext && pkflag == 1)) {
      --r.depth;
      result = true;
    } else if (top == kFalse) {
      --r.depth;
      result = false;
    } else {
      result = Evaluate(r, b, lo, hi);
    }
    // The first operand of an AND or OR leaves the statement open, and c9 stays set until the
    // whole statement is decided.
    if (!Fold(r, result)) continue;
    if (!result) Fail(r);
    r.c9 = false;
    // Scoring cannot exceed 63, so the rest is skipped. Promotion goes on, because later sections
    // have penalties of their own.
    if (!r.promotion && r.penalty > 62) return 63;
  }
  if (r.depth > 0) return Malformed(r);
  return Finish(r);
}

}  // namespace rh

extern "C" {

int16_t PRKHR900200(uint32_t fdic, int mode) { return RHRunProgram(RHProgramBytes(fdic), mode); }

// Angle from u to v in 32 steps of 11.25 degrees: 0 and 31 the same direction, 15 and 16 the
// opposite one; above 15 when v lies clockwise of u on the screen.
int PRKHR900140(int ux, int uy, int vx, int vy) {
  int64_t dot = int64_t{ux} * vx + int64_t{uy} * vy;
  int64_t uu = int64_t{ux} * ux + int64_t{uy} * uy, vv = int64_t{vx} * vx + int64_t{vy} * vy;
  int64_t q = 0;
  if (uu != 0 && vv != 0) {
    int64_t dd = dot * dot;
    // q is the squared cosine times 1024. The first form has a divisor of at least 1024, since uu
    // * vv is never below dd; for short vectors uu * vv / 1024 could be 0, so they scale dd
    // instead.
    q = dd >= 0x100000 ? dd / ((uu * vv) / 1024) : dd * 1024 / (uu * vv);
  }
  // Squared cosines times 1024 at the sector borders from 78.75 down to 11.25 degrees. For u (1,0)
  // and v (1,1), q is 512, i is 4 and d is 3; the positive cross product turns that into 28.
  static const int steps[7] = {39, 150, 316, 512, 708, 874, 985};
  int i = 0;
  for (int s : steps) i += s <= q;
  int d = dot < 0 ? i + 8 : 7 - i;
  return int64_t{ux} * vy - int64_t{uy} * vx > 0 ? 31 - d : d;
}

// Promotion of `code` next to ranking entry j (penalty below 32: before it, else after it).
void PRKHR900120(int j, uint16_t code, uint16_t penalty) {
  RankList &rl = St().rank;
  if (j < 0 || j >= rl.count) return;
  // Copied first, because the moves below can shift entry j.
  uint16_t c = rl.e[j].score;
  int i = 0;
  // Finds the place by score, then sub. With entry j at sub 32, penalty 20 stops at or before it
  // and penalty 40 goes past it. A code already listed ahead of that place keeps its position.
  for (; i < rl.count && rl.e[i].score <= c && rl.e[i].sub <= penalty; ++i)
    if (rl.e[i].code == code) return;
  // A copy of the code further down is removed, so the code stays unique. Its pending index goes
  // too, and higher ones drop by one to follow their entries.
  for (int k = i; k < rl.count; ++k) {
    if (rl.e[k].code != code) continue;
    std::memmove(&rl.e[k], &rl.e[k + 1], sizeof(RankEntry) * (rl.count - k - 1));
    --rl.count;
    int kept = 0;
    for (int p = 0; p < rl.pendingCount; ++p) {
      if (rl.pending[p] == k) continue;
      rl.pending[kept++] = static_cast<uint16_t>(rl.pending[p] > k ? rl.pending[p] - 1 : rl.pending[p]);
    }
    rl.pendingCount = static_cast<uint16_t>(kept);
    break;
  }
  if (i >= kRankSize) return;
  // In a full list the last entry falls off: with 32 entries and i 30, one entry moves and the old
  // entry 31 is lost.
  int moved = rl.count < kRankSize ? rl.count - i : kRankSize - 1 - i;
  std::memmove(&rl.e[i + 1], &rl.e[i], sizeof(RankEntry) * moved);
  // Taking entry j's score keeps the list ordered, with the penalty as sub deciding among equal
  // scores. The new entry is not put on the pending list here.
  rl.e[i] = RankEntry{0xFFFFFFFF, c, code, penalty, 255};
  if (rl.count < kRankSize) ++rl.count;
  int kept = 0;
  for (int p = 0; p < rl.pendingCount; ++p) {
    // Pending indices from i on follow their entries up by one; an index reaching 32 belonged to
    // the entry that fell off and is dropped.
    int index = rl.pending[p] >= i ? rl.pending[p] + 1 : rl.pending[p];
    if (index < kRankSize) rl.pending[kept++] = static_cast<uint16_t>(index);
  }
  rl.pendingCount = static_cast<uint16_t>(kept);
}

}  // extern "C"
