// ATOK user-dictionary readers: opening and checking the file, choosing and loading blocks,
// walking the keys of a block in order.
#include <cstring>
#include <new>

#include "ZvBytes.h"
#include "qdamethod.h"
#include "qelcode.h"
#include "qelyomi.h"

namespace {

constexpr uint32_t kMaxIndex = 1u << 24;  // a larger index or table is not an ATOK file
constexpr int kKeyMax = QWTray::kKeyMax;

// strcmp compares bytes as unsigned, so this order matches the rising byte order in which the
// walks try labels: 0xB1 sorts after 'A'. Both keys must end in 0.
int CmpKey(const uint8_t *a, const uint8_t *b) {
  return std::strcmp(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b));
}

// Header offsets of one generation: reading-code table, index, the two words after it.
struct Layout {
  uint32_t table, index, words;
};
// The table and index offsets each lead to two 32-bit big-endian numbers, first the position in
// the file, then the size in bytes. The tests run from the oldest generation up, so a new layout
// has to be put in at its place in that order.
Layout LayoutOf(uint16_t version) {
  if (version <= QDA_ATOK10U) return {280, 336, 344};
  if (version <= QDA_ATOK13) return {400, 440, 448};
  return {912, 1008, 1016};
}

// An integer property into the caller's buffer: 16 bits for size 2 when it fits, 32 bits
// for size 4; anything else 1.
QELStatus PutInt(uint32_t value, void *buffer, uint16_t size) {
  // A value too big for 16 bits is refused rather than cut: 0x10000 with size 2 drops through to
  // QS_Failed and the buffer stays as it was.
  if (size == 2 && value <= 0xFFFF) {
    const uint16_t v = uint16_t(value);
    std::memcpy(buffer, &v, 2);
    return QS_Success;
  }
  if (size == 4) {
    std::memcpy(buffer, &value, 4);
    return QS_Success;
  }
  return QS_Failed;
}

}  // namespace

QDAMethod::~QDAMethod() { CloseFile(); }

uint32_t QDAMethod::Be32(uint32_t at) const { return ZvLoadBE32(m_pHeader + at); }
uint16_t QDAMethod::Le16(uint32_t at) const { return ZvLoadLE16(m_pHeader + at); }
// The low half comes first, each half little-endian: bytes 78 56 34 12 give 0x5678 | 0x1234 << 16
// = 0x12345678.
uint32_t QDAMethod::Le32(uint32_t at) const {
  return uint32_t(ZvLoadLE16(m_pHeader + at)) | uint32_t(ZvLoadLE16(m_pHeader + at + 2)) << 16;
}

// Seeks before each read, so callers need not care where the last read left the stream. A size of
// 0 succeeds without touching the file, which lets an empty index or block load.
QELStatus QDAMethod::ReadAt(uint32_t offset, void *buffer, uint32_t size) {
  if (!size) return QS_Success;
  if (QELStatus st = m_pStream->SetFilePos(offset)) return st;
  return m_pStream->Read(buffer, size);
}

// Also the way out of a half-finished OpenFile, so it has to cope with members not yet filled.
// Version 0 makes GetProperty refuse, and block -1 makes Search find nothing, until a file is open
// again.
QELStatus QDAMethod::CloseFile() {
  delete m_pStream;
  m_pStream = nullptr;
  QDeletePtr(m_pHeader);
  QDeletePtr(m_pIndex);
  QDeletePtr(m_pBlockTbl);
  QDeletePtr(m_pBlock);
  m_pHeader = m_pIndex = m_pBlockTbl = m_pBlock = nullptr;
  m_nIndexSize = m_nBlockSize = 0;
  m_nVersion = 0;
  m_nCurBlock = -1;
  m_nTrie = m_nTrieSize = m_nLeaf = m_nLeafSize = m_nWord = m_nWordSize = 0;
  return QS_Success;
}

