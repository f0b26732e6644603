// End of a conversion: the learning driver, clause removal, the immediate learning of a
// candidate and word learning (chosen words, automatic and likelihood words).
#include <algorithm>
#include <cstring>
#include <memory>

#include "QELConvert.h"
#include "qelcdic.h"
#include "qelclslist.h"
#include "qelconvert.h"
#include "qelenv.h"
#include "qelgi.h"
#include "qelhist.h"
#include "qellearnutil.h"
#include "qellrn.h"
#include "qelrec.h"
#include "qelresult.h"
#include "qelsharemgr.h"
#include "qelsrcstr.h"
#include "qelstr.h"
#include "qelwordtray.h"
#include "qelyomi.h"
#include "qelyorei.h"

namespace {

// Process-wide, and null until QSetAutoWordRegistrar installs one; until then QRegisterAutoWord
// gets past its dictionary checks and answers QS_NotImplemented.
QAutoWordRegistrar g_Registrar = nullptr;

// Kinds registered as automatic words: kana forms and notations the client set.
bool RegKind(uint16_t kind) { return kind == QCK_KATA || kind == QCK_HIRA || kind == QCK_HALF; }

// Learning kinds by reading position of a clause: the typed reading's codes, or in
// reconversion (where the typed text is a notation) the codes of the clause's reading.
const uint8_t *Kinds(const QSrcStr *src, const QClsInf &rec, uint8_t *buf) {
  // GetYms is given the clause's start but no length, so callers must bound their own indexes. buf
  // is not written on this path.
  if (!(src->GetMode() & QELModeReconvert)) return src->GetYms(rec.m_nPos);
  uint16_t i = 0;
  // The loop stops at QRES_MAXTEXT, so buf must hold one byte more for the closing zero. WcToYc's
  // 255 is stored as 0, the same value as the terminator.
  for (; i < rec.m_nYomiLen && i < QRES_MAXTEXT; ++i) {
    const uint16_t c = WcToYc(rec.m_szYomi[i]);
    buf[i] = c == 255 ? 0 : static_cast<uint8_t>(c);
  }
  buf[i] = 0;
  return buf;
}

}  // namespace

void QSetAutoWordRegistrar(QAutoWordRegistrar registrar) { g_Registrar = registrar; }

// The dictionary checks come before the registrar is looked at, so a caller can tell a missing
// user dictionary (QS_NoDictionary) from a missing registrar (QS_NotImplemented).
QELStatus QRegisterAutoWord(QDicMgr *dicMgr, uint32_t flags, const uint16_t *reading, const uint16_t *notation,
                            uint16_t hinshi) {
  if (!dicMgr) return QS_Failed;
  if (!dicMgr->IsConnectUdic()) return QS_NoDictionary;
  return g_Registrar ? g_Registrar(dicMgr, flags, reading, notation, hinshi) : QS_NotImplemented;
}

