// Dictionary file header, fixed-area table and index structures.
#include "qeldichdr.h"

#include <cstring>

#include "qelstr.h"

namespace {

// Current magics in the order of their types 1 to 12.
const char *const kMagics[] = {
    "$OXTA_MDIC$",     "$OXTA_UDIC$",     "$OXTA_EDIC$",     "$OXTA_NLP_MDIC$",
    "$OXTA_NLP_UDIC$", "$OXTA_NLP_EDIC$", "$OXTA_RUI_MDIC$", "$OXTA_RUI_UDIC$",
    "$OXTA_RUI_EDIC$", "$OXTA_WAEI_MDIC$", "$OXTA_WAEI_UDIC$", "$OXTA_WAEI_EDIC$",
};

// Older magics, accepted by the version number.
struct OldMagic {
  const char *magic;
  QDicType type;
  bool exact;  // version must be 19 exactly (else at most 19)
};
// The type is spelled out in each row because, unlike kMagics, the position in this table says
// nothing about it.
const OldMagic kOldMagics[] = {
    {"$OXTA_ODIC$", QDT_Expert, false},
    {"$OXTA_NLP_ODIC$", QDT_NlpExpert, false},
    {"$OXTA_LDIC$", QDT_Expert, true},
    {"$OXTA_NLP_LDIC$", QDT_NlpExpert, true},
};

// Equal over at most 16 bytes: a shorter magic must be followed by its NUL.
bool MagicIs(const QByteReader &r, const char *magic) {
  // The reader refuses offsets past the image, so an image too short to hold the magic is no match
  // rather than a read beyond its end.
  for (size_t i = 0; i < QDIC_MAGIC_SIZE; ++i) {
    uint8_t b;
    if (!r.U8(i, &b)) return false;
    uint8_t m = static_cast<uint8_t>(magic[i]);
    if (b != m) return false;
    // A matched NUL ends the comparison, so whatever follows it in the field is ignored. The 11
    // characters of "$OXTA_MDIC$" need a zero at byte 11.
    if (m == 0) return true;
  }
  // Reached when all 16 bytes are equal, as with "$OXTA_WAEI_MDIC$", which fills the field and
  // leaves no room for a NUL.
  return true;
}

// Leading decimal number of the version text (at most its 8 bytes); false without the text.
bool VersionNumber(const QByteReader &r, uint32_t *out) {
  const uint8_t *text;
  if (!r.Bytes(112, QDIC_VERSION_SIZE, &text)) return false;
  // Parsing stops at the first byte that is not a digit: "19a" gives 19, and blank text gives 0,
  // which still passes an "at most 19" test. Eight digits reach 99999999 at most, so the sum
  // cannot overflow.
  uint32_t v = 0;
  for (size_t i = 0; i < QDIC_VERSION_SIZE && text[i] >= '0' && text[i] <= '9'; ++i)
    v = v * 10 + static_cast<uint32_t>(text[i] - '0');
  *out = v;
  return true;
}

QELStatus SetText(char *field, size_t width, const char *text, bool allowEmpty) {
  if (!text) return QS_BadArgument;
  // The scan stops one character past the width, which is enough to tell that the text is too long
  // without walking the rest of it.
  size_t n = 0;
  while (n <= width && text[n]) ++n;
  if (n > width || (n == 0 && !allowEmpty)) return QS_BadArgument;
  // Clearing first removes the tail of a longer old text. A text of exactly the field's width is
  // accepted and stored without a NUL, so readers of these fields must stop at the width.
  std::memset(field, 0, width);
  std::memcpy(field, text, n);
  return QS_Success;
}

// The five text fields at 0, 16, 64, 112 and 120.
void CopyTexts(QDicHeader &h, const uint8_t *image) {
  // No bounds are checked here; the caller must have made sure that the image covers all five
  // fields.
  std::memcpy(h.m_szType, image, sizeof h.m_szType);
  std::memcpy(h.m_szDicName, image + 16, sizeof h.m_szDicName);
  std::memcpy(h.m_szCopyright, image + 64, sizeof h.m_szCopyright);
  std::memcpy(h.m_szVersion, image + 112, sizeof h.m_szVersion);
  std::memcpy(h.m_szDate, image + 120, sizeof h.m_szDate);
}
void PutTexts(const QDicHeader &h, uint8_t *image) {
  std::memcpy(image, h.m_szType, sizeof h.m_szType);
  std::memcpy(image + 16, h.m_szDicName, sizeof h.m_szDicName);
  std::memcpy(image + 64, h.m_szCopyright, sizeof h.m_szCopyright);
  std::memcpy(image + 112, h.m_szVersion, sizeof h.m_szVersion);
  std::memcpy(image + 120, h.m_szDate, sizeof h.m_szDate);
}

void Put16(uint8_t *image, size_t offset, uint32_t v) { Set16(image + offset, v); }
void Put32(uint8_t *image, size_t offset, uint32_t v) { Set32(image + offset, v); }

}  // namespace

