// Segment accessors of the analyser.
#include "qelgrmmgr.h"

#include <cstring>

namespace {

// Reads a decomposition table as segments and hands back their lengths, strings, identifiers and
// entries. Segments cuts the table into index ranges, Join turns a range of entries into one
// string, and nearly every public accessor is a thin wrapper over these two. The accessors are
// const and keep nothing between calls, so each call cuts the table afresh and they can run in any
// order. Entry counts are capped at QFUZ_FUZMAX here, which keeps every loop and bounds array
// inside its fixed size.
uint16_t Count(const QFUZTBL *tbl) { return tbl->m_nCount > QFUZ_FUZMAX ? QFUZ_FUZMAX : tbl->m_nCount; }

}  // namespace

// start needs QFUZ_SEGMAX + 1 slots: one per segment plus the closing bound. With four entries and
// bit 5 set on entries 0 and 2, start becomes 0, 0, 2, 4: three segments, the first of them empty.
uint16_t QFuzMgr::Segments(const QFUZTBL *tbl, uint16_t *start) {
  uint16_t n = Count(tbl), segs = 1;
  start[0] = 0;
  for (uint16_t i = 0; i < n; ++i)
    if (tbl->m_Inf[i].m_nFlags & 0x20) start[segs++] = i;
  start[segs] = n;
  return segs;
}

// Entry text with its n-th identifier (the first when it has no more).
int QFuzMgr::Notation(const QFUZINF *inf, uint16_t n, uint16_t *out) const {
  QFIDTBL ids;
  uint16_t c = GetHyokiID(inf, &ids);
  // An n past the last identifier falls back to the first; an entry without identifiers passes id
  // 0.
  uint32_t id = c ? ids.m_nId[n < c ? n : 0] : 0;
  return GetHyoki(inf, id, out);
}

// Joins the readings or notations of entries [from, to); entry `special` uses identifier n.
int QFuzMgr::Join(const QFUZTBL *tbl, uint16_t from, uint16_t to, bool hyoki, int special, uint16_t n,
                  uint16_t *out) const {
  int len = 0;
  out[0] = 0;
  for (uint16_t i = from; i < to; ++i) {
    uint16_t w[QFUZ_STRMAX + 1];
    const QFUZINF *inf = &tbl->m_Inf[i];
    // Callers with no special entry pass -1, which an unsigned index never equals, so every entry
    // then uses its first identifier.
    int k = hyoki ? Notation(inf, i == special ? n : 0, w) : GetYomi(inf, w);
    // Stops at the first entry that would overflow, so the text ends on an entry boundary and
    // leaves room for the terminator.
    if (len + k > QFUZ_TOTALMAX) break;
    std::memcpy(out + len, w, static_cast<size_t>(k) * 2);
    len += k;
  }
  out[len] = 0;
  return len;
}

uint16_t QFuzMgr::GetFuzKeyLen(const QFUZTBL *tbl, uint16_t *lengths) const {
  if (!tbl || !lengths) return 0;
  uint16_t start[QFUZ_SEGMAX + 1];
  uint16_t segs = Segments(tbl, start);
  for (uint16_t k = 0; k < segs; ++k) {
    uint32_t sum = 0;
    for (uint16_t i = start[k]; i < start[k + 1]; ++i) sum += tbl->m_Inf[i].m_nLen;
    // Summed in 32 bits and held at 65535 rather than wrapping to a short length.
    lengths[k] = static_cast<uint16_t>(sum > 0xFFFF ? 0xFFFF : sum);
  }
  return segs;
}

uint16_t QFuzMgr::GetKcode(const QFUZTBL *tbl, uint16_t k) const {
  if (!tbl) return 0;
  uint16_t start[QFUZ_SEGMAX + 1];
  uint16_t segs = Segments(tbl, start);
  if (k >= segs || start[k + 1] == start[k]) return 0;
  return tbl->m_Inf[start[k + 1] - 1].m_nRight;
}

uint16_t QFuzMgr::GetFuzYomLen(const QFUZTBL *tbl) const {
  uint16_t out[QFUZ_TOTALMAX + 1];
  // Builds the string in a scratch buffer just to measure it, so the answer matches what
  // GetFuzYomStr writes, including where it stops at QFUZ_TOTALMAX.
  return tbl ? static_cast<uint16_t>(Join(tbl, 0, Count(tbl), false, -1, 0, out)) : 0;
}

uint16_t QFuzMgr::GetFuzHyoLen(const QFUZTBL *tbl) const {
  uint16_t out[QFUZ_TOTALMAX + 1];
  return tbl ? static_cast<uint16_t>(Join(tbl, 0, Count(tbl), true, -1, 0, out)) : 0;
}

uint16_t QFuzMgr::GetFuzYomLen(const QFUZTBL *tbl, uint16_t *lengths) const {
  if (!tbl || !lengths) return 0;
  uint16_t start[QFUZ_SEGMAX + 1], out[QFUZ_TOTALMAX + 1];
  uint16_t segs = Segments(tbl, start);
  // Each segment starts again at the front of out, so the QFUZ_TOTALMAX limit applies per segment
  // and the lengths can add up to more than the whole-table length.
  for (uint16_t k = 0; k < segs; ++k)
    lengths[k] = static_cast<uint16_t>(Join(tbl, start[k], start[k + 1], false, -1, 0, out));
  return segs;
}

