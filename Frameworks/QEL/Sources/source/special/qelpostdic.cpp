// Postal search.
#include "qelpostdic.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "qelcmn.h"
#include "qelcode.h"
#include "qelpostsjis.h"
#include "qelstr.h"
#include "qelyomi.h"
#include "ZvBytes.h"

using namespace postsjis;

namespace {

// A search may take at most this many recursive steps; a text that would need more answers
// the best match found by then.
constexpr long kSearchBudget = 10000;

bool IsKata(uint16_t c) { return c >= kSjKataFirst && c <= kSjKataLast; }
bool IsMark(uint16_t c) { return c == kSjDakuten || c == kSjHandakuten || c == kSjChoon || c == kSjMinus; }
bool IsZenDigit(uint16_t c) { return c >= kSjZero && c <= kSjNine; }
// The characters read as the small "ga" or "ke" sound inside place names. Spellings differ in
// which of them they use or whether they use one at all, so HyoukiKeyOf drops them in certain
// positions.
bool IsConnector(uint16_t c) {
  return c == kSjGa || c == kSjKe || c == kSjKaGa || c == kSjKaKe || c == kSjSmallKa || c == kSjSmallKe;
}

// Characters of Shift_JIS text: one-byte characters as their byte, two-byte ones as
// lead << 8 | trail; a lead byte without its second byte ends the text.
int MbsChars(const uint8_t *s, int len, uint16_t *out, int max) {
  int n = 0;
  for (int i = 0; i < len && s[i] && n < max;) {
    uint16_t c;
    int w = qelcode_detail::ReadMbc(s, len, i, &c);
    if (w == 0) break;
    out[n++] = c;
    i += w;
  }
  return n;
}

// Encodes characters back into at most cap - 1 bytes and a zero; the byte count.
int CharsToMbs(const uint16_t *c, int n, uint8_t *dst, int cap) {
  int len = 0;
  for (int i = 0; i < n; ++i) {
    int w = c[i] > 0xFF ? 2 : 1;
    // Stops before a character that would not fit whole, so a two-byte character is not split and
    // the terminator still has its byte.
    if (len + w > cap - 1) break;
    if (w == 2) dst[len++] = static_cast<uint8_t>(c[i] >> 8);
    dst[len++] = static_cast<uint8_t>(c[i]);
  }
  dst[len] = 0;
  return len;
}

// Length of a zero-terminated key of at most kPostKeyMax - 1 bytes, cut at a character.
int KeyLength(const uint8_t *key) {
  // The scan may see kPostKeyMax bytes, one more than is allowed. MbsFit then cuts back to
  // kPostKeyMax - 1 at a character boundary, which would be lost if the scan itself did the
  // cutting.
  size_t n = strnlen(reinterpret_cast<const char *>(key), kPostKeyMax);
  return static_cast<int>(MbsFit(reinterpret_cast<const char *>(key), n, kPostKeyMax - 1));
}

bool StartsWith(const uint8_t *r, int rlen, const char *word) {
  size_t n = strlen(word);
  return static_cast<size_t>(rlen) >= n && memcmp(r, word, n) == 0;
}

bool StartsWith(const uint8_t *r, int rlen, const uint8_t *word, int n) {
  return rlen >= n && memcmp(r, word, static_cast<size_t>(n)) == 0;
}

// Kind byte of a record against the kind of a matched suffix: kanji or kana, a suffix
// accepts every kind of its high nibble (マチ reaches a 町 stored as 0x80 or 0x81 too).
bool KindMatch(uint8_t kind, uint8_t suffix) { return (kind >> 4) == (suffix >> 4); }

using Cand = PostCand;

// A code as a number that compares as its bytes do.
uint64_t CodeWord(const uint8_t *code) { return ZvLoadBE64(code); }

// Whether code a is an ancestor of code b (GetRelationXQVAC's kQPostRelAncestor): a
// differs from b, and b cut below a's deepest level is a.
bool IsAncestor(const uint8_t *a, const uint8_t *b) {
  const uint64_t wa = CodeWord(a), wb = CodeWord(b);
  if (wa == wb) return false;
  // The all-zero code stands above every other code. It also has to leave here because countr_zero
  // of 0 is 64, which would make top negative.
  if (wa == 0) return true;
  // Bits from the top where each level ends: 0-2 a byte each, 3 and 4 twelve bits, 5-6 a byte.
  static constexpr int kEnds[] = {8, 16, 24, 36, 48, 56, 64};
  // The lowest set bit alone does not tell where the level ends, as a level's value may end in
  // zero bits. With level 3 equal to 0x100, byte 3 is 0x10 and the lowest set bit is at 27 from
  // the top. The first end beyond 27 is 36, so the whole 12-bit level is compared.
  const int top = 63 - std::countr_zero(wa);  // a's lowest set bit, counted from the top
  int end = 64;
  for (int e : kEnds)
    if (e > top) {
      end = e;
      break;
    }
  const uint64_t mask = end == 64 ? ~uint64_t{0} : ~uint64_t{0} << (64 - end);
  return (wb & mask) == wa;
}

// Sorts the candidates by code; equal codes become one with the higher score and both
// level bits. The count left.
int SortUnique(Cand *c, int n) {
  if (n == 0) return 0;
  // Sorting by the big-endian value gives the same order as memcmp on the bytes, which MergeRuns
  // and the parent walk in Search_Sub depend on.
  if (n > 1) std::sort(c, c + n, [](const Cand &a, const Cand &b) { return CodeWord(a.code) < CodeWord(b.code); });
  int m = 0;
  for (int i = 0; i < n; ++i) {
    // Equal codes are adjacent after the sort, so looking at the last kept entry is enough. Three
    // entries with one code and scores 2, 5 and 3 leave a single entry with score 5 and the bits
    // of all three.
    if (m > 0 && CodeWord(c[m - 1].code) == CodeWord(c[i].code)) {
      c[m - 1].score = std::max(c[m - 1].score, c[i].score);
      c[m - 1].bits |= c[i].bits;
      continue;
    }
    c[m++] = c[i];
  }
  return m;
}

// Two sorted unique runs as one (MergeList's rule): a code in both once, the higher score.
void MergeRuns(const Cand *a, int na, const Cand *b, int nb, std::vector<Cand> &out) {
  out.clear();
  int i = 0, j = 0;
  while (i < na || j < nb) {
    // An exhausted run counts as the larger one, so the other run is copied to its end without
    // reading past either array.
    int cmp = i == na ? 1 : j == nb ? -1 : memcmp(a[i].code, b[j].code, 8);
    if (cmp == 0) {
      Cand c = a[i];
      c.score = std::max(a[i].score, b[j].score);
      c.bits = a[i].bits | b[j].bits;
      out.push_back(c);
      ++i;
      ++j;
    } else if (cmp < 0) {
      out.push_back(a[i++]);
    } else {
      out.push_back(b[j++]);
    }
  }
}

// A list of the candidates in their order; null when empty or out of memory.
XQVAdrList *ListOf(const Cand *c, int n) {
  if (n == 0) return nullptr;
  auto *list = new (std::nothrow) XQVAdrList;
  if (!list) return nullptr;
  // Nodes are made without trays; GetAdrNode looks a record up later for those that are asked for.
  // If one node fails, the partial list goes too, so the caller gets a complete list or none.
  for (int i = 0; i < n; ++i)
    if (list->AddCode(c[i].code, nullptr, c[i].score, c[i].bits) != 0) {
      delete list;
      return nullptr;
    }
  return list;
}

// Byte lengths of the kana suffixes, and which bytes end one.
struct KanaSuffixes {
  std::array<int, std::size(kKanaSuffix)> len{};
  bool last[256] = {};
  KanaSuffixes() {
    for (size_t j = 0; j < len.size(); ++j) {
      len[j] = static_cast<int>(strlen(kKanaSuffix[j].text));
      if (len[j] > 0) last[static_cast<uint8_t>(kKanaSuffix[j].text[len[j] - 1])] = true;
    }
  }
};
const KanaSuffixes &KanaSuffixInfo() {
  static const KanaSuffixes info;
  return info;
}

}  // namespace

struct PostDic::Rec {
  uint16_t keyLen;
  uint8_t kind;
  uint8_t code[8];
};

// The records of a prefix look-up: each hit's bytes as found (records, each a length byte
// and that many bytes), read out only when a search asks for their key length.
struct PostDic::RecSet {
  struct Span {
    uint16_t keyLen;
    uint32_t from, to;  // in raw
  };
  std::vector<uint8_t> raw;
  std::vector<Span> spans;
  // One bit per key length, 64 to a word: length 70 is bit 6 of lens[1]. A length of 128 or more
  // gets no bit, and Has then answers false for it.
  uint64_t lens[2] = {};  // key lengths below 128 with a hit

  void Clear() {
    raw.clear();
    spans.clear();
    lens[0] = lens[1] = 0;
  }
  bool Empty() const { return spans.empty(); }
  bool Has(int keyLen) const { return keyLen >= 0 && keyLen < 128 && (lens[keyLen >> 6] >> (keyLen & 63) & 1); }
  void Add(uint16_t keyLen, const uint8_t *bytes, uint32_t n) {
    // Spans hold offsets and not pointers because raw may move when it grows.
    const uint32_t from = static_cast<uint32_t>(raw.size());
    raw.insert(raw.end(), bytes, bytes + n);
    spans.push_back({keyLen, from, from + n});
    if (keyLen < 128) lens[keyLen >> 6] |= uint64_t{1} << (keyLen & 63);
  }
  // Calls fn(kind, code) for each record of key length keyLen that is a kind byte and a
  // code of one to eight bytes (zeros after them), as ReadTray reads them.
  template <class F>
  void Each(int keyLen, F &&fn) const {
    if (!Has(keyLen)) return;
    for (const Span &sp : spans) {
      if (sp.keyLen != keyLen) continue;
      const uint8_t *bytes = raw.data() + sp.from;
      const uint32_t len = sp.to - sp.from;
      // Steps over a length byte and the bytes it counts. A length byte of 0 therefore still moves
      // on by one, and the skipped records below cannot stall the loop.
      for (uint32_t i = 0; i < len; i += 1u + bytes[i]) {
        const uint32_t r = bytes[i];
        if (r <= 1 || r > 1 + kAdrCodeLen) continue;
        uint8_t code[8] = {};
        // A record of r bytes is one kind byte and r - 1 code bytes, so r = 4 copies three bytes
        // and leaves levels 3 to 6 zero.
        memcpy(code, bytes + i + 2, r - 1);
        fn(bytes[i + 1], code);
      }
    }
  }
};

