// Word grammar information.
#include "qelgi.h"

#include "qelreader.h"
#include "qelstr.h"

namespace {

// The item at *pos; false at the terminator 255 or the end of the data.
bool NextItem(const uint8_t *gi, uint16_t length, uint16_t *pos, uint16_t *start, uint16_t *end) {
  // In an item, bit 7 set means another byte follows; the byte with bit 7 clear is the last. The
  // bytes B0 80 80 81 05 FF are one item, 0 to 5, then the terminator. 255 counts as terminator
  // only where an item would start.
  uint16_t p = *pos;
  if (p >= length || gi[p] == 0xFF) return false;
  *start = p;
  while (p < length && (gi[p] & 0x80)) ++p;
  // When the data ends inside an item, end stays at length, so the item is cut and its last byte
  // may still have bit 7 set.
  if (p < length) ++p;  // the last byte of the item
  *end = p;
  *pos = p;
  return true;
}

// Tells how the bytes after the class byte are divided into values and concept numbers.
enum Layout { kVerb, kSimple, kNoun, kName, kSuffix, kCounter };

Layout LayoutOf(uint8_t c) {
  if (c >= 1 && c <= 35) return kVerb;
  // Must come before the next test, whose range 36-79 includes 65-70.
  if (c >= 65 && c <= 70) return kName;
  if (c >= 36 && c <= 79) return kNoun;
  if (c >= 92 && c <= 94) return kSuffix;
  if (c == 95) return kCounter;
  return kSimple;
}

// Concept numbers after the continued byte at q (item-relative) of the item reader.
void Concepts(const QByteReader &rd, size_t q, QGrmInf *inf) {
  uint8_t b;
  // Bit 7 of the byte before the list says whether concepts follow at all.
  if (!rd.U8(q, &b) || !(b & 0x80)) return;
  size_t p = q + 1;
  // At most eight numbers are kept; further ones in the item are dropped.
  while (inf->m_nGaiNum < 8) {
    uint16_t v;
    size_t next;
    if (!rd.GetV16N(p, 2, &v, &next)) return;
    inf->m_nGainen[inf->m_nGaiNum++] = v;
    uint8_t last = 0;
    rd.U8(next - 1, &last);
    // Bit 7 of a number's last byte announces another number, so a clear bit ends the list
    // together with the item.
    if (!(last & 0x80)) return;
    p = next;
  }
}

// Values of an item [start, end) into inf.
void DecodeValues(const uint8_t *gi, uint16_t start, uint16_t end, QGrmInf *inf) {
  // The reader covers just this item, so a value cannot run into the next one. Offsets count from
  // the class byte at 0, with the first value byte at 1.
  QByteReader rd(gi + start, static_cast<size_t>(end - start));
  uint8_t b1 = 0, b;
  bool has1 = rd.U8(1, &b1);
  switch (LayoutOf(inf->m_nClass)) {
    case kVerb:
      if (!has1) return;
      inf->m_nValue = b1 & 0x7F;
      if (b1 & 0x80) {
        uint32_t v;
        size_t next;
        // Takes up to four bytes from offset 2. Only if all four were used (next is 6) and the
        // last is continued do the bytes from 6 extend m_nValue from bit 8 upward, leaving the
        // form bits below untouched.
        if (rd.GetV32N(2, 4, &v, &next)) {
          inf->m_nValue2 = v;
          uint16_t more;
          if (next == 6 && rd.U8(5, &b) && (b & 0x80) && rd.GetV16N(6, 2, &more))
            inf->m_nValue |= static_cast<uint32_t>(more) << 8;
        }
      }
      return;
    case kSimple:
      if (has1) inf->m_nValue = b1 & 0x7F;
      return;
    case kNoun:
      if (!has1) return;
      inf->m_nValue = b1 & 0x7F;
      if ((b1 & 0x80) && rd.U8(2, &b)) {
        // The second byte fills bits 8-14: bytes 81 02 give 0x0201. Its bit 7 is not part of the
        // value but announces the concepts.
        inf->m_nValue |= static_cast<uint32_t>(b & 0x7F) << 8;
        Concepts(rd, 2, inf);
      }
      return;
    case kName: {
      if (!has1) {
        // A name item without value bytes gets a default concept: 4 for class 65, 1 for classes
        // 66-70.
        inf->m_nGainen[0] = inf->m_nClass == 65 ? 4 : 1;
        inf->m_nGaiNum = 1;
        return;
      }
      uint16_t v;
      if (rd.GetV16N(1, 2, &v)) inf->m_nValue = v;
      // Offset 2 is right for a two-byte value. A one-byte value ends the item, so this finds no
      // byte there and adds nothing.
      Concepts(rd, 2, inf);
      return;
    }
    case kSuffix:
      if (!has1) return;
      inf->m_nValue = b1 & 0x7F;
      if ((b1 & 0x80) && rd.U8(2, &b)) {
        // Unlike the noun layout, the second byte goes to m_nValue2, where Codes takes it as a
        // character code.
        inf->m_nValue2 = b & 0x7F;
        Concepts(rd, 2, inf);
      }
      return;
    case kCounter: {
      uint32_t v;
      size_t next;
      if (!rd.GetV32N(1, 5, &v, &next)) return;
      inf->m_nValue = v;
      // Goes on only if the first value used all five bytes and the last of them is continued.
      if (next != 6 || !rd.U8(5, &b) || !(b & 0x80) || !rd.U8(6, &b)) return;
      // m_nValue2 is put together from three parts: byte 6 at bit 24, bytes 7-8 at bit 8, byte 9
      // at bit 0. With 81, 80 82 and 31 it becomes 0x01000231, whose low byte is '1'. An item that
      // ends earlier leaves the lower parts 0.
      inf->m_nValue2 = static_cast<uint32_t>(b & 0x7F) << 24;
      if (!(b & 0x80)) return;
      uint16_t mid;
      if (!rd.GetV16N(7, 2, &mid, &next)) return;
      inf->m_nValue2 |= static_cast<uint32_t>(mid) << 8;
      if (next != 9 || !rd.U8(8, &b) || !(b & 0x80) || !rd.U8(9, &b)) return;
      inf->m_nValue2 |= b & 0x7F;
      Concepts(rd, 9, inf);
      return;
    }
  }
}

const uint16_t kAdjBase[] = {289, 177, 178, 179, 180, 181, 203, 290, 182, 183, 184};  // classes 36-46
const uint16_t kNounBase[] = {228, 211, 229, 230};                                   // classes 48-51

// Base code of a class with its first value; 0 for none.
uint16_t BaseCode(uint8_t c, uint32_t v) {
  // These classes lie eight codes apart, the base and seven forms: class 1 starts at 1, class 2 at
  // 9, class 10 at 73.
  if (c >= 1 && c <= 10) return static_cast<uint16_t>(8 * c - 7);
  switch (c) {
    case 11: return 81;
    case 12: return 87;
    case 13: return 93;
    case 14: return 97;
    case 15: return 105;
    case 16: return 113;
    case 17: return 121;
    case 18: return 122;
    case 19: return 130;
    case 20: return 136;
    case 21: return 140;
    case 22: return 141;
    case 23: return 147;
    case 24: return 153;
    case 25: return 158;
    case 26: return 163;
    // Classes 47 and 106 have a code only for the values 1 and 2, which is why QSetGI treats their
    // codes apart from its search.
    case 47: return v == 1 ? 330 : v == 2 ? 331 : 0;
    case 52: return 231;
    case 80: return 212;
    case 88: return 219;
    case 89: return 266;
    case 90: return 267;
    case 91: return 268;
    case 92: return 269;
    case 93: return 270;
    case 94: return 271;
    case 95: return 272;
    case 96: return 273;
    case 97:
    case 108:
    case 109:
    case 110: return 274;
    case 106: return v == 1 ? 283 : v == 2 ? 284 : 0;
    default: break;
  }
  // The remaining runs map classes to consecutive codes: 27-35 to 168-176, 53-79 to 232-258, 81-87
  // to 259-265 and 98-105 to 275-282.
  if (c >= 27 && c <= 35) return static_cast<uint16_t>(c + 141);
  if (c >= 36 && c <= 46) return kAdjBase[c - 36];
  if (c >= 48 && c <= 51) return kNounBase[c - 48];
  if (c >= 53 && c <= 79) return static_cast<uint16_t>(c + 179);
  if (c >= 81 && c <= 87) return static_cast<uint16_t>(c + 178);
  if (c >= 98 && c <= 105) return static_cast<uint16_t>(c + 177);
  return 0;
}

void Add(QGrmInf *inf, uint16_t code) {
  // Code 0 means none and is skipped; codes past the eighth are dropped. Class 52 can reach the
  // limit, since its base, three noun bits and eight adjective bits would make twelve.
  if (code && inf->m_nHinNum < 8) inf->m_nHinshi[inf->m_nHinNum++] = code;
}

// bits[i] = the code added for first-value bit i (0: none).
void AddBits(QGrmInf *inf, const uint16_t *codes, int n) {
  for (int i = 0; i < n; ++i)
    if (codes[i] && (inf->m_nValue >> i & 1)) Add(inf, codes[i]);
}

void AdjBits(QGrmInf *inf) {
  // Bits 8 and 11 come from the second value byte of the noun layout, so a one-byte value cannot
  // yield 204 or 210.
  static const uint16_t adj[12] = {205, 206, 207, 208, 209, 0, 0, 203, 204, 0, 0, 210};
  AddBits(inf, adj, 12);
}
void NounBits(QGrmInf *inf) {
  static const uint16_t noun[3] = {225, 226, 227};
  AddBits(inf, noun, 3);
}

void Codes(QGrmInf *inf) {
  uint8_t c = inf->m_nClass;
  uint16_t base = BaseCode(c, inf->m_nValue);
  if (!base) return;
  // The base goes in first because FirstCode returns entry 0 as the code of the word. A class
  // without a base gets no codes.
  Add(inf, base);
  // Bit fromBit stands for code first, the next bit for first + 1, and so on.
  auto range = [&](int fromBit, int toBit, uint16_t first) {
    for (int b = fromBit; b <= toBit; ++b)
      if (inf->m_nValue >> b & 1) Add(inf, static_cast<uint16_t>(first + b - fromBit));
  };
  if ((c >= 1 && c <= 10) || (c >= 14 && c <= 16) || c == 18) {
    // Class 2 with value 5 (bits 0 and 2) gets 9, 10 and 12.
    range(0, 6, static_cast<uint16_t>(base + 1));
  } else if (c == 11) {
    static const uint16_t t[6] = {82, 83, 0, 84, 85, 86};
    AddBits(inf, t, 6);
  } else if (c == 12) {
    static const uint16_t t[6] = {88, 89, 90, 0, 91, 92};
    AddBits(inf, t, 6);
  } else if (c == 13) {
    static const uint16_t t[5] = {94, 0, 0, 95, 96};
    AddBits(inf, t, 5);
  } else if (c == 19 || c == 22) {
    range(1, 5, static_cast<uint16_t>(base + 1));
  } else if (c == 20) {
    static const uint16_t t[6] = {0, 0, 0, 137, 138, 139};
    AddBits(inf, t, 6);
  } else if (c == 23 || c == 24) {
    range(1, c == 23 ? 4 : 3, static_cast<uint16_t>(base + 1));
    // Bit 6 lies apart from the run, yet its code follows directly: class 23 has 148-151 for bits
    // 1-4 and 152 for bit 6.
    if (inf->m_nValue >> 6 & 1) Add(inf, c == 23 ? 152 : 157);
  } else if (c == 25 || c == 26) {
    range(1, 4, static_cast<uint16_t>(base + 1));
  } else if (c >= 36 && c <= 46) {
    AdjBits(inf);
  } else if (c >= 48 && c <= 51) {
    NounBits(inf);
  } else if (c == 52) {
    NounBits(inf);
    AdjBits(inf);
  } else if (c == 80) {
    range(1, 5, 214);
  } else if (c == 88) {
    static const uint16_t t[6] = {0, 221, 222, 0, 223, 224};
    AddBits(inf, t, 6);
  } else if (c >= 92 && c <= 95) {
    // The low byte chooses a second code, as '1' gives 211. A low byte of 0 gives 228, and a
    // character not listed adds nothing.
    Add(inf, QGiClassCharCode(inf->m_nValue2 & 0xFF));
  }
}

// Decodes the item [start, end) as a word-class entry.
void Decode(const uint8_t *gi, uint16_t start, uint16_t end, QGrmInf *inf) {
  *inf = QGrmInf();
  inf->m_nClass = gi[start] & 0x7F;
  // Values have to be decoded before Codes runs, since the codes are chosen by their bits.
  DecodeValues(gi, start, end, inf);
  Codes(inf);
}

uint16_t FirstCode(const uint8_t *gi, uint16_t length, bool user) {
  if (!gi || !length) return 0;
  uint16_t pos = 0, s, e;
  if (!NextItem(gi, length, &pos, &s, &e)) return 0;
  uint8_t c = gi[s] & 0x7F;
  if (c < 1 || c > 111) return 0;
  // For user entries classes 1-3 share code 1 instead of their own bases 1, 9 and 17.
  if (user && c <= 3) return 1;
  QGrmInf inf;
  Decode(gi, s, e, &inf);
  return inf.m_nHinNum ? inf.m_nHinshi[0] : 0;
}

// Expansion of a guidance pattern.
struct Expansion {
  uint8_t code[64];
  uint16_t n = 0;
  // Refuses the code once 64 are held, leaving the expansion as it was; callers then give up on
  // the pattern.
  bool Append(uint8_t c) {
    if (n >= 64) return false;
    code[n++] = c;
    return true;
  }
};

}  // namespace

