// History learning from a committed conversion (the engine-wide queue, or a context's local
// history for a converted document) and the conversion log.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "qelcdic.h"
#include "qelclslist.h"
#include "qelclssel.h"
#include "qelcode.h"
#include "qelconvert.h"
#include "qelenv.h"
#include "qelfile.h"
#include "qelgi.h"
#include "qelhist.h"
#include "qelrec.h"
#include "qellearnutil.h"
#include "qelresult.h"
#include "qelsharemgr.h"
#include "qelsrcstr.h"
#include "qelstr.h"
#include "qelword.h"

#ifndef QEL_SHORT_VERSION
#define QEL_SHORT_VERSION ""
#endif
#ifndef QEL_BUILD_VERSION
#define QEL_BUILD_VERSION ""
#endif

using namespace qlearn;

namespace {

// A joined run keeps to the limit of a single clause's text, so a buffer of this size plus a
// terminator always holds the first clause whole.
constexpr uint16_t kJoinMax = QRES_MAXTEXT;

// What history learning reads of a clause: the reading of its record, the rest from its
// selection when it has one.
struct Piece {
  // Zero-filled with one unit to spare, and ReadPiece relies on that: it copies the texts without
  // writing a terminator.
  uint16_t yomi[QRES_MAXTEXT + 1] = {};
  uint16_t hyoki[QRES_MAXTEXT + 1] = {};
  uint16_t yl = 0, hl = 0;    // reading and notation lengths
  uint16_t wyl = 0, whl = 0;  // the words' lengths
  // group is the join mode that the next clause is tested against in Continues.
  uint16_t hinshi = 0, cls = 0, kind = 0, group = 0;
  bool sel = false;