// A search looks up each tail of its key once, however many paths reach it.
struct PostDic::RecMemo {
  const uint8_t *key = nullptr;
  int len = 0;
  // A tail counts as looked up when its seen value equals round, so starting a new search costs
  // one increment and not a sweep over the array. Round starts at 1 because seen starts at 0.
  uint32_t round = 1;
  uint32_t seen[kPostKeyMax] = {};  // == round: tail looked up in this search
  uint8_t select[kPostKeyMax][6];   // the prefecture selection its records were kept for
  RecSet sets[kPostKeyMax];
  std::vector<Cand> candA, candB, candC;     // of Search_Sub
  // Each recursion depth has its own vector, since a caller passes its candidates down as the
  // parents of the next depth and continues its loop afterwards. The array has a fixed size, so
  // references into it stay valid.
  std::vector<Cand> level[kPostKeyMax + 1];  // the candidates of each recursion depth
  int depth = 0;
};

// ---- kanji -----------------------------------------------------------------------------

namespace {

// One bit per 16-bit code: whether a table's first column holds it.
struct CodeBits {
  uint64_t bits[1024] = {};
  constexpr bool Has(uint16_t c) const { return bits[c >> 6] >> (c & 63) & 1; }
};

template <size_t N>
constexpr CodeBits FirstColumn(const KanjiPair (&table)[N]) {
  CodeBits b;
  for (const KanjiPair &p : table) b.bits[p.from >> 6] |= uint64_t{1} << (p.from & 63);
  return b;
}

constexpr CodeBits kKanjiConvFrom = FirstColumn(kKanjiConvTable);
constexpr CodeBits kYureFrom = FirstColumn(kYureTable);

}  // namespace

uint16_t KanjiConvChar(uint16_t code) {
  // The bit test turns away most characters cheaply. The binary search after it needs
  // kKanjiConvTable sorted by its from column.
  if (!kKanjiConvFrom.Has(code)) return code;
  int lo = 0, hi = static_cast<int>(sizeof kKanjiConvTable / sizeof kKanjiConvTable[0]) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (kKanjiConvTable[mid].from == code) return kKanjiConvTable[mid].to;
    if (kKanjiConvTable[mid].from < code)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return code;
}

// Changes the text in place. A replacement has the same two bytes as the original, so the length
// stays and i can go on by w. The answer is 1 when at least one character changed.
int KanjiConvert(uint8_t *text, int len) {
  if (!text) return 0;
  int changed = 0;
  for (int i = 0; i < len && text[i];) {
    uint16_t c;
    int w = qelcode_detail::ReadMbc(text, len, i, &c);
    if (w == 0) break;
    if (w == 2) {
      uint16_t r = KanjiConvChar(c);
      if (r != c) {
        text[i] = static_cast<uint8_t>(r >> 8);
        text[i + 1] = static_cast<uint8_t>(r);
        changed = 1;
      }
    }
    i += w;
  }
  return changed;
}

int KanjiCharToInt(uint16_t code) {
  for (const auto &k : kKanjiNumbers)
    if (k.code == code) return k.value;
  return -1;
}

namespace {

// Collects characters while leaving one byte of kPostKeyMax for the terminator, which the users
// write at dst[len]. A refused character writes nothing, so the text never ends in half a
// character.
struct MbsOut {
  uint8_t *dst;
  int len = 0;
  bool Put(uint16_t c) {
    int w = c > 0xFF ? 2 : 1;
    if (len + w > kPostKeyMax - 1) return false;
    if (w == 2) dst[len++] = static_cast<uint8_t>(c >> 8);
    dst[len++] = static_cast<uint8_t>(c);
    return true;
  }
};

}  // namespace

int NumberStrToKanjiStr(uint8_t *dst, const uint8_t *text, int len) {
  if (!dst) return 0;
  dst[0] = 0;
  if (!text) return 0;
  uint16_t chars[kPostKeyMax];
  int n = MbsChars(text, len, chars, kPostKeyMax);
  MbsOut out{dst};
  int converted = 0;
  bool full = false;
  for (int i = 0; i < n && !full;) {
    if (!IsZenDigit(chars[i])) {
      full = !out.Put(chars[i++]);
      continue;
    }
    int digits = 0, value = 0;
    // Takes at most four digits, as the units go up to the thousands. A longer run is read in
    // groups: １２３４５ becomes 千二百三十四 followed by 五.
    while (i < n && digits < 4 && IsZenDigit(chars[i])) {
      value = value * 10 + (chars[i] - kSjZero);
      ++digits;
      ++i;
    }
    converted = 1;
    if (digits == 1) {
      full = !out.Put(kSjKanDigit[value]);
      continue;
    }
    static const struct {
      int unit;
      uint16_t code;
    } kUnits[] = {{1000, kSjSen}, {100, kSjHyaku}, {10, kSjJuu}};
    for (const auto &u : kUnits) {
      int d = value / u.unit % 10;
      if (d == 0 || value < u.unit) continue;
      // A unit with digit 1 is written without the digit, so １２ gives 十二 and not 一十二, while ２０
      // gives 二十. Zero places are left out: １０５ gives 百五.
      if (d >= 2) full = full || !out.Put(kSjKanDigit[d]);
      full = full || !out.Put(u.code);
    }
    if (value % 10) full = full || !out.Put(kSjKanDigit[value % 10]);
  }
  dst[out.len] = 0;
  return converted;
}

int KanjiStrToNumberStr(uint8_t *dst, const uint8_t *text, int len) {
  if (!dst) return 0;
  dst[0] = 0;
  if (!text) return 0;
  uint16_t chars[kPostKeyMax];
  int n = MbsChars(text, len, chars, kPostKeyMax);
  MbsOut out{dst};
  int converted = 0;
  bool full = false;
  for (int i = 0; i < n && !full;) {
    if (KanjiCharToInt(chars[i]) < 0) {
      full = !out.Put(chars[i++]);
      continue;
    }
    // One run: units multiply the digit before them; two digits in a row end the run.
    uint32_t total = 0;
    // cur is the digit waiting for a unit, with -1 for none. In 二十三 the 2 waits, 十 adds 2 * 10 and
    // empties cur, and the 3 is added after the loop, giving 23. A unit without a digit counts
    // once, so 十 is 10.
    int cur = -1;
    bool prevDigit = false;
    while (i < n) {
      int v = KanjiCharToInt(chars[i]);
      if (v < 0) break;
      if (v <= 9) {
        // The second digit is not consumed and starts the next run, so 一二三 comes out as １２３
        // through three runs, with no place values involved.
        if (prevDigit) break;
        cur = v;
        prevDigit = true;
      } else {
        total += static_cast<uint32_t>(cur < 0 ? 1 : cur) * static_cast<uint32_t>(v);
        cur = -1;
        prevDigit = false;
      }
      ++i;
    }
    if (cur > 0) total += static_cast<uint32_t>(cur);
    // The digits are produced lowest first and written back in reverse. The do-while makes a total
    // of 0 yield one digit.
    char digits[12];
    int nd = 0;
    do {
      digits[nd++] = static_cast<char>(total % 10);
      total /= 10;
    } while (total && nd < 11);
    while (nd > 0 && !full) full = !out.Put(static_cast<uint16_t>(kSjZero + digits[--nd]));
    converted = 1;
  }
  dst[out.len] = 0;
  return converted;
}

// Reads one number at the start of text and returns the position after it, or null with *out
// untouched when there is none. Unlike KanjiStrToNumberStr it reads adjacent digits by place: 一二
// is 12, and 二十三 is 23. A one-byte character ends the number.
const uint8_t *KanjiStrToULong(uint32_t *out, const uint8_t *text, int len) {
  if (!out || !text) return nullptr;
  uint32_t total = 0, cur = 0;
  bool haveCur = false, any = false;
  int i = 0;
  while (i < len && text[i]) {
    uint16_t c;
    int w = qelcode_detail::ReadMbc(text, len, i, &c);
    int v = w == 2 ? KanjiCharToInt(c) : -1;
    if (v < 0) break;
    if (v <= 9) {
      cur = cur * 10 + static_cast<uint32_t>(v);
      haveCur = true;
    } else {
      total += (haveCur ? cur : 1) * static_cast<uint32_t>(v);
      cur = 0;
      haveCur = false;
    }
    any = true;
    i += w;
  }
  if (!any) return nullptr;
  *out = total + cur;
  return text + i;
}

// ---- keys ------------------------------------------------------------------------------

