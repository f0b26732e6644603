/*
 * Runs operations one at a time, in the order they were added, on one worker thread per queue, and
 * hands blocks to the main thread. addOperation appends under the lock and wakes run, which takes
 * the front operation, calls its main and then its completion. Queue and worker share the state
 * through a shared pointer, so the worker can finish even after its queue is gone.
 */
#include "LXOperation.h"

#include "ZvRunLoop.h"

#include <chrono>

LXOperationQueue::LXOperationQueue() : m_state(std::make_shared<State>()) {
  m_worker = std::thread([state = m_state] { run(state); });
  m_workerId = m_worker.get_id();
}

// The stop flag is set under the lock, so the worker cannot test it and then miss the wake.
LXOperationQueue::~LXOperationQueue() {
  cancelAllOperations();
  {
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->stop = true;
  }
  m_state->wake.notify_all();
  if (!m_worker.joinable()) return;
  // Freed by its own operation: the worker ends by itself once that returns.
  if (isCurrentQueue()) m_worker.detach();
  else m_worker.join();
}

void LXOperationQueue::addOperation(std::shared_ptr<LXOperation> operation) {
  if (!operation) return;
  {
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->pending.push_back(std::move(operation));
  }
  m_state->wake.notify_all();
}

void LXOperationQueue::addOperationWithBlock(std::function<void()> block) {
  addOperation(std::make_shared<LXBlockOperation>(std::move(block)));
}

size_t LXOperationQueue::operationCount() const {
  std::lock_guard<std::mutex> g(m_state->lock);
  return m_state->pending.size() + (m_state->running ? 1 : 0);
}

void LXOperationQueue::cancelAllOperations() {
  std::lock_guard<std::mutex> g(m_state->lock);
  for (auto &op : m_state->pending) op->cancel();
  if (m_state->running) m_state->running->cancel();
}

void LXOperationQueue::waitUntilAllOperationsAreFinished() {
  // An operation waiting for its own queue would wait for itself forever.
  if (isCurrentQueue()) return;
  std::unique_lock<std::mutex> g(m_state->lock);
  m_state->idle.wait(g, [this] { return m_state->pending.empty() && !m_state->running; });
}

void LXOperationQueue::run(std::shared_ptr<State> s) {
  for (;;) {
    std::shared_ptr<LXOperation> op;
    {
      std::unique_lock<std::mutex> g(s->lock);
      s->wake.wait(g, [&] { return s->stop || !s->pending.empty(); });
      if (s->stop) {
        // The queue is gone: what is left is not run.
        s->pending.clear();
        s->idle.notify_all();
        return;
      }
      op = s->pending.front();
      s->pending.pop_front();
      // Set under the same lock as the pop, so operationCount never misses an operation between
      // the two.
      s->running = op;
    }
    // A cancelled operation still runs its main, which sees the flag and ends early.
    try {
      op->main();
    } catch (...) {
    }
    op->m_finished.store(true);
    {
      std::lock_guard<std::mutex> g(s->lock);
      s->running.reset();
    }
    // Taken out first, so the operation is neither running nor held by the worker when its
    // completion is called.
    std::function<void()> completion = std::move(op->m_completion);
    op.reset();
    if (completion) completion();
    s->idle.notify_all();
  }
}

namespace {
struct HandOver {
  std::mutex lock;
  std::condition_variable done;
  bool ran = false;
};
}  // namespace

bool LXPerformOnMainThread(std::function<void()> block, bool wait, const std::atomic<bool> *cancelled) {
  if (ZvRunLoop::isMainThread()) {
    block();
    return true;
  }
  if (!wait) {
    ZvRunLoop::main().post(std::move(block));
    return true;
  }
  // Shared, because a cancelled caller returns false while the posted block may still run later.
  // Whatever the block captures must live that long.
  auto h = std::make_shared<HandOver>();
  ZvRunLoop::main().post([h, block = std::move(block)] {
    block();
    std::lock_guard<std::mutex> g(h->lock);
    h->ran = true;
    h->done.notify_all();
  });
  std::unique_lock<std::mutex> g(h->lock);
  while (!h->ran) {
    if (cancelled && cancelled->load()) return false;
    // Setting the cancel flag signals nothing, so the wait ends every 20 ms to look at it.
    h->done.wait_for(g, std::chrono::milliseconds(20));
  }
  return true;
}