  // Drops n units from the front of both texts.
  void Cut(uint16_t n) {
    // The cut is held to the shorter text so neither length wraps. With lengths 5 and 4 and word
    // lengths 3 and 2, Cut(2) leaves 3 and 2, and 1 and 0: a word length stops at 0 when the cut
    // reaches the word's end.
    n = std::min({n, yl, hl});
    std::memmove(yomi, yomi + n, (yl - n) * 2);
    std::memmove(hyoki, hyoki + n, (hl - n) * 2);
    yl = static_cast<uint16_t>(yl - n);
    hl = static_cast<uint16_t>(hl - n);
    yomi[yl] = hyoki[hl] = 0;
    wyl = wyl > n ? static_cast<uint16_t>(wyl - n) : 0;
    whl = whl > n ? static_cast<uint16_t>(whl - n) : 0;
  }
};

QELStatus ReadPiece(const QResultStr *result, uint16_t clause, Piece &p) {
  QClsInf rec;
  if (QELStatus st = result->GetClsInf(clause, rec)) return st;
  QCandInf c;
  // A clause without a selection is normal, not an error: its record is then copied into the
  // candidate, so the reads from c below serve both cases.
  p.sel = result->GetSelInf(clause, c) == QS_Success;
  if (!p.sel) c.Copy(rec);
  p.yl = std::min<uint16_t>(rec.m_nYomiLen, QRES_MAXTEXT);
  std::memcpy(p.yomi, rec.m_szYomi, p.yl * 2);
  p.hl = std::min<uint16_t>(c.m_nHyokiLen, QRES_MAXTEXT);
  std::memcpy(p.hyoki, c.m_szHyoki, p.hl * 2);
  // The word lengths are clamped to the copied texts, because callers use them as prefix lengths
  // of yomi and hyoki.
  p.wyl = std::min(c.m_Jri.m_nYomiLen, p.yl);
  p.whl = std::min(c.m_Jri.m_nHyokiLen, p.hl);
  p.hinshi = c.m_Jri.m_nHinshi;
  p.cls = c.m_Jri.m_nClass;
  p.kind = c.m_nKind;
  p.group = c.m_nForm;
  return QS_Success;
}

// Decides by bits 4 to 7 of the kind alone. Kind 96 is 0x60, nibble 6, and is accepted like 97 to
// 100; 0x70 is refused.
bool SavedKind(uint16_t kind) {
  const uint16_t hi = (kind >> 4) & 0xF;
  return (hi >= 1 && hi <= 6) || hi == 15;
}

// Classes are compared as character codes. For the classes accepted here the word at the front of
// the clause is saved apart from the whole clause.
bool WordClass(uint16_t c) { return (c >= '0' && c <= 'O') || (c >= '\\' && c <= '_') || c == 'd' || c == 'f'; }

bool InCodeRange(uint16_t c, uint16_t a, uint16_t b) { return c >= a && c <= b; }

// A join step: whether the clause of class c and tail group w continues a run in mode m;
// now is set when the run must be queued at once.
bool Continues(uint16_t m, uint16_t c, uint16_t w, bool firstE, bool sel, bool *now) {
  *now = false;
  // m is the previous clause's tail group, or 8 where the caller forces it. A mode without a case
  // here joins nothing, which is how most runs of unrelated clauses end.
  switch (m) {
    case 1: return (c >= 1 && c <= 46) || w == 4;
    case 2: return InCodeRange(c, '0', 'O') || w == 8;
    case 4: return c == 'h';
    case 8:
      if (InCodeRange(c, '0', 'O') || InCodeRange(c, '\\', '_') || c == 'b') return true;
      // A run opened by an unselected e clause takes an f clause only while that one is unselected
      // too.
      if (firstE) return (c == 'f' && !sel) || w == 8;
      if (w == 8) {
        *now = true;
        return true;
      }
      return false;
    default: return false;
  }
}

// Kinds 97 (main dictionary, katakana one-byte notation), 98 (user words of types 1 and 4
// with a noun-like first grammar code) and 99 (expert dictionaries of slot 255): the first
// record of the reading with the clause's notation gives the part of speech, the reading
// and the words' lengths.
bool FromDictionary(QDicMgr *dm, Piece &a) {
  // The reading must fit the key buffer, whose zero fill supplies the terminator. An empty or
  // longer reading counts as not found.
  if (!dm || !a.yl || a.yl > QDicMgr::kKeyMax) return false;
  uint16_t key[QDicMgr::kKeyMax + 1] = {};
  std::memcpy(key, a.yomi, a.yl * 2);
  // The main and user dictionaries answer a list that this function must free, while the expert
  // search fills a local one. list points to whichever was used and stays null when the dictionary
  // is missing or the search failed.
  std::unique_ptr<QRecList> owned;
  QRecList expert;
  QRecList *list = nullptr;
  if (a.kind == 97 && dm->GetMainDic()) {
    owned.reset(dm->GetMainDic()->FindRecords(1, key));
  } else if (a.kind == 98 && dm->GetUserDic()) {
    owned.reset(dm->GetUserDic()->FindRecords(1, key));
  } else if (a.kind == 99 && expert.Initialize(1, key, a.yl) == QS_Success &&
             dm->GetExptDicList().FindRecords(expert, 255) == QS_Success) {
    list = &expert;
  }
  if (owned) list = owned.get();
  if (!list) return false;
  for (int i = 1; i <= static_cast<int>(list->GetCount()); ++i) {
    QRecord *r = list->GetRecord(i);
    if (!r) continue;
    uint16_t h[QRES_MAXTEXT + 2] = {};
    const int hl = r->HyokiToWcs(h, QRES_MAXTEXT + 1);
    // Lengths are compared first, so the memory comparison covers texts of equal length only.
    if (hl != a.hl || std::memcmp(h, a.hyoki, size_t(a.hl) * 2) != 0) continue;
    const uint8_t g = r->GetGrmInfo();
    if (a.kind == 97 && !(r->IsShortHyoki() && r->GetHyoki() && r->GetHyoki()[0] == 1)) continue;
    if (a.kind == 98) {
      const uint16_t t = r->GetWordType();
      if (t != 1 && t != 4) continue;
      if (!((g >= 0x30 && g <= 0x4F) || g == 0x60 || g == 100 || g == 0xE4)) continue;
    }
    if (a.kind == 99 && !(g == 0 || g >= 48)) continue;
    QWord w(r);
    uint8_t gi[256] = {};
    uint16_t gl = 0;
    // Without grammar information the record still counts as a match; its part of speech is then
    // worked out from zero codes.
    if (w.GetGI(gi, sizeof gi, &gl) != QS_Success) gl = 0;
    a.hinshi = QGiToHcode(gi, std::min<uint16_t>(gl, sizeof gi), nullptr);
    int kl = 0;
    const uint16_t *k = r->KeyPtr(&kl);
    // The record's key replaces the reading only when it fits; otherwise the clause keeps its own.
    if (k && kl > 0 && kl <= QRES_MAXTEXT) {
      std::memcpy(a.yomi, k, size_t(kl) * 2);
      a.yl = static_cast<uint16_t>(kl);
      a.yomi[a.yl] = 0;
    }
    // The word now spans the whole clause, so SaveRireki queues one entry with the part of speech
    // and no second, longer one.
    a.wyl = a.yl;
    a.whl = a.hl;
    return true;
  }
  return false;
}

}  // namespace