// Loads the header, code table and index once and keeps them in memory; blocks are read later, on
// demand, into the buffer allocated at the end. A second call while a file is open returns
// QS_AlreadyMounted and leaves that file as it is.
QELStatus QDAMethod::OpenFile(const char *path) {
  if (!path) return QS_BadArgument;
  if (m_pStream) return QS_AlreadyMounted;
  m_pStream = new (std::nothrow) QFStream(path, QFileRead);
  if (!m_pStream) return QS_NoMemory;
  QELStatus st = static_cast<QELStatus>(m_pStream->GetStatus());
  // Failure has to drop the stream too: if m_pStream stayed set, the next OpenFile would return
  // QS_AlreadyMounted.
  const auto fail = [this](QELStatus s) {
    CloseFile();
    return s;
  };
  if (st) return fail(st);
  const uint32_t fileSize = m_pStream->GetFileSize();
  const uint32_t hsize = HeaderSize();
  if (!(m_pHeader = static_cast<uint8_t *>(QNewPtr(hsize)))) return fail(QS_NoMemory);
  if ((st = ReadAt(0, m_pHeader, hsize))) return fail(st);
  m_nVersion = GetDicVersionAtok(m_pHeader, hsize);
  // The range comes from the derived class and both ends count as valid, so each reader takes its
  // own generations and refuses other ATOK files.
  if (m_nVersion < m_nLow || m_nVersion > m_nHigh) return fail(QS_BadDictionary);

  // A region of the file: inside it, else the file is refused.
  const auto inside = [fileSize](uint32_t off, uint32_t len) { return off <= fileSize && len <= fileSize - off; };

  if (At8()) {
    const uint32_t tableOff = Le16(132);
    uint8_t table[512];
    // The test subtracts instead of adding, so a huge offset cannot wrap round: 0xFFFFFFF0 with
    // length 512 fails on the offset, where the sum would have come out small.
    if (!inside(tableOff, 512)) return fail(QS_BadDictionary);
    if ((st = ReadAt(tableOff, table, 512))) return fail(st);
    for (int c = 0; c < 256; ++c) m_Table[c] = ZvLoadLE16(table + 2 * c);
    m_nElemSize = Le16(180);
    m_nBlockElem = Le16(182);
    m_nBlocks = Le16(192);
    // Index and block table have fixed sizes here, so the counts must fit them: 64 blocks with
    // 40-byte elements fill the 2560 bytes exactly, 65 are refused. A block element needs 8 bytes
    // because LoadBlock reads four 16-bit fields from it.
    if (!m_nElemSize || m_nBlockElem < 8 || uint32_t(m_nBlocks) * m_nElemSize > 2560 ||
        uint32_t(m_nBlocks) * m_nBlockElem > 6144)
      return fail(QS_BadDictionary);
    const uint32_t indexOff = Le32(140), tblOff = Le32(144);
    if (!inside(indexOff, 2560) || !inside(tblOff, 6144)) return fail(QS_BadDictionary);
    m_nIndexSize = 2560;
    if (!(m_pIndex = static_cast<uint8_t *>(QNewPtr(2560)))) return fail(QS_NoMemory);
    if (!(m_pBlockTbl = static_cast<uint8_t *>(QNewPtr(6144)))) return fail(QS_NoMemory);
    if ((st = ReadAt(indexOff, m_pIndex, 2560))) return fail(st);
    // The index is decoded in place in 40 steps of 64 bytes. The block table read next is used as
    // it stands in the file.
    for (uint32_t u = 0; u < 2560; u += 64) DecodeData(m_pIndex + u);
    if ((st = ReadAt(tblOff, m_pBlockTbl, 6144))) return fail(st);
    m_nBlockSize = 10240;
  } else {
    if (Ays()) {
      // Must come before the layout offsets are read: for the layouts at 280 and 400 those numbers
      // lie inside the decoded bytes 128 to 767. The text at 64 and the bytes of property 4 are
      // left alone.
      for (uint32_t u = 128; u < 768; u += 64) DecodeData(m_pHeader + u);
    }
    const Layout l = LayoutOf(m_nVersion);
    const uint32_t tableOff = Be32(l.table), tableSize = Be32(l.table + 4);
    const uint32_t indexOff = Be32(l.index), indexSize = Be32(l.index + 4);
    // The table may be larger, but 512 bytes are used: one 16-bit label for each of the 256 byte
    // values.
    if (tableSize < 512 || !inside(tableOff, 512)) return fail(QS_BadDictionary);
    if (indexSize > kMaxIndex || !inside(indexOff, indexSize)) return fail(QS_BadDictionary);
    uint8_t table[512];
    if ((st = ReadAt(tableOff, table, 512))) return fail(st);
    for (int c = 0; c < 256; ++c) m_Table[c] = ZvLoadBE16(table + 2 * c);
    m_nIndexSize = indexSize;
    // An empty index still gets one byte, so a null pointer here means out of memory. BlockCount
    // then gives 0, because not even one element fits.
    if (!(m_pIndex = static_cast<uint8_t *>(QNewPtr(indexSize ? indexSize : 1)))) return fail(QS_NoMemory);
    if ((st = ReadAt(indexOff, m_pIndex, indexSize))) return fail(st);
    // Must agree with KeyWidth: a key of 32 or 16 bytes followed by a 14-byte record, of which
    // LoadBlock reads the first 10.
    m_nElemSize = m_nVersion >= QDA_ATOK18 ? 46 : 30;
    // A starting size; LoadBlock replaces the buffer when a block needs more.
    m_nBlockSize = 16384;
  }
  if (!(m_pBlock = static_cast<uint8_t *>(QNewPtr(m_nBlockSize)))) return fail(QS_NoMemory);
  m_nCurBlock = -1;
  return QS_Success;
}