// The ASCII value of the character is a class number and the result is that class's base code: '$'
// is 36 and gives 289, 'P' is 80 and gives 212. 0 is treated like '0'. A new case must keep in
// step with BaseCode.
uint16_t QGiClassCharCode(uint32_t ch) {
  switch (ch) {
    case 0:
    case '0': return 228;
    case '$': return 289;
    case '%': return 177;
    case '&': return 178;
    case '+': return 290;
    case ',': return 182;
    case '-': return 183;
    case '1': return 211;
    case '3': return 230;
    case '4': return 231;
    case '5': return 232;
    case '7': return 234;
    case '9': return 236;
    case ';': return 238;
    case 'P': return 212;
    default: return 0;
  }
}

QELStatus QGiTbl::SetData(const uint8_t *gi, uint16_t length) {
  m_nCount = 0;
  if (!gi) return QS_Success;
  uint16_t pos = 0, s, e;
  while (NextItem(gi, length, &pos, &s, &e)) {
    uint8_t c = gi[s] & 0x7F;
    // A class above 111 ends the list, even if word classes follow it.
    if (c > 111) break;
    // Entries decoded before the table filled up remain usable despite the error result.
    if (m_nCount == QGI_MAXENTRY) return QS_BufferTooSmall;
    Decode(gi, s, e, &m_Inf[m_nCount++]);
  }
  return QS_Success;
}

