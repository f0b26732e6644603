// Auxiliary-word analysis.
#include "qelfuzokugo.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <new>

#include "qelcode.h"

namespace {

// Recursive steps one analysis may take. A real grammar needs a few hundred; a hostile
// grammar file could otherwise make the depth-first search run for ages.
constexpr uint32_t kMaxSteps = 200000;
// AnalyzeRecW extends a path while depth + 1 is at most this, so m_Path holds a base element at
// index 0 and up to 14 auxiliary words after it, 15 entries in total.
constexpr uint16_t kMaxDepth = 14;
constexpr uint16_t kNotationEnding = 0;  // identifier part of 0x91000000
// Given by GetHyokiID for an element that is an ending with no auxiliary word. Its low 24 bits are
// zero, so NotationId turns it into 0.
constexpr uint32_t kEndingId = 0x91000000u;

// Character classes of UTF-16 punctuation.
const uint16_t kComma[] = {0x3001, 0x002C, 0xFF0C, 0xFF64};
// Wider than full stops: colons, semicolons, closing brackets and quotes and the middle dot are in
// the list too, so they share class 4.
const uint16_t kPeriod[] = {0x3002, 0x0029, 0x002E, 0x003A, 0x003B, 0x005D, 0x007D, 0x2019, 0x201D,
                            0x30FB, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0xFF09, 0xFF0E,
                            0xFF1A, 0xFF1B, 0xFF3D, 0xFF5D, 0xFF61, 0xFF63, 0xFF65};
const uint16_t kQuestion[] = {0x003F, 0xFF1F};
const uint16_t kExclaim[] = {0x0021, 0xFF01};

template <size_t N>
bool In(const uint16_t (&list)[N], uint16_t u) {
  for (uint16_t v : list)
    if (v == u) return true;
  return false;
}

// Classes 3 to 6 mark punctuation and 2 an ordinary character. GetHyoAttr adds 1 for the end of
// the reading and 255 for the marker unit. AnalyzeRecW lets a path continue only from class 2.
uint8_t PunctClassW(uint16_t u) {
  if (In(kComma, u)) return 3;
  if (In(kPeriod, u)) return 4;
  if (In(kQuestion, u)) return 5;
  if (In(kExclaim, u)) return 6;
  return 2;
}

// The same punctuation by its JIS (2), Shift_JIS (3) or EUC-JP (4) code; JIS knows only the
// full-width forms. Built once from the converters.
struct CodeTable {
  uint16_t n = 0;
  // The four lists hold 4 + 25 + 2 + 2 = 33 units, so 40 slots suffice. Units added to the lists
  // beyond that room would be dropped by the size test in BuildCodes.
  std::array<std::pair<uint16_t, uint8_t>, 40> e{};
};

CodeTable BuildCodes(int kind) {
  CodeTable t;
  auto add = [&](const uint16_t *list, size_t count, uint8_t cls) {
    for (size_t i = 0; i < count; ++i) {
      uint16_t u = list[i];
      uint8_t b[4] = {};
      // Kinds 2 and 3 both go through Shift_JIS here, because the JIS code is derived from the
      // Shift_JIS one below.
      int16_t n = kind == 4 ? WcsToEuc(&u, 1, b, 4) : WcsToMbs(&u, 1, b, 4);
      // A character that has no code in the target set gets no entry, and GetHyoAttr then treats
      // its unit as ordinary.
      if (n <= 0) continue;
      // Two bytes are packed with the lead byte high: 0x3001 is 81 41 in Shift_JIS and becomes
      // 0x8141.
      uint16_t code = n == 1 ? b[0] : static_cast<uint16_t>(b[0] << 8 | b[1]);
      if (kind == 2) {
        // Full-width means two bytes, at or above 0x3000 and outside the half-width block 0xFF61
        // to 0xFF9F. The ASCII forms fail this, and so do the quotes 0x2019 and 0x201D, which lie
        // below 0x3000.
        bool full = u >= 0x3000 && !(u >= 0xFF61 && u <= 0xFF9F) && n == 2;
        if (!full) continue;
        code = MbcToJis(code);
      }
      if (t.n < t.e.size()) t.e[t.n++] = {code, cls};
    }
  };
  add(kComma, std::size(kComma), 3);
  add(kPeriod, std::size(kPeriod), 4);
  add(kQuestion, std::size(kQuestion), 5);
  add(kExclaim, std::size(kExclaim), 6);
  return t;
}

// The first call builds all three tables; initialisation of local statics is thread-safe in C++. A
// kind other than 2 or 3 gets the EUC-JP table, so the caller must have sorted out the kinds
// beforehand, as GetHyoAttr does.
const CodeTable &Codes(int kind) {
  static const CodeTable jis = BuildCodes(2), sjis = BuildCodes(3), euc = BuildCodes(4);
  return kind == 2 ? jis : kind == 3 ? sjis : euc;
}

bool OneOf(uint16_t v, std::initializer_list<uint16_t> list) {
  for (uint16_t x : list)
    if (x == v) return true;
  return false;
}

}  // namespace

// Leaves the object usable even when the grammar is not loaded yet: the status then shows why, and
// Analyze calls Sync again on each request.
QFuzokugo::QFuzokugo() : QCStatus(QS_NotReady) {
  for (auto &l : m_Layer) {
    l.m_nState = kLayerUnbuilt;
    l.m_nFar = 0;
    l.m_nCount = 0;
  }
  std::memset(m_Work, 0, sizeof m_Work);
  // Unit 1 is the marker whose class is 255. Both work strings start as a lone marker, which
  // agrees with m_Class[0] below, so the first real reading differs at index 0 and is classified
  // from there.
  m_Work[0][0] = m_Work[1][0] = 1;
  std::memset(m_Class, 0, sizeof m_Class);
  m_Class[0] = 255;
  // The global dictionary is shared and stays with its owner. A private one is made only when
  // there is no global one, and m_bOwnDic makes the destructor delete that one alone.
  m_pDic = g_GramDic;
  if (!m_pDic) {
    m_pDic = new (std::nothrow) QGramDic();
    if (!m_pDic) {
      m_nStatus = QS_NoMemory;
      return;
    }
    m_bOwnDic = true;
  }
  m_nGeneration = m_pDic->GetGeneration();
  m_nStatus = static_cast<uint32_t>(Sync());
}

QFuzokugo::~QFuzokugo() {
  if (m_bOwnDic) delete m_pDic;
}

// Follows the grammar dictionary: a new image drops every layer and the classes.
QELStatus QFuzokugo::Sync() {
  if (!m_pDic) return QS_NoMemory;
  // Layers hold record offsets into the old image, so they cannot outlive it. The classes are only
  // flagged here, because the new reading is not in the work string yet; RefleshWorkW recomputes
  // them.
  if (m_pDic->GetGeneration() != m_nGeneration) {
    m_nGeneration = m_pDic->GetGeneration();
    for (auto &l : m_Layer) l.m_nState = kLayerUnbuilt;
    m_bReclass = true;
  }
  if (!m_pDic->IsLoaded()) return static_cast<QELStatus>(m_pDic->GetStatus());
  uint8_t kind = m_pDic->GetKind();
  if (kind < 1 || kind > 6) return QS_BadMode;
  // Classes depend on the character code of the grammar, so a change of kind forces
  // reclassification even when the reading stays the same.
  if (kind != m_nGrmKind) m_bReclass = true;
  m_nGrmKind = kind;
  // The kind goes in the high byte, where StrConvert takes the source code; ElemStr adds the
  // destination in the low bits.
  m_nGrmCode = static_cast<uint16_t>(kind << 8);
  return QS_Success;
}

// Gives the word class's own bits for MakTrmInf: 7 gives 16, 8 gives 4 and 9 gives 0. With 0,
// MakTrmInf looks at the first auxiliary word instead.
uint16_t QFuzokugo::ChkHinCode(uint16_t h) {
  if (OneOf(h, {7, 15, 23, 31, 39, 47, 55, 63, 71, 79, 86, 92, 103, 111, 119, 128, 135, 139, 146, 205, 206, 207}))
    return 16;
  if (OneOf(h, {8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 104, 112, 120, 129, 152, 157})) return 4;
  return 0;
}

