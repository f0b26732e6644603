// The reading being converted.
#include "qelsrcstr.h"

#include <cstring>
#include <new>

#include "qelcorrect.h"
#include "qeldicmgr.h"
#include "qelstr.h"
#include "qelword.h"
#include "qelyomi.h"

namespace {

constexpr uint16_t kSearchKind = 3;  // all prefixes
constexpr uint16_t kOpenEnd = 1;     // unit after the reading in mode 2
constexpr uint16_t kKeyMax = 64;

uint16_t Min16(uint32_t a, uint32_t b) { return static_cast<uint16_t>(a < b ? a : b); }

// A length of 0 means the text ends at its first zero unit. With a given length, zero units count
// as text. Either way cap bounds the result, so a longer text is cut: length 10 with cap 8 gives
// 8.
uint16_t TextLen(const uint16_t *text, uint16_t length, uint16_t cap) {
  if (!text) return 0;
  uint16_t n = 0;
  const uint16_t limit = length ? Min16(length, cap) : cap;
  while (n < limit && (length || text[n])) ++n;
  return n;
}

}  // namespace

// Four buffers run in parallel, one entry per unit: text, reading codes, attributes and corrected
// reading. Each has one entry more than the capacity, so the end mark fits behind a full reading.
// If one allocation fails the status stays set, and the methods that use the buffers test it
// first.
QSrcStr::QSrcStr(QDicMgrIf *dicMgr, QFuzokugo *fuzMgr, uint16_t capacity)
    : m_pDicMgr(dicMgr), m_pFuzMgr(fuzMgr), m_nCapacity(capacity) {
  const size_t units = static_cast<size_t>(capacity) + 1;
  m_pStr = static_cast<uint16_t *>(QNewPtr(units * sizeof(uint16_t)));
  m_pYms = static_cast<uint8_t *>(QNewPtr(units));
  m_pAttr = static_cast<uint8_t *>(QNewPtr(units));
  m_pCorrect = static_cast<uint16_t *>(QNewPtr(units * sizeof(uint16_t)));
  m_nStatus = (m_pStr && m_pYms && m_pAttr && m_pCorrect) ? QS_Success : QS_NoMemory;
}

QSrcStr::~QSrcStr() {
  QDeletePtr(m_pStr);
  QDeletePtr(m_pYms);
  QDeletePtr(m_pAttr);
  QDeletePtr(m_pCorrect);
}

// Must run after each change of length or mode, because searches look at the unit behind the
// reading. A full buffer gets 0 even in mode 2: with capacity 8 and length 8 the mark at index 8
// is 0.
void QSrcStr::PlaceEnd() {
  m_pStr[m_nLength] = (m_nMode == 2 && m_nLength < m_nCapacity) ? kOpenEnd : 0;
  m_pYms[m_nLength] = 0;
  m_pAttr[m_nLength] = 0;
}

// Codes and attributes of the whole reading.
void QSrcStr::Rebuild(uint16_t from) {
  // After the first character without a code, the rest get 0 too, so the codes are usable as one
  // unbroken run. If the third of five characters has none, entries 2 to 4 are 0. A start above 0
  // presumes that the units before it all have codes.
  bool failed = false;
  for (uint16_t i = from; i < m_nLength; ++i) {
    uint16_t yc = failed ? 255 : WcToYc(m_pStr[i]);
    if (yc > 0xFF || yc == YMS_NONE || yc == 0) failed = true;
    m_pYms[i] = failed ? 0 : static_cast<uint8_t>(yc);
  }
  // Attributes are redone from the start whatever from is, since each depends on the one before it
  // and can also clear it.
  for (uint16_t i = 0; i < m_nLength; ++i) {
    const uint16_t ch = m_pStr[i];
    uint16_t type = GetWcType(ch);
    const uint8_t prev = i ? m_pAttr[i - 1] : 0;
    // The wave dash and the fullwidth tilde take their type from the context: after a character
    // with attribute bit 0 they join it through the next branch, elsewhere they lose both bits.
    if (ch == 0x301C || ch == 0xFF5E) {
      if (prev & 1)
        type |= 0x600;
      else
        type &= static_cast<uint16_t>(~0x600);
    }
    uint8_t attr;
    if (type & 0x200) {
      // Type bits 12 and 13 move to attribute bits 4 and 5 and bit 0 is set, giving 1, 17, 33 or
      // 49. With both bits set, type 0x3600 gives 3 * 16 + 1 = 49.
      attr = static_cast<uint8_t>(((type >> 12) & 3) * 16 + 1);
      // A character with type bit 0x400 cannot begin a run: with nothing joined before it, its
      // attribute is 0 and JoinedLen stops there.
      if ((type & 0x400) && prev == 0) attr = 0;
    } else if (type & 0x500) {
      attr = 0;
      const uint16_t pc = i ? m_pStr[i - 1] : 0;
      // Katakana VU, small KA and small KE lose their attribute when such a character follows, so
      // the joined run ends before the pair and not in its middle.
      if (prev && (pc == 0x30F4 || pc == 0x30F5 || pc == 0x30F6)) m_pAttr[i - 1] = 0;
    } else if (type & 3) {
      attr = 2;
    } else if (type & 4) {
      attr = 4;
    } else if (type & 0x4000) {
      attr = 64;
    } else if (type & 0x8000) {
      attr = 128;
    } else {
      // Type bit 0x10 becomes attribute 8; with none of the tested bits the attribute is 0.
      attr = static_cast<uint8_t>((type >> 1) & 8);
    }
    m_pAttr[i] = attr;
  }
  PlaceEnd();
}

