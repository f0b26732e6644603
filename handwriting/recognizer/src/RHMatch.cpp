// Recognition proper: stroke groups, pen-up classes, the ranking list fed by the
// pre-selection, the structural scores of element pairs and the whole-ink definition list,
// ties and promotions, the mode filter, structure-less candidates and the fallback answer.
//
// Scores are 0..127 inside the matcher (127: no match); the alignment answers 255 for a
// definition it gives up on. The ranking list holds at most 32 entries, the definition list
// 16; neither is ever read past its count.
#include <cstring>

#include "RHEngine.h"

using namespace rh;

namespace {

constexpr uint16_t kNoMatch = 127;
constexpr uint16_t kSourceStructural = 999;
constexpr uint16_t kSourcePromoted = 255;

const uint8_t kDirTbl[16] = {0, 1, 4, 8, 12, 18, 24, 28, 32, 28, 24, 18, 12, 8, 4, 1};
const uint8_t kDirTblX[16] = {0, 1, 3, 6, 9, 14, 19, 22, 25, 22, 19, 14, 9, 6, 3, 1};
const uint8_t kMapCutHead[33] = {0,  56, 64, 64, 66, 68, 73, 82, 83, 83,  85,  89,  89,  90,  91,  91,  89,
                                 88, 94, 90, 89, 99, 93, 94, 92, 99, 99, 100, 100, 102, 103, 107, 108};

int MapCut(int h) {
  if (h < 33) return kMapCutHead[h];
  return h == 41 ? 107 : 109;
}

State &MatchState() { return RHState(); }

void EmptyList(RankList &l, int cap) {
  l.cap = static_cast<uint16_t>(cap);
  l.count = 0;
  l.worst = kNoMatch;
  l.worstIndex = 0;
  l.pendingCount = 0;
}

void RenewWorst(RankList &l) {
  if (l.count < l.cap) {
    l.worst = kNoMatch;
    return;
  }
  l.worst = 0;
  l.worstIndex = 0;
  for (int i = 0; i < l.count; ++i)
    if (l.e[i].score > l.worst) {
      l.worst = l.e[i].score;
      l.worstIndex = static_cast<uint16_t>(i);
    }
}

// Appends while there is room, else replaces the worst entry when the score is lower.
void Put(RankList &l, const RankEntry &e) {
  if (l.count < l.cap) {
    l.e[l.count++] = e;
  } else if (e.score < l.worst) {
    l.e[l.worstIndex] = e;
  } else {
    return;
  }
  RenewWorst(l);
}

// Ascending score; equal scores by ascending address (promoted entries last). Stable.
void SortList(RankList &l) {
  for (int i = 1; i < l.count; ++i) {
    RankEntry e = l.e[i];
    int j = i;
    for (; j > 0 && (l.e[j - 1].score > e.score || (l.e[j - 1].score == e.score && l.e[j - 1].addr > e.addr)); --j)
      l.e[j] = l.e[j - 1];
    l.e[j] = e;
  }
  RenewWorst(l);
}

// Strokes s..s+n-1 become the current range: its first segment and its segment count.
int SetRange(int s, int n) {
  State &st = MatchState();
  const SegmentCodes &c = st.codes;
  st.fc.rangeStroke = static_cast<uint16_t>(s);
  st.fc.rangeCount = static_cast<uint16_t>(n);
  if (n < 1 || s < 0 || s + n > st.as.strokeCount || c.count == 0) {
    st.fc.rangeFirstSeg = 0;
    return 0;
  }
  int first = c.first[s] + (s > 0 ? 1 : 0);  // past the pen-up move into stroke s
  int last = c.last[s + n - 1];
  st.fc.rangeFirstSeg = static_cast<uint16_t>(first);
  return last >= first ? last - first + 1 : 0;
}

int RangeSegments() {
  const State &st = MatchState();
  if (st.fc.rangeCount == 0 || st.codes.count == 0) return 0;
  int last = st.codes.last[st.fc.rangeStroke + st.fc.rangeCount - 1];
  return last >= st.fc.rangeFirstSeg ? last - st.fc.rangeFirstSeg + 1 : 0;
}

int Aspect(int s, int n) {
  uint8_t box[4];
  PRKHR900550(s, n, box);
  int a = ((box[3] - box[1]) * 16 + 16) / (box[2] - box[0] + 1);
  return a > 240 ? 240 : a;
}

// Stroke-count and segment-count tests of a definition for n strokes and nseg segments.
bool Admits(uint32_t def, int n, int nseg) {
  const State &st = MatchState();
  int surplus = RHDefExact(def) ? 0 : st.surplus, shortfall = RHDefExact(def) ? 0 : st.shortfall;
  if (n + shortfall < RHDefMinStrokes(def) || RHDefMaxStrokes(def) + surplus < n) return false;
  uint32_t prog = RHDefProgram(def);
  return prog == kRHNull || isValidSegmentRange(nseg, prog);
}

int16_t Penalty(uint32_t def) {
  uint32_t prog = RHDefProgram(def);
  return prog == kRHNull ? 0 : PRKHR900200(prog, 0);
}

// The first pre-selection distance of a code, or none.
bool PreselectDistance(uint16_t code, uint32_t &dist) {
  const State &st = MatchState();
  for (int i = 0; i < st._ocount; ++i)
    if (st._ocr_point[i] == code) {
      dist = st._Candidate[i].dist;
      return true;
    }
  return false;
}

bool IsRankedKind(uint16_t code) {
  return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') ||
         (code >= 0x3041 && code <= 0x309F) || (code >= 0x30A1 && code <= 0x30FF);
}

// Mode filter: true when the mode accepts the code, which case folding may change.
bool ModeAccepts(uint16_t &code, bool dropOutsideMode) {
  const State &st = MatchState();
  uint16_t k = PRKHR900290(code), m = st.hwr_rmode | 0x8000;
  if (k & m) return true;
  if (dropOutsideMode && (m & 0x0002)) return false;
  if ((m & 0x0004) && k == 0x0008) {
    if ((code | 0x20) == 0xFF) return false;
    if (code < 0x0100 || code > 0x017F) code = static_cast<uint16_t>(code - 32);
    else if (code != 0x0138 && code != 0x0149) code = static_cast<uint16_t>(code - 1);
    return true;
  }
  if ((m & 0x0008) && k == 0x0004) {
    if (code < 0x0100 || code > 0x017F) code = static_cast<uint16_t>(code + 32);
    else if (code != 0x0138 && code != 0x0149) code = static_cast<uint16_t>(code + 1);
    return true;
  }
  return false;
}

uint16_t Clamp(uint32_t v) { return static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v); }

