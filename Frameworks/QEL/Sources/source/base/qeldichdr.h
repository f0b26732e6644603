// Frame of an engine dictionary file: the 256-byte header (old and current layouts), the
// kind magics, the identity word, the key codes, the fixed-area table and the index header
// and elements at the start of every store region. All integers in the file are big-endian.
//
//   0            header, 256 bytes
//   fixed start  fixed area: 64-byte table of eight (offset, size) pairs, then its areas
//   index start  index header (12 bytes, 16 reserved) and index elements (20 bytes each)
//   body start   the store's blocks, each the header's block size long
//   body end
//
// A header is in the current layout when its u32 at 188 (the body end) is not zero; the
// header is always written back in the current layout. Readers take the bytes with their
// size and check every offset and count against the bytes present before using it.
#ifndef QELDICHDR_H
#define QELDICHDR_H

#include <cstddef>
#include <cstdint>

#include "QELDicType.h"
#include "QELStatus.h"
#include "qelreader.h"

enum : uint32_t {
  QDIC_HEADER_SIZE = 256,
  QDIC_MAGIC_SIZE = 16,
  QDIC_NAME_SIZE = 48,
  QDIC_COPYRIGHT_SIZE = 48,
  QDIC_VERSION_SIZE = 8,
  QDIC_DATE_SIZE = 8,
  QDIC_FIXINDEX_SIZE = 64,    // fixed-area table: eight (offset, size) pairs
  QDIC_FIXAREA_COUNT = 8,
  QDIC_IDXHEADER_SIZE = 12,   // six u16
  QDIC_IDXHEADER_ROOM = 16,   // what the stores reserve for it
  QDIC_IDXELEMENT_SIZE = 20,
};

// Fixed areas in use.
enum : int {
  QDIC_AREA_ONEWORD = 0,  // main dictionary: one-word table
  QDIC_AREA_GAINEN = 1,   // main dictionary: concept table
  QDIC_AREA_LEARN = 2,    // user dictionary: learning area
  QDIC_AREA_GAKUNEN = 3,  // main dictionary: grade table
};

// Key codes (header bytes 128 and 132; the code a result list keeps for its byte key).
enum : uint8_t {
  QKC_YMS = 0,       // one-byte reading codes, block store
  QKC_UCS = 5,       // UTF-16 big-endian, block store
  QKC_UTF = 6,       // UTF-8, block store
  QKC_TRIE_YMS = 7,  // reading codes, trie
  QKC_TRIE_RAW = 8,  // no encoding of its own, trie
  QKC_TRIE_UTF = 9,  // UTF-8, trie
};

// The kind from a header image of size bytes; a magic that needs bytes beyond size (its
// NUL, or the version text of an older magic) is no dictionary.
QDicType QDicCheckImage(const uint8_t *image, size_t size);
// Access mode from the four identity bytes (header offset 136): 2 read-write when bit 0 of
// byte 0 is set or byte 1 is 2, else 1 read-only.
int QELDicAcMode(const uint8_t *identity);
// Default key maximum in bytes of a key code; 0 for codes above 9.
int QELKeyDefSize(int code);

// In-memory header: a plain record, zero-filled by its constructor.
struct QDicHeader {
  char m_szType[QDIC_MAGIC_SIZE] = {};
  char m_szDicName[QDIC_NAME_SIZE] = {};
  char m_szCopyright[QDIC_COPYRIGHT_SIZE] = {};
  char m_szVersion[QDIC_VERSION_SIZE] = {};
  char m_szDate[QDIC_DATE_SIZE] = {};
  uint8_t m_nKeyCode = 0;     // 128
  uint8_t m_nWordCode = 0;    // 129: encoding of notations (5 = UTF-16 big-endian)
  uint8_t m_nKeyMax = 0;      // 130: longest key in bytes
  uint8_t m_nWordMax = 0;     // 131: longest notation in bytes
  uint8_t m_nNlpKeyCode = 0;  // 132..135: the same for the notation index
  uint8_t m_nNlpWordCode = 0;
  uint8_t m_nNlpKeyMax = 0;
  uint8_t m_nNlpWordMax = 0;
  uint8_t m_aDicID[4] = {};    // 136: identity word, raw (flags, dictionary number, 0, 0)
  uint16_t m_nBlockSize = 0;
  uint16_t m_nIndexCount = 0;  // index elements (slots reserved while building)
  uint32_t m_nRegCount = 0;    // registration counter (next word id)
  uint32_t m_nKeyCount = 0;
  uint32_t m_nRecCount = 0;
  uint32_t m_nNlpKeyCount = 0;
  uint32_t m_nNlpRecCount = 0;
  uint32_t m_nFixStart = 0;
  uint32_t m_nIndexStart = 0;
  uint32_t m_nBodyStart = 0;
  uint32_t m_nBodyEnd = 0;
  uint32_t m_nWordCnt12 = 0;   // user dictionary: words of types 1 and 2
  uint32_t m_nWordCnt48 = 0;   // user dictionary: words of types 4 and 8
  uint32_t m_nWordCntEx = 0;   // further counter (offset 200), carried through
  uint32_t m_nKugiriCnt = 0;   // user dictionary: clause-boundary records
  uint32_t m_nOld160 = 0;      // old layout: the value at 160, never written back


