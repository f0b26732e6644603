// Kanji grade table: loading, rule sets, grades and rule bits of texts, and the builder of
// source files.
#include "qelgrade.h"

#include <cstring>

#include "ZvLog.h"
#include "qelfile.h"
#include "qelreader.h"
#include "qelsavefile.h"
#include "ZvUnicode.h"

namespace {

// Keeps one byte per kanji, the grade in the low four bits and the rule sets in the high four, and
// answers questions about characters and texts from it. A load runs BeginLoad, which drops the old
// data and rebuilds the supplementary ranges, then Adopt, which checks the new image and defines
// rule 0x10 through SetRule. SetRule writes rule bits into the image and the ranges, and lists
// added characters outside the image per rule. The text queries step through a text with CodeAt
// and combine these sources. The maker builds the image that a load takes in.
const char kTag[] = "QEL";

constexpr uint8_t kGrade = 0x0F;
constexpr uint8_t kRules = 0xF0;
constexpr uint8_t kUngraded = 8;  // grade of kanji outside the graded set

// Supplementary ranges built at every load: (first code point, byte) of one-character ranges.
struct SupSeed {
  uint32_t first;
  uint8_t byte;
};
constexpr SupSeed kSupSeeds[] = {{0x20B9F, 7}};  // 𠮟, the newer form of 叱


// The code point starting at text[i] and its length in units (a lone surrogate is its unit).
uint32_t CodeAt(const uint16_t *text, size_t i, size_t *units) {
  // The text must be NUL-terminated. After a high surrogate in last place, text[i + 1] is the
  // terminator, which is no low surrogate, so the unit stands alone with length 1.
  if (ZvIsHighSurrogate(text[i]) && ZvIsLowSurrogate(text[i + 1])) {
    *units = 2;
    return ZvSurrogatePair(static_cast<uint32_t>(text[i]), text[i + 1]);
  }
  *units = 1;
  return text[i];
}

bool IsKanji(uint32_t c) { return c >= QGknTbl::kFirst && c < QGknTbl::kFirst + QGknTbl::kCount; }
// Kanji outside the table that a rule's plus text can add.
bool IsExtra(uint32_t c) {
  // CJK Extension A, the compatibility ideographs and plane 2. Surrogate units lie outside these
  // ranges, so a lone one never enters an extra list.
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// The inverse of 0x10 << index: 0x40 gives 2. The argument must be a single rule bit, as 0x80 and
// anything unexpected both give 3.
int RuleIndex(uint16_t bit) { return bit == 0x10 ? 0 : bit == 0x20 ? 1 : bit == 0x40 ? 2 : 3; }

}  // namespace

// These characters and the minus ones all lie in U+4E00..U+9FFF, so the default rule only changes
// image bytes and needs no extra list.
const uint16_t QGknTbl::m_szShinbunPlus[] = {0x78EF, 0x7D46, 0x54E8, 0x75B9, 0x80DA, 0};
const uint16_t QGknTbl::m_szShinbunMinus[] = {0x865E, 0x4E14, 0x9075, 0x4F46, 0x6715, 0x9644, 0x53C8, 0};

QGknTbl::~QGknTbl() {
  FreeImage();
  FreeSup();
  for (uint16_t *&list : m_pExtra) {
    QDeletePtr(list);
    list = nullptr;
  }
}

// m_pKanji points into the image block, so it has to be cleared with it; the queries test it to
// see whether there is a table.
void QGknTbl::FreeImage() {
  QDeletePtr(m_pImage);
  m_pImage = nullptr;
  m_pKanji = nullptr;
  m_nSize = 0;
}

void QGknTbl::FreeSup() {
  for (uint16_t i = 0; i < m_nSupCount; ++i) QDeletePtr(m_pSup[i].m_pBytes);
  QDeletePtr(m_pSup);
  m_pSup = nullptr;
  m_nSupCount = 0;
}

// The old table is gone once this has run, even if the rest of the load fails.
QELStatus QGknTbl::BeginLoad() {
  FreeImage();
  FreeSup();
  constexpr uint16_t n = sizeof kSupSeeds / sizeof kSupSeeds[0];
  m_pSup = static_cast<SupRange *>(QNewPtr(sizeof(SupRange) * n));
  if (!m_pSup) return QS_NoMemory;
  for (uint16_t i = 0; i < n; ++i) {
    uint8_t *bytes = static_cast<uint8_t *>(QNewPtr(1));
    if (!bytes) return QS_NoMemory;
    bytes[0] = kSupSeeds[i].byte;
    m_pSup[i] = {kSupSeeds[i].first, 1, bytes};
    // Counted only after its byte block exists, so that after a failure in a later round FreeSup
    // frees just the finished ranges.
    m_nSupCount = static_cast<uint16_t>(i + 1);
  }
  return QS_Success;
}

QELStatus QGknTbl::LoadData(QFStream &stream, uint32_t position, uint32_t size) {
  QELStatus st = BeginLoad();
  if (st != QS_Success) return st;
  uint8_t *image;
  st = QReadFixArea(stream, position, size, &image);
  return st != QS_Success ? st : Adopt(image, size);
}

QELStatus QGknTbl::LoadImage(const uint8_t *image, uint32_t size) {
  QELStatus st = BeginLoad();
  if (st != QS_Success) return st;
  if (!image || size == 0) return QS_BadArgument;
  uint8_t *copy = static_cast<uint8_t *>(QNewPtr(size));
  if (!copy) return QS_NoMemory;
  std::memcpy(copy, image, size);
  return Adopt(copy, size);
}

// Owns the block from here on and frees it when the check fails. With the usual offset 32 the
// image needs at least 32 + 20,992 = 21,024 bytes.
QELStatus QGknTbl::Adopt(uint8_t *image, uint32_t size) {
  uint16_t offset = 0;
  const QByteReader r(image, size);
  if (!r.U16(0, &offset) || !r.Has(offset, kCount)) {
    ZvLog(ZvLogWarning, kTag, "grade table damaged (%u bytes, kanji at %u)", size, offset);
    QDeletePtr(image);
    return QS_BadDictionary;
  }
  // Must happen before SetRule: a grade of 0 would pass its grade test and put every unset kanji
  // into the rule.
  for (uint32_t i = offset; i < size; ++i)
    if (image[i] == 0) image[i] = kUngraded;
  m_pImage = image;
  m_nSize = size;
  m_pKanji = image + offset;
  return SetRule(0x10, 7, m_szShinbunPlus, m_szShinbunMinus);
}

uint8_t *QGknTbl::FindSup(uint32_t codePoint) const {
  for (uint16_t i = 0; i < m_nSupCount; ++i) {
    const SupRange &range = m_pSup[i];
    if (codePoint >= range.m_nFirst && codePoint - range.m_nFirst < range.m_nLength)
      return range.m_pBytes + (codePoint - range.m_nFirst);
  }
  return nullptr;
}

// Works in three steps whose order counts: the grade decides first, plus then adds and minus
// removes last, so a table kanji named in both texts ends up outside the rule. Bits of rules not
// named in ruleBits stay as they are.
QELStatus QGknTbl::SetRule(uint16_t ruleBits, uint16_t grade, const uint16_t *plus, const uint16_t *minus) {
  if (ruleBits == 0 || (ruleBits & ~kRules)) return QS_BadArgument;
  if (!m_pImage) return QS_Failed;
  const uint8_t bits = static_cast<uint8_t>(ruleBits);
  // With bits 0x10 and grade 7, byte 0x07 becomes 0x17, while 0x18 becomes 0x08 because 7 < 8.
  const auto define = [bits, grade](uint8_t &b) {
    if (grade < (b & kGrade))
      b = static_cast<uint8_t>(b & ~bits);
    else
      b |= bits;
  };
  for (uint32_t i = 0; i < kCount; ++i) define(m_pKanji[i]);
  for (uint16_t i = 0; i < m_nSupCount; ++i)
    for (uint16_t j = 0; j < m_pSup[i].m_nLength; ++j) define(m_pSup[i].m_pBytes[j]);

  // The added characters outside the table: counted first, each named list sized to them.
  uint32_t units = 0;
  for (size_t i = 0, n; plus && plus[i]; i += n)
    if (IsExtra(CodeAt(plus, i, &n))) units += static_cast<uint32_t>(n);
  // The counter is 16 bits wide so that it can reach 0x100 and end the loop; in 8 bits it would
  // wrap to 0 and go on.
  for (uint16_t bit = 0x10; bit <= 0x80; bit = static_cast<uint16_t>(bit << 1)) {
    if (!(bits & bit)) continue;
    const int k = RuleIndex(bit);
    QDeletePtr(m_pExtra[k]);
    m_pExtra[k] = nullptr;
    // Serves as the write position when the list is filled below, so it has to start at 0.
    m_nExtra[k] = 0;
    if (units) {
      m_pExtra[k] = static_cast<uint16_t *>(QNewPtr(sizeof(uint16_t) * units));
      // By now the grade step has already changed the bytes, so this failure leaves the rule
      // without its plus and minus changes.
      if (!m_pExtra[k]) return QS_NoMemory;
    }
  }

  for (size_t i = 0, n; plus && plus[i]; i += n) {
    const uint32_t c = CodeAt(plus, i, &n);
    if (IsKanji(c)) {
      m_pKanji[c - kFirst] |= bits;
    } else if (IsExtra(c)) {
      // A character added to several rules is copied into the list of each, as UTF-16 units; a
      // pair takes two places.
      for (int k = 0; k < 4; ++k) {
        if (!(bits & (0x10 << k))) continue;
        std::memcpy(m_pExtra[k] + m_nExtra[k], plus + i, sizeof(uint16_t) * n);
        m_nExtra[k] += static_cast<uint32_t>(n);
      }
    }
  }
  for (size_t i = 0, n; minus && minus[i]; i += n) {
    const uint32_t c = CodeAt(minus, i, &n);
    if (IsKanji(c)) {
      m_pKanji[c - kFirst] = static_cast<uint8_t>(m_pKanji[c - kFirst] & ~bits);
    } else if (uint8_t *b = FindSup(c)) {
      *b = static_cast<uint8_t>(*b & ~bits);
    }
  }
  return QS_Success;
}

uint16_t QGknTbl::GetGakunen(uint32_t c) const {
  if (IsKanji(c)) return m_pKanji ? (m_pKanji[c - kFirst] & kGrade) : 15;
  // Tested before IsExtra, which would turn a lone surrogate into 0. As 15 it counts as harder
  // than any graded kanji.
  if (ZvIsSurrogate(c)) return 15;
  if (!IsExtra(c)) return 0;
  if (const uint8_t *b = FindSup(c)) return (*b & kGrade) ? (*b & kGrade) : kUngraded;
  return kUngraded;
}

// Characters that are no kanji count as 0 and so don't raise the result: kana with kanji of grades
// 1 and 3 give 3.
uint16_t QGknTbl::GetGakunen(const uint16_t *text, uint16_t *perUnit) const {
  uint16_t high = 0;
  for (size_t i = 0, n; text && text[i]; i += n) {
    const uint16_t g = GetGakunen(CodeAt(text, i, &n));
    if (perUnit) {
      perUnit[i] = g;
      if (n == 2) perUnit[i + 1] = g;
    }
    if (g > high) high = g;
  }
  return high;
}

uint16_t QGknTbl::ExtraBits(uint32_t c) const {
  uint16_t found = 0;
  for (int k = 0; k < 4; ++k) {
    const uint16_t *list = m_pExtra[k];
    for (uint32_t i = 0, n; i < m_nExtra[k]; i += n) {
      uint32_t e = list[i];
      n = 1;
      if (ZvIsHighSurrogate(list[i]) && i + 1 < m_nExtra[k]) {
        e = ZvSurrogatePair(e, list[i + 1]);
        n = 2;
      }
      if (e == c) {
        found = static_cast<uint16_t>(found | (0x10 << k));
        // One hit settles this rule, so a character listed twice does no harm; the outer loop goes
        // on with the next rule.
        break;
      }
    }
  }
  return found;
}

uint16_t QGknTbl::RuleValue(uint32_t c) const {
  uint16_t v;
  if (IsKanji(c))
    v = m_pKanji ? m_pKanji[c - kFirst] : 15;
  else if (IsExtra(c))
    v = static_cast<uint16_t>(kUngraded | ExtraBits(c));
  else
    return 0;
  // U+20B9F first gets 8 here, then its range byte replaces the grade: after the default rule that
  // byte is 0x17, so the value is 0x17 plus the rules whose plus text named it.
  if ((v & kGrade) == kUngraded)
    if (const uint8_t *b = FindSup(c)) v = static_cast<uint16_t>(*b | (v & kRules));
  return v;
}

uint16_t QGknTbl::GetRule(const uint16_t *text, uint16_t *perUnit) const {
  if (!text) return 0;
  // The rules start full and are narrowed by each kanji. Bytes 0x17 and 0x11 give 7 | 0x10 = 0x17;
  // a further 0x08 raises the grade to 8 and empties the rules, giving 0x08.
  uint16_t high = 0, rules = kRules;
  for (size_t i = 0, n; text[i]; i += n) {
    const uint16_t v = RuleValue(CodeAt(text, i, &n));
    if (perUnit) {
      perUnit[i] = v;
      if (n == 2) perUnit[i + 1] = v;
    }
    // Characters that are no kanji have value 0 and must be passed over, or a single kana would
    // clear all rule bits.
    if (!v) continue;
    if ((v & kGrade) > high) high = v & kGrade;
    rules &= v;
  }
  return static_cast<uint16_t>(high | (rules & kRules));
}

// ---- QGknTblMaker

QGknTblMaker::QGknTblMaker() : QCStatus(QS_NotReady) {
  m_pImage = static_cast<uint8_t *>(QNewPtr(QGknTbl::kHeadSize + QGknTbl::kCount));
  if (!m_pImage) {
    m_nStatus = QS_NoMemory;
    return;
  }
  // Loading finds the kanji bytes through this offset, so it must match the kHeadSize used for
  // indexing in the two setters.
  Set16(m_pImage, QGknTbl::kHeadSize);
  m_nStatus = QS_Success;
}

QGknTblMaker::~QGknTblMaker() { QDeletePtr(m_pImage); }

QELStatus QGknTblMaker::SetGakunen(uint32_t codePoint, uint16_t grade) {
  if (m_nStatus != QS_Success) return QS_NotReady;
  if (!IsKanji(codePoint) || grade > kGrade) return QS_BadArgument;
  // U+4E00 lands at byte 32 and U+9FFF at byte 21,023, the last of the image.
  uint8_t &b = m_pImage[QGknTbl::kHeadSize + codePoint - QGknTbl::kFirst];
  b = static_cast<uint8_t>((b & kRules) | grade);
  return QS_Success;
}

// Bit 0x10 does not survive loading, because Adopt redefines that rule for every kanji; 0x20, 0x40
// and 0x80 are kept.
QELStatus QGknTblMaker::SetRuleBits(uint32_t codePoint, uint16_t bits) {
  if (m_nStatus != QS_Success) return QS_NotReady;
  if (!IsKanji(codePoint) || (bits & ~kRules)) return QS_BadArgument;
  uint8_t &b = m_pImage[QGknTbl::kHeadSize + codePoint - QGknTbl::kFirst];
  b = static_cast<uint8_t>((b & kGrade) | bits);
  return QS_Success;
}

QELStatus QGknTblMaker::WriteFile(const char *path) const {
  if (!path || !*path) return QS_BadArgument;
  if (m_nStatus != QS_Success) return QS_NotReady;
  QSaveFile save;
  QELStatus st = save.Begin(path);
  if (st == QS_Success) st = QELWriteFile(save.GetFile(), m_pImage, GetSize());
  // Reached only when the whole image was written, so a failed write does not replace an existing
  // file.
  if (st == QS_Success) st = save.Commit();
  return st;
}