// In ATOK 8 and 9 the whole index element is key and the block positions sit in m_pBlockTbl. Later
// generations put the position and sizes right after the key, so this width is also the offset of
// that record.
uint16_t QDAMethod::KeyWidth() const {
  if (At8()) return m_nElemSize;
  return m_nVersion >= QDA_ATOK18 ? 32 : 16;
}

// Later generations store no count, so the elements are counted on each call, up to the first
// whose key starts with 0 or the last that fits whole: 100 bytes of 30-byte elements hold at most
// 3. Keep the result in a local when looping.
uint16_t QDAMethod::BlockCount() const {
  if (!m_pIndex) return 0;
  if (At8()) return m_nBlocks;
  uint32_t n = 0;
  while ((n + 1) * m_nElemSize <= m_nIndexSize && m_pIndex[n * m_nElemSize] != 0 && n < 0xFFFF) ++n;
  return uint16_t(n);
}

// No range check: callers keep n below BlockCount. A key that fills its width has no closing 0, so
// compare or measure it with a limit. The pointer dies with CloseFile.
const uint8_t *QDAMethod::ElementKey(uint16_t n) const { return m_pIndex + uint32_t(n) * m_nElemSize; }

// Returns the key length, or 0 when the reading cannot be coded. The buffer needs kKeyMax + 2
// bytes. A null or empty reading becomes '#', which is 35, the lowest byte the walks try up to
// ATOK 13, so a search there starts at the beginning.
int QDAMethod::MakeKey(const uint16_t *reading, uint8_t *key) const {
  std::memset(key, 0, kKeyMax + 2);
  if (!reading || !reading[0]) {
    key[0] = '#';
    return 1;
  }
  // Readings longer than kKeyMax are cut, not refused.
  int16_t len = 0;
  while (len < kKeyMax && reading[len]) ++len;
  const int16_t n = Ays() ? WcsToAys(reading, len, key, kKeyMax) : WcsToSbs(reading, len, key, kKeyMax);
  if (n <= 0) return 0;
  key[n] = 0;
  // A character without a code leaves a 0 inside: no such key.
  return int(std::strlen(reinterpret_cast<const char *>(key))) == n ? n : 0;
}

// Picks the last block whose index key is not above the wanted key, by counting such elements and
// stepping back one. With index keys A, K and T, the key M gives count 2 and block 1. A key before
// A gives block -1, from which LoadNext goes on to block 0.
QELStatus QDAMethod::LoadBlock(const uint8_t *key) {
  const uint16_t blocks = BlockCount();
  const uint16_t width = KeyWidth();
  uint8_t padded[64] = {};
  // The zero padding lets memcmp run over the full width and still sort a short key before its
  // longer forms, so "AB" comes before "ABC".
  std::memcpy(padded, key, std::strlen(reinterpret_cast<const char *>(key)));
  const uint32_t cmpWidth = width < 64 ? width : 64;
  int32_t count = 0;
  while (count < blocks) {
    const uint8_t *e = ElementKey(uint16_t(count));
    if (e[0] == 0 || std::memcmp(e, padded, cmpWidth) > 0) break;
    ++count;
  }
  return LoadBlock(count - 1);
}

