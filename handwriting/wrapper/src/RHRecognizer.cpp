/*
 * Turns a list of strokes into delegate messages. start() normalises the strokes and arms a timer,
 * recognizeTimer() claims the process-wide slot g_currentInstance, and startWorker() gives a new
 * thread its own inputs, on which it calls recognizeStrokes(). The thread posts its start and end
 * messages to the main run loop and blocks until each has run, so a recognition ends only if that
 * loop turns. Cancelling sets a flag that the thread reads after the engine has returned.
 */
#include "RHRecognizer.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <thread>

#include "PRKHR.h"
#include "ZvLog.h"
#include "ZvUnicode.h"

namespace {

constexpr const char *kTag = "RHRecognizer";
constexpr auto kStartDelay = std::chrono::milliseconds(200);
constexpr auto kOwnWorkerDelay = std::chrono::milliseconds(100);

// The recognizer whose worker owns the engine; null when none.
std::atomic<RHRecognizer *> g_currentInstance{nullptr};
// The engine's process-wide state: one recognition at a time, whoever calls.
std::mutex g_engineLock;

// Cuts a coordinate to seven bits, which leaves bit 7 free for the flag writeInk() adds. The
// fraction is dropped, so 3.9 gives 3. The negated comparison also sends NaN to 0 before the
// integer cast.
uint8_t Coordinate(double v) {
  if (!(v >= 0)) return 0;
  return static_cast<uint8_t>(static_cast<int>(v >= 127 ? 127 : v) & 0x7F);
}

}  // namespace

// Shared by the recognizer, its thread and the blocks posted to the main loop. Each holds a
// shared_ptr, so a block that runs after the recognizer is gone can still read alive.
struct RHRecognizer::Worker {
  std::thread thread;
  std::atomic<bool> cancelled{false};
  // Starts true so that isBusy() holds as soon as m_thread is set, even before the thread gets to
  // run.
  std::atomic<bool> running{true};
  // Deliveries to the main thread: the worker waits until the block ran or the recognizer
  // is gone (alive is written on the main thread only, under m).
  std::mutex m;
  std::condition_variable cv;
  bool alive = true;