namespace qlearn {

bool IsPunct(uint16_t unit) { return IsWcType(unit, QCT_PUNCT | QCT_COMMA | QCT_PERIOD) != 0; }

// True means the reading must not become an automatic word. The first unit is tested against a
// wider mask than the rest: 0xE008 has the bit 0x2000 that 0xC008 lacks, so units of that type are
// refused at the start but accepted further in. An empty reading and a lone punctuation mark are
// refused too.
bool SkipRegistration(const uint16_t *reading, uint16_t length) {
  if (!length) return true;
  if (IsWcType(reading[0], 0xE008)) return true;
  for (uint16_t i = 1; i < length; ++i)
    if (IsWcType(reading[i], 0xC008)) return true;
  return length == 1 && IsPunct(reading[0]);
}

// Code 21 borrows the connection entry of 19. Codes taken from m_nKaku go through here before
// QGetConInf, so that both give the same connection bits.
uint16_t ConCode(uint16_t code) { return code == 21 ? 19 : code; }

// Writes 7 bytes, or none when QGetTime answers 0, and returns the count for the caller to advance
// by. The time is stored high byte first: 0x01020304 gives F9 81 04 01 02 03 04. Payload buffers
// must keep 7 bytes free for it.
uint16_t TimeItem(uint8_t *out) {
  const int32_t t = QGetTime();
  if (!t) return 0;
  const uint32_t v = static_cast<uint32_t>(t);
  out[0] = 0xF9;
  out[1] = 0x81;
  out[2] = 0x04;
  out[3] = static_cast<uint8_t>(v >> 24);
  out[4] = static_cast<uint8_t>(v >> 16);
  out[5] = static_cast<uint8_t>(v >> 8);
  out[6] = static_cast<uint8_t>(v);
  return 7;
}

// Prefers the candidate selected for the clause and falls back to the clause's own words, so the
// boundary and usage learners can treat a clause the same way whether or not a choice was made.
QELStatus Words(const QResultStr *result, uint16_t clause, QCandInf &words) {
  if (result->GetSelInf(clause, words) == QS_Success) return QS_Success;
  QClsInf rec;
  if (QELStatus st = result->GetClsInf(clause, rec)) return st;
  words.Copy(rec);
  return QS_Success;
}

// Finds a stored record with the tray's key, word type and notation. LearnTango uses it after a
// QS_Duplicate to go on with the existing word's id. id is written only when the answer is true.
bool FindSameRecord(QUserDic *user, const QWordTray &tray, uint16_t wordType, uint32_t *id) {
  uint16_t key[QWordTray::kKeyMax + 1] = {};
  const uint16_t kl = std::min<uint16_t>(tray.GetKeyLen(), QWordTray::kKeyMax);
  std::memcpy(key, tray.GetKey(), kl * 2);
  std::unique_ptr<QRecList> list(user->FindRecords(1, key));
  if (!list) return false;
  // The tray's data is wrapped in a record so that both notations are decoded by the same
  // HyokiToWcs and can be compared as plain text.
  QRecord mine(2, key, nullptr, kl, tray.GetCurRec(), tray.GetCurRecLen());
  if (mine.GetStatus()) return false;
  uint16_t want[QRES_MAXTEXT + 2] = {};
  const int wl = mine.HyokiToWcs(want, QRES_MAXTEXT + 1);
  // Records are numbered from 1, unlike the QWordList indexes in the usage learning, which start
  // at 0.
  for (int i = 1; i <= static_cast<int>(list->GetCount()); ++i) {
    QRecord *r = list->GetRecord(i);
    if (!r || r->GetWordType() != wordType) continue;
    uint16_t have[QRES_MAXTEXT + 2] = {};
    const int hl = r->HyokiToWcs(have, QRES_MAXTEXT + 1);
    // The sign test keeps a negative length from HyokiToWcs from turning into a huge size in
    // memcmp. The id is handed back without its top bit.
    if (hl == wl && hl >= 0 && std::memcmp(have, want, size_t(hl) * 2) == 0) {
      *id = r->GetWordId() & 0x7FFFFFFFu;
      return true;
    }
  }
  return false;
}

}  // namespace qlearn

using namespace qlearn;

// A switched kind survives when both the caller and the QELPropLearn setting ask for it; flags
// outside that group pass through unchanged. Without an environment manager the setting counts as
// 0, so the switched kinds and the history saving drop out.
uint16_t QConvert::MaskLearnFlags(uint16_t flags) const {
  const uint16_t wlsw = m_pEnvMgr ? m_pEnvMgr->GetPropertyInt(QELPropLearn) : 0;
  constexpr uint16_t kSwitched = QELEndWords | QELEndBoundaries | QELEndUsage | QELEndCompounds | QELEndFieldData;
  uint16_t f = static_cast<uint16_t>(flags & ~(kSwitched | QELEndSaveHistory));
  f = static_cast<uint16_t>(f | (flags & wlsw & kSwitched));
  // In reconversion the typed text is a notation, not a reading, and no history is saved from it
  // even when the caller and the setting both allow it.
  const bool reconvert = m_pSrcStr && (m_pSrcStr->GetMode() & QELModeReconvert);
  if ((flags & QELEndSaveHistory) && (wlsw & QELEndSaveHistory) && !reconvert)
    f = static_cast<uint16_t>(f | QELEndSaveHistory);
  return f;
}

