// Postal address codes, lists and records.
#include "qelpostadr.h"

#include <cstring>
#include <new>

#include "qelcode.h"
#include "qelpostmgr.h"
#include "qelpostsjis.h"
#include "qelreader.h"
#include "qelyomi.h"

using namespace postsjis;

// ---- address codes ---------------------------------------------------------------------

int GetNthXQVAC(const uint8_t *c, int level) {
  // Levels 3 and 4 are 12 bits wide and share byte 4: bytes 3 to 5 holding 12 34 56 in hex give
  // 0x123 and 0x456. A null code or an unknown level reads as 0, the same as an unset level.
  if (!c) return 0;
  switch (level) {
    case 0: return c[0];
    case 1: return c[1];
    case 2: return c[2];
    case 3: return c[3] << 4 | c[4] >> 4;
    case 4: return (c[4] & 0x0F) << 8 | c[5];
    case 5: return c[6];
    case 6: return c[7];
    default: return 0;
  }
}

// Writes code with one level replaced into out. The two may be the same buffer for a change in
// place but must not partly overlap; a null code starts from zeros.
void RemakeXQVAC(uint8_t *out, const uint8_t *code, int level, int value) {
  if (!out) return;
  if (code != out) {
    if (code)
      memcpy(out, code, kAdrCodeLen);
    else
      memset(out, 0, kAdrCodeLen);
  }
  // Cutting the value to the level's width keeps it out of the neighbouring level in byte 4.
  value &= MaxXQVAC(level);
  switch (level) {
    case 0: out[0] = static_cast<uint8_t>(value); break;
    case 1: out[1] = static_cast<uint8_t>(value); break;
    case 2: out[2] = static_cast<uint8_t>(value); break;
    case 3:
      out[3] = static_cast<uint8_t>(value >> 4);
      // The low nibble belongs to level 4 and is kept.
      out[4] = static_cast<uint8_t>((value & 0x0F) << 4 | (out[4] & 0x0F));
      break;
    case 4:
      out[4] = static_cast<uint8_t>((out[4] & 0xF0) | (value >> 8));
      out[5] = static_cast<uint8_t>(value);
      break;
    case 5: out[6] = static_cast<uint8_t>(value); break;
    case 6: out[7] = static_cast<uint8_t>(value); break;
    default: break;
  }
}

int MaxXQVAC(int level) { return level == 3 || level == 4 ? 0xFFF : 0xFF; }

// The deepest nonzero level decides, even if levels above it are zero. A null or all-zero code has
// depth -1, which callers must test before using it as a shift count.
int DepthXQVAC(const uint8_t *code) {
  // The levels' bytes from the deepest: 7, 6, low nibble of 4 and 5, 3 and high nibble of 4, 2, 1, 0.
  if (!code) return -1;
  if (code[7]) return 6;
  if (code[6]) return 5;
  if ((code[4] & 0x0F) | code[5]) return 4;
  if (code[3] | (code[4] >> 4)) return 3;
  if (code[2]) return 2;
  if (code[1]) return 1;
  return code[0] ? 0 : -1;
}

// Keeps levels 0 to level and zeroes the deeper ones, which yields the enclosing area's code;
// level -1 clears all of them. Both pointers must be valid.
void CutXQVAC(uint8_t *out, const uint8_t *code, int level) {
  if (code != out) memcpy(out, code, kAdrCodeLen);
  for (int l = level + 1; l < kAdrLevels; ++l) RemakeXQVAC(out, out, l, 0);
}