  // Parses a file image. 42 for null; 27 when fewer than 256 bytes are given.
  QELStatus SetHeader(const uint8_t *image, size_t size = QDIC_HEADER_SIZE);
  // Writes 256 bytes in the current layout.
  void GetHeader(uint8_t *image) const;

  // Copy a NUL-terminated string into a field and zero the rest: 42 for null or longer than
  // the field; type, name and copyright also refuse an empty string.
  QELStatus SetType(const char *magic);
  QELStatus SetDicName(const char *name);
  QELStatus SetCopyright(const char *text);
  QELStatus SetVersion(const char *text);
  QELStatus SetDate(const char *text);

  QDicType GetType() const;
  // The dictionary number: the top byte of the word ids of this dictionary.
  uint8_t GetDicNumber() const { return m_aDicID[1]; }

  // Checks the areas against a file of fileSize bytes: 0; 202 when the starts are out of
  // order or the block size is 0; 27 when the body ends past the end of the file.
  QELStatus CheckFrame(uint32_t fileSize) const;
};

// Fixed-area table: offsets counted from the fixed start; (0, 0) is an area not in use.
struct QDFixIndex {
  uint32_t m_aOffset[QDIC_FIXAREA_COUNT] = {};
  uint32_t m_aSize[QDIC_FIXAREA_COUNT] = {};

  // 42 null; 27 fewer than 64 bytes.
  QELStatus SetFixIndex(const uint8_t *image, size_t size = QDIC_FIXINDEX_SIZE);
  void GetFixIndex(uint8_t *image) const;
  // 0 and the pair; 42 for an area outside 0-7.
  QELStatus GetArea(int area, uint32_t *offset, uint32_t *size) const;
  // 202 when an area in use lies outside a fixed area of areaSize bytes (or inside the table).
  QELStatus Check(uint32_t areaSize) const;
};

// Index header: six u16 at offset 0 of a store region.
struct QDIndexHeader {
  uint16_t m_nOffset = 0;    // element array from the region start (16)
  uint16_t m_nElemSize = 0;  // size of one element (20)
  uint16_t m_nUsed1 = 0;     // elements in use, first index (keys)
  uint16_t m_nSlots1 = 0;    // element slots, first index
  uint16_t m_nUsed2 = 0;     // elements in use, second index (notation index of a user store)
  uint16_t m_nSlots2 = 0;    // element slots, second index

  // 42 null; 27 fewer than 12 bytes.
  QELStatus SetIdxHeader(const uint8_t *image, size_t size = QDIC_IDXHEADER_SIZE);
  void GetIdxHeader(uint8_t *image) const;
  // 202 unless the array starts after the header, elements are 20 bytes, no index uses
  // more elements than it has slots and every slot fits a region of regionSize bytes.
  QELStatus Check(uint32_t regionSize) const;
};

struct QDIndexElement;

// Reads element n (0-based over both indexes) of a checked index region.
// 42 for an n beyond the slots; 27 when the element lies outside the region.
QELStatus QDGetIdxElement(const QByteReader &region, const QDIndexHeader &header, uint32_t n,
                          QDIndexElement *out);

// Index element, 20 bytes: start key (7 key bytes and a continuation number in byte 7; all
// 0xFF for the end element), block offset from the body start, four counters.
struct QDIndexElement {
  uint8_t m_aStartKey[8] = {};
  uint32_t m_nOffset = 0;
  uint16_t m_nFirst = 0;
  uint16_t m_nSecond = 0;
  uint16_t m_nThird = 0;
  uint16_t m_nFourth = 0;

  void InitElement(uint32_t offset, uint16_t first, uint16_t second);
  void EofElement();
  int IsEof() const;
  // 42 null; 27 fewer than 20 bytes.
  QELStatus SetIdxElement(const uint8_t *image, size_t size = QDIC_IDXELEMENT_SIZE);
  void GetIdxElement(uint8_t *image) const;
  // The first min(len, 7) key bytes, zeros to byte 6, number in byte 7; nothing for no key.
  void SetStartKey(const uint8_t *key, int len, uint8_t number);
  // len bytes (at most 8), zero-padded; nothing when the key is null or begins with 0.
  void SetStartKey(const uint8_t *key, int len);
  // 202 when the block at the element's offset does not lie inside a body of bodySize bytes.
  QELStatus CheckBlock(uint32_t bodySize, uint32_t blockSize) const;
};

#endif