// Learning must come first, because the learners read the result and source strings that the
// second half clears. The clean-up runs whatever the learning answered. Each step overwrites st,
// so the status returned is that of the last step run, not of the first failure.
QELStatus QConvert::EndConversion(uint16_t flags) {
  QELStatus st = QS_Success;
  if ((flags & QELEndLearnAny) && m_pResultStr) {
    // F holds the permitted learning kinds; flags stays as the caller gave it and is read again
    // below for QELEndClearResults, which is no learning kind.
    uint16_t F = MaskLearnFlags(flags);
    const uint16_t n = m_pResultStr->GetClsCount();
    if (F & QELEndWords)
      for (uint16_t i = 1; i <= n; ++i) st = LearnTango(F, i);
    if (F & QELEndBoundaries)
      for (uint16_t i = 1; i <= n; ++i) st = LearnKugiri(i);
    if (F & QELEndUsage)
      for (uint16_t i = 1; i <= n; ++i) st = LearnYorei(i);
    if (F & QELEndCompounds)
      for (uint16_t i = 1; i <= n; ++i) st = LearnFukugo(i);
    if (F & QELEndSaveHistory) st = SaveRireki();
    // With QELEndChangedOnly, a CompareFix answer of 0 drops the field and usage data. The words,
    // boundaries and examples above have been learned by then and are not affected.
    if ((F & QELEndChangedOnly) && m_pResultStr->CompareFix() == 0)
      F = static_cast<uint16_t>(F & ~(QELEndFieldData | QELEndUsageData));
    if (F & QELEndUsageData) {
      m_pResultStr->SetYorData();
      st = QS_Success;
    }
    if (F & QELEndFieldData) {
      m_pResultStr->SetBunyaData();
      st = QS_Success;
    }
    if (F & QELEndNextData) {
      m_pResultStr->SetNextData(m_pSrcStr);
      st = QS_Success;
    }
    if (F & (QELEndWords | QELEndBoundaries)) st = OutputLog();
  }
  for (uint16_t i = 0; i < kLists; ++i) ClearList(i);
  if (m_pSrcStr) m_pSrcStr->Clear();
  m_nCnvPos = 0;
  m_nReqLen = 0;
  m_nReach = 0;
  // Mask 3 leaves out bit 4, the part that CancelLastLearning clears to take back usage data, so
  // it survives the end of the conversion unless the caller asks for the results to be cleared.
  if (m_pResultStr) m_pResultStr->Clear((flags & QELEndClearResults) ? 7 : 3);
  m_nCandCls = 0;
  m_nLastMode = 0;
  if (m_pDicMgr) m_pDicMgr->SetSelDS(0);
  ClearFirstConversion();
  return st;
}

// Learns from the clauses about to go, then takes their text out of the source and their entries
// out of the result. The learners look clauses up by number, so they must run before the deletion.
// Their statuses are dropped; the answer is that of DelClsInf.
QELStatus QConvert::RemoveClause(uint16_t flags, uint16_t clause, uint16_t count) {
  if (!m_pResultStr || !m_pSrcStr) return QS_NoMemory;
  // Computed in 32 bits, so that clause + count cannot wrap around at 65536 and end the loops
  // early.
  const uint32_t end = static_cast<uint32_t>(clause) + count;
  if (flags) {
    const uint16_t F = static_cast<uint16_t>(MaskLearnFlags(flags) & ~(QELEndSaveHistory | QELEndFieldData));
    if (F & QELEndWords)
      for (uint32_t i = clause; i < end; ++i) LearnTango(F, static_cast<uint16_t>(i));
    // Boundaries and usage also concern the clause before the removed ones, whose neighbour is
    // about to disappear. Removing 2 clauses from clause 3 gives s = 2 and k = 3, so clauses 2, 3
    // and 4 are learned, while words and compounds cover 3 and 4. At clause 1 there is no
    // neighbour before, and k is just count.
    const uint16_t s = clause > 1 ? static_cast<uint16_t>(clause - 1) : clause;
    const uint32_t k = clause > 1 ? count + 1u : count;
    if (s < end) {
      if (F & QELEndBoundaries)
        for (uint32_t i = s; i < s + k; ++i) LearnKugiri(static_cast<uint16_t>(i));
      if (F & QELEndUsage)
        for (uint32_t i = s; i < s + k; ++i) LearnYorei(static_cast<uint16_t>(i));
    }
    if (F & QELEndCompounds)
      for (uint32_t i = clause; i < end; ++i) LearnFukugo(static_cast<uint16_t>(i));
  }
  // Position and length come from the result entries, so they must be read before DelClsInf
  // removes those entries.
  const uint16_t len = m_pResultStr->GetClsLen(clause, count);
  if (len) m_pSrcStr->RemoveStr(m_pResultStr->GetClsPos(clause), len);
  const QELStatus st = m_pResultStr->DelClsInf(clause, count);
  m_nCandCls = 0;
  return st;
}