// The move into each stroke after the first: its direction class (bit 0 right, 1 up-right,
// 2 up, ... 7 down-right), or 255 when it is shorter than 6.
void PenUpClasses() {
  State &st = MatchState();
  const StrokeStore &as = st.as;
  for (int k = 0; k < kStrokeSlots; ++k) st.odir[k] = 255;
  for (int k = 1; k < as.strokeCount; ++k) {
    int i = st.codes.first[k];
    if (i >= st.codes.count || i >= as.segCount || as.seg[i].pen != 0) continue;
    const Segment &s = as.seg[i];
    uint16_t L = PRKHR900530(as.px[s.start], as.py[s.start], as.px[s.end], as.py[s.end]);
    if (L < 6) continue;
    int b = (s.dir + 1) / 2;
    st.odir[k] = static_cast<uint16_t>(1u << (b == 8 ? 0 : b));
  }
}

void Groups() {
  StrokeStore &as = MatchState().as;
  for (int i = 0; i < as.strokeCount; ++i) {
    as.group[i] = static_cast<uint16_t>(i);
    for (int j = 0; j < i; ++j)
      if (PRKHR900680(j, i)) {
        for (int m = j + 1; m <= i; ++m) as.group[m] = as.group[j];
        break;
      }
  }
}

// One split of a character's strokes s..s+n-1 after k strokes: `first` on the first k,
// `second` on the rest; relations of the character tested with `ch`'s first element's box
// first. Answers the split score or 127.
int SplitScore(uint32_t ch, uint32_t first, uint32_t second, int s, int k, int n, bool reversed) {
  State &st = MatchState();
  if (!isValidStrokeRange(k, first) || !isValidStrokeRange(n - k, second)) return kNoMatch;
  uint8_t a[4], b[4];
  PRKHR900550(s, k, a);
  PRKHR900550(s + k, n - k, b);
  bool r = reversed ? RHRelationsHold(ch, b, a) : RHRelationsHold(ch, a, b);
  int sa, sb;
  if (s == 0) {
    st.fc.pkwgt = 32;
    sa = PRKHR900220(first, s, k);
    st.fc.pkwgt = 10;
    if (sa >= kNoMatch) return kNoMatch;
    sb = PRKHR900220(second, s + k, n - k);
  } else if (k <= n - k) {
    sa = PRKHR900220(first, s, k);
    if (sa >= kNoMatch) return kNoMatch;
    sb = PRKHR900220(second, s + k, n - k);
  } else {
    sb = PRKHR900220(second, s + k, n - k);
    if (sb >= kNoMatch) return kNoMatch;
    sa = PRKHR900220(first, s, k);
  }
  if (sa >= kNoMatch || sb >= kNoMatch) return kNoMatch;
  return (sa + sb) / 2 + (r ? 0 : 10);
}

}  // namespace