namespace {

// Both tables map two-byte characters to two-byte characters: re-reading a key after
// either keeps its characters' bounds.
constexpr bool TwoByteTo(const KanjiPair *t, size_t n) {
  // The two ranges are the lead bytes of Shift_JIS. The second byte of a replacement must not be
  // zero either, since the keys are zero-terminated.
  auto lead = [](uint16_t c) { return (c >> 8 >= 0x81 && c >> 8 <= 0x9F) || (c >> 8 >= 0xE0 && c >> 8 <= 0xFC); };
  for (size_t i = 0; i < n; ++i)
    if (!lead(t[i].from) || !lead(t[i].to) || (t[i].to & 0xFF) == 0) return false;
  return true;
}
static_assert(TwoByteTo(kKanjiConvTable, std::size(kKanjiConvTable)));
static_assert(TwoByteTo(kYureTable, std::size(kYureTable)));

// The spelling variant of a two-byte character.
uint16_t YureChar(uint16_t c) {
  // Full-width a to z lie 0x21 above A to Z in Shift_JIS, so 0x8281 becomes 0x8260. They are
  // handled by this offset before the table is consulted.
  if (c >= kSjAlphaSmallA && c <= kSjAlphaSmallZ) return static_cast<uint16_t>(c - 0x21);
  if (!kYureFrom.Has(c)) return c;
  // The table by code; its codes are distinct.
  static constexpr auto kSorted = [] {
    // The copy is sorted at compile time so that the table itself may stay in any order. With
    // distinct from values, lower_bound finds the one possible entry.
    std::array<KanjiPair, std::size(kYureTable)> t{};
    for (size_t j = 0; j < t.size(); ++j) t[j] = kYureTable[j];
    std::sort(t.begin(), t.end(), [](const KanjiPair &a, const KanjiPair &b) { return a.from < b.from; });
    return t;
  }();
  auto it = std::lower_bound(kSorted.begin(), kSorted.end(), c, [](const KanjiPair &p, uint16_t v) { return p.from < v; });
  return it != kSorted.end() && it->from == c ? it->to : c;
}

// Two-byte characters a notation key may change (kana, variant kanji, spelling variants,
// connectors, spaces, digits): any other stays as it is.
constexpr CodeBits KeySpecial() {
  CodeBits b;
  // Starts from the union of both conversion tables, so an entry added to either is picked up
  // without a change here. A character that HyoukiKeyOf must treat in another way has to be added
  // by hand below, or the fast path would pass it through.
  for (int i = 0; i < 1024; ++i) b.bits[i] = kKanjiConvFrom.bits[i] | kYureFrom.bits[i];
  auto range = [&b](uint16_t from, uint16_t to) {
    for (uint32_t c = from; c <= to; ++c) b.bits[c >> 6] |= uint64_t{1} << (c & 63);
  };
  range(0x829F, 0x82F2);  // hiragana
  range(kSjAlphaSmallA, kSjAlphaSmallZ);
  range(kSjZero, kSjNine);
  range(kSjSpace, kSjSpace);
  for (uint16_t c : {kSjGa, kSjKe, kSjKaGa, kSjKaKe, kSjSmallKa, kSjSmallKe}) range(c, c);
  return b;
}
constexpr CodeBits kKeySpecial = KeySpecial();

// Hiragana to katakana, as MbsToKata maps a two-byte character.
uint16_t HiraToKata(uint16_t c) {
  // Two offsets are needed because 0x7F is not a valid second byte in Shift_JIS: 0x82DD becomes
  // 0x837E, and the next character, 0x82DE, becomes 0x8380.
  if (c >= 0x829F && c <= 0x82DD) return static_cast<uint16_t>(c + 0xA1);
  if (c >= 0x82DE && c <= 0x82F2) return static_cast<uint16_t>(c + 0xA2);
  return c;
}

}  // namespace

void PostDic::YureConvert(uint8_t *text, int len) {
  for (int i = 0; i < len && text[i];) {
    uint16_t c;
    int w = qelcode_detail::ReadMbc(text, len, i, &c);
    if (w == 0) break;
    if (w == 2) {
      uint16_t r = YureChar(c);
      text[i] = static_cast<uint8_t>(r >> 8);
      text[i + 1] = static_cast<uint8_t>(r);
    }
    i += w;
  }
}

namespace {
int HyoukiKeyOf(const uint8_t *src, size_t n, uint8_t *dst);
}  // namespace

int PostDic::MakeHyoukiKey(const uint8_t *src, int len, uint8_t *dst) {
  if (!dst) return 0;
  dst[0] = 0;
  if (!src || len <= 0) return 0;
  size_t n = strnlen(reinterpret_cast<const char *>(src), static_cast<size_t>(len));
  // Cutting at a whole character establishes what HyoukiKeyOf relies on when it reads src[i + 1]
  // after a lead byte without a check of its own.
  n = MbsFit(reinterpret_cast<const char *>(src), n, kPostKeyMax - 1);
  return HyoukiKeyOf(src, n, dst);
}

namespace {

// MakeHyoukiKey of the first n bytes of src: whole characters, no zero, n < kPostKeyMax.
int HyoukiKeyOf(const uint8_t *src, size_t n, uint8_t *dst) {
  dst[0] = 0;
  if (n == 0) return 0;
  // One pass: characters with kana to katakana and variant kanji. The text holds whole
  // characters only, and both maps keep two-byte characters two bytes.
  uint16_t c[kPostKeyMax];
  int m = 0;
  bool special = false, connector = false, space = false;
  for (size_t i = 0; i < n;) {
    uint16_t ch = src[i];
    if (qelcode_detail::IsMbLead(src[i])) {
      ch = static_cast<uint16_t>(src[i] << 8 | src[i + 1]);
      i += 2;
      if (kKeySpecial.Has(ch)) {
        special = true;
        // The order matters: hiragana is turned into katakana first, so the connector test below
        // sees one form for both scripts.
        ch = KanjiConvChar(HiraToKata(ch));
        connector = connector || IsConnector(ch);
        space = space || ch == kSjSpace;
      }
    } else {
      ++i;
    }
    c[m++] = ch;
  }
  // Nothing in the text can change, so the remaining passes are skipped and the bytes are copied
  // as they are.
  if (!special) {  // the key is the text
    memmove(dst, src, n);
    dst[n] = 0;
    return static_cast<int>(n);
  }
  auto erase = [&](int i) {
    memmove(c + i, c + i + 1, sizeof c[0] * static_cast<size_t>(m - i - 1));
    --m;
  };
  // Connectors between kanji: 霞ヶ関, 霞が関 and 霞ケ関 all become 霞関.
  if (connector && m >= 3) {
    // Goes from the end to the start so that an erase moves only characters already visited. Index
    // 0 is left out because a connector needs something before it.
    for (int i = m - 1; i >= 1; --i) {
      if (!IsConnector(c[i])) continue;
      uint16_t prev = c[i - 1], next = i + 1 < m ? c[i + 1] : 0;
      // A connector next to kana is part of a kana word and stays, as does one before a full-width
      // digit. At the end of the text next is 0, which is none of these, so a connector after a
      // kanji is dropped there too.
      if (IsKata(prev) || IsMark(prev)) continue;
      if (IsKata(next) || IsMark(next) || IsZenDigit(next)) continue;
      erase(i);
    }
  }
  // Full-width spaces: one at the end, those inside unless between digits, one at the start.
  if (space) {
    // The last space goes first, and the inner loop then starts at m - 2 so that c[i + 1] exists.
    // A space between two full-width digits is kept, because joining １ and ２ would make them the
    // number 12.
    if (m > 0 && c[m - 1] == kSjSpace) --m;
    for (int i = m - 2; i >= 1; --i)
      if (c[i] == kSjSpace && !(IsZenDigit(c[i - 1]) && IsZenDigit(c[i + 1]))) erase(i);
    if (m > 0 && c[0] == kSjSpace) erase(0);
  }
  // Spelling variants as the characters go out.
  int bytes = 0;
  bool digits = false;
  for (int i = 0; i < m; ++i) {
    if (c[i] > 0xFF) {
      const uint16_t r = YureChar(c[i]);
      // Digits are looked for after the variant mapping, so a character that maps to a full-width
      // digit also triggers the number conversion.
      digits = digits || IsZenDigit(r);
      dst[bytes++] = static_cast<uint8_t>(r >> 8);
      dst[bytes++] = static_cast<uint8_t>(r);
    } else {
      dst[bytes++] = static_cast<uint8_t>(c[i]);
    }
  }
  dst[bytes] = 0;
  uint8_t kan[kPostKeyMax];
  // Numbers become kanji last, when the spaces are gone and the digits have their final form: １２条
  // becomes 十二条. The result is built in kan because the conversion reads dst while writing.
  if (digits && NumberStrToKanjiStr(kan, dst, bytes)) {
    bytes = static_cast<int>(strnlen(reinterpret_cast<const char *>(kan), kPostKeyMax - 1));
    memcpy(dst, kan, static_cast<size_t>(bytes));
    dst[bytes] = 0;
  }
  return bytes;
}

}  // namespace

void PostDic::FoldYomiKey(uint8_t *y, int len) {
  for (int i = 0; i < len; ++i) {
    uint8_t c = y[i];
    switch (c) {
      case 2:    // ー
      case 190:  // ～
        c = 109;  // －
        break;
      case 3: case 5: case 7: case 9: case 11:  // small a i u e o
      case 37:                                  // small tsu
      case 69: case 71: case 73:                // small ya yu yo
      case 80:                                  // small wa
        // Each small kana has its full-size form at the next code, so 3 becomes 4 and 37 becomes
        // 38. The two below have theirs elsewhere and are mapped singly.
        c = static_cast<uint8_t>(c + 1);
        break;
      case 87: c = 13; break;  // small ka
      case 88: c = 19; break;  // small ke
      case 82: c = 6; break;   // wi
      case 83: c = 10; break;  // we
      case 84: c = 12; break;  // wo
      default:
        if (c >= 161 && c <= 186) c = static_cast<uint8_t>(c - 32);  // a-z
        break;
    }
    y[i] = c;
  }
}

int PostDic::MakeYomiKey(const uint8_t *src, int len, uint8_t *dst) {
  if (!dst) return 0;
  dst[0] = 0;
  if (!src || len <= 0) return 0;
  // The length is limited before the cast to int16_t, and dst is offered one byte less than its
  // size for the terminator.
  int16_t n = MbsToYms(src, static_cast<int16_t>(len > kPostKeyMax - 1 ? kPostKeyMax - 1 : len), dst,
                       kPostKeyMax - 1);
  if (n <= 0) {
    dst[0] = 0;
    return 0;
  }
  dst[n] = 0;
  FoldYomiKey(dst, n);
  return n;
}

// ---- PostDic ---------------------------------------------------------------------------

PostDic::PostDic() {
  m_pMgr = new (std::nothrow) QelDicManager;
  m_pKey1 = static_cast<uint8_t *>(QNewPtr(kPostKeyMax));
  m_pKey2 = static_cast<uint8_t *>(QNewPtr(kPostKeyMax));
  m_pMemo = new (std::nothrow) RecMemo;
  // An object that lacks any of its parts is marked unusable for good. The public calls test this
  // first and return without touching the pointers, which may be null.
  if (!m_pMgr || m_pMgr->GetStatus() == PDE_UNUSABLE || !m_pKey1 || !m_pKey2 || !m_pMemo) SetStatus(PDE_UNUSABLE);
}

PostDic::~PostDic() {
  // The manager must still exist while the dictionary is unmounted, so this comes before the
  // deletes.
  if (m_nStatus != PDE_UNUSABLE && IsMounted()) Unmount();
  delete m_pMgr;
  QDeletePtr(m_pKey1);
  QDeletePtr(m_pKey2);
  delete m_pMemo;
}