QDicType QDicCheckImage(const uint8_t *image, size_t size) {
  QByteReader r(image, size);
  if (!r.Size()) return QDT_None;
  // The type is the table position plus one, so inserting or reordering entries in kMagics changes
  // the type of every entry that moves.
  for (size_t i = 0; i < sizeof kMagics / sizeof kMagics[0]; ++i)
    if (MagicIs(r, kMagics[i])) return static_cast<QDicType>(i + 1);
  for (const OldMagic &old : kOldMagics) {
    if (!MagicIs(r, old.magic)) continue;
    uint32_t v;
    if (!VersionNumber(r, &v)) return QDT_None;
    // An old magic with the wrong version ends as QDT_None: "$OXTA_ODIC$" with version 18 is
    // QDT_Expert, while "$OXTA_LDIC$" with 18 is refused because it needs 19.
    if (old.exact ? v == 19 : v <= 19) return old.type;
  }
  return QDT_None;
}

// A null header is passed on with size 0 and yields QDT_None. Any other pointer must have
// QDIC_HEADER_SIZE readable bytes, since no length is given.
QDicType QELDicCheck(const void *header) {
  return QDicCheckImage(static_cast<const uint8_t *>(header), header ? size_t(QDIC_HEADER_SIZE) : size_t(0));
}

// Reads just the first two bytes. Either an odd first byte or a second byte of 2 gives mode 2, so
// {4, 2} is mode 2 and {4, 1} is mode 1; null counts as mode 1.
int QELDicAcMode(const uint8_t *identity) {
  if (!identity) return 1;
  return ((identity[0] & 1) || identity[1] == 2) ? 2 : 1;
}

// Codes outside 0 to 9 answer 0, so a caller has to treat 0 as an unknown code and not as a size.
int QELKeyDefSize(int code) {
  static const uint8_t kSizes[10] = {32, 32, 64, 64, 64, 64, 96, 32, 64, 96};
  return code >= 0 && code <= 9 ? kSizes[code] : 0;
}

// ---- QDicHeader

QELStatus QDicHeader::SetHeader(const uint8_t *image, size_t size) {
  if (!image) return QS_BadArgument;
  QByteReader r(image, size);
  // This one check covers the fixed offsets read below, which is why the results of the single
  // reads are not tested.
  if (!r.Has(0, QDIC_HEADER_SIZE)) return QS_EndOfFile;

  // The word at 188 decides which of two layouts the image uses: it is the body end in one and
  // unused in the other. The texts and bytes 128 to 139 sit in the same place in both.
  uint32_t bodyEnd = 0;
  r.U32(188, &bodyEnd);
  CopyTexts(*this, image);
  m_nKeyCode = image[128];
  m_nWordCode = image[129];
  m_nKeyMax = image[130];
  m_nWordMax = image[131];
  m_nNlpKeyCode = image[132];
  m_nNlpWordCode = image[133];
  m_nNlpKeyMax = image[134];
  m_nNlpWordMax = image[135];
  std::memcpy(m_aDicID, image + 136, 4);

  // The choice has to come before any count is read, because the offsets overlap: 144 holds the
  // 16-bit block size here but the 32-bit m_nRegCount in the other layout.
  if (bodyEnd != 0) {
    r.U16(144, &m_nBlockSize);
    r.U16(146, &m_nIndexCount);
    r.U32(148, &m_nRegCount);
    r.U32(152, &m_nKeyCount);
    r.U32(156, &m_nRecCount);
    r.U32(160, &m_nNlpKeyCount);
    r.U32(164, &m_nNlpRecCount);
    r.U32(176, &m_nFixStart);
    r.U32(180, &m_nIndexStart);
    r.U32(184, &m_nBodyStart);
    r.U32(188, &m_nBodyEnd);
    r.U32(192, &m_nWordCnt12);
    r.U32(196, &m_nWordCnt48);
    r.U32(200, &m_nWordCntEx);
    r.U32(204, &m_nKugiriCnt);
  } else {
    // This layout has no place for the Nlp counts, m_nWordCnt12, m_nWordCntEx or m_nKugiriCnt, so
    // those members keep the values they had before the call.
    r.U16(140, &m_nBlockSize);
    r.U16(142, &m_nIndexCount);
    r.U32(144, &m_nRegCount);
    r.U32(148, &m_nKeyCount);
    r.U32(152, &m_nRecCount);
    r.U32(156, &m_nWordCnt48);
    r.U32(160, &m_nOld160);
    r.U32(164, &m_nFixStart);
    r.U32(168, &m_nIndexStart);
    r.U32(172, &m_nBodyStart);
    r.U32(176, &m_nBodyEnd);
  }
  return QS_Success;
}

