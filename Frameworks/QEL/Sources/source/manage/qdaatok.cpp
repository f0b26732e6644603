// ATOK user-dictionary readers and their word cursors.
#include <cstring>
#include <new>

#include "ZvBytes.h"
#include "qdamethod.h"
#include "qelcode.h"
#include "qelhinshi.h"
#include "qelyomi.h"

namespace {

// Walks the packed word lists of ATOK user dictionaries and yields readings, notations,
// part-of-speech codes and comments. QWTray holds the reading key and the shared text conversions;
// three derived cursors parse the ATOK 8, ATOK 10, and ATOK 12 and later layouts. Init comes
// first: it stores the key, finds the bounds of the list and settles on the first word. Getters
// then read the current word and NextWord advances until QS_NoData. The cursors keep pointers into
// the caller's data, which must outlive them. Separate functions recognise the file version and
// rotate 64-byte units to and from their stored form.
constexpr int kMaxCodes = 7;

// One byte below 128, else two: (b0 & 127) | b1 << 7. Null when it runs past end.
const uint8_t *Varint(const uint8_t *p, const uint8_t *end, uint32_t *v) {
  // Null is accepted and handed on, so calls can be chained and tested once.
  if (!p || p >= end) return nullptr;
  if (p[0] < 128) {
    *v = p[0];
    return p + 1;
  }
  // The second byte gives all eight of its bits: 85 02 reads as 5 | 2 << 7 = 261, and the largest
  // value is FF FF = 32767.
  if (end - p < 2) return nullptr;
  *v = uint32_t(p[0] & 127) | uint32_t(p[1]) << 7;
  return p + 2;
}

// A notation length: one byte, 255 meaning that the length is in the next byte.
const uint8_t *ByteLen(const uint8_t *p, const uint8_t *end, uint32_t *v) {
  if (!p || p >= end) return nullptr;
  if (p[0] != 255) {
    *v = p[0];
    return p + 1;
  }
  // FF 10 means length 16. The second byte is taken as it is, so lengths end at 255.
  if (end - p < 2) return nullptr;
  *v = p[1];
  return p + 2;
}

// n bytes from p, null when they pass end.
const uint8_t *Skip(const uint8_t *p, const uint8_t *end, uint32_t n) {
  // Compares n with the bytes left instead of forming p + n first, so a huge length from the data
  // cannot carry the pointer past the end.
  if (!p || p > end || uint32_t(end - p) < n) return nullptr;
  return p + n;
}

// Copies a name (terminated) into a buffer of size units, truncated.
void CopyName(const char16_t *name, uint16_t *buffer, uint16_t size) {
  // Size must be at least 1, since the terminator is written in any case; the callers check this.
  uint16_t n = 0;
  while (name[n] && n + 1 < size) {
    buffer[n] = name[n];
    ++n;
  }
  buffer[n] = 0;
}

// UTF-16BE text of units into a buffer, one unit dropped (drop >= 0); truncated.
uint16_t BeToHost(const uint8_t *src, uint32_t units, int drop, uint16_t *buffer, uint16_t size) {
  // A dropped unit takes no room in the buffer: three units with drop 1 store units 0 and 2 and
  // return 2. A drop of -1 matches no index and keeps them all. Size must be at least 1 for the
  // terminator.
  uint16_t n = 0;
  for (uint32_t i = 0; i < units && n + 1 < size; ++i) {
    if (int(i) == drop) continue;
    buffer[n++] = ZvLoadBE16(src + 2 * i);
  }
  buffer[n] = 0;
  return n;
}

// UTF-16 result to Shift_JIS into a byte buffer: 1 when nothing comes out.
QELStatus ToSjis(const uint16_t *text, uint16_t max, uint8_t *buffer, uint16_t size) {
  if (!buffer || !size) return QS_BadArgument;
  buffer[0] = 0;
  // Looks at no more than max units, so text that fills its array without a terminator is not read
  // past its end.
  int16_t len = 0;
  while (len < max && text[len]) ++len;
  if (!len) return QS_Failed;
  const int16_t n = WcsToMbs(text, len, buffer, static_cast<int16_t>(size - 1));
  if (n <= 0) {
    buffer[0] = 0;
    return QS_Failed;
  }
  buffer[n] = 0;
  return QS_Success;
}

// Appends codes to the caller's array in the order found. Codes after the seventh are dropped, so
// the array needs room for kMaxCodes bytes, which is also the most that ProperNouns can add.
struct Codes {
  uint8_t *out;
  uint16_t n = 0;
  void Add(uint8_t code) {
    if (n < kMaxCodes) out[n++] = code;
  }
};

// Proper-noun detail bits 7 to 1: codes 2 to 8.
void ProperNouns(uint8_t detail, Codes &c) {
  // Counts down so that codes come out ascending: detail 0xA0 has bits 7 and 5 set and gives codes
  // 2 and 4. Bit 0 is ignored.
  for (int bit = 7; bit >= 1; --bit)
    if (detail & (1 << bit)) c.Add(uint8_t(2 + (7 - bit)));
}

// High nibble of a suffix detail byte (byte 100 of ATOK 12 on, 67/68 of ATOK 10).
void SuffixNibble(uint8_t detail, bool at10, Codes &c) {
  // Some values yield two codes: nibble 3 adds what 2 and 1 add, 36 and 39. Nibble 11 adds nothing
  // for ATOK 10, and values without a case add nothing at all.
  switch (detail >> 4) {
    case 1: c.Add(39); break;
    case 2: c.Add(36); break;
    case 3: c.Add(36); c.Add(39); break;
    case 4: c.Add(35); break;
    case 5: c.Add(35); c.Add(39); break;
    case 8: c.Add(1); break;
    case 9: c.Add(11); break;
    case 10: c.Add(10); break;
    case 11:
      if (!at10) {
        c.Add(10);
        c.Add(39);
      }
      break;
    case 12: c.Add(9); break;
    case 13: c.Add(12); break;
    default: break;
  }
}

// Five-row verbs by detail value; special rows 11-13 from ATOK 20 on.
void Godan(uint8_t detail, bool special, Codes &c) {
  // Without the special rows, details 11, 12 and 13 fall back to 31, 23 and 30, the codes of
  // details 1, 2 and 9. Other values leave the word without a verb code.
  switch (detail) {
    case 1: c.Add(31); break;
    case 2: c.Add(23); break;
    case 3: c.Add(24); break;
    case 4: c.Add(25); break;
    case 5: c.Add(26); break;
    case 6: c.Add(27); break;
    case 7: c.Add(28); break;
    case 8: c.Add(29); break;
    case 9: c.Add(30); break;
    case 10: c.Add(32); break;
    case 11: c.Add(special ? 71 : 31); break;
    case 12: c.Add(special ? 72 : 23); break;
    case 13: c.Add(special ? 73 : 30); break;
    default: break;
  }
}

}  // namespace