uint32_t PostDic::Mount(const char *path) {
  if (m_nStatus == PDE_UNUSABLE) return PDE_UNUSABLE;
  if (IsMounted()) return SetStatus(PDE_MOUNTED);
  // The length limit leaves room for the terminator in the copy made further down.
  if (!path || !*path || strlen(path) >= kQelPathLen) return SetStatus(PDE_FAILED);
  uint32_t st = m_pMgr->Mount(path);
  if (st != PDE_SUCCESS) return SetStatus(st);
  uint8_t version[4], flags[2];
  m_pMgr->GetHeaderInfo(version, 3);
  m_pMgr->GetHeaderInfo(flags, 21);
  // The first two version bytes are ASCII digits giving a number, so '0' and '3' are 3, which must
  // equal m_nVersion. On a mismatch the manager is unmounted again before any member is set, so
  // this object is left as it was.
  if (version[0] < '0' || version[0] > '9' || version[1] < '0' || version[1] > '9' ||
      (version[0] - '0') * 10 + (version[1] - '0') != m_nVersion) {
    m_pMgr->Unmount(path);
    return SetStatus(PDE_BADDIC);
  }
  memcpy(m_szPath, path, strlen(path) + 1);
  m_bYomi = flags[0] & 0x02;
  m_bShortCode = flags[0] & 0x08;
  m_bKana = flags[0] & 0x10;
  m_bOldCode = flags[1] & 0x08;
  m_pMgr->GetHeaderInfo(m_aAvail, 22);
  memcpy(m_aSelect, m_aAvail, sizeof m_aSelect);
  // This is the slot of n = 48. It starts unselected even when the dictionary has it, and a search
  // reaches it only after SetTodoufukenFlag has chosen it.
  m_aSelect[5] &= static_cast<uint8_t>(~0x80);  // bit 47
  return SetStatus(PDE_SUCCESS);
}

uint32_t PostDic::Unmount() {
  if (m_nStatus == PDE_UNUSABLE) return PDE_UNUSABLE;
  if (!IsMounted()) return SetStatus(PDE_NOTMOUNTED);
  uint32_t st = m_pMgr->Unmount(m_szPath);
  if (st == PDE_SUCCESS) {
    m_szPath[0] = 0;
    memset(m_aAvail, 0, sizeof m_aAvail);
    memset(m_aSelect, 0, sizeof m_aSelect);
  }
  return SetStatus(st);
}

int PostDic::IsReduceCode(int n) const {
  if (n < 1 || n > 48) return 0;
  // Prefecture n is bit n - 1, lowest bit first: for 13 that is byte 1, bit 4. A zero prefecture
  // byte fails the range test above and counts as not selected.
  return (m_aSelect[(n - 1) / 8] >> ((n - 1) % 8)) & 1;
}

uint32_t PostDic::SetTodoufukenFlag(const uint8_t *set) {
  if (m_nStatus == PDE_UNUSABLE) return PDE_UNUSABLE;
  if (!set) return SetStatus(PDE_FAILED);
  if (!IsMounted()) return SetStatus(PDE_NOTMOUNTED);
  bool missing = false;
  for (int i = 0; i < 6; ++i) {
    // A request for prefectures the dictionary lacks still takes effect for those it has.
    // PDE_FAILED then reports the difference, not an unchanged selection.
    if (set[i] & ~m_aAvail[i]) missing = true;
    m_aSelect[i] = set[i] & m_aAvail[i];
  }
  return SetStatus(missing ? PDE_FAILED : PDE_SUCCESS);
}

uint32_t PostDic::GetTodoufukenFlag(uint8_t *set) {
  if (m_nStatus == PDE_UNUSABLE) return PDE_UNUSABLE;
  if (!set) return SetStatus(PDE_FAILED);
  if (!IsMounted()) return SetStatus(PDE_NOTMOUNTED);
  memcpy(set, m_aSelect, sizeof m_aSelect);
  return SetStatus(PDE_SUCCESS);
}

uint32_t PostDic::GetHeaderInfo(void *dst, int item) {
  if (m_nStatus == PDE_UNUSABLE) return PDE_UNUSABLE;
  if (!IsMounted()) return SetStatus(PDE_NOTMOUNTED);
  return SetStatus(m_pMgr->GetHeaderInfo(dst, item));
}

uint32_t PostDic::GetDicVersion(char *out) {
  if (!out) return SetStatus(PDE_FAILED);
  out[0] = 0;
  uint8_t v[4];
  if (GetHeaderInfo(v, 3) != PDE_SUCCESS) return m_nStatus;
  int n = 0;
  // A leading zero is left out, so the bytes 0310 give 3.10 and 1025 gives 10.25. With its
  // terminator the text needs up to 6 bytes.
  if (v[0] != '0') out[n++] = static_cast<char>(v[0]);
  out[n++] = static_cast<char>(v[1]);
  out[n++] = '.';
  out[n++] = static_cast<char>(v[2]);
  out[n++] = static_cast<char>(v[3]);
  out[n] = 0;
  return SetStatus(PDE_SUCCESS);
}

uint32_t PostDic::GetDate(char *out, int item) {
  if (!out) return SetStatus(PDE_FAILED);
  out[0] = 0;
  if (item != 4 && item != 19 && item != 20) return SetStatus(PDE_FAILED);
  uint8_t d[4];
  if (GetHeaderInfo(d, item) != PDE_SUCCESS) return m_nStatus;
  // The year is stored as hundreds and remainder, and the month counts from 0, so a month byte of
  // 3 is written as 04. The limits on the next line keep the fields at four, two and two digits;
  // out needs 9 bytes.
  unsigned year = d[0] * 100u + d[1], month = d[2] + 1u, day = d[3];
  if (year > 9999 || month > 99 || day > 99) return SetStatus(PDE_FAILED);
  for (int i = 3; i >= 0; --i, year /= 10) out[i] = static_cast<char>('0' + year % 10);
  out[4] = static_cast<char>('0' + month / 10);
  out[5] = static_cast<char>('0' + month % 10);
  out[6] = static_cast<char>('0' + day / 10);
  out[7] = static_cast<char>('0' + day % 10);
  out[8] = 0;
  return SetStatus(PDE_SUCCESS);
}

// ---- records ---------------------------------------------------------------------------

uint32_t PostDic::HyoukiStrCopy(char *dst, int type) {
  if (!dst) return SetStatus(PDE_FAILED);
  dst[0] = 0;
  AppendHyoukiSuffix(dst, 32, type);
  return SetStatus(PDE_SUCCESS);
}

uint32_t PostDic::YomiStrCopy(char *dst, int type) {
  if (!dst) return SetStatus(PDE_FAILED);
  dst[0] = 0;
  return SetStatus(AppendYomiSuffix(dst, 32, type) ? PDE_SUCCESS : PDE_FAILED);
}

uint32_t PostDic::GetTodoufukenName(XQVAdrData *data, int n) {
  if (!data) return SetStatus(PDE_FAILED);
  ClearAdrData(data);
  // Prefecture names come from built-in tables and not from the dictionary, and the tables end at
  // 47. Slot 48 has no name here.
  if (n < 1 || n > 47) return SetStatus(PDE_FAILED);
  int type = GetTodoufukenType(n);
  GetTodoufukenHyouki(data->hyoki, kAdrHyokiLen, n);
  AppendHyoukiSuffix(data->hyoki, kAdrHyokiLen, type);
  if (!GetTodoufukenYomi(data->yomi, kAdrYomiLen, n) || !AppendYomiSuffix(data->yomi, kAdrYomiLen, type))
    return SetStatus(PDE_FAILED);
  return SetStatus(PDE_SUCCESS);
}

QelWordTray *PostDic::LookupDistrict(const uint8_t *code) {
  return m_pMgr->Reference(code, kAdrCodeLen, kRefDistrict, kRefRun, kRefExact);
}

// Fills data for one node. A prefecture is answered from the tables; another unit needs its
// district record, which is fetched on first use and kept in the node. A node that already has its
// tray is answered even when its prefecture is no longer selected.
uint32_t PostDic::GetAdrNode(XQVAdrData *data, XQVAdrCode *node) {
  if (m_nStatus == PDE_UNUSABLE) return PDE_UNUSABLE;
  if (!IsMounted()) return SetStatus(PDE_NOTMOUNTED);
  if (!data || !node) return SetStatus(PDE_FAILED);
  ClearAdrData(data);
  int pref = node->code[0];
  if (pref >= 1 && pref <= 47 && node->code[1] == 0) return GetTodoufukenName(data, pref);
  if (!node->tray) {
    if (!IsReduceCode(pref)) return SetStatus(PDE_NOTFOUND);
    QelWordTray *tray = LookupDistrict(node->code);
    if (!tray) return SetStatus(m_pMgr->GetStatus());
    // The node owns the tray from here on, and it is freed with the node. A second call for the
    // same node does no look-up.
    node->tray = tray;
  }
  QelWordInfo *info = node->tray->GetWordInfo(0);
  if (!info) return SetStatus(PDE_FAILED);
  uint16_t len = info->m_nRecLen;
  // The buffer is sized from the record itself, with at least one byte so that an empty record is
  // not mistaken for a failed allocation.
  uint8_t *rec = static_cast<uint8_t *>(QNewPtr(len ? len : 1));
  if (!rec) return SetStatus(PDE_FAILED);
  uint32_t st = info->GetField(rec);
  if (st == PDE_SUCCESS) st = DecodeAdrRecord(rec, len, m_bOldCode, data) ? PDE_FAILED : PDE_SUCCESS;
  QDeletePtr(rec);
  return SetStatus(st);
}

