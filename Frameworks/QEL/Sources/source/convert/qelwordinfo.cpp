// Dictionary words of the lattice.
#include "qelwordinfo.h"

#include <cstring>

#include "qelword.h"

namespace {

// Keeps the dictionary words that share one lattice entry, together with the grammar they have in
// common. An entry starts with one word from SetData, held in m_pWord; AddData moves the views of
// another entry into it and switches to the array m_ppWord. The connection tests work on the
// grammar values and may change or remove the candidates handed to them, while the guidance and
// flag tests ask the views. The tree function at the end uses IsMatch and AddData to fold a new
// word into an equal child.
constexpr uint16_t kGrow = 6;

bool IsNounClass(uint8_t c) { return (c >= '0' && c <= '4') || c == '7' || c == '8' || c == 'H'; }

}  // namespace

QWordInfo::~QWordInfo() { Clear(); }

void QWordInfo::Clear() {
  if (m_ppWord) {
    // Lent views are left to their owner, but the pointer array belongs to the entry and is freed
    // in either case.
    if (m_bOwned) {
      for (uint16_t i = 0; i < m_nWordNum; ++i) {
        if (m_ppWord[i]) m_ppWord[i]->ClearYorei();
        delete m_ppWord[i];
      }
    }
    QDeletePtr(m_ppWord);
    m_ppWord = nullptr;
    m_nCapacity = 0;
  } else if (m_pWord && m_bOwned) {
    m_pWord->ClearYorei();
    delete m_pWord;
  }
  m_pWord = nullptr;
  m_nWordNum = 0;
  m_bOwned = true;
}

void QWordInfo::Init() {
  Clear();
  m_nKeyLen = 0;
  dicNo = m_nClass = 0;
  hinCode = 0;
  gFlags = gFlags2 = 0;
  m_nHinNum = m_nGaiNum = 0;
  std::memset(m_nHinshi, 0, sizeof m_nHinshi);
  std::memset(m_nGainen, 0, sizeof m_nGainen);
}

QELStatus QWordInfo::SetData(QWord *word, const QGrmInf &grm, bool owned) {
  // This deletes the views owned so far, so word must not be one of them.
  Init();
  m_pWord = word;
  m_bOwned = owned;
  m_nWordNum = word ? 1 : 0;
  // Without a word the key length and dictionary number stay 0, but the grammar below is still
  // taken over.
  if (word) {
    m_nKeyLen = word->GetKeyLen();
    dicNo = static_cast<uint8_t>(word->GetWordId() >> 24);
  }
  m_nClass = grm.m_nClass;
  hinCode = grm.m_nHinNum ? grm.m_nHinshi[0] : 0;
  gFlags = grm.m_nValue;
  gFlags2 = grm.m_nValue2;
  // The counts are held to 8, the bound the loops over these arrays use.
  m_nHinNum = grm.m_nHinNum > 8 ? 8 : grm.m_nHinNum;
  m_nGaiNum = grm.m_nGaiNum > 8 ? 8 : grm.m_nGaiNum;
  std::memcpy(m_nHinshi, grm.m_nHinshi, sizeof m_nHinshi);
  std::memcpy(m_nGainen, grm.m_nGainen, sizeof m_nGainen);
  return QS_Success;
}

int QWordInfo::IsMatch(const QWordInfo *o) const {
  if (!o || o->m_nKeyLen != m_nKeyLen || o->hinCode != hinCode || o->gFlags != gFlags) return 0;
  // The test is one-sided: an entry with dicNo 0x81 rejects 0x01, but one with 0x01 accepts 0x81.
  // The class is not compared, so the caller has to check it.
  if ((dicNo & 0x80) && o->dicNo != dicNo) return 0;
  return 1;
}