uint16_t QGetGainenNo(const uint8_t *gi, uint16_t length) {
  // The number sits behind the class byte and two value bytes, so the first three must be
  // continued and at least five bytes present. This is the five-byte form QSetGI writes.
  if (!gi || length <= 4 || !(gi[0] & 0x80) || !(gi[1] & 0x80) || !(gi[2] & 0x80)) return 0;
  QByteReader rd(gi, length);
  uint16_t v = 0;
  rd.GetV16N(3, 2, &v);
  return v;
}

uint16_t QGiToHcode(const uint8_t *gi, uint16_t length, uint16_t *gainen) {
  if (gainen) *gainen = QGetGainenNo(gi, length);
  return FirstCode(gi, length, false);
}

uint16_t QGiToHcodeUser(const uint8_t *gi, uint16_t length, uint16_t *gainen) {
  if (gainen) *gainen = QGetGainenNo(gi, length);
  return FirstCode(gi, length, true);
}

// The reverse of QGiToHcode for base codes. Returns the bytes written (1, 2 or 5), so out needs
// room for five; 0 means h is no base code, such as 82, and out is untouched.
uint16_t QSetGI(uint8_t *out, uint16_t h, uint16_t gainen) {
  if (!out) return 0;
  uint8_t c = 0;
  uint8_t value = 0;
  if (h == 330 || h == 331) {
    c = 47;
    // Yields 1 or 2, the value with which BaseCode gives back the same code.
    value = static_cast<uint8_t>(h - 329);
  } else if (h == 283 || h == 284) {
    c = 106;
    value = static_cast<uint8_t>(h - 282);
  } else {
    // The class whose base code is h (97 for 274).
    for (uint8_t k = 1; k <= 105 && !c; ++k)
      if (k != 47 && BaseCode(k, 0) == h) c = k;
  }
  if (!c) return 0;
  if (value) {
    out[0] = static_cast<uint8_t>(c | 0x80);
    out[1] = value;
    return 2;
  }
  bool concepts = (c >= 48 && c <= 79) || (c >= 92 && c <= 94);
  if (concepts && gainen) {
    out[0] = static_cast<uint8_t>(c | 0x80);
    // Two zero value bytes, both continued, place the concept at offset 3 where the readers look
    // for it.
    out[1] = 0x80;
    out[2] = 0x80;
    // Two groups of seven bits, high one first: 133 becomes 81 05. Only the low 14 bits of gainen
    // are stored.
    out[3] = static_cast<uint8_t>(0x80 | (gainen >> 7 & 0x7F));
    out[4] = static_cast<uint8_t>(gainen & 0x7F);
    return 5;
  }
  out[0] = c;
  return 1;
}