uint16_t QFuzMgr::GetFuzHyoLen(const QFUZTBL *tbl, uint16_t *lengths) const {
  if (!tbl || !lengths) return 0;
  uint16_t start[QFUZ_SEGMAX + 1], out[QFUZ_TOTALMAX + 1];
  uint16_t segs = Segments(tbl, start);
  for (uint16_t k = 0; k < segs; ++k)
    lengths[k] = static_cast<uint16_t>(Join(tbl, start[k], start[k + 1], true, -1, 0, out));
  return segs;
}

int QFuzMgr::GetFuzYomStr(const QFUZTBL *tbl, uint16_t *out) const {
  if (!tbl || !out) return 0;
  return Join(tbl, 0, Count(tbl), false, -1, 0, out);
}

int QFuzMgr::GetFuzHyoStr(const QFUZTBL *tbl, uint16_t *out) const {
  if (!tbl || !out) return 0;
  return Join(tbl, 0, Count(tbl), true, -1, 0, out);
}

int QFuzMgr::GetFuzYomStr(const QFUZTBL *tbl, uint16_t k, uint16_t *out) const {
  if (!tbl || !out) return 0;
  uint16_t start[QFUZ_SEGMAX + 1];
  if (k >= Segments(tbl, start)) {
    out[0] = 0;
    return 0;
  }
  return Join(tbl, start[k], start[k + 1], false, -1, 0, out);
}

int QFuzMgr::GetFuzHyoStr(const QFUZTBL *tbl, uint16_t k, uint16_t *out) const {
  if (!tbl || !out) return 0;
  uint16_t start[QFUZ_SEGMAX + 1];
  if (k >= Segments(tbl, start)) {
    out[0] = 0;
    return 0;
  }
  return Join(tbl, start[k], start[k + 1], true, -1, 0, out);
}

int QFuzMgr::GetFuzHyoStr(const QFUZTBL *tbl, uint16_t *out, uint16_t n) const {
  if (!tbl || !out) return 0;
  int special = -1;
  // Picks the same entry as GetFuzHyoNum, whose answer is therefore the number of distinct n
  // values worth asking for.
  for (uint16_t i = 0; i < Count(tbl) && special < 0; ++i) {
    QFIDTBL ids;
    if (GetHyokiID(&tbl->m_Inf[i], &ids) > 1) special = i;
  }
  return Join(tbl, 0, Count(tbl), true, special, n, out);
}

uint16_t QFuzMgr::GetFuzHyoNum(const QFUZTBL *tbl) const {
  if (!tbl) return 1;
  for (uint16_t i = 0; i < Count(tbl); ++i) {
    QFIDTBL ids;
    uint16_t c = GetHyokiID(&tbl->m_Inf[i], &ids);
    if (c > 1) return c;
  }
  return 1;
}

uint16_t QFuzMgr::GetFuzHyoID(const QFUZTBL *tbl, uint16_t start, QFIDTBL *ids, uint16_t *position,
                              uint16_t *index) const {
  if (!tbl || !ids || !position || !index) return 0;
  ids->m_nCount = 0;
  // The first pass wants an entry with a choice of identifiers; only if none exists does the
  // second accept a single one. On failure position and index keep their old values.
  for (int want = 2; want >= 1; --want) {
    // Restarts with each pass. With start 3 and earlier entries of lengths 2 and 1, the third
    // entry is at 6.
    uint32_t pos = start;
    for (uint16_t i = 0; i < Count(tbl); ++i) {
      QFIDTBL found;
      uint16_t c = GetHyokiID(&tbl->m_Inf[i], &found);
      if ((want == 2 && c > 1) || (want == 1 && c == 1)) {
        *ids = found;
        *position = static_cast<uint16_t>(pos > 0xFFFF ? 0xFFFF : pos);
        *index = i;
        return c;
      }
      pos += tbl->m_Inf[i].m_nLen;
    }
  }
  return 0;
}

QELStatus QFuzMgr::GetFuzInf(const QFUZTBL *tbl, uint16_t k, QFUZINF *inf) const {
  if (!tbl || !inf) return QS_BadArgument;
  uint16_t start[QFUZ_SEGMAX + 1];
  if (k >= Segments(tbl, start)) return QS_BadArgument;
  *inf = QFUZINF{QFUZ_NONE, QFUZ_NONE, 0, 0, 0, 0, 0};
  if (start[k + 1] == start[k]) return QS_Success;
  for (uint16_t i = start[k]; i < start[k + 1]; ++i) {
    // Entries of zero length cover no reading, so they are passed over while another entry in the
    // segment has some.
    if (tbl->m_Inf[i].m_nLen) {
      *inf = tbl->m_Inf[i];
      return QS_Success;
    }
  }
  *inf = tbl->m_Inf[start[k + 1] - 1];
  return QS_Success;
}