// Tells what a is to b, judged from the first level where they differ. If a is zero from there on,
// it is the ancestor: levels 13, 1, 0 against 13, 1, 5. Siblings differ in that one level and are
// zero below it.
int GetRelationXQVAC(const uint8_t *a, const uint8_t *b) {
  if (!a || !b) return kQPostRelNone;
  // Level l of a code (a and b are not null).
  auto level = [](const uint8_t *c, int l) -> int {
    switch (l) {
      case 3: return c[3] << 4 | c[4] >> 4;
      case 4: return (c[4] & 0x0F) << 8 | c[5];
      case 5: return c[6];
      case 6: return c[7];
      default: return c[l];
    }
  };
  int j = 0;
  while (j < kAdrLevels && level(a, j) == level(b, j)) ++j;
  if (j == kAdrLevels) return kQPostRelSame;
  auto zeroFrom = [&](const uint8_t *c, int from) {
    for (int l = from; l < kAdrLevels; ++l)
      if (level(c, l)) return false;
    return true;
  };
  if (zeroFrom(a, j)) return kQPostRelAncestor;
  if (zeroFrom(b, j)) return kQPostRelDescendant;
  if (zeroFrom(a, j + 1) && zeroFrom(b, j + 1)) return kQPostRelSibling;
  return kQPostRelNone;
}

// dst needs room for 16 digits and the terminator.
void XQVACToHexStr(char *dst, const uint8_t *code) {
  static const char hex[] = "0123456789abcdef";
  if (!dst || !code) return;
  for (int i = 0; i < kAdrCodeLen; ++i) {
    dst[2 * i] = hex[code[i] >> 4];
    dst[2 * i + 1] = hex[code[i] & 0x0F];
  }
  dst[16] = 0;
}