QELStatus QDAMethod::LoadBlock(int32_t n) {
  if (n == m_nCurBlock) return QS_Success;
  // Cleared before anything can fail, so after a failed read Search sees no block rather than old
  // offsets over new bytes.
  m_nTrie = m_nTrieSize = m_nLeaf = m_nLeafSize = m_nWord = m_nWordSize = 0;
  m_nCurBlock = -1;
  // The place before the first block counts as success with nothing loaded.
  if (n < 0) return QS_Success;
  if (n >= BlockCount()) return QS_Failed;
  uint32_t offset, trie, leaf = 0, word = 0;
  if (At8()) {
    const uint8_t *e = m_pBlockTbl + uint32_t(n) * m_nBlockElem;
    offset = uint32_t(ZvLoadLE16(e)) | uint32_t(ZvLoadLE16(e + 2)) << 16;
    // Both lengths go into one region, because Walk8 finds the tails behind the cells by itself.
    // The leaf and word regions stay empty.
    trie = uint32_t(ZvLoadLE16(e + 4)) + ZvLoadLE16(e + 6);
  } else {
    const uint8_t *e = ElementKey(uint16_t(n)) + KeyWidth();
    offset = ZvLoadBE32(e);
    trie = ZvLoadBE16(e + 4);
    leaf = ZvLoadBE16(e + 6);
    word = ZvLoadBE16(e + 8);
  }
  // The regions lie end to end: sizes 8000, 6000 and 4000 give leaf offset 8000, word offset 14000
  // and total 18000, which outgrows a 16384-byte buffer. Three 16-bit sizes cannot overflow the
  // sum.
  const uint32_t total = trie + leaf + word;
  if (total > m_nBlockSize) {
    uint8_t *grown = static_cast<uint8_t *>(QNewPtr(total));
    // The old buffer is freed after the new one is in hand, so running out of memory leaves
    // m_pBlock valid. Its contents need no copying, as the read replaces them.
    if (!grown) return QS_NoMemory;
    QDeletePtr(m_pBlock);
    m_pBlock = grown;
    m_nBlockSize = total;
  }
  if (QELStatus st = ReadAt(offset, m_pBlock, total)) return st;
  m_nTrie = 0;
  m_nTrieSize = trie;
  m_nLeaf = trie;
  m_nLeafSize = leaf;
  m_nWord = trie + leaf;
  m_nWordSize = word;
  m_nCurBlock = n;
  return QS_Success;
}

// Moves on to the next block with words and overwrites key with that block's index key, so the
// caller can search from its start. QS_Failed means there are no more blocks. From block -1 it
// starts at block 0.
QELStatus QDAMethod::LoadNext(uint8_t *key) {
  const uint16_t blocks = BlockCount();
  for (int32_t n = m_nCurBlock + 1; n < blocks; ++n) {
    const uint8_t *e = ElementKey(uint16_t(n));
    if (!At8() && ZvLoadBE16(e + KeyWidth() + 8) == 0) continue;  // no words
    const uint16_t width = KeyWidth() < kKeyMax ? KeyWidth() : uint16_t(kKeyMax);
    std::memset(key, 0, kKeyMax + 2);
    std::memcpy(key, e, width);
    return LoadBlock(n);
  }
  return QS_Failed;
}

bool QDAMethod::Accept(const uint8_t *path, int len, const uint8_t *data, uint32_t dataLen, const uint8_t *key,
                       bool after, Found *found) const {
  if (len < 1) return false;
  const int c = CmpKey(path, key);
  // A plain search takes a key equal to the wanted one or above it; with after set, an equal key
  // is passed over.
  if (after ? c <= 0 : c < 0) return false;
  std::memcpy(found->key, path, size_t(len));
  found->key[len] = 0;
  found->len = uint16_t(len);
  // Points into m_pBlock, so it holds until another block is loaded or the file is closed.
  found->data = data;
  found->dataLen = dataLen;
  return true;
}