uint16_t QGetYomiInfo(const uint8_t *gi, uint16_t length, uint16_t count, uint16_t index, uint8_t *out) {
  if (!gi || !out || !count) return 0;
  uint16_t pos = 0, s, e, seen = 0;
  while (NextItem(gi, length, &pos, &s, &e)) {
    if ((gi[s] & 0x7F) != QGI_YOMI) continue;
    // index counts only the QGI_YOMI items, from 0.
    if (seen++ != index) continue;
    uint16_t r = static_cast<uint16_t>(e - s - 1);  // value bytes
    if (r == 0) return 0;
    const uint8_t *v = gi + s + 1;
    uint16_t n = 0;
    for (uint16_t i = 0; i < r && n < count; ++i) {
      uint8_t b = v[i];
      // The packing follows from value bytes against count. For count 5, two bytes hold three
      // 2-bit numbers each, three or four bytes hold two 3-bit numbers each, and five or more hold
      // one 4-bit number each.
      if (2u * r < count) {
        const uint8_t parts[3] = {static_cast<uint8_t>(b >> 4 & 3), static_cast<uint8_t>(b >> 2 & 3),
                                  static_cast<uint8_t>(b & 3)};
        for (int k = 0; k < 3 && n < count; ++k) out[n++] = parts[k];
      } else if (r >= count) {
        out[n++] = b & 0xF;
      } else {
        out[n++] = b >> 3 & 7;
        if (n < count) out[n++] = b & 7;
      }
    }
    // Bit 6 of the first value byte asks for the total only: 2, 1, 3 becomes 0, 0, 6, capped at
    // 255.
    if ((v[0] & 0x40) && n > 1) {
      unsigned sum = 0;
      for (uint16_t i = 0; i < n; ++i) {
        sum += out[i];
        out[i] = 0;
      }
      out[n - 1] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
    }
    // Can be below count when the item has few bytes: one byte for count 7 fills three entries.
    return n;
  }
  return 0;
}