// ---- Properties

QELStatus QFuzokugo::SetProperty(uint16_t id, const void *value, uint16_t size) {
  if (!value) return QS_BadArgument;
  if (id != 6 && id != 7 && id != 34 && id != 35 && id != 36) return QS_BadMode;
  if (size != 2 && size != 4) return QS_BadArgument;
  uint32_t v;
  // memcpy is used because value may point to unaligned storage.
  if (size == 2) {
    uint16_t s;
    std::memcpy(&s, value, 2);
    v = s;
  } else {
    std::memcpy(&v, value, 4);
  }
  if (id == 6 || id == 7) {
    // For ids 6 and 7 the outside value 0 stands for QCVT_KIND_YMS, while 3, 5 and 6 stand for
    // themselves. Any other value is refused and the old setting stays.
    uint16_t kind = v == 0 ? QCVT_KIND_YMS : v == 3 ? 3 : v == 5 ? 5 : v == 6 ? 6 : 0;
    if (!kind) return QS_BadArgument;
    // The input kind is kept as a source code in the high byte, the output kind as a destination
    // in the low bits: value 3 is stored as 0x0300 for id 6 and as 3 for id 7.
    if (id == 6) m_nInCode = static_cast<uint16_t>(kind << 8);
    else m_nOutCode = kind;
    return QS_Success;
  }
  // Ids 34 to 36 can be set from 2 bytes only, although GetProperty also delivers them widened to
  // 4.
  if (size != 2) return QS_BadArgument;
  uint16_t s = static_cast<uint16_t>(v);
  if (id == 34) m_nProp34 = s;
  else if (id == 35) m_nProp35 = s;
  else m_nProp36 = s;
  return QS_Success;
}

QELStatus QFuzokugo::GetProperty(uint16_t id, void *value, uint16_t size) {
  if (!value) return QS_BadArgument;
  if (id != 6 && id != 7 && id != 34 && id != 35 && id != 36) return QS_BadMode;
  if (size != 2 && size != 4) return QS_BadArgument;
  uint32_t v;
  if (id == 6 || id == 7) {
    // Undoes the packing of SetProperty, so a value that was set reads back unchanged, with
    // QCVT_KIND_YMS shown as 0 again.
    uint16_t kind = id == 6 ? m_nInCode >> 8 : m_nOutCode & 0xFF;
    if (kind == QCVT_KIND_YMS) v = 0;
    else if (kind == 3 || kind == 5 || kind == 6) v = kind;
    else return QS_Failed;
  } else {
    v = id == 34 ? m_nProp34 : id == 35 ? m_nProp35 : m_nProp36;
  }
  if (size == 2) {
    uint16_t s = static_cast<uint16_t>(v);
    std::memcpy(value, &s, 2);
  } else {
    std::memcpy(value, &v, 4);
  }
  return QS_Success;
}

// ---- Work string and character classes

void QFuzokugo::InitAnaWorkW(const uint16_t *reading) {
  // The two work strings change places, so the former reading survives for RefleshWorkW to compare
  // with. Calling this twice without RefleshWorkW in between would lose the reading that the
  // layers and classes belong to.
  m_nPrev = m_nCur;
  m_nCur ^= 1;
  uint16_t *w = m_Work[m_nCur];
  uint16_t n = 0;
  // A reading longer than QFUZ_LAYERS units is cut here without an error. The terminator may land
  // at index QFUZ_LAYERS, so a work string needs one unit more than that.
  while (n < QFUZ_LAYERS && reading[n]) {
    w[n] = reading[n];
    ++n;
  }
  w[n] = 0;
  m_nLen = n;
}

// Classifies a unit by the code the grammar is written in: UTF-16 for kind 5, the converted tables
// for kinds 2 to 4. Units 0 and 1 are control values, tested before the punctuation.
uint8_t QFuzokugo::GetHyoAttr(uint16_t u) const {
  switch (m_nGrmKind) {
    case 5:
      if (u == 0) return 1;
      if (u == 1) return 255;
      return PunctClassW(u);
    case 2:
    case 3:
    case 4: {
      if (u == 0) return 1;
      if (u == 1) return 255;
      const CodeTable &t = Codes(m_nGrmKind);
      for (uint16_t i = 0; i < t.n; ++i)
        if (t.e[i].first == u) return t.e[i].second;
      return 2;
    }
    default:
      return 0;
  }
}

// Keeps what the new reading shares with the former one. d is the first differing index; layers
// whose searches reached d are dropped and the classes are redone from d on. If a unit is added to
// a three-unit reading, d is 3: a layer with m_nFar 2 survives, one with m_nFar 3 is built again.
void QFuzokugo::RefleshWorkW() {
  const uint16_t *cur = m_Work[m_nCur], *prev = m_Work[m_nPrev];
  uint16_t d = QFUZ_NONE;
  if (m_bReclass) {
    d = 0;
    m_bReclass = false;
  } else {
    for (uint16_t i = 0; i <= QFUZ_LAYERS; ++i) {
      if (cur[i] != prev[i]) {
        d = i;
        break;
      }
      // Both strings are equal up to and including an end or marker unit, so the layers and
      // classes still hold.
      if (cur[i] < 2) return;
    }
    if (d == QFUZ_NONE) return;
  }
  if (d > QFUZ_LAYERS - 1) d = QFUZ_LAYERS - 1;
  // m_nFar, not the layer's own position, decides: a layer that starts before d may have searched
  // across the changed unit.
  for (auto &l : m_Layer)
    if (l.m_nState != kLayerUnbuilt && l.m_nFar >= d) l.m_nState = kLayerUnbuilt;
  // Stops after classifying the end or marker unit; classes behind it keep old values.
  for (uint16_t i = d; i <= QFUZ_LAYERS; ++i) {
    m_Class[i] = GetHyoAttr(cur[i]);
    if (cur[i] < 2) break;
  }
}

// ---- Analysis

QELStatus QFuzokugo::Analyze(const uint16_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi,
                             uint16_t limit, uint32_t mode, uint16_t right) {
  // Order matters here: Sync may flag reclassification, InitAnaWorkW stores the reading, and
  // RefleshWorkW then uses both. Only after that do m_nLen, the classes and the layers belong to
  // this reading.
  QELStatus st = Sync();
  if (st != QS_Success) return st;
  // Mode, limit and right class are kept in members because the recursion reads them at each step
  // instead of passing them down.
  m_nMode = mode;
  m_nLimit = limit;
  m_nReqRight = right;
  InitAnaWorkW(reading);
  RefleshWorkW();
  // Checked against m_nLen, the length after cutting, so that the search for the ending cannot
  // start behind the terminator.
  if (stemLen > m_nLen) return QS_BadArgument;
  m_nSteps = 0;
  return TrmAnalyzeW(stemLen, kind, hinshi);
}

