/*
 * Turns a converted notation into a table of synonym candidates. GetCand tries ever shorter
 * prefixes of the notation in the dictionaries, CheckFoundData picks the headword record and part
 * of speech that best explain the remaining ending, and MakeCand writes the record's entries with
 * that ending regenerated by Inflect. A cross-reference entry goes through ReSearch, which calls
 * MakeCand again in mode 2. The fill level of the string area, the duplicate list and the gloss
 * are members shared by these steps, so a mode 2 call is valid only after a mode 1 call with the
 * same table.
 */
#include "qelruiconv.h"

#include <array>
#include <cstring>
#include <new>

#include "ZvBytes.h"
#include "qeldicmgr.h"
#include "qelfuzokugo.h"
#include "qelrui.h"
#include "qelstr.h"
#include "qelyomi.h"

namespace {

// Entry kind and flag by entry type (0 to 8).
const uint8_t ruitype[9] = {1, 1, 2, 2, 3, 2, 4, 4, 5};
const uint8_t ruiflag[9] = {0, 0, 1, 0, 0, 2, 3, 0, 0};

constexpr uint8_t kMaxType = 8;
constexpr uint8_t kTypeXref = 0;   // cross-reference: the synonym's own headword follows
constexpr uint8_t kTypeGloss = 6;  // sets the gloss of the type-7 entries after it
constexpr uint8_t kTypeGlossed = 7;
constexpr uint8_t kTypeAntonym = 8;
constexpr uint16_t kWordKind = 1;
constexpr uint16_t kFormShushi = 11;
constexpr int kGlossUnits = 15;  // longest notation a gloss keeps whole

// "(反対語)"
const uint16_t kAntonym[5] = {0x0028, 0x53CD, 0x5BFE, 0x8A9E, 0x0029};

// Class groups of the right connection classes that the scoring tests; every other class
// is group 0, 255 stays 255.
constexpr std::array<uint8_t, 256> MakeCtok() {
  std::array<uint8_t, 256> t{};
  auto set = [&t](int from, int to, uint8_t g) {
    for (int c = from; c <= to; ++c) t[static_cast<size_t>(c)] = g;
  };
  set(16, 19, 7), set(58, 58, 7), set(78, 78, 7), set(170, 172, 7), set(187, 187, 7);
  set(31, 32, 11), set(61, 62, 11), set(81, 82, 11), set(176, 178, 11), set(183, 183, 11);
  set(33, 33, 12), set(63, 63, 12), set(83, 83, 12), set(179, 179, 12), set(185, 186, 12);
  set(40, 40, 16), set(67, 67, 16), set(86, 86, 16), set(191, 217, 16), set(230, 230, 16);
  t[255] = 255;
  return t;
}
constexpr std::array<uint8_t, 256> ctok_tbl = MakeCtok();

// The first extra unit read as a big-endian number.
uint16_t ExtraValue(const uint16_t *extra) {
  // Byte order matters: on a little-endian host a unit holding 0x0400 has the bytes 00 04 and
  // yields 4. Null yields 0, which CheckFoundData treats as unmarked.
  if (!extra) return 0;
  return ZvLoadBE16(reinterpret_cast<const uint8_t *>(extra));
}

bool Same(const uint16_t *a, const uint16_t *b, int n) { return n == 0 || std::memcmp(a, b, size_t(n) * 2) == 0; }

}  // namespace

uint8_t QRuiConv::KcodeToKtype(uint16_t right) { return ctok_tbl[right & 0xFF]; }
uint8_t QRuiConv::GetRuiType(uint8_t type) { return type <= kMaxType ? ruitype[type] : 0; }
uint8_t QRuiConv::GetRuiFlag(uint8_t type) { return type <= kMaxType ? ruiflag[type] : 0; }

QRuiConv::QRuiConv() : QCStatus(QS_NotReady) {}

QRuiConv::QRuiConv(QDicMgrIf &manager, uint16_t kind) : QCStatus(QS_NotReady), m_pMgr(&manager), m_nKind(kind) {
  m_pFuz = new (std::nothrow) QFuzokugo;
  if (!m_pFuz) {
    m_nStatus = QS_NoMemory;
    return;
  }
  m_nStatus = m_pFuz->GetStatus();
}