uint16_t QGetYudo(uint16_t kinds, const uint8_t *gi, uint16_t length, const uint8_t *ctx, uint16_t contextLen,
                  uint16_t pos, uint16_t readingLen, uint16_t clauseLen) {
  if (!contextLen || !length || !gi || !ctx) return 0;
  // The bound used below is counted up to the terminating 0, so ctx must have one; contextLen is
  // only tested for zero.
  uint32_t ctxLen = 0;  // codes before the terminating 0
  while (ctxLen < 0xFFFF && ctx[ctxLen]) ++ctxLen;
  uint16_t result = 0;
  uint16_t at = 0, s, e;
  while (NextItem(gi, length, &at, &s, &e)) {
    if ((gi[s] & 0x7F) != QGI_YUDO || e - s < 2) continue;
    const uint8_t flags = gi[s + 1];
    uint16_t dist = 0;
    // Bit 7 of the flags byte also means that a pattern follows. An item without one skips the
    // matching and applies as it stands.
    if (flags & 0x80) {
      // Expand the pattern.
      Expansion x;
      int slot = -1;
      bool lastMark = false, over = false;
      for (uint16_t p = static_cast<uint16_t>(s + 2); p < e && !over; ++p) {
        uint8_t code = gi[p] & 0x7F;
        lastMark = code == 0x6F;
        if (code == 0x6F) {
          // The mark itself adds no code. With flag 4 it records how many codes lie between the
          // start of the reading, or of the pattern, and the mark.
          if (flags & 4) dist = static_cast<uint16_t>(x.n - (slot >= 0 ? slot : 0));
        } else if (code == 0) {
          if (slot <= 0) {
            if (uint32_t{pos} + readingLen > ctxLen || x.n + readingLen > 64) {
              over = true;
              break;
            }
            // Remembers where the reading starts, so codes before it are compared with the context
            // before pos. Pattern 5, 0, 6 with a two-code reading expands to four codes with slot
            // 1, and matching starts at pos - 1.
            slot = x.n;
            for (uint16_t k = 0; k < readingLen; ++k) x.Append(ctx[pos + k]);
          }
        } else if (!x.Append(code)) {
          over = true;
        }
      }
      if (over) continue;  // the expansion would pass 64 codes or the context's end
      int slotStart = slot >= 0 ? slot : 0;
      // A closing mark with flag 1 or 2 requires the expansion to end exactly at clauseLen: pos 3,
      // slot 1 and four codes need 6.
      if ((flags & 3) && lastMark && static_cast<int>(pos) - slotStart + x.n != static_cast<int>(clauseLen)) continue;
      // Otherwise the pattern would begin before the start of the context.
      if (static_cast<int>(pos) < slotStart) continue;
      uint32_t i = static_cast<uint32_t>(pos - slotStart);
      if (i > ctxLen) continue;
      bool matched = true;
      for (uint16_t k = 0; k < x.n && matched; ++k) {
        uint8_t code = x.code[k], c = ctx[i];
        // Codes 100 and 101 take the longest run of characters of their type, at least one, and do
        // not give any back to later codes.
        if (code == 100 || code == 101) {
          uint16_t mask = code == 100 ? uint16_t{0x13} : uint16_t{QCT_DIGIT};
          uint32_t run = 0;
          while (ctx[i] && (GetYcType(ctx[i]) & mask)) {
            ++i;
            ++run;
          }
          matched = run > 0;
        } else {
          // Code 2 also accepts 190, and 127 accepts any character but the terminator. The
          // terminator matches nothing, so i cannot move past it.
          matched = code == 2 ? (c == 2 || c == 190) : code == 127 ? c != 0 : c == code;
          if (matched) ++i;
        }
      }
      // Set before the match is judged, so a pattern that failed because the context ran out also
      // reports bit 15.
      if (ctx[i] == 0) result |= 0x8000;
      if (!matched) continue;
    }
    uint16_t kind = (flags & 0x14) ? 2 : 1;
    if (!(kinds & kind)) continue;
    if (flags & 0x10) {
      // These items use bits 4-7 and replace what an earlier one left there: flags 0x12 gives
      // 0x20.
      result = static_cast<uint16_t>((result & ~0xF0) | (flags & 0xF) << 4);
    } else if ((flags >> 3 & 1) != (result >> 3 & 1)) {
      // Items that differ in bit 3 do not mix, the later one replacing the low four bits; items
      // that agree are combined, so 1 and 2 give 3.
      result = static_cast<uint16_t>((result & ~0xF) | (flags & 0xF));
    } else {
      result = static_cast<uint16_t>(result | (flags & 0xF));
    }
    // The distance goes to bits 8-14. A later nonzero one replaces it, while zero leaves the
    // earlier one.
    if (dist) result = static_cast<uint16_t>((result & ~0x7F00) | (dist & 0x7F) << 8);
  }
  return result;
}