QELStatus QWordInfo::AddData(QWordInfo *o) {
  if (!o || o == this) return QS_BadArgument;
  uint16_t n = o->m_ppWord ? o->m_nWordNum : (o->m_pWord ? 1 : 0);
  if (!n) return QS_Success;
  uint16_t mine = m_ppWord ? m_nWordNum : (m_pWord ? 1 : 0);
  if (o->m_bOwned != m_bOwned) {
    if (mine) return QS_BadArgument;  // one array cannot hold owned and lent views
    // An entry without views takes over the ownership kind of the source.
    m_bOwned = o->m_bOwned;
  }
  // A single word in m_pWord also needs the array now. Capacity grows in steps of 6: 1 + 1 views
  // get room for 6, and 6 + 1 get room for 12.
  if (!m_ppWord || mine + n > m_nCapacity) {
    uint16_t cap = static_cast<uint16_t>(m_nCapacity ? m_nCapacity : 0);
    while (cap < mine + n) cap = static_cast<uint16_t>(cap + kGrow);
    auto **grown = static_cast<QWord **>(QNewPtr(sizeof(QWord *) * cap));
    // No view has moved yet, so both entries still hold what they had.
    if (!grown) return QS_NoMemory;
    if (m_ppWord) {
      std::memcpy(grown, m_ppWord, sizeof(QWord *) * mine);
      QDeletePtr(m_ppWord);
    } else if (m_pWord) {
      grown[0] = m_pWord;
    }
    m_ppWord = grown;
    m_pWord = nullptr;
    m_nCapacity = cap;
  }
  if (o->m_ppWord) {
    std::memcpy(m_ppWord + mine, o->m_ppWord, sizeof(QWord *) * n);
    QDeletePtr(o->m_ppWord);
    o->m_ppWord = nullptr;
    o->m_nCapacity = 0;
  } else {
    m_ppWord[mine] = o->m_pWord;
  }
  // The source gives up its views, so that its own Clear cannot delete them a second time.
  o->m_pWord = nullptr;
  o->m_nWordNum = 0;
  m_nWordNum = static_cast<uint16_t>(mine + n);
  return QS_Success;
}

QWord *QWordInfo::GetWord(uint16_t i) const {
  // In the single form the index is ignored, so every i gives the one word; callers that need a
  // range check must make it themselves.
  if (!m_ppWord) return m_pWord;
  return i < m_nWordNum ? m_ppWord[i] : nullptr;
}

template <class F>
bool QWordInfo::AllViews(F f) const {
  uint16_t n = m_ppWord ? m_nWordNum : (m_pWord ? 1 : 0);
  for (uint16_t i = 0; i < n; ++i) {
    QWord *w = GetWord(i);
    // A null view makes the test fail here, whereas AnyView skips it.
    if (!w || !f(w)) return false;
  }
  return true;  // also with no views
}

template <class F>
bool QWordInfo::AnyView(F f) const {
  uint16_t n = m_ppWord ? m_nWordNum : (m_pWord ? 1 : 0);
  for (uint16_t i = 0; i < n; ++i) {
    QWord *w = GetWord(i);
    if (w && f(w)) return true;
  }
  return false;
}

int QWordInfo::IsConnect(const QWord *word) const {
  // Only class 'Z' restricts the following word. Its value 1 to 4 picks the flag the word must
  // carry: 2 asks for 0x400, which is QWF_CONNECT2.
  if (m_nClass != 'Z') return 1;
  if (!word || gFlags < 1 || gFlags > 4) return 0;
  static const uint16_t permit[4] = {0x800, 0x400, 0x200, 0x100};
  return (word->GetFlag() & permit[gFlags - 1]) ? 1 : 0;
}

int QWordInfo::IsConnect(QGrmInf *next) const {
  if (!next) return 0;
  const uint8_t c = m_nClass, d = next->m_nClass;
  const uint32_t v = gFlags, w = gFlags2, u = next->m_nValue;
  if (IsNounClass(c)) return (v & 8) && d == '^' && u == 1;
  if (c == 'Z') return 1;
  if (c == 'A' || (c >= 'B' && c <= 'F')) {
    // The range check keeps the shift below within 32 bits. Value u asks for bit u - 1 of this
    // entry: u = 3 tests bit 2.
    if (d != (c == 'A' ? ']' : '^') || u < 1 || u > 32) return 0;
    return (v >> (u - 1) & 1) ? 1 : 0;
  }
  if (c == 'K' || c == 'L') {
    if (d != '_') return 0;
    const uint32_t prefix = 0x07000000;
    // If this entry carries prefix bits, the follower must share at least one of them; without
    // any, every follower passes this step.
    if ((w & prefix) && !(next->m_nValue2 & w & prefix)) return 0;
    const uint32_t n = v & 0xFF;
    // The top bit of u changes how its other bits are read. In the plain form n from 1 to 31 tests
    // bit n - 1. In the marked form the table gives the bit, so that n from 32 to 41 find a place
    // too: n = 32 tests 0x20, the plain bit of n = 6. An n not listed fails.
    if (u & 0x80000000u) {
      static const struct {
        uint8_t n;
        uint32_t bit;
      } special[] = {{5, 0x10},       {13, 0x1000},    {17, 0x10000},   {29, 0x10000000}, {30, 0x20000000},
                     {31, 0x40000000}, {32, 0x20},     {33, 0x80},      {34, 0x100},      {35, 0x2000},
                     {36, 0x8000},    {37, 0x20000},   {38, 0x40000},   {39, 0x100000},   {40, 0x200000},
                     {41, 0x1000000}};
      bool ok = false;
      for (auto &s : special)
        if (s.n == n) ok = (u & s.bit) != 0;
      if (!ok) return 0;
    } else if (n < 1 || n >= 32 || !(u >> (n - 1) & 1)) {
      return 0;
    }
    if (n >= 29 && n <= 31) {
      for (uint8_t i = 0; i < next->m_nHinNum && i < 8; ++i) {
        // The candidate itself is changed. The stepped code is odd and no longer matches, so a
        // repeated test does not raise it again.
        uint16_t &h = next->m_nHinshi[i];
        if (h == 232 || h == 234 || h == 236 || h == 238) ++h;
      }
    }
    return 1;
  }
  if (c == '[') {
    if ((d != 'K' && d != 'L') || v < 5 || v > 7) return 0;
    // Values 5, 6 and 7 set bits 24, 25 and 26 of the candidate. Once SetData has copied them into
    // gFlags2, the K and L branch above demands a shared prefix bit from the next follower.
    next->m_nValue2 |= 1u << (24 + (v - 5));
    return 1;
  }
  return 0;
}