QRuiConv::~QRuiConv() { delete m_pFuz; }

QELStatus QRuiConv::GetCand(const uint16_t *notation, uint16_t notationLen, const uint16_t *reading,
                            uint16_t readingLen, const uint16_t *extra, QRUITBL *table) {
  if (!notation || notationLen == 0 || !table) return QS_BadArgument;
  const int extraUnits = extra ? 2 : 0;
  if (notationLen + extraUnits > kWorkUnits) return QS_BadArgument;
  if (!m_pMgr || !m_pFuz) return QS_NotReady;
  table->m_nCount = 0;
  // The working copy: the notation, the extra units, a terminator.
  uint16_t work[kWorkUnits + 1];
  std::memcpy(work, notation, size_t(notationLen) * 2);
  if (extra) {
    work[notationLen] = extra[0];
    work[notationLen + 1] = extra[1];
  }
  work[notationLen + extraUnits] = 0;
  uint8_t yomi[kYomiCodes + 1];
  const int16_t whole = static_cast<int16_t>(readingLen < int(QSTR_MAXLEN) ? readingLen : int(QSTR_MAXLEN));
  if (reading && whole > 0 && WcsToYms(reading, whole, yomi, kYomiCodes) < 0) return QS_BadArgument;

  QRuiList *list = new (std::nothrow) QRuiList;
  if (!list) return QS_Failed;
  QELStatus st = QS_NotFound;
  for (int d = notationLen; d >= 1; --d) {
    // Records of a longer prefix must go first, because a search appends to the list and they
    // would otherwise be scored against this prefix.
    list->Clear();
    st = m_pMgr->Search(m_nKind, work, static_cast<uint16_t>(d), *list);
    // The record count decides, not the status: success without records is turned into not found,
    // and records that came with an error are still used.
    if (list->GetCount() == 0) {
      if (st == QS_Success) st = QS_NotFound;
      continue;
    }
    // The reading without as many characters as the notation lost.
    int16_t ylen = 0;
    // With a notation of 3 units, a reading of 5 and a prefix of 2, the first 4 reading units are
    // encoded. This assumes that each ending unit is read as one unit.
    const int rl = int(readingLen) - (int(notationLen) - d);
    if (reading && rl > 0 && rl <= kYomiCodes) ylen = WcsToYms(reading, static_cast<int16_t>(rl), yomi, kYomiCodes);
    uint16_t rec = 0, part = 0;
    int32_t score = 0;
    st = QS_NoData;
    if (ylen > 0)
      st = CheckFoundData(*list, yomi, static_cast<uint16_t>(ylen), work, notationLen, static_cast<uint16_t>(d),
                          extra, &rec, &part, &score);
    // No record with this reading yields a parse, so the reading is dropped and any record of the
    // prefix may win.
    if (st != QS_Success)
      st = CheckFoundData(*list, nullptr, 0, work, notationLen, static_cast<uint16_t>(d), extra, &rec, &part,
                          &score);
    if (st != QS_Success) continue;
    QRuiRecord *record = list->GetRuiRecord(rec);
    // Mode 1 empties the table each time, so a prefix that failed leaves no candidates behind. The
    // record number counts from 1 and the part index from 0, as the two getters expect.
    st = MakeCand(1, work, static_cast<uint16_t>(d), record->GetHin(part), notationLen, record, table);
    // A full table also ends the search, since a shorter prefix would throw away the candidates
    // already made.
    if (st == QS_Success || st == QS_BufferTooSmall) break;
  }
  delete list;
  return st;
}

