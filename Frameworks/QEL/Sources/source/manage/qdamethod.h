// ATOK user-dictionary readers (one per file design) and their word cursors.
//
// Three designs:
//   ATOK 8, 9      little-endian header, scrambled key index, block table, trie cells with
//                  tails, reading code Sbs (QDAMethodAt8, QWTrayAt8);
//   ATOK 10-13     big-endian header of 512 bytes, index of 30-byte elements, blocks of trie,
//                  leaf table and word data, reading code Sbs (QDAMethodAt10/At12);
//   ATOK 14-30, current   the same blocks behind a 1,024-byte header whose text rows are
//                  scrambled, reading code Ays; 46-byte elements from ATOK 18 on.
//
// Everything read from the file is checked against the bytes present: a block is walked
// only inside the bytes read, a cell, leaf, offset or length that points outside them is
// no key, and a word that runs past its key's data ends the key. The walks are bounded by
// the key length (32 bytes), so a damaged trie cannot loop.
//
// A reader serves one cursor at a time; the cursor points into the reader's block buffer
// and is valid until the reader loads another block.
#ifndef QDAMETHOD_H
#define QDAMETHOD_H

#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"
#include "qelfile.h"

enum : uint16_t {
  QDA_ATOK8 = 520,
  QDA_ATOK9 = 521,
  QDA_ATOK10S = 522,
  QDA_ATOK10U = 523,
  QDA_ATOK12 = 524,
  QDA_ATOK13 = 525,
  QDA_ATOK14 = 526,
  QDA_ATOK18 = 530,
  QDA_ATOK20 = 532,
  QDA_ATOK30 = 542,
  QDA_ATOK = 672,
  QDA_AJD = 769,
};

// Version code of an ATOK header (at least 16 bytes): 520-542, 672, or 0.
uint16_t GetDicVersionAtok(const uint8_t *header, uint32_t size);
// Unscrambles one 64-byte unit in place.
void DecodeData(uint8_t *unit);
// Its inverse (for writers).
void EncodeData(uint8_t *unit);

// Word cursor over the words of one key.
class QWTray {
 public:
  enum { kKeyMax = 32 };
  virtual ~QWTray() = default;
  virtual QELStatus Init(const uint8_t *key, const uint8_t *data, uint32_t length) = 0;
  virtual QELStatus NextWord() = 0;  // 0, or 45 past the last word
  virtual QELStatus GoToWord(uint16_t index);
  virtual int IsExist() const = 0;
  virtual const uint8_t *GetYomi() const { return m_Key; }
  virtual uint16_t GetWordCount();
  virtual uint16_t GetWordType() = 0;
  virtual int CmpYomi(const uint16_t *reading);
  virtual int CmpYomi(const uint8_t *reading);
  virtual QELStatus GetYomiStr(uint16_t *buffer, uint16_t size);
  virtual QELStatus GetYomiStr(uint8_t *buffer, uint16_t size);
  virtual QELStatus GetHyokiStr(uint16_t *buffer, uint16_t size) = 0;
  virtual QELStatus GetHyokiStr(uint8_t *buffer, uint16_t size);
  virtual uint16_t GetHinshi(uint8_t *codes) = 0;  // at most 7
  virtual QELStatus GetHinshiStr(uint8_t code, uint16_t *buffer, uint16_t size);
  virtual QELStatus GetHinshiStr(uint8_t code, uint8_t *buffer, uint16_t size);
  virtual uint16_t GetHinshiBin(uint8_t *buffer, uint16_t size) = 0;
  virtual QELStatus GetCommentStr(uint16_t *buffer, uint16_t size);
  virtual QELStatus GetCommentStr(uint8_t *buffer, uint16_t size);

 protected:
  // Key bytes to one-byte code (Sbs or Ays), back to UTF-16 hiragana / katakana.
  virtual bool Ays() const { return false; }
  virtual uint16_t NameCount() const { return 74; }  // codes 1..n of the name table
  virtual const char16_t *Name(uint8_t code) const;
  virtual uint16_t SjisMax() const { return 64; }
  int YomiToWcs(uint16_t *buffer, int size, int kana) const;
  void SetKey(const uint8_t *key);

  uint8_t m_Key[kKeyMax + 1] = {};
  uint16_t m_nKeyLen = 0;
  const uint8_t *m_pData = nullptr;  // the key's word data as given to Init
  uint32_t m_nDataLen = 0;
};