// ATOK 10 and later: 4-byte cells, cell 0 the highest index, base and check big-endian.
bool QDAMethod::Walk10(int32_t node, uint8_t *path, int depth, bool eq, const uint8_t *key, bool after,
                       Found *found) const {
  // The budget is shared by the whole recursion and bounds the work when damaged cells link in
  // circles. Once it is used up, the search ends as if nothing was found.
  if (!m_nBudget) return false;
  --m_nBudget;
  const uint8_t *trie = m_pBlock + m_nTrie;
  const int32_t highest = int16_t(ZvLoadBE16(trie));
  const auto base = [trie](int32_t c) { return int32_t(int16_t(ZvLoadBE16(trie + 4 * c))); };
  // A cell is a child when its check names the parent: base 10 and label 5 give cell 15, which
  // counts if its check equals n. Cell 15 fills bytes 60 to 63, so the trie must have 64. Cell 0
  // holds the highest index, which leaves 0 free to mean no child.
  const auto child = [&](int32_t n, uint16_t label) -> int32_t {
    const int32_t c = base(n) + label;
    if (c < 1 || c > highest || uint32_t(4 * c + 4) > m_nTrieSize) return 0;
    return int16_t(ZvLoadBE16(trie + 4 * c + 2)) == n ? c : 0;
  };
  // The word data of a leaf cell, false when its entry lies outside the block.
  const auto leaf = [&](int32_t c, const uint8_t **data, uint32_t *len) {
    // A negative base is a leaf entry number counted from 1: base -3 is entry 3, at byte 16 of the
    // leaf region. Its last four bytes give the offset and length of the word data.
    const uint32_t n = uint32_t(-base(c));
    if (n < 1 || 8ull * n > m_nLeafSize) return false;
    const uint8_t *e = m_pBlock + m_nLeaf + 8 * (n - 1);
    const uint32_t off = ZvLoadBE16(e + 4), l = ZvLoadBE16(e + 6);
    if (off > m_nWordSize || l > m_nWordSize - off) return false;
    *data = m_pBlock + m_nWord + off;
    *len = l;
    return true;
  };
  const uint8_t *data;
  uint32_t len;
  if (depth >= 1) {
    // Label 253 marks a key that ends here while longer keys go on. It is tried before the other
    // bytes, so "AB" is found before "ABC". At depth 0 it would be an empty key, so it is skipped
    // there.
    const int32_t t = child(node, m_Table[253]);
    if (t && base(t) < 0 && leaf(t, &data, &len)) {
      path[depth] = 0;
      if (Accept(path, depth, data, len, key, after, found)) return true;
    }
  }
  const bool old = m_nVersion <= QDA_ATOK13;
  const int lo = old ? 35 : 32, hi = old ? 223 : 227;
  for (int b = lo; b <= hi; ++b) {
    // While the path equals the start of key, lower bytes can lead to smaller keys alone. For key
    // "CF" the root skips bytes below 'C' and the node under 'C' skips those below 'F', but under
    // 'D' the whole range is tried. Trying bytes in rising order makes the first accepted key the
    // lowest.
    if (eq && b < key[depth]) continue;
    const int32_t c = child(node, m_Table[b]);
    if (!c) continue;
    path[depth] = uint8_t(b);
    // A negative base on an ordinary byte ends the key without a 253 cell.
    if (base(c) < 0) {
      path[depth + 1] = 0;
      if (leaf(c, &data, &len) && Accept(path, depth + 1, data, len, key, after, found)) return true;
      continue;
    }
    if (depth + 1 >= kKeyMax) continue;
    if (Walk10(c, path, depth + 1, eq && b == key[depth], key, after, found)) return true;
    if (!m_nBudget) return false;
  }
  return false;
}

// ATOK 8 and 9: little-endian base, 10-bit check, bit 2 key end, bit 3 tail cell; tails
// after the cell array.
bool QDAMethod::Walk8(int32_t node, uint8_t *path, int depth, bool eq, const uint8_t *key, bool after,
                      Found *found) const {
  if (!m_nBudget) return false;
  --m_nBudget;
  const uint8_t *trie = m_pBlock + m_nTrie;
  const int32_t highest = ZvLoadLE16(trie);
  // Cells 0 to highest take 4 bytes each, so with highest 20 the tails start at byte 84.
  const uint32_t tails = 4 + 4 * uint32_t(highest);
  const uint8_t *blockEnd = trie + m_nTrieSize;
  const auto base = [trie](int32_t c) { return int32_t(int16_t(ZvLoadLE16(trie + 4 * c))); };
  const auto flags = [trie](int32_t c) { return trie[4 * c + 3]; };
  const auto child = [&](int32_t n, uint16_t label) -> int32_t {
    const int32_t c = base(n) + label;
    if (c < 1 || c > highest) return 0;
    if (flags(c) & 8) return 0;
    // The low eight bits are in byte 2 and the top two in the low bits of byte 3: 0x2C and 0x05
    // give 0x2C + 0x100 = 300, and the remaining bit of 0x05 is the key-end flag.
    const int32_t check = trie[4 * c + 2] | (trie[4 * c + 3] & 3) << 8;
    return check == n ? c : 0;
  };
  const auto tail = [&](int32_t c) -> const uint8_t * {
    // The base is a negated distance from the start of the tails: base -6 with the tails at 84
    // gives byte 90.
    const uint32_t off = tails + uint32_t(-base(c));
    return off < m_nTrieSize ? trie + off : nullptr;
  };
  if (depth >= 1 && (flags(node) & 4)) {
    const int32_t t = child(node, m_Table[253]);
    const uint8_t *data = t && base(t) < 0 ? tail(t) : nullptr;
    if (data) {
      path[depth] = 0;
      if (Accept(path, depth, data, uint32_t(blockEnd - data), key, after, found)) return true;
    }
  }
  for (int b = 35; b <= 223; ++b) {
    if (eq && b < key[depth]) continue;
    const int32_t c = child(node, m_Table[b]);
    if (!c) continue;
    path[depth] = uint8_t(b);
    // The rest of the key is spelled out in the tail up to a 253, with the word data behind it.
    // Path 'A' and tail 'B', 'C', 253 make the key "ABC".
    if (base(c) < 0) {
      const uint8_t *p = tail(c);
      if (!p) continue;
      int len = depth + 1;
      while (p < blockEnd && *p != 253 && len < kKeyMax) path[len++] = *p++;
      // A tail without its 253 before the block end, or with a key longer than kKeyMax, is passed
      // over and the walk goes on.
      if (p >= blockEnd || *p != 253) continue;
      path[len] = 0;
      ++p;
      // No data length is stored, so the rest of the block is handed over as an upper limit. Tail
      // bytes were not compared on the way, which leaves Accept to drop keys that are too low.
      if (Accept(path, len, p, uint32_t(blockEnd - p), key, after, found)) return true;
      continue;
    }
    if (depth + 1 >= kKeyMax) continue;
    if (Walk8(c, path, depth + 1, eq && b == key[depth], key, after, found)) return true;
    if (!m_nBudget) return false;
  }
  return false;
}