// Takes back what is still pending: queued history, queued field data and the usage data. Words,
// boundaries and examples already passed to the dictionaries stay. ClearQueue drops the whole
// history queue, and history merged since by a count, search or save is out of its reach. Usage
// data is not checked against the setting, just as MaskLearnFlags lets it through.
QELStatus QConvert::CancelLastLearning(uint16_t flags) {
  if (!(flags & QELEndLearnAny)) return QS_Success;
  const uint16_t wlsw = m_pEnvMgr ? m_pEnvMgr->GetPropertyInt(QELPropLearn) : 0;
  if ((flags & QELEndSaveHistory) && (wlsw & QELEndSaveHistory) && g_Rireki) g_Rireki->ClearQueue();
  if ((flags & QELEndFieldData) && (wlsw & QELEndFieldData) && m_pResultStr) m_pResultStr->ClearBunyaQueue();
  if ((flags & QELEndUsageData) && m_pResultStr) m_pResultStr->Clear(4);
  return QS_Success;
}

QELStatus QConvert::LearnCand(uint16_t clause, uint16_t index) {
  if (!clause || !index) return QS_BadArgument;
  if (!m_pResultStr || !m_pSrcStr || !m_pDicMgr) return QS_NoMemory;
  // index refers to the candidate list of this clause, so the list is built first.
  // QS_CandidateTableFull is accepted, since GetCandInf below still checks whether the wanted
  // index can be read.
  QELStatus st = MakeCandList(clause);
  if (st != QS_Success && st != QS_CandidateTableFull) return st;
  QCandInf c;
  if ((st = m_pResultStr->GetCandInf(index, c)) != QS_Success) return st;
  QClsInf rec;
  if ((st = m_pResultStr->GetClsInf(clause, rec)) != QS_Success) return st;
  uint8_t kinds[QRES_MAXTEXT + 1] = {};
  QLrnInf request;
  request.SetData(Kinds(m_pSrcStr, rec, kinds), &c.m_Jri);
  return m_pDicMgr->LearnWord(&request);
}

// indexes[0] belongs to clause 1. A zero entry makes LearnCand answer QS_BadArgument without
// learning, and the loop goes on; the status returned is that of the last clause.
QELStatus QConvert::LearnCands(const uint16_t *indexes, uint16_t count) {
  if (!indexes) return QS_BadArgument;
  QELStatus st = QS_Success;
  for (uint16_t i = 1; i <= count; ++i) st = LearnCand(i, indexes[i - 1]);
  return st;
}

namespace {

// Reading codes mapped for a likelihood word's payload.
uint8_t MapCode(uint8_t code) {
  // The result stays below 128, which leaves the top bit free: the payload built in LearnTango
  // sets it on some codes and not on the last.
  if (code < 128) return code;
  return code == 190 ? 2 : 100;
}

}  // namespace

