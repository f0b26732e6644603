// The unknown-word collector (QELUK...): reads a UTF-16 text piece by piece, reconverts
// each piece with context 0 and converts its reading forward with context 1, and writes
// proposals (katakana, alphabet, two- and three-kanji words, clause boundaries, usage
// pairs) into UTF-16 word lists. It never learns: every conversion ends with flags 0.
//
// The list of analysed files holds 4,000 entries; when it is full the oldest entry gives
// way to the new one.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "QEL.h"
#include "qelcode.h"
#include "qelfile.h"
#include "qeluktan.h"
#include "ZvUnicode.h"

namespace {

// Exclusive limit in bytes: FirstCall passes over a file of this size or larger, which also bounds
// the buffer AlphabetPass takes for the whole text.
constexpr uint32_t kMaxInput = 4194304;
constexpr int kReadBytes = 310;
constexpr int kReadUnits = kReadBytes / 2;
constexpr int kOverlapBytes = 10;
// Pieces start below this unit, although 155 units are read. A piece that starts at unit 54 and
// takes 20 units ends before unit 74, so the part-of-speech look-ahead and the comment snippet
// still find text behind it.
constexpr int kCoverUnits = 55;
constexpr int kPieceMax = 20;
constexpr int kSnippet = 25;
constexpr int kUkTextMax = 257;
constexpr int kMaxFiles = 4000;

constexpr uint16_t kChoon = 0x30FC;  // ー

bool IsHira(uint16_t c) { return (c >= 0x3041 && c <= 0x3094) || c == kChoon; }
bool IsKata(uint16_t c) { return (c >= 0x30A1 && c <= 0x30F4) || c == kChoon; }
// Of a surrogate pair this accepts the high half (D840 to D87F) but not the low half, so a loop
// over kanji must step over the low half itself, as KanjiPass does.
bool IsKanji(uint16_t c) {
  return (c >= 0x3400 && c <= 0x4DFF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         c == 0x3005 || c == 0x3006 || (c >= 0xD840 && c <= 0xD87F);
}
bool IsFullAlnum(uint16_t c) { return (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A); }
bool IsWordStart(uint16_t c) {
  return (c >= 33 && c <= 127) || IsKanji(c) || IsHira(c) || IsKata(c) || IsFullAlnum(c);
}
// A full stop may stand inside a piece but cannot begin one, because Analyze tests the first unit
// with IsWordStart.
bool IsPieceUnit(uint16_t c) { return IsWordStart(c) || c == 0x3002; }
bool IsLetter(uint16_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
}
bool IsNoun(uint16_t code) { return code == 211 || (code >= 225 && code <= 253); }

uint16_t Swap(uint16_t c) { return static_cast<uint16_t>(c << 8 | c >> 8); }

// Identifies an analysed file by its size and four units taken from it. The units are kept in the
// file's own byte order, and a sample that would lie past the end stays 0.
struct QUKFileEntry {
  uint32_t size;
  uint16_t sample[4];
};

// Clause information of a finished conversion.
struct QUKClauses {
  // Holds one conversion result as two running texts and a pair of lengths per clause. Clause
  // indexes here start at 0, while Info counts from 1. With pairs 4,2,3,1 and count 2, YomiAt(1)
  // is 4, HyokiAt(1) is 2 and HyokiAt(2), the total, is 3. An index past the end has length 0, so
  // a missing second clause needs no test of its own.
  QELUniChar yomi[kUkTextMax] = {};
  QELUniChar hyoki[kUkTextMax] = {};
  uint8_t pairs[256] = {};
  uint16_t count = 0;
  uint16_t YomiLen(int i) const { return i < count ? pairs[2 * i] : 0; }
  uint16_t HyokiLen(int i) const { return i < count ? pairs[2 * i + 1] : 0; }
  int YomiAt(int i) const {
    int at = 0;
    for (int k = 0; k < i && k < count; ++k) at += pairs[2 * k];
    return at;
  }
  int HyokiAt(int i) const {
    int at = 0;
    for (int k = 0; k < i && k < count; ++k) at += pairs[2 * k + 1];
    return at;
  }
};

using U16 = std::vector<uint16_t>;

U16 HinshiName(uint16_t code, bool sys = false);
uint16_t GuessHinshiCode(const uint16_t *after, int n);

}  // namespace

// State of one collector. The files, position and file list last from call to call. Piece refills
// m_Src, m_Rc, m_Fw and m_Comment for each piece, and the passes then read them, so a pass is
// valid only after Piece has run both conversions. Context 0 serves the reconversion and Info,
// context 1 the forward and key conversions.
struct QELUKCollect {
  QELContext m_Ctx[2] = {nullptr, nullptr};
  QELStatus m_nStatus = 0;
  uint32_t m_nFunction = 0;
  FILE *m_fWord = nullptr;
  FILE *m_fKugiri = nullptr;
  FILE *m_fAI = nullptr;
  FILE *m_fInput = nullptr;
  // Byte offset in the input where the next Analyze call goes on. The overlap read before it is
  // context for the comments and is not analysed again.
  uint32_t m_nPos = 0;
  int m_bFirst = 0;
  uint32_t m_nSize = 0;
  int m_bSwap = 0;
  // Set when a katakana word was written, so that the next piece skips that pass. Pieces advance
  // by clauses and the next one may start inside the same run. A unit that cannot start a word
  // also clears it.
  int m_bKataWritten = 0;
  int m_bKanjiWritten = 0;
  uint16_t m_Buf[kReadUnits + 1] = {};
  int m_nBufUnits = 0;
  int m_nBufStart = 0;  // first unit the comment may show (after a byte-order mark)
  int m_nAt = 0;        // the piece's start in m_Buf
  QELUniChar m_Src[kPieceMax + 2] = {};
  int m_nSrcLen = 0;
  QUKClauses m_Rc;
  QELUniChar m_Yomi12[kUkTextMax] = {};
  QUKClauses m_Fw;
  QELUniChar m_Comment[3 + kSnippet + 1] = {};
  uint16_t m_nFiles = 0;
  uint16_t m_nNextFile = 0;
  QUKFileEntry m_Files[kMaxFiles] = {};

