// A foreign SJLP user dictionary (kind 258) as the conversion layer sees it. The reader
// lives in the management layer, which registers its maker here once; without a maker a
// kind-258 file cannot be mounted (202).
#ifndef QELSJLPIF_H
#define QELSJLPIF_H

#include <atomic>
#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"

class QRecList;

class QSjlpDicIf : public QCStatus {
 public:
  ~QSjlpDicIf() override = default;
  // 1 when the file was opened with exactly this byte path.
  virtual int IsMatch(const char *path) const = 0;
  // Mode 3: existence check of a UTF-16 reading (211, 0, 212, 45); else 42.
  virtual QELStatus FindCheck(uint16_t mode, const uint16_t *reading) = 0;
  // Records by the list's search kind and key.
  virtual QELStatus FindRecords(QRecList *list) = 0;
  virtual QELStatus TempClose() = 0;
  // Rereads header and index when the file changed on disk.
  virtual QELStatus RefreshDataOfMemory() = 0;
};

using QSjlpDicMaker = QSjlpDicIf *(*)(const char *path);

inline std::atomic<QSjlpDicMaker> g_SjlpDicMaker{nullptr};

inline void QSetSjlpDicMaker(QSjlpDicMaker maker) { g_SjlpDicMaker.store(maker, std::memory_order_release); }

// A new reader on the path (check its status), null without a maker or memory.
inline QSjlpDicIf *QNewSjlpDic(const char *path) {
  const QSjlpDicMaker maker = g_SjlpDicMaker.load(std::memory_order_acquire);
  return maker ? maker(path) : nullptr;
}

#endif