// Works clause by clause: strip leading punctuation, fetch reading and part of speech from the
// source the clause came from, queue the clause, then queue the runs it starts. An error while
// reading a clause ends the call, but what was queued before stays queued.
QELStatus QConvert::SaveRireki() {
  if (!g_Rireki) return QS_Failed;
  if (!m_pResultStr) return QS_NoMemory;
  QRireki *hist = g_Rireki;
  const uint16_t n = m_pResultStr->GetClsCount();
  for (uint16_t i = 1; i <= n; ++i) {
    Piece a;
    if (QELStatus st = ReadPiece(m_pResultStr, i, a)) return st;
    // These clauses start no entry. An h clause can still be joined to an earlier one in mode 4,
    // since the inner loop stops on g and on kept clauses only.
    if (a.kind == QCK_KEEP || a.cls == 'g' || a.cls == 'h') continue;
    if (a.yl && IsWcType(a.yomi[0], 0xC000)) {
      // The run is cut only if some reading is left after it, so a clause made of punctuation
      // alone stays whole.
      const uint16_t run = QChkYomiKutotenKakko(a.yomi, a.yl);
      if (run > 0 && run < a.yl) a.Cut(run);
    }
    // The clause's source, tried once more without a leading punctuation run.
    if (a.kind == 96 || a.kind == 100) {
      // Kind 96 came from the engine-wide history and kind 100 from the context's own. Without
      // that history the loop is skipped and the clause is learned with its own data.
      QRireki *from = a.kind == 96 ? hist : m_pRireki;
      for (int attempt = 0; attempt < 2 && from; ++attempt) {
        if (const QKR_REC *e = from->SearchRirekiExt(a.yomi, a.yl, a.hyoki, a.hl)) {
          // The entry's reading and part of speech replace the clause's, while the notation stays,
          // as it was part of the search.
          a.yl = std::min<uint16_t>(e->m_nYomiLen, QRES_MAXTEXT);
          std::memcpy(a.yomi, e->m_aYomi, a.yl * 2);
          a.yomi[a.yl] = 0;
          a.wyl = a.yl;
          a.whl = std::min<uint16_t>(e->m_nHyokiLen, QRES_MAXTEXT);
          a.hinshi = e->m_nWord;
          // Only entries of the engine-wide history with a reading of three units or more become
          // automatic words; 273 is passed when the entry carries no part of speech.
          if (a.kind == 96 && m_pEnvMgr && m_pEnvMgr->GetPropertyInt(QELPropRirekiAuto) == 1 && a.yl > 2)
            QRegisterAutoWord(m_pDicMgr, kQDMWordAuto, a.yomi, a.hyoki, e->m_nWord ? e->m_nWord : 273);
          break;
        }
        const uint16_t run = QChkYomiKutotenKakko(a.yomi, a.yl);
        if (!run || run >= a.yl) break;
        a.Cut(run);
      }
    } else if (a.kind >= 97 && a.kind <= 99 && !FromDictionary(m_pDicMgr, a)) {
      const uint16_t run = QChkYomiKutotenKakko(a.yomi, a.yl);
      if (run && run < a.yl) {
        a.Cut(run);
        FromDictionary(m_pDicMgr, a);
      }
    }
    if (SavedKind(a.kind)) {
      bool full = false;
      if (WordClass(a.cls)) {
        // The word goes in with its part of speech, the longer clause without one. A reading of 5
        // units with a word of 3 gives two entries, of 3 and 5 units. A reading of one unit is not
        // queued alone but can still open a run.
        if (a.wyl > 1) full = hist->PutQueue(a.yomi, a.wyl, a.hyoki, a.whl, a.hinshi) == 1;
        if (!full && a.yl > 1 && a.yl > a.wyl) full = hist->PutQueue(a.yomi, a.yl, a.hyoki, a.hl) == 1;
      } else if (a.yl > 1) {
        full = hist->PutQueue(a.yomi, a.yl, a.hyoki, a.hl) == 1;
      }
      // A result of 1 from the queue ends the work on this clause, its runs included; the outer
      // loop still tries the next clause.
      if (full) continue;
    }
    // Runs of following clauses joined to this one.
    const bool firstE = a.cls == 'e' && !a.sel;
    uint16_t mode = (a.cls == 'b' || firstE) ? 8 : a.group;
    uint16_t jy[kJoinMax + 1] = {}, jh[kJoinMax + 1] = {};
    // The run starts from the clause as changed above, with punctuation cut and the source's
    // reading in place. The clauses added later are used as ReadPiece delivers them.
    uint16_t jyl = a.yl, jhl = a.hl;
    std::memcpy(jy, a.yomi, jyl * 2);
    std::memcpy(jh, a.hyoki, jhl * 2);
    for (uint16_t j = static_cast<uint16_t>(i + 1); j <= n; ++j) {
      Piece b;
      if (ReadPiece(m_pResultStr, j, b) != QS_Success) break;
      if (b.cls == 'g' || b.kind == QCK_KEEP) break;
      // Tested before anything is copied: a clause that would overflow either buffer ends the run
      // instead of being cut short.
      if (jyl + b.yl > kJoinMax || jhl + b.hl > kJoinMax) break;
      bool now = false;
      if (!Continues(mode, b.cls, b.group, firstE, b.sel, &now)) break;
      // Where the new clause begins, needed to find the end of its word inside the run. With 4
      // units joined and a clause of 3 whose word has 2, the entries have 6 and 7 units.
      const uint16_t baseY = jyl, baseH = jhl;
      std::memcpy(jy + jyl, b.yomi, b.yl * 2);
      std::memcpy(jh + jhl, b.hyoki, b.hl * 2);
      jyl = static_cast<uint16_t>(jyl + b.yl);
      jhl = static_cast<uint16_t>(jhl + b.hl);
      mode = now ? 8 : (b.cls == 'b' ? 8 : b.group);
      // A run opened by an unselected e clause only collects text until an f clause arrives; other
      // runs are queued after every joined clause.
      if (!(now || b.cls == 'f' || !firstE)) continue;
      // The run's text already contains this clause, so no longer run may be queued either.
      if (!SavedKind(b.kind)) break;
      int r = 0;
      if (WordClass(b.cls)) {
        const uint16_t py = static_cast<uint16_t>(baseY + b.wyl), ph = static_cast<uint16_t>(baseH + b.whl);
        r = hist->PutQueue(jy, py, jh, ph, b.hinshi);
        if (!r && py < jyl) r = hist->PutQueue(jy, jyl, jh, jhl);
      } else {
        r = hist->PutQueue(jy, jyl, jh, jhl);
      }
      if (r == 1) break;
    }
  }
  return QS_Success;
}

