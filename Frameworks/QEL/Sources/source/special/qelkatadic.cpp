#include "qelkatadic.h"

#include "qeldichdr.h"
#include "qeldict.h"
#include "qelrec.h"
#include "qelshareif.h"
#include "qelstr.h"
#include "qelvdrec.h"
#include "qelyomi.h"

namespace {

constexpr int kKeyMax = VKEY_MAX;  // units of the typed reading read
constexpr int kWindow = 10;        // typed characters a variant is built from
constexpr int kVarMax = 2 * kWindow + 1;
constexpr uint32_t kCandId = 0x10;
constexpr uint8_t kCandFlags = 0x40;  // flags word 0x4000

// Kind bits of a covered length.
enum : uint8_t { kHira = 1, kKata = 2, kKanji = 4, kOther = 8 };

// Kana after which a long-vowel mark is tried.
const char16_t kLongVowelSet[] = u"ぁぃかがきぎさざしじただなにはばぱひびぴまみゃやゅょらりわ";

bool In(const char16_t *set, uint16_t c) {
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

uint8_t KindOf(const QRecord *r) {
  if (r->IsShortHyoki()) {
    switch (r->GetHyoki()[0]) {
      case QREC_HYOKI_HIRA: return kHira;
      case QREC_HYOKI_KATA: return kKata;
      default: return kOther;
    }
  }
  return r->IsKanjiHyoki() ? kKanji : kOther;
}

// The short notation code of a record, -1 for any other notation.
int CodeOf(const QRecord *r) { return r->IsShortHyoki() ? r->GetHyoki()[0] : -1; }

// A variant of the typed reading, with the typed length at each variant length (-1 inside
// a character that became several).
struct Variant {
  uint16_t text[kVarMax + 2];
  int len = 0;
  int typed[kVarMax + 2];
  int changed = 0;  // typed length through the first changed character; 0: no change

  Variant() {
    for (int &t : typed) t = -1;
    typed[0] = 0;
    text[0] = 0;
  }
  void Put(uint16_t c) {
    if (len < kVarMax) text[len++] = c;
    text[len] = 0;
  }
  // The typed characters up to consumed map onto the variant so far; a change among them
  // sets the first changed length.
  void Step(int consumed, bool change) {
    typed[len] = consumed;
    if (change && !changed) changed = consumed;
  }
  uint16_t Last() const { return len ? text[len - 1] : 0; }
};

// Working data of one call.
class Run {
 public:
  Run(QRecList *list, const uint16_t *key, int n) : m_pList(list), m_pKey(key), m_nLen(n) {}

  void Survey() {
    for (uint8_t &m : m_Mask) m = 0;
    for (QRecord *r = m_pList->GetFirst(); r; r = r->GetNext())
      if (r->GetKeyLen() <= kKeyMax) m_Mask[r->GetKeyLen()] |= KindOf(r);
  }
  void Endings();
  void OmittedLongVowel();
  void Variants();

  void SetMain(QDictionary *dic) { m_pMain = dic; }
  QELStatus Result() const { return m_nResult; }

 private:
  void Append(int covered, uint8_t code) {
    QVdEntry e;
    const uint8_t grm = VGRM_NOUN;
    if (!e.Add(&code, 1, kCandId, &grm, 1, nullptr, 0, kCandFlags)) return;
    if (e.Append(m_pList, VDIC_KANA, static_cast<uint16_t>(covered)) == QS_Success && m_nResult == QS_NotFound)
      m_nResult = QS_Success;
  }
  // A search status: a failure replaces the result unless a longer key was reported.
  void Note(QELStatus st) {
    if (st != QS_Success && st != QS_NotFound && st != QS_LongerKey && m_nResult != QS_LongerKey) m_nResult = st;
  }
  // Whether a longer key begins with text; records 211.
  bool Longer(const uint16_t *text) {
    if (m_pMain->FindCheck(3, text) != QS_LongerKey) return false;
    m_nResult = QS_LongerKey;
    return true;
  }
  // The leading characters of text that the main dictionary's keys can hold (characters
  // with reading codes): no key has a character beyond them.
  int Encodable(const uint16_t *text, int len) const {
    const QDicHeader *h = m_pMain->GetHeader();
    if (!h || (h->m_nKeyCode != QKC_YMS && h->m_nKeyCode != QKC_TRIE_YMS)) return len;
    int n = 0;
    while (n < len && WcToYc(text[n]) != YMS_NONE) ++n;
    return n;
  }
  void Walk(const Variant &v, char step);
  bool Build(char step, Variant *v) const;

  QRecList *m_pList;
  const uint16_t *m_pKey;
  int m_nLen;
  uint8_t m_Mask[kKeyMax + 1] = {};
  QDictionary *m_pMain = nullptr;
  QELStatus m_nResult = QS_NotFound;
};

// Plural and long-vowel endings on a katakana word the list already holds.
void Run::Endings() {
  for (int i = 4; i <= m_nLen; ++i) {
    const uint16_t c = m_pKey[i - 1], p = m_pKey[i - 2];
    const bool ending = (c == u'す' && (p == u'く' || p == u'ふ' || p == u'ぷ')) ||
                        (c == u'ー' && In(kLongVowelSet, p)) ||
                        (c == u'ず' && !In(u"くすずとふぷ", p));
    if (!ending || (m_Mask[i] & kKata)) continue;
    if ((m_Mask[i - 1] & kKata) && !(m_Mask[i - 1] & (kHira | kKanji))) Append(i, QREC_HYOKI_KATA);
  }
}

// A trailing long vowel left out: the prefix with ー appended is a katakana word.
void Run::OmittedLongVowel() {
  QRecList look;
  for (int i = 2; i <= 9 && i + 1 <= m_nLen; ++i) {
    if (!In(kLongVowelSet, m_pKey[i]) || (m_Mask[i + 1] & kKata)) continue;
    uint16_t text[kWindow + 2];
    for (int k = 0; k <= i; ++k) text[k] = m_pKey[k];
    text[i + 1] = 0;
    if (Encodable(text, i + 1) < i + 1 || !Longer(text)) return;
    text[i + 1] = u'ー';
    text[i + 2] = 0;
    if (look.Initialize(1, text, static_cast<uint16_t>(i + 2)) != QS_Success) return;
    QELStatus st = m_pMain->FindRecords(&look);
    Note(st);
    if (st != QS_Success) continue;
    for (QRecord *r = look.GetFirst(); r; r = r->GetNext())
      if (CodeOf(r) == QREC_HYOKI_KATA && r->GetKeyLen() == i + 2) Append(i + 1, QREC_HYOKI_KATA);
  }
}

// The variant of a step (a to e) of the first typed characters; false when nothing changed.
bool Run::Build(char step, Variant *v) const {
  const int m = m_nLen < kWindow ? m_nLen : kWindow;
  for (int i = 0; i < m;) {
    const uint16_t c = m_pKey[i], p = i ? m_pKey[i - 1] : 0, nx = i + 1 < m ? m_pKey[i + 1] : 0;
    int used = 1;
    bool change = true;
    switch (step) {
      case 'a':  // バ row to ヴ
        switch (c) {
          case u'ば': v->Put(u'ゔ'); v->Put(u'ぁ'); break;
          case u'び':
            v->Put(u'ゔ');
            if (!In(u"ゃゅょ", nx)) v->Put(u'ぃ');
            break;
          case u'ぶ': v->Put(u'ゔ'); break;
          case u'べ': v->Put(u'ゔ'); v->Put(u'ぇ'); break;
          case u'ぼ': v->Put(u'ゔ'); v->Put(u'ぉ'); break;
          default: v->Put(c); change = false;
        }
        break;
      case 'b':  // ヴ to バ row
        if (c == u'ゔ' || c == u'ヴ') {
          static const char16_t small[] = u"ぁぃぅぇぉ", plain[] = u"ばびぶべぼ";
          int k = 0;
          while (small[k] && small[k] != nx) ++k;
          if (small[k]) {
            v->Put(plain[k]);
            used = 2;
          } else {
            v->Put(In(u"ゃゅょ", nx) ? u'び' : u'ぶ');
          }
        } else {
          v->Put(c);
          change = false;
        }
        break;
      case 'c': {  // small-vowel and long-vowel variants
        uint16_t to = c;
        if (i > 0) {
          if (c == u'ぃ' && p == u'う') to = u'い';
          else if (c == u'い' && p == u'う') to = u'ぃ';
          else if (c == u'い' && p == u'ぇ') to = u'ー';
          else if (c == u'ぇ' && p == u'う' && nx == u'あ') to = u'え';
          else if (c == u'え' && p == u'う' && nx == u'あ') to = u'ぇ';
          else if (c == u'ー' && In(u"ぇえで", p)) to = u'い';
          else if (c == u'ー' && In(u"どぼょ", p)) to = u'う';
        }
        v->Put(to);
        change = to != c;
        break;
      }
      case 'd':  // dashes for the long-vowel mark
        if (c == 0x2212 || c == 0xFF0D || ((c == 0x301C || c == 0xFF5E) && v->Last() != u'じ')) {
          v->Put(u'ー');
        } else {
          v->Put(c);
          change = false;
        }
        break;
      default:  // 'e': repeated long vowels
        if (c == u'ー' || c == 0x301C || c == 0xFF5E) {
          if (v->Last() == u'ー') {
            v->typed[v->len] = i + 1;
            if (!v->changed) v->changed = i + 1;
            i += 1;
            continue;
          }
          v->Put(u'ー');
        } else {
          v->Put(c);
        }
        change = false;
        break;
    }
    i += used;
    v->Step(i, change);
  }
  return v->changed != 0;
}

// The variant's prefixes in the main dictionary, longest first, as candidates of the typed
// lengths they cover.
void Run::Walk(const Variant &v, char step) {
  const int n = Encodable(v.text, v.len);
  if (n == 0) return;
  if (n == v.len) Longer(v.text);
  QRecList look;
  if (look.Initialize(3, v.text, static_cast<uint16_t>(n)) != QS_Success) return;
  QELStatus st = m_pMain->FindRecords(&look);
  Note(st);
  if (st != QS_Success) return;
  const bool kataOnly = step <= 'c';
  for (QRecord *r = look.GetFirst(); r; r = r->GetNext()) {
    const int code = CodeOf(r);
    if (code != QREC_HYOKI_KATA && (kataOnly || code != QREC_HYOKI_HIRA)) continue;
    const int covered = r->GetKeyLen();
    if (covered > v.len || v.typed[covered] < 0) continue;
    const int h = v.typed[covered];
    if (h < v.changed || (step == 'c' && h < 3)) break;
    const uint8_t bit = code == QREC_HYOKI_KATA ? kKata : kHira;
    if (!(m_Mask[h] & bit)) Append(h, static_cast<uint8_t>(code));
  }
}

void Run::Variants() {
  for (char step : {'a', 'b', 'c', 'd', 'e'}) {
    Variant v;
    if (Build(step, &v)) Walk(v, step);
  }
}

}  // namespace

QELStatus QKatakanaDic::FindRecords(QRecList *list) {
  uint16_t key[kKeyMax + 1];
  const int n = VdListKey(list, key);
  if (n == 0) return QS_NotFound;
  const uint32_t refuse = QCT_UPPER | QCT_LOWER | QCT_DIGIT | QCT_PUNCT | QCT_COMMA | QCT_PERIOD | QCT_KINSOKU1 |
                          QCT_KINSOKU2;
  if (GetWcType(key[0]) & refuse) return QS_NotFound;
  Run run(list, key, n);
  run.Survey();
  run.Endings();
  QDictionary *main = g_ShareMgrIf ? g_ShareMgrIf->GetObjectMainDic() : nullptr;
  if (main) {
    run.SetMain(main);
    run.OmittedLongVowel();
    run.Variants();
  }
  return run.Result();
}
