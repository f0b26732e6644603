// Postal search: mounts one postal dictionary and answers searches by notation, reading,
// postal code and address code with address lists; turns nodes into address forms and
// splits an address text into its units. Works on Shift_JIS text and Yms readings.
//
// A notation or reading is matched as a chain of units from the prefecture down: every
// stored key that is a prefix of the rest of the text is a candidate (with the district
// suffixes 都 道 府 県 郡 市 区 町 村 matched against the units' name types), candidates
// must descend from the units matched before them, and the match that leaves the least
// text over wins.
#ifndef QELPOSTDIC_H
#define QELPOSTDIC_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "qelpostadr.h"
#include "qelpostfile.h"
#include "qelpostmgr.h"

enum : int { kPostKeyMax = 512 };  // key buffers; keys hold at most 511 bytes

// The full-width forms that Windows' code page gives some JIS X 0208 characters, as the
// Mac Japanese mapping spells them: the writer stores keys so, and keys typed on either
// system find the same entries.
constexpr uint16_t PostMacForm(uint16_t c) {
  switch (c) {
    case 0xFF0D: return 0x2212;  // －
    case 0xFF5E: return 0x301C;  // ～
    case 0x2225: return 0x2016;  // ‖
    case 0xFFE0: return 0x00A2;  // ¢
    case 0xFFE1: return 0x00A3;  // £
    case 0xFFE2: return 0x00AC;  // ¬
    default: return c;
  }
}

// A unit a search found: the fields of its address-list node.
struct PostCand {
  uint8_t code[8];
  uint32_t score;
  uint32_t bits;
};

class PostDic : public StatusObject {
 public:
  PostDic();
  ~PostDic() override;

  uint32_t Mount(const char *path);
  uint32_t Unmount();
  bool IsMounted() const { return m_szPath[0] != 0; }

  // Modes 16, 17, 32, 33, 48 take a zero-terminated Shift_JIS key; 64, 65, 66 an 8-byte
  // address code. A new list owned by the caller, or null (the status tells why).
  XQVAdrList *Search(int mode, const void *key);
  uint32_t SeparateAdr(AddressTray *tray, const char *address);

  uint32_t GetAdrNode(XQVAdrData *data, XQVAdrCode *node);
  uint32_t GetAdrPath(XQVAdrData *data, XQVAdrCode *node, int mode);
  uint32_t GetTodoufukenName(XQVAdrData *data, int n);
  uint32_t HyoukiStrCopy(char *dst, int type);  // dst: at least 32 bytes
  uint32_t YomiStrCopy(char *dst, int type);
  uint32_t SetTodoufukenFlag(const uint8_t *set);
  uint32_t GetTodoufukenFlag(uint8_t *set);
  int IsReduceCode(int n) const;

  uint32_t GetDicVersion(char *out);     // "2.00"; 6 bytes
  uint32_t GetDate(char *out, int item); // items 4, 19, 20: YYYYMMDD; 9 bytes
  uint32_t GetHeaderInfo(void *dst, int item);

  static uint32_t MakeScore(const uint8_t *code, int weight) { return MakeScoreXQVAC(code, weight); }
  static uint32_t MakeUU7Info(const uint8_t *code) { return MakeUU7InfoXQVAC(code); }
  static int GetRelation(const uint8_t *a, const uint8_t *b) { return GetRelationXQVAC(a, b); }

  // Notation key as the search makes it (kana to katakana, variant kanji, connectors,
  // spaces, spelling variants, digits to kanji numerals): its length, 0 when empty.
  // dst holds kPostKeyMax bytes. The dictionary writer keys its notations the same way.
  static int MakeHyoukiKey(const uint8_t *src, int len, uint8_t *dst);
  // Reading key from Shift_JIS kana: Yms, folded (FoldYomiKey); its length, 0 when empty.
  static int MakeYomiKey(const uint8_t *src, int len, uint8_t *dst);
  // Folds a Yms reading key in place: long marks and waves to minus, small kana to large,
  // wi we wo to i e o, lower-case letters to upper case.
  static void FoldYomiKey(uint8_t *yms, int len);
  // Spelling variants of a Shift_JIS key, in place.
  static void YureConvert(uint8_t *text, int len);

  // List algebra.
  static XQVAdrList *MergeList(XQVAdrList *a, XQVAdrList *b);
  XQVAdrList *Check_AdrList(XQVAdrList *parents, XQVAdrList *candidates);
  XQVAdrList *ReduceChildCode(XQVAdrList *list);
  XQVAdrList *Duplicate_XQVAdrList(XQVAdrList *list);

  QelDicManager *Manager() { return m_pMgr; }