QELStatus QRuiConv::CheckFoundData(QRuiList &list, const uint8_t *filter, uint16_t filterLen,
                                   const uint16_t *notation, uint16_t notationLen, uint16_t stemLen,
                                   const uint16_t *extra, uint16_t *record, uint16_t *part, int32_t *score) {
  if (!m_pFuz || !notation || !record || !part || !score) return QS_BadArgument;
  const bool marked = ExtraValue(extra) > 3;
  int32_t best = -1;
  uint16_t n = 0;
  for (QRuiRecord *r = list.GetFirst(); r; r = r->GetNext()) {
    ++n;
    if (filter && (r->GetYomiLen() != filterLen || std::memcmp(r->GetYomiPtr(), filter, filterLen) != 0)) continue;
    for (uint16_t i = 0; i < r->GetHinCount(); ++i) {
      const uint16_t p = r->GetHin(i);
      QTRMTBL trm;
      if (m_pFuz->GetTrmTbl(notation, stemLen, kWordKind, p, notationLen, &trm) != QS_Success || trm.m_nCount == 0)
        continue;
      const int32_t c = trm.m_Inf[0].m_nCost;
      const uint8_t g = KcodeToKtype(trm.m_Inf[0].m_nRight);
      int32_t s;
      // The group decides between equal costs. Marked notations prefer group 12, then 7; others
      // prefer group 16 on a record's first part of speech, then 11.
      if (marked)
        s = g == 12 ? 3 : g == 7 ? 2 : 1;
      else
        s = g == 7 ? 2 : g == 11 ? 3 : g == 16 ? (i == 0 ? 4 : 2) : 1;
      // Cost outweighs the group score: cost 3 with score 1 gives 3073 and beats cost 4 with score
      // 4, which gives 2820. A cost above 15 makes the total negative and can never beat the
      // initial -1. On a tie the earlier record and part stay.
      const int32_t total = (15 - c) * 256 + s;
      if (total > best) {
        best = total;
        *record = n;
        *part = i;
        *score = total;
      }
    }
  }
  if (best < 0) {
    *record = static_cast<uint16_t>(list.GetCount() > 0xFFFF ? 0xFFFF : list.GetCount());
    return QS_NoData;
  }
  return QS_Success;
}

// Looks for the ending in three steps: the entry's part of speech equal to the source's, else its
// first one the analyser can inflect to, else a basic form without regard to the notation. gen
// needs room for QFUZ_STRMAX units and gets no terminator.
QELStatus QRuiConv::Inflect(const uint16_t *notation, uint16_t stemLen, uint16_t sourcePart, uint16_t notationLen,
                            const QRuiData &entry, uint16_t *gen, uint16_t *genLen, uint16_t *chosen) {
  QFGENBUF buf;
  int pick = -1, first = -1;
  const int count = entry.GetHinCount();
  for (int k = 0; k < count; ++k) {
    const uint16_t t = entry.GetHinCode(k);
    if (m_pFuz->GenOkuri(notation, stemLen, kWordKind, sourcePart, notationLen, kWordKind, t, &buf) != QS_Success)
      continue;
    if (t == sourcePart) {
      pick = k;
      break;
    }
    if (first < 0) first = k;
  }
  // Later attempts in the loop used the same buffer, so the form of the first success has to be
  // generated again.
  if (pick < 0 && first >= 0 &&
      m_pFuz->GenOkuri(notation, stemLen, kWordKind, sourcePart, notationLen, kWordKind, entry.GetHinCode(first),
                       &buf) == QS_Success)
    pick = first;
  if (pick < 0) {
    for (int k = 0; k < count && pick < 0; ++k) {
      const uint16_t t = entry.GetHinCode(k);
      if (t >= 168 && t <= 174) continue;
      if (m_pFuz->GenBasic(t, kFormShushi, &buf) == QS_Success) pick = k;
    }
  }
  if (pick < 0 || buf.m_nCount == 0 || !buf.m_pStr[0]) return QS_NoData;
  uint16_t n = 0;
  while (n < QFUZ_STRMAX && buf.m_pStr[0][n]) {
    gen[n] = buf.m_pStr[0][n];
    ++n;
  }
  *genLen = n;
  *chosen = entry.GetHinCode(pick);
  return QS_Success;
}

// Compares notations without their suffix: a word already listed plain is not listed again with a
// gloss or antonym mark.
bool QRuiConv::IsDuplicate(const uint16_t *hyoki, uint16_t len) const {
  for (uint16_t i = 0; i < m_nDup; ++i)
    if (m_Dup[i].m_nHyokiLen == len && Same(m_Dup[i].m_pHyoki, hyoki, len)) return true;
  return false;
}