// ATOK 8 and 9.
class QWTrayAt8 : public QWTray {
 public:
  QELStatus Init(const uint8_t *key, const uint8_t *data, uint32_t length) override;
  QELStatus NextWord() override;
  int IsExist() const override { return m_pCur != nullptr && m_pCur < m_pEnd; }
  uint16_t GetWordType() override;
  QELStatus GetHyokiStr(uint16_t *buffer, uint16_t size) override;
  QELStatus GetHyokiStr(uint8_t *buffer, uint16_t size) override;
  uint16_t GetHinshi(uint8_t *codes) override;
  uint16_t GetHinshiBin(uint8_t *buffer, uint16_t size) override;
  QELStatus GetCommentStr(uint16_t *buffer, uint16_t size) override;
  QELStatus GetCommentStr(uint8_t *buffer, uint16_t size) override;
  // The usage-example item of the current word (its bytes and length), null when none.
  const uint8_t *GetYorei(uint16_t *length);

 protected:
  uint16_t NameCount() const override { return 33; }
  const char16_t *Name(uint8_t code) const override;
  uint16_t SjisMax() const override { return 32; }

 private:
  // Finds the control byte of the current word and the ends of its fields; false when the
  // word runs past the data.
  bool SetAddress();

  const uint8_t *m_pFirst = nullptr;
  const uint8_t *m_pCur = nullptr;
  const uint8_t *m_pEnd = nullptr;
  const uint8_t *m_pCtrl = nullptr;
  const uint8_t *m_pAfterHin = nullptr;
  const uint8_t *m_pAfterExtra = nullptr;
  const uint8_t *m_pNext = nullptr;
};

// ATOK 10.
class QWTrayAt10 : public QWTray {
 public:
  using QWTray::GetCommentStr;
  using QWTray::GetHyokiStr;
  QELStatus Init(const uint8_t *key, const uint8_t *data, uint32_t length) override;
  QELStatus NextWord() override;
  int IsExist() const override { return m_pCur != nullptr && m_pCur < m_pEnd; }
  uint16_t GetWordType() override;
  QELStatus GetHyokiStr(uint16_t *buffer, uint16_t size) override;
  uint16_t GetHinshi(uint8_t *codes) override;
  uint16_t GetHinshiBin(uint8_t *buffer, uint16_t size) override;
  QELStatus GetCommentStr(uint16_t *buffer, uint16_t size) override;

 protected:
  uint16_t SjisMax() const override { return 32; }

 private:
  // Positions of the current word's parts; false when it runs past the data.
  bool Parse(const uint8_t **notation, uint16_t *notationLen, const uint8_t **gi, const uint8_t **next) const;
  const uint8_t *GetHinshiPtr();

  const uint8_t *m_pFirst = nullptr;
  const uint8_t *m_pCur = nullptr;
  const uint8_t *m_pEnd = nullptr;
  const uint8_t *m_pGi = nullptr;
};

// ATOK 12 to 30 and the current generation: one word layout, told apart by the version.
class QWTrayAt12 : public QWTray {
 public:
  using QWTray::GetCommentStr;
  using QWTray::GetHyokiStr;
  explicit QWTrayAt12(uint16_t version = QDA_ATOK12) : m_nVersion(version) {}
  QELStatus Init(const uint8_t *key, const uint8_t *data, uint32_t length) override;
  QELStatus NextWord() override;
  int IsExist() const override { return m_nIndex < m_nCount && m_pCur != nullptr; }
  uint16_t GetWordCount() override { return m_nCount; }
  uint16_t GetWordType() override;
  QELStatus GetHyokiStr(uint16_t *buffer, uint16_t size) override;
  uint16_t GetHinshi(uint8_t *codes) override;
  uint16_t GetHinshiBin(uint8_t *buffer, uint16_t size) override;
  QELStatus GetCommentStr(uint16_t *buffer, uint16_t size) override;
  QELStatus GoToWord(uint16_t index) override;

  // The parts of one word.
  struct Word {
    const uint8_t *notation = nullptr;
    uint16_t notationLen = 0;  // bytes; 0 katakana reading, 1 (byte 0) hiragana reading
    const uint8_t *gi = nullptr;  // flag byte, part-of-speech byte, fields
    uint16_t giLen = 0;
    const uint8_t *egi = nullptr;  // two flag bytes, fields
    uint16_t egiLen = 0;
    const uint8_t *next = nullptr;
  };