// Builds the base elements, meaning the word's possible endings after the stem, and then runs the
// depth-first search from each. What the search finds is left in the members chosen by m_nMode.
QELStatus QFuzokugo::TrmAnalyzeW(uint16_t stemLen, uint16_t kind, uint16_t hinshi) {
  m_nHinBits = ChkHinCode(hinshi);
  m_nBaseCount = 0;
  if (kind == 13) {
    // Kind 13 takes no ending: a single base of length 0 carries hinshi itself as the right class,
    // so auxiliary words attach directly to the stem.
    m_Base[0] = QFTAIL{QFUZ_NONE, QFUZ_NONE, 0, 0, 0, 255, 0, 0, hinshi};
    m_nBaseCount = 1;
    m_nUsed = 0;
  } else {
    QELStatus st = m_pDic->SrcKat(m_Work[m_nCur] + stemLen, hinshi, &m_KatWrd);
    // Set before the status test, so the extent of the search is recorded even when it fails.
    m_nUsed = static_cast<uint16_t>(stemLen + m_KatWrd.m_nLen);
    if (st != QS_Success) return st;
    const QGDICINF *info = m_pDic->GetInfo();
    bool verb = hinshi >= 1 && hinshi <= 176;
    for (uint16_t w = 0; w < m_KatWrd.m_nCount && m_nBaseCount < QFUZ_ELEMS; ++w) {
      uint16_t entry = m_KatWrd.m_Wrd[w].m_nOff, len = m_KatWrd.m_Wrd[w].m_nLen;
      // One ending can have several items, each with its own form and right class, and each
      // becomes a separate base.
      int items = GetKatItemNum(info, entry);
      for (int i = 0; i < items && m_nBaseCount < QFUZ_ELEMS; ++i) {
        QKATITEM it;
        if (!GetKatItem(info, entry, i, &it)) break;
        uint16_t r = it.m_nRight;
        // For word classes 1 to 176, kind 3 keeps just four right classes and maps two of them (16
        // to 43, 40 to 257), while kind 4 gives all endings the right class 44. The form and
        // attributes still come from the item.
        if (kind == 3 && verb) {
          if (r != 16 && r != 40 && r != 191 && r != 293) continue;
          if (r == 16) r = 43;
          else if (r == 40) r = 257;
        } else if (kind == 4 && verb) {
          r = 44;
        }
        // The extra cost makes this ending lose to a zero-cost one when end and element count are
        // equal. It tests the item's own right class, not the mapped r.
        uint16_t cost = hinshi == 73 && it.m_nRight == 294 ? 1 : 0;
        m_Base[m_nBaseCount++] = QFTAIL{QFUZ_NONE, entry, len, it.m_nAttr, cost, 255, 0, it.m_nForm, r};
      }
    }
  }
  for (uint16_t b = 0; b < m_nBaseCount; ++b) {
    m_Path[0] = m_Base[b];
    uint16_t pos = static_cast<uint16_t>(stemLen + m_Base[b].m_nLen);
    if (pos > m_nLen) continue;
    // An incomplete result ends the whole analysis, since the remaining bases would run over the
    // same unfinished reading. Connection flag 1 is the starting value, which a link may clear.
    if (AnalyzeRecW(0, pos, m_Base[b].m_nRight, 1) == QS_Incomplete) return QS_Incomplete;
  }
  return QS_Success;
}

// One step of the search: first tests whether the path may end at pos, then tries each auxiliary
// word that starts there. m_Path[0..depth] is the current path; siblings overwrite the entry at
// depth + 1, so a result must be copied out before returning.
QELStatus QFuzokugo::AnalyzeRecW(uint16_t depth, uint16_t pos, uint16_t right, uint16_t conn) {
  // Running out of steps counts as success, so results found so far stand. The counter is not
  // reset between bases, so the remaining calls return at once as well.
  if (++m_nSteps > kMaxSteps) return QS_Success;
  uint8_t c = m_Class[pos];
  // The marker unit says that more input may follow, so nothing final can be said about a path
  // that reaches it.
  if (c == 255) return QS_Incomplete;
  uint16_t t = m_pDic->ChkTerm(right, c);
  if (t == 0) {
    // Property 35 names one right class that may end exactly at the limit although the grammar
    // forbids it; 0 switches this off.
    if (m_nProp35 && right == m_nProp35 && pos == m_nLimit) {
      t = 1;
    } else if (c == 1) {
      // At the end of the reading, property 36 allows a second test as if an ordinary character
      // followed. Without it the path can be left here, because class 1 cannot be extended either.
      if (!m_nProp36) return QS_Success;
      t = m_pDic->ChkTerm(right, 2);
    }
  }
  if (t) {
    switch (m_nMode) {
      case kModeTrm:
        if (m_nLimit == QFUZ_NONE || m_nLimit == pos) {
          MakTrmInf(depth, pos, t, conn);
          AddTrmTbl();
        }
        break;
      case kModeFuz:
        // Here the limit must be a real position and the right class must match exactly, because
        // this mode retraces one end already picked from the termination list.
        if (pos == m_nLimit && right == m_nReqRight) AddFuzTbl(depth, t, conn);
        break;
      case kModeChk:
        // Right class 0 accepts any right class, and QFUZ_NONE any end.
        if ((m_nLimit == QFUZ_NONE || m_nLimit == pos) && (m_nReqRight == 0 || m_nReqRight == right)) CountTrm(depth);
        break;
      default:
        return QS_BadMode;
    }
  }
  // A path continues only across an ordinary character. The bound on pos also keeps the index into
  // m_Layer valid, since pos may equal QFUZ_LAYERS at the end of a full-length reading.
  if (depth + 1 > kMaxDepth || pos > QFUZ_LAYERS - 1 || c != 2) return QS_Success;
  QFLAYER &layer = m_Layer[pos];
  // Layers are built on first use and then shared by all paths and later analyses until
  // RefleshWorkW drops them.
  if (layer.m_nState == kLayerUnbuilt) SetLayerW(pos);
  if (layer.m_nState == kLayerMarker) return QS_Incomplete;
  for (uint16_t i = 0; i < layer.m_nCount; ++i) {
    const QFTAIL &e = layer.m_Tail[i];
    // 0 means the two cannot be joined. A link of 1 clears conn for the rest of the path, other
    // values keep it: links 2, 1, 2 end with conn 0, links 2, 2 with conn 1.
    uint16_t u = m_pDic->ChkConn(right, e.m_nLeft);
    if (!u || pos + e.m_nLen > m_nLen) continue;
    m_Path[depth + 1] = e;
    QELStatus st = AnalyzeRecW(static_cast<uint16_t>(depth + 1), static_cast<uint16_t>(pos + e.m_nLen), e.m_nRight,
                               u == 1 ? 0 : conn);
    if (st == QS_Incomplete) return st;
  }
  return QS_Success;
}