// Builds the full address by looking up each ancestor of the node in turn and joining the texts.
// The units pass through m_Work, so data must not be m_Work itself. SeparateAdr therefore uses a
// local buffer.
uint32_t PostDic::GetAdrPath(XQVAdrData *data, XQVAdrCode *node, int mode) {
  if (m_nStatus == PDE_UNUSABLE) return PDE_UNUSABLE;
  if (!IsMounted()) return SetStatus(PDE_NOTMOUNTED);
  if (!data || !node) return SetStatus(PDE_FAILED);
  ClearAdrData(data);
  uint8_t code[kAdrCodeLen];
  if (!(mode & kQPostAdrNoPrefecture)) {
    CutXQVAC(code, node->code, 0);
    XQVAdrCode *pref = Search_AdrCode(code);
    // A prefecture that cannot be found ends the call, with the status Search_AdrCode has set,
    // whereas a lower unit that fails is left out of the text.
    if (!pref) return m_nStatus;
    uint32_t st = GetAdrNode(data, pref);
    Delete_XQVAdrCode(pref);
    if (st != PDE_SUCCESS) return st;
  }
  for (int level = 1; level < kAdrLevels; ++level) {
    // A level may be zero between two used ones, as for towns of a city without wards. It is
    // skipped and does not end the walk.
    if (!GetNthXQVAC(node->code, level)) continue;
    CutXQVAC(code, node->code, level);
    XQVAdrCode *unit = Search_AdrCode(code);
    if (!unit) continue;  // a unit that is not found is skipped
    uint32_t st = GetAdrNode(&m_Work, unit);
    Delete_XQVAdrCode(unit);
    if (st != PDE_SUCCESS) continue;
    if (mode & kQPostAdrSpaced) {
      if (data->hyoki[0] && m_Work.hyoki[0]) MbsAppend(data->hyoki, kAdrHyokiLen, " ");
      if (data->yomi[0] && m_Work.yomi[0]) MbsAppend(data->yomi, kAdrYomiLen, " ");
    }
    MbsAppend(data->hyoki, kAdrHyokiLen, m_Work.hyoki);
    MbsAppend(data->yomi, kAdrYomiLen, m_Work.yomi);
    // The codes are replaced and not joined, even by empty ones, so the result carries the postal
    // codes of the deepest unit that could be read.
    memcpy(data->newCode, m_Work.newCode, sizeof data->newCode);
    memcpy(data->oldCode, m_Work.oldCode, sizeof data->oldCode);
  }
  return SetStatus(PDE_SUCCESS);
}

// ---- list algebra ----------------------------------------------------------------------

XQVAdrList *PostDic::MergeList(XQVAdrList *a, XQVAdrList *b) {
  auto *out = new (std::nothrow) XQVAdrList;
  if (!out) return nullptr;
  XQVAdrCode *x = a ? a->m_pFirst : nullptr, *y = b ? b->m_pFirst : nullptr;
  while (x || y) {
    XQVAdrCode *take;
    uint32_t score, bits;
    // Both lists must be in code order. An exhausted list counts as larger, so the rest of the
    // other follows. The inputs stay unchanged, and the output nodes have no trays.
    int cmp = !x ? 1 : !y ? -1 : memcmp(x->code, y->code, kAdrCodeLen);
    if (cmp == 0) {
      // A code in both lists appears once, with the higher score; both lists advance.
      take = x;
      score = std::max(x->score, y->score);
      bits = x->bits | y->bits;
      x = x->next;
      y = y->next;
    } else if (cmp < 0) {
      take = x;
      score = x->score;
      bits = x->bits;
      x = x->next;
    } else {
      take = y;
      score = y->score;
      bits = y->bits;
      y = y->next;
    }
    if (out->AddCode(take->code, nullptr, score, bits) != 0) {
      delete out;
      return nullptr;
    }
  }
  return out;
}

XQVAdrList *PostDic::Check_AdrList(XQVAdrList *parents, XQVAdrList *candidates) {
  if (!parents || !candidates) {
    SetStatus(PDE_FAILED);
    return nullptr;
  }
  auto *out = new (std::nothrow) XQVAdrList;
  if (!out) {
    SetStatus(PDE_NOMEMORY);
    return nullptr;
  }
  for (XQVAdrCode *c = candidates->m_pFirst; c; c = c->next) {
    for (XQVAdrCode *p = parents->m_pFirst; p; p = p->next) {
      // Both tests rely on parents being sorted: those of lower prefectures are passed over, and
      // the first of a higher one ends the search. A candidate is taken once, under the first
      // ancestor found, with the two scores added.
      if (p->code[0] < c->code[0]) continue;
      if (p->code[0] > c->code[0]) break;
      if (GetRelationXQVAC(p->code, c->code) != kQPostRelAncestor) continue;
      if (out->AddCode(c->code, nullptr, c->score + p->score, c->bits | p->bits) != 0) {
        delete out;
        SetStatus(PDE_NOMEMORY);
        return nullptr;
      }
      break;
    }
  }
  if (!out->m_nCount) {
    delete out;
    SetStatus(PDE_NOTFOUND);
    return nullptr;
  }
  return out;
}

XQVAdrList *PostDic::ReduceChildCode(XQVAdrList *list) {
  if (!list) {
    SetStatus(PDE_FAILED);
    return nullptr;
  }
  auto *out = new (std::nothrow) XQVAdrList;
  if (!out) {
    SetStatus(PDE_NOMEMORY);
    return nullptr;
  }
  XQVAdrCode *runStart = nullptr;
  for (XQVAdrCode *n = list->m_pFirst; n;) {
    XQVAdrCode *next = n->next;
    // An ancestor shares the prefecture byte with its descendants, and in code order it comes
    // before them. So it is enough to compare n with the earlier nodes of its own prefecture.
    if (!runStart || runStart->code[0] != n->code[0]) runStart = n;
    bool covered = false;
    for (XQVAdrCode *e = runStart; e && e != n; e = e->next)
      if (GetRelationXQVAC(e->code, n->code) == kQPostRelAncestor) {
        covered = true;
        break;
      }
    if (!covered) {
      // The kept node moves to the new list with its tray.
      if (out->AddCode(n->code, n->tray, n->score, n->bits) == 0) n->tray = nullptr;
    }
    n = next;
  }
  if (!out->m_nCount) {
    delete out;
    SetStatus(PDE_FAILED);
    return nullptr;
  }
  return out;
}

XQVAdrList *PostDic::Duplicate_XQVAdrList(XQVAdrList *list) {
  if (!list || !list->m_nCount) {
    SetStatus(PDE_FAILED);
    return nullptr;
  }
  auto *out = new (std::nothrow) XQVAdrList;
  if (!out) {
    SetStatus(PDE_NOMEMORY);
    return nullptr;
  }
  // The copies get no trays, as a tray has one owner. GetAdrNode looks the record up again for a
  // copy when it is needed.
  for (XQVAdrCode *n = list->m_pFirst; n; n = n->next)
    if (out->AddCode(n->code, nullptr, n->score, n->bits) != 0) {
      delete out;
      SetStatus(PDE_NOMEMORY);
      return nullptr;
    }
  return out;
}

// ---- searches --------------------------------------------------------------------------

XQVAdrList *PostDic::Search(int mode, const void *key) {
  // Every search mode enters here. The search functions set a status when they find nothing, and
  // success is set at the end for a list that has nodes. The list belongs to the caller.
  if (m_nStatus == PDE_UNUSABLE) return nullptr;
  if (!key || !IsMounted()) {
    SetStatus(PDE_FAILED);
    return nullptr;
  }
  const auto *k = static_cast<const uint8_t *>(key);
  XQVAdrList *list = nullptr;
  switch (mode) {
    case 16:
    case 17: list = SearchHyouki(k); break;
    case 32:
    case 33: list = SearchYomi(k); break;
    case 48: list = SearchPostCode(k); break;
    case 64: list = SearchParent(k); break;
    case 65: list = SearchChildren(k); break;
    case 66:
      if (XQVAdrCode *node = Search_AdrCode(k)) {
        list = new (std::nothrow) XQVAdrList;
        // The list takes over the node. If there is no list, the node is still owned here and has
        // to be freed.
        if (list)
          list->Add(node);
        else {
          Delete_XQVAdrCode(node);
          SetStatus(PDE_NOMEMORY);
        }
      }
      break;
    default: SetStatus(PDE_FAILED); return nullptr;
  }
  if (list && (mode == 17 || mode == 33)) {
    // ReduceChildCode reports an empty result as a failure. The status is put back, because this
    // search did find something and its list is still returned.
    uint32_t before = m_nStatus;
    if (XQVAdrList *reduced = ReduceChildCode(list)) {
      delete list;
      list = reduced;
    } else {
      SetStatus(before);  // nothing left: the unreduced list is answered
    }
  }
  if (list && !list->m_nCount) {
    delete list;
    list = nullptr;
    SetStatus(PDE_NOTFOUND);
  }
  if (list) SetStatus(PDE_SUCCESS);
  return list;
}

void PostDic::ResetMemo(const uint8_t *key, int len) {
  if (!m_pMemo) return;
  m_pMemo->key = key;
  m_pMemo->len = len;
  // When the counter wraps to 0 it could match old entries in seen, so they are cleared and
  // counting restarts at 1.
  if (++m_pMemo->round == 0) {
    memset(m_pMemo->seen, 0, sizeof m_pMemo->seen);
    m_pMemo->round = 1;
  }
}

PostDic::RecSet *PostDic::TailRecs(const uint8_t *r, int rlen, bool yomi, RecSet *own) {
  RecMemo *memo = m_pMemo;
  // The memo serves a text that runs to the end of the current key, since then its offset alone
  // identifies it. The recursion takes bytes from the front, so its texts satisfy this.
  const bool tail = memo && memo->key && r >= memo->key && r + rlen == memo->key + memo->len &&
                    r - memo->key < kPostKeyMax;
  if (!tail) {
    // The tray's records, read at once: longest key first, one run per key length.
    own->Clear();
    QelWordTray *tray = m_pMgr->Reference(r, rlen, yomi ? kRefYomi : kRefHyouki, kRefRun, kRefPrefix);
    Rec *recs = nullptr;
    int n = ReadTray(tray, true, &recs);
    delete tray;
    for (int i = 0; i < n; ++i) {
      uint8_t rec[2 + kAdrCodeLen] = {1 + kAdrCodeLen, recs[i].kind};
      memcpy(rec + 2, recs[i].code, kAdrCodeLen);
      own->Add(recs[i].keyLen, rec, sizeof rec);
    }
    QDeletePtr(recs);
    return own;
  }
  const size_t at = static_cast<size_t>(r - memo->key);
  RecSet &set = memo->sets[at];
  // The records are read again when the tail is new in this round, or when the selection differs
  // from the one noted for it. SearchHyouki_1stCall narrows the selection for part of a search, so
  // it can change within one round.
  if (memo->seen[at] != memo->round || memcmp(memo->select[at], m_aSelect, sizeof m_aSelect) != 0) {
    set.Clear();
    // Each hit's bytes are kept whole (records counted as they are found, for the limit).
    auto add = [](void *c, uint16_t keyLen, const uint8_t *bytes, uint32_t len) -> uint32_t {
      uint32_t records = 0, i = 0;
      // Stops at a record whose length runs past the hit, and the bytes before it are kept.
      // RecSet::Each walks these bytes without a bound check per record and needs them to be
      // whole. Empty records are kept but not counted.
      for (; i < len && i + 1 + bytes[i] <= len; i += 1u + bytes[i]) records += bytes[i] > 0;
      if (i > 0) static_cast<RecSet *>(c)->Add(keyLen, bytes, i);
      return records;
    };
    if (m_pMgr->EachHit(r, rlen, yomi ? kRefYomi : kRefHyouki, kRefPrefix, add, &set) != PDE_SUCCESS)
      set.Clear();
    memo->seen[at] = memo->round;
    memcpy(memo->select[at], m_aSelect, sizeof m_aSelect);
  }
  return &set;
}