namespace {

bool Ascii(const Piece &p) {
  // Only the first unit and the last unit of the word are examined; wider units between them do
  // not change the answer.
  if (!p.hl || p.hyoki[0] >= 128) return false;
  return p.whl <= 1 || p.hyoki[p.whl - 1] < 128;
}

void Lower(const uint16_t *in, uint16_t n, uint16_t *out) {
  // Needs room for n + 1 units in out. Only A to Z change, so 'Q' (81) becomes 'q' (113).
  for (uint16_t i = 0; i < n; ++i) out[i] = (in[i] >= 'A' && in[i] <= 'Z') ? static_cast<uint16_t>(in[i] + 32) : in[i];
  out[n] = 0;
}

// Clauses a document's local history takes.
bool LocalUsed(const Piece &p) {
  if (p.cls == 'g' || p.cls == 'h') return false;
  // Narrower than SavedKind: high nibble 1 to 3 with a low nibble other than 0 and 0xA. Kinds 96
  // to 100, found in a history or dictionary, have nibble 6 and are not saved again on their own.
  const uint16_t hi = (p.kind >> 4) & 0xF, lo = p.kind & 0xF;
  if (hi < 1 || hi > 3 || lo == 0 || lo == 0xA) return false;
  if (lo == 0xB && p.hl && IsWcType(p.hyoki[0], QCT_HIRA) && !IsWcType(p.hyoki[0], QCT_KATA)) return false;
  if (p.cls == 'd' && p.hl == 1) return false;
  // A lone middle dot, full-width number sign or full-width slash is not worth an entry, yet the
  // dot and the slash can still join a run in SaveRirekiLocal.
  if (p.cls == 'T' && p.hl && (p.hyoki[0] == 0x30FB || p.hyoki[0] == 0xFF03 || p.hyoki[0] == 0xFF0F)) return false;
  return true;
}

// Saves each way of reading a compound clause of a document (table and its NUL-separated
// texts, at least two); the first reading other than the clause's own goes to split.
void SaveSplitTexts(const QNXTTBL &table, const uint16_t *texts, const Piece &a, QConvert *target, uint16_t *split,
                    uint16_t *splitLen) {
  uint16_t at = 0;
  // Entry k of the table describes the k-th text, so both advance together. The walk ends at the
  // table's count, at an empty text or at the end of the buffer.
  for (uint16_t k = 0; k < table.m_nCount && at < QNXT_TEXTMAX && texts[at]; ++k) {
    const uint16_t *text = texts + at;
    uint16_t tl = 0;
    while (at + tl < QNXT_TEXTMAX && text[tl]) ++tl;
    const QNXTINF &e = table.m_Inf[k];
    // A length of 0 in the entry means the whole text, and no length may pass the text's end: with
    // 6 units, 0 gives 6, 4 gives 4 and 9 gives 6.
    const uint16_t yl = std::min<uint16_t>(e.m_nYomiLen ? e.m_nYomiLen : tl, tl);
    const uint16_t wyl = std::min(e.m_nJriYomiLen, yl);
    const uint16_t hl = std::min(e.m_nHyokiLen ? e.m_nHyokiLen : a.hl, a.hl);
    const uint16_t whl = std::min(e.m_Jri.m_nHyokiLen, hl);
    // Only a word shorter than the reading gets its own entry, and it then takes the part of
    // speech. With a reading of 6 and a word of 4, the 4 units are saved with it and the 6 with 0;
    // otherwise the single entry carries it.
    const bool part = wyl && whl && wyl < yl;
    if (part) target->SaveRirekiLocal(text, wyl, a.hyoki, whl, e.m_Jri.m_nHinshi);
    target->SaveRirekiLocal(text, yl, a.hyoki, hl, part ? 0 : e.m_Jri.m_nHinshi);
    // A splitLen of 0 tells the caller that there is no other reading.
    if (!*splitLen && yl <= kJoinMax && (yl != a.yl || std::memcmp(text, a.yomi, size_t(yl) * 2) != 0)) {
      std::memcpy(split, text, size_t(yl) * 2);
      *splitLen = yl;
    }
    at = static_cast<uint16_t>(at + tl + 1);
  }
}

}  // namespace