 private:
  struct Rec;
  struct RecMemo;
  struct RecSet;
  XQVAdrList *SearchHyouki(const uint8_t *key);
  void SearchHyouki_1stCall(const uint8_t *key, int len);
  XQVAdrList *SearchYomi(const uint8_t *key);
  // parents: the units matched so far (np of them, sorted by code), null at the start.
  void Search_Recursive(const uint8_t *r, int rlen, const PostCand *parents, int np, bool yomi);
  // Units whose keys end r[0..k) (whole, or but for a district suffix), sorted by code,
  // into out; with parents, those below one of them, as Check_AdrList keeps them.
  void Search_Sub(const uint8_t *r, int k, RecSet &set, bool yomi, const PostCand *parents, int np,
                  std::vector<PostCand> &out);
  XQVAdrList *SearchPostCode(const uint8_t *key);
  XQVAdrCode *Search_AdrCode(const uint8_t *code);
  XQVAdrList *SearchParent(const uint8_t *code);
  XQVAdrList *SearchChildren(const uint8_t *code);
  int ReadTray(QelWordTray *tray, bool kinds, Rec **out);
  bool AllHavePostCode(const PostCand *units, int n);
  QelWordTray *LookupDistrict(const uint8_t *code);
  void ResetBest();
  // The best match as a new list (null: nothing matched, or no memory; the status tells).
  XQVAdrList *TakeBest();
  // Records of the prefix look-up at r: kept for the running search when r is a tail of
  // its key, else made in *own.
  RecSet *TailRecs(const uint8_t *r, int rlen, bool yomi, RecSet *own);
  void ResetMemo(const uint8_t *key, int len);

  QelDicManager *m_pMgr = nullptr;
  uint8_t m_aAvail[6] = {};
  uint8_t m_aSelect[6] = {};
  char m_szPath[kQelPathLen] = {};
  // The best match of the running search: its units, made a list when the search ends.
  std::vector<PostCand> m_aBest, m_aBestAlt;
  bool m_bHaveBest = false;
  uint16_t m_nCurRest = 0;
  uint16_t m_nBestRest = 0;
  XQVAdrData m_Work = {};
  uint8_t *m_pKey1 = nullptr;  // kPostKeyMax bytes each
  uint8_t *m_pKey2 = nullptr;
  bool m_bYomi = false;       // readings can be searched
  bool m_bShortCode = false;  // three- and five-digit postal codes
  bool m_bOldCode = false;    // records carry old postal codes
  bool m_bKana = false;       // kana suffixes and kana aza words
  int m_nVersion = 2;
  bool m_bDone = false;       // the running search matched the whole key
  long m_nBudget = 0;         // recursive steps left to the running search
  RecMemo *m_pMemo = nullptr;  // look-ups of the running search, by key tail
};

// Variant kanji (in place); 1 when anything changed.
int KanjiConvert(uint8_t *text, int len);
uint16_t KanjiConvChar(uint16_t code);
// Value of a kanji numeral (digit or unit), or -1.
int KanjiCharToInt(uint16_t code);
// Runs of full-width digits to kanji numerals; dst holds kPostKeyMax bytes (at most 511
// are written, then a zero). 1 when a digit was converted.
int NumberStrToKanjiStr(uint8_t *dst, const uint8_t *text, int len);
// Runs of kanji numerals to full-width digits; dst as above.
int KanjiStrToNumberStr(uint8_t *dst, const uint8_t *text, int len);
// Reads a kanji numeral; the position after it, or null when text does not begin with one.
const uint8_t *KanjiStrToULong(uint32_t *out, const uint8_t *text, int len);

// The engine status of a postal status code (999 for a code without one).
int32_t PostRetValConvert(uint32_t status);

// Internal C-style interface over PostDic (Shift_JIS, internal status codes); each answers
// 1, null or 0 for a missing handle or list.
PostDic *PostDic_Create();
void PostDic_Delete(PostDic *dic);
uint32_t PostDic_Mount(PostDic *dic, const char *path);
uint32_t PostDic_Unmount(PostDic *dic);
XQVAdrList *PostDic_Search(PostDic *dic, int mode, const void *key);
uint32_t PostDic_GetAdrNode(PostDic *dic, XQVAdrData *data, XQVAdrCode *node);
uint32_t PostDic_GetAdrPath(PostDic *dic, XQVAdrData *data, XQVAdrCode *node, int mode);
uint32_t PostDic_SetTodoufukenFlag(PostDic *dic, const uint8_t *set);
uint32_t PostDic_GetTodoufukenFlag(PostDic *dic, uint8_t *set);
uint32_t PostDic_SeparateAdr(PostDic *dic, AddressTray *tray, const char *address);
uint32_t PostDic_GetStatus(PostDic *dic);
int PostDic_GetRelation(const uint8_t *a, const uint8_t *b);
XQVAdrList *XQVAdrList_Create();
void XQVAdrList_Delete(XQVAdrList *list);
XQVAdrCode *XQVAdrList_GetNthCode(XQVAdrList *list, uint32_t n);
uint32_t XQVAdrList_GetNum(XQVAdrList *list);

#endif