// Returns 1 when the old reading is no longer a prefix of the new one. Appending therefore answers
// 0, although codes and attributes are rebuilt and the correction is dropped all the same.
int QSrcStr::SetStr(const uint16_t *text, uint16_t length) {
  if (m_nStatus) return 0;
  const uint16_t n = TextLen(text, length, m_nCapacity);
  // The comparison must come before the copy that overwrites the old reading. A shorter text
  // counts as changed at once, which also keeps the loop from reading past its end.
  int changed = n < m_nLength ? 1 : 0;
  for (uint16_t i = 0; !changed && i < m_nLength; ++i)
    if (text[i] != m_pStr[i]) changed = 1;
  if (n) std::memmove(m_pStr, text, n * sizeof(uint16_t));
  m_nLength = m_nEffLen = n;
  Rebuild(0);
  ClearCorrect();
  return changed;
}

// Tests, without storing, whether text still begins with the whole reading. Extra units in text
// are ignored, and position is written just when a difference is found.
int QSrcStr::CompareStr(const uint16_t *text, uint16_t length, uint16_t *position) const {
  if (m_nStatus) return 0;
  const uint16_t n = TextLen(text, length, m_nCapacity);
  for (uint16_t i = 0; i < m_nLength; ++i) {
    if (i >= n || text[i] != m_pStr[i]) {
      if (position) *position = i;
      return 1;
    }
  }
  return 0;
}

// Mode 2 is compared as a whole value while 0x1000 is tested as a bit, so a mode that combines
// both gets no open end.
void QSrcStr::SetMode(uint16_t mode) {
  m_nMode = mode;
  if (m_nStatus) return;
  PlaceEnd();
  // The corrected reading carries the same end mark.
  if (m_bCorrect && m_nCorA < m_nCapacity) m_pCorrect[m_nCorA] = m_nMode == 2 ? kOpenEnd : 0;
}

void QSrcStr::Shift(uint16_t n) { RemoveStr(0, n); }

void QSrcStr::RemoveStr(uint16_t position, uint16_t n) {
  if (m_nStatus || position >= m_nLength || n == 0) return;
  n = Min16(n, m_nLength - position);
  const uint16_t tail = static_cast<uint16_t>(m_nLength - position - n);
  std::memmove(m_pStr + position, m_pStr + position + n, tail * sizeof(uint16_t));
  m_nLength = static_cast<uint16_t>(m_nLength - n);
  // The effective length bounds the searches and must follow the text. With effective length 5,
  // removing units 1 and 2 leaves 3; removing units 4 and 5 cuts it to 4; a removal from 5 onwards
  // leaves it alone.
  if (m_nEffLen >= position + n)
    m_nEffLen = static_cast<uint16_t>(m_nEffLen - n);
  else if (m_nEffLen > position)
    m_nEffLen = position;
  Rebuild(0);
  ClearCorrect();
}