 protected:
  bool Ays() const override { return m_nVersion >= QDA_ATOK14; }
  uint16_t SjisMax() const override { return m_nVersion >= QDA_ATOK20 ? 100 : 64; }
  bool Current() const { return m_nVersion == QDA_ATOK; }
  bool Wide() const { return m_nVersion >= QDA_ATOK20; }
  bool Parse(const uint8_t *at, Word *word) const;
  bool Deleted(uint16_t index) const;
  const Word *Cur();

  uint16_t m_nVersion;
  const uint8_t *m_pFirst = nullptr;
  const uint8_t *m_pCur = nullptr;
  const uint8_t *m_pEnd = nullptr;
  const uint8_t *m_pTable = nullptr;  // deletion table entries, when present
  Word m_Word;
  bool m_bParsed = false;
  uint16_t m_nCount = 0;
  uint16_t m_nIndex = 0;
  uint8_t m_nFlags = 0;
};

class QWTrayAt14 : public QWTrayAt12 {
 public:
  explicit QWTrayAt14(uint16_t version = QDA_ATOK14) : QWTrayAt12(version) {}
};
class QWTrayAt18 : public QWTrayAt12 {
 public:
  explicit QWTrayAt18(uint16_t version = QDA_ATOK18) : QWTrayAt12(version) {}
};
class QWTrayAt20 : public QWTrayAt12 {
 public:
  explicit QWTrayAt20(uint16_t version = QDA_ATOK20) : QWTrayAt12(version) {}
};
class QWTrayAtok : public QWTrayAt12 {
 public:
  QWTrayAtok() : QWTrayAt12(QDA_ATOK) {}
};

// Placeholder cursor of a dictionary kind that nothing creates.
class QWTrayAjd : public QWTray {
 public:
  using QWTray::GetCommentStr;
  using QWTray::GetHyokiStr;
  QELStatus Init(const uint8_t *key, const uint8_t *data, uint32_t) override {
    return key && data ? QS_NotImplemented : QS_BadArgument;
  }
  QELStatus NextWord() override { return QS_NotImplemented; }
  int IsExist() const override { return 0; }
  uint16_t GetWordType() override { return 0; }
  QELStatus GetHyokiStr(uint16_t *buffer, uint16_t size) override {
    return buffer && size ? QS_NotImplemented : QS_BadArgument;
  }
  uint16_t GetHinshi(uint8_t *) override { return 0; }
  uint16_t GetHinshiBin(uint8_t *, uint16_t) override { return 0; }
  QELStatus GetCommentStr(uint16_t *buffer, uint16_t size) override {
    return buffer && size ? QS_NotImplemented : QS_BadArgument;
  }
};

// Reader of one generation.
class QDAMethod : public QCStatus {
 public:
  ~QDAMethod() override;
  virtual QELStatus OpenFile(const char *path);
  virtual QELStatus CloseFile();
  virtual QELStatus GetProperty(uint16_t id, void *buffer, uint16_t size);
  virtual int32_t GetKeyCount();
  virtual int32_t GetWordCount() { return -1; }
  virtual QELStatus GetBlockYomi(int32_t block, uint16_t *buffer, uint16_t size);
  virtual QELStatus GetBlockYomi(int32_t block, uint8_t *buffer, uint16_t size);
  virtual QELStatus FindWord(const uint16_t *reading, QWTray *cursor);
  virtual QELStatus FindWord(const uint8_t *reading, QWTray *cursor);
  virtual QELStatus NextWord(QWTray *cursor);
  virtual QELStatus PrevWord(QWTray *) { return QS_Failed; }

  uint16_t GetVersion() const { return m_nVersion; }
  // A key found in the current block: its bytes, and its word data inside the block.
  struct Found {
    uint8_t key[QWTray::kKeyMax + 1];
    uint16_t len;
    const uint8_t *data;
    uint32_t dataLen;
  };