void QClearYoreiYudo(uint8_t *gi, uint16_t length, const uint8_t *reading, uint16_t readingLen,
                     const uint8_t *following, uint16_t followingLen) {
  if (!gi || !length || (readingLen && !reading) || (followingLen && !following)) return;
  uint16_t at = 0, s, e;
  while (NextItem(gi, length, &at, &s, &e)) {
    if ((gi[s] & 0x7F) != QGI_YUDO || e - s < 2) continue;
    // A reference into the caller's data: the change is made in place and touches only bit 1, so
    // item boundaries stay intact.
    uint8_t &flags = gi[s + 1];
    if (!(flags & 2) || (flags & 8)) continue;
    if (!(flags & 0x80)) {
      // Without a pattern there is nothing to compare, so the bit is cleared for any reading.
      flags = static_cast<uint8_t>(flags & ~2);
      continue;
    }
    Expansion x;
    bool lastMark = false, over = false;
    for (uint16_t p = static_cast<uint16_t>(s + 2); p < e && !over; ++p) {
      uint8_t code = gi[p] & 0x7F;
      lastMark = code == 0x6F;
      if (code == 0x6F) continue;
      if (code == 0) {
        if (x.n + readingLen > 64) over = true;
        for (uint16_t k = 0; k < readingLen && !over; ++k) x.Append(reading[k]);
      } else if (!x.Append(code)) {
        over = true;
      }
    }
    if (over) continue;
    uint32_t total = uint32_t{readingLen} + followingLen;
    // A closing mark demands that the expansion covers reading and following text in full;
    // otherwise a leading part is enough. With 3 + 2 codes, an expansion of four passes only
    // without the mark.
    if (lastMark ? x.n != total : x.n > total) continue;
    // The loop below compares readingLen codes, so a shorter expansion must be turned away first.
    if (x.n < readingLen) continue;
    bool ok = true;
    // Codes are compared literally here; 100, 101 and 127 have no wildcard meaning as they do in
    // QGetYudo.
    for (uint16_t k = 0; k < readingLen && ok; ++k) ok = x.code[k] == reading[k];
    for (uint16_t k = readingLen; k < x.n && ok; ++k) ok = x.code[k] == following[k - readingLen];
    if (ok) flags = static_cast<uint8_t>(flags & ~2);
  }
}