// Works in three stages: the chosen candidate is registered or learned, then a boundary beside a
// QCK_KEEP clause, then possibly a likelihood word. A clause without a selected candidate teaches
// nothing here and counts as success.
QELStatus QConvert::LearnTango(uint16_t flags, uint16_t clause) {
  if (!m_pResultStr || !m_pSrcStr || !m_pDicMgr) return QS_NoMemory;
  QClsInf A;
  if (QELStatus st = m_pResultStr->GetClsInf(clause, A)) return st;
  QCandInf C;
  if (m_pResultStr->GetSelInf(clause, C) != QS_Success) return QS_Success;
  uint8_t kinds[QRES_MAXTEXT + 1] = {};
  const uint8_t *y = Kinds(m_pSrcStr, A, kinds);
  const uint16_t kind = C.m_nKind;
  QLrnInf request;
  QELStatus st = QS_Success;

  if (RegKind(kind)) {
    // Registration of a chosen kana form or typed notation as an automatic word.
    if (!(flags & QELEndRegisterWord) || ((A.m_nType >> 4) & 0xF) == 3) return QS_Success;
    if (!m_pDicMgr->IsConnectUdic()) return QS_NoDictionary;
    if (SkipRegistration(A.m_szYomi, A.m_nYomiLen)) return QS_Success;
    uint16_t r[QRES_MAXTEXT + 1] = {}, h[QRES_MAXTEXT + 1] = {};
    uint16_t code = 0;
    const QJriInf &j = C.m_Jri;
    // When the candidate has a described m_Jri part, just that part is registered, with its own
    // code. With a 5-unit reading of which m_Jri covers 3, the first 3 units go in. Otherwise the
    // whole clause goes in with code 0.
    if (j.m_nYomiLen && j.m_nHyokiLen) {
      std::memcpy(r, A.m_szYomi, std::min<uint16_t>(j.m_nYomiLen, A.m_nYomiLen) * 2);
      std::memcpy(h, C.m_szHyoki, std::min<uint16_t>(j.m_nHyokiLen, C.m_nHyokiLen) * 2);
      code = j.m_nHinshi;
    } else {
      std::memcpy(r, A.m_szYomi, A.m_nYomiLen * 2);
      std::memcpy(h, C.m_szHyoki, C.m_nHyokiLen * 2);
    }
    // The id the registration takes is the one handed out next.
    const uint32_t id = m_pDicMgr->GetCurrentID();
    st = QRegisterAutoWord(m_pDicMgr, kQDMWordAuto, r, h, code);
    // Without a free id the word is left out and the boundary steps still run.
    if (st != QS_Success && st != QS_NoRoom) return st;
    if (st == QS_Success && request.AddLrnInf(y ? y[0] : 0, id) == QS_Success &&
        (st = m_pDicMgr->LearnWord(&request)) != QS_Success)
      return st;
  } else {
    if (!(flags & QELEndLearnWord)) return QS_Success;
    if (kind != QCK_KEEP) {
      // Runs for kinds whose second hex digit is 2 while GetSelDS answers 0. Its status is ignored
      // on purpose of the flow: the candidate itself is still learned below when no word could be
      // added.
      if (((kind >> 4) & 0xF) == 2 && m_pDicMgr->GetSelDS() == 0) LearnTangoAdd(flags, clause, A, C);
      request.SetData(y, &C.m_Jri);
    }
    if (C.m_Fuz.m_nHyokiId) request.AddLrnInf(C.m_Fuz.m_nYomiCode, C.m_Fuz.m_nHyokiId);
    // A kept candidate without a fuzzy notation leaves the request empty; it is not sent, and the
    // boundary steps still run.
    if (request.m_nCount && (st = m_pDicMgr->LearnWord(&request)) != QS_Success) return st;
  }

  // Boundaries next to kind-26 clauses.
  const uint16_t n = m_pResultStr->GetClsCount();
  // The clause was QCK_KEEP and something else was chosen. The loop walks back to the nearest
  // clause of another type, with s holding the length of the clause just right of b. If clause 2
  // has 5 units and clauses 3 and 4 are QCK_KEEP with 2 and 3, choosing for clause 4 ends with s =
  // 2 and teaches a 7-unit stretch split after 5. For clause 1 the loop does not run.
  if (A.m_nType == QCK_KEEP && kind != QCK_KEEP) {
    uint16_t s = A.m_nSrcLen;
    for (uint16_t b = static_cast<uint16_t>(clause - 1); b >= 1; --b) {
      QClsInf B;
      if (m_pResultStr->GetClsInf(b, B)) break;
      if (B.m_nType == QCK_KEEP) {
        s = B.m_nSrcLen;
        continue;
      }
      st = m_pDicMgr->LearnKugiri(m_pSrcStr->GetPtr(B.m_nPos), static_cast<uint16_t>(s + B.m_nSrcLen), B.m_nSrcLen);
      break;
    }
  } else if (A.m_nType != QCK_KEEP && C.m_nRight != A.m_nRight && clause < n) {
    QClsInf next;
    if (m_pResultStr->GetClsInf(static_cast<uint16_t>(clause + 1), next) == QS_Success && next.m_nType == QCK_KEEP)
      st = m_pDicMgr->LearnKugiri(m_pSrcStr->GetPtr(A.m_nPos), static_cast<uint16_t>(A.m_nSrcLen + next.m_nSrcLen),
                                  A.m_nSrcLen);
  }

  // A likelihood word: the main word of a candidate shorter than the clause's own words.
  const auto in1822 = [](uint16_t k) { return k >= 18 && k <= 22; };
  if (RegKind(kind) || ((kind >> 4) & 0xF) >= 3) return st;
  // Goes on when the candidate's m_Jri reading is shorter than the clause's, such as 2 units
  // against 3. With equal or longer readings it stops, unless a kind from 18 to 22 was chosen over
  // a clause type outside that range.
  if (C.m_Jri.m_nYomiLen >= A.m_Jri.m_nYomiLen && !(in1822(kind) && !in1822(A.m_nType))) return st;
  if (!m_pDicMgr->IsConnectUdic()) return QS_NoDictionary;
  QUserDic *user = m_pDicMgr->GetUserDic();
  const QWrdInf &pre = C.m_Jri.m_Pre, &mw = C.m_Jri.m_Main;
  // Keeps the offsets past the prefix, used for the tray below, inside the clause's reading and
  // the candidate's notation.
  if (!mw.m_nYomiLen || !mw.m_nHyokiLen || pre.m_nYomiLen + mw.m_nYomiLen > A.m_nYomiLen ||
      pre.m_nHyokiLen + mw.m_nHyokiLen > C.m_nHyokiLen)
    return st;
  uint32_t id = 0;
  if (QELStatus s2 = user->GetNewWordID(&id)) return s2;  // ids exhausted: no word
  uint16_t code = 0x8006;
  if (kind == 18 && y && y[0] == 12) code = 0x8C06;
  if (kind == 18 && y && y[0] == 22) code = 0x8306;
  // Sized for the longest case: the copied grammar bytes, two marker bytes, the codes around the
  // main word with their separator, the closing code and the 7 bytes of TimeItem. A new payload
  // item needs room added here.
  uint8_t payload[QRES_MAXGI + 2 + 2 * (QRES_MAXTEXT + 1) + 1 + 7];
  uint16_t p = std::min<uint16_t>(C.m_nGiLen, QRES_MAXGI);
  std::memcpy(payload, C.m_aGI, p);
  payload[p++] = 0xF0;
  payload[p++] = 0x89;
  const bool reconvert = (m_pSrcStr->GetMode() & QELModeReconvert) != 0;
  // Must count in the same units as y: reading units in reconversion, source units otherwise,
  // matching the two paths of Kinds.
  const uint16_t typed = std::min<uint16_t>(reconvert ? A.m_nYomiLen : A.m_nSrcLen, QRES_MAXTEXT);
  const uint16_t preKey = std::min<uint16_t>(pre.m_nKeyLen, typed);
  // Codes before the main word get the top bit, a bare 0x80 takes the main word's place, codes
  // after it get the top bit too, and the closing code goes without it. With 5 typed units, a
  // 1-unit prefix, a 2-unit main word and m_nYomiLen 5, mainEnd is 3 and last is 4: y[0], 0x80,
  // y[3], then y[4] plain.
  for (uint16_t i = 0; i < preKey; ++i) payload[p++] = static_cast<uint8_t>(MapCode(y[i]) | 0x80);
  payload[p++] = 0x80;
  const uint16_t mainEnd = std::min<uint16_t>(static_cast<uint16_t>(preKey + mw.m_nKeyLen), typed);
  const uint16_t last = std::min<uint16_t>(C.m_nYomiLen ? static_cast<uint16_t>(C.m_nYomiLen - 1) : 0,
                                           typed ? static_cast<uint16_t>(typed - 1) : 0);
  for (uint16_t i = mainEnd; i < last && i < QRES_MAXTEXT; ++i)
    payload[p++] = static_cast<uint8_t>(MapCode(y[i]) | 0x80);
  // When the main word reaches the end of the typed text, at equals typed and the closing code is
  // 0 instead of a read past the clause.
  const uint16_t at = std::max(last, mainEnd);
  payload[p++] = MapCode(at < typed ? y[at] : 0);
  p = static_cast<uint16_t>(p + TimeItem(payload + p));
  QWordTray tray;
  if (QELStatus s2 = tray.SetData(A.m_szYomi + pre.m_nYomiLen, mw.m_nYomiLen, C.m_szHyoki + pre.m_nHyokiLen,
                                  mw.m_nHyokiLen, id, code, payload, p))
    return s2;
  QELStatus add = user->AddWord(&tray, 64);
  if (add == QS_Duplicate) {
    // An equal record under another id counts as added with that id.
    uint32_t same = 0;
    if (FindSameRecord(user, tray, 64, &same)) {
      id = same;
      add = QS_Success;
    }
  }
  if (add != QS_Success) return add;
  QLrnInf learned;
  // With a prefix the word is learned under two codes, the one where the main word starts and the
  // one where the clause starts. Without a prefix these are the same, so one entry is enough.
  if (preKey) learned.AddLrnInf(y[preKey], id);
  learned.AddLrnInf(y[0], id);
  return m_pDicMgr->LearnWord(&learned);
}