// Here n is an exact count, and 0 does not mean zero-terminated. What does not fit the capacity is
// dropped. The text must not lie in the part of this buffer behind position, which moves first.
void QSrcStr::InsertStr(uint16_t position, const uint16_t *text, uint16_t n) {
  if (m_nStatus || !text || position > m_nLength) return;
  n = Min16(n, m_nCapacity - m_nLength);
  if (n) {
    std::memmove(m_pStr + position + n, m_pStr + position, (m_nLength - position) * sizeof(uint16_t));
    std::memmove(m_pStr + position, text, n * sizeof(uint16_t));
    m_nLength = static_cast<uint16_t>(m_nLength + n);
  }
  // Searches now end right behind the inserted text: 2 units put at 3 into a reading of 6 give
  // length 8 but effective length 5. This happens even if nothing was inserted.
  m_nEffLen = static_cast<uint16_t>(position + n);
  Rebuild(0);
  ClearCorrect();
}

// The mode goes back to 0 as well, so a caller that needs the open end must call SetMode again.
void QSrcStr::Clear() {
  if (m_nStatus) return;
  const size_t units = static_cast<size_t>(m_nCapacity) + 1;
  std::memset(m_pStr, 0, units * sizeof(uint16_t));
  std::memset(m_pYms, 0, units);
  std::memset(m_pAttr, 0, units);
  m_nMode = m_nLength = m_nEffLen = 0;
  ClearCorrect();
}

// The position equal to the length is valid and points to the end mark, unlike in GetYmc and
// GetAttr, which answer 0 there.
const uint16_t *QSrcStr::GetPtr(uint16_t position) const {
  return (!m_nStatus && position <= m_nLength) ? m_pStr + position : nullptr;
}

const uint8_t *QSrcStr::GetYms(uint16_t position) const {
  return (!m_nStatus && position <= m_nLength) ? m_pYms + position : nullptr;
}

uint8_t QSrcStr::GetYmc(uint16_t position) const {
  return (!m_nStatus && position < m_nLength) ? m_pYms[position] : 0;
}

uint8_t QSrcStr::GetAttr(uint16_t position) const {
  return (!m_nStatus && position < m_nLength) ? m_pAttr[position] : 0;
}

// Length of the segment up to the next stop or comma, which is not counted. The character at
// position itself is not tested, so the result is at least 1, also behind the end. For a digit, a
// comma, a digit and a stop, the result from 0 is 3.
uint16_t QSrcStr::GetLen(uint16_t position) const {
  if (m_nStatus || position >= m_nLength) return 1;
  uint16_t j = static_cast<uint16_t>(position + 1);
  for (; j < m_nLength; ++j) {
    const uint8_t c = m_pYms[j];
    if (!(GetYcType(c) & 0xC000)) continue;  // not a stop or comma
    if (c == 108 || c == 110) {
      // A comma or point between two digits belongs to the number.
      const bool digits = (GetYcType(m_pYms[j - 1]) & 4) && j + 1 < m_nLength && (GetYcType(m_pYms[j + 1]) & 4);
      if (digits) continue;
    }
    break;
  }
  return static_cast<uint16_t>(j - position);
}

// The length kept within the segment of the position and cut at the first character
// without an attribute.
uint16_t QSrcStr::JoinedLen(uint16_t position, uint16_t length) const {
  const uint16_t n = Min16(length, GetLen(position));
  uint16_t k = 0;
  while (k < n && GetAttr(static_cast<uint16_t>(position + k))) ++k;
  return k;
}

// One reading search into list (re-initialised); open is set when, in mode 2, a longer key
// begins with the reading. limit is the caller's maximum: 0xFFFF (none) leaves the unknown
// word's length to its own rules; a clause length fixed by the caller is the length searched.
QELStatus QSrcStr::SearchOne(uint16_t flags, const uint16_t *key, uint16_t length, uint16_t limit, QWordList *list,
                             bool &open) {
  open = false;
  if (m_nMode == 2) {
    // The check comes before the search: while a longer key is still possible the result may
    // change with the next input, so no records are fetched and the list stays uninitialised.
    QELStatus c = m_pDicMgr->FindCheckByYomi(flags, kSearchKind, key, length);
    if (c == QS_Incomplete || c == QS_LongerKey) {
      open = true;
      return QS_Incomplete;
    }
  }
  QELStatus st = list->Initialize(kSearchKind, key, length);
  if (st) return st;
  return m_pDicMgr->SearchByYomi(flags, *list, limit == 0xFFFF ? limit : length);
}

