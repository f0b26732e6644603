// Marks the candidates that the system dictionaries know, in the background: one check per
// list on a serial worker thread, each record's result and the end of the check reported on
// the main loop. A new check or cancel() supersedes the running one: a cancelled check
// reports nothing more.
#ifndef VO_CAND_DIC_CHECKER_H
#define VO_CAND_DIC_CHECKER_H

#include "VoCandList.h"
#include "Votra/VoDictionaryServices.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class VoCandWindowController;

class VoCandDicChecker {
 public:
  explicit VoCandDicChecker(VoCandWindowController *delegate);
  ~VoCandDicChecker();
  VoCandDicChecker(const VoCandDicChecker &) = delete;
  VoCandDicChecker &operator=(const VoCandDicChecker &) = delete;

  // The available dictionaries that are local and Japanese, in order.
  static std::vector<VoDictionary> targetDictionaries();
  static bool isTargetDictionary(const VoDictionary &d);

  bool startCheck(const VoCandList &list);
  void cancel();
  VoCandWindowController *delegate() const { return m_delegate; }
  void setDelegate(VoCandWindowController *d) { m_delegate = d; }

  struct Operation;

 private:
  void work();
  VoCandWindowController *m_delegate;
  std::shared_ptr<bool> m_alive;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::shared_ptr<Operation>> m_queue;
  std::shared_ptr<Operation> m_latest;  // every earlier check is cancelled
  bool m_stop = false;
  std::thread m_thread;
};

#endif