QELStatus QRuiConv::AddEntry(QRUITBL *table, uint8_t type, const uint16_t *hyoki, uint16_t hyokiLen,
                             const uint8_t *yomi, uint16_t yomiLen) {
  const uint16_t *suffix = nullptr;
  uint16_t suffixLen = 0;
  if (type == kTypeGlossed) {
    suffix = m_Gloss;
    suffixLen = m_nGloss;
  } else if (type == kTypeAntonym) {
    suffix = kAntonym;
    suffixLen = 5;
  }
  if (table->m_nCount >= QRUI_MAXCAND) return QS_BufferTooSmall;
  // The reading, then the notation on an even offset.
  const uint32_t at = m_nUsed, hat = (at + yomiLen + 1) & ~1u;
  const uint32_t end = hat + 2u * (hyokiLen + suffixLen);
  if (end > QRUI_AREASIZE) return QS_BufferTooSmall;
  uint8_t *y = table->m_Area + at;
  if (yomiLen) std::memcpy(y, yomi, yomiLen);
  uint16_t *h = reinterpret_cast<uint16_t *>(table->m_Area + hat);
  std::memcpy(h, hyoki, size_t(hyokiLen) * 2);
  if (suffixLen) std::memcpy(h + hyokiLen, suffix, size_t(suffixLen) * 2);
  QRUIINF &inf = table->m_Inf[table->m_nCount++];
  inf.m_nKind = GetRuiType(type);
  inf.m_nFlag = GetRuiFlag(type);
  inf.m_nYomiLen = yomiLen;
  inf.m_nHyokiLen = static_cast<uint16_t>(hyokiLen + suffixLen);
  inf.m_pYomi = y;
  inf.m_pHyoki = h;
  m_nUsed = end;
  // The duplicate points into the caller's table and records the length without suffix, so the
  // table must stay in place until the next mode 1 call.
  if (m_nDup < QRUI_MAXCAND) m_Dup[m_nDup++] = Dup{h, hyokiLen, y, yomiLen};
  return QS_Success;
}

QELStatus QRuiConv::MakeCand(int mode, const uint16_t *notation, uint16_t stemLen, uint16_t sourcePart,
                             uint16_t notationLen, QRuiRecord *record, QRUITBL *table) {
  if (!notation || !record || !table || !m_pFuz) return QS_BadArgument;
  if (mode == 1) {
    table->m_nCount = 0;
    m_nUsed = 0;
    m_nDup = 0;
  }
  m_nGloss = 0;
  for (const QRuiData *e = record->GetFirstData(); e; e = e->GetNext()) {
    const uint8_t type = e->GetType();
    const int units = e->GetHyokiLen() / 2;
    // An entry beyond the limits abandons the rest of the record, and the answer is no data even
    // when the table already has candidates.
    if (type > kMaxType || units > kEntryUnits) return QS_NoData;
    uint16_t hyoki[kCandUnits + 1];
    uint16_t hlen = 0;
    if (units > 0) e->GetHyoki(hyoki, kCandUnits + 1, &hlen);
    if (type == kTypeGloss) {
      m_nGloss = 0;
      m_Gloss[m_nGloss++] = u'(';
      // 16 units keep 14 plus an ellipsis, so the text between the parentheses never passes 15.
      const int keep = hlen <= kGlossUnits ? hlen : kGlossUnits - 1;
      for (int i = 0; i < keep; ++i) m_Gloss[m_nGloss++] = hyoki[i];
      if (hlen > kGlossUnits) m_Gloss[m_nGloss++] = 0x2026;
      m_Gloss[m_nGloss++] = u')';
      continue;
    }
    if (e->GetYomiLen() > kEntryYomi || e->GetHinCount() > kEntryHins) return QS_NoData;
    if (e->GetHinCount() == 0 || hlen == 0) continue;
    uint16_t gen[QFUZ_STRMAX + 1], genLen = 0, target = 0;
    if (Inflect(notation, stemLen, sourcePart, notationLen, *e, gen, &genLen, &target) != QS_Success) continue;
    // Notation: the entry's and the generated form, at most 199 units.
    for (uint16_t i = 0; i < genLen && hlen < kCandUnits; ++i) hyoki[hlen++] = gen[i];
    // Reading: the entry's and the generated form's codes.
    uint8_t yomi[kEntryYomi + QFUZ_STRMAX + 1];
    uint16_t ylen = e->GetYomiLen();
    if (ylen) std::memcpy(yomi, e->GetYomiPtr(), ylen);
    if (genLen) {
      const int16_t n = WcsToYms(gen, static_cast<int16_t>(genLen), yomi + ylen, QFUZ_STRMAX);
      if (n > 0) ylen = static_cast<uint16_t>(ylen + n);
    }
    // The clause's own notation is allowed only as the first candidate; later it is dropped even
    // if no duplicate is recorded.
    const bool own = hlen == notationLen && Same(hyoki, notation, hlen);
    const bool skip = own ? table->m_nCount > 0 : IsDuplicate(hyoki, hlen);
    // A Japanese-English cross-reference is not listed itself but is still followed below.
    if (!skip && (type != kTypeXref || m_nKind != kWaei)) {
      if (QELStatus st = AddEntry(table, type, hyoki, hlen, yomi, ylen)) return st;
    }
    // Entries after a followed cross-reference are not read. Mode 2 does not follow one, which
    // keeps two headwords that refer to each other from looping.
    if (mode == 1 && type == kTypeXref) {
      // hyoki already carries the generated ending, so the bare notation is fetched anew as the
      // search key.
      uint16_t syn[kEntryUnits];
      uint16_t synLen = 0;
      e->GetHyoki(syn, kEntryUnits, &synLen);
      return ReSearch(notation, stemLen, sourcePart, notationLen, syn, synLen, e->GetYomiPtr(), e->GetYomiLen(),
                      target, table);
    }
  }
  return table->m_nCount ? QS_Success : QS_NoData;
}

