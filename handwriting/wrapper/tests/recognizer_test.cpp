// The recognizer on the run loop's fake clock: the 0.2 s wait, one recognition at a time in
// the process, results and failures as the delegate sees them, the dictionary load.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "RHRecognizer.h"
#include "ZvLog.h"
#include "rhdic_writer.h"

namespace {

using namespace std::chrono_literals;

// The recognizer logs from its worker thread as well as from the main thread, so g_log needs a
// lock.
std::mutex g_logLock;
std::vector<std::string> g_log;

void Capture(int, const char *, const char *line) {
  std::lock_guard<std::mutex> lock(g_logLock);
  g_log.push_back(line);
}

// Compares whole lines, so the expected text must match the logged message exactly.
bool Logged(const std::string &line) {
  std::lock_guard<std::mutex> lock(g_logLock);
  for (const std::string &l : g_log)
    if (l == line) return true;
  return false;
}

// One character per cluster, every code in a class the default mode accepts.
std::vector<uint8_t> Dictionary(const std::vector<uint16_t> &codes) {
  zvrhdic::Dictionary d;
  for (size_t i = 0; i < codes.size(); ++i) {
    zvrhdic::Character c;
    c.code = codes[i];
    c.minStrokes = 1;
    c.maxStrokes = 31;
    d.characters.push_back(c);
    zvrhdic::Cluster cl;
    cl.maxStrokes = 31;
    // Each cluster sets a different slot to a different value: three codes put 10, 11 and 12 into
    // slots 0, 1 and 2.
    cl.vector[i % 64] = static_cast<uint8_t>(10 + i);
    // The member is the index of the character added in the same pass.
    cl.members = {static_cast<int>(i)};
    d.clusters.push_back(cl);
  }
  return zvrhdic::Write(d);
}

// mkstemp() writes the final name into path, which therefore has to be a writable array. fclose()
// also closes fd; removing the file is left to the caller.
std::string WriteFile(const std::vector<uint8_t> &bytes) {
  char path[] = "/tmp/zv-rhdic-XXXXXX";
  int fd = mkstemp(path);
  FILE *f = fdopen(fd, "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// Two strokes of 21 points, 5 units apart. Their joint bounds are 100 x 100, so the scale stays 1
// and the thinning at 3 units keeps every point.
std::vector<RHStroke> Cross() {
  RHStroke a, b;
  for (int i = 0; i <= 100; i += 5) a.addPoint({double(i), 50});
  for (int i = 0; i <= 100; i += 5) b.addPoint({50, double(i)});
  return {a, b};
}

// Needs no lock, unlike g_log: the recognizer sends both messages on the main thread. onStart runs
// inside the start message, while the worker is still waiting for it to return.
struct Recorder : RHRecognizerDelegate {
  std::vector<std::string> events;
  std::vector<RHRecognizerResults> results;
  std::function<void(RHRecognizer *)> onStart;
  void recognizerDidStart(RHRecognizer *r) override {
    events.push_back("start");
    if (onStart) onStart(r);
  }
  void recognizerDidEnd(RHRecognizer *, const RHRecognizerResults &res) override {
    events.push_back("end");
    results.push_back(res);
  }
  size_t ends() const { return results.size(); }
};

class RecognizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZvLogSetSink(Capture);
    {
      std::lock_guard<std::mutex> lock(g_logLock);
      g_log.clear();
    }
    // With the fake clock a test decides when the recognizer's waits run out, by advancing it.
    loop().useFakeClock(true);
    path_ = WriteFile(Dictionary({'A', 'B', 0xE92E}));
  }
  // Runs after the test body's locals are destroyed, so their recognizers have joined their
  // workers before the sink and the file go.
  void TearDown() override {
    loop().useFakeClock(false);
    ZvLogSetSink(nullptr);
    std::remove(path_.c_str());
  }
  static ZvRunLoop &loop() { return ZvRunLoop::main(); }
  // Waiting has to turn the main loop, because the worker blocks until its messages have run
  // there.
  static bool RunUntil(const std::function<bool()> &done) { return loop().runUntil(done, 10s); }
  std::string path_;
};

TEST_F(RecognizerTest, TwoStartsWithinTheWaitLeadToOneRecognition) {
  Recorder d;
  RHRecognizer r(&d);
  ASSERT_TRUE(r.readDictionaryFromContentsAtPath(path_));
  ASSERT_TRUE(r.start(Cross()));
  loop().advanceFakeClock(150ms);
  ASSERT_TRUE(r.start(Cross()));  // restarts the wait
  // 300 ms after the first start, but only 150 ms after the second, so nothing may have run. The
  // 60 ms below bring the second wait to 210 ms, past its end.
  loop().advanceFakeClock(150ms);
  EXPECT_FALSE(r.isBusy());
  EXPECT_TRUE(d.events.empty());
  loop().advanceFakeClock(60ms);
  ASSERT_TRUE(RunUntil([&] { return d.ends() == 1; }));
  // A timer left over from the first start would fire in this second and add events.
  loop().advanceFakeClock(1s);
  loop().runOnce(10ms);
  EXPECT_EQ(d.events, (std::vector<std::string>{"start", "end"}));
  ASSERT_TRUE(d.results[0].has_value());
  EXPECT_FALSE(d.results[0]->empty());
  EXPECT_FALSE(r.start({}));
  EXPECT_TRUE(Logged("RHRecognizer : no stroke"));
  EXPECT_EQ(&RHRecognizer::sharedInstance(), &RHRecognizer::sharedInstance());
  EXPECT_EQ(RHRecognizer::sharedInstance().mode(), 0x1FFF);
}

TEST_F(RecognizerTest, StopDropsThePendingRecognition) {
  Recorder d;
  RHRecognizer r(&d);
  ASSERT_TRUE(r.readDictionaryFromContentsAtPath(path_));
  ASSERT_TRUE(r.start(Cross()));
  r.stop();
  // Well past the 0.2 s wait, so a timer that survived stop() would show up as events.
  loop().advanceFakeClock(1s);
  loop().runOnce(10ms);
  EXPECT_TRUE(d.events.empty());
}

TEST_F(RecognizerTest, ASecondRecognizerWaitsForTheOthersWorker) {
  Recorder da, db;
  RHRecognizer a(&da), b(&db);
  ASSERT_TRUE(a.readDictionaryFromContentsAtPath(path_));
  ASSERT_TRUE(b.readDictionaryFromContentsAtPath(path_));
  bool checked = false;
  // While a's worker waits for its start message, b's wait runs out twice.
  da.onStart = [&](RHRecognizer *) {
    ASSERT_TRUE(a.isBusy());
    EXPECT_FALSE(a.readDictionaryFromContentsAtPath(path_));  // never replaced while busy
    EXPECT_TRUE(Logged("handwriting dictionary data is not loaded because busy"));
    ASSERT_TRUE(b.start(Cross()));
    // Covers the waits that end 200 and 400 ms after b's start. Both find the slot held by a,
    // whose worker cannot go on until this callback returns.
    loop().advanceFakeClock(450ms);
    EXPECT_FALSE(b.isBusy());
    EXPECT_TRUE(db.events.empty());
    checked = true;
  };
  ASSERT_TRUE(a.start(Cross()));
  loop().advanceFakeClock(200ms);
  ASSERT_TRUE(RunUntil([&] { return da.ends() == 1; }));
  // An ASSERT that fails inside the lambda leaves only the lambda; this flag shows that it ran to
  // its end.
  ASSERT_TRUE(checked);
  // a's end message is sent before its worker frees the slot, so b has had no turn yet.
  EXPECT_TRUE(db.events.empty());
  // a's worker has ended: b runs at its next turn.
  ASSERT_TRUE(RunUntil([&] { return !a.isBusy(); }));
  // One retry step of 200 ms is the longest b can still have to wait.
  loop().advanceFakeClock(200ms);
  ASSERT_TRUE(RunUntil([&] { return db.ends() == 1; }));
  EXPECT_EQ(db.events, (std::vector<std::string>{"start", "end"}));
  EXPECT_TRUE(db.results[0].has_value());
}

TEST_F(RecognizerTest, ResultsAboveTheBasicPlaneArriveAsTwoUnits) {
  std::vector<uint8_t> file = Dictionary({0xE92E});  // U+2A6B2
  std::vector<RHStroke> ink;
  // recognizeStrokes() takes strokes that are already normalised and works on the calling thread,
  // so this test needs neither timer nor delegate.
  for (const RHStroke &s : Cross()) ink.push_back(s.normalizedStrokeWithCanvasRect(RHRect{0, 0, 100, 100}));
  RHRecognizerResults r = RHRecognizer::recognizeStrokes(ink, file, 0x1FFF);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 1u);
  // 0x2A6B2 less 0x10000 is 0x1A6B2. Its upper ten bits, 0x69, give 0xD869 and its lower ten,
  // 0x2B2, give 0xDEB2.
  EXPECT_EQ((*r)[0].string, (std::u16string{char16_t(0xD869), char16_t(0xDEB2)}));
}