  // For the worker thread only: on the main thread the wait would block the very loop that has to
  // run the block. done belongs to one call, because both messages share cv.
  void runOnMain(std::function<void()> block, const std::shared_ptr<Worker> &self) {
    auto done = std::make_shared<bool>(false);
    ZvRunLoop::main().post([self, done, block = std::move(block)] {
      // The block runs without m held; a delegate that destroys the recognizer from here makes the
      // destructor take m.
      if (self->alive) block();
      std::lock_guard<std::mutex> lock(self->m);
      *done = true;
      self->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    // The predicate also covers a block that ran before the wait began. A false alive ends the
    // wait although the block has not run.
    cv.wait(lock, [&] { return *done || !alive; });
  }
};

RHRecognizer &RHRecognizer::sharedInstance() {
  static RHRecognizer *shared = new RHRecognizer();  // kept for the life of the process
  return *shared;
}

RHRecognizer::RHRecognizer() = default;

RHRecognizer::RHRecognizer(RHRecognizerDelegate *delegate) : m_delegate(delegate) {}

// alive must go false before the join. The main thread cannot run posted blocks while it joins, so
// a worker waiting for its message would otherwise never end. An engine call in progress is waited
// out.
RHRecognizer::~RHRecognizer() {
  stopTimer();
  if (m_thread) {
    m_thread->cancelled = true;
    {
      std::lock_guard<std::mutex> lock(m_thread->m);
      m_thread->alive = false;
    }
    m_thread->cv.notify_all();
    if (m_thread->thread.joinable()) m_thread->thread.join();
  }
  // The exchange clears the slot only if this recognizer holds it. It needs a local copy because a
  // failed exchange overwrites its first argument.
  RHRecognizer *self = this;
  g_currentInstance.compare_exchange_strong(self, nullptr);
}

bool RHRecognizer::readDictionaryFromContentsAtPath(const std::string *path) {
  if (!path) return false;
  std::lock_guard<std::mutex> lock(m_lock);
  if (isBusy()) {
    ZvLog(ZvLogWarning, kTag, "handwriting dictionary data is not loaded because busy");
    return false;
  }
  // The old dictionary goes before the file is opened. An empty file still loads, as zero bytes,
  // and the worker then treats it like a missing dictionary.
  m_dicData.reset();
  std::ifstream in(*path, std::ios::binary);
  std::vector<uint8_t> bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    ZvLog(ZvLogWarning, kTag, "handwriting dictionary data is NULL");
    return false;
  }
  m_dicData = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  ZvLog(ZvLogInfo, kTag, "handwriting dictionary data is loaded : file://%s", path->c_str());
  return true;
}

// True means only that the timer is armed; the outcome comes through the delegate. An empty list
// returns before stop(), so a recognition already pending or running goes on.
bool RHRecognizer::start(const std::vector<RHStroke> &strokes, const RHRect &canvasRect) {
  if (strokes.empty()) {
    ZvLog(ZvLogInfo, kTag, "%s : no stroke", kTag);
    return false;
  }
  stop();
  RHRect canvas = canvasRect;
  if (canvas.isEmpty()) {
    bool first = true;
    for (const RHStroke &s : strokes) {
      RHRect b = s.bounds();
      if (first) {
        // A stroke without points has the zero rectangle as its bounds and must not become the
        // starting canvas.
        if (b == RHRect{}) continue;
        canvas = b;
        first = false;
      } else {
        canvas = canvas.unionWith(b);
      }
    }
  }
  // Building the list apart from m_strokes keeps the loop valid when the caller passes strokes()
  // itself.
  std::vector<RHStroke> normalised;
  normalised.reserve(strokes.size());
  for (const RHStroke &s : strokes) normalised.push_back(s.normalizedStrokeWithCanvasRect(canvas));
  m_strokes = std::move(normalised);
  armTimer(kStartDelay);
  ZvLog(ZvLogDebug, kTag, "%s : start timer", kTag);
  return true;
}

void RHRecognizer::stop() {
  stopTimer();
  stopThread();
}

// A pending timer does not count as busy; only a worker that has not finished does.
bool RHRecognizer::isBusy() const { return m_thread && m_thread->running; }

// Removing the old timer first keeps at most one pending, which is how a repeated start() restarts
// the wait. The callback clears m_timer before recognizeTimer(), which may store the id of a new
// timer there.
void RHRecognizer::armTimer(std::chrono::milliseconds delay) {
  stopTimer();
  m_timer = ZvRunLoop::main().addTimer(delay, std::chrono::milliseconds(0), [this] {
    m_timer = 0;
    recognizeTimer();
  });
}

void RHRecognizer::stopTimer() {
  if (m_timer) ZvRunLoop::main().removeTimer(m_timer);
  m_timer = 0;
}

// A running worker is cancelled and stays recorded until it ends; a finished one is
// forgotten.
void RHRecognizer::stopThread() {
  if (!m_thread) return;
  if (m_thread->running) {
    m_thread->cancelled = true;
    return;
  }
  // The thread has nothing left to do here, so the join is short. It is still needed: destroying a
  // joinable std::thread terminates the process.
  if (m_thread->thread.joinable()) m_thread->thread.join();
  m_thread.reset();
}

// Passes two gates, the recognizer's own previous worker and then the slot. A closed gate arms the
// timer again and returns, so the main thread does not block.
void RHRecognizer::recognizeTimer() {
  stopTimer();
  stopThread();
  if (m_thread) {
    armTimer(kOwnWorkerDelay);
    return;
  }
  RHRecognizer *expected = nullptr;
  // A failed exchange stores the current owner in expected; finding this recognizer there counts
  // as success.
  if (!g_currentInstance.compare_exchange_strong(expected, this) && expected != this) {
    armTimer(kStartDelay);
    return;
  }
  startWorker();
  ZvLog(ZvLogDebug, kTag, "%s : start thread", kTag);
}

void RHRecognizer::startWorker() {
  auto worker = std::make_shared<Worker>();
  std::shared_ptr<const std::vector<uint8_t>> dictionary;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    dictionary = m_dicData;
  }
  // The worker's own copy of the strokes, taken here on the main thread.
  std::vector<RHStroke> strokes = m_strokes;
  uint16_t mode = m_mode;
  m_thread = worker;
  // Later calls of start() or setMode() do not reach these captured copies. Capturing this is
  // valid because the destructor joins the thread.
  worker->thread = std::thread([this, worker, dictionary, strokes = std::move(strokes), mode] {
    worker->runOnMain([this] { if (m_delegate) m_delegate->recognizerDidStart(this); }, worker);
    RHRecognizerResults results;
    // An exception leaving a thread function would terminate the process. Caught here, it becomes
    // none and the end message is still sent.
    try {
      if (g_currentInstance.load() != this) {
        ZvLog(ZvLogWarning, kTag, "handwriting instanse is invalid");
      } else if (!dictionary || dictionary->empty()) {
        ZvLog(ZvLogWarning, kTag, "handwriting dictionary data is NULL in recognizing");
      } else {
        results = recognizeStrokes(strokes, *dictionary, mode);
      }
    } catch (const std::exception &e) {
      ZvLog(ZvLogWarning, kTag, "handwriting exception : %s", e.what());
      results.reset();
    }
    if (worker->cancelled) {
      ZvLog(ZvLogInfo, kTag, "handwriting is canceled");
      results.reset();
    }
    // running is still true during this message, so a dictionary load from the delegate is
    // refused.
    worker->runOnMain([this, results] { if (m_delegate) m_delegate->recognizerDidEnd(this, results); }, worker);
    // The slot is freed before running goes false, so whoever sees isBusy() turn false finds it
    // released.
    RHRecognizer *self = this;
    g_currentInstance.compare_exchange_strong(self, nullptr);
    worker->running = false;
  });
}