// Finds the lowest key in the loaded block that is at or above key, or strictly above it with
// after set. The walk starts at cell 1, so the trie must hold cells 0 and 1.
bool QDAMethod::Search(const uint8_t *key, bool after, Found *found) const {
  if (m_nCurBlock < 0) return false;
  const uint8_t *trie = m_pBlock + m_nTrie;
  // Zeros behind the key let the walks read key[depth] past its end; a 0 there skips no byte.
  uint8_t padded[kKeyMax + 2] = {};
  std::memcpy(padded, key, std::strlen(reinterpret_cast<const char *>(key)));
  uint8_t path[kKeyMax + 2] = {};
  if (At8()) {
    if (m_nTrieSize < 8) return false;
    const uint32_t highest = ZvLoadLE16(trie);
    if (highest < 1 || 4 + 4 * highest > m_nTrieSize) return false;
    // The budget grows with the trie: 100 cells allow 464 calls. It is set anew for each search.
    m_nBudget = 4 * highest + 64;
    return Walk8(1, path, 0, true, padded, after, found);
  }
  if (m_nTrieSize < 8) return false;
  const int32_t highest = int16_t(ZvLoadBE16(trie));
  if (highest < 1) return false;
  m_nBudget = 4 * uint32_t(highest) + 64;
  return Walk10(1, path, 0, true, padded, after, found);
}

// Finds the first key at or above the wanted one, going on into later blocks when the loaded one
// has none. Success therefore does not mean an exact match; the caller has to compare the reading.
// LoadNext overwrites key on the way.
QELStatus QDAMethod::FindKey(uint8_t *key, QWTray *cursor) {
  if (QELStatus st = LoadBlock(key)) return st;
  Found f;
  while (!Search(key, false, &f)) {
    if (QELStatus st = LoadNext(key)) return st;
  }
  return cursor->Init(f.key, f.data, f.dataLen);
}

QELStatus QDAMethod::FindWord(const uint16_t *reading, QWTray *cursor) {
  if (!cursor) return QS_BadArgument;
  if (!m_pStream) return QS_Failed;
  uint8_t key[kKeyMax + 2];
  if (!MakeKey(reading, key)) return QS_Failed;
  return FindKey(key, cursor);
}

QELStatus QDAMethod::FindWord(const uint8_t *reading, QWTray *cursor) {
  if (!cursor) return QS_BadArgument;
  if (!m_pStream) return QS_Failed;
  uint8_t key[kKeyMax + 2] = {};
  if (!reading || !reading[0]) {
    key[0] = '#';
  } else {
    const int16_t len = LenBcsN(reading, 64);
    const int16_t n = Ays() ? MbsToAys(reading, len, key, kKeyMax) : MbsToSbs(reading, len, key, kKeyMax);
    if (n <= 0) return QS_Failed;
    key[n] = 0;
    // As in MakeKey, a 0 inside the converted key means that a character has no code.
    if (int(std::strlen(reinterpret_cast<const char *>(key))) != n) return QS_Failed;
  }
  return FindKey(key, cursor);
}

