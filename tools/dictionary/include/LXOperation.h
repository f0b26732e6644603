// Operations and the serial operation queue of a dictionary document: one worker thread
// runs the queued operations one after another. Cancelling only sets a flag that the
// operation reads between steps.
//
// LXPerformOnMainThread hands a block to the main run loop; with wait it blocks the caller
// until the block has run, or until the given cancel flag is set (so a worker never blocks
// a main thread that is waiting for the queue). On the main thread itself the block runs at
// once.
//
// Threads: the queue may be used from any thread; an operation's flags are atomic.
#ifndef LX_OPERATION_H
#define LX_OPERATION_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class LXOperation {
 public:
  virtual ~LXOperation() = default;
  virtual void main() = 0;
  void cancel() { m_cancelled.store(true); }
  bool isCancelled() const { return m_cancelled.load(); }
  const std::atomic<bool> &cancelledFlag() const { return m_cancelled; }
  bool isFinished() const { return m_finished.load(); }
  bool isConcurrent() const { return true; }
  // Runs on the worker once the operation has left the queue.
  void setCompletionBlock(std::function<void()> block) { m_completion = std::move(block); }

 private:
  std::function<void()> m_completion;
  friend class LXOperationQueue;
  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_finished{false};
};

class LXBlockOperation : public LXOperation {
 public:
  explicit LXBlockOperation(std::function<void()> block) : m_block(std::move(block)) {}
  void main() override {
    if (m_block) m_block();
  }

 private:
  std::function<void()> m_block;
};

class LXOperationQueue {
 public:
  LXOperationQueue();
  ~LXOperationQueue();  // cancels and waits (from its own worker: cancels only)
  LXOperationQueue(const LXOperationQueue &) = delete;
  LXOperationQueue &operator=(const LXOperationQueue &) = delete;

  void addOperation(std::shared_ptr<LXOperation> operation);
  void addOperationWithBlock(std::function<void()> block);
  // Queued and running operations.
  size_t operationCount() const;
  void cancelAllOperations();
  void waitUntilAllOperationsAreFinished();
  // Whether the caller runs on this queue's worker.
  bool isCurrentQueue() const { return std::this_thread::get_id() == m_workerId; }

 private:
  // Shared with the worker, which may outlive the queue when the queue is freed by one of
  // its own operations.
  struct State {
    mutable std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<std::shared_ptr<LXOperation>> pending;
    std::shared_ptr<LXOperation> running;
    bool stop = false;
  };
  static void run(std::shared_ptr<State> state);
  std::shared_ptr<State> m_state;
  std::thread m_worker;
  std::thread::id m_workerId;
};

// Runs block on the main thread (see above); false when waiting was given up because
// cancelled became set (the block then may still run later, or not at all).
bool LXPerformOnMainThread(std::function<void()> block, bool wait, const std::atomic<bool> *cancelled = nullptr);

#endif