TEST_F(RecognizerTest, InkCutInsideAStrokeIsRejected) {
  // 1100 points, each more than 3 units from the one before: 1023 reach the engine and the
  // last of them still says the stroke goes on.
  RHStroke zigzag;
  // y jumps by 100 at each step and a 120 x 120 canvas keeps the scale at 1, so the thinning drops
  // nothing, even where x wraps from 99 to 0.
  for (int i = 0; i < 1100; ++i) zigzag.addPoint({double(i % 100), i % 2 ? 10.0 : 110.0});
  Recorder d;
  RHRecognizer r(&d);
  ASSERT_TRUE(r.readDictionaryFromContentsAtPath(path_));
  ASSERT_TRUE(r.start({zigzag}, RHRect{0, 0, 120, 120}));
  // The normalised stroke is still complete; the cut happens only in writeInk().
  ASSERT_EQ(r.strokes()[0].numberOfPoints(), 1100u);
  loop().advanceFakeClock(200ms);
  ASSERT_TRUE(RunUntil([&] { return d.ends() == 1; }));
  EXPECT_FALSE(d.results[0].has_value());
  EXPECT_TRUE(Logged("handwriting not found -1"));

  uint8_t ink[2048];
  std::memset(ink, 0, sizeof ink);
  RHRecognizer::writeInk(r.strokes(), ink);
  // The x byte of the point with index 1022. More points follow it in the stroke, so bit 7 is set.
  EXPECT_TRUE(ink[2044] & 0x80);
  EXPECT_EQ(ink[2046], 0xFF);
  EXPECT_EQ(ink[2047], 0xFF);
}