// Missing digits and characters that are not hex count as 0, so the text "1" gives a first byte of
// 0x10. dst needs kAdrCodeLen + 1 bytes because of the closing zero.
void HexStrToXQVAC(uint8_t *dst, const char *text) {
  if (!dst || !text) return;
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  size_t n = strnlen(text, 16);
  for (int i = 0; i < kAdrCodeLen; ++i) {
    int hi = static_cast<size_t>(2 * i) < n ? nibble(text[2 * i]) : 0;
    int lo = static_cast<size_t>(2 * i + 1) < n ? nibble(text[2 * i + 1]) : 0;
    dst[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  dst[kAdrCodeLen] = 0;
}

// Key bytes are the character codes less 46, so '0' is stored as 2 and a zero byte is free to end
// the key. dst needs eight bytes for a full key.
void XQVPCKeyToHexStr(char *dst, const uint8_t *key) {
  if (!dst || !key) return;
  int i = 0;
  for (; key[i] && i < 7; ++i) dst[i] = static_cast<char>(key[i] + 46);
  dst[i] = 0;
}

// The reverse mapping: "100" becomes 3, 2, 2. No terminator is written, so the caller must use the
// returned count.
int HexStrToXQVPCKey(uint8_t *dst, const char *text, int max) {
  if (!dst || !text) return 0;
  int i = 0;
  for (; i < max && text[i]; ++i) dst[i] = static_cast<uint8_t>(text[i] - 46);
  return i;
}

// Each level nearer the top multiplies the score by 16: weight 1 gives 1 at depth 6 and 65536 at
// depth 2. A code without depth scores 0.
uint32_t MakeScoreXQVAC(const uint8_t *code, int weight) {
  int d = DepthXQVAC(code);
  if (d < 0) return 0;
  return static_cast<uint32_t>(weight) << (4 * (6 - d));
}

// One bit per depth, from 0x40 for depth 0 down to 0x01 for depth 6.
uint32_t MakeUU7InfoXQVAC(const uint8_t *code) {
  int d = DepthXQVAC(code);
  return d < 0 ? 0 : 0x40u >> d;
}

// ---- nodes and lists -------------------------------------------------------------------

XQVAdrCode *New_XQVAdrCode(const uint8_t *code, QelWordTray *tray, uint32_t score, uint32_t bits) {
  // The node owns the tray once it is returned. On a null result the tray still belongs to the
  // caller.
  if (!code) return nullptr;
  auto *node = new (std::nothrow) XQVAdrCode;
  if (!node) return nullptr;
  memcpy(node->code, code, kAdrCodeLen);
  node->tray = tray;
  node->next = nullptr;
  node->score = score;
  node->bits = bits;
  return node;
}

// Does not look at next, so a node still linked in a list must not be passed here.
void Delete_XQVAdrCode(XQVAdrCode *node) {
  if (!node) return;
  delete node->tray;
  delete node;
}

XQVAdrList::~XQVAdrList() { Clear(); }

void XQVAdrList::Clear() {
  XQVAdrCode *n = m_pFirst;
  while (n) {
    // The link is read before the node is freed.
    XQVAdrCode *next = n->next;
    Delete_XQVAdrCode(n);
    n = next;
  }
  m_pFirst = m_pCursor = m_pLast = nullptr;
  m_nCount = m_nCursor = 0;
}

// A cursor remembers the last position, so reading in rising order takes one step per node, while
// a smaller index restarts from the first. Even a plain read therefore changes the list's state.
XQVAdrCode *XQVAdrList::operator[](uint32_t n) {
  if (n >= m_nCount) return nullptr;
  if (!m_pCursor || n < m_nCursor) {
    m_pCursor = m_pFirst;
    m_nCursor = 0;
  }
  while (m_pCursor && m_nCursor < n) {
    m_pCursor = m_pCursor->next;
    ++m_nCursor;
  }
  return m_pCursor;
}

// The list owns the node from here on and frees it in Clear. next is overwritten, so nodes are
// added singly, not as a chain. The cursor stays valid because nodes go in at the end.
uint32_t XQVAdrList::Add(XQVAdrCode *node) {
  if (!node) return 1;
  node->next = nullptr;
  if (m_pLast)
    m_pLast->next = node;
  else
    m_pFirst = node;
  m_pLast = node;
  ++m_nCount;
  return 0;
}

// Returns 1 for a null code and 0x11 when memory runs out; in both cases the tray remains the
// caller's.
uint32_t XQVAdrList::AddCode(const uint8_t *code, QelWordTray *tray, uint32_t score, uint32_t bits) {
  if (!code) return 1;
  XQVAdrCode *node = New_XQVAdrCode(code, tray, score, bits);
  if (!node) return 0x11;
  return Add(node);
}

// ---- Shift_JIS text --------------------------------------------------------------------

size_t MbsFit(const char *src, size_t n, size_t max) {
  // Counts the bytes that fit in max without splitting a two-byte character: a two-byte character
  // followed by A gives 2 for max 2 and 0 for max 1. A lead byte without its second byte ends the
  // count.
  size_t i = 0;
  while (i < n && src[i]) {
    size_t w = qelcode_detail::IsMbLead(static_cast<uint8_t>(src[i])) ? 2 : 1;
    if (i + w > n || i + w > max || (w == 2 && src[i + 1] == 0)) break;
    i += w;
  }
  return i;
}

// Appends as many whole characters as fit and keeps dst terminated. The result is false when text
// was left out, so a caller that ignores it accepts truncation.
bool MbsAppend(char *dst, size_t cap, const char *src, size_t n) {
  if (!dst || cap == 0) return false;
  size_t len = strnlen(dst, cap - 1);
  size_t room = cap - 1 - len;
  size_t take = MbsFit(src, n, room);
  memcpy(dst + len, src, take);
  dst[len + take] = 0;
  // take == n is tested first, so src is not read past its n bytes.
  return take == n || src[take] == 0;
}

bool MbsAppend(char *dst, size_t cap, const char *src) { return MbsAppend(dst, cap, src, strlen(src)); }

void ClearAdrData(XQVAdrData *data) {
  // Zeroing also makes the text fields empty strings, which the appending functions rely on.
  if (data) memset(data, 0, sizeof *data);
}

namespace {

// Fails on an empty reading or a failed conversion. Text cut off for lack of room still counts as
// success.
bool AppendYms(char *dst, size_t cap, const uint8_t *yms, size_t n) {
  if (n == 0) return false;
  char buf[kCvtBufLen];
  int16_t len = YmsToMbsExt(yms, static_cast<int16_t>(n), reinterpret_cast<uint8_t *>(buf), sizeof buf - 1, 0);
  if (len <= 0) return false;
  MbsAppend(dst, cap, buf, static_cast<size_t>(len));
  return true;
}

const NameSuffix *FindNameSuffix(int type) {
  for (const auto &s : kNameSuffix)
    if (s.type == type) return &s;
  return nullptr;
}

// The high byte goes first, as Shift_JIS stores it. With fewer than two bytes of room MbsFit drops
// the character whole.
void AppendCode(uint16_t code, char *dst, size_t cap) {
  char c[2] = {static_cast<char>(code >> 8), static_cast<char>(code)};
  MbsAppend(dst, cap, c, 2);
}

}  // namespace

// n counts from 1 to 47; outside that range dst is left untouched.
bool GetTodoufukenHyouki(char *dst, size_t cap, int n) {
  if (!dst || cap == 0 || n < 1 || n > 47) return false;
  dst[0] = 0;
  return MbsAppend(dst, cap, kPrefectures[n - 1].hyoki);
}

bool GetTodoufukenYomi(char *dst, size_t cap, int n) {
  if (!dst || cap == 0 || n < 1 || n > 47) return false;
  dst[0] = 0;
  const uint8_t *y = kPrefectures[n - 1].yomi;
  // A reading of the full five codes has no terminator, hence the bound.
  size_t len = 0;
  while (len < 5 && y[len]) ++len;
  return AppendYms(dst, cap, y, len);
}

int GetTodoufukenType(int n) { return n >= 1 && n <= 47 ? kPrefectures[n - 1].type : 0; }

void AppendHyoukiSuffix(char *dst, size_t cap, int type) {
  if (const NameSuffix *s = FindNameSuffix(type)) MbsAppend(dst, cap, s->hyoki);
}

bool AppendYomiSuffix(char *dst, size_t cap, int type) {
  const NameSuffix *s = FindNameSuffix(type);
  // A missing suffix is not an error; false is left for a reading that cannot be converted.
  if (!s || s->ylen == 0) return true;
  return AppendYms(dst, cap, s->yms, s->ylen);
}

// Reads the flags byte, the optional postal codes, the type, then the notation and the reading,
// each after its length byte. Returns 1 when the record is too short or a digit is invalid, and
// data may then be partly filled.
uint32_t DecodeAdrRecord(const uint8_t *rec, size_t len, bool oldCodes, XQVAdrData *data) {
  if (!rec || !data) return 1;
  ClearAdrData(data);
  QByteReader r(rec, len);
  size_t pos = 0;
  uint8_t flags;
  if (!r.U8(pos++, &flags)) return 1;
  char digits[8] = {};
  // The first digit is the low nibble of flags and three bytes hold the other six: 0x81 00 00 01
  // gives 1000001.
  if (flags & 0x80) {
    digits[0] = static_cast<char>(flags & 0x0F);
    for (int i = 0; i < 3; ++i) {
      uint8_t b;
      if (!r.U8(pos++, &b)) return 1;
      digits[1 + 2 * i] = static_cast<char>(b >> 4);
      digits[2 + 2 * i] = static_cast<char>(b & 0x0F);
    }
    for (int i = 0; i < 7; ++i) {
      if (digits[i] > 9) return 1;
      data->newCode[i] = static_cast<char>('0' + digits[i]);
    }
    data->newCode[7] = 0;
    if ((flags & 0x40) && oldCodes) {
      // Kinds 0 and 1 store nothing more: the old code is the first three or five digits of the
      // new one. Kinds 2 and 3 bring their own digits in two or three bytes.
      int kind = (flags >> 4) & 3;
      char old[6] = {};
      int n = 0;
      if (kind == 0 || kind == 1) {
        n = kind == 0 ? 3 : 5;
        memcpy(old, data->newCode, static_cast<size_t>(n));
      } else {
        int bytes = kind == 2 ? 2 : 3;
        uint8_t b[3];
        for (int i = 0; i < bytes; ++i)
          if (!r.U8(pos++, &b[i])) return 1;
        // The high nibble of the first byte is not used, so 01 23 45 in hex gives 12345.
        int nib[6] = {b[0] & 0x0F, b[1] >> 4, b[1] & 0x0F, bytes == 3 ? b[2] >> 4 : 0, bytes == 3 ? b[2] & 0x0F : 0};
        n = kind == 2 ? 3 : 5;
        for (int i = 0; i < n; ++i) {
          if (nib[i] > 9) return 1;
          old[i] = static_cast<char>('0' + nib[i]);
        }
      }
      memcpy(data->oldCode, old, static_cast<size_t>(n));
      data->oldCode[n] = 0;
    }
  }
  uint8_t type, hlen, ylen;
  const uint8_t *hyoki, *yomi;
  if (!r.U8(pos++, &type) || !r.U8(pos++, &hlen) || !r.Bytes(pos, hlen, &hyoki)) return 1;
  pos += hlen;
  if (!r.U8(pos++, &ylen) || !r.Bytes(pos, ylen, &yomi)) return 1;
  const char *h = reinterpret_cast<const char *>(hyoki);
  // Types below 160 are ordinary names and need a reading, so an empty one fails. The types above
  // fill the notation alone and leave the reading empty.
  if (type < 160) {
    MbsAppend(data->hyoki, kAdrHyokiLen, h, hlen);
    AppendHyoukiSuffix(data->hyoki, kAdrHyokiLen, type);
    if (!AppendYms(data->yomi, kAdrYomiLen, yomi, ylen) || !AppendYomiSuffix(data->yomi, kAdrYomiLen, type)) return 1;
    return 0;
  }
  char *out = data->hyoki;
  switch (type) {
    case 162: MbsAppend(out, kAdrHyokiLen, kSjSonota); break;
    case 163: MbsAppend(out, kAdrHyokiLen, kSjNini); break;
    case 192: MbsAppend(out, kAdrHyokiLen, kSjKaisouFumei); break;
    case 193: MbsAppend(out, kAdrHyokiLen, kSjChikai); break;
    case 161:
    case 176:
    case 177:
    case 178:
    case 179:
    case 180: {
      // Indexed by type - 176, so the order must follow the case labels; type 161 gets the
      // parentheses without a tail.
      static const char *const kTail[] = {kSjChome, kSjAgaru, kSjSagaru, kSjHigashiIru, kSjNishiIru};
      // The closing parenthesis always fits: the opening one and the text leave room for it.
      AppendCode(kSjOpen, out, kAdrHyokiLen - 2);
      MbsAppend(out, kAdrHyokiLen - 2, h, hlen);
      if (type != 161) MbsAppend(out, kAdrHyokiLen - 2, kTail[type - 176]);
      AppendCode(kSjClose, out, kAdrHyokiLen);
      break;
    }
    default:
      if (type >= 194) {
        // Type 194 is floor 1 and type 205 floor 12. The largest byte value gives 62, so two
        // digits are enough.
        int floor = type - 193;
        AppendCode(kSjOpen, out, kAdrHyokiLen);
        if (floor >= 10) AppendCode(static_cast<uint16_t>(kSjZero + floor / 10), out, kAdrHyokiLen);
        AppendCode(static_cast<uint16_t>(kSjZero + floor % 10), out, kAdrHyokiLen);
        AppendCode(kSjKai, out, kAdrHyokiLen);
        AppendCode(kSjClose, out, kAdrHyokiLen);
      } else {
        MbsAppend(out, kAdrHyokiLen, kSjEmptyParen);
      }
      break;
  }
  return 0;
}
