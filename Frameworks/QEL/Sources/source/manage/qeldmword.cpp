// Dictionary-manager interface: walking words by reading, their data, registration,
// comment replacement, unregistration, clearing word types, bulk loading through a tray,
// form changes and reading comparison.
#include <cstring>
#include <memory>
#include <algorithm>
#include <new>
#include <vector>

#include "ZvLog.h"
#include "qelcmn.h"
#include "qeldict.h"
#include "qeldm.h"
#include "qelgi.h"
#include "qelhinshi.h"
#include "qellrn.h"
#include "qelrec.h"
#include "qelsharemgr.h"
#include "qelstr.h"
#include "qelwordtray.h"
#include "qelyomi.h"

namespace {

constexpr const char *kTag = "QDM";
constexpr int kTextMax = 64;
constexpr int kTextBuf = 65;
// The sum covers the largest payload: grammar information, 7 bytes of time item (three of head,
// four of value), 5 for the head of the comment item and 64 units of two bytes.
constexpr int kPayloadMax = QGI_MAXBYTES + 7 + 5 + kTextMax * 2;

using ListPtr = std::unique_ptr<QRecList>;

int Len(const uint16_t *s) { return s ? LenWcs(s) : 0; }
// A null matches nothing, not even another null, so a missing label or notation never counts as
// equal.
bool Same(const uint16_t *a, const uint16_t *b) { return a && b && CmpWcs(a, b) == 0; }
bool Is(const uint16_t *a, const char16_t *b) { return a && CmpWcs(a, QHinU(b)) == 0; }

// Word types a registration accepts.
bool RegType(uint16_t type) { return type == 1 || type == 2 || type == 4 || type == 8; }

// The next word id of a registration: the user dictionary's own (203 once exhausted), in
// other dictionaries from property 17.
QELStatus NewWordId(QDictionary *dic, QUserDic *user, uint32_t *id) {
  if (user) return user->GetNewWordID(id);
  // The count gives bits 4 to 23 of the id and leaves the low four at 0: count 0 yields 0x2000010,
  // count 1 yields 0x2000020. The id repeats unless the count moves on, which QDMRegisterWord2
  // sees to.
  uint32_t reg = 0;
  dic->GetProperty(QDP_RegCount, &reg, 4);
  *id = ((reg * 16 + 16) & 0xFFFFF0) | 0x2000000;
  return QS_Success;
}

// Registration payload: grammar information, the time item (when the clock answers and
// withTime), the comment item (non-empty comment). 230 for a comment over 64 units.
QELStatus Payload(uint16_t code, uint16_t sub, bool withTime, const uint16_t *comment, uint8_t *out, uint16_t *len) {
  const int clen = Len(comment);
  // Refused before anything is written; this check also keeps the text within the 128 bytes that
  // kPayloadMax grants it.
  if (clen > kTextMax) return QS_CommentTooLong;
  uint8_t *p = out;
  p += QSetGI(p, code, sub);
  if (withTime) {
    // A time of 0 means no time could be had, and the item is then left out rather than stored as
    // 0.
    const int32_t now = QGetTime();
    if (now) {
      *p++ = 0xF9;
      *p++ = 0x81;
      *p++ = 0x04;
      p += Set32(p, static_cast<uint32_t>(now));
    }
  }
  // The length is stored in bytes, so a comment of three units is announced as 6. An empty comment
  // writes no item, which is how QDMReplaceWordComment removes one.
  if (clen) {
    *p++ = 0xF9;
    *p++ = 0x83;
    p += SetV16(p, static_cast<uint16_t>(clen * 2));
    p += WcsToUcs(comment, static_cast<int16_t>(clen), p, static_cast<int16_t>(clen * 2));
  }
  *len = static_cast<uint16_t>(p - out);
  return QS_Success;
}

// Reading and notation checks with the rewrite: 223/224 reading, 225/226 notation.
QELStatus CheckTexts(const uint16_t *reading, const uint16_t *notation, uint16_t *yomi, int *ylen, int *nlen) {
  const int rl = Len(reading);
  if (rl == 0) return QS_NoReading;
  // Length is judged before the rewrite, so 65 units are refused even if a pair among them would
  // shrink to one. ylen can be smaller than the given length; the notation is not rewritten.
  if (rl > kTextMax) return QS_ReadingTooLong;
  *ylen = QDMRewriteYomi(reading, rl, yomi);
  *nlen = Len(notation);
  if (*nlen == 0) return QS_NoNotation;
  if (*nlen > kTextMax) return QS_NotationTooLong;
  return QS_Success;
}

// A suppression text turns the type bits: 1 -> 2, else 4 -> 8, else 2 or 8 must be there.
QELStatus SuppressionFlags(const uint16_t *text, uint32_t *flags) {
  if (!Is(text, u"抑制語") && !Is(text, m_H_YOKUSEI)) return QS_Success;
  // Bits outside kQDMWordAll survive the change. With both 1 and 4 set, 1 wins and the type
  // becomes 2.
  uint32_t f = *flags;
  if (f & 1)
    f = (f & ~uint32_t(kQDMWordAll)) | 2;
  else if (f & 4)
    f = (f & ~uint32_t(kQDMWordAll)) | 8;
  else if (!(f & 0xA))
    return QS_BadArgument;
  *flags = f;
  return QS_Success;
}

// Code of a registration text: 0 becomes 228 for the suppressed types, 227 otherwise.
QELStatus RegCode(const uint16_t *reading, const uint16_t *notation, const uint16_t *text, uint16_t type,
                  uint16_t *code, uint16_t *sub) {
  *code = QWordStrToCodeExt(reading, notation, text, sub);
  if (*code) return QS_Success;
  // For the suppressed types an unknown text is no error: code 228 with sub-code 0 stands for it,
  // and QDMUnregisterWord searches for the same pair when given the type's own label.
  if (type == 2 || type == 8) {
    *code = 228;
    *sub = 0;
    return QS_Success;
  }
  return QS_BadPartOfSpeech;
}

// Adds the tray's record: a user dictionary counts the word type.
QELStatus AddTray(QDictionary *dic, QUserDic *user, const QWordTray &tray, uint16_t type) {
  if (user) return user->AddWord(&tray, type);
  return dic->AddRecord(tray.GetKey(), tray.GetCurRec(), tray.GetCurRecLen());
}

QELStatus DelRecord(QDictionary *dic, QUserDic *user, const uint16_t *key, const uint8_t *rec, int len,
                    uint16_t type) {
  if (user) return user->DelWord(key, rec, len, type);
  return dic->DeleteRecord(key, rec, len);
}

uint16_t Field16(QRecList *list, int n, int id, QELStatus *st) {
  uint16_t v = 0;
  *st = list->GetData(n, id, &v, 2);
  return v;
}

// Code and sub-code of word n from its grammar information (0 without).
uint16_t WordCode(QRecList *list, int n, uint16_t *sub, bool *hasGi) {
  *sub = 0;
  *hasGi = false;
  QELStatus st;
  // hasGi separates a word without grammar information from one whose code is really 0; Label
  // depends on the difference.
  const uint16_t len = Field16(list, n, QRI_GrmLen, &st);
  if (st || !len) return 0;
  uint8_t gi[256];
  const uint16_t take = len < sizeof gi ? len : uint16_t(sizeof gi);
  // Grammar information over 256 bytes is read in part, and the failure such a short read may
  // report is tolerated; with a length that fits, a failure means no code.
  if (list->GetData(n, QRI_Grm, gi, take) != QS_Success && len <= sizeof gi) return 0;
  *hasGi = true;
  return QGiToHcode(gi, take, sub);
}

// The place in list of the word with that notation, code and sub-code; 0 when none.
int FindWord(QRecList *list, const uint16_t *notation, uint16_t code, uint16_t sub) {
  // Words are numbered from 1, which leaves 0 free for "none". A word whose notation cannot be
  // read is passed over rather than ending the search.
  const int count = static_cast<int>(list->GetCount());
  for (int i = 1; i <= count; ++i) {
    uint16_t hyoki[kTextBuf] = {};
    if (list->GetData(i, QRI_Hyoki, hyoki, kTextBuf) != QS_Success) continue;
    uint16_t wsub;
    bool hasGi;
    if (Same(hyoki, notation) && WordCode(list, i, &wsub, &hasGi) == code && wsub == sub) return i;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- reading rewrite, comparison

int QDMRewriteYomi(const uint16_t *reading, int length, uint16_t *out) {
  int n = 0;
  for (int i = 0; i < length && n < kTextMax; ++i) {
    // U+3046 followed by the voicing mark U+309B becomes the single letter U+3094, so three units
    // with one such pair become two. A pair is joined only if both units lie within the first 64.
    // out needs room for 65 units.
    if (reading[i] == 0x3046 && i + 1 < length && i + 1 < kTextMax && reading[i + 1] == 0x309B) {
      out[n++] = 0x3094;
      ++i;
    } else {
      out[n++] = reading[i];
    }
  }
  out[n] = 0;
  return n;
}

QEL_EXPORT int QDMCmpYomi(const QELUniChar *a, const QELUniChar *b) {
  if (!a || !b) return a == b ? 0 : a ? 1 : -1;
  // One call takes one letter and moves the pointer on; -1 marks the end, so a reading that is the
  // beginning of another sorts before it.
  auto next = [](const uint16_t *&p) -> int {
    if (!*p) return -1;
    int c = WcToYc(*p++);
    // Code 8 followed by the mark U+309B is taken as one letter with code 86, and the pointer
    // moves over both units.
    if (c == 8 && *p == 0x309B) {
      ++p;
      c = 86;
    }
    return c;
  };
  for (;;) {
    const int ca = next(a), cb = next(b);
    if (ca < 0) return cb < 0 ? 0 : -1;
    if (cb < 0) return 1;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
}

// ---------------------------------------------------------------- walking

namespace {

// Find (kind 6), Next (7) and Prev (8): the list of the first key in that direction that
// holds a word of the mask; the reading becomes that key.
QRecList *Walk(QDictionary *dic, uint32_t mask, uint16_t *reading, uint16_t kind) {
  if (!dic || !(mask & 0xFFFF) || !reading) return nullptr;
  const uint16_t types = static_cast<uint16_t>(mask);
  for (;;) {
    uint16_t key[kTextBuf];
    // The start is copied because reading is overwritten with the found key below, and the two are
    // compared to see whether the walk moved.
    CpyWcsN(key, reading, kTextMax);
    QRecList *list = dic->FindRecords(kind, key);
    if (!list) {
      m_status = QS_NoMemory;
      return nullptr;
    }
    m_status = static_cast<uint32_t>(list->GetStatus());
    if (m_status) {
      // A failed Find still hands out its list, so its caller has to check m_status as well as
      // null; Next and Prev answer null instead.
      if (kind == 6) return list;
      delete list;
      return nullptr;
    }
    uint16_t found[kTextBuf] = {};
    // The boundary is numbered behind the last word, so in a list without words it is number 0 + 1
    // = 1.
    const int where = list->GetCount() ? 1 : int(list->GetCount()) + 1;
    if (list->GetData(where, QRI_Yomi, found, kTextBuf) != QS_Success) found[0] = 0;
    // Find may rightly land on the very key it was given, so it counts as moved; Next and Prev
    // standing still would loop forever.
    const bool moved = CmpWcs(found, key) != 0 || kind == 6;
    CpyWcsN(reading, found, kTextMax);
    // The key has to be read before this filter: words of other types drop out here and the list
    // may end up empty, while the walk still needs the key to go on.
    list->CheckType(types);
    if (list->GetCount() || list->GetKugiri().m_nPos) return list;
    delete list;
    if (!moved || !found[0]) {  // a key that does not move the walk ends it
      m_status = QS_NotFound;
      return nullptr;
    }
    // A second Find from the key just rejected would return it again, so the search goes on with
    // Next.
    if (kind == 6) kind = 7;
  }
}

}  // namespace

QEL_EXPORT QRecList *QDMFindWordW(QDictionary *dic, uint32_t mask, QELUniChar *reading) {
  return Walk(dic, mask, reading, 6);
}
QEL_EXPORT QRecList *QDMNextWordW(QDictionary *dic, uint32_t mask, QELUniChar *reading) {
  return Walk(dic, mask, reading, 7);
}
QEL_EXPORT QRecList *QDMPrevWordW(QDictionary *dic, uint32_t mask, QELUniChar *reading) {
  return Walk(dic, mask, reading, 8);
}

namespace {
QRecList *WalkA(QDictionary *dic, uint32_t mask, uint8_t *reading) {
  if (dic && mask && reading) m_status = QS_NotSupported;
  return nullptr;
}
}  // namespace

QRecList *QDMFindWordA(QDictionary *dic, uint32_t mask, uint8_t *reading) { return WalkA(dic, mask, reading); }
QRecList *QDMNextWordA(QDictionary *dic, uint32_t mask, uint8_t *reading) { return WalkA(dic, mask, reading); }
QRecList *QDMPrevWordA(QDictionary *dic, uint32_t mask, uint8_t *reading) { return WalkA(dic, mask, reading); }

QEL_EXPORT uint16_t QDMGetWordCount(QRecList *list) {
  if (!list) return 0;
  // A clause boundary counts as one more entry behind the words: two words and a boundary make 3,
  // and number 3 is the boundary.
  return static_cast<uint16_t>(list->GetCount() + (list->GetKugiri().m_nPos ? 1 : 0));
}

QEL_EXPORT uint16_t QDMGetWordType(QRecList *list, uint32_t number) {
  if (!list) return 0;
  QELStatus st;
  const uint16_t type = Field16(list, static_cast<uint16_t>(number), QRI_WordType, &st);
  return st ? 0 : type;
}

// ---------------------------------------------------------------- word data

namespace {

// The label of word n into buffer (n units with the terminator): 0, 1 when it does not fit
// or the name is empty.
QELStatus Label(QRecList *list, int n, uint16_t *buffer, int size) {
  QELStatus st;
  uint16_t type = Field16(list, n, QRI_WordType, &st);
  if (st) return st;
  if (type == 1024) type = 512;
  const uint16_t *fixed = nullptr;
  const uint16_t *name = nullptr;
  bool bracket = false;
  switch (type) {
    case 1: case 2: case 4: case 8: case 512: {
      uint16_t sub;
      bool hasGi;
      const uint16_t code = WordCode(list, n, &sub, &hasGi);
      // Success without text: the buffer keeps the empty string QDMGetWordData put there.
      if (!hasGi) return QS_Success;
      name = type == 512 ? QGetHinStrPtrSys(code, sub) : QGetHinStrPtrExt(code, sub);
      if (type == 2 && code == 228) fixed = QGetWordTypeStr(2);
      // A fixed label wins over the name and gets no brackets; brackets apply when types 4 and 8
      // show a part-of-speech name.
      if (type == 4) {
        if (code == 228 || code == 0) fixed = QGetWordTypeStr(4);
        bracket = true;
      }
      if (type == 8) {
        if (code == 228) fixed = QGetWordTypeStr(8);
        bracket = true;
      }
      break;
    }
    case 16: case 32: case 64: case 128: case 256: fixed = QGetWordTypeStr(type); break;
    default: return QS_Success;
  }
  if (fixed) {
    const int len = LenWcs(fixed);
    if (len + 1 > size) return QS_Failed;
    CpyWcs(buffer, fixed);
    return QS_Success;
  }
  const int len = LenWcs(name);
  if (!len) return QS_Failed;
  // The brackets U+3010 and U+3011 add two units and the terminator one: a bracketed name of four
  // units needs 7. A label that does not fit is refused, not cut.
  const int need = len + (bracket ? 2 : 0) + 1;
  if (need > size) return QS_Failed;
  int at = 0;
  if (bracket) buffer[at++] = 0x3010;
  std::memcpy(buffer + at, name, size_t(len) * 2);
  at += len;
  if (bracket) buffer[at++] = 0x3011;
  buffer[at] = 0;
  return QS_Success;
}

QELStatus Date(QRecList *list, int n, uint16_t *buffer, int size) {
  if (n > static_cast<int>(list->GetCount())) return QS_Success;  // a clause boundary has none
  QELStatus st;
  const uint16_t len = Field16(list, n, QRI_RegTimeLen, &st);
  if (st == QS_NoData || (!st && !len)) return QS_Success;
  if (st) return st;
  uint8_t raw[4] = {};
  if (len < 4 || (st = list->GetData(n, QRI_RegTime, raw, 4)) != QS_Success) return st ? st : QS_Failed;
  char text[16];
  if (QGetTimeStr(static_cast<int32_t>(Get32(raw)), text, sizeof text) != QS_Success) return QS_Failed;
  if (size < 15) return QS_Failed;
  for (int i = 0; i < 15; ++i) buffer[i] = static_cast<uint8_t>(text[i]);
  return QS_Success;
}

}  // namespace

QEL_EXPORT QELStatus QDMGetWordData(QRecList *list, uint32_t number, QELUniChar *reading, uint32_t readingLen,
                                    QELUniChar *notation, uint32_t notationLen, QELUniChar *label,
                                    uint32_t labelLen, QELUniChar *date, uint32_t dateLen) {
  if (!list) return QS_BadArgument;
  // Sizes are cut to 16 bits, so 0x10000 counts as 0. A null buffer or a size of 0 means the value
  // is not wanted, which is how QDMClearWords leaves out label and date.
  struct Out {
    uint16_t *buf;
    int size;
  } outs[4] = {{reading, int(readingLen & 0xFFFF)},
               {notation, int(notationLen & 0xFFFF)},
               {label, int(labelLen & 0xFFFF)},
               {date, int(dateLen & 0xFFFF)}};
  // Cleared in advance, since the steps below stop at the first failure and may succeed without
  // writing; the buffers not reached then hold empty strings.
  for (Out &o : outs)
    if (o.buf && o.size > 0) o.buf[0] = 0;
  const int n = static_cast<uint16_t>(number);
  QELStatus st = QS_Success;
  if (outs[0].buf && outs[0].size > 0) st = list->GetData(n, QRI_Yomi, outs[0].buf, outs[0].size);
  if (!st && outs[1].buf && outs[1].size > 0) st = list->GetData(n, QRI_Hyoki, outs[1].buf, outs[1].size);
  if (!st && outs[2].buf && outs[2].size > 0) st = Label(list, n, outs[2].buf, outs[2].size);
  if (!st && outs[3].buf && outs[3].size > 0) st = Date(list, n, outs[3].buf, outs[3].size);
  return st;
}

QEL_EXPORT QELStatus QDMGetWordComment(QRecList *list, uint32_t number, QELUniChar *buffer, uint32_t length) {
  if (!list) return QS_BadArgument;
  const int n = static_cast<uint16_t>(number);
  QELStatus st;
  const uint16_t bytes = Field16(list, n, QRI_CmtTextLen, &st);
  if (buffer && length) {
    if (!st && bytes) return list->GetData(n, QRI_CmtText, buffer, static_cast<int>(length & 0xFFFF));
    buffer[0] = 0;
  }
  return st;
}

// ---------------------------------------------------------------- reading every word

namespace {

// One batch being filled by the pass: the words of whole keys, and the last key handed.
struct WordPass {
  uint16_t types = 0;
  uint32_t limit = 0;
  // The entries hold offsets into texts, not pointers, because texts may move in memory as it
  // grows.
  std::vector<QDMWordEntry> words;
  std::vector<QELUniChar> texts;
  uint32_t skipped = 0;
  uint8_t last[256] = {};  // key bytes (at most 255)
  int lastLen = 0;
  bool full = false;

  // Stores the text with its terminator and returns where it starts: after a first text of two
  // units at 0, the next one starts at 3.
  uint32_t Put(const QELUniChar *text) {
    const uint32_t at = static_cast<uint32_t>(texts.size());
    const int n = LenWcs(text);
    texts.insert(texts.end(), text, text + n + 1);
    return at;
  }

  static bool Visit(void *context, QRecList &list, const uint8_t *key, int len) {
    auto &pass = *static_cast<WordPass *>(context);
    // The key is noted before its words are looked at, so the next pass can resume from it even if
    // the filter leaves nothing.
    std::memcpy(pass.last, key, static_cast<size_t>(len));
    pass.lastLen = len;
    list.CheckType(pass.types);
    const uint16_t count = QDMGetWordCount(&list);
    for (uint32_t i = 1; i <= count; ++i) {
      QELUniChar reading[kTextBuf], notation[kTextBuf], label[kTextBuf], date[17], comment[kTextBuf];
      if (QDMGetWordData(&list, i, reading, kTextBuf, notation, kTextBuf, label, kTextBuf, date, 17) != QS_Success) {
        ++pass.skipped;
        continue;
      }
      QDMWordEntry e{};
      e.reading = pass.Put(reading);
      e.notation = pass.Put(notation);
      e.label = pass.Put(label);
      e.date = pass.Put(date);
      // 0xFFFFFFFF marks a comment that could not be read; 0 would not do, being the offset of the
      // first text.
      e.comment = QDMGetWordComment(&list, i, comment, kTextBuf) == QS_Success ? pass.Put(comment) : 0xFFFFFFFFu;
      e.type = QDMGetWordType(&list, i);
      pass.words.push_back(e);
    }
    // The limit is tested after a whole key, so a key is not split between batches: with limit
    // 4096, 4095 words and a key of three more give 4098.
    pass.full = pass.words.size() >= pass.limit;
    return !pass.full;
  }
};

}  // namespace

QEL_EXPORT QELStatus QDMReadWords(QDictionary *dic, uint32_t mask, uint32_t batchWords, QDMWordBatchProc proc,
                                  void *context) {
  if (!dic || !proc || !(mask & 0xFFFF)) return QS_BadArgument;
  constexpr uint32_t kMostWords = 65536;
  WordPass pass;
  pass.types = static_cast<uint16_t>(mask);
  pass.limit = batchWords ? std::min(batchWords, kMostWords) : 4096;
  QRecList list;
  // An allocation failure, the caller's included, is answered as QS_NoMemory.
  try {
    pass.words.reserve(pass.limit + 256);
    pass.texts.reserve(size_t(pass.limit) * 32);
    for (;;) {
      pass.words.clear();
      pass.texts.clear();
      pass.skipped = 0;
      pass.full = false;
      // The first pass starts with an empty key, later ones with the last key handed. On failure
      // the words gathered in this pass are not delivered.
      const QELStatus st = dic->WalkUserKeys(pass.last, pass.lastLen, &list, &WordPass::Visit, &pass);
      list.Clear();
      if (st) return st;
      // A pass in which words were only skipped is still delivered, so the caller learns their
      // number.
      if (pass.words.empty() && !pass.skipped) return QS_Success;
      // The batch points into the two vectors, which the next round clears, so proc must copy what
      // it wants to keep.
      const QDMWordBatch batch{pass.words.data(), static_cast<uint32_t>(pass.words.size()), pass.skipped,
                               pass.texts.data(), static_cast<uint32_t>(pass.texts.size())};
      // A pass that did not fill up has reached the end. If the last full batch took the final
      // word, one more empty pass ends the call without calling proc.
      if (proc(&batch, context) || !pass.full) return QS_Success;
    }
  } catch (const std::bad_alloc &) {
    list.Clear();
    return QS_NoMemory;
  }
}

// ---------------------------------------------------------------- registration

QEL_EXPORT QELStatus QDMRegisterWord(QDictionary *dic, uint32_t flags, const QELUniChar *reading,
                                     const QELUniChar *notation, const QELUniChar *hinshi) {
  return QDMRegisterWord2(dic, flags, reading, notation, hinshi, nullptr);
}

QELStatus QDMRegisterKugiri(QDictionary *dic, const uint16_t *reading, const uint16_t *marked) {
  QUserDic *user = QDMUserDic(dic);
  if (!user) return QS_NotUserDictionary;
  if (!reading || !marked) return QS_BadArgument;
  uint16_t yomi[kTextBuf];
  const int rl = QDMRewriteYomi(reading, Len(reading) < kTextMax ? Len(reading) : kTextMax, yomi);
  // Without the mark U+FF0F the boundary lies at the end of the reading. With it, the position is
  // the number of units before it: the mark as third unit gives 2.
  int pos = rl;
  for (int i = 0; i < rl && marked[i]; ++i) {
    if (marked[i] == 0xFF0F) {
      pos = i;
      break;
    }
  }
  return user->LearnKugiri(yomi, rl, pos);
}

QEL_EXPORT QELStatus QDMRegisterWord2(QDictionary *dic, uint32_t flags, const QELUniChar *reading,
                                      const QELUniChar *notation, const QELUniChar *hinshi,
                                      const QELUniChar *comment) {
  if (!dic) return QS_BadArgument;
  // This branch comes before the null checks because a boundary needs neither hinshi nor comment;
  // notation carries the marked text.
  if ((flags & kQDMWordAll) == kQDMWordBoundary) return QDMRegisterKugiri(dic, reading, notation);
  if (!reading || !notation || !hinshi) return QS_BadArgument;
  QUserDic *user = QDMUserDic(dic);
  uint16_t yomi[kTextBuf];
  int ylen, nlen;
  if (QELStatus st = CheckTexts(reading, notation, yomi, &ylen, &nlen)) return st;
  // This may change the type bits, so type must be taken from flags afterwards.
  if (QELStatus st = SuppressionFlags(hinshi, &flags)) return st;
  uint32_t id = 0;
  if (QELStatus st = NewWordId(dic, user, &id)) return st;
  const uint16_t type = static_cast<uint16_t>(flags & kQDMWordAll);
  if (!RegType(type)) return QS_BadArgument;
  uint16_t code, sub;
  if (QELStatus st = RegCode(yomi, notation, hinshi, type, &code, &sub)) return st;
  uint8_t payload[kPayloadMax];
  uint16_t plen = 0;
  if (QELStatus st = Payload(code, sub, true, comment, payload, &plen)) return st;
  // One word, one record in a user dictionary: a word the user registers takes the place of
  // the same word registered automatically (keeping its word id, which the learning knows),
  // and an automatic registration of a word the user registered adds nothing.
  const bool automatic = type == kQDMWordAuto || type == kQDMWordAutoSuppressed;
  const uint16_t counterpart = type == kQDMWordRegistered ? kQDMWordAuto
                               : type == kQDMWordSuppressed ? kQDMWordAutoSuppressed
                               : type == kQDMWordAuto ? kQDMWordRegistered
                                                      : kQDMWordSuppressed;
  std::vector<uint8_t> replaced;
  if (user) {
    ListPtr list(dic->FindRecords(1, yomi));
    if (list) {
      // Filtering to the counterpart keeps a word of the same type from matching here; such a
      // repeat is left to the add below.
      list->CheckType(counterpart);
      if (const int at = FindWord(list.get(), notation, code, sub)) {
        if (automatic) return QS_Duplicate;
        if (const QRecord *rec = list->GetRecord(at)) {
          // The bytes are copied because the list goes at the end of this block, before the
          // deletion further down uses them.
          replaced.assign(rec->GetRecData(), rec->GetRecData() + rec->GetRecLen());
          if (rec->GetWordId()) id = rec->GetWordId();
        }
      }
    }
  }
  QWordTray tray;
  if (QELStatus st = tray.SetData(yomi, static_cast<uint16_t>(ylen), notation, static_cast<uint16_t>(nlen), id,
                                  QWordTray::FlagOf(type), payload, plen))
    return st;
  uint32_t before = 0;
  if (!user) dic->GetProperty(QDP_RegCount, &before, 4);
  QELStatus st = AddTray(dic, user, tray, type);
  if (st) return st;
  // The automatic record goes once the user's is in: a failure between leaves both, never none.
  if (!replaced.empty()) {
    if (QELStatus del = DelRecord(dic, user, yomi, replaced.data(), static_cast<int>(replaced.size()), counterpart))
      ZvLog(ZvLogWarning, kTag, "the automatic record of a registered word stays (%d)", del);
  }
  if (!user) {
    // A dictionary that does not count its registrations still hands out each id once.
    uint32_t after = 0;
    dic->GetProperty(QDP_RegCount, &after, 4);
    // If the add left the count unchanged it is raised by hand: a count of 4 gave id 0x2000050,
    // and 5 gives 0x2000060 to the next word.
    if (after == before) {
      ++after;
      dic->SetProperty(QDP_RegCount, &after, 4);
    }
  }
  if ((flags & kQDMWordLearning) && user) {
    QLrnInf request;
    request.AddLrnInf(static_cast<uint8_t>(WcToYc(yomi[0])), id);
    return user->LearnWord(&request);
  }
  return QS_Success;
}

// ---------------------------------------------------------------- comment replacement

QEL_EXPORT QELStatus QDMReplaceWordComment(QDictionary *dic, uint32_t flags, const QELUniChar *reading,
                                           const QELUniChar *notation, const QELUniChar *hinshi,
                                           const QELUniChar *comment) {
  if (!dic || !(flags & 0xF) || !reading || !notation || !hinshi) return QS_BadArgument;
  QUserDic *user = QDMUserDic(dic);
  uint16_t yomi[kTextBuf];
  int ylen, nlen;
  if (QELStatus st = CheckTexts(reading, notation, yomi, &ylen, &nlen)) return st;
  if (QELStatus st = SuppressionFlags(hinshi, &flags)) return st;
  const uint16_t type = static_cast<uint16_t>(flags & kQDMWordAll);
  if (!RegType(type)) return QS_BadArgument;
  uint16_t code, sub;
  if (QELStatus st = RegCode(yomi, notation, hinshi, type, &code, &sub)) return st;
  uint8_t payload[kPayloadMax];
  uint16_t plen = 0;
  if (QELStatus st = Payload(code, sub, true, comment, payload, &plen)) return st;

  ListPtr list(dic->FindRecords(1, yomi));
  if (!list) return QS_NotFound;
  list->CheckType(type);
  const int count = static_cast<int>(list->GetCount());
  for (int i = 1; i <= count; ++i) {
    uint16_t hyoki[kTextBuf] = {};
    QELStatus st = list->GetData(i, QRI_Hyoki, hyoki, kTextBuf);
    if (st) return st;
    uint16_t wsub;
    bool hasGi;
    const uint16_t wcode = WordCode(list.get(), i, &wsub, &hasGi);
    if (!Same(hyoki, notation) || wcode != code || wsub != sub) continue;
    // The comment must change.
    QELStatus lst;
    const uint16_t oldBytes = Field16(list.get(), i, QRI_CmtTextLen, &lst);
    const bool oldHas = !lst && oldBytes;
    const bool newHas = Len(comment) > 0;
    if (!oldHas && !newHas) return QS_Duplicate;
    // An empty new comment gets past this test when an old one exists, and so removes it.
    if (oldHas) {
      uint16_t old[kTextBuf + 1] = {};
      const QELStatus rst = list->GetData(i, QRI_CmtText, old, kTextBuf + 1);
      if (rst ? newHas : (newHas && Same(old, comment))) return QS_Duplicate;
    }
    QRecord *rec = list->GetRecord(i);
    if (!rec) return QS_Failed;
    QWordTray tray;
    // The word id is kept, so whatever refers to the word by id still finds it.
    if ((st = tray.SetData(yomi, static_cast<uint16_t>(ylen), notation, static_cast<uint16_t>(nlen), rec->GetWordId(),
                           QWordTray::FlagOf(type), payload, plen)))
      return st;
    // Read before the exchange and written back after it, so that replacing a comment does not
    // count as a registration.
    uint32_t reg = 0;
    dic->GetProperty(QDP_RegCount, &reg, 4);
    if (!user) {
      // Records compare whole here: the replacement goes in before the old one goes.
      if ((st = AddTray(dic, user, tray, type))) return st;
      st = DelRecord(dic, user, yomi, rec->GetRecData(), rec->GetRecLen(), type);
    } else {
      // The user store takes the two for one word: the old one goes first and comes back
      // when its replacement cannot be written.
      if ((st = DelRecord(dic, user, yomi, rec->GetRecData(), rec->GetRecLen(), type))) return st;
      st = AddTray(dic, user, tray, type);
      if (st) {
        QWordTray back;
        // The old bytes are still held by list, which makes the restoring possible after the
        // record has left the dictionary.
        QELStatus undo = back.SetRecord(yomi, ylen, rec->GetRecData(), rec->GetRecLen());
        if (!undo) undo = user->AddWord(&back, type);
        if (undo) ZvLog(ZvLogError, kTag, "comment replacement lost a word (%d, undo %d)", st, undo);
      }
    }
    dic->SetProperty(QDP_RegCount, &reg, 4);
    if (user) {
      // The property was set directly on the dictionary, so the header has to be saved here. An
      // earlier failure takes precedence over the save's.
      const QELStatus saved = user->SaveHeader();
      if (!st) st = saved;
    }
    return st;
  }
  return QS_NotFound;
}

// ---------------------------------------------------------------- unregistration

QEL_EXPORT QELStatus QDMUnregisterWord(QDictionary *dic, uint32_t wordType, const QELUniChar *reading,
                                       const QELUniChar *notation, const QELUniChar *hinshi) {
  const uint16_t type = static_cast<uint16_t>(wordType & kQDMWordAll);
  if (!dic || !type || !reading || !notation) return QS_BadArgument;
  QUserDic *user = QDMUserDic(dic);
  const bool text = hinshi && hinshi[0];
  bool compare = false;
  uint16_t code = 0, sub = 0;
  if (text) {
    // The text is checked against one type at a time. A combination such as 3 reaches the default,
    // where the text is ignored and the notation alone decides.
    switch (type) {
      case 1:
        code = QWordStrToCodeExt(reading, notation, hinshi, &sub);
        if (!code) return QS_BadPartOfSpeech;
        compare = true;
        break;
      case 2: case 4: case 8:
        // The type's own label stands for code 228 with sub-code 0, the pair RegCode stores when
        // it knows no code for the text.
        if (Same(hinshi, QGetWordTypeStr(type))) {
          code = 228;
        } else {
          code = QWordStrToCodeExt(reading, notation, hinshi, &sub);
          if (!code) return QS_BadPartOfSpeech;
        }
        compare = true;
        break;
      case 16: case 32: case 64: case 128: case 256:
        // These types have one fixed label, so the text is checked but the words' codes are not
        // compared.
        if (!Same(hinshi, QGetWordTypeStr(type))) return QS_BadPartOfSpeech;
        break;
      case 512: case 1024:
        code = QWordStrToCodeSys(reading, notation, hinshi, &sub);
        if (!code) return QS_BadPartOfSpeech;
        compare = true;
        break;
      default: break;
    }
  } else if (type == 1 || type == 512) {
    return QS_BadPartOfSpeech;
  }
  uint16_t yomi[kTextBuf];
  const int rl = Len(reading);
  if (rl == 0) return QS_NoReading;
  if (rl > kTextMax) return QS_ReadingTooLong;
  // The key must be rewritten as registration does, or a reading with the voicing pair would not
  // be found.
  QDMRewriteYomi(reading, rl, yomi);
  ListPtr list(dic->FindRecords(1, yomi));
  if (!list) return QS_NotFound;
  list->CheckType(type);
  const int words = QDMGetWordCount(list.get());
  for (int i = 1; i <= words; ++i) {
    uint16_t hyoki[kTextBuf + 1] = {};
    QELStatus st = list->GetData(i, QRI_Hyoki, hyoki, kTextBuf + 1);
    if (st) return st;
    if (!Same(hyoki, notation)) continue;
    if (compare) {
      uint16_t wsub;
      bool hasGi;
      if (WordCode(list.get(), i, &wsub, &hasGi) != code || wsub != sub) continue;
    }
    // A number past the words means the clause boundary, whose two bytes are rebuilt from its
    // position and the mark.
    if (i > static_cast<int>(list->GetCount())) {
      const uint8_t rec[2] = {static_cast<uint8_t>(list->GetKugiri().m_nPos), QREC_KUGIRI_MARK};
      return DelRecord(dic, user, yomi, rec, 2, QWT_KUGIRI);
    }
    QRecord *rec = list->GetRecord(i);
    if (!rec) return QS_Failed;
    // The record's own type is passed, not the requested one, which may combine several bits.
    return DelRecord(dic, user, yomi, rec->GetRecData(), rec->GetRecLen(), rec->GetWordType());
  }
  return QS_NotFound;
}

// ---------------------------------------------------------------- clearing word types

QEL_EXPORT QELStatus QDMClearWords(QDictionary *dic, uint32_t mask) {
  if (!dic || !(mask & 0xFFFF)) return QS_BadArgument;
  QELStatus learn = QS_Success;
  if (mask & kQDMWordLearning) {
    if (g_ShareMgr) {
      QUserDic *user = QDMUserDic(dic);
      learn = user ? user->ClearLearn(0) : QS_Failed;
    }
  }
  const uint16_t types = static_cast<uint16_t>(mask & kQDMWordAll);
  if (!types) return learn;
  // An empty reading starts the walk at the first key. The same buffer is then fed back, so the
  // next Find starts at the key just cleared and moves past it once nothing is left there.
  uint16_t reading[kTextBuf] = {};
  bool visited = false;
  for (;;) {
    ListPtr list(QDMFindWordW(dic, types, reading));
    if (!list) break;
    const int words = QDMGetWordCount(list.get());
    if (!words) break;
    for (int i = 1; i <= words; ++i) {
      uint16_t yomi[kTextBuf] = {}, hyoki[kTextBuf + 1] = {};
      QELStatus st = QDMGetWordData(list.get(), static_cast<uint32_t>(i), yomi, kTextBuf, hyoki, kTextBuf + 1,
                                    nullptr, 0, nullptr, 0);
      if (st) return st;
      const uint16_t type = QDMGetWordType(list.get(), static_cast<uint32_t>(i));
      if (!(type & types)) continue;
      visited = true;
      if ((st = QDMUnregisterWord(dic, type, yomi, hyoki, nullptr))) return st;
    }
  }
  return visited ? QS_Success : learn;
}

// ---------------------------------------------------------------- bulk loading

QEL_EXPORT QWordTray *QDMCreateWordTray(void) { return new (std::nothrow) QWordTray; }

QEL_EXPORT QELStatus QDMReleaseWordTray(QWordTray *tray) {
  delete tray;
  return QS_Success;
}

QEL_EXPORT QELStatus QDMRegisterWords(QDictionary *dic, QWordTray *tray, uint32_t more, uint32_t wordType,
                                      const QELUniChar *reading, const QELUniChar *notation,
                                      const QELUniChar *hinshi) {
  return QDMRegisterWords2(dic, tray, more, wordType, reading, notation, hinshi, nullptr);
}

namespace {

QELStatus Flush(QDictionary *dic, QWordTray *tray) {
  if (!tray->GetRecCount()) return QS_Success;
  const QELStatus st = dic->AddRecords(tray->GetKey(), tray->GetBuffer(), tray->GetBufLen());
  // The tray is emptied even after a failed write, so the same records are not tried twice.
  tray->Clear();
  return st;
}

}  // namespace

QEL_EXPORT QELStatus QDMRegisterWords2(QDictionary *dic, QWordTray *tray, uint32_t more, uint32_t wordTypeArg,
                                       const QELUniChar *reading, const QELUniChar *notation,
                                       const QELUniChar *hinshi, const QELUniChar *comment) {
  if (!dic || !tray) return QS_BadArgument;
  const uint16_t wordType = static_cast<uint16_t>(wordTypeArg);
  QELStatus step = QS_Success;
  // Without a reading or a notation nothing is added; with more at 0 such a call just writes what
  // the tray still holds.
  if (Len(reading) && Len(notation)) {
    const int rl = Len(reading);
    if (rl > kTextMax) return QS_ReadingTooLong;
    uint16_t yomi[kTextBuf];
    const int ylen = QDMRewriteYomi(reading, rl, yomi);
    const int nlen = Len(notation);
    if (nlen > kTextMax) return QS_NotationTooLong;
    uint16_t sub = 0;
    const uint16_t code = QWordStrToCodeSys(yomi, notation, hinshi, &sub);
    if (!code) return QS_BadPartOfSpeech;
    uint8_t payload[kPayloadMax];
    uint16_t plen = 0;
    if (QELStatus st = Payload(0, 0, false, comment, payload, &plen)) return st;
    step = tray->AddData(yomi, static_cast<uint16_t>(ylen), notation, static_cast<uint16_t>(nlen), 0, wordType, code,
                         sub, payload, plen);
    if (step) {
      const QELStatus out = Flush(dic, tray);
      uint32_t records = 0;
      // The count is read after the flush so that it can include the records just written: 100
      // records give a base of 1616, and the tray's next id is used if higher.
      dic->GetProperty(QDP_RecCount, &records, 4);
      // Ids never repeat within a load, also where the record count leaves records out.
      uint32_t base = (records * 16 + 16) & 0xFFFFF0;
      if (tray->GetNextId() > base) base = tray->GetNextId();
      step = tray->SetData(yomi, static_cast<uint16_t>(ylen), notation, static_cast<uint16_t>(nlen), base, wordType,
                           code, sub, payload, plen);
      if (!step) step = out;
    }
  }
  // As long as more is set, records can wait in the tray, so a load must end with a call where
  // more is 0. A failed final write takes precedence over step.
  if (!more) {
    const QELStatus out = Flush(dic, tray);
    if (out) return out;
  }
  return step;
}

// ---------------------------------------------------------------- form changes

QEL_EXPORT QELStatus QDMChangeWordForm(uint32_t toShushi, const QELUniChar *reading, const QELUniChar *notation,
                                       const QELUniChar *hinshi, QELUniChar *outReading, QELUniChar *outNotation,
                                       QELUniChar *outName) {
  if (toShushi) return QChangeFormToShushi(reading, notation, hinshi, outReading, outNotation, outName);
  return QChangeFormToGokan(reading, notation, hinshi, outReading, outNotation, outName);
}
