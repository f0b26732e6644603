/*
 * Packs ascending keys and their record areas into fixed-size blocks and fills the index elements
 * that describe them. Add validates a key, sends a one-byte key to the one-word table while its
 * slot there is empty, and otherwise makes room through CloseBlock or SeparateBlk before Register
 * or SpredBlk stores it. These methods share the element at m_nBlock, whose m_nThird counts the
 * block's keys, and the start, greatest and candidate keys that decide where a block is cut. Eof
 * must come last: it writes the block still in memory, and Add fails once it has succeeded.
 */
#include "qeltriecreate.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "qelowt.h"
#include "qelreader.h"

namespace {

constexpr int kMargin = 336;  // room a block keeps for the cells of the next key

// Orders keys by unsigned bytes, a prefix before its extension: "ab" sorts before "abc".
int CompareKeys(const uint8_t *a, int alen, const uint8_t *b, int blen) {
  int n = std::min(alen, blen);
  int c = n ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
  if (c) return c;
  return alen < blen ? -1 : alen > blen ? 1 : 0;
}

// The two keys have the same first 7 bytes (zero-padded).
bool Same7(const uint8_t *a, int alen, const uint8_t *b, int blen) {
  uint8_t x[7] = {}, y[7] = {};
  std::memcpy(x, a, static_cast<size_t>(std::min(alen, 7)));
  std::memcpy(y, b, static_cast<size_t>(std::min(blen, 7)));
  return std::memcmp(x, y, 7) == 0;
}

}  // namespace

QTrieCreater::QTrieCreater(QFStream &body, QFStream &oneWordStream, QDicHeader *header)
    : QTrieManager(body, oneWordStream, header) {}

void QTrieCreater::SetStart(const uint8_t *key, int len) {
  std::memcpy(m_aStart, key, static_cast<size_t>(len));
  m_nStartLen = len;
}

QELStatus QTrieCreater::Add(const uint8_t *key, int keyLength, const uint8_t *records, int recordsLength) {
  if (m_nStatus != QS_Success || m_bEof) return QS_Failed;
  if (!key || !records || keyLength <= 0 || recordsLength <= 0 || keyLength > m_nKeyMax)
    return QS_BadArgument;
  for (int i = 0; i < keyLength; ++i)
    if (!m_Cur.IsKeyByte(key[i])) return QS_BadArgument;
  // A key out of order would be stored where no search finds it.
  if (m_nLastLen && CompareKeys(key, keyLength, m_aLast, m_nLastLen) <= 0) return QS_BadArgument;
  if (QTrieRecCount(records, recordsLength) < 1) return QS_BadArgument;

  // A one-byte key whose slot is taken falls through to the blocks. m_aLast advances here too, so
  // the order check spans both stores.
  if (m_pOWT && keyLength == 1 && m_pOWT->IsEmpty(key[0])) {
    QELStatus st = m_pOWT->AddRecord(key, records, recordsLength);
    if (st == QS_Success) {
      m_aLast[0] = key[0];
      m_nLastLen = 1;
    }
    return st;
  }
  std::memcpy(m_aLast, key, static_cast<size_t>(keyLength));
  m_nLastLen = keyLength;
  if (m_nStartLen == 0) SetStart(key, keyLength);

  QELStatus st;
  if (recordsLength > m_nBlockSize * 3 / 4) {
    if (KeysInBlock() > 0) {
      if ((st = CloseBlock(key, keyLength))) return st;
    } else {
      SetStart(key, keyLength);
    }
    return SpredBlk(key, keyLength, records, recordsLength);
  }
  if (!m_Cur.Fits(m_nBlockSize) && KeysInBlock() > 0) {
    if ((st = SeparateBlk())) return st;
  }
  // Keeps the keys of a block on one first byte.
  if (key[0] != m_aStart[0] && KeysInBlock() > 0) {
    if ((st = CloseBlock(key, keyLength))) return st;
  }
  // A split may leave the second half still too full, so the test repeats until the area fits or
  // the block is empty. With 4096-byte blocks, for example, the sum must stay below 3760.
  while (KeysInBlock() > 0 && m_Cur.DABytes() + recordsLength + m_Cur.m_nTail + kMargin >= m_nBlockSize) {
    // As keys ascend, a start and a greatest key with equal first 7 bytes mean that the keys
    // between share them too, so no 7-byte boundary is left to split at. A block holding just its
    // start key also closes here.
    if (keyLength < 8 || Same7(m_aStart, m_nStartLen, m_aGreat, m_nGreatLen)) {
      if ((st = CloseBlock(key, keyLength))) return st;
    } else if ((st = SeparateBlk())) {
      return st;
    }
  }
  return Register(key, keyLength, records, recordsLength);
}