// The caller owns the returned list. Null means a failed object, a bad argument or no memory; a
// search without hits still returns a list, with its status set to not found.
QWordList *QSrcStr::Search(uint16_t flags, uint16_t position, uint16_t maxLength) {
  if (m_nStatus || !m_pDicMgr || maxLength == 0) {
    m_nSearchStatus = m_nStatus ? static_cast<QELStatus>(m_nStatus) : QS_BadArgument;
    return nullptr;
  }
  QWordList *list = new (std::nothrow) QWordList;
  if (!list) {
    m_nSearchStatus = QS_NoMemory;
    return nullptr;
  }
  QELStatus result = QS_NotFound;
  uint16_t length = position < m_nEffLen ? Min16(maxLength, m_nEffLen - position) : 0;
  // With a nonzero low byte in flags the key stays within one joined run; otherwise it may cross
  // stops up to the effective length.
  if (flags & 0xFF) length = JoinedLen(position, length);
  const uint16_t *key = m_pStr + (position <= m_nLength ? position : m_nLength);

  if ((flags & 0x8000) || (m_nMode & 0x1000)) {
    // As a notation; the joined reading units as a reading besides.
    const uint16_t whole = position < m_nEffLen ? Min16(maxLength, m_nEffLen - position) : 0;
    if (whole && list->Initialize(static_cast<uint16_t>(kSearchKind | 0x8000), key, whole) == QS_Success) {
      QELStatus st = m_pDicMgr->SearchByHyoki(flags, *list, whole);
      if (st != QS_NotFound) result = st;
    }
    if (GetAttr(position)) {
      const uint16_t joined = JoinedLen(position, whole);
      QWordList more;
      if (joined && more.Initialize(kSearchKind, key, joined) == QS_Success) {
        // Bit 0x8000 is taken out because this second pass looks up a reading. Its status counts
        // just when the notation search found nothing, but its hits are merged in either case.
        QELStatus st = m_pDicMgr->SearchByYomi(static_cast<uint16_t>(flags & 0x7FFF), more, joined);
        if (st != QS_NotFound && result == QS_NotFound) result = st;
        list->Merge(more);
      }
    }
  } else if (length) {
    bool open = false;
    QELStatus st = SearchOne(flags, key, length, maxLength, list, open);
    if (open) {
      list->SetListStatus(QS_Incomplete);
      m_nSearchStatus = QS_Incomplete;
      return list;
    }
    if (st != QS_NotFound) result = st;

    // The corrected reading, when the correction covers the position.
    if (m_bCorrect && position >= m_nCorStart && position <= m_nCorB &&
        uint32_t{position} + maxLength >= m_nCorC && m_nCorA > position) {
      // The maximum is measured on the typed reading and must grow or shrink with the correction.
      // With C = 3, D = 4 and a maximum of 5, up to 6 corrected units are searched; with D = 2 the
      // unsigned sum wraps to 4.
      const uint32_t raised = uint32_t{maxLength} + (m_nCorD - m_nCorC);
      const uint16_t clen = Min16(Min16(raised, 0xFFFF), m_nCorA - position);
      QWordList more;
      const uint16_t *ckey = m_pCorrect + position;
      QELStatus cst = SearchOne(flags, ckey, clen, maxLength, &more, open);
      if (open) {
        list->SetListStatus(QS_Incomplete);
        m_nSearchStatus = QS_Incomplete;
        return list;
      }
      if (more.GetCount()) {
        // Both ends of the corrected stretch, typed and corrected, are passed relative to
        // position, because the words in the two lists are measured on different texts.
        list->Merge(more, static_cast<uint16_t>(m_nCorC - position), static_cast<uint16_t>(m_nCorD - position));
        if (result == QS_NotFound && cst != QS_NotFound) result = cst;
        if (result == QS_NotFound && list->GetCount()) result = QS_Success;
      }
    }
  }
  list->SetListStatus(result);
  m_nSearchStatus = result;
  return list;
}