// Writes the layout with the body end at 188, even for a header that was loaded from the other
// one. The caller supplies QDIC_HEADER_SIZE bytes.
void QDicHeader::GetHeader(uint8_t *image) const {
  // Offsets without a member, such as 140 to 143 and 168 to 175, go out as zero; their loaded
  // contents are not kept.
  std::memset(image, 0, QDIC_HEADER_SIZE);
  PutTexts(*this, image);
  image[128] = m_nKeyCode;
  image[129] = m_nWordCode;
  image[130] = m_nKeyMax;
  image[131] = m_nWordMax;
  image[132] = m_nNlpKeyCode;
  image[133] = m_nNlpWordCode;
  image[134] = m_nNlpKeyMax;
  image[135] = m_nNlpWordMax;
  std::memcpy(image + 136, m_aDicID, 4);
  Put16(image, 144, m_nBlockSize);
  Put16(image, 146, m_nIndexCount);
  Put32(image, 148, m_nRegCount);
  Put32(image, 152, m_nKeyCount);
  Put32(image, 156, m_nRecCount);
  Put32(image, 160, m_nNlpKeyCount);
  Put32(image, 164, m_nNlpRecCount);
  Put32(image, 176, m_nFixStart);
  Put32(image, 180, m_nIndexStart);
  Put32(image, 184, m_nBodyStart);
  // A nonzero value here is what makes SetHeader read this layout back.
  Put32(image, 188, m_nBodyEnd);
  Put32(image, 192, m_nWordCnt12);
  Put32(image, 196, m_nWordCnt48);
  Put32(image, 200, m_nWordCntEx);
  Put32(image, 204, m_nKugiriCnt);
}

// Only length and emptiness are checked. An unknown magic is stored all the same and shows up as
// QDT_None from GetType.
QELStatus QDicHeader::SetType(const char *magic) {
  return SetText(m_szType, sizeof m_szType, magic, false);
}
QELStatus QDicHeader::SetDicName(const char *name) {
  return SetText(m_szDicName, sizeof m_szDicName, name, false);
}
QELStatus QDicHeader::SetCopyright(const char *text) {
  return SetText(m_szCopyright, sizeof m_szCopyright, text, false);
}
QELStatus QDicHeader::SetVersion(const char *text) {
  return SetText(m_szVersion, sizeof m_szVersion, text, true);
}
QELStatus QDicHeader::SetDate(const char *text) {
  return SetText(m_szDate, sizeof m_szDate, text, true);
}

// Rebuilds the text part of an image so that a header in memory is judged by the same magic and
// version rules as one read from a file.
QDicType QDicHeader::GetType() const {
  uint8_t image[QDIC_HEADER_SIZE] = {};
  PutTexts(*this, image);
  return QDicCheckImage(image, sizeof image);
}