QELStatus QTrieCreater::Register(const uint8_t *key, int len, const uint8_t *records, int recordsLen) {
  int added, old;
  if (m_Cur.Regist(key, len, records, recordsLen, &added, &old)) return QS_Failed;
  if (CompareKeys(key, len, m_aGreat, m_nGreatLen) > 0) {
    std::memcpy(m_aGreat, key, static_cast<size_t>(len));
    m_nGreatLen = len;
  }
  QDIndexElement &e = m_pElements[m_nBlock];
  // m_nThird is still the count before this key, hence its zero-based position: a short third key
  // gives 2. A short first key gives 0, no candidate, since a split there would leave the first
  // half empty.
  if (len < 8) m_nCand = e.m_nThird;
  int recs = QTrieRecCount(records, recordsLen);
  e.m_nFirst = static_cast<uint16_t>(std::min(m_Cur.DABytes(), 0xFFFF));
  e.m_nSecond = static_cast<uint16_t>(std::min(m_Cur.m_nTail, 0xFFFF));
  e.m_nThird = static_cast<uint16_t>(e.m_nThird + 1);
  e.m_nFourth = static_cast<uint16_t>(e.m_nFourth + recs);
  m_pHeader->m_nKeyCount += 1;
  m_pHeader->m_nRecCount += static_cast<uint32_t>(recs);
  m_Cur.StoreCell0();
  return QS_Success;
}

// Closes the current block and starts the next one with the key next.
QELStatus QTrieCreater::CloseBlock(const uint8_t *next, int nextLen) {
  m_pElements[m_nBlock].SetStartKey(m_aStart, m_nStartLen, static_cast<uint8_t>(m_nRun));
  m_Cur.StoreCell0();
  if (QELStatus st = WriteBCT(m_nBlock)) return st;
  // With 10 slots, block 7 may still be followed by block 8, with slot 9 for the end element;
  // block 8 may not be followed by another.
  if (m_nBlock + 3 > m_nSlots) return QS_TooManyRecords;  // the next block and the end element
  // The next block continues this one when its first key shares its first 7 bytes with
  // the greatest key here: a search for such a key then visits both.
  m_nRun = Same7(next, nextLen, m_aGreat, m_nGreatLen) ? std::min(m_nRun + 1, 255) : 0;
  ++m_nBlock;
  m_aBuf[0].m_nBlock = m_nBlock;
  InitBCT();
  m_nCand = 0;
  SetStart(next, nextLen);
  return QS_Success;
}

// Expects an empty block that already starts with key. Cuts only between records: with a chunk of
// 3072, records of 2000, 1000 and 500 bytes give one block of 3000 and one of 500. Each further
// block repeats the key, so CloseBlock raises m_nRun. The last piece stays in the current block,
// unwritten.
QELStatus QTrieCreater::SpredBlk(const uint8_t *key, int keyLength, const uint8_t *records, int recordsLength) {
  const int chunk = m_nBlockSize * 3 / 4;
  // A lower bound, as cuts at record ends can need more blocks; CloseBlock therefore checks the
  // slots again.
  int need = (recordsLength + chunk - 1) / chunk;
  if (m_nBlock + need + 2 > m_nSlots) return QS_BufferTooSmall;
  QByteReader r(records, static_cast<size_t>(recordsLength));
  size_t pos = 0, from = 0;
  while (pos < r.Size()) {
    uint16_t len;
    size_t next;
    if (!r.GetV16(pos, &len, &next) || !r.Has(next, len)) return QS_BadArgument;
    size_t end = next + len;
    if (end - pos > size_t(chunk)) return QS_BufferTooSmall;  // one record longer than a chunk
    if (end - from > size_t(chunk)) {
      if (Register(key, keyLength, records + from, static_cast<int>(pos - from))) return QS_Failed;
      if (QELStatus st = CloseBlock(key, keyLength)) return st;
      from = pos;
    }
    pos = end;
  }
  if (Register(key, keyLength, records + from, static_cast<int>(pos - from))) return QS_Failed;
  return QS_Success;
}