// Goes through the words of the current key first, then on to the next key. The search starts in
// the block now loaded, so call it while the block of the cursor's key is still the loaded one.
QELStatus QDAMethod::NextWord(QWTray *cursor) {
  if (!cursor) return QS_BadArgument;
  if (!m_pStream) return QS_Failed;
  if (cursor->IsExist() && cursor->NextWord() == QS_Success) return QS_Success;
  uint8_t key[kKeyMax + 2] = {};
  std::memcpy(key, cursor->GetYomi(), std::strlen(reinterpret_cast<const char *>(cursor->GetYomi())));
  Found f;
  bool after = true;
  while (!Search(key, after, &f)) {
    if (QELStatus st = LoadNext(key)) return st;
    // The current key must be passed over in its own block, but the key LoadNext supplies may
    // itself be stored in the new block, so from there an equal key counts.
    after = false;
  }
  return cursor->Init(f.key, f.data, f.dataLen);
}

// Adds up the leaf sizes from the index at 8 bytes per key, without reading a block: a leaf size
// of 240 means 30 keys. ATOK 8 and 9 keep no leaf size, hence -1.
int32_t QDAMethod::GetKeyCount() {
  if (!m_pStream || !m_pIndex) return -1;
  if (At8()) return -1;
  int32_t sum = 0;
  for (uint32_t at = 0; at + m_nElemSize <= m_nIndexSize && m_pIndex[at]; at += m_nElemSize)
    sum += ZvLoadBE16(m_pIndex + at + KeyWidth() + 6) / 8;
  return sum;
}

// Common part of both GetBlockYomi forms, with conv doing the conversion. The size counts elements
// of Ch, not bytes, and one is kept for the closing 0. Once the arguments pass, a failure leaves
// an empty string.
template <class Ch, class Conv>
QELStatus QDAMethod::BlockYomi(int32_t block, Ch *buffer, uint16_t size, Conv conv) {
  if (!buffer || !size) return QS_BadArgument;
  buffer[0] = 0;
  if (!m_pIndex || block < 0 || block >= BlockCount() || size < 2) return QS_Failed;
  const uint8_t *e = ElementKey(uint16_t(block));
  const int16_t len = LenBcsN(e, int16_t(KeyWidth() < kKeyMax ? KeyWidth() : kKeyMax));
  const int16_t cap = int16_t(size - 1 > 0x7FFF ? 0x7FFF : size - 1);
  const int16_t n = conv(e, len, buffer, cap);
  if (n <= 0) {
    buffer[0] = 0;
    return QS_Failed;
  }
  buffer[n] = 0;
  return QS_Success;
}

QELStatus QDAMethod::GetBlockYomi(int32_t block, uint16_t *buffer, uint16_t size) {
  return BlockYomi(block, buffer, size, [this](const uint8_t *e, int16_t len, uint16_t *out, int16_t cap) {
    return Ays() ? AysToWcsExt(e, len, out, cap, 1) : SbsToWcsExt(e, len, out, cap, 1);
  });
}

QELStatus QDAMethod::GetBlockYomi(int32_t block, uint8_t *buffer, uint16_t size) {
  return BlockYomi(block, buffer, size, [this](const uint8_t *e, int16_t len, uint8_t *out, int16_t cap) {
    return Ays() ? AysToMbsExt(e, len, out, cap, 1) : SbsToMbsExt(e, len, out, cap, 1);
  });
}

// Header texts fill fixed fields and may lack a closing 0, so the length is measured within len.
// The size counts 16-bit units, and one is kept for the end.
QELStatus QDAMethod::Text(const uint8_t *sjis, int len, uint16_t *out, uint16_t size) const {
  out[0] = 0;
  const int16_t n0 = LenBcsN(sjis, int16_t(len));
  if (!n0 || size < 2) return QS_Failed;
  const int16_t n = MbsToWcs(sjis, n0, out, int16_t(size - 1 > 0x7FFF ? 0x7FFF : size - 1));
  if (n <= 0) {
    out[0] = 0;
    return QS_Failed;
  }
  out[n] = 0;
  return QS_Success;
}

