// Recognition dictionary: checks at load, then look-ups over the checked view.
//
// A file is taken only when everything the recognition can reach from its header lies inside
// it: the header; the character table (header word 0 entries of 24 + 4n bytes from word 9);
// the cluster table (count 0..30000, maximum kept 0..256, the maximum-stroke list, the
// vectors, and member lists of k >= 1 members that follow one another); every character
// reference (cluster members, element pairs of characters with split flags, definition
// owners) names the start of a character-table entry; every definition chain is in bounds
// and acyclic; every definition's program entry is none or an entry of 4..255 bytes inside
// the file. The look-ups below then never leave the view.
#include <algorithm>

#include "RHEngine.h"

namespace rh {
namespace {

// Character-table entry offsets of the file being checked, ascending.
uint32_t g_charOffsets[kMaxCharacters];
uint32_t g_charOffsetCount;

constexpr uint32_t kHeaderSize = 108;
constexpr uint32_t kCharHead = 24;
constexpr uint32_t kDefHead = 28;

bool IsCharEntry(uint32_t offset) {
  return std::binary_search(g_charOffsets, g_charOffsets + g_charOffsetCount, offset);
}

bool CheckProgram(const RHBytes &f, uint32_t fdic) {
  if (fdic == kRHNull) return true;
  if (!f.contains(fdic, 4)) return false;
  uint8_t length = f.u8(uint64_t{fdic} + 2);
  return length >= 4 && f.contains(fdic, length);
}

bool CheckDefinition(const RHBytes &f, uint32_t def) {
  if (!f.contains(def, kDefHead)) return false;
  uint8_t m = f.u8(uint64_t{def} + 27);
  if (!f.contains(def, kDefHead + m)) return false;
  return CheckProgram(f, f.u32(uint64_t{def} + 8)) && IsCharEntry(f.u32(uint64_t{def} + 12));
}

// A definition chain: every entry checked, no cycle (tortoise and hare).
bool CheckChain(const RHBytes &f, uint32_t first) {
  uint32_t slow = first, fast = first;
  while (fast != kRHNull) {
    if (!CheckDefinition(f, fast)) return false;
    fast = f.u32(uint64_t{fast} + 4);
    if (fast == kRHNull) break;
    if (!CheckDefinition(f, fast)) return false;
    fast = f.u32(uint64_t{fast} + 4);
    slow = f.u32(uint64_t{slow} + 4);
    if (fast == slow && fast != kRHNull) return false;
  }
  return true;
}

}  // namespace

bool RHTakeDictionary(RHBytes f) {
  State &st = RHState();
  if (!f.contains(0, kHeaderSize)) return false;
  uint16_t charCount = f.u16(0);
  uint32_t charTable = f.u32(36);

  // character table
  g_charOffsetCount = 0;
  uint64_t at = charTable;
  for (uint32_t i = 0; i < charCount; ++i) {
    if (!f.contains(at, kCharHead)) return false;
    uint64_t size = kCharHead + 4ull * f.u16(at + 8);
    if (!f.contains(at, size)) return false;
    g_charOffsets[g_charOffsetCount++] = static_cast<uint32_t>(at);
    at += size;
  }
  for (uint32_t i = 0; i < g_charOffsetCount; ++i) {
    uint32_t ch = g_charOffsets[i];
    if (f.u8(uint64_t{ch} + 3) != 0 &&
        (!IsCharEntry(f.u32(uint64_t{ch} + 16)) || !IsCharEntry(f.u32(uint64_t{ch} + 20))))
      return false;
    if (!CheckChain(f, f.u32(uint64_t{ch} + 12))) return false;
  }

  // cluster table
  uint32_t ct = f.u32(48);
  if (!f.contains(ct, 16)) return false;
  int16_t count = f.s16(ct);
  int16_t kept = f.s16(uint64_t{ct} + 2);
  if (count < 0 || count > kMaxClusters || kept < 0 || kept > kMaxCandidates) return false;
  uint32_t maxStroke = f.u32(uint64_t{ct} + 4), vectors = f.u32(uint64_t{ct} + 8),
           members = f.u32(uint64_t{ct} + 12);
  Dictionary &d = st.dic;
  if (count > 0) {
    if (!f.contains(maxStroke, static_cast<uint64_t>(count)) || !f.contains(vectors, 64ull * count)) return false;
    uint64_t list = members;
    for (int i = 0; i < count; ++i) {
      if (!f.contains(list, 4)) return false;
      uint32_t k = f.u32(list);
      if (k == 0 || !f.contains(list, 4ull * (k + 1ull))) return false;
      for (uint32_t w = 1; w <= k; ++w)
        if (!IsCharEntry(f.u32(list + 4ull * w))) return false;
      d.cluster[i] = static_cast<uint32_t>(list);
      list += 4ull * (k + 1ull);
    }
  }

  d.bytes = f;
  for (int w = 0; w < 27; ++w) d.header[w] = f.u32(4ull * w);
  d.charCount = charCount;
  d.charTable = charTable;
  d.clusterCount = count;
  d.maxKept = kept == 0 ? 32 : static_cast<uint16_t>(kept);
  d.maxStrokeList = maxStroke;
  d.vectors = vectors;
  d.memberLists = members;
  return true;
}

static const RHBytes &File() { return RHState().dic.bytes; }

uint32_t get_ldic(uint32_t offset) { return offset; }
uint32_t get_ddic(uint32_t offset) { return offset; }
uint32_t get_fdic(uint32_t offset) { return offset; }
uint32_t get_cdic(uint32_t offset) { return offset; }

uint8_t getMaxStrkListOfCluster(int cluster) { return File().u8(uint64_t{RHState().dic.maxStrokeList} + cluster); }
uint32_t getClstDicList(int cluster) { return RHState().dic.vectors + 64u * static_cast<uint32_t>(cluster); }
uint32_t getCodeDic(int cluster, uint32_t word) {
  return get_ldic(File().u32(uint64_t{RHState().dic.cluster[cluster]} + 4ull * word));
}
uint32_t getCharCountBelongCluster(int cluster) { return File().u32(RHState().dic.cluster[cluster]); }
uint32_t getLogsubByCluster(int cluster) { return getCodeDic(cluster, 1); }
bool isValidDefsub(uint32_t def) { return def != kRHNull; }
bool hasElementPair(uint32_t ch) { return RHCharSplit(ch) != 0; }
bool hasDefsubPattern(uint32_t ch) { return File().u32(uint64_t{ch} + 12) != kRHNull; }
bool isValidStrokeRange(int n, uint32_t ch) { return RHCharMinStrokes(ch) <= n && n <= RHCharMaxStrokes(ch); }
bool isValidSegmentRange(int n, uint32_t fdic) {
  return File().u8(fdic) <= n && n <= File().u8(uint64_t{fdic} + 1);
}

uint16_t RHCharCode(uint32_t ch) { return File().u16(ch); }
uint8_t RHCharClass(uint32_t ch) { return File().u8(uint64_t{ch} + 2); }
uint8_t RHCharSplit(uint32_t ch) { return File().u8(uint64_t{ch} + 3); }
uint8_t RHCharMinStrokes(uint32_t ch) { return File().u8(uint64_t{ch} + 4); }
uint8_t RHCharMaxStrokes(uint32_t ch) { return File().u8(uint64_t{ch} + 5); }
uint8_t RHCharRelation(uint32_t ch, int which) { return File().u8(uint64_t{ch} + 10 + (which ? 1 : 0)); }
uint32_t RHCharDefinition(uint32_t ch) { return get_ddic(File().u32(uint64_t{ch} + 12)); }
uint32_t RHCharElement(uint32_t ch, int which) { return get_ldic(File().u32(uint64_t{ch} + (which ? 20 : 16))); }

uint32_t RHDefNext(uint32_t def) { return get_ddic(File().u32(uint64_t{def} + 4)); }
uint32_t RHDefProgram(uint32_t def) { return get_fdic(File().u32(uint64_t{def} + 8)); }
uint32_t RHDefOwner(uint32_t def) { return get_ldic(File().u32(uint64_t{def} + 12)); }
bool RHDefExact(uint32_t def) { return File().u8(uint64_t{def} + 21) != 0; }
uint8_t RHDefAspectMin(uint32_t def) { return File().u8(uint64_t{def} + 22); }
uint8_t RHDefAspectMax(uint32_t def) { return File().u8(uint64_t{def} + 23); }
uint8_t RHDefMinStrokes(uint32_t def) { return File().u8(uint64_t{def} + 24); }
uint8_t RHDefMaxStrokes(uint32_t def) { return File().u8(uint64_t{def} + 25); }
uint8_t RHDefElementCount(uint32_t def) { return File().u8(uint64_t{def} + 27); }
uint8_t RHDefElement(uint32_t def, int h) { return File().u8(uint64_t{def} + 28 + h) & 0x0F; }

RHBytes RHProgramBytes(uint32_t fdic) {
  if (fdic == kRHNull) return RHBytes();
  uint8_t length = File().u8(uint64_t{fdic} + 2);
  return length > 4 ? File().slice(uint64_t{fdic} + 4, length - 4u) : RHBytes();
}

uint16_t RHClassBits(uint8_t classByte) {
  int cls = classByte & 0x0F;
  return cls >= 1 && cls <= 13 ? static_cast<uint16_t>(1u << (cls - 1)) : 0;
}

// The position relations of a character's element pair, for the first element's box a
// (min x, min y, max x, max y) against the second element's box b.
bool RHRelationsHold(uint32_t ch, const uint8_t a[4], const uint8_t b[4]) {
  for (int which = 0; which < 2; ++which) {
    uint8_t r = RHCharRelation(ch, which);
    if (r < 16) break;
    int c1 = r & 3, c2 = (r >> 2) & 3;
    int x1 = c1 >= 2 ? a[2] : a[0], y1 = (c1 & 1) ? a[3] : a[1];
    int x2 = c2 >= 2 ? b[2] : b[0], y2 = (c2 & 1) ? b[3] : b[1];
    bool holds = true;
    switch (r / 16) {
      case 1: holds = x2 >= x1; break;
      case 2: holds = x1 >= x2; break;
      case 3: holds = y2 >= y1; break;
      case 4: holds = y2 >= y1 && x2 >= x1; break;
      case 5: holds = y2 >= y1 && x1 >= x2; break;
      case 6: holds = y1 >= y2; break;
      case 7: holds = y1 >= y2 && x2 >= x1; break;
      case 8: holds = y1 >= y2 && x1 >= x2; break;
      case 9: {
        int L1 = a[0], T1 = a[1], R1 = a[2], D1 = a[3], L2 = b[0], T2 = b[1], R2 = b[2], D2 = b[3];
        holds = !(L2 < (L1 + R1) / 2 || R1 - L1 < R2 - L2 || D1 - T1 < D2 - T2 ||
                  ((R1 - L1) / 2 < R2 - L2 && (D1 - T1) / 2 < D2 - T2));
        break;
      }
      default: break;
    }
    if (!holds) return false;
  }
  return true;
}

}  // namespace rh

using namespace rh;

extern "C" {

uint16_t PRKHR900290(uint16_t code) {
  State &st = RHState();
  uint16_t bits = 0;
  uint64_t at = st.dic.charTable;
  for (uint32_t i = 0; i < st.dic.charCount; ++i) {
    if (File().u16(at) == code) {
      bits = RHClassBits(File().u8(at + 2));
      break;
    }
    at += 24 + 4ull * File().u16(at + 8);
  }
  switch (code) {
    case 'A': case 'B': case 'E': case 'H': case 'I': case 'K': case 'M':
    case 'N': case 'O': case 'P': case 'T': case 'X': case 'Z':
      bits |= 0x40;
      break;
    default:
      break;
  }
  return bits;
}

// Position relations of a character's element pair: strokes s..s+k-1 (first element)
// against s+k..s+n-1 (second element).
bool PRKHR900230(uint32_t ch, int s, int k, int n) {
  uint8_t a[4], b[4];
  PRKHR900550(s, k, a);
  PRKHR900550(s + k, n - k, b);
  return RHRelationsHold(ch, a, b);
}

}  // extern "C"
