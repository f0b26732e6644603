/*
 * Packs generated words into the byte records a result list takes, and turns digit strings and
 * keys into the text those records carry. The Add variants bring a notation to bytes and end in
 * Add, which lays the record behind the earlier ones in a fixed buffer; Append hands the whole
 * buffer to a list as one entry. The free functions keep no state between calls: they write into
 * the caller's array, and the text writers answer 0 when a form does not apply or does not fit.
 */
#include "qelvdrec.h"

#include <cstring>

#include "qelcode.h"
#include "qelrec.h"
#include "qelstr.h"

bool QVdEntry::Add(const uint8_t *hyoki, int hyokiLen, uint32_t id, const uint8_t *grm, int grmLen,
                   const uint8_t *extra, int extraLen, uint8_t flags) {
  if (!hyoki || hyokiLen <= 0 || hyokiLen > VHYOKI_BYTES || !grm || grmLen < 1 || grmLen > 2 ||
      extraLen < 0)
    return false;
  uint8_t head[4];
  int headLen = SetV16(head, static_cast<uint16_t>(hyokiLen));
  // Counts what follows the length bytes, not those bytes themselves. A two-byte notation with two
  // grammar bytes and no extra units gives headLen + 2 + 3 + 1 + 2 + 0 + 1, that is headLen + 9.
  int recLen = headLen + hyokiLen + 3 + 1 + grmLen + extraLen + 1;
  uint8_t lenBytes[4];
  int lenLen = SetV16(lenBytes, static_cast<uint16_t>(recLen));
  // Tested before the first write, so a refused record leaves the buffer, the length and the count
  // as they were.
  if (m_Len + lenLen + recLen > VENTRY_MAX) return false;
  uint8_t *p = m_Buf + m_Len;
  std::memcpy(p, lenBytes, lenLen);
  p += lenLen;
  std::memcpy(p, head, headLen);
  p += headLen;
  std::memcpy(p, hyoki, hyokiLen);
  p += hyokiLen;
  p += Set24(p, id & 0xFFFFFF);
  *p++ = flags;
  std::memcpy(p, grm, grmLen);
  p += grmLen;
  if (extraLen > 0) {
    std::memcpy(p, extra, extraLen);
    p += extraLen;
  }
  *p++ = 0xFF;
  m_Len = static_cast<int>(p - m_Buf);
  ++m_Count;
  return true;
}

bool QVdEntry::AddWcs(const uint16_t *text, int len, uint32_t id, const uint8_t *grm, int grmLen,
                      const uint8_t *extra, int extraLen) {
  // 64 units give 128 bytes, which is exactly the size of the local array.
  if (!text || len <= 0 || len > VHYOKI_UNITS) return false;
  uint8_t bytes[VHYOKI_MAX];
  for (int i = 0; i < len; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(text[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i]);
  }
  return Add(bytes, 2 * len, id, grm, grmLen, extra, extraLen);
}

bool QVdEntry::AddText(const uint16_t *text, int len, uint16_t code, int cap, uint32_t id,
                       const uint8_t *grm, int grmLen) {
  uint8_t bytes[VHYOKI_BYTES];
  const int n = VdEncode(text, len, code, bytes, cap < VHYOKI_BYTES ? cap : VHYOKI_BYTES);
  return n > 0 && Add(bytes, n, id, grm, grmLen);
}

bool QVdEntry::AddCode(uint8_t code, uint32_t id, const uint8_t *grm, int grmLen,
                       const uint8_t *extra, int extraLen) {
  return Add(&code, 1, id, grm, grmLen, extra, extraLen);
}

QELStatus QVdEntry::Append(QRecList *list, uint8_t dicNo, uint16_t covered) const {
  if (!list || m_Count == 0 || m_Len == 0) return QS_BadArgument;
  // The length is at most VENTRY_MAX (2048), so the cast to 16 bits loses nothing.
  return list->AddDataW(dicNo, covered, m_Buf, static_cast<uint16_t>(m_Len));
}