QELStatus QDicHeader::CheckFrame(uint32_t fileSize) const {
  // Neighbouring offsets may be equal, which leaves that area empty, but they must not run
  // backwards.
  if (m_nFixStart < QDIC_HEADER_SIZE || m_nIndexStart < m_nFixStart ||
      m_nBodyStart < m_nIndexStart || m_nBodyEnd < m_nBodyStart || m_nBlockSize == 0)
    return QS_BadDictionary;
  // Tested after the order, so QS_EndOfFile means a consistent header whose file is too short,
  // while QS_BadDictionary means the header itself is wrong.
  if (m_nBodyEnd > fileSize) return QS_EndOfFile;
  return QS_Success;
}

// ---- QDFixIndex

QELStatus QDFixIndex::SetFixIndex(const uint8_t *image, size_t size) {
  if (!image) return QS_BadArgument;
  QByteReader r(image, size);
  if (!r.Has(0, QDIC_FIXINDEX_SIZE)) return QS_EndOfFile;
  // Each area takes eight bytes, offset then size, so area 2 is read from bytes 16 and 20. The
  // values are stored unjudged; Check does that.
  for (size_t i = 0; i < QDIC_FIXAREA_COUNT; ++i) {
    r.U32(i * 8, &m_aOffset[i]);
    r.U32(i * 8 + 4, &m_aSize[i]);
  }
  return QS_Success;
}

void QDFixIndex::GetFixIndex(uint8_t *image) const {
  for (size_t i = 0; i < QDIC_FIXAREA_COUNT; ++i) {
    Set32(image + i * 8, m_aOffset[i]);
    Set32(image + i * 8 + 4, m_aSize[i]);
  }
}

// Either output may be null when the caller wants just the other value.
QELStatus QDFixIndex::GetArea(int area, uint32_t *offset, uint32_t *size) const {
  if (area < 0 || area >= static_cast<int>(QDIC_FIXAREA_COUNT)) return QS_BadArgument;
  if (offset) *offset = m_aOffset[area];
  if (size) *size = m_aSize[area];
  return QS_Success;
}

QELStatus QDFixIndex::Check(uint32_t areaSize) const {
  for (size_t i = 0; i < QDIC_FIXAREA_COUNT; ++i) {
    // A pair of zeros marks an area that is not present and is exempt from the range test.
    if (m_aOffset[i] == 0 && m_aSize[i] == 0) continue;
    // Offsets count from the start of the table itself, so an area cannot begin inside it. Testing
    // the offset first keeps the subtraction from wrapping, and no sum is formed that could
    // overflow: in 1000 bytes, offset 900 with size 200 fails because 200 exceeds 100.
    if (m_aOffset[i] < QDIC_FIXINDEX_SIZE || m_aOffset[i] > areaSize ||
        m_aSize[i] > areaSize - m_aOffset[i])
      return QS_BadDictionary;
  }
  return QS_Success;
}

// ---- QDIndexHeader

QELStatus QDIndexHeader::SetIdxHeader(const uint8_t *image, size_t size) {
  if (!image) return QS_BadArgument;
  QByteReader r(image, size);
  if (!r.Has(0, QDIC_IDXHEADER_SIZE)) return QS_EndOfFile;
  r.U16(0, &m_nOffset);
  r.U16(2, &m_nElemSize);
  r.U16(4, &m_nUsed1);
  r.U16(6, &m_nSlots1);
  r.U16(8, &m_nUsed2);
  r.U16(10, &m_nSlots2);
  return QS_Success;
}

void QDIndexHeader::GetIdxHeader(uint8_t *image) const {
  Set16(image, m_nOffset);
  Set16(image + 2, m_nElemSize);
  Set16(image + 4, m_nUsed1);
  Set16(image + 6, m_nSlots1);
  Set16(image + 8, m_nUsed2);
  Set16(image + 10, m_nSlots2);
}

QELStatus QDIndexHeader::Check(uint32_t regionSize) const {
  // The element size must match exactly here, and neither group may claim more used elements than
  // it has slots.
  if (m_nOffset < QDIC_IDXHEADER_SIZE || m_nElemSize != QDIC_IDXELEMENT_SIZE ||
      m_nUsed1 > m_nSlots1 || m_nUsed2 > m_nSlots2)
    return QS_BadDictionary;
  // Slots are counted rather than used elements, so the region must have room for the unused ones
  // too.
  uint64_t end = m_nOffset + (uint64_t(m_nSlots1) + m_nSlots2) * QDIC_IDXELEMENT_SIZE;
  return end <= regionSize ? QS_Success : QS_BadDictionary;
}