void PostDic::ResetBest() {
  m_aBest.clear();
  m_bHaveBest = false;
  m_bDone = false;
}

XQVAdrList *PostDic::TakeBest() {
  XQVAdrList *best = m_bHaveBest ? ListOf(m_aBest.data(), static_cast<int>(m_aBest.size())) : nullptr;
  // Null has two causes: no match was recorded, or the matches could not be put in a list. The
  // flag tells them apart, so it must be read before ResetBest clears it.
  if (!best) SetStatus(m_bHaveBest ? PDE_NOMEMORY : PDE_NOTFOUND);
  ResetBest();
  return best;
}

XQVAdrList *PostDic::SearchHyouki(const uint8_t *key) {
  int len = HyoukiKeyOf(key, static_cast<size_t>(KeyLength(key)), m_pKey1);
  if (len == 0) {
    SetStatus(PDE_NOTFOUND);
    return nullptr;
  }
  // The budget is set once for both readings of the key, so the second attempt below works with
  // what the first has left.
  m_nBudget = kSearchBudget;
  SearchHyouki_1stCall(m_pKey1, len);
  // Not matched whole: ケ before a character that is no kana is also read as ガ.
  uint16_t chars[kPostKeyMax];
  // m_nBestRest is the number of key bytes the best match left over. At 0 the whole key was
  // matched and no second reading is needed.
  int m = m_nBestRest != 0 ? MbsChars(m_pKey1, len, chars, kPostKeyMax) : 0;
  if (m_nBestRest != 0 && m > 1) {
    bool changed = false;
    for (int i = 0; i < m; ++i) {
      uint16_t next = i + 1 < m ? chars[i + 1] : 0;
      if (chars[i] == kSjKaKe && !IsKata(next) && !IsMark(next)) {
        chars[i] = kSjKaGa;
        changed = true;
      }
    }
    if (changed) {
      std::vector<PostCand> &first = m_aBestAlt;
      // The first result is moved aside because SearchHyouki_1stCall clears m_aBest.
      first.swap(m_aBest);
      const bool hadFirst = m_bHaveBest;
      uint16_t firstRest = m_nBestRest;
      int len2 = CharsToMbs(chars, m, m_pKey2, kPostKeyMax);
      SearchHyouki_1stCall(m_pKey2, len2);
      // The second reading replaces the first only if it leaves fewer bytes over. With 4 bytes
      // left by both, the first stays.
      if (!(m_bHaveBest && m_nBestRest < firstRest)) {
        m_aBest.swap(first);
        m_bHaveBest = hadFirst;
        m_nBestRest = firstRest;
      }
    }
  }
  return TakeBest();
}

void PostDic::SearchHyouki_1stCall(const uint8_t *key, int len) {
  ResetBest();
  ResetMemo(key, len);
  // Starting from the full length means that a match has to consume at least something to be
  // recorded as best.
  m_nBestRest = static_cast<uint16_t>(len);
  m_nCurRest = static_cast<uint16_t>(len);
  // The prefectures by the first byte of their names, each byte's in number order.
  static const struct ByFirst {
    int len[47];
    uint8_t order[47];
    uint8_t from[257] = {};
    ByFirst() {
      for (int i = 0; i < 47; ++i) {
        len[i] = static_cast<int>(strlen(kPrefectureNames[i]));
        ++from[static_cast<uint8_t>(kPrefectureNames[i][0]) + 1];
      }
      // Turns the counts into start positions: prefectures whose names begin with byte b lie at
      // from[b] up to from[b + 1] in order. The extra element makes b = 255 work, and the totals,
      // at most 47, fit a byte.
      for (int b = 0; b < 256; ++b) from[b + 1] = static_cast<uint8_t>(from[b + 1] + from[b]);
      uint8_t at[256];
      memcpy(at, from, sizeof at);
      for (int i = 0; i < 47; ++i) order[at[static_cast<uint8_t>(kPrefectureNames[i][0])]++] = static_cast<uint8_t>(i + 1);
    }
  } byFirst;
  for (int j = byFirst.from[key[0]]; j < byFirst.from[key[0] + 1]; ++j) {
    const int n = byFirst.order[j];
    const char *name = kPrefectureNames[n - 1];
    int nl = byFirst.len[n - 1];
    if (len < nl || memcmp(key, name, static_cast<size_t>(nl)) != 0 || !IsReduceCode(n)) continue;
    Cand parent = {{static_cast<uint8_t>(n)}, 0, 0};
    parent.score = MakeScore(parent.code, 2);
    parent.bits = MakeUU7Info(parent.code);
    // The prefecture itself is the first best match, so a key whose remainder matches nothing
    // below it still gets an answer.
    m_aBest.assign(1, parent);
    m_bHaveBest = true;
    m_nBestRest = static_cast<uint16_t>(len - nl);
    m_nCurRest = m_nBestRest;
    // The search below the prefecture sees that prefecture only.
    uint8_t saved[6];
    // The narrowed selection affects IsReduceCode in the whole recursion and must be restored
    // before returning. Otherwise later searches would see a single prefecture.
    memcpy(saved, m_aSelect, sizeof saved);
    memset(m_aSelect, 0, sizeof m_aSelect);
    m_aSelect[(n - 1) / 8] = static_cast<uint8_t>(1u << ((n - 1) % 8));
    if (m_nBestRest > 0) Search_Recursive(key + nl, len - nl, &parent, 1, false);
    memcpy(m_aSelect, saved, sizeof saved);
    // Once a selected prefecture's name starts the key, the key is not tried again as a name
    // without prefecture.
    return;
  }
  Search_Recursive(key, len, nullptr, 0, false);
}

XQVAdrList *PostDic::SearchYomi(const uint8_t *key) {
  // Readings are optional in a dictionary. The flag read at mounting decides, and without them the
  // search fails and does not answer "not found".
  if (!m_bYomi) {
    SetStatus(PDE_FAILED);
    return nullptr;
  }
  size_t n = strnlen(reinterpret_cast<const char *>(key), kPostKeyMax - 1);
  int len = MakeYomiKey(key, static_cast<int>(n), m_pKey1);
  if (len == 0) {
    SetStatus(PDE_NOTFOUND);
    return nullptr;
  }
  m_nBudget = kSearchBudget;
  ResetBest();
  ResetMemo(m_pKey1, len);
  m_nBestRest = static_cast<uint16_t>(len);
  m_nCurRest = static_cast<uint16_t>(len);
  // Unlike the notation search this has no separate step for prefectures: the recursion starts
  // without parents, so the first unit may come from any selected prefecture.
  Search_Recursive(m_pKey1, len, nullptr, 0, true);
  return TakeBest();
}

int PostDic::ReadTray(QelWordTray *tray, bool kinds, Rec **out) {
  *out = nullptr;
  if (!tray || !tray->m_nCount) return 0;
  Rec *recs = static_cast<Rec *>(QNewPtr(sizeof(Rec) * tray->m_nCount));
  if (!recs) return 0;
  int n = 0;
  uint32_t seen = 0;  // never more records than the tray counts
  for (QelWordInfo *w = tray->m_pFirst; w && seen < tray->m_nCount; w = w->m_pNext, ++seen) {
    uint8_t buf[256];
    uint16_t len = w->m_nRecLen;
    size_t head = kinds ? 1 : 0;
    // Accepts a code of one to eight bytes after the optional kind byte. Checking the length first
    // also keeps GetField within buf. A record that fails is skipped, so n may be smaller than the
    // tray's count.
    if (len <= head || len > head + kAdrCodeLen || w->GetField(buf) != PDE_SUCCESS) continue;
    Rec &r = recs[n++];
    r.keyLen = w->m_nKeyLen;
    r.kind = kinds ? buf[0] : 0;
    // Codes are stored without their trailing zeros, and clearing first restores them: 13, 1
    // becomes a full 8-byte code of depth 1.
    memset(r.code, 0, sizeof r.code);
    memcpy(r.code, buf + head, len - head);
  }
  *out = recs;
  return n;
}

bool PostDic::AllHavePostCode(const PostCand *units, int n) {
  // Answers true for n = 0, which is why the caller checks np itself. A single unit without a new
  // postal code is enough for the search to go on below the group.
  for (int i = 0; i < n; ++i) {
    if (units[i].code[1] == 0) return false;  // a prefecture
    // The unit's record, its flags byte first.
    const int flags = m_pMgr->DistrictFlags(units[i].code);
    if (flags < 0 || !(flags & 0x80)) return false;
  }
  return true;
}

namespace {

// The longest suffix Search_Sub strips, in bytes.
int MaxSuffixLen() {
  static const int len = [] {
    // Starts at 2 because the kanji suffixes, which Search_Sub compares as two-byte codes, are not
    // in the two tables walked below.
    int m = 2;
    for (const auto &x : kKanaSuffix) m = std::max(m, static_cast<int>(strlen(x.text)));
    for (const auto &x : kYomiSuffix) m = std::max(m, static_cast<int>(x.len));
    return m;
  }();
  return len;
}

}  // namespace