// Collects the elements that can start at pos: plain auxiliary words as they are, conjugating ones
// once for each ending that fits. Left classes are stored but not tested, so the layer serves
// whatever word precedes it.
QELStatus QFuzokugo::SetLayerW(uint16_t pos) {
  QFLAYER &layer = m_Layer[pos];
  layer.m_nCount = 0;
  layer.m_nState = kLayerBuilt;
  const uint16_t *w = m_Work[m_nCur];
  QELStatus st = m_pDic->SrcFuz(w + pos, &m_FuzWrd);
  uint32_t far = pos + m_FuzWrd.m_nLen;
  // far is captured by reference, so growth from the ending searches below is included when the
  // layer is closed. It becomes m_nFar, on which RefleshWorkW relies.
  auto done = [&](uint16_t state, QELStatus result) {
    layer.m_nState = state;
    layer.m_nFar = static_cast<uint16_t>(far > QFUZ_LAYERS ? QFUZ_LAYERS : far);
    return result;
  };
  // The marker state is remembered, so later paths through this position return QS_Incomplete
  // without searching again.
  if (st == QS_Incomplete) return done(kLayerMarker, st);
  const QGDICINF *info = m_pDic->GetInfo();
  QELStatus result = QS_Success;
  for (uint16_t m = 0; m < m_FuzWrd.m_nCount && result == QS_Success; ++m) {
    uint16_t record = m_FuzWrd.m_Wrd[m].m_nOff, len = m_FuzWrd.m_Wrd[m].m_nLen;
    QFUZREC rec;
    if (!GetFuzRec(info, record, &rec) || (rec.m_nFlags & 0x80)) continue;
    // Without flag 0x40 the word has no ending of its own: it is complete as it stands, and its
    // first continuation is its right class. Form 255 marks such an element for ChkKaku.
    if (!(rec.m_nFlags & 0x40)) {
      if (layer.m_nCount == QFUZ_ELEMS) {
        result = QS_BufferTooSmall;
        break;
      }
      layer.m_Tail[layer.m_nCount++] = QFTAIL{record,     QFUZ_NONE, len, rec.m_nFlags, rec.m_nCost,
                                              rec.m_nPart, rec.m_nLeft, 255, GetFuzCont(info, rec, 0)};
      continue;
    }
    // Skips a word that overruns the reading, which would put the start of the ending search
    // behind the terminator.
    if (pos + len > m_nLen) continue;
    for (int g = 0; g < rec.m_nContNum && result == QS_Success; ++g) {
      // For a conjugating word the continuations are conjugation classes, so each is searched for
      // endings right behind the word.
      QELStatus s = m_pDic->SrcKat(w + pos + len, GetFuzCont(info, rec, g), &m_KatWrd);
      // With pos 2, a word of 1 unit and an ending search over 3 units, the layer depends on the
      // reading up to index 6.
      uint32_t f = uint32_t{pos} + len + m_KatWrd.m_nLen;
      if (f > far) far = f;
      if (s == QS_Incomplete) {
        layer.m_nCount = 0;
        return done(kLayerMarker, s);
      }
      for (uint16_t k = 0; k < m_KatWrd.m_nCount && result == QS_Success; ++k) {
        uint16_t entry = m_KatWrd.m_Wrd[k].m_nOff;
        int items = GetKatItemNum(info, entry);
        for (int i = 0; i < items; ++i) {
          QKATITEM it;
          if (!GetKatItem(info, entry, i, &it)) break;
          if (layer.m_nCount == QFUZ_ELEMS) {
            // The break leaves only the item loop; the outer loops stop through their test of
            // result.
            result = QS_BufferTooSmall;
            break;
          }
          // Word and ending become a single element: the lengths add up, the attributes are
          // merged, and form and right class come from the ending. The mask 0xBF clears 0x40, as
          // the ending is now attached.
          layer.m_Tail[layer.m_nCount++] =
              QFTAIL{record,      entry,       static_cast<uint16_t>(len + m_KatWrd.m_Wrd[k].m_nLen),
                     static_cast<uint16_t>((rec.m_nFlags | it.m_nAttr) & 0xBF),
                     rec.m_nCost, rec.m_nPart, rec.m_nLeft,
                     it.m_nForm,  it.m_nRight};
        }
      }
    }
  }
  // A full layer still counts as built, and AnalyzeRecW works with the elements it holds.
  return done(kLayerBuilt, result);
}

// Sums up the current path in m_TrmInf, the candidate that AddTrmTbl then ranks. Cost is one per
// element plus the elements' own costs: three elements costing 0, 2 and 1 give 6.
void QFuzokugo::MakTrmInf(uint16_t n, uint16_t pos, uint16_t t, uint16_t conn) {
  uint16_t attr = 0;
  uint32_t cost = n + 1u;
  for (uint16_t i = 0; i <= n; ++i) {
    attr |= m_Path[i].m_nAttr;
    cost += m_Path[i].m_nCost;
  }
  uint16_t b = m_Path[0].m_nRight;
  if (n >= 1 && m_Path[1].m_nLeft == 140 && m_Path[1].m_nCost == 0 &&
      ((b >= 191 && b <= 222) || (b >= 235 && b <= 238)))
    ++cost;
  const QFTAIL &q = m_Path[n];
  uint16_t wcb = m_nHinBits;
  // The word class's own bits win; only when it has none does the first auxiliary word's part
  // decide.
  if (!wcb && n >= 1) {
    switch (m_Path[1].m_nPart) {
      case 167:
      case 194: wcb = 4; break;
      case 196: wcb = 8; break;
      case 197: wcb = 2; break;
      case 198: wcb = 1; break;
      default: break;
    }
  }
  uint16_t kaku = ChkKaku(n), form;
  // The last element's form decides directly where it can, otherwise the ChkKaku result is
  // translated: 18 gives 8, 19 gives 2, 20 gives 1, 21 and 22 give 4.
  switch (q.m_nForm) {
    case 7: form = 1; break;
    case 11:
    case 15: form = 4; break;
    case 12: form = 2; break;
    case 16: form = q.m_nRight >= 239 && q.m_nRight <= 248 ? 0 : 8; break;
    default:
      form = kaku == 18 ? 8 : kaku == 19 ? 2 : kaku == 20 ? 1 : (kaku == 21 || kaku == 22) ? 4 : 0;
      break;
  }
  m_TrmInf.m_nEnd = pos;
  // Bits 0 to 6 hold the merged attributes, bit 7 the connection flag and bits 8 and 9 the
  // termination value: attribute 2, conn 1 and t 1 give 0x182. AddTrmTbl reads the termination
  // value back from there.
  m_TrmInf.m_nFlags = static_cast<uint16_t>((attr & 0x7F) | (conn ? 0x80 : 0) | (t & 3) << 8);
  m_TrmInf.m_nCost = static_cast<uint16_t>(cost > 0xFFFF ? 0xFFFF : cost);
  m_TrmInf.m_nPart = q.m_nPart;
  m_TrmInf.m_nRight = q.m_nRight;
  m_TrmInf.m_nKaku = kaku;
  m_TrmInf.m_nForm = form;
  m_TrmInf.m_nHinBits = wcb;
  m_TrmInf.m_nCount = static_cast<uint16_t>(n + 1);
}

// Looks for a code from the last auxiliary word backwards, passing over parts 48 to 63 and 80 to
// 95. The first other part decides; if it yields no code, the last element's right class and form
// are used instead.
uint16_t QFuzokugo::ChkKaku(uint16_t n) const {
  uint16_t e = n;
  if (n > 0) {
    for (uint16_t i = n; i >= 1; --i) {
      uint16_t v = m_Path[i].m_nPart, g = v & 0xFFF0;
      if (g == 0x30 || g == 0x50) continue;
      uint16_t code = 0;
      switch (g) {
        case 0x10: {
          static const uint16_t from[] = {17, 18, 19, 20, 21, 22, 23, 24, 26, 27};
          static const uint16_t to[] = {1, 5, 4, 6, 3, 10, 8, 9, 7, 2};
          for (size_t k = 0; k < std::size(from); ++k)
            if (from[k] == v) code = to[k];
          break;
        }
        case 0x20: code = v == 33 ? 1 : v == 37 ? 17 : v == 39 ? 6 : 0; break;
        case 0x60:
          // The meaning depends on position: part 100 gives 3 as the first auxiliary word, but 17
          // further along the path.
          if (i == 1) return v == 100 ? 3 : v == 101 ? 17 : v == 102 ? 6 : v == 103 ? 12 : 17;
          code = 17;
          break;
        case 0x80:
          code = v == 134 ? 13 : v == 135 ? 14 : v == 136 ? 15 : v == 137 ? 16 : v == 141 ? 10 : 0;
          break;
        default: code = v == 228 ? 10 : 0; break;
      }
      // A code from a later word is withdrawn when certain parts stand before it, and the fallback
      // below then applies.
      if (code && i >= 2) {
        for (uint16_t j = static_cast<uint16_t>(i - 1); j >= 1; --j) {
          uint16_t w = m_Path[j].m_nPart, gw = w & 0xFFF0;
          if (gw == 0x80 || gw == 0xA0 || gw == 0xB0 || w == 22) {
            code = 0;
            break;
          }
          if (w == 48 || w == 49 || w == 50 || w == 52) code = 0;
        }
      }
      if (code) return code;
      break;  // step 3 with the last element
    }
  }
  const QFTAIL &el = m_Path[e];
  uint16_t r = el.m_nRight, f = el.m_nForm;
  if (n == 0 && r == 174) return 3;
  if (n == 1) {
    uint16_t p = m_Path[1].m_nPart;
    if (p == 51 || (p >= 53 && p <= 61) || (p >= 81 && p <= 85)) return 24;
    if (p == 80 && m_Path[1].m_nLeft == 163) return 6;
    if (p == 87) return 11;
    if (p == 88) return 12;
  }
  switch (f) {
    case 1: return r >= 191 && r <= 195 ? 18 : 0;
    case 7: return 20;
    case 11:
    case 17: return 21;
    case 12: return 19;
    case 15: return 22;
    case 16: return 18;
    case 255:
      // Form 255 is what SetLayerW gives to non-conjugating words, so part and right class must
      // decide here.
      if (el.m_nPart >= 192 && el.m_nPart <= 223 && (r == 168 || r == 178 || r == 278)) return 19;
      return (el.m_nPart & 0xFFF0) == 0x40 ? 21 : 0;
    default: return 0;
  }
}