// Adds the main word of the chosen candidate to the user dictionary as word type 4, with the
// neighbouring clause's word as context when usage learning is on, and then learns it.
QELStatus QConvert::LearnTangoAdd(uint16_t flags, uint16_t clause, QClsInf &A, QCandInf &C) {
  if (!m_pDicMgr || !m_pResultStr) return QS_NoMemory;
  if (!m_pDicMgr->IsConnectUdic()) return QS_NoDictionary;
  QUserDic *user = m_pDicMgr->GetUserDic();
  uint32_t bits = 0, ctx = 0;
  if (flags & QELEndUsage) {
    const uint16_t n = m_pResultStr->GetClsCount();
    QCandInf other;
    // A link to the next clause wins over one to the previous. The connection bits come from the
    // earlier clause of the pair: the new word keeps the 0xF00000 part when it stands first and
    // the lower 20 bits when it stands second.
    if ((A.m_nLink & 0xF) == 1 && clause < n && Words(m_pResultStr, static_cast<uint16_t>(clause + 1), other) == 0) {
      bits = QGetConInf(ConCode(C.m_nKaku), 0) & 0xF00000;
      ctx = other.m_Jri.m_Main.m_nWordId;
    } else if (((A.m_nLink >> 8) & 0xF) == 1 && clause > 1 &&
               Words(m_pResultStr, static_cast<uint16_t>(clause - 1), other) == 0) {
      bits = QGetConInf(ConCode(other.m_nKaku), 0) & 0xFFFFF;
      ctx = other.m_Jri.m_Main.m_nWordId;
    }
  }
  uint16_t code = 0x8003;
  if ((C.m_nKind & 0xF) == 2) {
    if (A.m_szYomi[0] == u'お') code = 0x8C03;
    if (A.m_szYomi[0] == u'ご') code = 0x8303;
  }
  uint16_t gainen = 0;
  // Tested before GetNewWordID, so a candidate whose grammar bytes give no code asks for no id.
  const uint16_t hcode = QGiToHcodeUser(C.m_aGI, std::min<uint16_t>(C.m_nGiLen, QRES_MAXGI), &gainen);
  if (!hcode) return QS_BadPartOfSpeech;
  const QWrdInf &pre = C.m_Jri.m_Pre, &mw = C.m_Jri.m_Main;
  if (!mw.m_nYomiLen || !mw.m_nHyokiLen || pre.m_nYomiLen + mw.m_nYomiLen > A.m_nYomiLen ||
      pre.m_nHyokiLen + mw.m_nHyokiLen > C.m_nHyokiLen)
    return QS_BadArgument;
  uint8_t payload[QGI_MAXBYTES + 9 + 7];
  uint16_t p = QSetGI(payload, hcode, gainen);
  // The payload stores 24 bits of the context id, so the dictionary number in its top byte is
  // carried by the second byte instead. 0x02001234 gives F8 84 06, three bytes of connection bits,
  // then 00 12 34. Ids from dictionaries other than 1 and 2 are left out.
  const uint32_t dic = ctx >> 24;
  if (bits && ctx && (dic == 1 || dic == 2)) {
    payload[p++] = 0xF8;
    payload[p++] = dic == 1 ? 0x81 : 0x84;
    payload[p++] = 0x06;
    payload[p++] = static_cast<uint8_t>(bits >> 16);
    payload[p++] = static_cast<uint8_t>(bits >> 8);
    payload[p++] = static_cast<uint8_t>(bits);
    payload[p++] = static_cast<uint8_t>(ctx >> 16);
    payload[p++] = static_cast<uint8_t>(ctx >> 8);
    payload[p++] = static_cast<uint8_t>(ctx);
  }
  p = static_cast<uint16_t>(p + TimeItem(payload + p));
  uint32_t id = 0;
  if (QELStatus st = user->GetNewWordID(&id)) return st;
  const uint16_t *reading = A.m_szYomi + pre.m_nYomiLen;
  QWordTray tray;
  if (QELStatus st = tray.SetData(reading, mw.m_nYomiLen, C.m_szHyoki + pre.m_nHyokiLen, mw.m_nHyokiLen, id, code,
                                  payload, p))
    return st;
  if (QELStatus st = user->AddWord(&tray, 4)) return st;
  QLrnInf request;
  request.AddLrnInf(static_cast<uint8_t>(WcToYc(reading[0])), id);
  return user->LearnWord(&request);
}