TEST_F(RecognizerTest, InkBytesOfStrokes) {
  RHStroke a, b, empty;
  a.addPoint({3.9, 4.2});
  a.addPoint({126.0, 0.5});
  b.addPoint({7, 8});
  uint8_t ink[2048];
  // A filling other than 0 exposes a wanted zero byte that was not written.
  std::memset(ink, 0xAA, sizeof ink);
  RHRecognizer::writeInk({a, empty, b}, ink);
  // 3.9 becomes 3 and gets 0x80 because its stroke goes on; 126 ends the stroke and stays plain;
  // 0.5 becomes 0. The empty stroke between the two leaves no bytes.
  const uint8_t want[] = {0x83, 4, 126, 0, 7, 8, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(ink, want, sizeof want), 0);
}

TEST_F(RecognizerTest, DictionaryLoadAndItsFailures) {
  Recorder d;
  RHRecognizer r(&d);
  EXPECT_FALSE(r.readDictionaryFromContentsAtPath(nullptr));
  EXPECT_FALSE(r.readDictionaryFromContentsAtPath(path_ + ".missing"));
  EXPECT_TRUE(Logged("handwriting dictionary data is NULL"));
  // Without a dictionary every recognition ends with none.
  ASSERT_TRUE(r.start(Cross()));
  loop().advanceFakeClock(200ms);
  ASSERT_TRUE(RunUntil([&] { return d.ends() == 1; }));
  EXPECT_FALSE(d.results[0].has_value());
  EXPECT_TRUE(Logged("handwriting dictionary data is NULL in recognizing"));
  // The end message arrives while the worker still counts as running, and a load at that moment
  // would be refused.
  ASSERT_TRUE(RunUntil([&] { return !r.isBusy(); }));
  ASSERT_TRUE(r.readDictionaryFromContentsAtPath(path_));
  EXPECT_TRUE(Logged("handwriting dictionary data is loaded : file://" + path_));
  // A damaged file is refused by the engine at each recognition.
  std::string bad = WriteFile(std::vector<uint8_t>(50, 0x7F));
  // Loading does not look at the contents, so it succeeds here and the failure shows only when the
  // engine is given the bytes.
  ASSERT_TRUE(r.readDictionaryFromContentsAtPath(bad));
  ASSERT_TRUE(r.start(Cross()));
  loop().advanceFakeClock(200ms);
  ASSERT_TRUE(RunUntil([&] { return d.ends() == 2; }));
  EXPECT_FALSE(d.results[1].has_value());
  EXPECT_TRUE(Logged("handwriting initialize error -1"));
  std::remove(bad.c_str());
}

TEST_F(RecognizerTest, DestroyingARecognizerWithAWaitingWorker) {
  // The worker waits for its start message, which never runs before the recognizer goes.
  auto d = std::make_unique<Recorder>();
  // Created after the recorder, to which it keeps a plain pointer.
  auto r = std::make_unique<RHRecognizer>(d.get());
  ASSERT_TRUE(r->readDictionaryFromContentsAtPath(path_));
  ASSERT_TRUE(r->start(Cross()));
  loop().advanceFakeClock(200ms);
  EXPECT_TRUE(r->isBusy());
  // The destructor joins the worker from the thread that would have to run its message. It returns
  // because clearing alive ends the worker's wait.
  r.reset();
  loop().runOnce(10ms);  // the start message finds the recognizer gone
  EXPECT_TRUE(d->events.empty());
}

}  // namespace