// ---- version detection and unscrambling

uint16_t GetDicVersionAtok(const uint8_t *h, uint32_t size) {
  if (!h || size < 16) return 0;
  // Four bytes are compared, so the zero after DIC must be there too.
  if (std::memcmp(h, "DIC", 4) != 0) return 0;
  const uint32_t limit = size < 64 ? size : 64;
  uint32_t end = 8;
  while (end < limit && h[end]) ++end;
  // The name at offset 8 must end before byte 64 and before the end of the data; otherwise the
  // strcmp below would read past the header.
  if (end >= limit) return 0;
  const char *v = reinterpret_cast<const char *>(h + 8);
  struct Row {
    const char *text;
    uint16_t code;
  };
  static const Row kRows[] = {
      {"ATOK8", 520},   {"ATOK8YOU", 520}, {"ATOK9", 521},   {"ATOK9YOU", 521}, {"ATOK10S", 522},
      {"ATOK10U", 523}, {"ATOK12", 524},   {"ATOK13", 525},  {"ATOK14", 526},   {"ATOK15", 527},
      {"ATOK16", 528},  {"ATOK17", 529},   {"ATOK18", 530},  {"ATOK19", 531},   {"ATOK20", 532},
      {"ATOK21", 533},  {"ATOK22", 534},   {"ATOK23", 535},  {"ATOK24", 536},   {"ATOK25", 537},
      {"ATOK26", 538},  {"ATOK27", 539},   {"ATOK28", 540},  {"ATOK29", 541},   {"ATOK30", 542},
      {"ATOK", 672},
  };
  // Names must match in full, so ATOK20 does not fall under the plain ATOK row. An unlisted name
  // gives 0, as does a bad header.
  for (const Row &r : kRows)
    if (std::strcmp(v, r.text) == 0) return r.code;
  return 0;
}

// Works in place on 64 bytes, taken as 32 big-endian words. Each word is rotated right by 8 down
// to 1 bits, starting over after eight words: word 0 turns 0x1234 into 0x3412, word 7 turns 0x0001
// into 0x8000. The amount stays within 1 to 8, so neither shift reaches the full width.
void DecodeData(uint8_t *unit) {
  for (int w = 0; w < 32; ++w) {
    const int r = 8 - (w & 7);
    const uint16_t x = ZvLoadBE16(unit + 2 * w);
    const uint16_t y = uint16_t(x >> r | x << (16 - r));
    unit[2 * w] = uint8_t(y >> 8);
    unit[2 * w + 1] = uint8_t(y);
  }
}

// Undoes DecodeData by rotating left by the same amounts: word 0 turns 0x3412 back into 0x1234.
// The amounts in the two functions must stay equal.
void EncodeData(uint8_t *unit) {
  for (int w = 0; w < 32; ++w) {
    const int r = 8 - (w & 7);
    const uint16_t x = ZvLoadBE16(unit + 2 * w);
    const uint16_t y = uint16_t(x << r | x >> (16 - r));
    unit[2 * w] = uint8_t(y >> 8);
    unit[2 * w + 1] = uint8_t(y);
  }
}

// ---- cursors

void QWTray::SetKey(const uint8_t *key) {
  // GoToWord passes m_Key itself through Init as the key, so m_Key must not be cleared before the
  // loop; copying each byte onto itself is harmless. Keys longer than kKeyMax are cut, and null
  // gives an empty key.
  m_nKeyLen = 0;
  if (key)
    while (m_nKeyLen < kKeyMax && key[m_nKeyLen]) {
      m_Key[m_nKeyLen] = key[m_nKeyLen];
      ++m_nKeyLen;
    }
  m_Key[m_nKeyLen] = 0;
}

// Returns the units written without the terminator, or 0 with an empty string when the key is
// empty or does not convert. Callers pass kana 0 for the reading as GetYomiStr gives it, and 1 for
// a word stored with an empty notation.
int QWTray::YomiToWcs(uint16_t *buffer, int size, int kana) const {
  if (!buffer || size < 1) return 0;
  buffer[0] = 0;
  if (!m_nKeyLen || size < 2) return 0;
  // Keeps one unit for the terminator and limits the rest to what the converter's int16_t capacity
  // can hold.
  const int16_t cap = static_cast<int16_t>(size - 1 > 0x7FFF ? 0x7FFF : size - 1);
  const int16_t n = Ays() ? AysToWcsExt(m_Key, int16_t(m_nKeyLen), buffer, cap, kana)
                          : SbsToWcsExt(m_Key, int16_t(m_nKeyLen), buffer, cap, kana);
  if (n <= 0) {
    buffer[0] = 0;
    return 0;
  }
  buffer[n] = 0;
  return n;
}

// Words vary in length and have no offset table, so the cursor restarts at the first one and steps
// forward; the cost grows with index. An index past the last word returns the status of the failed
// step.
QELStatus QWTray::GoToWord(uint16_t index) {
  uint16_t cur = 0;
  // Count the steps from the first word.
  if (QELStatus st = Init(m_Key, m_pData, m_nDataLen)) return st;
  while (cur < index) {
    if (QELStatus st = NextWord()) return st;
    ++cur;
  }
  return QS_Success;
}

uint16_t QWTray::GetWordCount() { return 0; }