int VdEncode(const uint16_t *text, int len, uint16_t code, uint8_t *out, int cap) {
  if (!text || len <= 0 || cap <= 0) return 0;
  if (code == VCODE_UCS) {
    if (2 * len > cap) return 0;
    for (int i = 0; i < len; ++i) {
      out[2 * i] = static_cast<uint8_t>(text[i] >> 8);
      out[2 * i + 1] = static_cast<uint8_t>(text[i]);
    }
    return 2 * len;
  }
  if (code != VCODE_MBS && code != VCODE_UTF) return 0;
  // The converters stop at a zero unit and want room for the terminator.
  uint16_t src[VHYOKI_BYTES + 1];
  // Keeps the copy and its terminator inside src. It also bounds the result: a UTF-16 unit needs
  // at most three bytes in UTF-8, hence the size of tmp.
  if (len > VHYOKI_BYTES) return 0;
  for (int i = 0; i < len; ++i) src[i] = text[i];
  src[len] = 0;
  uint8_t tmp[VHYOKI_BYTES * 3 + 1];
  const int16_t n = code == VCODE_MBS ? WcsToMbs(src, static_cast<int16_t>(len), tmp, sizeof tmp)
                                      : WcsToUtf(src, static_cast<int16_t>(len), tmp, sizeof tmp);
  // The cap is compared after the conversion into tmp, so out is untouched when the text is
  // refused.
  if (n <= 0 || n > cap) return 0;
  // A character without a form ends the text early.
  for (int i = 0; i < n; ++i)
    if (tmp[i] == 0) return 0;
  for (int i = 0; i < n; ++i) out[i] = tmp[i];
  return n;
}

int VdListKey(const QRecList *list, uint16_t *key) {
  key[0] = 0;
  if (!list) return 0;
  const uint16_t *src = list->GetKeyW();
  int n = src ? list->GetKeyLen() : 0;
  if (n > VKEY_MAX) n = VKEY_MAX;
  int i = 0;
  // With n capped at VKEY_MAX the terminator lands at index 64 at most, which is why key needs
  // VKEY_MAX + 1 units.
  for (; i < n && src[i] != 0; ++i) key[i] = src[i];
  key[i] = 0;
  return i;
}

bool VdIsHira(uint16_t c) {
  // Both bits are masked and compared with the hiragana bit alone, so a mark that carries both
  // types answers false.
  return (GetWcType(c) & (QCT_HIRA | QCT_KATA)) == QCT_HIRA;
}

namespace {

const uint16_t kKanjiDigit[10] = {u'〇', u'一', u'二', u'三', u'四', u'五', u'六', u'七', u'八', u'九'};
const uint16_t kFormalDigit[4] = {u'〇', u'壱', u'弐', u'参'};

uint16_t DigitChar(char d, bool full) {
  if (d == '.') return full ? 0xFF0E : u'.';
  return full ? static_cast<uint16_t>(0xFF10 + (d - '0')) : static_cast<uint16_t>(d);
}

uint16_t KanjiDigit(int d, bool formal) {
  // The formal table ends at 3, so 4 to 9 fall back to the ordinary kanji.
  return (formal && d >= 1 && d <= 3) ? kFormalDigit[d] : kKanjiDigit[d];
}

// Integer part length (digits before a '.').
int IntLen(const char *digits, int n) {
  for (int i = 0; i < n; ++i)
    if (digits[i] == '.') return i;
  return n;
}

bool HasPoint(const char *digits, int n) { return IntLen(digits, n) < n; }

}  // namespace

int VdDigits(const char *digits, int n, bool full, uint16_t *out, int cap) {
  if (n <= 0 || n > cap) return 0;
  for (int i = 0; i < n; ++i) out[i] = DigitChar(digits[i], full);
  return n;
}

int VdGrouped(const char *digits, int n, bool full, uint16_t *out, int cap) {
  if (n <= 0) return 0;
  int ip = IntLen(digits, n);
  // Size of the leading group: 12345.67 has 5 integer digits, so first is 2 and the result is
  // 12,345.67.
  int first = ip % 3 == 0 ? 3 : ip % 3;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    // The test i > 0 matters when the integer length divides by three: 123456 has first 3, and (0
    // - 3) % 3 is 0, which would put a comma in front. Fraction digits are kept out by i < ip.
    if (i > 0 && i < ip && (i - first) % 3 == 0) {
      if (k >= cap) return 0;
      out[k++] = full ? 0xFF0C : u',';
    }
    if (k >= cap) return 0;
    out[k++] = DigitChar(digits[i], full);
  }
  return k;
}