// Looks up user dictionary records for the reading at position. Unlike Search it returns null when
// there are none; an incomplete reading in mode 2 returns an empty list. The caller owns the list.
QRecList *QSrcStr::SearchDel(uint16_t position, uint16_t maxLength) {
  if (m_nStatus || !m_pDicMgr || maxLength == 0 || position >= m_nEffLen) {
    m_nSearchStatus = m_nStatus ? static_cast<QELStatus>(m_nStatus) : QS_BadArgument;
    return nullptr;
  }
  uint16_t key[kKeyMax + 1];
  const uint16_t length = Min16(Min16(maxLength, m_nEffLen - position), kKeyMax);
  std::memcpy(key, m_pStr + position, length * sizeof(uint16_t));
  // The user dictionary check takes no length, and the reading may go on behind the cut, so the
  // key is ended in a copy.
  key[length] = 0;
  QRecList *list = new (std::nothrow) QRecList;
  if (!list) {
    m_nSearchStatus = QS_NoMemory;
    return nullptr;
  }
  if (m_nMode == 2) {
    QELStatus c = m_pDicMgr->FindCheckUserDic(kSearchKind, key);
    if (c == QS_LongerKey || c == QS_Incomplete) {
      list->SetStatus(QS_Incomplete);
      m_nSearchStatus = QS_Incomplete;
      return list;
    }
  }
  QELStatus st = list->Initialize(kSearchKind, key, length);
  if (!st) st = m_pDicMgr->FindRecordsUserDic(*list);
  list->CheckType(QWT_2 | QWT_4);
  if (!list->GetCount()) {
    delete list;
    m_nSearchStatus = st ? st : QS_NotFound;
    return nullptr;
  }
  m_nSearchStatus = QS_Success;
  return list;
}

QELStatus QSrcStr::GetTrmTbl(uint16_t position, const QJRIPRM *prm, uint16_t limit, QTRMTBL *table) {
  if (m_nStatus) return static_cast<QELStatus>(m_nStatus);
  if (!m_pFuzMgr || !prm || !table || position > m_nLength) return QS_BadArgument;
  const uint16_t on = 1, off = 0;
  const bool notation = (m_nMode & 0x1000) != 0;
  // The property stays on in the grammar object until it is reset, so each path from here must
  // reach the reset at the end; do not return in between.
  if (notation) m_pFuzMgr->SetProperty(34, &on, 2);
  QELStatus st = m_pFuzMgr->GetTrmTbl(m_pStr + position, prm->m_nLen, prm->m_nKind, prm->m_nHinshi, limit, table);
  // The corrected terminations are appended behind the existing ones, so a failed first pass has
  // to leave a count of 0.
  if (st != QS_Success) table->m_nCount = 0;
  if (st != QS_Incomplete && m_bCorrect && position >= m_nCorStart &&
      uint32_t{position} + prm->m_nLen <= m_nCorB &&
      (limit == QFUZ_NONE || uint32_t{position} + limit >= m_nCorC)) {
    const uint16_t shift = static_cast<uint16_t>(m_nCorD - m_nCorC);
    uint16_t climit = limit;
    // The shifted limit is held below QFUZ_NONE, since reaching that value would turn it into no
    // limit.
    if (limit != QFUZ_NONE) climit = Min16(uint32_t{limit} + shift, QFUZ_NONE - 1);
    QTRMTBL more;
    more.m_nCount = 0;
    QELStatus cst = m_pFuzMgr->GetTrmTbl(m_pCorrect + position, prm->m_nLen, prm->m_nKind, prm->m_nHinshi, climit,
                                         &more);
    uint16_t added = 0;
    if (cst == QS_Success) {
      const uint16_t reach = static_cast<uint16_t>(m_nCorD - position);
      for (uint16_t k = 0; k < more.m_nCount && k < QFUZ_TRMMAX && table->m_nCount < QFUZ_TRMMAX; ++k) {
        QTRMINF inf = more.m_Inf[k];
        // An end inside the changed stretch has no counterpart in the typed reading. An end above
        // 255 would not fit the high byte that carries it below.
        if (inf.m_nEnd < reach || inf.m_nEnd > 0xFF) continue;
        const uint16_t end = inf.m_nEnd;
        // The entry gets its end on the typed reading, while bit 0x8000 and the high byte of the
        // count keep the corrected one for GetFuzTbl. With shift 1, a corrected end of 5 is stored
        // as end 4 and high byte 5.
        inf.m_nEnd = static_cast<uint16_t>(end - shift);
        inf.m_nPart = static_cast<uint16_t>(inf.m_nPart | 0x8000);
        inf.m_nCount = static_cast<uint16_t>(end << 8 | (inf.m_nCount & 0xFF));
        table->m_Inf[table->m_nCount++] = inf;
        ++added;
      }
    }
    // Terminations from the correction alone are enough for success; another failure of the first
    // pass is still reported.
    if (st == QS_NoClauseCandidate && cst == QS_Success && added) st = QS_Success;
  }
  if (notation) m_pFuzMgr->SetProperty(34, &off, 2);
  return st;
}

