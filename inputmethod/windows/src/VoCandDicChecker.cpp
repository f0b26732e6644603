/*
 * Looks up candidate keys in the available dictionaries on a worker thread and reports each result
 * to the delegate through the main run loop. startCheck() copies the list's records into an
 * Operation, cancels the check before it and queues the new one for work(). m_lock guards the
 * queue, the latest operation and the stop flag, while each operation's atomic flag ends its
 * search and drops reports already posted.
 */
#include "VoCandDicChecker.h"

#include "VoCandCell.h"
#include "VoCandWindows.h"
#include "ZvRunLoop.h"

#include <atomic>

struct VoCandDicChecker::Operation {
  std::vector<VoDCSInfo> infos;
  std::atomic<bool> cancelled{false};
};

// The thread enters work() as soon as it is constructed, so the members work() uses must be
// declared ahead of m_thread.
VoCandDicChecker::VoCandDicChecker(VoCandWindowController *delegate)
    : m_delegate(delegate), m_alive(std::make_shared<bool>(true)), m_thread([this] { work(); }) {}

VoCandDicChecker::~VoCandDicChecker() {
  cancel();
  {
    // Setting the flag under the lock keeps the worker from missing the wake-up between testing
    // its condition and going to sleep.
    std::lock_guard<std::mutex> g(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
  // The join happens with the lock released, because the worker has to take it again to see
  // m_stop.
  m_thread.join();
  *m_alive = false;  // reports still on their way are dropped
  m_delegate = nullptr;
}

bool VoCandDicChecker::isTargetDictionary(const VoDictionary &d) {
  return !VoDictionaryServices::isNetworkService(d) && VoDictionaryServices::isJapaneseDictionary(d);
}

std::vector<VoDictionary> VoCandDicChecker::targetDictionaries() {
  std::vector<VoDictionary> out;
  for (const VoDictionary &d : VoDictionaryServices::copyAvailableDictionaries())
    if (isTargetDictionary(d)) out.push_back(d);
  return out;
}

bool VoCandDicChecker::startCheck(const VoCandList &list) {
  auto op = std::make_shared<Operation>();
  uint16_t count = list.count();
  // The counter is wider than count, so a count of 65535 cannot make it wrap and loop for ever.
  for (uint32_t i = 1; i <= count; ++i) {
    auto info = list.copyDcsInfoAtIndex(static_cast<uint16_t>(i));
    VoDCSInfo rec = info ? *info : VoDCSInfo();
    VoCand cand;
    if (list.getCand(&cand, static_cast<uint16_t>(i)) && cand.kind == 0xF2 && rec.status == kVoDCSNone) {
      rec.status = kVoDCSToCheck;
      rec.key = cand.text;
    }
    // A record is pushed even for an index without one, which keeps infos[i] paired with list
    // index i + 1.
    op->infos.push_back(rec);
  }
  // This has to come before the push, since cancel() empties the queue and flags whatever m_latest
  // points to.
  cancel();
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_queue.push_back(op);
    m_latest = op;
  }
  m_wake.notify_all();
  return true;
}

void VoCandDicChecker::cancel() {
  std::lock_guard<std::mutex> g(m_lock);
  // The latest check may be queued, running, or done with its reports still on the main loop.
  if (m_latest) m_latest->cancelled = true;
  m_queue.clear();
}

namespace {
// Settled records keep their status. A cancelled search also answers not found, so callers must
// test the flag before using the result.
uint8_t search(VoDCSInfo &info, const std::vector<VoDictionary> &dictionaries, const std::atomic<bool> &cancelled) {
  if (info.status != kVoDCSToCheck) return info.status;
  if (info.key.empty()) return kVoDCSNotFound;
  std::string key = VoUTF8(info.key);
  for (const VoDictionary &d : dictionaries) {
    if (cancelled) return kVoDCSNotFound;
    if (VoCandDicChecker::isTargetDictionary(d) && VoDictionaryServices::find(key, d)) return kVoDCSFound;
  }
  return kVoDCSNotFound;
}
}  // namespace

void VoCandDicChecker::work() {
  for (;;) {
    std::shared_ptr<Operation> op;
    {
      std::unique_lock<std::mutex> g(m_lock);
      m_wake.wait(g, [this] { return m_stop || !m_queue.empty(); });
      if (m_stop) return;
      op = m_queue.front();
      m_queue.pop_front();
    }
    std::vector<VoDictionary> dictionaries = targetDictionaries();
    std::weak_ptr<bool> alive = m_alive;
    bool found = false;
    for (size_t i = 0; i < op->infos.size() && !op->cancelled; ++i) {
      VoDCSInfo &rec = op->infos[i];
      // After one hit, later records of kind 0xF2 are settled without a lookup, as search()
      // returns any status other than kVoDCSToCheck unchanged.
      if (found && rec.kind == 0xF2) rec.status = kVoDCSNotFound;
      rec.status = search(rec, dictionaries, op->cancelled);
      // A failed key of kind 18 gets a second try as kind 17 without its first UTF-16 unit: "xab"
      // becomes "ab". The raw text is shortened only if something remains.
      if (rec.status == kVoDCSNotFound && rec.kind == 18 && !op->cancelled) {
        rec.status = kVoDCSToCheck;
        rec.kind = 17;
        if (!rec.key.empty()) rec.key.erase(0, 1);
        if (rec.raw.size() >= 2) rec.raw.erase(0, 1);
        rec.status = search(rec, dictionaries, op->cancelled);
      }
      found = found || rec.status == kVoDCSFound;
      if (op->cancelled) break;
      VoDCSInfo copy = rec;
      uint16_t index = static_cast<uint16_t>(i + 1);
      ZvRunLoop::main().post([this, alive, op, copy, index] {
        auto a = alive.lock();
        // The flag is tested again on the main loop because a newer check may have started after
        // the post.
        if (!a || !*a || op->cancelled || !m_delegate) return;
        m_delegate->candDicCheckerDidSearch(this, copy, index);
      });
    }
    if (!op->cancelled) {
      ZvRunLoop::main().post([this, alive, op] {
        auto a = alive.lock();
        if (!a || !*a || op->cancelled || !m_delegate) return;
        m_delegate->candDicCheckerDidFinishCheck(this);
      });
    }
  }
}