// Follows the same path as SaveRireki, but saves at once into the target context's local history.
// The results of those saves are not looked at, so no clause or run is given up because of them.
QELStatus QConvert::SaveRirekiLocal(QConvert *target) {
  if (!target) return QS_Failed;
  if (!m_pResultStr) return QS_NoMemory;
  const uint16_t n = m_pResultStr->GetClsCount();
  uint16_t low[kJoinMax + 1];
  // Classes A-F with at least two ways of reading save each of them.
  auto splits = [&](uint16_t clause, const Piece &a, uint16_t *split, uint16_t *splitLen) {
    std::unique_ptr<QNXTTBL> table(new (std::nothrow) QNXTTBL);
    std::unique_ptr<uint16_t[]> texts(new (std::nothrow) uint16_t[QNXT_TEXTMAX]);
    // Too little memory, a failed split or fewer than two readings all answer false, and the
    // caller then saves the clause in the ordinary way.
    if (!table || !texts || SplitTable(clause, table.get(), texts.get()) != QS_Success || table->m_nCount < 2)
      return false;
    SaveSplitTexts(*table, texts.get(), a, target, split, splitLen);
    return true;
  };
  for (uint16_t i = 1; i <= n; ++i) {
    uint16_t split[kJoinMax + 1] = {}, splitLen = 0;
    Piece a;
    if (QELStatus st = ReadPiece(m_pResultStr, i, a)) return st;
    if (!LocalUsed(a)) continue;
    const bool ascii = Ascii(a);
    if (ascii) {
      // For ASCII clauses the lower-cased notation serves as the reading: "Abc" is saved under
      // "abc", and the typed reading is not used.
      Lower(a.hyoki, a.hl, low);
      if (a.whl && a.whl < a.hl) target->SaveRirekiLocal(low, a.whl, a.hyoki, a.whl, a.hinshi);
      target->SaveRirekiLocal(low, a.hl, a.hyoki, a.hl, 0);
    } else if (a.cls >= 'A' && a.cls <= 'F' && splits(i, a, split, &splitLen)) {
      // Saved by its ways of reading.
    } else if (a.yl >= 2) {
      if (WordClass(a.cls)) {
        // Unlike the queue in SaveRireki, a word of one unit is saved here when the whole reading
        // has at least two.
        if (a.wyl) target->SaveRirekiLocal(a.yomi, a.wyl, a.hyoki, a.whl, a.hinshi);
        if (a.yl > a.wyl) target->SaveRirekiLocal(a.yomi, a.yl, a.hyoki, a.hl, 0);
      } else {
        target->SaveRirekiLocal(a.yomi, a.yl, a.hyoki, a.hl, 0);
      }
    }
    // Joined runs.
    const bool firstE = a.cls == 'e' && !a.sel;
    uint16_t mode = (a.cls == 'b' || firstE) ? 8 : a.group;
    uint16_t jy[kJoinMax + 1] = {}, jh[kJoinMax + 1] = {};
    uint16_t jyl = a.yl, jhl = a.hl;
    std::memcpy(jy, a.yomi, jyl * 2);
    std::memcpy(jh, a.hyoki, jhl * 2);
    for (uint16_t j = static_cast<uint16_t>(i + 1); j <= n; ++j) {
      Piece b;
      if (ReadPiece(m_pResultStr, j, b) != QS_Success) break;
      // An empty notation must end the run here because its first unit is read next. LocalUsed is
      // not asked for joined clauses.
      if (b.cls == 'g' || b.kind == QCK_KEEP || !b.hl) break;
      if (jyl + b.yl > kJoinMax || jhl + b.hl > kJoinMax) break;
      uint16_t c = b.cls;
      const uint16_t u = b.hyoki[0];
      if (ascii) {
        if (u >= 128) break;
        // Treating the full stop as class d lets it join in mode 8, where the test after Continues
        // admits d. In an ASCII run "a", ".", "b" the stop can therefore link its neighbours.
        if (c == 'h' && u == '.') c = 'd';
        if (c == 'd' && (u == ':' || u == ';' || u == '<' || u == '>' || u == '\\')) break;
      } else {
        if (c == 'T' && (u == 0x30FB || u == 0xFF0F)) c = 'd';
        if (c == 'd' && (u == 0xFF1A || u == 0xFF1B || u == 0xFF1C || u == 0xFF1E)) break;
      }
      bool now = false;
      bool go = Continues(mode, c, b.group, firstE, b.sel, &now);
      // Mode 8 is wider here than in Continues: it also takes d clauses, and an f clause with a
      // selection if the run began with class e.
      if (mode == 8 && !go && (c == 'b' || c == 'd' || (c == 'f' && a.cls == 'e'))) go = true;
      if (!go) break;
      std::memcpy(jy + jyl, b.yomi, b.yl * 2);
      std::memcpy(jh + jhl, b.hyoki, b.hl * 2);
      jyl = static_cast<uint16_t>(jyl + b.yl);
      jhl = static_cast<uint16_t>(jhl + b.hl);
      // A d clause met in mode 8 keeps that mode, so the word after a dot or slash can still be
      // joined.
      mode = (now || c == 'b' || (mode == 8 && c == 'd')) ? 8 : b.group;
      if (!(now || c == 'f' || !firstE)) continue;
      if (!SavedKind(b.kind)) break;
      if (ascii) {
        Lower(jh, jhl, low);
        target->SaveRirekiLocal(low, jhl, jh, jhl, 0);
      } else {
        target->SaveRirekiLocal(jy, jyl, jh, jhl, 0);
        // The first clause's other reading is tried only with the clause right after it. An other
        // reading of 4 units and a next clause of 3 save a 7-unit reading for the same joined
        // notation.
        if (splitLen && j == i + 1 && splitLen + b.yl <= kJoinMax) {
          uint16_t sj[kJoinMax + 1] = {};
          std::memcpy(sj, split, splitLen * 2);
          std::memcpy(sj + splitLen, b.yomi, b.yl * 2);
          target->SaveRirekiLocal(sj, static_cast<uint16_t>(splitLen + b.yl), jh, jhl, 0);
        }
      }
    }
  }
  return QS_Success;
}