int VdDigitsWithUnits(const char *digits, int n, bool full, uint16_t *out, int cap) {
  if (n <= 0 || HasPoint(digits, n)) return 0;
  int k = 0;
  int i = 0;
  while (i < n) {
    int left = n - i;
    if (k >= cap) return 0;
    out[k++] = DigitChar(digits[i], full);
    ++i;
    // left counts the current digit too. In 1200034 the third digit has 5 left, so 万 follows it,
    // the next two zeros are skipped and the text is 120万34.
    uint16_t unit = left == 13 ? u'兆' : left == 9 ? u'億' : left == 5 ? u'万' : 0;
    if (unit) {
      if (k >= cap) return 0;
      out[k++] = unit;
      while (i < n && digits[i] == '0') ++i;
    }
  }
  return k;
}

int VdPositional(const char *digits, int n, bool formal, uint16_t *out, int cap) {
  if (n <= 0 || n > cap || HasPoint(digits, n)) return 0;
  for (int i = 0; i < n; ++i) out[i] = KanjiDigit(digits[i] - '0', formal);
  return n;
}

int VdKansuji(const char *digits, int n, bool formal, uint16_t *out, int cap) {
  if (n <= 0 || n > 16 || HasPoint(digits, n)) return 0;
  static const uint16_t kPlace[2][4] = {{0, u'十', u'百', u'千'}, {0, u'拾', u'百', u'千'}};
  int k = 0;
  bool groupHas = false;
  for (int i = 0; i < n; ++i) {
    int d = digits[i] - '0';
    int left = n - i;
    int place = (left - 1) % 4;
    if (d != 0) {
      groupHas = true;
      // A 1 before 十, 百 or 千 is silent, but one in the ones place is written: 10000 gives 一万 and
      // 1234 begins with 千. The number 0 writes nothing and so answers 0.
      if (!(d == 1 && place > 0)) {
        if (k >= cap) return 0;
        out[k++] = KanjiDigit(d, formal);
      }
      if (place > 0) {
        if (k >= cap) return 0;
        out[k++] = kPlace[formal ? 1 : 0][place];
      }
    }
    // A big unit is written just for a group with a non-zero digit: 100000000 gives 一億 without 万.
    if (place == 0 && left > 1) {
      if (groupHas) {
        if (k >= cap) return 0;
        out[k++] = left == 13 ? u'兆' : left == 9 ? u'億' : (formal ? u'萬' : u'万');
      }
      groupHas = false;
    }
  }
  return k;
}

int VdRunAfter(uint8_t unit) {
  switch (unit) {
    case VUNIT_JUU: return 0;
    case VUNIT_HYAKU: return 2;
    case VUNIT_SEN: return 3;
    case VUNIT_MAN: return 4;
    case VUNIT_OKU: return 8;
    case VUNIT_CHOU: return 12;
    default: return 16;
  }
}

int VdAllowance(uint8_t unit) { return unit == VUNIT_JUU ? 1 : VdRunAfter(unit); }

namespace {

int WriteU64(uint64_t v, char *out, int pad) {
  char tmp[24];
  int n = 0;
  // The digits come out lowest first and are turned round below. The loop body runs once even for
  // 0, which therefore gives one digit.
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && n < 20);
  while (n < pad) tmp[n++] = '0';
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

}  // namespace

int VdWriteValue(uint64_t h, uint64_t g, char *out) {
  // The padding keeps the place value of g: h 3 and g 50000 give 300050000. g must stay below
  // 100000000, since more than 8 digits would shift h.
  if (h != 0) {
    const int n = WriteU64(h, out, 0);
    return n + WriteU64(g, out + n, 8);
  }
  return WriteU64(g, out, 0);
}