// Position and prm must be those given to GetTrmTbl. A marked entry belongs to the correction in
// force at that time: just the presence and range of a correction are tested, so use the entries
// before MakeCurrectYomi makes another.
QELStatus QSrcStr::GetFuzTbl(uint16_t position, const QJRIPRM *prm, const QTRMINF *inf, QFUZTBL *table) {
  if (m_nStatus) return static_cast<QELStatus>(m_nStatus);
  if (!m_pFuzMgr || !prm || !inf || !table || position > m_nLength) return QS_BadArgument;
  const uint16_t on = 1, off = 0;
  const bool notation = (m_nMode & 0x1000) != 0;
  if (notation) m_pFuzMgr->SetProperty(34, &on, 2);
  QELStatus st;
  if ((inf->m_nPart & 0x8000) && m_bCorrect && position >= m_nCorStart && position < m_nCorA) {
    // A termination found on the corrected reading: its end there is in the high byte.
    st = m_pFuzMgr->GetFuzTbl(m_pCorrect + position, prm->m_nLen, prm->m_nKind, prm->m_nHinshi,
                              static_cast<uint16_t>(inf->m_nCount >> 8), inf->m_nRight, table);
  } else if (inf->m_nPart & 0x8000) {
    st = QS_NoData;  // the correction it came from is gone
  } else {
    st = m_pFuzMgr->GetFuzTbl(m_pStr + position, prm->m_nLen, prm->m_nKind, prm->m_nHinshi, inf->m_nEnd,
                              inf->m_nRight, table);
  }
  if (notation) m_pFuzMgr->SetProperty(34, &off, 2);
  return st;
}

// Works on the reading codes, not the text. The old correction is dropped first, so after a
// failure or QS_NoData none is in force.
QELStatus QSrcStr::MakeCurrectYomi(uint16_t position, uint16_t kinds) {
  if (m_nStatus) return static_cast<QELStatus>(m_nStatus);
  ClearCorrect();
  if (kinds == 0 || position >= m_nEffLen || GetAttr(position) == 0) return QS_NoData;
  uint16_t a = 0, b = 0, c = 0, d = 0;
  QELStatus st = QCorrectYomi(kinds, m_pYms + position, static_cast<uint16_t>(m_nEffLen - position),
                              m_pCorrect + position, static_cast<uint16_t>(m_nCapacity - position), &a, &b, &c, &d);
  if (st != QS_Success) return st;
  // The corrected text is stored from the same index as the typed one, so the relative results
  // become absolute by adding position: position 2 with a = 6 gives the corrected end 8.
  m_nCorStart = position;
  m_nCorA = static_cast<uint16_t>(position + a);
  m_nCorB = static_cast<uint16_t>(position + b);
  m_nCorC = static_cast<uint16_t>(position + c);
  m_nCorD = static_cast<uint16_t>(position + d);
  if (m_nMode == 2 && m_nCorA < m_nCapacity) m_pCorrect[m_nCorA] = kOpenEnd;
  m_bCorrect = true;
  return QS_Success;
}

// Units before the start of the correction are not filled, so they answer null; the corrected end
// itself is allowed and points to its end mark.
const uint16_t *QSrcStr::GetCorrectPtr(uint16_t position) const {
  return (m_bCorrect && position >= m_nCorStart && position <= m_nCorA) ? m_pCorrect + position : nullptr;
}

// Compares from the last unit backwards, so strings with the same ending sort together. If one is
// a suffix of the other, the longer is greater: lengths 3 and 2 leave i = 1 and j = 0, which gives
// 1.
int QSrcStr::CmpWcsR(const uint16_t *a, uint16_t lengthA, const uint16_t *b, uint16_t lengthB) {
  uint16_t i = lengthA, j = lengthB;
  while (i && j) {
    --i;
    --j;
    if (a[i] != b[j]) return a[i] > b[j] ? 1 : -1;
  }
  if (i == j) return 0;
  return i ? 1 : -1;
}