// Uses the context's candidate list as scratch space and clears it before and after, so candidates
// held there do not survive the call.
QELStatus QConvert::SplitTable(uint16_t clause, QNXTTBL *table, uint16_t *texts) {
  if (!m_pCandList || !m_pSrcStr || !m_pResultStr) return QS_NoMemory;
  QClsInf rec;
  if (QELStatus st = m_pResultStr->GetClsInf(clause, rec)) return st;
  // Emptied before the list is built, so a failed Create leaves a table without entries.
  table->m_nCount = 0;
  texts[0] = 0;
  m_pCandList->Clear();
  QELStatus st = m_pCandList->Create(m_pSrcStr, rec.m_nPos, rec.m_nSrcLen);
  if (st == QS_Success) {
    QClsSel sel;
    sel.selLen = rec.m_nSrcLen;
    st = GetCandTbl(SelEnv(), *m_pCandList, sel, table, texts, QNXT_TEXTMAX, nullptr, 0);
  }
  m_pCandList->Clear();
  // A full text buffer is not treated as an error; the caller judges by the table's count.
  return st == QS_BufferTooSmall ? QS_Success : st;
}

namespace {

// A failed conversion gives an empty string, so the log line keeps its label with nothing after
// it.
std::string Utf8(const uint16_t *text, uint16_t length) {
  uint8_t buf[1018] = {};
  const int16_t n = WcsToUtf(text, static_cast<int16_t>(length), buf, 1017);
  return n > 0 ? std::string(reinterpret_cast<const char *>(buf), static_cast<size_t>(n)) : std::string();
}

// Keeps each counter one character wide: 7 gives '7', 12 gives '*'.
char Digit(uint16_t v) { return v >= 10 ? '*' : static_cast<char>('0' + v); }

}  // namespace

