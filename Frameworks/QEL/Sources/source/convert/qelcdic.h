// The dictionaries of one conversion context: mounted by the kind of their file, searched
// by reading, by notation and for synonyms, with the generated dictionaries, the concept
// and kanji-grade tables of the main dictionary, the date formats, and learning and
// usage-example registration into the user dictionary.
//
// Kinds 1 (main), 2 (user), 3 (expert), 4 (NLP main) and 6 (NLP expert) are shared through
// the engine-wide registry when there is one; synonym, Japanese-English and usage-distinction
// dictionaries belong to the manager alone. A dictionary whose file fails to open is never
// kept: MountDic answers the opening status and the slot stays free.
//
// The status word holds the result of the last search. Search results merge: every search
// starts at 212; a dictionary's answer other than 212 becomes the status unless the status
// is 211 already (a longer key exists), which then stays.
#ifndef QELCDIC_H
#define QELCDIC_H

#include <cstdint>

#include "QELStatus.h"
#include "qelcls.h"
#include "qeldatedic.h"
#include "qeldicmgr.h"
#include "qelkatadic.h"
#include "qelpunct.h"
#include "qelsharemgr.h"
#include "qelsjlpif.h"
#include "qelvdic.h"
#include "qelvrdic.h"

class QDateFmtTbl;
class QEnvMgr;
class QGaiTbl;
class QGknTbl;
class QRuiDic;
class QRuiList;
class QTkwDic;
class QWord;
struct QLrnInf;
struct QTkwOut;
struct QTkwPrmB;
struct QTkwPrmW;

class QDicMgr : public QDicMgrIf, public QClsLearnSrc {
 public:
  // Reading-search flags.
  enum : uint16_t {
    F_DIC = 0x001,       // selected slot's expert, user, main, slot-0 experts
    F_MAIN = 0x00E,      // main dictionary alone (without F_DIC)
    F_GEN = 0x070,       // generated dictionaries (0x10: with the user dictionary)
    F_GENUSER = 0x010,
    F_KATA = 0x080,
    F_TYPED = 0x100,
    F_UNKNOWN = 0x200,
    F_PUNCT = 0x400,
    F_RUI = 0x1000,      // synonym search
    F_WAEI = 0x2000,     // Japanese-English search
  };
  enum : uint16_t { kKeyMax = 64 };

  QDicMgr();
  ~QDicMgr() override;
  QDicMgr(const QDicMgr &) = delete;
  QDicMgr &operator=(const QDicMgr &) = delete;

  // Mounting. The environment form unmounts everything and mounts each dictionary path of
  // the environment with selector 0, answering the first failure (42 without environment).
  QELStatus MountDic(QEnvMgr *env);
  QELStatus MountDic(const char *path, uint16_t selector);
  QELStatus MountDic(const QDictId &identity, uint16_t selector) { return MountDic(identity.GetPath(), selector); }
  QELStatus UnmountDic(const char *path, uint16_t selector);
  QELStatus UnmountDic(const QDictId &identity, uint16_t selector) {
    return UnmountDic(identity.GetPath(), selector);
  }
  void UnmountAll();
  // Kind of a path: the registered or mounted object opened from it, else the file's kind.
  uint16_t GetDicType(const char *path) const;

  // Searches (QDicMgrIf).
  QELStatus FindCheckByYomi(uint16_t flags, uint16_t searchKind, const uint16_t *key, uint16_t keyLen) override;
  QELStatus SearchByYomi(uint16_t flags, QRecList &list, uint16_t maxLen) override;
  QELStatus SearchByYomi(uint16_t flags, uint16_t searchKind, const uint16_t *key, uint16_t keyLen, uint16_t maxLen,
                         QRecList &list);
  QELStatus SearchByHyoki(uint16_t flags, QRecList &list, uint16_t maxLen) override;
  QELStatus SearchByHyoki(uint16_t flags, uint16_t searchKind, const uint16_t *key, uint16_t keyLen, uint16_t maxLen,
                          QRecList &list);
  QELStatus FindCheckUserDic(uint16_t searchKind, const uint16_t *key) override;
  QELStatus FindRecordsUserDic(QRecList &list) override;
  QELStatus SearchComment(const uint16_t *key, uint16_t keyLen, QRecList &list);
  QELStatus Search(uint16_t flags, const uint16_t *key, uint16_t keyLen, QRuiList &list) override;
  QELStatus SearchTkwData(QTkwPrmW *prm, QTkwOut *out);
  QELStatus SearchTkwData(QTkwPrmB *prm, QTkwOut *out);
  QELStatus DeleteTkwData(QTkwOut *out);

