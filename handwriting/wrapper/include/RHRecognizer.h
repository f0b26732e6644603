// The recognizer between the ink canvases and the recognition engine: it holds the
// recognition dictionary, normalises the strokes, waits 0.2 s so that a burst of edits
// leads to one recognition, recognises on a worker thread of its own and hands the results
// to its delegate on the main thread (the main run loop's thread).
//
// Public methods, timers and delegate messages belong to the main thread. The engine keeps
// process-wide state, so at most one recognition runs in the process: a recognizer whose
// turn it is while another's worker runs waits in 0.2 s steps, and in 0.1 s steps while its
// own previous worker still runs. Cancelling never interrupts the engine; the cancelled
// result is replaced by none.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "RHStroke.h"
#include "ZvRunLoop.h"

// Keys of a result entry as the property-list form names them.
inline constexpr const char *kRHRecognizerResultStringKey = "String";
inline constexpr const char *kRHRecognizerResultEvaluateScoreKey = "EvaluateScore";

struct RHRecognizerResult {
  std::u16string string;  // the character: one unit, or a surrogate pair above U+FFFF
  int64_t evaluateScore;  // the engine's 16-bit score read as unsigned; lower is better
  friend bool operator==(const RHRecognizerResult &, const RHRecognizerResult &) = default;
};
using RHRecognizerResults = std::optional<std::vector<RHRecognizerResult>>;

class RHRecognizer;

class RHRecognizerDelegate {
 public:
  virtual ~RHRecognizerDelegate() = default;
  virtual void recognizerDidStart(RHRecognizer *) {}
  // none when nothing was recognised, the recognition failed or was cancelled.
  virtual void recognizerDidEnd(RHRecognizer *, const RHRecognizerResults &) {}
};

class RHRecognizer {
 public:
  static RHRecognizer &sharedInstance();

  RHRecognizer();
  explicit RHRecognizer(RHRecognizerDelegate *delegate);
  ~RHRecognizer();  // stops the timer, cancels the worker and waits for it to end
  RHRecognizer(const RHRecognizer &) = delete;
  RHRecognizer &operator=(const RHRecognizer &) = delete;

  // Reads the whole dictionary file; refused while busy (the old dictionary stays). A failed
  // read leaves no dictionary.
  bool readDictionaryFromContentsAtPath(const std::string *path);
  bool readDictionaryFromContentsAtPath(const std::string &path) { return readDictionaryFromContentsAtPath(&path); }

  bool start(const std::vector<RHStroke> &strokes) { return start(strokes, RHRect{}); }
  // An empty canvas rectangle becomes the union of the strokes' bounds.
  bool start(const std::vector<RHStroke> &strokes, const RHRect &canvasRect);
  void stop();
  bool isBusy() const;

  uint16_t mode() const { return m_mode; }
  void setMode(uint16_t mode) { m_mode = mode; }
  const std::vector<RHStroke> &strokes() const { return m_strokes; }
  void setStrokes(std::vector<RHStroke> strokes) { m_strokes = std::move(strokes); }
  RHRecognizerDelegate *delegate() const { return m_delegate; }
  void setDelegate(RHRecognizerDelegate *delegate) { m_delegate = delegate; }

  // The engine's ink bytes of normalised strokes: one (x, y) pair per point, x with bit 7
  // while the stroke goes on; writing stops after the pair at byte 2044; then 0xFF 0xFF.
  static void writeInk(const std::vector<RHStroke> &strokes, uint8_t ink[2048]);
  // Recognises normalised strokes on the calling thread with a dictionary and a mode;
  // none on failure (logged as the worker logs it). Holds the process's engine lock.
  static RHRecognizerResults recognizeStrokes(const std::vector<RHStroke> &strokes,
                                              const std::vector<uint8_t> &dictionary, uint16_t mode);

 private:
  struct Worker;
  void recognizeTimer();
  void stopTimer();
  void stopThread();
  void armTimer(std::chrono::milliseconds delay);
  void startWorker();

  RHRecognizerDelegate *m_delegate = nullptr;
  uint16_t m_mode = 0x1FFF;
  std::shared_ptr<const std::vector<uint8_t>> m_dicData;
  std::vector<RHStroke> m_strokes;
  std::shared_ptr<Worker> m_thread;
  ZvRunLoop::Id m_timer = 0;
  mutable std::mutex m_lock;  // the recognizer's monitor: dictionary replacement
};