void PostDic::Search_Sub(const uint8_t *r, int k, RecSet &set, bool yomi, const PostCand *parents, int np,
                         std::vector<PostCand> &out) {
  out.clear();
  uint8_t sufKind = 0;
  int sufLen = 0;
  if (!yomi) {
    // The district suffixes as two-byte codes, in the table's order.
    static constexpr auto kSuffixCode = [] {
      std::array<uint16_t, std::size(kHyoukiSuffix)> c{};
      for (size_t i = 0; i < c.size(); ++i)
        c[i] = static_cast<uint16_t>(static_cast<uint8_t>(kHyoukiSuffix[i].text[0]) << 8 |
                                     static_cast<uint8_t>(kHyoukiSuffix[i].text[1]));
      return c;
    }();
    // Something must remain in front of the suffix, so a text that is just the suffix is looked up
    // whole. The kana and reading branches make the same demand.
    if (k > 2) {
      const uint16_t last = static_cast<uint16_t>(r[k - 2] << 8 | r[k - 1]);
      for (size_t i = 0; i < kSuffixCode.size(); ++i)
        if (kSuffixCode[i] == last) {
          sufKind = kHyoukiSuffix[i].kind;
          sufLen = 2;
          break;
        }
    }
    const KanaSuffixes &kana = KanaSuffixInfo();
    // Kana suffixes are tried if no kanji suffix matched and the dictionary has kana spellings.
    // The table of last bytes avoids comparing every suffix for each k.
    if (!sufKind && m_bKana && kana.last[r[k - 1]]) {
      for (size_t i = 0; i < std::size(kKanaSuffix); ++i) {
        int l = kana.len[i];
        if (k > l && r[k - 1] == static_cast<uint8_t>(kKanaSuffix[i].text[l - 1]) &&
            memcmp(r + k - l, kKanaSuffix[i].text, static_cast<size_t>(l)) == 0) {
          sufKind = kKanaSuffix[i].kind;
          sufLen = l;
          break;
        }
      }
    }
  } else {
    for (const auto &s : kYomiSuffix)
      if (k > s.len && r[k - 1] == s.yms[s.len - 1] && memcmp(r + k - s.len, s.yms, s.len) == 0) {
        sufKind = s.kind;
        sufLen = s.len;
        break;
      }
  }
  // Whole: records of key length k; stripped: of k less the suffix, of the suffix's kind.
  if (!set.Has(k) && !(sufKind && set.Has(k - sufLen))) return;
  // Search_Recursive, the only caller, runs with the memo.
  std::vector<Cand> &a = m_pMemo->candA, &b = m_pMemo->candB, &c = m_pMemo->candC;
  // These buffers are shared by all depths. That works because Search_Sub does not recurse and its
  // result is copied to out before it returns.
  a.clear();
  b.clear();
  // Check_AdrList's parent of a code: the first parent of its prefecture that is its
  // ancestor (parents are sorted by code), or null.
  auto parentOf = [&](const uint8_t *code) -> const Cand * {
    for (const Cand *p = parents; p < parents + np; ++p) {
      if (p->code[0] < code[0]) continue;
      if (p->code[0] > code[0]) break;
      if (IsAncestor(p->code, code)) return p;
    }
    return nullptr;
  };
  auto take = [&](uint8_t kind, const uint8_t *code, bool isWhole, std::vector<Cand> &to) {
    if (!IsReduceCode(code[0])) return;  // prefectures outside the selection
    if (parents && !parentOf(code)) return;  // the check would drop it
    // A whole match of a record with a non-zero kind weighs 1. A record of kind 0, or a name found
    // after its suffix was taken off and its kind agreed, weighs 2.
    int weight = !isWhole || kind == 0 ? 2 : 1;
    Cand x;
    memcpy(x.code, code, sizeof x.code);
    x.score = MakeScore(code, weight);
    x.bits = MakeUU7Info(code);
    to.push_back(x);
  };
  set.Each(k, [&](uint8_t kind, const uint8_t *code) { take(kind, code, true, a); });
  if (sufKind)
    set.Each(k - sufLen, [&](uint8_t kind, const uint8_t *code) {
      if (KindMatch(kind, sufKind)) take(kind, code, false, b);
    });
  // Duplicates are merged within each run before the parent's score is added, so a unit stored
  // twice under one key does not gain from it.
  const int na = SortUnique(a.data(), static_cast<int>(a.size()));
  const int nb = SortUnique(b.data(), static_cast<int>(b.size()));
  const Cand *run = na ? a.data() : b.data();
  int nrun = na ? na : nb;
  if (na && nb) {
    MergeRuns(a.data(), na, b.data(), nb, c);
    run = c.data();
    nrun = static_cast<int>(c.size());
  }
  if (!parents) {
    out.assign(run, run + nrun);
    return;
  }
  // Check_AdrList: each candidate below its parent, the two scores added.
  for (int i = 0; i < nrun; ++i) {
    const Cand *p = parentOf(run[i].code);
    if (!p) continue;
    Cand x = run[i];
    // Scores add up along the path: a unit with 3 below a parent with 5 carries 8 down to the next
    // step.
    x.score = run[i].score + p->score;
    x.bits = run[i].bits | p->bits;
    out.push_back(x);
  }
}

void PostDic::Search_Recursive(const uint8_t *r, int rlen, const PostCand *parents, int np, bool yomi) {
  // The budget is charged for each call that gets this far, including those that just skip a word.
  // When it runs out, the calls return without a result and the best match so far stands.
  if (m_bDone || rlen <= 0 || --m_nBudget < 0) return;
  // Nothing is sought below units that carry their own postal code.
  if (parents && np && AllHavePostCode(parents, np)) return;
  if (!yomi && rlen >= 2 && r[0] == (kSjSpace >> 8) && r[1] == (kSjSpace & 0xFF)) {
    Search_Recursive(r + 2, rlen - 2, parents, np, yomi);
    if (m_bDone) return;
  }
  if (!m_pMemo || m_pMemo->depth >= kPostKeyMax) return;  // each level takes a byte at least
  // This level's candidates; deeper levels keep theirs apart.
  std::vector<Cand> &cands = m_pMemo->level[m_pMemo->depth++];
  struct Leave {
    RecMemo *memo;
    // Gives the depth back on every way out, including the early returns below.
    ~Leave() { --memo->depth; }
  } leave{m_pMemo};
  RecSet own;
  RecSet &set = *TailRecs(r, rlen, yomi, &own);
  const int step = yomi ? 1 : 2;
  // No stored key is longer than 64 bytes, and no suffix longer than 6.
  int k = rlen;
  // Cuts k to 70 or just under it in whole steps, so that it keeps its parity in the notation
  // search. A rest of 101 bytes with step 2 starts at 69, and one of 100 at 70.
  if (k > 70) k -= (k - 70 + step - 1) / step * step;
  // Key lengths with a hit: a k matching none, whole or less a suffix, finds nothing.
  const uint64_t *lens = set.lens;
  const int maxSuffix = MaxSuffixLen();
  auto anyLen = [&](int from, int to) {
    for (int l = from < 0 ? 0 : from; l <= to && l < 128; ++l)
      if (lens[l >> 6] >> (l & 63) & 1) return true;
    return false;
  };
  // Tries the longest piece first, so the usual case ends quickly. In the notation search k goes
  // down by two bytes, the width of a full-width character.
  for (; !set.Empty() && k >= step && !m_bDone; k -= step) {
    if (!anyLen(k - maxSuffix, k)) continue;
    Search_Sub(r, k, set, yomi, parents, np, cands);
    if (cands.empty()) continue;
    int rest = rlen - k;
    // Strictly smaller, so among matches leaving the same rest the first one found is kept, which
    // within one call is the one with the longest piece.
    if (rest < m_nBestRest) {
      m_aBest.assign(cands.begin(), cands.end());
      m_bHaveBest = true;
      m_nBestRest = static_cast<uint16_t>(rest);
      if (rest == 0) {
        m_bDone = true;
        break;
      }
    }
    uint16_t savedRest = m_nCurRest;
    m_nCurRest = static_cast<uint16_t>(rest);
    // The matched units become the parents for the rest of the text. With 12 bytes and a match at
    // k = 8, the last 4 bytes are searched below those units.
    Search_Recursive(r + k, rest, cands.data(), static_cast<int>(cands.size()), yomi);
    m_nCurRest = savedRest;
    if (m_nBestRest == 0) m_bDone = true;
  }
  if (m_bDone) return;
  // Words that may stand between units.
  if (!yomi) {
    // Skipping a word needs text after it, and the shortest of these words takes two bytes. The
    // parents are passed on unchanged, so a skipped word adds no level.
    if (rlen <= 2) return;
    if (StartsWith(r, rlen, kSjAza))
      Search_Recursive(r + 2, rlen - 2, parents, np, yomi);
    else if (StartsWith(r, rlen, kSjOoAza) || StartsWith(r, rlen, kSjKoAza))
      Search_Recursive(r + 4, rlen - 4, parents, np, yomi);
    if (m_bKana && !m_bDone) {
      if (StartsWith(r, rlen, kSjKanaAza))
        Search_Recursive(r + 4, rlen - 4, parents, np, yomi);
      else if (StartsWith(r, rlen, kSjKanaKoAza))
        Search_Recursive(r + 6, rlen - 6, parents, np, yomi);
      else if (StartsWith(r, rlen, kSjKanaOoAza))
        Search_Recursive(r + 8, rlen - 8, parents, np, yomi);
    }
    const uint8_t ri[2] = {kSjRi >> 8, kSjRi & 0xFF}, machi[2] = {kSjMachi >> 8, kSjMachi & 0xFF};
    // These two are dropped last, one at a time. Both can begin a name of their own, which the
    // loop above has tried by now.
    if (!m_bDone && StartsWith(r, rlen, ri, 2)) Search_Recursive(r + 2, rlen - 2, parents, np, yomi);
    if (!m_bDone && StartsWith(r, rlen, machi, 2)) Search_Recursive(r + 2, rlen - 2, parents, np, yomi);
  } else if (rlen >= 3) {
    if (StartsWith(r, rlen, kYmAza, 2))
      Search_Recursive(r + 2, rlen - 2, parents, np, yomi);
    else if (rlen >= 4 && StartsWith(r, rlen, kYmKoAza, 3))
      Search_Recursive(r + 3, rlen - 3, parents, np, yomi);
    else if (rlen >= 5 && StartsWith(r, rlen, kYmOoAza, 4))
      Search_Recursive(r + 4, rlen - 4, parents, np, yomi);
  }
}