  // Learning and registration into the user dictionary.
  QELStatus AddYorei(QWord *a, uint32_t relation, QWord *b);
  QELStatus AddYorei(QWord *word, uint32_t relation, uint32_t partnerId, uint16_t gainen, uint8_t classByte);
  QELStatus LearnWord(const QLrnInf *request);
  QELStatus LearnKugiri(const uint16_t *text, uint16_t len, uint16_t boundary);
  uint32_t GetPriority(uint8_t readingCode, uint32_t wordId) override;
  uint32_t GetPriority(const QLrnInf *request);
  uint32_t GetCurrentID() const;

  // Dictionary number of the selected slot's expert (0 without), or of a slot-0 expert
  // opened from a path.
  uint16_t GetDicID() override;
  uint16_t GetDicID(const char *path) const;
  uint16_t CountDic(uint16_t selector) const;
  int IsConnectMdic() const { return m_pMainDic != nullptr; }
  int IsConnectUdic() const { return m_pUserDic != nullptr; }
  void TempCloseDictionaries();
  void TempCloseUdic();
  // Rereads the SJLP dictionary's header and index when its file changed (0 without one).
  QELStatus RefreshDataOfMemory() { return m_pSjlpDic ? m_pSjlpDic->RefreshDataOfMemory() : QS_Success; }

  // Kept for callers of the older interface.
  QELStatus GetUdicWriteAccess() { return QS_Success; }
  void ReleaseUdicWriteAccess() {}
  QELStatus GetDicPath(uint16_t index, char *buffer, uint16_t size) const;
  QELStatus SetDicOrder(uint16_t flag, const uint16_t *order) const;

  void SetSelDS(uint16_t set) { m_nSelDS = set; }
  uint16_t GetSelDS() const { return m_nSelDS; }
  void SetDictionaryFlag(uint32_t flag) { m_KigouDic.m_Mask = flag; }

  QMainDic *GetMainDic() const { return m_pMainDic; }
  QUserDic *GetUserDic() const { return m_pUserDic; }
  QExptDicList &GetExptDicList() { return m_ExptDicList; }
  QGaiTbl *GetGaiTbl() const { return m_pGaiTbl; }
  QGknTbl *GetGknTbl() const { return m_pGknTbl; }
  QDateFmtTbl *GetDateFmtTbl() const { return m_pDateFmtTbl; }

 private:
  // Adopts a freshly opened or registered object into a slot; 11 when it cannot be registered.
  QELStatus Adopt(QCObject *object, uint16_t kind);
  void LoadTables();
  void Merge(QELStatus result);
  void SearchTyped(uint16_t flags, QRecList &list, uint16_t maxLen);
  bool DicGroupBlocked() const { return m_nSelDS > 9; }

  QMainDic *m_pMainDic = nullptr;
  QUserDic *m_pUserDic = nullptr;
  QSjlpDicIf *m_pSjlpDic = nullptr;  // kind 258
  QExptDicList m_ExptDicList;
  QVrtlDic m_VrtlDic;
  QUnknownDic m_UnknownDic;
  QNlpMainDic *m_pNlpMainDic = nullptr;
  QNlpExptDicList m_NlpExptDicList;
  QNlpVrtlDic m_NlpVrtlDic;
  QRuiDic *m_pRuiMainDic = nullptr;
  QRuiDic *m_pRuiExptDic = nullptr;
  QRuiDic *m_pWaeiMainDic = nullptr;
  QRuiDic *m_pWaeiExptDic = nullptr;
  QTkwDic *m_pTkwDic = nullptr;
  QGaiTbl *m_pGaiTbl = nullptr;
  QGknTbl *m_pGknTbl = nullptr;
  uint16_t m_nSelDS = 0;
  QKigouDic m_KigouDic;
  QDateFmtTbl *m_pDateFmtTbl = nullptr;
  QDateDic m_DateDic;
  QMuhenkanDic m_MuhenkanDic;
  QPunctDic m_PunctDic;
  QKatakanaDic m_KatakanaDic;
};

#endif