 protected:
  explicit QDAMethod(uint16_t low, uint16_t high) : m_nLow(low), m_nHigh(high) {}
  bool Ays() const { return m_nHigh >= QDA_ATOK14; }
  bool At8() const { return m_nHigh <= QDA_ATOK9; }
  uint32_t HeaderSize() const { return m_nHigh >= QDA_ATOK14 ? 1024 : 512; }
  uint16_t KeyWidth() const;
  uint16_t BlockCount() const;  // index elements that name blocks
  const uint8_t *ElementKey(uint16_t n) const;
  // A block's key as text in buffer; conv(key, length, out, capacity) converts it.
  template <class Ch, class Conv>
  QELStatus BlockYomi(int32_t block, Ch *buffer, uint16_t size, Conv conv);
  // Reading to the key code, terminated; "#" for none; 0 when it cannot be converted.
  int MakeKey(const uint16_t *reading, uint8_t *key) const;
  QELStatus LoadBlock(const uint8_t *key);
  QELStatus LoadBlock(int32_t n);
  QELStatus LoadNext(uint8_t *key);
  // The first key of the current block at or after key (strictly after when after), in
  // trie order; false when there is none.
  bool Search(const uint8_t *key, bool after, Found *found) const;
  bool Walk8(int32_t node, uint8_t *path, int depth, bool eq, const uint8_t *key, bool after, Found *found) const;
  bool Walk10(int32_t node, uint8_t *path, int depth, bool eq, const uint8_t *key, bool after, Found *found) const;
  bool Accept(const uint8_t *path, int len, const uint8_t *data, uint32_t dataLen, const uint8_t *key, bool after,
              Found *found) const;
  QELStatus ReadAt(uint32_t offset, void *buffer, uint32_t size);
  QELStatus FindKey(uint8_t *key, QWTray *cursor);
  QELStatus Land(uint8_t *key, QWTray *cursor);
  uint32_t Be32(uint32_t at) const;
  uint16_t Le16(uint32_t at) const;
  uint32_t Le32(uint32_t at) const;
  QELStatus Text(const uint8_t *sjis, int len, uint16_t *out, uint16_t size) const;

  uint16_t m_nLow, m_nHigh;
  QFStream *m_pStream = nullptr;
  uint8_t *m_pHeader = nullptr;
  uint16_t m_nVersion = 0;
  uint16_t m_Table[256] = {};
  uint8_t *m_pIndex = nullptr;
  uint32_t m_nIndexSize = 0;
  uint16_t m_nElemSize = 0;
  uint8_t *m_pBlockTbl = nullptr;  // ATOK 8
  uint16_t m_nBlockElem = 0;       // ATOK 8
  uint16_t m_nBlocks = 0;          // ATOK 8
  uint8_t *m_pBlock = nullptr;
  uint32_t m_nBlockSize = 0;
  int32_t m_nCurBlock = -1;
  // Parts of the current block (offsets into m_pBlock) and their sizes.
  uint32_t m_nTrie = 0, m_nTrieSize = 0, m_nLeaf = 0, m_nLeafSize = 0, m_nWord = 0, m_nWordSize = 0;
  mutable uint32_t m_nBudget = 0;  // node visits left in one walk
};

class QDAMethodAt8 : public QDAMethod {
 public:
  explicit QDAMethodAt8(const char *path);
  ~QDAMethodAt8() override = default;
  int32_t GetKeyCount() override { return -1; }
};
class QDAMethodAt10 : public QDAMethod {
 public:
  explicit QDAMethodAt10(const char *path);
};
class QDAMethodAt12 : public QDAMethod {
 public:
  explicit QDAMethodAt12(const char *path);
};
class QDAMethodAt14 : public QDAMethod {
 public:
  explicit QDAMethodAt14(const char *path);
};
class QDAMethodAt18 : public QDAMethod {
 public:
  explicit QDAMethodAt18(const char *path);
};
class QDAMethodAt20 : public QDAMethod {
 public:
  explicit QDAMethodAt20(const char *path);
};
class QDAMethodAtok : public QDAMethod {
 public:
  explicit QDAMethodAtok(const char *path);
};

// Placeholder reader: every operation 47, or 42 without its argument. Nothing creates it.
class QDAMethodAjd : public QDAMethod {
 public:
  QDAMethodAjd() : QDAMethod(QDA_AJD, QDA_AJD) { m_nStatus = QS_NotImplemented; }
  QELStatus OpenFile(const char *path) override { return path ? QS_NotImplemented : QS_BadArgument; }
  QELStatus GetProperty(uint16_t, void *buffer, uint16_t size) override {
    return buffer && size ? QS_NotImplemented : QS_BadArgument;
  }
  int32_t GetKeyCount() override { return -1; }
  QELStatus FindWord(const uint16_t *reading, QWTray *cursor) override {
    return reading && cursor ? QS_NotImplemented : QS_BadArgument;
  }
  QELStatus FindWord(const uint8_t *reading, QWTray *cursor) override {
    return reading && cursor ? QS_NotImplemented : QS_BadArgument;
  }
  QELStatus NextWord(QWTray *cursor) override { return cursor ? QS_NotImplemented : QS_BadArgument; }
};

#endif