int QWordInfo::IsConnect(QGiTbl *table) const {
  if (!table) return 0;
  if (table->m_nCount > QGI_MAXENTRY) table->m_nCount = QGI_MAXENTRY;
  // Going from the end, a removal shifts only entries already tested, so none is skipped. The
  // remaining ones keep their order, and the table is left with connectable entries only.
  for (int i = table->m_nCount - 1; i >= 0; --i) {
    if (IsConnect(&table->m_Inf[i])) continue;
    for (int k = i; k + 1 < table->m_nCount; ++k) table->m_Inf[k] = table->m_Inf[k + 1];
    --table->m_nCount;
  }
  return table->m_nCount ? 1 : 0;
}

int QWordInfo::IsKugiriSuppress() const {
  if (m_nClass == 'b') return 1;
  // Every word must have the value 1 in bits 2-3, as in result 0x04; an entry without words passes
  // too.
  return AllViews([](QWord *w) { return (w->GetYudoResult() >> 2 & 3) == 1; }) ? 1 : 0;
}

int QWordInfo::IsKugiriPriority() const {
  if (m_nClass == 'b') return 0;
  // One word with both bits set, as in 0x0C, is enough, and an entry without words answers 0.
  return AnyView([](QWord *w) { return (w->GetYudoResult() >> 2 & 3) == 3; }) ? 1 : 0;
}

int QWordInfo::IsRenbunSuppress() const {
  if (m_nClass == 'b') return 1;
  // Bit 4 says there is a wish and bit 7 gives its direction: 0x10 suppresses, 0x90 prefers.
  return AllViews([](QWord *w) { return (w->GetYudoResult() & 0x90) == 0x10; }) ? 1 : 0;
}

int QWordInfo::IsRenbunPriority() const {
  if (m_nClass == 'b') return 0;
  return AnyView([](QWord *w) { return (w->GetYudoResult() & 0x90) == 0x90; }) ? 1 : 0;
}

int QWordInfo::IsRendaku() const {
  return AllViews([](QWord *w) { return (w->GetFlag() & QWF_RENDAKU) != 0; }) ? 1 : 0;
}

int QWordInfo::IsTuika() const {
  return AllViews([](QWord *w) { return (w->GetFlag() & QWF_TUIKA) != 0; }) ? 1 : 0;
}

int QWordInfo::IsHcode(uint16_t a, uint16_t b) const {
  for (uint8_t i = 0; i < m_nHinNum && i < 8; ++i)
    if (m_nHinshi[i] == a || m_nHinshi[i] == b) return 1;
  return 0;
}

int QWordInfo::IsSanFlag() const { return IsNounClass(m_nClass) && (gFlags & 8) ? 1 : 0; }

int QWordInfo::IsKoyuMeishi() const { return m_nClass >= 64 && m_nClass <= 70 ? 1 : 0; }

int QWordInfo::IsAutoCorrect(uint16_t i) const {
  QWord *w = GetWord(i);
  return w && (w->GetFlag() & QWF_AUTOCORRECT) ? 1 : 0;
}

int QWordInfo::IsHiraHyoki(uint16_t i) const {
  QWord *w = GetWord(i);
  return w && w->GetHyokiForm() == QREC_HYOKI_HIRA ? 1 : 0;
}