extern "C" {

// Elastic alignment of the current range's segment directions with a definition's
// direction elements; 255 when it gives up or reaches the limit. Leaves the element
// alignment for the feature programs.
int PRKHR900540(uint32_t def, int limit) {
  State &st = MatchState();
  const int N = RangeSegments(), M = RHDefElementCount(def);
  const int base = st.fc.rangeFirstSeg;
  Alignment &al = st.fc.align;
  al.count = 0;
  if (N < 1 || M < 1 || M > kMaxElements || N > kMaxCodes + 1) return 255;
  uint8_t dir[kMaxCodes + 1], cls0;
  for (int i = 0; i < N; ++i) dir[i] = st.codes.code[base + i] & 0x0F;
  cls0 = (st.codes.code[base] >> 4) & 0x07;
  auto cost = [&](int i, int h) { return kDirTbl[(dir[i] - RHDefElement(def, h)) & 15]; };
  // Back pointers: 0 start, 1 up, 2 diagonal, 3 left.
  enum : uint8_t { kStart, kUp, kDiag, kLeft };
  int prev[kMaxCodes + 1], cur[kMaxCodes + 1];
  int pStart = 0, pEnd = 0, pMin = 0;  // columns pStart..pEnd of the previous row
  // Row 0.
  prev[0] = cost(0, 0);
  st.dpBack[0][0] = kStart;
  pMin = prev[0];
  for (int i = 1; i < N; ++i) {
    int v = prev[i - 1] + cost(i, 0);
    if (M > 1 && v > prev[0] + 12 + 6 * i) break;
    prev[i] = v;
    st.dpBack[0][i] = kLeft;
    pEnd = i;
  }
  if (M == 1 && pMin >= limit) return 255;
  const int kBand = 24, kMissing = 0x3FFF;
  for (int h = 1; h < M; ++h) {
    int start = pStart;
    while (start < pEnd && prev[start] >= pMin + kBand) ++start;
    int rowMin = 0x7FFF, end = start - 1;
    // Missing neighbours never win (every computed cell has a real one).
    auto up = [&](int i) { return i >= pStart && i <= pEnd ? prev[i] : kMissing; };
    for (int i = start; i < N; ++i) {
      int u = up(i), d = up(i - 1);
      int l = i > start ? cur[i - 1] : kMissing;
      int best;
      uint8_t from;
      if (u < d) best = u, from = kUp;
      else best = d, from = kDiag;
      if (l < best) best = l, from = kLeft;
      int v = best + cost(i, h);
      if (i > pEnd && v > rowMin + 12 + 6 * (i - pEnd)) break;
      cur[i] = v;
      st.dpBack[h][i] = from;
      end = i;
      if (v < rowMin) rowMin = v;
    }
    if (end < start || MapCut(h) < rowMin || rowMin >= limit) return 255;
    std::memcpy(prev + start, cur + start, sizeof(int) * (end - start + 1));
    pStart = start;
    pEnd = end;
    pMin = rowMin;
  }
  if (pEnd != N - 1) return 255;
  int R = prev[N - 1];
  if (R >= limit) return 255;
  // Trace-back: every element's first, last and longest segment.
  al.count = static_cast<uint16_t>(M);
  for (int h = 0; h < M; ++h) al.first[h] = al.last[h] = al.longest[h] = 0xFFFF;
  int h = M - 1, i = N - 1, longestClass[kMaxElements];
  for (;;) {
    if (al.last[h] == 0xFFFF) {
      al.last[h] = static_cast<uint16_t>(i);
      longestClass[h] = -1;
    }
    al.first[h] = static_cast<uint16_t>(i);
    int c = (st.codes.code[base + i] >> 4) & 7;
    if (c >= longestClass[h]) {  // walking backwards: the first of the largest wins
      longestClass[h] = c;
      al.longest[h] = static_cast<uint16_t>(i);
    }
    uint8_t from = st.dpBack[h][i];
    if (from == kStart || (h == 0 && i == 0)) break;
    if (from == kUp) --h;
    else if (from == kDiag) --h, --i;
    else --i;
    if (h < 0 || i < 0) break;
  }
  for (int e = 0; e < M; ++e)
    if (al.first[e] == 0xFFFF) al.first[e] = al.last[e] = al.longest[e] = 0;
  if (R < 127 && cls0 < 3) {
    int x = kDirTblX[(dir[0] - RHDefElement(def, 0)) & 15];
    R = R > x ? R - x : 0;
  }
  return R;
}

// The best score of a definition chain on strokes s..s+n-1, starting from limit.
int PRKHR900280(uint32_t def, int s, int n, int limit) {
  int best = limit;
  int nseg = SetRange(s, n);
  int aspect = Aspect(s, n);
  for (; isValidDefsub(def); def = RHDefNext(def)) {
    if (!Admits(def, n, nseg)) continue;
    if (aspect < RHDefAspectMin(def) || aspect > RHDefAspectMax(def)) continue;
    SetRange(s, n);
    int m = PRKHR900540(def, best);
    if (m < best) m += Penalty(def);
    if (m < best) best = m;
  }
  return best;
}

// Structural score of a character on strokes s..s+n-1: the best split into its element
// pair, then its own definitions.
int PRKHR900220(uint32_t ch, int s, int n) {
  State &st = MatchState();
  int best = kNoMatch;
  if (st.structuralBudget == 0) return kNoMatch;
  --st.structuralBudget;
  if (n >= 2 && hasElementPair(ch)) {
    uint8_t flags = RHCharSplit(ch);
    uint32_t e1 = RHCharElement(ch, 0), e2 = RHCharElement(ch, 1);
    for (int k = 1; k < n; ++k) {
      if (st.as.group[s + k - 1] == st.as.group[s + k]) continue;
      uint16_t pen = st.odir[s + k];
      if (pen & flags) {
        int v = SplitScore(ch, e1, e2, s, k, n, false);
        if (v < best) best = v;
      }
      if (flags == 0x7E && (pen & 0x7E)) {
        int v = SplitScore(ch, e2, e1, s, k, n, true);
        if (v < best) best = v;
      }
    }
  }
  if (hasDefsubPattern(ch)) best = PRKHR900280(RHCharDefinition(ch), s, n, best);
  return best;
}

// The whole-ink definition list for n strokes: the best 16 definitions of the pre-selection
// candidates, one per character.
void PRKHR900620(int n) {
  State &st = MatchState();
  RankList &sd = st.sd;
  EmptyList(sd, kDefListSize);
  int nseg = SetRange(0, n);
  for (int j = 0; j < st._ocount; ++j) {
    uint32_t ch = st._okouho[j];
    for (uint32_t def = RHCharDefinition(ch); isValidDefsub(def) && RHDefOwner(def) == ch; def = RHDefNext(def)) {
      if (!Admits(def, n, nseg)) continue;
      SetRange(0, n);
      int m = PRKHR900540(def, kNoMatch);
      if (m >= sd.worst) continue;
      m += Penalty(def);
      if (m >= sd.worst) continue;
      Put(sd, RankEntry{def, static_cast<uint16_t>(m), RHCharCode(ch), 0, 0});
    }
  }
  for (int a = 0; a < sd.count; ++a)
    for (int b = a + 1; b < sd.count; ++b) {
      if (RHDefOwner(sd.e[a].addr) != RHDefOwner(sd.e[b].addr)) continue;
      if (sd.e[a].score <= sd.e[b].score) sd.e[b].score = kNoMatch;
      else sd.e[a].score = kNoMatch;
    }
  SortList(sd);
  for (int k = 2; k < sd.count; ++k)
    if (sd.e[k].score >= kNoMatch) {
      sd.count = static_cast<uint16_t>(k);
      break;
    }
}

// Rank of a code among the pre-selection candidates: digits, letters and kana first in
// their order, any other candidate its position + 10, a code not among them 255.
int PRKHR900340(uint16_t code) {
  const State &st = MatchState();
  int special = 0;
  for (int i = 0; i < st._ocount; ++i) {
    uint16_t c = st._ocr_point[i];
    bool kind = IsRankedKind(c);
    if (c == code) return kind ? special : (i + 10) % 256;
    if (kind) ++special;
  }
  return 255;
}

// Ranking-list insertion: a code already listed keeps the lower score.
void PRKHR900440(RankList *list, uint32_t addr, uint16_t score, uint16_t code, uint16_t source) {
  if (code == 0) return;
  for (int i = 0; i < list->count; ++i)
    if (list->e[i].code == code) {
      if (score < list->e[i].score) {
        list->e[i].score = score;
        RenewWorst(*list);
      }
      return;
    }
  Put(*list, RankEntry{addr, score, code, 0, source});
}

void PRKHR900450(RankList *list) { SortList(*list); }

// Runs of equal scores by rank, then the promotion passes of the definition-list entries.
void PRKHR900490(void) {
  State &st = MatchState();
  RankList &rl = st.rank;
  for (int a = 0; a < rl.count;) {
    int b = a + 1;
    while (b < rl.count && rl.e[b].score == rl.e[a].score) ++b;
    for (int i = a; i + 1 < b; ++i) {
      int pick = i, pickRank = PRKHR900340(rl.e[i].code);
      for (int j = i + 1; j < b; ++j) {
        int r = PRKHR900340(rl.e[j].code);
        if (r < pickRank) pick = j, pickRank = r;
      }
      if (pick != i) {
        RankEntry e = rl.e[pick];
        std::memmove(&rl.e[i + 1], &rl.e[i], sizeof(RankEntry) * (pick - i));
        rl.e[i] = e;
      }
    }
    a = b;
  }
  rl.pendingCount = 0;
  for (int j = 0; j < rl.count && j < kRankSize; ++j)
    if (rl.e[j].source != kSourceStructural && rl.e[j].source != kSourcePromoted && rl.e[j].source < st.sd.count)
      rl.pending[rl.pendingCount++] = static_cast<uint16_t>(j);
  while (rl.pendingCount > 0) {
    int j = rl.pending[0];
    std::memmove(&rl.pending[0], &rl.pending[1], sizeof(uint16_t) * (rl.pendingCount - 1));
    --rl.pendingCount;
    if (j >= rl.count) continue;
    uint32_t def = st.sd.e[rl.e[j].source].addr;
    uint32_t prog = RHDefProgram(def);
    if (prog == kRHNull) continue;
    for (int i = 0; i < rl.count; ++i) rl.e[i].sub = i < j ? 0 : i == j ? 32 : 127;
    SetRange(0, st.as.strokeCount);
    if (PRKHR900540(def, kNoMatch) < kNoMatch) PRKHR900200(prog, ~j);
  }
  RenewWorst(rl);
}

int PRKHR900500(OutputList *out, int capacity) {
  State &st = MatchState();
  const int n = st.as.strokeCount;
  out->count = 0;
  if (capacity > kRankSize) capacity = kRankSize;
  if (capacity < 1) return 0;
  st.structuralBudget = kStructuralBudget;
  Groups();
  PRKHR900410();
  st.fc.pkflag = 1;
  st.fc.pkwgt = 63;
  int cands = PRKHR900330();
  PRKHR900240();
  PRKHR900620(n);
  st.fc.pkflag = 0;
  st.fc.pkwgt = 10;
  PenUpClasses();

  RankList &rl = st.rank;
  EmptyList(rl, capacity);
  uint32_t d0 = cands > 0 ? st._Candidate[0].dist : 0, dl = cands > 0 ? st._Candidate[cands - 1].dist : 0;
  auto scaled = [&](uint32_t dj) { return dl ? (dj - d0) * 140 / dl : 0; };
  uint16_t lastStructural = 0;
  for (int j = 0; j < cands; ++j) {
    uint32_t ch = st._okouho[j], dj = st._Candidate[j].dist;
    uint16_t code = st._ocr_point[j];
    if (cands >= 2) {
      uint32_t d1 = st._Candidate[1].dist;
      if (128 * (d1 - d0) >= 20 * dl) PRKHR900440(&rl, ch, Clamp(scaled(dj) + 40), code, kSourceStructural);
      else if (j <= 15 && n >= 6) PRKHR900440(&rl, ch, Clamp(scaled(dj) + 75), code, kSourceStructural);
    }
    if (hasElementPair(ch) && isValidStrokeRange(n, ch) && code != lastStructural) {
      lastStructural = code;
      uint32_t s = static_cast<uint32_t>(PRKHR900220(ch, 0, n));
      uint32_t score = dl ? scaled(dj) + s : s;
      if (score < rl.worst) PRKHR900440(&rl, ch, Clamp(score + 38), code, kSourceStructural);
    }
  }
  for (int k = 0; k < st.sd.count; ++k)
    if (st.sd.e[k].score < rl.worst)
      PRKHR900440(&rl, RHDefOwner(st.sd.e[k].addr), static_cast<uint16_t>(st.sd.e[k].score + 38), st.sd.e[k].code,
                  static_cast<uint16_t>(k));
  PRKHR900450(&rl);
  PRKHR900490();

  // Output through the mode filter, each code once.
  auto inOutput = [&](uint16_t code) {
    for (int i = 0; i < out->count; ++i)
      if (out->code[i] == code) return true;
    return false;
  };
  for (int i = 0; i < rl.count && out->count < capacity; ++i) {
    uint16_t code = rl.e[i].code;
    if (code == 0 || !ModeAccepts(code, true) || inOutput(code)) continue;
    out->code[out->count] = code;
    out->score[out->count] = rl.e[i].score;
    ++out->count;
  }
  // Characters without structure, placed by their pre-selection distance with score 0.
  int from = 0;
  for (int j = 0; j < cands; ++j) {
    uint32_t ch = st._okouho[j];
    uint16_t code = st._ocr_point[j];
    if (code == 0 || hasElementPair(ch) || hasDefsubPattern(ch) || !ModeAccepts(code, true) || inOutput(code))
      continue;
    uint32_t mine = 0;
    PreselectDistance(code, mine);
    int pos = -1;
    for (int i = from; i < out->count; ++i) {
      uint32_t theirs = 0;
      if (!PreselectDistance(out->code[i], theirs) || theirs > mine) {
        pos = i;
        break;
      }
    }
    if (pos < 0) continue;
    int last = out->count < capacity ? out->count : capacity - 1;
    for (int i = last; i > pos; --i) {
      out->code[i] = out->code[i - 1];
      out->score[i] = out->score[i - 1];
    }
    out->code[pos] = code;
    out->score[pos] = 0;
    if (out->count < capacity) ++out->count;
    from = pos + 1;
  }
  // Fallback: the first candidate the mode accepts.
  if (out->count == 0 && cands > 0) {
    for (int k = 0; k < cands; ++k) {
      uint16_t code = st._ocr_point[k];
      if (code == 0 || !ModeAccepts(code, false)) continue;
      uint32_t score = ((st._Candidate[k].dist + 2 * dl - 3 * d0) * 64) / (dl + 1);
      out->code[0] = code;
      out->score[0] = Clamp(score);
      out->count = 1;
      break;
    }
  }
  // Scores of 0 between their neighbours.
  for (int i = 0; i < out->count; ++i) {
    if (out->score[i] != 0) continue;
    uint32_t p = 0, q = 255;
    bool haveP = false;
    for (int k = i - 1; k >= 0; --k)
      if (out->score[k] != 0) {
        p = out->score[k];
        haveP = true;
        break;
      }
    for (int k = i + 1; k < out->count; ++k)
      if (out->score[k] != 0) {
        q = out->score[k];
        break;
      }
    if (!haveP) p = q / 2;
    out->score[i] = static_cast<uint16_t>((p + q) / 2);
  }
  return out->count;
}

}  // extern "C"