// Converts the reading into the encoding of the key and compares bytes; the sign tells where the
// reading lies relative to the key. -1 also stands for a null or unconvertible reading, so it does
// not prove an order, whereas 0 does mean equal.
int QWTray::CmpYomi(const uint16_t *reading) {
  if (!reading) return -1;
  uint8_t key[kKeyMax + 1];
  int len = 0;
  while (len < kKeyMax && reading[len]) ++len;
  const int16_t n = Ays() ? WcsToAys(reading, int16_t(len), key, kKeyMax) : WcsToSbs(reading, int16_t(len), key, kKeyMax);
  // No output is accepted only for an empty reading, which can then equal an empty key.
  if (n < 0 || (len && n == 0)) return -1;
  key[n] = 0;
  const int c = std::strcmp(reinterpret_cast<const char *>(key), reinterpret_cast<const char *>(m_Key));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Takes the reading in Shift_JIS; the results and the double meaning of -1 are those of the UTF-16
// form.
int QWTray::CmpYomi(const uint8_t *reading) {
  if (!reading) return -1;
  uint8_t key[kKeyMax + 1];
  const int16_t len = LenBcsN(reading, 64);
  const int16_t n = Ays() ? MbsToAys(reading, len, key, kKeyMax) : MbsToSbs(reading, len, key, kKeyMax);
  if (n < 0 || (len && n == 0)) return -1;
  key[n] = 0;
  const int c = std::strcmp(reinterpret_cast<const char *>(key), reinterpret_cast<const char *>(m_Key));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

QELStatus QWTray::GetYomiStr(uint16_t *buffer, uint16_t size) {
  if (!buffer || !size) return QS_BadArgument;
  return YomiToWcs(buffer, size, 0) > 0 ? QS_Success : QS_Failed;
}

QELStatus QWTray::GetYomiStr(uint8_t *buffer, uint16_t size) {
  if (!buffer || !size) return QS_BadArgument;
  buffer[0] = 0;
  if (!m_nKeyLen || size < 2) return QS_Failed;
  const int16_t cap = static_cast<int16_t>(size - 1 > 0x7FFF ? 0x7FFF : size - 1);
  const int16_t n = Ays() ? AysToMbsExt(m_Key, int16_t(m_nKeyLen), buffer, cap, 0)
                          : SbsToMbsExt(m_Key, int16_t(m_nKeyLen), buffer, cap, 0);
  if (n <= 0) {
    buffer[0] = 0;
    return QS_Failed;
  }
  buffer[n] = 0;
  return QS_Success;
}

QELStatus QWTray::GetHyokiStr(uint8_t *buffer, uint16_t size) {
  if (!buffer || !size) return QS_BadArgument;
  // The notation goes through UTF-16 here. SjisMax() must not pass 100, because max + 1 is given
  // as the size of this array.
  uint16_t text[101];
  const uint16_t max = SjisMax();
  QELStatus st = GetHyokiStr(text, uint16_t(max + 1));
  if (st) {
    buffer[0] = 0;
    return st;
  }
  return ToSjis(text, max, buffer, size);
}

// Does no range check of its own; GetHinshiStr first confirms that the code lies in 1 to
// NameCount(), so that count must agree with the table used here.
const char16_t *QWTray::Name(uint8_t code) const { return g_HinTblAt10[code]; }

QELStatus QWTray::GetHinshiStr(uint8_t code, uint16_t *buffer, uint16_t size) {
  if (!buffer || !size) return QS_BadArgument;
  if (code == 0 || code > NameCount()) {
    buffer[0] = 0;
    return QS_Failed;
  }
  CopyName(Name(code), buffer, size);
  return QS_Success;
}

QELStatus QWTray::GetHinshiStr(uint8_t code, uint8_t *buffer, uint16_t size) {
  if (!buffer || !size) return QS_BadArgument;
  // Room for 32 units and the terminator; a longer name is cut before the conversion.
  uint16_t name[33];
  QELStatus st = GetHinshiStr(code, name, 33);
  if (st) {
    buffer[0] = 0;
    return st;
  }
  return ToSjis(name, 32, buffer, size);
}

QELStatus QWTray::GetCommentStr(uint16_t *buffer, uint16_t size) {
  return buffer && size ? QS_NotImplemented : QS_BadArgument;
}

QELStatus QWTray::GetCommentStr(uint8_t *buffer, uint16_t size) {
  if (!buffer || !size) return QS_BadArgument;
  uint16_t text[101];
  const uint16_t max = SjisMax();
  // The status of the UTF-16 form is passed on with an empty buffer, so a caller sees
  // QS_NotImplemented or QS_NoData unchanged.
  QELStatus st = GetCommentStr(text, uint16_t(max + 1));
  if (st) {
    buffer[0] = 0;
    return st;
  }
  return ToSjis(text, max, buffer, size);
}

// ---- ATOK 8

const char16_t *QWTrayAt8::Name(uint8_t code) const { return g_HinTblAt8[code]; }

// The data is a varint byte count followed by that many bytes of words. A count larger than what
// is left fails.
QELStatus QWTrayAt8::Init(const uint8_t *key, const uint8_t *data, uint32_t length) {
  SetKey(key);
  m_pData = data;
  m_nDataLen = length;
  m_pFirst = m_pCur = m_pEnd = nullptr;
  if (!data) return QS_BadArgument;
  uint32_t total;
  const uint8_t *p = Varint(data, data + length, &total);
  if (!p || uint32_t(data + length - p) < total) return QS_Failed;
  m_pFirst = m_pCur = p;
  m_pEnd = p + total;
  // An unreadable first word is not an error: Init succeeds with the cursor at the end, as for an
  // empty list.
  if (m_pCur < m_pEnd && !SetAddress()) m_pCur = m_pEnd;
  return QS_Success;
}

// Splits the word at m_pCur: notation, control byte, then the parts its bits announce. No length
// is stored for the notation; it ends at the first byte below 0x20, which is the control byte.
// Shift_JIS bytes of double-byte characters are 0x40 or higher and cannot be taken for one. In 88
// 9F 10 the notation is two bytes and control 0x10 announces nothing, so the next word follows at
// once.
bool QWTrayAt8::SetAddress() {
  const uint8_t *p = m_pCur;
  const uint8_t *end = m_pEnd;
  if (p >= end) return false;
  // FF stands in place of a notation, as a marker one byte long.
  if (*p == 0xFF) {
    ++p;
  } else {
    while (p < end && *p >= 0x20) ++p;
  }
  if (p >= end || *p >= 0x20) return false;
  m_pCtrl = p;
  const uint8_t c = *p++;
  // Either low bit means that one part-of-speech byte follows, which GetHinshi reads as
  // m_pCtrl[1].
  if (c & 3) {
    if (!(p = Skip(p, end, 1))) return false;
  }
  m_pAfterHin = p;
  if (c & 8) {
    if (p >= end) return false;
    // Bit 0x40 of the first byte tells whether this part takes one byte or two.
    if (!(p = Skip(p, end, (*p & 0x40) ? 2 : 1))) return false;
  }
  // The length-prefixed block starts here when bit 2 is set; GetYorei reads it from this address.
  m_pAfterExtra = p;
  if (c & 4) {
    uint32_t len;
    if (!(p = Varint(p, end, &len)) || !(p = Skip(p, end, len))) return false;
  }
  m_pNext = p;
  return true;
}

QELStatus QWTrayAt8::NextWord() {
  if (!IsExist()) return QS_NoData;
  // m_pNext was set when SetAddress parsed the current word. If the next word cannot be parsed the
  // list ends there, since its length, and so the place of the word after it, is unknown.
  m_pCur = m_pNext;
  if (m_pCur >= m_pEnd || !SetAddress()) {
    m_pCur = m_pEnd;
    return QS_NoData;
  }
  return QS_Success;
}

uint16_t QWTrayAt8::GetWordType() {
  if (!IsExist()) return 0;
  // Control 0x10 gives 4 and so type 1; 0x18 gives 6 and so type 4.
  switch ((*m_pCtrl >> 2) & 7) {
    case 4: return 1;
    case 6: return 4;
    default: return 512;
  }
}

QELStatus QWTrayAt8::GetHyokiStr(uint8_t *buffer, uint16_t size) {
  if (!buffer || !size) return QS_BadArgument;
  buffer[0] = 0;
  if (!IsExist()) return QS_Failed;
  // Two forms hold no text of their own and are built from the reading: FF with kana 0, an empty
  // notation with kana 1.
  if (*m_pCur == 0xFF || m_pCur == m_pCtrl) {
    const int kana = *m_pCur == 0xFF ? 0 : 1;
    if (size < 2) return QS_Failed;
    const int16_t n = SbsToMbsExt(m_Key, int16_t(m_nKeyLen), buffer, int16_t(size - 1 > 0x7FFF ? 0x7FFF : size - 1), kana);
    if (n <= 0) {
      buffer[0] = 0;
      return QS_Failed;
    }
    buffer[n] = 0;
    return QS_Success;
  }
  // The notation is stored in Shift_JIS, so its bytes are copied without conversion.
  uint32_t n = uint32_t(m_pCtrl - m_pCur);
  if (n > uint32_t(size - 1)) n = size - 1;
  std::memcpy(buffer, m_pCur, n);
  buffer[n] = 0;
  return QS_Success;
}

QELStatus QWTrayAt8::GetHyokiStr(uint16_t *buffer, uint16_t size) {
  if (!buffer || !size) return QS_BadArgument;
  buffer[0] = 0;
  if (!IsExist()) return QS_Failed;
  if (*m_pCur == 0xFF || m_pCur == m_pCtrl)
    return YomiToWcs(buffer, size, *m_pCur == 0xFF ? 0 : 1) > 0 ? QS_Success : QS_Failed;
  const int16_t len = static_cast<int16_t>(m_pCtrl - m_pCur > 0x7FFF ? 0x7FFF : m_pCtrl - m_pCur);
  if (size < 2) return QS_Failed;
  const int16_t n = MbsToWcs(m_pCur, len, buffer, int16_t(size - 1 > 0x7FFF ? 0x7FFF : size - 1));
  if (n <= 0) {
    buffer[0] = 0;
    return QS_Failed;
  }
  buffer[n] = 0;
  return QS_Success;
}

// The low two bits of the control byte choose how the byte after it is read. With 0 there is no
// such byte and the code is 1. Values without a case add nothing, so the result can be 0 for a
// word that exists.
uint16_t QWTrayAt8::GetHinshi(uint8_t *codes) {
  if (!codes || !IsExist()) return 0;
  Codes c{codes};
  const uint8_t ctrl = *m_pCtrl;
  const uint8_t kind = ctrl & 3;
  const uint8_t b = kind ? m_pCtrl[1] : 0;
  switch (kind) {
    case 0:
      c.Add(1);
      break;
    case 1:
      switch (b & 0x70) {
        case 0x10:
        case 0x50: c.Add(29); break;
        case 0x20:
          switch (b & 15) {
            case 1:
            case 3: c.Add(17); break;
            case 2: c.Add(26); break;
            case 4: c.Add(18); break;
            case 5: c.Add(19); break;
            case 7: c.Add(20); break;
            case 9:
            case 14: c.Add(25); break;
            case 10: c.Add(21); break;
            case 11: c.Add(22); break;
            case 12: c.Add(23); break;
            case 13: c.Add(24); break;
            default: break;
          }
          break;
        case 0x30: c.Add(27); break;
        case 0x40: c.Add(28); break;
        case 0x60: c.Add(30); break;
        default: break;
      }
      break;
    case 2:
      // Up to 0x3F the low four bits are flags that can combine: 0x0C gives codes 2 and 3.
      if (b <= 0x3F) {
        if (b & 8) c.Add(2);
        if (b & 4) c.Add(3);
        if (b & 2) c.Add(4);
        if (b & 1) c.Add(5);
      } else if (b <= 0x7F) {
        c.Add(31);
      } else if (b >= 0x81 && b <= 0x87) {
        // Indexed from 0x81, so 0x81 gives 11 and 0x85 gives 9. The range test above must match
        // the seven entries.
        static const uint8_t kRow[] = {11, 12, 13, 14, 9, 10, 16};
        c.Add(kRow[b - 0x81]);
      } else if (b >= 0xC0) {
        c.Add(5);
      }
      break;
    default: {
      // Bit 3 changes the meaning of the lower three: without it they are separate flags, so 6
      // gives 29 and 30; with it they select a row, so 0x0B takes row 3 and gives 7 and 32. Zeros
      // only pad the shorter rows.
      const uint8_t n = b & 15;
      if (!(n & 8)) {
        if (n & 4) c.Add(29);
        if (n & 2) c.Add(30);
        if (n & 1) c.Add(32);
      } else {
        static const uint8_t kRows[8][3] = {{1}, {8}, {7}, {7, 32}, {6}, {6, 32}, {6, 30}, {6, 30, 32}};
        for (uint8_t code : kRows[n - 8])
          if (code) c.Add(code);
      }
      if (b & 0x10) c.Add(33);
      if (b >= 0x40) c.Add(15);
      break;
    }
  }
  return c.n;
}

// Copies the control byte and, if present, the part-of-speech byte. Too small a buffer gets
// nothing and 0 is returned, with no partial copy.
uint16_t QWTrayAt8::GetHinshiBin(uint8_t *buffer, uint16_t size) {
  if (!buffer || !IsExist()) return 0;
  const uint16_t n = (*m_pCtrl & 3) ? 2 : 1;
  if (size < n) return 0;
  std::memcpy(buffer, m_pCtrl, n);
  return n;
}

QELStatus QWTrayAt8::GetCommentStr(uint16_t *buffer, uint16_t size) {
  return buffer && size ? QS_NotImplemented : QS_BadArgument;
}

QELStatus QWTrayAt8::GetCommentStr(uint8_t *buffer, uint16_t size) {
  return buffer && size ? QS_NotImplemented : QS_BadArgument;
}

// Returns a pointer into the dictionary data, not a copy, and adds no terminator, so the caller
// needs length to know where the block ends.
const uint8_t *QWTrayAt8::GetYorei(uint16_t *length) {
  if (length) *length = 0;
  if (!IsExist() || !(*m_pCtrl & 4)) return nullptr;
  uint32_t len;
  const uint8_t *p = Varint(m_pAfterExtra, m_pNext, &len);
  if (!p) return nullptr;
  if (length) *length = uint16_t(len);
  return p;
}

// ---- ATOK 10

QELStatus QWTrayAt10::Init(const uint8_t *key, const uint8_t *data, uint32_t length) {
  SetKey(key);
  m_pData = data;
  m_nDataLen = length;
  m_pFirst = m_pCur = m_pEnd = m_pGi = nullptr;
  if (!data) return QS_BadArgument;
  if (length < 2) return QS_Failed;
  // The list begins with its byte count as a big-endian word; 2 is added because the count does
  // not include itself.
  const uint32_t total = ZvLoadBE16(data);
  if (length < total + 2) return QS_Failed;
  m_pFirst = data + 2;
  m_pEnd = m_pFirst + total;
  // Parse steps over an FF after a word, so only one standing before the first word has to be
  // passed here.
  if (m_pFirst < m_pEnd && *m_pFirst == 0xFF) ++m_pFirst;
  m_pCur = m_pFirst;
  const uint8_t *n, *g, *next;
  uint16_t nl;
  // Parse moves nothing; this call merely tests that the first word can be read, and the outputs
  // are discarded.
  if (m_pCur < m_pEnd && !Parse(&n, &nl, &g, &next)) m_pCur = m_pEnd;
  return QS_Success;
}

// Measures the word at m_pCur without changing the cursor. Order: notation with its length, three
// fixed bytes, fields announced by the first of these, then those announced by the second. The
// outputs are complete only when it returns true.
bool QWTrayAt10::Parse(const uint8_t **notation, uint16_t *notationLen, const uint8_t **gi,
                       const uint8_t **next) const {
  const uint8_t *end = m_pEnd;
  uint32_t len;
  const uint8_t *p = ByteLen(m_pCur, end, &len);
  if (!p) return false;
  *notation = p;
  *notationLen = uint16_t(len);
  if (!(p = Skip(p, end, len))) return false;
  *gi = p;
  if (!(p = Skip(p, end, 3))) return false;
  const uint8_t a = (*gi)[0], b = (*gi)[1];
  // Field sizes for bits 7 to 0; a zero marks a bit that is a mere flag. With a = 0x22, bits 5 and
  // 1 skip 1 + 2 bytes. GetHyokiStr repeats these sizes to find the field of bit 1, so both must
  // change together.
  static const uint8_t kA[8] = {0, 0, 1, 2, 2, 1, 2, 1};  // bits 7..0
  for (int i = 0; i < 8; ++i)
    if ((a & (0x80 >> i)) && !(p = Skip(p, end, kA[i]))) return false;
  if ((b & 0x80) && !(p = Skip(p, end, 4))) return false;
  // Bits 3 to 0 each announce a block with a varint length, stored in this order.
  for (int bit = 3; bit >= 0; --bit)
    if (b & (1 << bit)) {
      if (!(p = Varint(p, end, &len)) || !(p = Skip(p, end, len))) return false;
    }
  if (p < end && *p == 0xFF) ++p;
  *next = p;
  return true;
}

const uint8_t *QWTrayAt10::GetHinshiPtr() {
  if (!IsExist()) return nullptr;
  // The address is kept in m_pGi after the first parse. Whatever moves m_pCur must reset it, as
  // Init and NextWord do, or the grammar of an earlier word would be returned.
  if (!m_pGi) {
    const uint8_t *n, *next;
    uint16_t nl;
    if (!Parse(&n, &nl, &m_pGi, &next)) m_pGi = nullptr;
  }
  return m_pGi;
}

QELStatus QWTrayAt10::NextWord() {
  if (!IsExist()) return QS_NoData;
  const uint8_t *n, *g, *next;
  uint16_t nl;
  m_pGi = nullptr;
  // The first parse finds where the current word ends; the second, below, makes sure that the next
  // one can be read before the cursor rests on it.
  if (!Parse(&n, &nl, &g, &next)) {
    m_pCur = m_pEnd;
    return QS_NoData;
  }
  m_pCur = next;
  if (m_pCur >= m_pEnd || !Parse(&n, &nl, &g, &next)) {
    m_pCur = m_pEnd;
    return QS_NoData;
  }
  return QS_Success;
}

uint16_t QWTrayAt10::GetWordType() {
  const uint8_t *gi = GetHinshiPtr();
  if (!gi) return 0;
  // Bit 0x40 is tested first and wins when both bits are set.
  if (gi[0] & 0x40) return 4;
  if (gi[0] & 0x80) return 1;
  return 512;
}

QELStatus QWTrayAt10::GetHyokiStr(uint16_t *buffer, uint16_t size) {
  if (!buffer || !size) return QS_BadArgument;
  buffer[0] = 0;
  const uint8_t *notation, *gi, *next;
  uint16_t len;
  if (!IsExist() || !Parse(&notation, &len, &gi, &next)) return QS_Failed;
  // An empty notation and a single zero byte both stand for the reading, with kana 1 and 0 in
  // turn.
  if (len == 0) return YomiToWcs(buffer, size, 1) > 0 ? QS_Success : QS_Failed;
  if (len == 1 && notation[0] == 0) return YomiToWcs(buffer, size, 0) > 0 ? QS_Success : QS_Failed;
  int drop = -1;
  if (gi[0] & 0x02) {  // a.1: the drop field, after a.5, a.4, a.3, a.2 fields
    // Starts after the three fixed bytes and adds the fields present before this one. For gi[0] =
    // 0x22 the offset is 3 + 1 = 4; a byte 0x81 there drops unit 1 of the notation.
    uint32_t off = 3;
    if (gi[0] & 0x20) off += 1;
    if (gi[0] & 0x10) off += 2;
    if (gi[0] & 0x08) off += 2;
    if (gi[0] & 0x04) off += 1;
    if (gi[off] & 0x80) drop = gi[off] & 7;
  }
  return BeToHost(notation, len / 2u, drop, buffer, size) ? QS_Success : QS_Failed;
}

uint16_t QWTrayAt10::GetHinshi(uint8_t *codes) {
  const uint8_t *gi = GetHinshiPtr();
  if (!codes || !gi) return 0;
  Codes c{codes};
  const uint8_t a = gi[0];
  const uint8_t pos = gi[2];
  // The field of bit 5 comes first after the three fixed bytes, so when present it is at gi[3].
  const uint8_t detail = (a & 0x20) ? gi[3] : 0;
  switch (pos) {
    case 17: c.Add(1); break;
    case 18: ProperNouns(detail, c); break;
    // Neighbouring values map by a fixed distance: 26 to 29 become 9 to 12. The later ranges work
    // alike, 49 to 53 becoming 14 to 18.
    case 26: case 27: case 28: case 29: c.Add(uint8_t(pos - 17)); break;
    case 30: c.Add(1); c.Add(14); break;
    case 33: c.Add(13); break;
    case 49: case 50: case 51: case 52: case 53: c.Add(uint8_t(pos - 35)); break;
    case 65: case 66: c.Add(uint8_t(pos - 46)); break;
    case 67:
    case 68:
      // The basic code comes first and the suffix codes follow: 67 with detail 0x30 gives 21, 36
      // and 39.
      c.Add(pos == 67 ? 21 : 22);
      if (a & 0x20) SuffixNibble(detail, true, c);
      break;
    case 81: Godan(detail, false, c); break;
    case 82: c.Add(33); break;
    case 83: c.Add(34); break;
    case 84: case 86: c.Add(35); break;
    case 85: c.Add(36); break;
    case 97: c.Add(37); break;
    case 98: c.Add(38); break;
    case 113: c.Add(39); break;
    case 114: c.Add(40); break;
    case 129: c.Add(41); break;
    default: break;
  }
  return c.n;
}

uint16_t QWTrayAt10::GetHinshiBin(uint8_t *buffer, uint16_t size) {
  const uint8_t *gi = GetHinshiPtr();
  if (!buffer || !gi) return 0;
  // The detail byte is included when present, since GetHinshi needs it to tell some codes apart.
  const uint16_t n = (gi[0] & 0x20) ? 4 : 3;
  if (size < n) return 0;
  std::memcpy(buffer, gi, n);
  return n;
}

QELStatus QWTrayAt10::GetCommentStr(uint16_t *buffer, uint16_t size) {
  return buffer && size ? QS_NotImplemented : QS_BadArgument;
}

// ---- ATOK 12 to 30 and the current generation

QELStatus QWTrayAt12::Init(const uint8_t *key, const uint8_t *data, uint32_t length) {
  // The data holds a flag byte, a varint word count and the words, with an optional index table at
  // the very end. State from an earlier list is reset before the first return, so a failed Init
  // leaves no old word behind.
  SetKey(key);
  m_pData = data;
  m_nDataLen = length;
  m_pFirst = m_pCur = m_pEnd = m_pTable = nullptr;
  m_bParsed = false;
  m_nCount = m_nIndex = 0;
  m_nFlags = 0;
  if (!data) return QS_BadArgument;
  const uint8_t *end = data + length;
  if (!length) return QS_Failed;
  m_nFlags = data[0];
  uint32_t count;
  const uint8_t *p = Varint(data + 1, end, &count);
  if (!p) return QS_Failed;
  m_nCount = uint16_t(count);
  m_pFirst = m_pCur = p;
  m_pEnd = end;
  if (m_nFlags & 0x40) {
    // The table is a zero byte, the count in one byte, then two bytes per word. For 3 words it
    // takes 8 bytes: end[-8] must be 0 and end[-7] must be 3. Counts from 256 up do not fit the
    // count byte.
    const uint32_t tableLen = 2 * count + 2;
    if (count < 256 && uint32_t(end - p) >= tableLen && end[-int32_t(tableLen)] == 0 &&
        end[-int32_t(tableLen) + 1] == count) {
      // Ends the words where the table starts, so that Parse cannot read table entries as a word.
      m_pEnd = end - tableLen;
      m_pTable = m_pEnd + 2;
    } else {
      // Without a matching table the flag is cleared and the data up to the end is taken as words,
      // none of them deleted.
      m_nFlags &= uint8_t(~0x40);
    }
  }
  if (!m_nCount) return QS_Success;
  if (!Parse(m_pCur, &m_Word)) {
    // Here the end of the list is marked by the index reaching the count, and Init still reports
    // success.
    m_nIndex = m_nCount;
    return QS_Success;
  }
  m_bParsed = true;
  if (m_pTable) {
    // Finds the lowest word number whose entry lacks the deleted bit 0x8000. With entries 8000,
    // 0001 and 0002 it is 1, so the cursor must leave word 0. If it stays at m_nCount, no word is
    // left.
    uint16_t first = m_nCount;
    for (uint16_t i = 0; i < m_nCount; ++i) {
      const uint16_t e = ZvLoadBE16(m_pTable + 2 * i);
      if (!(e & 0x8000) && e < first) first = e;
    }
    if (first >= m_nCount) {
      m_nIndex = m_nCount;
    } else if (first != 0) {
      // Back at word 0: one step lands on the first word that is not deleted.
      NextWord();
    }
  }
  return QS_Success;
}

// An entry carries the word's number in its low 15 bits, and its place in the table need not match
// that number, so the table is searched.
bool QWTrayAt12::Deleted(uint16_t index) const {
  if (!m_pTable) return false;
  for (uint16_t i = 0; i < m_nCount; ++i) {
    const uint16_t e = ZvLoadBE16(m_pTable + 2 * i);
    if ((e & 0x8000) && (e & 0x7FFF) == index) return true;
  }
  return false;
}

// Fills w from the word at the given address and changes nothing else. w is only partly filled
// when it returns false, so callers then treat it as no word.
bool QWTrayAt12::Parse(const uint8_t *at, Word *w) const {
  const uint8_t *end = m_pEnd;
  uint32_t len;
  const uint8_t *p = Wide() ? Varint(at, end, &len) : ByteLen(at, end, &len);
  if (!p) return false;
  w->notation = p;
  w->notationLen = uint16_t(len);
  if (!(p = Skip(p, end, len))) return false;
  if (Current()) {
    if (p >= end) return false;
    // In this layout the grammar part has its own length byte, which may be below 2; readers check
    // giLen before they use gi[1].
    const uint8_t l = *p++;
    w->gi = p;
    w->giLen = l;
    if (!(p = Skip(p, end, l))) return false;
  } else {
    w->gi = p;
    if (!(p = Skip(p, end, 2))) return false;
    // Sizes of the fields for flag bits 7 to 1, after two fixed bytes: flags 0x90 make 2 + 1 + 3 =
    // 6 bytes. SkipGI has the same table, and the two must agree.
    static const uint8_t kSize[7] = {1, 2, 2, 3, 3, 1, 1};
    for (int i = 0; i < 7; ++i)
      if ((w->gi[0] & (0x80 >> i)) && !(p = Skip(p, end, kSize[i]))) return false;
    w->giLen = uint16_t(p - w->gi);
  }
  w->egi = p;
  if (!(p = Skip(p, end, 2))) return false;
  const uint16_t f = ZvLoadBE16(w->egi);
  // Field 1 is the top bit of the flag word. Fields 1 to 3 are flags without data, 4 to 6 have
  // fixed sizes, and the rest begin with a varint length. Flags 0x1800 announce fields 4 and 5,
  // making egiLen 2 + 1 + 2 = 5.
  for (int field = 1; field <= 16; ++field) {
    if (!(f & (0x8000 >> (field - 1)))) continue;
    if (field <= 3) continue;
    if (field == 4) p = Skip(p, end, 1);
    else if (field == 5) p = Skip(p, end, 2);
    else if (field == 6) p = Skip(p, end, 4);
    else if ((p = Varint(p, end, &len))) p = Skip(p, end, len);
    if (!p) return false;
  }
  w->egiLen = uint16_t(p - w->egi);
  // The FF after a word is passed over but not counted in egiLen.
  if (p < end && *p == 0xFF) ++p;
  w->next = p;
  return true;
}

// Parses the current word at most once per move; m_bParsed must be cleared whenever m_pCur
// changes. The pointer leads into the cursor's own m_Word, so its contents change with the next
// step.
const QWTrayAt12::Word *QWTrayAt12::Cur() {
  if (!IsExist()) return nullptr;
  if (!m_bParsed) {
    if (!Parse(m_pCur, &m_Word)) return nullptr;
    m_bParsed = true;
  }
  return &m_Word;
}

// Deleted words are still in the data and have to be parsed to find where the next one starts.
// m_nIndex counts them too, which keeps it in step with the numbers in the table.
QELStatus QWTrayAt12::NextWord() {
  for (;;) {
    if (m_nIndex >= m_nCount) return QS_NoData;
    const Word *w = Cur();
    if (!w) {
      m_nIndex = m_nCount;
      return QS_NoData;
    }
    m_pCur = w->next;
    m_bParsed = false;
    ++m_nIndex;
    if (m_nIndex >= m_nCount || m_pCur >= m_pEnd || !Cur()) {
      m_nIndex = m_nCount;
      return QS_NoData;
    }
    if (!Deleted(m_nIndex)) return QS_Success;
  }
}

QELStatus QWTrayAt12::GoToWord(uint16_t index) {
  if (index == m_nIndex) return QS_Success;
  return QWTray::GoToWord(index);
}

namespace {

// Field n (1-7) of grammar information gi (flag byte, part-of-speech byte, fields); null
// when absent or outside len.
const uint8_t *SkipGI(const uint8_t *gi, uint16_t len, int n) {
  // Adds up the fields present before field n. For flags 0x88 and n = 5 only field 1 comes before,
  // so the offset is 2 + 1 = 3 and len must be at least 6 to hold the field's three bytes.
  if (len < 2 || n < 1 || n > 7) return nullptr;
  static const uint8_t kSize[7] = {1, 2, 2, 3, 3, 1, 1};
  const uint8_t f = gi[0];
  uint32_t off = 2;
  for (int i = 1; i < n; ++i)
    if (f & (0x80 >> (i - 1))) off += kSize[i - 1];
  if (!(f & (0x80 >> (n - 1))) || off + kSize[n - 1] > len) return nullptr;
  return gi + off;
}

// Field n (1-16) of extended information; null when absent. Lengths were checked when the
// word was parsed.
const uint8_t *SkipEGI(const uint8_t *egi, uint16_t len, int n) {
  // Walks the fields with the same sizes as Parse. For a field with a length prefix the result
  // points at the prefix, not the contents, so the caller must read the length itself.
  if (len < 2) return nullptr;
  const uint16_t f = ZvLoadBE16(egi);
  const uint8_t *p = egi + 2, *end = egi + len;
  for (int field = 1; field <= 16 && p; ++field) {
    const bool present = f & (0x8000 >> (field - 1));
    if (field == n) return present && p < end ? p : nullptr;
    if (!present || field <= 3) continue;
    uint32_t l;
    if (field == 4) p = Skip(p, end, 1);
    else if (field == 5) p = Skip(p, end, 2);
    else if (field == 6) p = Skip(p, end, 4);
    else if ((p = Varint(p, end, &l))) p = Skip(p, end, l);
  }
  return nullptr;
}

}  // namespace

uint16_t QWTrayAt12::GetWordType() {
  const Word *w = Cur();
  if (!w) return 0;
  // The high byte of the extended flag word: 0x80 is field 1 and 0x20 is field 3, both flags
  // without data. Field 3 is tested first and wins.
  const uint8_t e0 = w->egi[0];
  if (e0 & 0x20) return 4;
  if (e0 & 0x80) return 1;
  if (const uint8_t *f5 = SkipGI(w->gi, w->giLen, 5)) {
    if (Wide() ? (f5[1] & 0x20) : (f5[1] & 0x18)) return 0;
  }
  return 512;
}

QELStatus QWTrayAt12::GetHyokiStr(uint16_t *buffer, uint16_t size) {
  if (!buffer || !size) return QS_BadArgument;
  buffer[0] = 0;
  const Word *w = Cur();
  if (!w) return QS_Failed;
  if (w->notationLen == 0) return YomiToWcs(buffer, size, 1) > 0 ? QS_Success : QS_Failed;
  if (w->notationLen == 1 && w->notation[0] == 0) return YomiToWcs(buffer, size, 0) > 0 ? QS_Success : QS_Failed;
  int drop = -1;
  // The field's top bit switches the drop on and the low three bits give the unit: 0x82 leaves out
  // unit 2, the third.
  if (const uint8_t *f5 = SkipEGI(w->egi, w->egiLen, 5))
    if (f5[0] & 0x80) drop = f5[0] & 7;
  return BeToHost(w->notation, w->notationLen / 2u, drop, buffer, size) ? QS_Success : QS_Failed;
}

uint16_t QWTrayAt12::GetHinshi(uint8_t *codes) {
  const Word *w = Cur();
  if (!codes || !w) return 0;
  // The current generation stores the code itself, so it goes out unmapped and alone.
  if (Current()) {
    if (w->giLen < 2) return 0;
    codes[0] = w->gi[1];
    return 1;
  }
  Codes c{codes};
  const uint8_t pos = w->gi[1];
  // Field 1 follows the two fixed bytes directly, so the detail is gi[2] when its flag is set.
  const uint8_t detail = (w->gi[0] & 0x80) ? w->gi[2] : 0;
  const uint16_t v = m_nVersion;
  switch (pos) {
    case 1: c.Add(1); break;
    case 2: ProperNouns(detail, c); break;
    // These values go up in twos: 8, 10, 12 and 14 become 9, 10, 11 and 12. The range from 64
    // works alike, with 70 becoming 18.
    case 8: case 10: case 12: case 14: c.Add(uint8_t(9 + (pos - 8) / 2)); break;
    case 16: c.Add(14); break;
    case 17: c.Add(1); c.Add(14); break;
    case 32: c.Add(13); break;
    case 64: case 66: case 68: case 70: c.Add(uint8_t(15 + (pos - 64) / 2)); break;
    case 96: c.Add(19); break;
    case 98: c.Add(20); break;
    case 100:
      // Two low flags and the high nibble add up: detail 0x13 gives 21, 22 and 39.
      if (detail & 1) c.Add(21);
      if (detail & 2) c.Add(22);
      SuffixNibble(detail, false, c);
      break;
    case 128: Godan(detail, v >= QDA_ATOK20, c); break;
    case 130: c.Add(33); break;
    case 132: c.Add(34); break;
    case 134: case 138: c.Add(35); break;
    case 136: c.Add(36); break;
    case 160: c.Add(37); break;
    case 162: c.Add(38); break;
    case 192: c.Add(39); break;
    case 194: c.Add(40); break;
    case 224: c.Add(41); break;
    // Values tied to a later version add no code when the dictionary is older; the same holds for
    // the version tests below.
    case 225: if (v >= QDA_ATOK18) c.Add(70); break;
    case 226: if (v >= QDA_ATOK20) c.Add(74); break;
    case 240:
      if (v >= QDA_ATOK14) {
        switch (detail) {
          case 2: c.Add(46); break;
          case 3: c.Add(47); break;
          case 5: c.Add(48); break;
          case 7: c.Add(51); break;
          case 8: c.Add(52); break;
          case 9: c.Add(54); break;
          case 10: c.Add(50); break;
          case 15: c.Add(49); break;
          case 16: c.Add(53); break;
          default: break;
        }
      }
      break;
    case 241:
      if (v >= QDA_ATOK14) {
        switch (detail) {
          case 1: c.Add(67); break;
          case 2: c.Add(55); break;
          case 3: c.Add(56); break;
          case 4: c.Add(57); break;
          case 5: c.Add(59); break;
          case 6: c.Add(61); break;
          case 7: c.Add(63); break;
          case 8: c.Add(64); break;
          case 9: c.Add(66); break;
          case 10: c.Add(62); break;
          case 14: c.Add(58); break;
          case 15: c.Add(60); break;
          case 16: c.Add(65); break;
          default: break;
        }
      }
      break;
    case 242: case 243: if (v >= QDA_ATOK14) c.Add(uint8_t(68 + pos - 242)); break;
    case 244: case 245: case 246: case 247: if (v >= QDA_ATOK14) c.Add(uint8_t(42 + pos - 244)); break;
    default: break;
  }
  return c.n;
}

uint16_t QWTrayAt12::GetHinshiBin(uint8_t *buffer, uint16_t size) {
  const Word *w = Cur();
  if (!buffer || !w) return 0;
  // The current generation copies the whole grammar part; others copy the two fixed bytes and the
  // detail byte if present.
  uint16_t n = Current() ? w->giLen : uint16_t((w->gi[0] & 0x80) ? 3 : 2);
  if (size < n) return 0;
  std::memcpy(buffer, w->gi, n);
  return n;
}

QELStatus QWTrayAt12::GetCommentStr(uint16_t *buffer, uint16_t size) {
  if (!buffer || !size) return QS_BadArgument;
  buffer[0] = 0;
  if (m_nVersion < QDA_ATOK14) return QS_NotImplemented;
  const Word *w = Cur();
  if (!w) return QS_NoData;
  // Field 12 is a block with a length prefix. Its end replaces the end of the extended information
  // below, so the reads that follow stay within the block.
  const uint8_t *f = SkipEGI(w->egi, w->egiLen, 12);
  if (!f) return QS_NoData;
  const uint8_t *end = w->egi + w->egiLen;
  uint32_t len, v;
  const uint8_t *p = Varint(f, end, &len);
  if (!p || uint32_t(end - p) < len) return QS_NoData;
  end = p + len;
  // A zero first byte means that the block has no entry to read.
  if (p >= end || *p == 0) return QS_NoData;
  ++p;
  if (!(p = Varint(p, end, &v)) || !(p = Skip(p, end, 1)) || p >= end) return QS_NoData;
  if (!(*p++ & 0x02)) return QS_NoData;
  // The text length is a varint in the wide layout and otherwise one plain byte, here without the
  // 255 escape of ByteLen. It counts bytes, hence the halving below.
  if (Wide()) {
    p = Varint(p, end, &len);
  } else if (p < end) {
    len = *p++;
  } else {
    p = nullptr;
  }
  if (!p || uint32_t(end - p) < len) return QS_NoData;
  const uint16_t n = BeToHost(p, len / 2u, -1, buffer, size);
  // An empty text is QS_Failed in the wide layout but a successful empty string in the others.
  return (Wide() && !n) ? QS_Failed : QS_Success;
}