// The termination list, best first: farther ends first;
// at one end fewer elements, then lower cost, then the larger termination value; an entry of
// the same right class is replaced by a better one and keeps out a worse one.
void QFuzokugo::AddTrmTbl() {
  const QTRMINF &c = m_TrmInf;
  auto insert = [&](uint16_t at) {
    // When the list is full, the worst entry gives way to the new one, keeping the count at
    // QFUZ_TRMMAX.
    if (m_nTrmCount == QFUZ_TRMMAX) --m_nTrmCount;  // the last leaves the list
    for (uint16_t k = m_nTrmCount; k > at; --k) m_Trm[k] = m_Trm[k - 1];
    m_Trm[at] = c;
    ++m_nTrmCount;
  };
  for (uint16_t i = 0; i < m_nTrmCount; ++i) {
    QTRMINF &s = m_Trm[i];
    // With ends 5, 5, 3 in the list, a candidate ending at 4 passes both fives and is inserted
    // before the 3.
    if (s.m_nEnd > c.m_nEnd) continue;
    if (s.m_nEnd < c.m_nEnd) {
      insert(i);
      return;
    }
    bool sWorse;
    if (c.m_nCount != s.m_nCount) sWorse = c.m_nCount < s.m_nCount;
    else if (c.m_nCost != s.m_nCost) sWorse = c.m_nCost < s.m_nCost;
    else sWorse = (c.m_nFlags >> 8 & 3) > (s.m_nFlags >> 8 & 3);
    if (sWorse) {
      // The same right class is replaced in place; a different one is moved down and kept, since
      // it can connect differently.
      if (s.m_nRight == c.m_nRight) s = c;
      else insert(i);
      return;
    }
    if (s.m_nRight == c.m_nRight) return;
  }
  // Reached when nothing in the list is worse than the candidate; it is appended if there is room
  // and otherwise dropped.
  if (m_nTrmCount < QFUZ_TRMMAX) m_Trm[m_nTrmCount++] = c;
}

void QFuzokugo::AddFuzTbl(uint16_t n, uint16_t t, uint16_t conn) {
  uint16_t elems = static_cast<uint16_t>(n + 1);
  // Fewer elements win, then the higher connection flag, then the higher termination value.
  // QFUZ_NONE means that no path has been stored yet.
  bool replace = m_nFuzElems == QFUZ_NONE || elems < m_nFuzElems ||
                 (elems == m_nFuzElems && (conn > m_nFuzFlag || (conn == m_nFuzFlag && t > m_nFuzTerm)));
  if (!replace) return;
  const QGDICINF *info = m_pDic->GetInfo();
  QFUZTBL &tbl = m_FuzTbl;
  tbl.m_nCount = 0;
  uint16_t grown = elems;
  for (uint16_t i = 0; i <= n; ++i) {
    const QFTAIL &e = m_Path[i];
    QFUZREC rec;
    int parts = 0;
    // A nonzero property 34 turns splitting off. Base elements have no auxiliary word, so they
    // have no parts either.
    if (e.m_nFuz != QFUZ_NONE && !m_nProp34 && GetFuzRec(info, e.m_nFuz, &rec)) parts = rec.m_nPartNum;
    // Split a compound when every part can be read and the table keeps room for the rest.
    QFUZINF split[QFUZ_FUZMAX];
    // Each of the n - i elements still to come needs at least one slot, and a split must leave
    // those free. This also keeps the parts within the split array.
    bool ok = parts > 0 && tbl.m_nCount + parts + (n - i) <= QFUZ_FUZMAX;
    uint16_t used = 0;
    for (int j = 0; ok && j < parts; ++j) {
      uint8_t plen;
      uint16_t precord;
      QFUZREC pr;
      if (!GetFuzPart(info, rec, j, &plen, &precord) || !GetFuzRec(info, precord, &pr)) {
        ok = false;
        break;
      }
      // A conjugating part takes what is left of the element, ending included, and the element's
      // right class: with length 5 and a first part of 2 it gets 3. Other parts keep their stored
      // length and their own continuation.
      if (pr.m_nFlags & 0x40) {
        uint16_t rest = e.m_nLen > used ? static_cast<uint16_t>(e.m_nLen - used) : 0;
        split[j] = QFUZINF{precord, e.m_nKat, rest, pr.m_nFlags, pr.m_nLeft, pr.m_nPart, e.m_nRight};
        used = static_cast<uint16_t>(used + rest);
      } else {
        split[j] = QFUZINF{precord, QFUZ_NONE, plen, pr.m_nFlags, pr.m_nLeft, pr.m_nPart, GetFuzCont(info, pr, 0)};
        used = static_cast<uint16_t>(used + plen);
      }
    }
    // Parts are copied only when all of them could be read, so the table does not receive half a
    // compound; otherwise the element goes in whole.
    if (ok) {
      for (int j = 0; j < parts; ++j) tbl.m_Inf[tbl.m_nCount++] = split[j];
      grown = static_cast<uint16_t>(grown + parts - 1);
    } else if (tbl.m_nCount < QFUZ_FUZMAX) {
      tbl.m_Inf[tbl.m_nCount++] = QFUZINF{e.m_nFuz, e.m_nKat, e.m_nLen, e.m_nAttr, e.m_nLeft, e.m_nPart, e.m_nRight};
    }
  }
  // The stored count includes the split parts: two elements, one of them split in three, count as
  // 4.
  m_nFuzElems = grown;
  m_nFuzFlag = conn;
  m_nFuzTerm = t;
}

// Sorts each path into one counter by its merged attributes: bit 2 goes before bit 1, and the
// third counter takes paths with neither. GenOkuri derives a candidate's kind from these counters.
void QFuzokugo::CountTrm(uint16_t depth) {
  uint16_t attr = 0;
  for (uint16_t i = 0; i <= depth; ++i) attr |= m_Path[i].m_nAttr;
  uint16_t &c = (attr & 2) ? m_nCnt[0] : (attr & 1) ? m_nCnt[1] : m_nCnt[2];
  if (c < 0xFFFF) ++c;
}

void QFuzokugo::OutputTrmTbl(QTRMTBL *out) const {
  if (!out) return;
  out->m_nCount = m_nTrmCount;
  for (uint16_t i = 0; i < m_nTrmCount; ++i) out->m_Inf[i] = m_Trm[i];
}

// Lists the possible ends of the word with its auxiliaries. The output count is cleared first, so
// a failed analysis leaves an empty table. QS_NoClauseCandidate is returned but not stored in the
// status, which keeps the analysis result.
QELStatus QFuzokugo::GetTrmTbl(const uint16_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi,
                               uint16_t limit, QTRMTBL *out) {
  if (!reading || !out) return QS_BadArgument;
  out->m_nCount = 0;
  m_nTrmCount = 0;
  QELStatus st = Analyze(reading, stemLen, kind, hinshi, limit, kModeTrm, 0);
  m_nStatus = static_cast<uint32_t>(st);
  if (st != QS_Success) return st;
  OutputTrmTbl(out);
  return out->m_nCount ? QS_Success : QS_NoClauseCandidate;
}