// Appends a record when the user had to correct the first conversion. Without a log path, or with
// nothing to report, it answers success and writes nothing.
QELStatus QConvert::OutputLog() {
  const char *path = m_pEnvMgr ? m_pEnvMgr->GetLogPath() : nullptr;
  if (!path || !*path) return QS_Success;
  if (!m_pSrcStr || !m_pSrcStr->GetLength()) return QS_Failed;
  if (!m_nFirstYomiLen || !m_pResultStr) return QS_Success;
  const uint16_t len = m_pSrcStr->GetLength();
  // The remembered first conversion is comparable only while the source is still the text it was
  // made from.
  if (len != m_nFirstYomiLen || std::memcmp(m_pSrcStr->GetPtr(0), m_aFirstYomi, len * 2) != 0) return QS_Success;
  const uint16_t n = m_pResultStr->GetClsCount();
  if (!n) return QS_Success;
  // K counts clauses whose record has a requested length, D those whose selection changed the
  // notation. Selecting the same notation again does not count.
  uint16_t K = 0, D = 0;
  uint16_t committed[kFirstHyoki + 1] = {};
  uint16_t cl = 0;
  for (uint16_t i = 1; i <= n; ++i) {
    QClsInf rec;
    if (m_pResultStr->GetClsInf(i, rec) != QS_Success) return QS_Success;
    if (rec.m_nReqLen) ++K;
    QCandInf c;
    const bool sel = m_pResultStr->GetSelInf(i, c) == QS_Success;
    if (!sel) c.Copy(rec);
    if (sel && (c.m_nHyokiLen != rec.m_nHyokiLen ||
                std::memcmp(c.m_szHyoki, rec.m_szHyoki, rec.m_nHyokiLen * 2) != 0))
      ++D;
    // Text beyond the buffer is dropped, while the loop goes on so that K and D cover all clauses.
    const uint16_t take = std::min<uint16_t>(c.m_nHyokiLen, static_cast<uint16_t>(kFirstHyoki - cl));
    std::memcpy(committed + cl, c.m_szHyoki, take * 2);
    cl = static_cast<uint16_t>(cl + take);
  }
  // A changed notation alone is logged only with two or more clauses: n = 3, D = 1 is written, n =
  // 1, D = 1 is not. Any K above 0 is enough by itself.
  if (K == 0 && (n == 1 || D == 0)) return QS_Success;

  // Creating is tried only after opening for update failed. Update starts at the front of the
  // file, hence the seek to the end before writing.
  FILE *f = QELOpenFileA(path, QFileUpdate);
  if (!f) f = QELOpenFileA(path, QFileCreate);
  if (!f) return QS_CannotOpen;
  char stamp[64] = {};
  QGetTimeStr2(QGetTime(), stamp, sizeof stamp);
  std::string rec = std::string("#") + stamp + " K:" + Digit(K) + " D:" + Digit(D) + "\n";
  const std::string ver = QEL_SHORT_VERSION, build = QEL_BUILD_VERSION;
  if (!ver.empty() || !build.empty()) {
    rec += "#ver." + ver;
    if (!build.empty()) rec += "(" + build + ")";
    rec += "\n";
  }
  // The three lines are labelled reading, correct answer and conversion: the source, the committed
  // text and the first conversion's notation. An empty line closes the record.
  rec += "読み:" + Utf8(m_aFirstYomi, m_nFirstYomiLen) + "\n";
  rec += "正解:" + Utf8(committed, cl) + "\n";
  rec += "変換:" + Utf8(m_aFirstHyoki, m_nFirstHyokiLen) + "\n\n";
  // Write errors are not reported.
  if (QELSeekFile(f, 0, SEEK_END) == QS_Success) QELWriteFile(f, rec.data(), static_cast<uint32_t>(rec.size()));
  QELCloseFile(f);
  return QS_Success;
}