// A stroke without points writes nothing. The end mark cannot be mistaken for a pair, since a y
// byte is at most 127.
void RHRecognizer::writeInk(const std::vector<RHStroke> &strokes, uint8_t ink[2048]) {
  size_t pos = 0;
  bool full = false;
  for (const RHStroke &s : strokes) {
    uint64_t n = s.numberOfPoints();
    for (uint64_t i = 0; i < n && !full; ++i) {
      RHPoint p = s.points()[i];
      ink[pos] = static_cast<uint8_t>(Coordinate(p.x) | (i + 1 < n ? 0x80 : 0));
      ink[pos + 1] = Coordinate(p.y);
      // The pair at 2044 is the 1023rd and the last; pos then stands at 2046, leaving exactly two
      // bytes for the end mark.
      full = pos >= 2044;
      pos += 2;
    }
    if (full) break;
  }
  ink[pos] = 0xFF;
  ink[pos + 1] = 0xFF;
}

// The lock spans the whole sequence because the engine keeps its state between calls. Each return
// after a successful PRKHR200000 calls PRKHR200010 first; a failed PRKHR200000 returns without it.
RHRecognizerResults RHRecognizer::recognizeStrokes(const std::vector<RHStroke> &strokes,
                                                   const std::vector<uint8_t> &dictionary, uint16_t mode) {
  if (dictionary.empty()) {
    ZvLog(ZvLogWarning, kTag, "handwriting dictionary data is NULL in recognizing");
    return std::nullopt;
  }
  std::lock_guard<std::mutex> lock(g_engineLock);
  PRKHRRecord record;
  std::memset(&record, 0, sizeof record);
  int16_t status = PRKHR200000(127, 127, dictionary.data(), dictionary.size());
  if (status != 0) {
    ZvLog(ZvLogWarning, kTag, "handwriting initialize error %d", status);
    return std::nullopt;
  }
  status = PRKHR200030(mode);
  if (status != 0) {
    ZvLog(ZvLogWarning, kTag, "handwriting mode error %d", status);
    PRKHR200010();
    return std::nullopt;
  }
  writeInk(strokes, record.ink);
  int16_t n = PRKHR200020(&record);
  // Zero and negative values both end as none; the log line tells them apart.
  if (n < 1) {
    ZvLog(ZvLogWarning, kTag, "handwriting not found %d", n);
    PRKHR200010();
    return std::nullopt;
  }
  std::vector<RHRecognizerResult> results;
  for (int i = 0; i < n; ++i) {
    uint32_t code = record.code[i];
    std::u16string text;
    if (code > 0xFFFF) {
      text.push_back(ZvHighSurrogate(code));
      text.push_back(ZvLowSurrogate(code));
    } else {
      text.push_back(static_cast<char16_t>(code));
    }
    results.push_back(RHRecognizerResult{std::move(text), record.score[i]});
  }
  PRKHR200010();
  return results;
}