// Recovers the elements behind one end. limit and right should come from an entry of GetTrmTbl for
// the same reading, as in GenOkuri; QFUZ_NONE as limit matches no position.
QELStatus QFuzokugo::GetFuzTbl(const uint16_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi,
                               uint16_t limit, uint16_t right, QFUZTBL *out) {
  if (!reading || !out) return QS_BadArgument;
  out->m_nCount = 0;
  m_nFuzElems = QFUZ_NONE;
  m_nFuzFlag = m_nFuzTerm = 0;
  m_FuzTbl.m_nCount = 0;
  QELStatus st = Analyze(reading, stemLen, kind, hinshi, limit, kModeFuz, right);
  m_nStatus = static_cast<uint32_t>(st);
  if (st != QS_Success) return st;
  if (m_nFuzElems == QFUZ_NONE) return QS_NoClauseCandidate;
  *out = m_FuzTbl;
  return QS_Success;
}

// Tests whether a reading can end as asked, without recording paths. The counters stay set
// afterwards, and GenOkuri reads them.
QELStatus QFuzokugo::ChkTrm(const uint16_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi,
                            uint16_t limit, uint16_t right) {
  if (!reading) return QS_BadArgument;
  m_nCnt[0] = m_nCnt[1] = m_nCnt[2] = 0;
  QELStatus st = Analyze(reading, stemLen, kind, hinshi, limit, kModeChk, right);
  m_nStatus = static_cast<uint32_t>(st);
  if (st != QS_Success) return st;
  return (m_nCnt[0] || m_nCnt[1] || m_nCnt[2]) ? QS_Success : QS_NoClauseCandidate;
}

// ---- Byte-string forms

// The reading in the byte-input code as at most 64 host units; answers the units (0 when
// nothing converts). A UTF-16 reading ends at a zero pair, any other at a zero byte.
int QFuzokugo::ToWide(const uint8_t *reading, uint16_t *out) const {
  int kind = m_nInCode >> 8;
  int len = 0;
  const int maxBytes = 512;
  if (kind == QCVT_KIND_UCS) {
    while (len < maxBytes && (reading[len] || reading[len + 1])) len += 2;
  } else {
    while (len < maxBytes && reading[len]) ++len;
  }
  if (len == 0) return 0;
  uint16_t wide[maxBytes + 1];
  int16_t n = StrConvert(static_cast<uint16_t>(m_nInCode | QCVT_KIND_UCS | QCVT_DST_HOST), reading,
                         static_cast<int16_t>(len), wide, maxBytes + 1);
  if (n <= 0) return 0;
  // Cut to the size of the work string; callers pass a buffer of QFUZ_LAYERS + 1 units.
  if (n > QFUZ_LAYERS) n = QFUZ_LAYERS;
  std::memcpy(out, wide, static_cast<size_t>(n) * 2);
  out[n] = 0;
  return n;
}

namespace {
// Byte positions are turned into units by halving, 6 to 3. QFUZ_NONE must pass unchanged, or "no
// limit" would become an ordinary position.
uint16_t Half(uint16_t v) { return v == QFUZ_NONE ? v : static_cast<uint16_t>(v / 2); }
}  // namespace

// Only the input is converted: the ends in the resulting table count host units, not bytes of the
// reading.
QELStatus QFuzokugo::GetTrmTbl(const uint8_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi,
                               uint16_t limit, QTRMTBL *out) {
  if (!reading || !out) return QS_BadArgument;
  uint16_t wide[QFUZ_LAYERS + 1];
  if (ToWide(reading, wide) <= 0) return QS_EmptyInput;
  return GetTrmTbl(wide, Half(stemLen), kind, hinshi, Half(limit), out);
}

QELStatus QFuzokugo::GetFuzTbl(const uint8_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi,
                               uint16_t limit, uint16_t right, QFUZTBL *out) {
  if (!reading || !out) return QS_BadArgument;
  uint16_t wide[QFUZ_LAYERS + 1];
  if (ToWide(reading, wide) <= 0) return QS_EmptyInput;
  return GetFuzTbl(wide, Half(stemLen), kind, hinshi, Half(limit), right, out);
}

QELStatus QFuzokugo::ChkTrm(const uint8_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi,
                            uint16_t limit, uint16_t right) {
  if (!reading) return QS_BadArgument;
  uint16_t wide[QFUZ_LAYERS + 1];
  if (ToWide(reading, wide) <= 0) return QS_EmptyInput;
  return ChkTrm(wide, Half(stemLen), kind, hinshi, Half(limit), right);
}

// ---- Element strings

// The element's string (the auxiliary word's reading or notation id, then the conjugation
// ending) as host units, at most QFUZ_STRMAX; 0 when it cannot be converted.
int QFuzokugo::ElemStr(uint16_t fuz, uint16_t kat, uint16_t id, uint16_t *out) const {
  // Word and ending are joined as bytes in the grammar's code and converted in one go. A missing
  // or unreadable half is left out, so an element with an ending alone still gives a string.
  out[0] = 0;
  if (!m_pDic || !m_pDic->IsLoaded()) return 0;
  uint8_t raw[512];
  int n = 0;
  if (fuz != QFUZ_NONE) {
    int k = m_pDic->GetFuzStr(fuz, id, raw);
    if (k > 0) n = k;
  }
  if (kat != QFUZ_NONE) {
    int k = m_pDic->GetKatStr(kat, raw + n);
    if (k > 0) n += k;
  }
  if (n == 0) return 0;
  int16_t r = StrConvert(static_cast<uint16_t>(m_nGrmCode | QCVT_KIND_UCS | QCVT_DST_HOST), raw,
                         static_cast<int16_t>(n), out, QFUZ_STRMAX + 1);
  if (r <= 0 || r > QFUZ_STRMAX) {  // failed, or longer than an element may be
    out[0] = 0;
    return 0;
  }
  out[r] = 0;
  return r;
}

int QFuzokugo::WideToBytes(const uint16_t *wide, int units, uint8_t *out) const {
  out[0] = 0;
  if (units <= 0) return 0;
  // A UTF-16 unit takes at most 3 bytes in UTF-8, and 2 more are left over: 10 units give 32. The
  // caller's buffer must have this size, because its real size is not known here.
  int16_t cap = static_cast<int16_t>(3 * units + 2);
  int16_t r = StrConvert(static_cast<uint16_t>(QCVT_SRC_HOST | QCVT_KIND_UCS << 8 | (m_nOutCode & 0xF)), wide,
                         static_cast<int16_t>(units), out, cap);
  if (r <= 0) {
    out[0] = 0;
    return 0;
  }
  return r;
}

uint16_t QFuzokugo::GetYomiLen(const QFUZINF *inf) const {
  if (!inf || !m_pDic) return 0;
  uint32_t n = 0;
  if (inf->m_nFuz != QFUZ_NONE) n += m_pDic->GetFuzStrLen(inf->m_nFuz, 0);
  if (inf->m_nKat != QFUZ_NONE) n += m_pDic->GetKatStrLen(inf->m_nKat);
  return static_cast<uint16_t>(n);
}

uint16_t QFuzokugo::GetYomiLenTotal(const QFUZTBL *tbl) const {
  if (!tbl) return 0;
  uint32_t n = 0;
  for (uint16_t i = 0; i < tbl->m_nCount && i < QFUZ_FUZMAX; ++i) n += GetYomiLen(&tbl->m_Inf[i]);
  return static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
}

int QFuzokugo::GetYomi(const QFUZINF *inf, uint16_t *out) const {
  if (!inf || !out) return 0;
  return ElemStr(inf->m_nFuz, inf->m_nKat, 0, out);
}

int QFuzokugo::GetYomi(const QFUZINF *inf, uint8_t *out) const {
  if (!inf || !out) return 0;
  uint16_t w[QFUZ_STRMAX + 1];
  return WideToBytes(w, ElemStr(inf->m_nFuz, inf->m_nKat, 0, w), out);
}