  // Per-piece clause information of the reconversion.
  uint16_t Info(int clause, uint16_t type) {
    // The clause number starts at 1. The passes use type 1 as the clause kind, 5 as the
    // part-of-speech code, and 6 and 7 as the reading and notation lengths of the word without
    // what is attached to it. A failed query gives 0, which the callers treat as no value.
    uint16_t v = 0;
    if (QELGetClauseInfo(m_Ctx[0], static_cast<uint16_t>(clause), type, &v, 2) != QS_Success) return 0;
    return v;
  }

  QELStatus FirstCall(UKFinishInf *progress);
  QELStatus AlphabetPass(UKFinishInf *progress);
  QELStatus Analyze(UKFinishInf *progress);
  QELStatus Piece(int at, int *advance, UKFinishInf *progress);
  void MakeComment(int at);
  void MakeCommentFrom(const uint16_t *text, int count, int start, int at);
  QELStatus WriteWord(FILE *file, const U16 &yomi, const U16 &hyoki, const U16 &hinshi);
  QELStatus WritePair(const U16 &y2, const U16 &h2, const U16 &n2, const U16 &y1, const U16 &h1, const U16 &n1,
                      const U16 &relation);
  QELStatus KatakanaPass(bool *written);
  QELStatus KanjiPass(int need, bool *written);
  QELStatus KugiriPass(bool *written);
  QELStatus NounNounPass(bool *written);
  QELStatus NounVerbPass(bool *written);
  bool GuessYomi(int units, U16 *out);
  // The guessed part of speech of a word of n units at the piece's start.
  U16 HinshiAfter(int n) {
    // The number of units is clamped to between 0 and 3, so a word that ends at the end of the
    // buffer is judged without look-ahead and gets the default code 228.
    const int from = m_nAt + n;
    return HinshiName(GuessHinshiCode(m_Buf + from, std::max(0, std::min(3, m_nBufUnits - from))));
  }
  // Ends the conversions made since the last end (never learning).
  bool m_bConv[2] = {false, false};
  // Analyze calls this after every piece, also after a failed one. Piece sets the flag before it
  // calls the engine, so a conversion that returned an error is ended as well.
  void EndBoth() {
    for (int i = 0; i < 2; ++i)
      if (m_bConv[i]) QELEndConversion(m_Ctx[i], 0, nullptr, 0);
    m_bConv[0] = m_bConv[1] = false;
  }
};

namespace {

// Replaces an already open output and starts the new one with a byte-order mark, the header and a
// line feed. A missing path returns 7 and leaves the present output open; a failed open also
// returns 7, but by then the old output is closed.
QELStatus OpenOutput(FILE **file, const char *path, const char16_t *header) {
  if (!path || !*path) return 7;
  if (*file) {
    QELCloseFile(*file);
    *file = nullptr;
  }
  FILE *f = QELOpenFileA(path, QFileCreate2);
  if (!f) return 7;
  *file = f;
  U16 text = {0xFEFF};
  for (const char16_t *p = header; *p; ++p) text.push_back(*p);
  text.push_back(0x000A);
  if (QELWriteFile(f, text.data(), static_cast<uint32_t>(text.size() * 2)) != QS_Success) return 10;
  return 0;
}

QELStatus CloseFile(FILE **file) {
  if (!*file) return 0;
  if (QELCloseFile(*file) != QS_Success) return 8;
  *file = nullptr;
  return 0;
}

}  // namespace

const QUKTanRec *QUKTanFind(uint16_t first, uint16_t second) {
  // The high half of the key is the character or its high surrogate, the low half is the low
  // surrogate or 0: U+4E00 gives 0x4E000000, the pair D840 DC0B gives 0xD840DC0B. The binary
  // search needs the table sorted by ascending key.
  const uint32_t key = static_cast<uint32_t>(first) << 16 | second;
  const QUKTanRec *end = m_UKTanTbl + m_UKTanTblMax;
  const QUKTanRec *row =
      std::lower_bound(m_UKTanTbl, end, key, [](const QUKTanRec &r, uint32_t k) { return r.key < k; });
  return row != end && row->key == key ? row : nullptr;
}

namespace {

void AppendReading(const uint16_t *r, U16 *out) {
  // A reading field holds up to five units and has no terminator when all five are used, hence
  // both conditions.
  for (int i = 0; i < 5 && r[i]; ++i) out->push_back(r[i]);
}

U16 HinshiName(uint16_t code, bool sys) {
  QELUniChar name[40] = {};
  if (sys)
    QHinCodeToStrSys(code, 0, name, 32);
  else
    QHinCodeToStr(code, name, 32);
  U16 out;
  for (int i = 0; name[i]; ++i) out.push_back(name[i]);
  return out;
}

// The part of speech the units after a found word suggest (at most 3, n of them present).
uint16_t GuessHinshiCode(const uint16_t *after, int n) {
  // Units beyond n read as 0, so the tests below need no bounds checks and a missing unit matches
  // none of them.
  auto at = [&](int i) -> uint16_t { return i < n ? after[i] : 0; };
  const uint16_t a = at(0), b = at(1), c = at(2);
  if ((a == u'く' && b == u'ん') || (a == u'さ' && b == u'ん') || (a == u'さ' && b == u'ま') ||
      (a == u'ち' && b == u'ゃ' && c == u'ん'))
    return 245;
  // な counts only before something that is not hiragana: な人 gives 230, while なの, or な at the end
  // of the text, falls through to 228.
  if (a == u'な' && b && !IsHira(b)) return 230;
  if (a == u'さ' && (b == u'せ' || b == u'れ')) return 211;
  if (a == u'し' || a == u'す' || a == u'せ') return 211;
  if (a == u'じ' || a == u'ず') return 228;
  return 228;
}

U16 ToHira(const uint16_t *text, int n) {
  U16 out;
  for (int i = 0; i < n; ++i) out.push_back(text[i] == kChoon ? kChoon : ToWcHira(text[i]));
  return out;
}

// Maps a code inside a group to the code just before the group's range: 12 lies in 10 to 16 and
// gives 9, 110 lies in 106 to 112 and gives 105. The heads themselves are not in the ranges and
// come back unchanged, so applying it twice does no harm.
uint16_t GroupHead(uint16_t code) {
  static const uint16_t groups[][2] = {
      {2, 8},     {10, 16},   {18, 24},   {26, 32},   {34, 40},   {42, 48},   {50, 56},   {58, 64},
      {66, 72},   {74, 80},   {82, 86},   {88, 92},   {94, 96},   {98, 104},  {106, 112}, {114, 120},
      {123, 129}, {131, 135}, {137, 139}, {142, 146}, {148, 152}, {154, 157}, {159, 162}, {164, 167}};
  for (const auto &g : groups)
    if (code >= g[0] && code <= g[1]) return static_cast<uint16_t>(g[0] - 1);
  return code;
}

}  // namespace

void QELUKCollect::MakeCommentFrom(const uint16_t *text, int count, int start, int at) {
  m_Comment[0] = u'/';
  m_Comment[1] = u'/';
  m_Comment[2] = u' ';
  // The snippet starts up to 10 units before the word, but never before start: at 40 shows units
  // 30 to 54, at 3 with start 1 begins at unit 1.
  int from = std::max(start, at - 10);
  int n = 0;
  for (int i = from; i < count && n < kSnippet; ++i, ++n) {
    const uint16_t c = text[i];
    // Tabs and line feeds must not reach the output, where they separate fields and lines, so
    // control units and blanks become a visible mark. A zero unit is kept and ends the comment,
    // since the writers stop there.
    m_Comment[3 + n] = (c >= 1 && c <= 32) || c == 0x3000 || c == 0xFEFF || c == 0xFFFE ? 0x25B3 : c;
  }
  m_Comment[3 + n] = 0;
}

void QELUKCollect::MakeComment(int at) { MakeCommentFrom(m_Buf, m_nBufUnits, m_nBufStart, at); }

// Builds the whole line in memory and writes it in one call: reading, notation, part of speech and
// comment, separated by tabs. With no output open it returns 0, and the caller goes on as after a
// write.
QELStatus QELUKCollect::WriteWord(FILE *file, const U16 &yomi, const U16 &hyoki, const U16 &hinshi) {
  U16 line = yomi;
  line.push_back(0x09);
  line.insert(line.end(), hyoki.begin(), hyoki.end());
  line.push_back(0x09);
  line.insert(line.end(), hinshi.begin(), hinshi.end());
  line.push_back(0x09);
  for (int i = 0; m_Comment[i]; ++i) line.push_back(m_Comment[i]);
  line.push_back(0x0A);
  if (!file) return 0;
  return QELWriteFile(file, line.data(), static_cast<uint32_t>(line.size() * 2)) == QS_Success ? 0 : 10;
}

QELStatus QELUKCollect::WritePair(const U16 &y2, const U16 &h2, const U16 &n2, const U16 &y1, const U16 &h1,
                                  const U16 &n1, const U16 &relation) {
  U16 line;
  const U16 star = {0x2605};
  for (const U16 *f : {&y2, &h2, &n2, &y1, &h1, &n1, &relation}) {
    // The two part-of-speech fields are recognised by address. When the name is empty they get a
    // star, so the column is never blank. The second word's fields come before the first word's.
    const U16 &v = (f == &n2 || f == &n1) && f->empty() ? star : *f;
    line.insert(line.end(), v.begin(), v.end());
    line.push_back(0x09);
  }
  for (int i = 0; m_Comment[i]; ++i) line.push_back(m_Comment[i]);
  line.push_back(0x0A);
  if (!m_fAI) return 0;
  return QELWriteFile(m_fAI, line.data(), static_cast<uint32_t>(line.size() * 2)) == QS_Success ? 0 : 10;
}

// Returns 0 to go on, 1 to pass the file over (size out of range, no byte-order mark, already
// listed, no kana near the start), other values for errors. The file enters the list only after
// all these tests, so a rejected file is not remembered.
QELStatus QELUKCollect::FirstCall(UKFinishInf *progress) {
  m_nPos = 0;
  m_bFirst = 0;
  m_bSwap = 0;
  m_bKataWritten = 0;
  m_bKanjiWritten = 0;
  m_nSize = QELGetFileSize(m_fInput);
  progress->nBytes = m_nSize;
  if (m_nSize < 2 || m_nSize >= kMaxInput) return 1;
  uint8_t bom[2] = {};
  uint32_t got = 0;
  if (QELSetFilePos(m_fInput, 0) != QS_Success) return 11;
  if (QELReadFile2(m_fInput, bom, 2, &got) != QS_Success || got != 2) return 9;
  if (bom[0] == 0xFE && bom[1] == 0xFF)
    m_bSwap = 1;
  else if (!(bom[0] == 0xFF && bom[1] == 0xFE))
    return 1;

  // Same-file test: four sample units and the size.
  QUKFileEntry entry = {m_nSize, {}};
  // Halving and doubling keeps the offsets even, so whole units are sampled. A file of 1000 bytes
  // is sampled at 200, 400, 600 and 800. One of 6 bytes gets step 2, is sampled at 2 and 4, and
  // leaves the other two samples 0.
  uint32_t s = (m_nSize / 10) * 2;
  if (!s) s = 2;
  for (int i = 0; i < 4; ++i) {
    const uint32_t off = s * static_cast<uint32_t>(i + 1);
    if (off >= m_nSize) continue;
    uint16_t u = 0;
    if (QELSetFilePos(m_fInput, off) != QS_Success) return 11;
    if (QELReadFile2(m_fInput, &u, 2, &got) != QS_Success) return 9;
    entry.sample[i] = u;
  }
  for (int i = 0; i < m_nFiles; ++i)
    if (m_Files[i].size == entry.size && std::memcmp(m_Files[i].sample, entry.sample, sizeof entry.sample) == 0)
      return 1;

  // Japanese test on the first 2,000 bytes.
  uint16_t head[1000] = {};
  if (QELSetFilePos(m_fInput, 2) != QS_Success) return 11;
  got = 0;
  const QELStatus st = QELReadFile2(m_fInput, head, sizeof head, &got);
  if (st != QS_Success && st != QS_EndOfFile) return 9;
  bool japanese = false;
  for (uint32_t i = 0; i < got / 2 && !japanese; ++i) {
    const uint16_t c = m_bSwap ? Swap(head[i]) : head[i];
    japanese = IsHira(c) || IsKata(c);
  }
  if (!japanese) return 1;

  if (m_nFiles < kMaxFiles) {
    m_Files[m_nFiles++] = entry;
  } else {
    // The array was filled from index 0 upward, so index 0 is the oldest entry when it becomes
    // full. Replacing in the same order and wrapping round keeps m_nNextFile on the oldest one.
    m_Files[m_nNextFile] = entry;
    m_nNextFile = static_cast<uint16_t>((m_nNextFile + 1) % kMaxFiles);
  }
  if (m_nFunction & QELUK_ALPHABET) {
    const QELStatus a = AlphabetPass(progress);
    if (a) return a;
  }
  return 0;
}

QELStatus QELUKCollect::AlphabetPass(UKFinishInf *progress) {
  // The whole text at once (below 4 MB), so that no run is cut at a read boundary.
  std::vector<uint16_t> text((m_nSize - 2) / 2 + 1);
  uint32_t got = 0;
  if (QELSetFilePos(m_fInput, 2) != QS_Success) return 11;
  if (m_nSize > 3) {
    // The mask drops an odd last byte, which cannot form a unit. Files of 2 or 3 bytes have no
    // unit after the mark and skip the read.
    const QELStatus st = QELReadFile2(m_fInput, text.data(), (m_nSize - 2) & ~1u, &got);
    if (st != QS_Success && st != QS_EndOfFile) return 9;
  }
  const int n = static_cast<int>(got / 2);
  if (m_bSwap)
    for (int i = 0; i < n; ++i) text[static_cast<size_t>(i)] = Swap(text[static_cast<size_t>(i)]);
  const uint16_t *t = text.data();
  for (int i = 0; i < n;) {
    if (!IsLetter(t[i])) {
      ++i;
      continue;
    }
    int j = i;
    while (j < n && IsLetter(t[j])) ++j;
    const int len = j - i;
    // A run outside 3 to 16 letters is skipped as a whole, not cut. The upper limit also leaves
    // room for the terminator in half.
    if (len >= 3 && len <= 16) {
      QELUniChar half[17] = {};
      for (int k = 0; k < len; ++k) {
        const uint16_t c = t[i + k];
        // Full-width letters lie 0xFEE0 above their ASCII forms: 0xFF36 becomes 0x56. The key
        // conversion gets this form, while the notation written below keeps the width used in the
        // text.
        half[k] = c >= 0xFF01 ? static_cast<uint16_t>(c - 0xFEE0) : c;
      }
      QELUniChar kana[kUkTextMax] = {};
      if (QELKeyConversionW(m_Ctx[1], 1, half, kana, kUkTextMax - 1) != QS_Success) return 255;
      U16 yomi;
      for (int k = 0; kana[k]; ++k) {
        uint16_t c = kana[k];
        // Letters that the key conversion left as letters are made upper case before ToWcFull, so
        // that the reading does not depend on the case used in the text.
        if (c >= 'a' && c <= 'z') c = static_cast<uint16_t>(c - 0x20);
        yomi.push_back(ToWcFull(c));
      }
      const U16 hyoki(t + i, t + j);
      MakeCommentFrom(t, n, 0, i);
      const QELStatus st = WriteWord(m_fWord, yomi, hyoki, HinshiName(GuessHinshiCode(t + j, std::min(3, n - j))));
      if (st) return st;
      ++progress->nAlpha;
    }
    i = j;
  }
  return 0;
}

// Builds a reading for the first units of the notation, clause by clause. A clause of one
// character takes its reading from the table, a longer one takes the engine's. On failure out is
// left untouched.
bool QELUKCollect::GuessYomi(int units, U16 *out) {
  U16 r;
  int covered = 0;
  for (int i = 0; i < m_Rc.count && covered < units; ++i) {
    const int h = m_Rc.HyokiLen(i);
    const uint16_t *p = m_Rc.hyoki + m_Rc.HyokiAt(i);
    const bool one = h == 1 || (h == 2 && ZvIsHighSurrogate(p[0]) && ZvIsLowSurrogate(p[1]));
    if (one) {
      const QUKTanRec *row = QUKTanFind(p[0], h == 2 ? p[1] : 0);
      if (!row || !row->yomi1[0]) return false;
      // The last character prefers the table's second reading and falls back to the first;
      // characters before it take the first.
      const bool last = covered + h >= units;
      AppendReading(last && row->yomi2[0] ? row->yomi2 : row->yomi1, &r);
    } else {
      const uint16_t *y = m_Rc.yomi + m_Rc.YomiAt(i);
      r.insert(r.end(), y, y + m_Rc.YomiLen(i));
    }
    covered += h;
  }
  // A clause edge must fall exactly at the wanted length. For 3 units, clauses of 2 and 1 fit,
  // while clauses of 2 and 2 cover 4 and are refused, because a clause reading cannot be split.
  if (covered != units) return false;
  U16 result;
  for (size_t i = 0; i < r.size(); ++i) {
    if (IsHira(r[i])) {
      result.push_back(r[i]);
      continue;
    }
    const bool pair = ZvIsHighSurrogate(r[i]) && i + 1 < r.size() && ZvIsLowSurrogate(r[i + 1]);
    // What is not hiragana in the collected reading, such as a kanji, is replaced by its first
    // table reading. One character without a reading makes the whole word fail, so no mixed
    // reading is written.
    const QUKTanRec *row = QUKTanFind(r[i], pair ? r[i + 1] : 0);
    if (!row || !row->yomi1[0]) return false;
    AppendReading(row->yomi1, &result);
    if (pair) ++i;
  }
  *out = result;
  return true;
}

QELStatus QELUKCollect::KatakanaPass(bool *written) {
  const uint16_t *h = m_Rc.hyoki;
  int run = 0;
  const int total = m_Rc.HyokiAt(m_Rc.count);
  while (run < total && IsKata(h[run])) ++run;
  static const char16_t kNoStart[] = u"ァィゥェォッャュョヲンヵヶー";
  // The last array element is the terminator and is left out of the search. A run that begins with
  // a small kana, a long vowel mark or another of these characters is taken for the tail of a
  // word.
  if (run < 3 || std::char_traits<char16_t>::find(kNoStart, std::size(kNoStart) - 1, static_cast<char16_t>(h[0])))
    return 0;
  const uint16_t kind1 = Info(1, 1) & 0x0F, kind2 = Info(2, 1) & 0x0F;
  // Kind 12 in the first clause accepts the run at once. Otherwise the run must cross the first
  // clause edge: with a first clause of 2 units a run of 5 is accepted, with one of 5 it is not. A
  // run above 6 units also needs kind 12 in the second clause, or a reading of at most 2 units in
  // one of the two.
  if (kind1 != 12) {
    const int end1 = m_Rc.HyokiLen(0);
    if (run <= end1) return 0;
    if (run > 6 && !(kind2 == 12 || m_Rc.YomiLen(0) <= 2 || m_Rc.YomiLen(1) <= 2)) return 0;
  }
  const QELStatus st = WriteWord(m_fWord, ToHira(h, run), U16(h, h + run), HinshiAfter(run));
  if (st) return st;
  *written = true;
  return 0;
}

// Proposes the first need kanji of the piece as one word. The kanji run may have exactly that
// length or two characters more, so a run of four can give a two-kanji word and a run of five a
// three-kanji word.
QELStatus QELUKCollect::KanjiPass(int need, bool *written) {
  // Kanji characters at the start of the piece (a surrogate pair counts once).
  int chars = 0, units = 0, unitsAtNeed = 0;
  while (units < m_nSrcLen && IsKanji(m_Src[units])) {
    units += ZvIsHighSurrogate(m_Src[units]) && units + 1 < m_nSrcLen && ZvIsLowSurrogate(m_Src[units + 1]) ? 2 : 1;
    ++chars;
    if (chars == need) unitsAtNeed = units;
  }
  if (need == 2) {
    if (chars != 2 && chars != 4) return 0;
    auto oneChar = [&](int i) {
      const int h = m_Rc.HyokiLen(i);
      const uint16_t *p = m_Rc.hyoki + m_Rc.HyokiAt(i);
      return h == 1 || (h == 2 && ZvIsHighSurrogate(p[0]));
    };
    // Two clauses of one character each show that the engine read the kanji separately and found
    // no joint word.
    if (m_Rc.count < 2 || !oneChar(0) || !oneChar(1)) return 0;
  } else {
    if (chars != 3 && chars != 5) return 0;
    int fw = 0;
    while (fw < unitsAtNeed && m_Fw.hyoki[fw] == m_Src[fw]) ++fw;
    // The forward conversion produced the same kanji from the reading, so there is nothing to
    // propose.
    if (fw == unitsAtNeed) return 0;
    int covered = 0, clauses = 0;
    while (clauses < m_Rc.count && covered < unitsAtNeed) covered += Info(++clauses, 7);
    if (covered != unitsAtNeed || clauses < 2 || !IsNoun(Info(clauses, 5))) return 0;
  }
  U16 yomi;
  if (!GuessYomi(unitsAtNeed, &yomi)) return 0;
  const QELStatus st = WriteWord(m_fWord, yomi, U16(m_Src, m_Src + unitsAtNeed), HinshiAfter(unitsAtNeed));
  if (st) return st;
  *written = true;
  return 0;
}

QELStatus QELUKCollect::KugiriPass(bool *written) {
  if (m_Rc.count < 2 || m_Fw.count < 1) return 0;
  int rcLen = m_Rc.YomiLen(0);
  // Clauses of kind 13 are counted with the clause before them, as Piece does for its advance.
  // Readings of 3 and 2 joined this way give 5. If the forward conversion's first clause also has
  // 5, both agree on the boundary and nothing is proposed.
  for (int i = 1; i < m_Rc.count && Info(i + 1, 1) == 13; ++i) rcLen += m_Rc.YomiLen(i);
  if (rcLen == m_Fw.YomiLen(0)) return 0;
  const uint16_t *h = m_Rc.hyoki;
  const int h1 = m_Rc.HyokiLen(0);
  if (h1 == 0) return 0;
  const uint16_t c1s = h[0], c1e = h[h1 - 1], c2s = h[h1];
  const uint16_t kind1 = Info(1, 1) & 0x0F, kind2 = Info(2, 1) & 0x0F;
  const uint16_t w1 = Info(1, 6), w2 = Info(2, 6);
  if (IsKanji(c1s) && IsKanji(c1e)) return 0;
  if (IsKata(c1e) && IsKata(c2s)) return 0;
  if ((IsKata(c1s) && kind1 == 12) || (IsKata(c2s) && kind2 == 12)) return 0;
  if (!w1 || !w2) return 0;
  static const char16_t kNoStart2[] = u"因在居巡当成拠方易時有来様為無程置致良貰込関際難頂事付係内出上下中風";
  if (std::char_traits<char16_t>::find(kNoStart2, std::size(kNoStart2) - 1, static_cast<char16_t>(c2s))) return 0;
  if (!IsKanji(c1s) && m_Rc.YomiLen(0) <= 1) return 0;
  if (!IsKanji(c2s) && m_Rc.YomiLen(1) <= 1) return 0;
  const uint16_t code1 = Info(1, 5), code2 = Info(2, 5);
  const bool verbLike = (code2 >= 1 && code2 <= 174) || (code2 >= 177 && code2 <= 183) || code2 == 211;
  // When the clause reading is as long as its word, nothing is attached to the noun. A bare noun
  // before a verb-like word is not proposed.
  if (IsNoun(code1) && verbLike && m_Rc.YomiLen(0) == w1) return 0;
  const uint16_t *y1 = m_Rc.yomi;
  const uint16_t *y2 = m_Rc.yomi + m_Rc.YomiAt(1);
  U16 yomi(y1, y1 + m_Rc.YomiLen(0)), second;
  // Takes just the word of the second clause, not its endings, and no more than the clause holds.
  // If its reading does not start with hiragana it stays empty, and the notation then ends with
  // the slash.
  if (IsHira(y2[0])) second.assign(y2, y2 + std::min<int>(w2, m_Rc.YomiLen(1)));
  // The notation is the reading with a slash at the boundary: わたし and いく give the reading わたしいく
  // and the notation わたし／いく. The copy must be made before the second part is added to the reading.
  U16 hyoki = yomi;
  hyoki.push_back(0xFF0F);
  hyoki.insert(hyoki.end(), second.begin(), second.end());
  yomi.insert(yomi.end(), second.begin(), second.end());
  const QELStatus st = WriteWord(m_fKugiri, yomi, hyoki, U16{0x3010, u'区', u'切', u'り', 0x3011});
  if (st) return st;
  *written = true;
  return 0;
}

QELStatus QELUKCollect::NounNounPass(bool *written) {
  if (m_Rc.count < 2) return 0;
  const uint16_t code1 = Info(1, 5), code2 = Info(2, 5);
  const int w1y = Info(1, 6), w1h = Info(1, 7), w2y = Info(2, 6), w2h = Info(2, 7);
  if ((Info(1, 1) & 0x0F) != 1 || !IsNoun(code1) || m_Rc.YomiLen(0) - w1y > 3) return 0;
  if ((Info(2, 1) & 0x0F) != 1 || !IsNoun(code2)) return 0;
  const uint16_t *h1 = m_Rc.hyoki, *h2 = m_Rc.hyoki + m_Rc.HyokiAt(1);
  // The forward conversion does not begin with the two words.
  const int n1 = m_Rc.HyokiLen(0);
  const int total = n1 + w2h;
  // Compares the whole first clause plus the word of the second with the start of the forward
  // result. A forward result shorter than that counts as different.
  bool same = m_Fw.HyokiAt(m_Fw.count) >= total;
  for (int i = 0; same && i < total; ++i) same = m_Fw.hyoki[i] == (i < n1 ? h1[i] : h2[i - n1]);
  if (same) return 0;
  if (m_Rc.YomiLen(0) != w1y) return 0;
  if (w1h <= 1 || w2h <= 1) return 0;
  if (IsKata(h1[0]) && IsKata(h2[0])) return 0;
  if (m_Rc.count > 2) {
    // When a third clause follows, the first must have at least 3 units. A short second word is
    // refused if katakana runs on across its end, because the word could be cut in the middle.
    if (n1 < 3) return 0;
    const int end2 = m_Rc.HyokiAt(2);
    if (w2h <= 2 && IsKata(m_Rc.hyoki[end2 - 1]) && IsKata(m_Rc.hyoki[end2])) return 0;
  }
  if (code2 >= 177 && code2 <= 183) return 0;
  const uint16_t *y1 = m_Rc.yomi, *y2 = m_Rc.yomi + m_Rc.YomiAt(1);
  const QELStatus st = WritePair(U16(y2, y2 + w2y), U16(h2, h2 + w2h), HinshiName(code2, true), U16(y1, y1 + w1y),
                                 U16(h1, h1 + w1h), HinshiName(code1, true), U16{u'複', u'合'});
  if (st) return st;
  *written = true;
  return 0;
}

QELStatus QELUKCollect::NounVerbPass(bool *written) {
  if (m_Rc.count < 2) return 0;
  uint16_t code1 = Info(1, 5), code2 = Info(2, 5);
  const int w1y = Info(1, 6), w1h = Info(1, 7), w2y = Info(2, 6), w2h = Info(2, 7);
  if ((Info(1, 1) & 0x0F) != 1 || !IsNoun(code1) || m_Rc.YomiLen(0) - w1y > 2) return 0;
  if ((Info(2, 1) & 0x0F) != 1) return 0;
  if (!(code2 == 211 || (code2 >= 1 && code2 <= 174)) || (code2 >= 168 && code2 <= 171) || code2 == 81) return 0;
  const uint16_t *h1 = m_Rc.hyoki, *h2 = m_Rc.hyoki + m_Rc.HyokiAt(1);
  const int n1 = m_Rc.HyokiLen(0);
  const int total = n1 + w2h;
  bool same = m_Fw.HyokiAt(m_Fw.count) >= total;
  for (int i = 0; same && i < total; ++i) same = m_Fw.hyoki[i] == (i < n1 ? h1[i] : h2[i - n1]);
  if (same) return 0;
  // Exactly one unit must be attached to the noun in both reading and notation. That unit is the
  // particle, which is written later as the relation of the pair.
  if (m_Rc.YomiLen(0) - w1y != 1 || n1 - w1h != 1) return 0;
  const uint16_t particle = h1[n1 - 1];
  if (particle != u'を' && particle != u'に') return 0;
  code1 = GroupHead(code1);
  code2 = GroupHead(code2);
  const uint16_t *y1 = m_Rc.yomi, *y2 = m_Rc.yomi + m_Rc.YomiAt(1);
  U16 vy(y2, y2 + w2y);
  const U16 vh(h2, h2 + w2h);
  // 行 can be the stem of いく or of おこなう, and the particle decides: を with い becomes おこな with code
  // 105, に with おこな becomes い with code 9. Reading and code must change together, or the
  // part-of-speech name would not fit the reading.
  if (!vh.empty() && vh[0] == u'行') {
    if (vy == U16{u'い'} && code2 >= 9 && code2 <= 16 && particle == u'を') {
      vy = {u'お', u'こ', u'な'};
      code2 = 105;
    } else if (vy == U16{u'お', u'こ', u'な'} && code2 >= 105 && code2 <= 112 &&
               (particle == u'へ' || particle == u'に')) {
      vy = {u'い'};
      code2 = 9;
    }
  }
  const QELStatus st = WritePair(vy, vh, HinshiName(code2, true), U16(y1, y1 + w1y), U16(h1, h1 + w1h),
                                 HinshiName(code1, true), U16{particle});
  if (st) return st;
  *written = true;
  return 0;
}

// Takes up to 20 units from at, reconverts them, converts the first two clause readings forward
// and runs the selected passes. advance is set even when no pass runs, so the caller always moves
// on.
QELStatus QELUKCollect::Piece(int at, int *advance, UKFinishInf *progress) {
  m_nSrcLen = 0;
  for (int i = at; i < m_nBufUnits && m_nSrcLen < kPieceMax; ++i) {
    const uint16_t c = m_Buf[i];
    if (ZvIsLowSurrogate(c) && m_nSrcLen && ZvIsHighSurrogate(m_Src[m_nSrcLen - 1])) {
      m_Src[m_nSrcLen++] = c;
      continue;
    }
    if (!IsPieceUnit(c)) break;
    // A high surrogate is taken only if its low half is in the buffer and both fit into the piece,
    // so a pair is never split at the 20-unit limit.
    if (ZvIsHighSurrogate(c) && (m_nSrcLen + 1 >= kPieceMax || i + 1 >= m_nBufUnits || !ZvIsLowSurrogate(m_Buf[i + 1])))
      break;
    m_Src[m_nSrcLen++] = c;
  }
  *advance = 1;
  if (!m_nSrcLen) return 0;
  m_nAt = at;
  // The added comma closes the text for the engine. It is not counted in m_nSrcLen, which is why
  // the advance is clamped to that length: a clause may include the comma.
  m_Src[m_nSrcLen] = 0x3001;
  m_Src[m_nSrcLen + 1] = 0;
  MakeComment(at);

  m_Rc = QUKClauses();
  // A piece the engine has no clauses for (an unknown word) is passed over, not an error.
  m_bConv[0] = true;
  QELStatus cs = QELTextReconversionW(m_Ctx[0], 1, m_Src, m_Rc.yomi, kUkTextMax, m_Rc.hyoki, kUkTextMax, m_Rc.pairs,
                                      sizeof m_Rc.pairs, &m_Rc.count);
  if (cs == QS_NoClauseCandidate) return 0;
  if (cs != QS_Success) return 255;
  // The step is the first clause plus the kind 13 clauses after it: lengths 3, 2 (kind 13) and 4
  // give 5. The following clause is thus analysed again as the start of the next piece.
  int adv = m_Rc.HyokiLen(0);
  for (int i = 1; i < m_Rc.count && Info(i + 1, 1) == 13; ++i) adv += m_Rc.HyokiLen(i);
  *advance = std::max(1, std::min(adv, m_nSrcLen));

  const uint16_t s = m_Src[0];
  if (m_Rc.count > 1 && (Info(2, 1) & 0x0F) != 10 && !IsHira(s) && !IsKata(s) && !IsKanji(s)) return 0;
  if (m_Rc.HyokiLen(0) > 10 || m_Rc.count < 1) return 0;

  // With a single clause the second length is 0, so the forward conversion gets that clause alone.
  const int ylen = m_Rc.YomiLen(0) + m_Rc.YomiLen(1);
  std::memcpy(m_Yomi12, m_Rc.yomi, static_cast<size_t>(ylen) * 2);
  m_Yomi12[ylen] = 0;
  m_Fw = QUKClauses();
  m_bConv[1] = true;
  cs = QELTextConversionW(m_Ctx[1], 1, m_Yomi12, m_Fw.hyoki, kUkTextMax, m_Fw.pairs, sizeof m_Fw.pairs, &m_Fw.count);
  if (cs == QS_NoClauseCandidate) return 0;
  if (cs != QS_Success) return 255;

  bool written = false;
  QELStatus st = 0;
  if (m_nFunction & QELUK_KATAKANA) {
    if (m_bKataWritten) {
      m_bKataWritten = 0;
    } else {
      written = false;
      if ((st = KatakanaPass(&written))) return st;
      if (written) {
        ++progress->nKata;
        m_bKataWritten = 1;
      }
    }
  }
  if (m_nFunction & (QELUK_KANJI2 | QELUK_KANJI3)) {
    if (m_bKanjiWritten) {
      m_bKanjiWritten = 0;
    } else {
      written = false;
      if ((m_nFunction & QELUK_KANJI2) && (st = KanjiPass(2, &written))) return st;
      // The three-kanji pass runs only if the two-kanji pass wrote nothing, so a piece yields at
      // most one kanji word.
      if (!written && (m_nFunction & QELUK_KANJI3) && (st = KanjiPass(3, &written))) return st;
      if (written) {
        ++progress->nKanji;
        m_bKanjiWritten = 1;
      }
    }
  }
  if (m_nFunction & QELUK_KUGIRI) {
    written = false;
    if ((st = KugiriPass(&written))) return st;
    if (written) ++progress->nKugiri;
  }
  if (m_nFunction & QELUK_NOUN_NOUN) {
    written = false;
    if ((st = NounNounPass(&written))) return st;
    if (written) ++progress->nYorei;
  }
  if (m_nFunction & QELUK_NOUN_VERB) {
    written = false;
    if ((st = NounVerbPass(&written))) return st;
    if (written) ++progress->nYorei;
  }
  return 0;
}

// Reads one block and analyses the pieces that start in its first 55 units. Returns 0 when more
// text remains, 1 at the end, other values for errors.
QELStatus QELUKCollect::Analyze(UKFinishInf *progress) {
  const uint32_t back = std::min<uint32_t>(m_nPos, kOverlapBytes);
  // Reading starts up to 5 units early so that comments can show what precedes the first piece.
  // For m_nPos 110 the read starts at byte 100 and the first piece at unit 5.
  const uint32_t from = m_nPos - back;
  if (QELSetFilePos(m_fInput, from) != QS_Success) return 11;
  uint32_t got = 0;
  const QELStatus rs = QELReadFile2(m_fInput, m_Buf, kReadBytes, &got);
  if (rs == QS_EndOfFile || (rs == QS_Success && got < 2)) {
    progress->nBytes = 0;
    return 1;
  }
  if (rs != QS_Success) return 9;
  m_nBufUnits = static_cast<int>(got / 2);
  if (m_bSwap)
    for (int i = 0; i < m_nBufUnits; ++i) m_Buf[i] = Swap(m_Buf[i]);
  m_Buf[m_nBufUnits] = 0;
  m_nBufStart = from == 0 ? 1 : 0;  // the byte-order mark
  const int first = static_cast<int>(back / 2) + m_nBufStart;
  const int cover = std::min(kCoverUnits, m_nBufUnits);
  int at = std::max(first, m_nBufStart);
  while (at < cover) {
    if (!IsWordStart(m_Buf[at])) {
      m_bKataWritten = 0;
      ++at;
      continue;
    }
    int advance = 1;
    const QELStatus st = Piece(at, &advance, progress);
    if (st) {
      EndBoth();
      return st;
    }
    EndBoth();
    at += advance;
  }
  EndBoth();
  // The overlap is not counted as progress. If at ends at 57 with 5 overlap units, 52 units or 104
  // bytes are consumed, and m_nPos goes from 110 to 214. The last piece may carry at beyond unit
  // 55.
  const uint32_t consumed = static_cast<uint32_t>(at - static_cast<int>(back / 2)) * 2;
  m_nPos = from + back + consumed;
  progress->nBytes = consumed;
  return m_nPos + 1 >= m_nSize ? 1 : 0;
}

QELUKCollect *QELUKCreate(void) {
  QELUKCollect *c = new (std::nothrow) QELUKCollect;
  if (!c) return nullptr;
  c->m_Ctx[0] = QELCreateContext();
  // The second context is created only if the first exists, so one test covers both failures.
  // Destroy accepts the half-built object.
  c->m_Ctx[1] = c->m_Ctx[0] ? QELCreateContext() : nullptr;
  if (!c->m_Ctx[1]) {
    c->m_nStatus = 12;
    QELUKDestroy(c);
    return nullptr;
  }
  return c;
}

void QELUKDestroy(QELUKCollect *c) {
  if (!c) return;
  for (QELContext &ctx : c->m_Ctx) {
    if (ctx) QELDestroyContext(ctx);
    ctx = nullptr;
  }
  for (FILE **f : {&c->m_fWord, &c->m_fKugiri, &c->m_fAI, &c->m_fInput})
    if (*f) QELCloseFile(*f);
  delete c;
}

QELStatus QELUKMountDictionary(QELUKCollect *c, const char *mainPath, const char *userPath, const char *expertPath,
                               const char *furtherPath) {
  if (!c) return 0;
  const char *paths[4] = {mainPath, userPath, expertPath, furtherPath};
  // Both contexts need the same dictionaries, since the passes compare their results. A null path
  // is skipped; the error code 2 to 5 tells which path failed, and what was mounted before it
  // stays mounted.
  for (QELContext ctx : c->m_Ctx)
    for (int i = 0; i < 4; ++i)
      if (paths[i] && QELMountDictionary(ctx, paths[i]) != QS_Success) return static_cast<QELStatus>(2 + i);
  return 0;
}

QELStatus QELUKSetFunction(QELUKCollect *c, uint32_t bits) {
  if (!c) return 0;
  if (bits > 0xFF) return 6;
  c->m_nFunction = bits;
  return 0;
}

QELStatus QELUKOpenFileWordOutput(QELUKCollect *c, const char *path) {
  return c ? OpenOutput(&c->m_fWord, path, u"//VELMORIA-UTF16") : 7;
}
QELStatus QELUKOpenFileKugiriOutput(QELUKCollect *c, const char *path) {
  return c ? OpenOutput(&c->m_fKugiri, path, u"//VELMORIA-UTF16") : 7;
}
QELStatus QELUKOpenFileAIOutput(QELUKCollect *c, const char *path) {
  return c ? OpenOutput(&c->m_fAI, path, u"//VELMORIA-UTF16-YOREI") : 7;
}
QELStatus QELUKCloseFileWordOutput(QELUKCollect *c) { return c ? CloseFile(&c->m_fWord) : 0; }
QELStatus QELUKCloseFileKugiriOutput(QELUKCollect *c) { return c ? CloseFile(&c->m_fKugiri) : 0; }
QELStatus QELUKCloseFileAIOutput(QELUKCollect *c) { return c ? CloseFile(&c->m_fAI) : 0; }
QELStatus QELUKCloseFileInput(QELUKCollect *c) { return c ? CloseFile(&c->m_fInput) : 0; }

QELStatus QELUKOpenFileInput(QELUKCollect *c, const char *path) {
  if (!c || !path || !*path) return 7;
  if (c->m_fInput) {
    QELCloseFile(c->m_fInput);
    c->m_fInput = nullptr;
  }
  c->m_fInput = QELOpenFileA(path, QFileRead);
  if (!c->m_fInput) return 7;
  // Makes the next QELUKAnalyzeText run the file tests. The list of analysed files is not cleared,
  // so one collector recognises the same text when it is opened again.
  c->m_bFirst = 1;
  return 0;
}

// Meant to be called repeatedly while it returns 0. The progress record is cleared on entry, so
// its counts are those of one call and the caller must add them up.
QELStatus QELUKAnalyzeText(QELUKCollect *c, UKFinishInf *progress) {
  if (!c || !progress) return 1;
  *progress = UKFinishInf{};
  if (!c->m_fInput) return 1;
  if (c->m_bFirst) {
    const QELStatus st = c->FirstCall(progress);
    if (st == 0 || st == 1) c->m_bFirst = 0;
    if (st == 1) {
      progress->nBytes = c->m_nSize;
      // Puts the position at the end, so later calls for a passed-over file return 1 without
      // reading it.
      c->m_nPos = c->m_nSize;
      return 1;
    }
    if (st) return st;
    // FirstCall stored the full file size here. It is cleared so that nBytes reports just what
    // Analyze consumes.
    progress->nBytes = 0;
  }
  if (c->m_nPos + 1 >= c->m_nSize) return 1;
  return c->Analyze(progress);
}