// What size means depends on the property: 16-bit units for the texts 2 and 3, bytes for property
// 4 and for the integers.
QELStatus QDAMethod::GetProperty(uint16_t id, void *buffer, uint16_t size) {
  if (!m_pHeader || !m_nVersion) return QS_Failed;
  if (!buffer || !size) return QS_BadArgument;
  uint16_t *text = static_cast<uint16_t *>(buffer);
  if (id == 4) {
    uint8_t *out = static_cast<uint8_t *>(buffer);
    uint16_t n = 0;
    while (n + 1 < size && 8 + n < 64 && m_pHeader[8 + n]) {
      out[n] = m_pHeader[8 + n];
      ++n;
    }
    out[n] = 0;
    return QS_Success;
  }
  // The same id can mean different things by generation: 37 is the code table offset here but the
  // index size later, and 38 is 512 here but the element size later.
  if (At8()) {
    switch (id) {
      case 2: return Text(m_pHeader + 64, 64, text, size);
      case 3: return Text(m_pHeader + 448, 64, text, size);
      case 26: case 27: return PutInt(128, buffer, size);
      case 28: return PutInt(8, buffer, size);
      case 37: return PutInt(Le16(132), buffer, size);
      case 38: return PutInt(512, buffer, size);
      case 42: return PutInt(Le32(140), buffer, size);
      case 43: return PutInt(2560, buffer, size);
      case 44: return PutInt(Le16(180), buffer, size);
      case 45: return PutInt(Le32(144), buffer, size);
      case 46: return PutInt(6144, buffer, size);
      case 47: return PutInt(Le16(182), buffer, size);
      case 48: return PutInt(Le32(148), buffer, size);
      case 51: return PutInt(Le16(192), buffer, size);
      case 52: return PutInt(Le16(194), buffer, size);
      default: return QS_Failed;
    }
  }
  const Layout l = LayoutOf(m_nVersion);
  switch (id) {
    case 2: return Text(m_pHeader + 64, 64, text, size);
    case 3:
      if (!Ays()) return Text(m_pHeader + 128, 128, text, size);
      {
        // These 64 big-endian units were decoded by OpenFile and are copied without a code
        // conversion, up to a 0 or the end of the buffer.
        uint16_t n = 0;
        while (n < 64 && n + 1 < size && ZvLoadBE16(m_pHeader + 128 + 2 * n)) {
          text[n] = ZvLoadBE16(m_pHeader + 128 + 2 * n);
          ++n;
        }
        text[n] = 0;
        return QS_Success;
      }
    case 26: return PutInt(128, buffer, size);
    case 27: return PutInt(Ays() ? 128 : 256, buffer, size);
    case 28: return PutInt(8, buffer, size);
    case 34: return PutInt(Be32(l.table), buffer, size);
    case 35: return PutInt(Be32(l.table + 4), buffer, size);
    case 36: return PutInt(Be32(l.index), buffer, size);
    case 37: return PutInt(Be32(l.index + 4), buffer, size);
    case 38: return PutInt(m_nElemSize, buffer, size);
    case 39: return PutInt(Be32(l.words), buffer, size);
    case 40: return PutInt(Be32(l.words + 4), buffer, size);
    case 41: case 42: return QS_Success;
    default: return QS_Failed;
  }
}

// A constructor cannot return a result, so that of OpenFile goes into m_nStatus, which has to be
// checked before use. The classes below differ just in the version range they pass on.
QDAMethodAt8::QDAMethodAt8(const char *path) : QDAMethod(QDA_ATOK8, QDA_ATOK9) { m_nStatus = uint32_t(OpenFile(path)); }
QDAMethodAt10::QDAMethodAt10(const char *path) : QDAMethod(QDA_ATOK10S, QDA_ATOK10U) {
  m_nStatus = uint32_t(OpenFile(path));
}
QDAMethodAt12::QDAMethodAt12(const char *path) : QDAMethod(QDA_ATOK12, QDA_ATOK13) {
  m_nStatus = uint32_t(OpenFile(path));
}
QDAMethodAt14::QDAMethodAt14(const char *path) : QDAMethod(QDA_ATOK14, QDA_ATOK14 + 3) {
  m_nStatus = uint32_t(OpenFile(path));
}
QDAMethodAt18::QDAMethodAt18(const char *path) : QDAMethod(QDA_ATOK18, QDA_ATOK18 + 1) {
  m_nStatus = uint32_t(OpenFile(path));
}
QDAMethodAt20::QDAMethodAt20(const char *path) : QDAMethod(QDA_ATOK20, QDA_ATOK30) {
  m_nStatus = uint32_t(OpenFile(path));
}
QDAMethodAtok::QDAMethodAtok(const char *path) : QDAMethod(QDA_ATOK, QDA_ATOK) { m_nStatus = uint32_t(OpenFile(path)); }