int QFuzokugo::GetYomiTotal(const QFUZTBL *tbl, uint16_t *out) const {
  if (!tbl || !out) return 0;
  int n = 0;
  out[0] = 0;
  for (uint16_t i = 0; i < tbl->m_nCount && i < QFUZ_FUZMAX; ++i) {
    uint16_t w[QFUZ_STRMAX + 1];
    int k = ElemStr(tbl->m_Inf[i].m_nFuz, tbl->m_Inf[i].m_nKat, 0, w);
    // An element that does not fit ends the loop, so the result holds whole elements only and
    // leaves room for the terminator.
    if (n + k > QFUZ_TOTALMAX) break;
    std::memcpy(out + n, w, static_cast<size_t>(k) * 2);
    n += k;
  }
  out[n] = 0;
  return n;
}

int QFuzokugo::GetYomiTotal(const QFUZTBL *tbl, uint8_t *out) const {
  if (!tbl || !out) return 0;
  uint16_t w[QFUZ_TOTALMAX + 1];
  return WideToBytes(w, GetYomiTotal(tbl, w), out);
}

uint16_t QFuzokugo::GetHyokiID(const QFUZINF *inf, QFIDTBL *ids) const {
  if (!ids) return 0;
  ids->m_nCount = 0;
  if (!inf || !m_pDic) return 0;
  // An auxiliary word with an ending attached reports the word's ids alone; kEndingId is for
  // elements without a word.
  if (inf->m_nFuz != QFUZ_NONE) {
    ids->m_nCount = static_cast<uint16_t>(m_pDic->GetFuzIdList(inf->m_nFuz, ids->m_nId, QFUZ_IDMAX));
  } else if (inf->m_nKat != QFUZ_NONE) {
    ids->m_nId[0] = kEndingId;
    ids->m_nCount = 1;
  }
  return ids->m_nCount;
}

namespace {
// The notation id inside a 32-bit identifier; ids above 16 bits name nothing.
uint16_t NotationId(uint32_t id) {
  // The top byte is ignored: 0x91000000 gives 0. An id such as 0x12345 gives 0xFFFF instead of
  // being cut to 0x2345, which could name another notation.
  uint32_t low = id & 0xFFFFFF;
  return low > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(low);
}
}  // namespace

uint16_t QFuzokugo::GetHyokiLen(const QFUZINF *inf, uint32_t id) const {
  if (!inf || !m_pDic) return 0;
  uint32_t n = 0;
  if (inf->m_nFuz != QFUZ_NONE) n += m_pDic->GetFuzStrLen(inf->m_nFuz, NotationId(id));
  if (inf->m_nKat != QFUZ_NONE) n += m_pDic->GetKatStrLen(inf->m_nKat);
  return static_cast<uint16_t>(n);
}

int QFuzokugo::GetHyoki(const QFUZINF *inf, uint32_t id, uint16_t *out) const {
  if (!inf || !out) return 0;
  return ElemStr(inf->m_nFuz, inf->m_nKat, NotationId(id), out);
}

int QFuzokugo::GetHyoki(const QFUZINF *inf, uint32_t id, uint8_t *out) const {
  if (!inf || !out) return 0;
  uint16_t w[QFUZ_STRMAX + 1];
  return WideToBytes(w, ElemStr(inf->m_nFuz, inf->m_nKat, NotationId(id), w), out);
}

uint16_t QFuzokugo::GetHyokiLenTotal(const QFUZTBL *tbl) const {
  if (!tbl) return 0;
  uint32_t n = 0;
  for (uint16_t i = 0; i < tbl->m_nCount && i < QFUZ_FUZMAX - 1; ++i) {
    QFIDTBL ids;
    // The first id in the list is the notation used; GetHyokiTotal chooses the same way, so length
    // and string refer to the same notation.
    uint32_t id = GetHyokiID(&tbl->m_Inf[i], &ids) ? ids.m_nId[0] : kNotationEnding;
    n += GetHyokiLen(&tbl->m_Inf[i], id);
  }
  return static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
}

int QFuzokugo::GetHyokiTotal(const QFUZTBL *tbl, uint16_t *out) const {
  if (!tbl || !out) return 0;
  int n = 0;
  out[0] = 0;
  for (uint16_t i = 0; i < tbl->m_nCount && i < QFUZ_FUZMAX - 1; ++i) {
    QFIDTBL ids;
    uint32_t id = GetHyokiID(&tbl->m_Inf[i], &ids) ? ids.m_nId[0] : kNotationEnding;
    uint16_t w[QFUZ_STRMAX + 1];
    int k = GetHyoki(&tbl->m_Inf[i], id, w);
    if (n + k > QFUZ_TOTALMAX) break;
    std::memcpy(out + n, w, static_cast<size_t>(k) * 2);
    n += k;
  }
  out[n] = 0;
  return n;
}

int QFuzokugo::GetHyokiTotal(const QFUZTBL *tbl, uint8_t *out) const {
  if (!tbl || !out) return 0;
  uint16_t w[QFUZ_TOTALMAX + 1];
  return WideToBytes(w, GetHyokiTotal(tbl, w), out);
}

// ---- Inflection

void QFuzokugo::PostProc(uint16_t g, uint16_t p, uint16_t endLen, uint16_t *s, uint16_t *len) const {
  // s holds the new ending followed by the old tail, and j is where the tail starts. The tail was
  // written for the source word, so its first kana may need changing for the target class p; g is
  // the part of the first auxiliary word.
  const uint16_t j = endLen;
  // Makes the string one unit longer, so the buffer must have room beyond the terminator.
  auto insert = [&](uint16_t unit) {
    for (uint16_t k = *len; k > j; --k) s[k] = s[k - 1];
    s[j] = unit;
    ++*len;
    s[*len] = 0;
  };
  auto remove = [&]() {
    for (uint16_t k = j; k < *len; ++k) s[k] = s[k + 1];
    --*len;
  };
  bool daRow = OneOf(p, {25, 49, 57, 65});
  bool ichidan = OneOf(p, {130, 158, 163, 174});
  switch (g) {
    case 37:
    case 195:
      // Past forms: the classes in daRow take voiced da (0x3060), the others ta (0x305F).
      if (j < *len) s[j] = daRow ? 0x3060 : 0x305F;
      break;
    case 38:
    case 46:
      if (daRow) {
        if (j < *len) s[j] = 0x3067;
      } else if (p == 182) {
        // Here the ending is already de (0x3067), so the te that follows is dropped: de + te
        // becomes de.
        if (endLen == 1 && s[0] == 0x3067 && j < *len && s[j] == 0x3066) remove();
      } else if (j < *len) {
        s[j] = 0x3066;
      }
      break;
    case 193:
      // These classes take you where others take u, so yo is inserted before u; in the other
      // direction the yo is removed. The cases below do the same with rareru and reru, and with
      // saseru and seru.
      if (OneOf(p, {130, 158, 163, 169, 174})) {
        if (j < *len && s[j] == 0x3046) insert(0x3088);
      } else if (j + 1 < *len && s[j] == 0x3088 && s[j + 1] == 0x3046) {
        remove();
      }
      break;
    case 194:
    case 198:
      if (ichidan) {
        if (j < *len && s[j] == 0x308C) insert(0x3089);
      } else if (j + 1 < *len && s[j] == 0x3089 && s[j + 1] == 0x308C) {
        remove();
      }
      break;
    case 197:
      if (ichidan) {
        if (j < *len && s[j] == 0x305B) insert(0x3055);
      } else if (j + 1 < *len && s[j] == 0x3055 && s[j + 1] == 0x305B) {
        remove();
      }
      break;
    default: break;
  }
}

// Hands out at most two strings, those of kind 1 first, then 3, then 2. m_pStr points into out's
// own m_Area, so a plain copy of the structure would still point at the original.
QELStatus QFuzokugo::GenOutput(QFGENBUF *out) const {
  out->m_nCount = 0;
  out->m_pStr[0] = out->m_pStr[1] = nullptr;
  for (uint16_t kind : {1, 3, 2}) {
    for (uint16_t i = 0; i < m_nGenCount && out->m_nCount < 2; ++i) {
      if (m_Gen[i].m_nKind != kind) continue;
      // A string starting with the wave dash 0x301C is passed over for the first place unless it
      // is the last candidate; it may still come second.
      if (out->m_nCount == 0 && m_Gen[i].m_Str[0] == 0x301C && i != m_nGenCount - 1) continue;
      uint16_t *dst = out->m_Area[out->m_nCount];
      std::memcpy(dst, m_Gen[i].m_Str, sizeof m_Gen[i].m_Str);
      out->m_pStr[out->m_nCount++] = dst;
    }
  }
  return out->m_nCount ? QS_Success : QS_NoData;
}