QELStatus QTrieCreater::SeparateBlk() {
  if (m_nBlock + 3 > m_nSlots) return QS_TooManyRecords;
  const int n = KeysInBlock();
  Buffer &bufA = m_aBuf[1], &bufB = m_aBuf[2];
  QTrieBlock a, b;
  Attach(a, bufA);
  Attach(b, bufB);
  a.InitEmpty(2);
  b.InitEmpty(2);

  QTrieCursor c;
  uint8_t key[QTRIE_MAXKEY + 2];
  int len;
  QTrieEntry ent;
  QELStatus st = m_Cur.First(c);
  if (st == QS_Success) st = m_Cur.KeyAt(c, key, &len, &ent);
  if (st) return QS_Failed;
  int cand = m_nCand;
  // With one 7-byte prefix throughout and no short key, the last two keys move: of 10 keys, 0 to 7
  // stay. Otherwise the cut falls at the candidate or, without one, at the first key sharing its
  // prefix with the greatest.
  if (cand == 0 && n > 2 && Same7(key, len, m_aGreat, m_nGreatLen)) cand = n - 2;

  bool split = false;
  uint8_t splitKey[QTRIE_MAXKEY + 1], lastA[QTRIE_MAXKEY + 1];
  int splitLen = 0, lastALen = 0, newCand = 0;
  int counts[2][2] = {{0, 0}, {0, 0}};
  for (int i = 0; st == QS_Success; ++i) {
    if (!split && (cand ? i == cand : i > 0 && Same7(key, len, m_aGreat, m_nGreatLen))) {
      split = true;
      std::memcpy(splitKey, key, static_cast<size_t>(len));
      splitLen = len;
    }
    QTrieBlock &to = split ? b : a;
    int added, old;
    if (to.Regist(key, len, ent.m_pArea, ent.m_nAreaLen, &added, &old)) return QS_Failed;
    if (split) {
      if (len <= 7 && counts[1][0] > 0) newCand = counts[1][0];
    } else {
      std::memcpy(lastA, key, static_cast<size_t>(len));
      lastALen = len;
    }
    counts[split][0] += 1;
    counts[split][1] += std::max(0, QTrieRecCount(ent.m_pArea, ent.m_nAreaLen));
    st = m_Cur.Next(c);
    if (st == QS_Success) st = m_Cur.KeyAt(c, key, &len, &ent);
  }
  // QS_NotFound is the normal end of the walk. Nothing has been written yet, so the current block
  // is still whole on failure.
  if (st != QS_NotFound || !split) return QS_Failed;

  // The first half is written as the current block; the second half becomes current.
  QDIndexElement &e = m_pElements[m_nBlock];
  e.SetStartKey(m_aStart, m_nStartLen, static_cast<uint8_t>(m_nRun));
  e.m_nFirst = static_cast<uint16_t>(a.DABytes());
  e.m_nSecond = static_cast<uint16_t>(a.m_nTail);
  e.m_nThird = static_cast<uint16_t>(counts[0][0]);
  e.m_nFourth = static_cast<uint16_t>(counts[0][1]);
  a.StoreCell0();
  if (QELStatus w = WriteBlock(e.m_nOffset, a)) return w;
  ++m_nBlock;
  QDIndexElement &f = m_pElements[m_nBlock];
  f.m_nFirst = static_cast<uint16_t>(b.DABytes());
  f.m_nSecond = static_cast<uint16_t>(b.m_nTail);
  f.m_nThird = static_cast<uint16_t>(counts[1][0]);
  f.m_nFourth = static_cast<uint16_t>(counts[1][1]);
  m_nRun = Same7(splitKey, splitLen, lastA, lastALen) ? std::min(m_nRun + 1, 255) : 0;
  SetStart(splitKey, splitLen);
  m_nCand = newCand;
  b.StoreCell0();
  // The second half's bytes now belong to m_aBuf[0], so m_Cur must be attached again and take over
  // b's counters. m_aGreat stays valid, because the greatest key is in this half.
  std::swap(m_aBuf[0], m_aBuf[2]);
  m_aBuf[0].m_nBlock = m_nBlock;
  Attach(m_Cur, m_aBuf[0]);
  m_Cur.m_nHi = b.m_nHi;
  m_Cur.m_nTail = b.m_nTail;
  return QS_Success;
}

QELStatus QTrieCreater::Eof() {
  if (m_nStatus != QS_Success || m_bEof) return QS_Failed;
  QELStatus st;
  if (!m_Cur.Fits(m_nBlockSize) && KeysInBlock() > 0 && (st = SeparateBlk())) return st;
  QDIndexElement &e = m_pElements[m_nBlock];
  if (m_nStartLen) e.SetStartKey(m_aStart, m_nStartLen, static_cast<uint8_t>(m_nRun));
  m_Cur.StoreCell0();
  if ((st = WriteBCT(m_nBlock))) return st;
  QDIndexElement &end = m_pElements[m_nBlock + 1];
  end.EofElement();
  // The end element points just past the last block: if that is block 2 of 4096 bytes, the offset
  // is 12288 and m_nUsed1 becomes 4.
  end.m_nOffset = uint32_t(m_nBlock + 1) * uint32_t(m_nBlockSize);
  m_Index.m_nUsed1 = static_cast<uint16_t>(m_nBlock + 2);
  if ((st = WriteTable())) return st;
  m_pHeader->m_nIndexCount = m_Index.m_nUsed1;
  m_pHeader->m_nBodyStart = QTRIE_BODY;
  // Replaces the running count, in which Register counted a spread key once per piece.
  m_pHeader->m_nKeyCount = CalKeyCount();
  m_pHeader->m_nRecCount = CalWordCount();
  m_bEof = true;
  return m_pOWT ? m_pOWT->Eof() : QS_Success;
}

QELStatus QTrieCreater::CreateEmptyBlock() {
  if (m_nStatus != QS_Success) return QS_Failed;
  if (QELStatus st = WriteTable()) return st;
  std::memset(m_pImage, 0xFF, static_cast<size_t>(m_nBlockSize));
  if (QELStatus st = Seek(static_cast<int>(m_nBody), 0)) return st;
  return Write(m_pImage, m_nBlockSize);
}