QELStatus QDGetIdxElement(const QByteReader &region, const QDIndexHeader &header, uint32_t n,
                          QDIndexElement *out) {
  // Both groups share one numbering, the second following the first: with 10 slots in the first, n
  // = 12 is the third slot of the second. The used counts are not consulted, so an unused slot can
  // be fetched.
  if (!out || n >= uint32_t(header.m_nSlots1) + header.m_nSlots2 ||
      header.m_nElemSize < QDIC_IDXELEMENT_SIZE)
    return QS_BadArgument;
  const uint8_t *p;
  // The stride is the header's element size, which may exceed the bytes decoded from each element.
  if (!region.Bytes(header.m_nOffset + size_t(n) * header.m_nElemSize, QDIC_IDXELEMENT_SIZE, &p))
    return QS_EndOfFile;
  return out->SetIdxElement(p);
}

// ---- QDIndexElement

void QDIndexElement::InitElement(uint32_t offset, uint16_t first, uint16_t second) {
  std::memset(m_aStartKey, 0, sizeof m_aStartKey);
  m_nOffset = offset;
  m_nFirst = first;
  m_nSecond = second;
  m_nThird = 0;
  m_nFourth = 0;
}

void QDIndexElement::EofElement() {
  // Must come before the fill below, since InitElement zeroes the start key.
  InitElement(0, 0, 0);
  std::memset(m_aStartKey, 0xFF, sizeof m_aStartKey);
}

int QDIndexElement::IsEof() const {
  // The start key alone decides; the offset and the four counts are not looked at.
  for (uint8_t b : m_aStartKey)
    if (b != 0xFF) return 0;
  return 1;
}

QELStatus QDIndexElement::SetIdxElement(const uint8_t *image, size_t size) {
  if (!image) return QS_BadArgument;
  QByteReader r(image, size);
  if (!r.Has(0, QDIC_IDXELEMENT_SIZE)) return QS_EndOfFile;
  std::memcpy(m_aStartKey, image, 8);
  r.U32(8, &m_nOffset);
  r.U16(12, &m_nFirst);
  r.U16(14, &m_nSecond);
  r.U16(16, &m_nThird);
  r.U16(18, &m_nFourth);
  return QS_Success;
}

void QDIndexElement::GetIdxElement(uint8_t *image) const {
  std::memcpy(image, m_aStartKey, 8);
  Set32(image + 8, m_nOffset);
  Set16(image + 12, m_nFirst);
  Set16(image + 14, m_nSecond);
  Set16(image + 16, m_nThird);
  Set16(image + 18, m_nFourth);
}

// Keeps seven key bytes and puts the number in the eighth: key 41 42 43 with number 2 becomes 41
// 42 43 00 00 00 00 02. Longer keys that agree in their first seven bytes differ by the number
// alone. A null or empty key leaves the element unchanged.
void QDIndexElement::SetStartKey(const uint8_t *key, int len, uint8_t number) {
  if (!key || len <= 0) return;
  int n = len < 7 ? len : 7;
  std::memset(m_aStartKey, 0, sizeof m_aStartKey);
  std::memcpy(m_aStartKey, key, static_cast<size_t>(n));
  m_aStartKey[7] = number;
}

void QDIndexElement::SetStartKey(const uint8_t *key, int len) {
  // The first byte is read whatever len says, and a zero there leaves the old start key in place.
  if (!key || key[0] == 0) return;
  // Longer keys are cut to eight bytes with no terminator, and shorter ones are padded with zeros.
  // A len of 0 or less clears the start key.
  int n = len < 8 ? (len > 0 ? len : 0) : 8;
  std::memset(m_aStartKey, 0, sizeof m_aStartKey);
  std::memcpy(m_aStartKey, key, static_cast<size_t>(n));
}

QELStatus QDIndexElement::CheckBlock(uint32_t bodySize, uint32_t blockSize) const {
  // The whole block must lie inside the body, with the offset tested first so the subtraction
  // cannot wrap. For a body of 4096 and blocks of 1024, offset 3072 passes and 3073 fails, as only
  // 1023 bytes remain.
  if (blockSize == 0 || m_nOffset > bodySize || blockSize > bodySize - m_nOffset)
    return QS_BadDictionary;
  return QS_Success;
}