QELStatus QRuiConv::ReSearch(const uint16_t *notation, uint16_t stemLen, uint16_t sourcePart, uint16_t notationLen,
                             const uint16_t *synNotation, uint16_t synNotationLen, const uint8_t *synReading,
                             uint16_t synReadingLen, uint16_t targetPart, QRUITBL *table) {
  if (!m_pMgr || !synNotation || synNotationLen == 0 || !table) return table && table->m_nCount ? QS_Success : QS_NoData;
  QRuiList *list = new (std::nothrow) QRuiList;
  if (!list) return table->m_nCount ? QS_Success : QS_NoData;
  m_pMgr->Search(m_nKind, synNotation, synNotationLen, *list);
  QELStatus st = QS_NoData;
  for (QRuiRecord *r = list->GetFirst(); r; r = r->GetNext()) {
    if (r->GetYomiLen() != synReadingLen ||
        (synReadingLen && std::memcmp(r->GetYomiPtr(), synReading, synReadingLen) != 0))
      continue;
    // The record must list the part of speech that Inflect chose for the cross-reference, so a
    // homograph of another word class is passed over.
    bool has = false;
    for (uint16_t i = 0; i < r->GetHinCount() && !has; ++i) has = r->GetHin(i) == targetPart;
    if (!has) continue;
    st = MakeCand(2, notation, stemLen, sourcePart, notationLen, r, table);
    // The count includes candidates made before this call, so with one of those present the first
    // matching record ends the walk.
    if (table->m_nCount) break;
  }
  delete list;
  if (st == QS_BufferTooSmall) return st;
  return table->m_nCount ? QS_Success : QS_NoData;
}

// ---- plain functions

QRuiConv *QRuiCnvCreate(QDicMgrIf *manager) {
  // Null means no manager or no memory. A failed analyser still gives an object, and its status
  // tells.
  return manager ? new (std::nothrow) QRuiConv(*manager, QRuiConv::kRui) : nullptr;
}

QRuiConv *QWaeiCnvCreate(QDicMgrIf *manager) {
  return manager ? new (std::nothrow) QRuiConv(*manager, QRuiConv::kWaei) : nullptr;
}

void QRuiCnvDelete(QRuiConv *converter) { delete converter; }

QELStatus QRuiGetCand(QRuiConv *converter, const uint16_t *notation, uint16_t notationLen, const uint16_t *reading,
                      uint16_t readingLen, const uint16_t *extra, QRUITBL *table) {
  if (!converter) return QS_NotReady;
  return converter->GetCand(notation, notationLen, reading, readingLen, extra, table);
}