int QWordInfo::IsKataHyoki(uint16_t i) const {
  QWord *w = GetWord(i);
  return w && w->GetHyokiForm() == QREC_HYOKI_KATA ? 1 : 0;
}

int QWordInfo::IsKanaHyoki(uint16_t i) const {
  QWord *w = GetWord(i);
  // A full notation gives 0xFF, as does a missing record, so one comparison rules both out.
  return w && w->GetHyokiForm() <= QREC_HYOKI_HAN ? 1 : 0;
}

int QWordInfo::IsKanjiHyoki(uint16_t i) const {
  QWord *w = GetWord(i);
  return w ? w->IsKanjiHyoki() : 0;
}

uint32_t QWordInfo::GetWordID(uint16_t i) const {
  QWord *w = GetWord(i);
  return w ? w->GetWordId() : 0;
}

uint16_t QWordInfo::GetYomLen(uint16_t i) const {
  QWord *w = GetWord(i);
  return w ? w->GetYomiLen() : 0;
}

uint16_t QWordInfo::GetHyoLen(uint16_t i) const {
  QWord *w = GetWord(i);
  return w ? w->GetHyokiLen() : 0;
}

uint16_t QWordInfo::GetYomStr(uint16_t *out, uint16_t i) const {
  QWord *w = GetWord(i);
  if (!out) return 0;
  uint16_t n = w ? w->GetYomiStr(out, 64) : 0;
  // Up to 64 units are copied and the copy has no terminator when full, so out needs room for 65
  // units.
  out[n] = 0;
  return n;
}

uint16_t QWordInfo::GetHyoStr(uint16_t *out, uint16_t i) const {
  QWord *w = GetWord(i);
  if (!out) return 0;
  uint16_t n = w ? w->GetHyokiStr(out, 64) : 0;
  out[n] = 0;
  return n;
}

uint16_t QWordInfo::GetGI(uint8_t *out, uint16_t size, uint16_t i) const {
  QWord *w = GetWord(i);
  uint16_t len = 0;
  // The length is asked for first; it is answered only if the byte read succeeds as well,
  // otherwise the result is 0.
  if (!w || !out || !size || w->GetGI(nullptr, 0, &len) != QS_Success) return 0;
  if (w->GetGI(out, size, nullptr) != QS_Success) return 0;
  return len;
}

uint16_t QWordInfo::GetYomiInfo(uint8_t *out, uint16_t i) const {
  QWord *w = GetWord(i);
  return w ? w->GetYomiInfo(out) : 0;
}

QELStatus QWordInfo::GetInfo(QWrdInf *out, uint16_t i) const {
  if (!out) return QS_BadArgument;
  // Needed because GetWord ignores the index while the entry holds a single word.
  if (i >= m_nWordNum) return QS_BadArgument;
  QWord *w = GetWord(i);
  if (!w) return QS_Failed;
  out->Clear();
  out->SetWordId(w->GetWordId());
  out->m_nYomiCode = w->GetYmc();
  uint16_t k = w->GetKeyLen(), y = w->GetYomiLen(), h = w->GetHyokiLen();
  // The lengths are stored in one byte each, so 300 becomes 255 instead of wrapping to 44.
  out->m_nKeyLen = static_cast<uint8_t>(k > 255 ? 255 : k);
  out->m_nYomiLen = static_cast<uint8_t>(y > 255 ? 255 : y);
  out->m_nHyokiLen = static_cast<uint8_t>(h > 255 ? 255 : h);
  out->m_nFlags = w->GetFlag();
  return QS_Success;
}

int QCvtTree::IsSameGrammer(QCNode *parent, QWordInfo *word) {
  // Only words of class 'b' are merged. A result of 1 means that a child has taken over the views
  // of word, which is then empty.
  if (!word || word->m_nClass != 'b') return 0;
  QCNode *pos = GetHeadPosition(parent);
  while (pos) {
    auto *child = static_cast<QWordInfo *>(GetNext(pos));
    if (!child || child == word) continue;
    if (child->m_nKeyLen > word->m_nKeyLen) continue;
    // Ending the search here relies on the children being ordered from the longest key to the
    // shortest.
    if (child->m_nKeyLen < word->m_nKeyLen) break;
    // The first match decides: if AddData refuses, for example because owned and lent views would
    // mix, no later child is tried.
    if (child->m_nClass == 'b' && child->IsMatch(word)) return child->AddData(word) == QS_Success ? 1 : 0;
  }
  return 0;
}