// Transfers the inflection of one word to another: analyses the reading, keeps the forms of its
// ending and the tail behind it, joins that tail to the matching endings of toHinshi, and keeps
// the results that the grammar accepts.
QELStatus QFuzokugo::GenOkuri(const uint16_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi,
                              uint16_t end, uint16_t toKind, uint16_t toHinshi, QFGENBUF *out) {
  if (!reading || !out) return QS_BadArgument;
  out->m_nCount = 0;
  out->m_pStr[0] = out->m_pStr[1] = nullptr;
  QTRMTBL trm;
  QELStatus st = GetTrmTbl(reading, stemLen, kind, hinshi, end, &trm);
  // Argument and setup errors are passed on; other failures, among them finding no candidate,
  // become QS_Failed.
  if (st == QS_BadArgument || st == QS_NotReady || st == QS_BadMode || st == QS_NoMemory) return st;
  if (st != QS_Success || trm.m_nCount == 0) return QS_Failed;
  // The list is sorted best first, so this is the farthest end; its end and right class tell
  // GetFuzTbl which path to retrace.
  const QTRMINF best = trm.m_Inf[0];
  QFUZTBL fuz;
  if (GetFuzTbl(reading, stemLen, kind, hinshi, best.m_nEnd, best.m_nRight, &fuz) != QS_Success ||
      fuz.m_nCount == 0)
    return QS_Failed;
  const QFUZINF ending = fuz.m_Inf[0];
  // Without an auxiliary word 255 is used, which matches no case in PostProc, so the string stays
  // as it is.
  const uint16_t g = fuz.m_nCount > 1 ? fuz.m_Inf[1].m_nPart : 255;
  // Form codes of the word's own ending.
  const QGDICINF *info = m_pDic->GetInfo();
  uint8_t forms[64];
  int nforms = 0;
  // A word without an ending, as with kind 13, gives no forms, and the result is then QS_NoData.
  if (ending.m_nKat != QFUZ_NONE) {
    int items = GetKatItemNum(info, ending.m_nKat);
    for (int i = 0; i < items && nforms < 64; ++i) {
      QKATITEM it;
      if (!GetKatItem(info, ending.m_nKat, i, &it)) break;
      bool seen = false;
      for (int k = 0; k < nforms; ++k) seen = seen || forms[k] == it.m_nForm;
      if (!seen) forms[nforms++] = it.m_nForm;
    }
  }
  // The tail after the ending, up to the end of the analysis.
  const uint16_t *w = m_Work[m_nCur];
  uint16_t from = static_cast<uint16_t>(stemLen + ending.m_nLen);
  m_nTailLen = 0;
  // The tail must be copied before the loop below: ChkTrm runs a new analysis that overwrites the
  // work strings. With stem 2, ending 1 and end 5, units 3 and 4 are taken.
  for (uint16_t i = from; i < best.m_nEnd && i < m_nLen; ++i) m_Tail[m_nTailLen++] = w[i];
  m_Tail[m_nTailLen] = 0;

  m_nGenCount = 0;
  for (int f = 0; f < nforms && m_nGenCount < QFUZ_GENMAX; ++f) {
    QWRDTBL k;
    QELStatus s = m_pDic->SrcKatK(toHinshi, forms[f], &k);
    // A full result table still holds usable endings, so QS_BufferTooSmall is accepted.
    if (s != QS_Success && s != QS_BufferTooSmall) continue;
    for (uint16_t e = 0; e < k.m_nCount && m_nGenCount < QFUZ_GENMAX; ++e) {
      uint16_t cand[2 * QFUZ_LAYERS + 4];
      int n = m_pDic->GetKatStr(k.m_Wrd[e].m_nOff, cand);
      if (n < 0 || n + m_nTailLen > QFUZ_STRMAX) continue;
      std::memcpy(cand + n, m_Tail, static_cast<size_t>(m_nTailLen) * 2);
      uint16_t len = static_cast<uint16_t>(n + m_nTailLen);
      cand[len] = 0;
      PostProc(g, toHinshi, static_cast<uint16_t>(n), cand, &len);
      if (len > QFUZ_STRMAX || len == 0) continue;
      cand[len] = 0;
      // The candidate has no stem, hence stem length 0. It must parse as an ending of toHinshi
      // plus auxiliary words up to exactly len, with any right class.
      if (ChkTrm(cand, 0, toKind, toHinshi, len, 0) != QS_Success) continue;
      auto &gen = m_Gen[m_nGenCount++];
      // Taken from the counters ChkTrm has just filled: one path with attribute 2 makes the
      // candidate kind 2, otherwise one with attribute 1 makes it kind 3.
      gen.m_nKind = m_nCnt[0] ? 2 : m_nCnt[1] ? 3 : 1;
      gen.m_nLen = len;
      std::memcpy(gen.m_Str, cand, static_cast<size_t>(len + 1) * 2);
    }
  }
  return GenOutput(out);
}

QELStatus QFuzokugo::GenOkuri(const uint8_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi,
                              uint16_t end, uint16_t toKind, uint16_t toHinshi, QFGENBUF *out) {
  if (!reading || !out) return QS_BadArgument;
  uint16_t wide[QFUZ_LAYERS + 1];
  if (ToWide(reading, wide) <= 0) return QS_EmptyInput;
  return GenOkuri(wide, Half(stemLen), kind, hinshi, Half(end), toKind, toHinshi, out);
}

// Lists the endings of a word class in one form straight from the dictionary, with no reading and
// no analysis.
QELStatus QFuzokugo::GenBasic(uint16_t hinshi, uint16_t form, QFGENBUF *out) {
  if (!out) return QS_BadArgument;
  out->m_nCount = 0;
  out->m_pStr[0] = out->m_pStr[1] = nullptr;
  QELStatus st = Sync();
  if (st != QS_Success) return st;
  const QGDICINF *info = m_pDic->GetInfo();
  m_nGenCount = 0;
  QWRDTBL k;
  // Cleared by hand because a form above 255 skips the search, and the loop below would then read
  // an unset count.
  k.m_nCount = 0;
  if (form <= 0xFF) m_pDic->SrcKatK(hinshi, static_cast<uint8_t>(form), &k);
  for (uint16_t e = 0; e < k.m_nCount && m_nGenCount < QFUZ_GENMAX; ++e) {
    uint16_t str[128];
    int n = m_pDic->GetKatStr(k.m_Wrd[e].m_nOff, str);
    if (n < 0 || n > QFUZ_STRMAX) continue;
    // Zeroed so that an entry whose first item cannot be read counts as kind 1.
    QKATITEM it{};
    GetKatItem(info, k.m_Wrd[e].m_nOff, 0, &it);
    auto &gen = m_Gen[m_nGenCount++];
    gen.m_nKind = (it.m_nAttr & 2) ? 2 : (it.m_nAttr & 1) ? 3 : 1;
    gen.m_nLen = static_cast<uint16_t>(n);
    std::memcpy(gen.m_Str, str, static_cast<size_t>(n) * 2);
    gen.m_Str[n] = 0;
  }
  // When no ending exists, a single empty string is returned with success, so the caller can use
  // the stem as it is.
  if (k.m_nCount == 0) {
    m_Gen[0].m_nKind = 1;
    m_Gen[0].m_nLen = 0;
    m_Gen[0].m_Str[0] = 0;
    m_nGenCount = 1;
  }
  return GenOutput(out);
}