XQVAdrList *PostDic::SearchPostCode(const uint8_t *key) {
  uint8_t s[kPostKeyMax];
  size_t klen = strnlen(reinterpret_cast<const char *>(key), kPostKeyMax - 1);
  int16_t n = MbsToSbs(key, static_cast<int16_t>(klen), s, kPostKeyMax - 1);
  if (n <= 0) {
    SetStatus(PDE_NOTFOUND);
    return nullptr;
  }
  // Accepts 123-4567 as 1234567. 0xB0 is the half-width long-vowel mark, which may stand in for
  // the hyphen. The move leaves out that one character.
  if (n > 3 && (s[3] == '-' || s[3] == 0xB0)) {
    memmove(s + 3, s + 4, static_cast<size_t>(n - 4));
    --n;
  }
  bool sizeOk = n == 7 || (m_bShortCode && (n == 3 || n == 5));
  for (int i = 0; i < n && sizeOk; ++i) sizeOk = s[i] >= '0' && s[i] <= '9';
  if (!sizeOk) {
    SetStatus(PDE_NOTFOUND);
    return nullptr;
  }
  uint8_t pk[8];
  // Turns the digits into the key's own values: '0' (48) becomes 2 and '9' becomes 11, so the key
  // contains no zero byte. At most 7 digits arrive here, which fits pk.
  for (int i = 0; i < n; ++i) pk[i] = static_cast<uint8_t>(s[i] - 46);
  QelWordTray *tray = m_pMgr->Reference(pk, n, kRefPost, kRefRun, kRefExact);
  if (!tray) {
    SetStatus(m_pMgr->GetStatus());
    return nullptr;
  }
  Rec *recs = nullptr;
  int count = ReadTray(tray, false, &recs);
  delete tray;
  auto *list = new (std::nothrow) XQVAdrList;
  if (!list) {
    QDeletePtr(recs);
    SetStatus(PDE_NOMEMORY);
    return nullptr;
  }
  for (int i = 0; i < count; ++i) {
    // The look-up covers the whole dictionary, so prefectures outside the selection are taken out
    // here. If nothing is left the answer is the same as for an unknown code.
    if (!IsReduceCode(recs[i].code[0])) continue;
    if (list->AddCode(recs[i].code, nullptr, MakeScore(recs[i].code, 2), MakeUU7Info(recs[i].code)) != 0) {
      delete list;
      QDeletePtr(recs);
      SetStatus(PDE_NOMEMORY);
      return nullptr;
    }
  }
  QDeletePtr(recs);
  if (!list->m_nCount) {
    delete list;
    SetStatus(PDE_NOTFOUND);
    return nullptr;
  }
  return list;
}

XQVAdrCode *PostDic::Search_AdrCode(const uint8_t *code) {
  int pref = code[0];
  if (pref < 1 || pref > 48 || !IsReduceCode(pref)) {
    SetStatus(PDE_NOTFOUND);
    return nullptr;
  }
  QelWordTray *tray = nullptr;
  // A prefecture gets a node without a tray, since its name comes from the tables. For a deeper
  // unit the look-up also proves that the code exists, which SearchChildren uses to find the end
  // of a series.
  if (code[1] != 0) {
    tray = LookupDistrict(code);
    if (!tray) {
      SetStatus(m_pMgr->GetStatus());
      return nullptr;
    }
  }
  XQVAdrCode *node = New_XQVAdrCode(code, tray, MakeScore(code, 2), MakeUU7Info(code));
  if (!node) {
    // The node would have owned the tray; without a node it is still ours to free.
    delete tray;
    SetStatus(PDE_NOMEMORY);
    return nullptr;
  }
  SetStatus(PDE_SUCCESS);
  return node;
}

XQVAdrList *PostDic::SearchParent(const uint8_t *code) {
  int depth = DepthXQVAC(code);
  // Depth 0 is a prefecture and -1 the empty code, and neither has a parent to return.
  if (depth <= 0) {
    SetStatus(PDE_NOTFOUND);
    return nullptr;
  }
  uint8_t parent[kAdrCodeLen];
  // Clears just the deepest level. For a town with levels 13, 1, 0, 5 that leaves 13, 1, so the
  // unused level 2 is passed over without special treatment.
  RemakeXQVAC(parent, code, depth, 0);
  XQVAdrCode *node = Search_AdrCode(parent);
  if (!node) return nullptr;
  auto *list = new (std::nothrow) XQVAdrList;
  if (!list) {
    Delete_XQVAdrCode(node);
    SetStatus(PDE_NOMEMORY);
    return nullptr;
  }
  list->Add(node);
  return list;
}

XQVAdrList *PostDic::SearchChildren(const uint8_t *code) {
  // Level 6 is the last one, so a unit there cannot have children.
  if (GetNthXQVAC(code, 6)) {
    SetStatus(PDE_FAILED);
    return nullptr;
  }
  auto *list = new (std::nothrow) XQVAdrList;
  if (!list) {
    SetStatus(PDE_NOMEMORY);
    return nullptr;
  }
  int depth = DepthXQVAC(code);
  if (depth < 0) {
    for (int n = 1; n <= 47; ++n) {
      if (!IsReduceCode(n)) continue;
      uint8_t c[kAdrCodeLen] = {static_cast<uint8_t>(n)};
      list->AddCode(c, nullptr, MakeScore(c, 2), MakeUU7Info(c));
    }
  } else {
    auto collect = [&](int level) {
      uint8_t c[kAdrCodeLen];
      for (int v = 1; v <= MaxXQVAC(level); ++v) {
        RemakeXQVAC(c, code, level, v);
        XQVAdrCode *node = Search_AdrCode(c);
        // Children are numbered without gaps from 1, so the first number that is missing ends the
        // series. MaxXQVAC bounds it by what the level can hold.
        if (!node) break;
        list->Add(node);
      }
    };
    collect(depth + 1);
    // A city without wards has no units at level 2, so its towns are looked for at level 3. If
    // wards exist, they are the children and level 3 is not read.
    if (depth + 1 == 2 && !list->m_nCount) collect(3);
  }
  if (!list->m_nCount) {
    delete list;
    // A failed look-up has usually left a status that says more, so it is replaced only if it
    // still reads as success.
    if (m_nStatus == PDE_SUCCESS) SetStatus(PDE_NOTFOUND);
    return nullptr;
  }
  return list;
}

// ---- separating an address -------------------------------------------------------------

uint32_t PostDic::SeparateAdr(AddressTray *tray, const char *address) {
  // Cleared before any check, so a caller that gets an error still has a tray of empty strings.
  if (tray) memset(tray, 0, sizeof *tray);
  if (m_nStatus == PDE_UNUSABLE) return PDE_UNUSABLE;
  if (!tray) return SetStatus(PDE_FAILED);
  if (!IsMounted()) return SetStatus(PDE_NOTMOUNTED);
  if (!address) return SetStatus(PDE_FAILED);
  size_t alen = strnlen(address, kPostKeyMax - 1);
  XQVAdrList *list = Search(16, address);
  if (!list) {
    // The status is saved and set again after the text is stored, so the caller learns why the
    // search failed. The address itself comes back unseparated in rest.
    uint32_t st = m_nStatus;
    MbsAppend(tray->rest, kTrayRestLen, address, alen);
    return SetStatus(st);
  }
  XQVAdrCode *chosen = nullptr;
  if (list->m_nCount == 1) {
    chosen = list->m_pFirst;
  } else {
    XQVAdrData path;  // GetAdrPath works in m_Work
    for (XQVAdrCode *n = list->m_pFirst; n; n = n->next) {
      if (GetAdrPath(&path, n, 0) != PDE_SUCCESS) continue;
      size_t pl = strlen(path.hyoki);
      // With several matches, the address must begin with the full path including the prefecture.
      // A later match replaces an earlier one, and as an ancestor sorts before its descendants,
      // the deeper unit of the two wins.
      if (pl && pl <= alen && memcmp(address, path.hyoki, pl) == 0) chosen = n;
    }
  }
  if (!chosen) {
    delete list;
    MbsAppend(tray->rest, kTrayRestLen, address, alen);
    return SetStatus(PDE_FAILED);
  }
  uint8_t code[kAdrCodeLen];
  for (int level = 0; level < kAdrLevels; ++level) {
    if (!GetNthXQVAC(chosen->code, level)) continue;
    CutXQVAC(code, chosen->code, level);
    XQVAdrCode *unit = Search_AdrCode(code);
    if (!unit) continue;
    if (GetAdrNode(&m_Work, unit) == PDE_SUCCESS) {
      const uint8_t open[2] = {kSjOpen >> 8, kSjOpen & 0xFF};
      bool paren = memcmp(m_Work.hyoki, open, 2) == 0;
      // From level 3 down, a unit whose text starts with an opening parenthesis is left out of the
      // tray. Its field stays empty, and the pass over the address below ignores it.
      if (!(level >= 3 && paren)) MbsAppend(tray->level[level], kTrayFieldLen, m_Work.hyoki);
    }
    Delete_XQVAdrCode(unit);
  }
  delete list;
  // Each unit's text is passed over in the address; what follows is the rest.
  const char *p = address, *end = address + alen;
  for (int level = 0; level < kAdrLevels; ++level) {
    const char *field = tray->level[level];
    size_t fl = strlen(field);
    if (!fl) continue;
    // Looks for the field from p onwards, so text between two units is passed over as well. If the
    // field is not found, because the address spells it another way, p stays and the next level
    // searches from the same place.
    for (const char *q = p; q + fl <= end;) {
      if (memcmp(q, field, fl) == 0) {
        p = q + fl;
        break;
      }
      // Moves by whole characters, because the second byte of one character together with the next
      // byte could look like the start of the field.
      q += qelcode_detail::IsMbLead(static_cast<uint8_t>(*q)) && q + 1 < end ? 2 : 1;
    }
  }
  MbsAppend(tray->rest, kTrayRestLen, p, static_cast<size_t>(end - p));
  return SetStatus(PDE_SUCCESS);
}
