// Background reading and removing of a document's records: hand-overs at most once a
// second of the (injected) clock, sorting at the end, cancellation by closing, removes of
// user and expert documents.
#include "document_home.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lxdoc {
namespace {

class DocumentRead : public DocumentHome {};

// Another process's write: the file's modification time moves.
void TouchLater(const std::string &path, int seconds) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec += seconds;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A clock that moves by step seconds on every reading.
std::function<double()> SteppingClock(double step) {
  auto t = std::make_shared<std::atomic<long>>(0);
  return [t, step] { return static_cast<double>(t->fetch_add(1)) * step; };
}

TEST_F(DocumentRead, ALargeFileArrivesInSeveralHandOversAndIsSortedAtTheEnd) {
  VoPreferences::sharedPreferences()->setBool("available_allExpert", true);
  std::string path = MakeExpertDictionary(root + "/dics/big.dic", 2, 20000);
  RecordingView view;
  auto doc = LXDocument::create();
  std::optional<LXDocumentError> error;
  ASSERT_TRUE(doc->readFromURL(path, "ExpertDic", &error));
  doc->setClock(SteppingClock(0.0001));  // 20,000 readings = 2 s
  doc->windowControllerDidLoadNib(&view);
  EXPECT_TRUE(view.dateColumnRemoved);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return doc->finishReadCount() == 1 && !doc->isBusy(); }, 60000ms));
  EXPECT_GE(doc->addedRecordsCount(), 2);
  EXPECT_LE(doc->addedRecordsCount(), 3);
  ASSERT_EQ(doc->numberOfRows(), 20000u);
  EXPECT_EQ(doc->recordsSnapshot().size(), 20000u);
  for (size_t i = 1; i < doc->numberOfRows(); ++i)
    ASSERT_LE(doc->recordAtRow(i - 1)->yomi(), doc->recordAtRow(i)->yomi()) << i;
  EXPECT_FALSE(view.progress);
  EXPECT_EQ(view.status, LXFormatCount(LXLocalizedString("kSTR_RecordStatus"), 20000));
}

TEST_F(DocumentRead, AShortReadArrivesInOneHandOver) {
  std::string path = MakeUserDictionary(root + "/dics/user.nudic",
                                        {Word(1, u"\u3046", u"\u5B87", u"\u540D\u8A5E"),
                                         Word(1, u"\u3042", u"\u4E9C", u"\u540D\u8A5E"),
                                         Word(2, u"\u3044", u"\u4F0A", u"\u540D\u8A5E")});
  RecordingView view;
  auto doc = Open(path, &view);
  doc->setClock([] { return 5.0; });
  doc->windowControllerDidLoadNib(&view);  // the index check first, then the read
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return doc->finishReadCount() == 1 && !doc->isBusy(); }, 20000ms));
  EXPECT_EQ(doc->addedRecordsCount(), 1);
  ASSERT_EQ(doc->numberOfRows(), 3u);
  EXPECT_EQ(doc->recordAtRow(0)->yomi(), u"\u3042");
  EXPECT_EQ(doc->recordAtRow(2)->yomi(), u"\u3046");

  // An empty dictionary: finishRead with nothing, zero rows.
  RecordingView emptyView;
  auto empty = Open(MakeUserDictionary(root + "/dics/empty.nudic"), &emptyView);
  ReadAll(*empty);
  EXPECT_EQ(empty->addedRecordsCount(), 0);
  EXPECT_EQ(empty->numberOfRows(), 0u);
  EXPECT_EQ(emptyView.status, LXFormatCount(LXLocalizedString("kSTR_RecordStatus"), 0));
}

// A user dictionary is read in one pass of the engine: its records, in their order, are
// those its enumerator gives (a comment or none, several words of a key), handed over as
// the clock says.
TEST_F(DocumentRead, AUserDictionaryArrivesAsItsEnumeratorReadsIt) {
  const std::string path = MakeUserDictionary(root + "/dics/large.nudic");
  {
    auto d = LXUserDictionary::create(path);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->beginChanges(), 0);
    for (int i = 0; i < 5000; ++i) {
      LXRecord r = Word(i % 3 ? 1 : 2, Reading(i), u"\u8A9E" + LXUTF16(std::to_string(i)), kMeishi);
      if (i % 4 == 0) r.setComment(u"\u6CE8" + LXUTF16(std::to_string(i)));
      ASSERT_EQ(d->registerRecord(&r), 0) << i;
    }
    LXRecord second = Word(1, Reading(7), u"\u5B87", kMeishi);
    ASSERT_EQ(d->registerRecord(&second), 0);
    ASSERT_EQ(d->commitChanges(), 0);
  }
  std::vector<LXRecord> expected;
  {
    auto e = LXUserDictionary::create(path)->recordEnumerator();
    while (auto r = e->nextObject()) expected.push_back(std::move(*r));
  }
  ASSERT_EQ(expected.size(), 5001u);

  RecordingView view;
  auto doc = Open(path, &view);
  doc->setClock(SteppingClock(1.0));  // a hand-over after every batch of the engine
  doc->windowControllerDidLoadNib(&view);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return doc->finishReadCount() == 1 && !doc->isBusy(); }, 60000ms));
  EXPECT_GE(doc->addedRecordsCount(), 2);
  const std::vector<LXRecord> read = doc->recordsSnapshot();
  ASSERT_EQ(read.size(), expected.size());
  for (size_t i = 0; i < read.size(); ++i) {
    ASSERT_TRUE(read[i].isCompleteEqual(expected[i])) << i << " " << LXUTF8(read[i].description());
    ASSERT_EQ(read[i].storedValue(LXRecord::kCommentField).has_value(),
              expected[i].storedValue(LXRecord::kCommentField).has_value()) << i;
    ASSERT_EQ(read[i].time(), expected[i].time()) << i;
  }
  EXPECT_EQ(doc->numberOfRows(), 5001u);
}

// A batch is tested by the filter on the reading thread; a filter changed before the batch
// reaches the document is the one its records meet.
TEST_F(DocumentRead, AHandedOverBatchMeetsTheFilterInForce) {
  auto doc = LXDocument::create();
  const std::vector<LXRecord> words{Word(1, u"\u3042", u"\u4E9C", kMeishi), Word(2, u"\u3044", u"\u4F0A", kMeishi),
                                    Word(1, u"\u3046", u"\u5B87", kMeishi)};
  auto ofType = [](uint16_t type) { return [type](const LXRecord &r) { return r.type() == type; }; };
  auto shown = [&] {
    std::vector<std::u16string> out;
    for (size_t i = 0; i < doc->numberOfRows(); ++i) out.push_back(doc->recordAtRow(i)->hyoki());
    return out;
  };
  doc->setFilterPredicate(ofType(1));
  doc->addedRecords(doc->prepareReadBatch(words));
  EXPECT_EQ(shown(), (std::vector<std::u16string>{u"\u4E9C", u"\u5B87"}));

  LXDocument::ReadBatch late = doc->prepareReadBatch(words);
  doc->setFilterPredicate(ofType(2));
  doc->addedRecords(std::move(late));
  EXPECT_EQ(shown(), (std::vector<std::u16string>{u"\u4F0A", u"\u4F0A"}));
  EXPECT_EQ(doc->recordsSnapshot().size(), 6u);
  EXPECT_EQ(doc->addedRecordsCount(), 2);
}

// A source whose enumerator stops at one record until released.
class GatedSource : public LXDictionary {
 public:
  GatedSource() : LXDictionary(std::string("/gated")) {}
  struct State {
    std::mutex lock;
    std::condition_variable cv;
    int asked = 0;
    bool reachedGate = false, released = false;
  };
  std::shared_ptr<State> state = std::make_shared<State>();
  int gate = 5;
  bool isReadable() const override { return true; }
  int32_t open() override { return 0; }
  std::unique_ptr<LXEnumerator> recordEnumerator() override {
    class E : public LXEnumerator {
     public:
      E(std::shared_ptr<State> s, int gate) : m_s(std::move(s)), m_gate(gate) {}
      std::optional<LXRecord> nextObject() override {
        std::unique_lock<std::mutex> g(m_s->lock);
        int n = ++m_s->asked;
        if (n == m_gate) {
          m_s->reachedGate = true;
          m_s->cv.notify_all();
          m_s->cv.wait(g, [&] { return m_s->released; });
        }
        return LXRecord(1, DocumentHome::Reading(n), u"\u8A9E", u"\u540D\u8A5E");
      }

     private:
      std::shared_ptr<State> m_s;
      int m_gate;
    };
    return std::make_unique<E>(state, gate);
  }
};

TEST_F(DocumentRead, ClosingDuringAReadStopsWithinOneRecordAndNeverFinishes) {
  auto source = std::make_shared<GatedSource>();
  LXDocument::setUserDictionaryFactoryForTesting([source](const std::string &) { return source; });
  RecordingView view;
  auto doc = Open(MakeUserDictionary(root + "/dics/user.nudic"), &view);
  doc->setClock(SteppingClock(0.5));  // a hand-over every other record
  doc->startRead();
  auto state = source->state;
  // The main loop keeps taking the batches meanwhile.
  ASSERT_TRUE(ZvRunLoop::main().runUntil(
      [&] {
        std::lock_guard<std::mutex> g(state->lock);
        return state->reachedGate;
      },
      10000ms));
  doc->close();
  EXPECT_TRUE(view.detached);
  {
    std::lock_guard<std::mutex> g(state->lock);
    state->released = true;
    state->cv.notify_all();
  }
  ASSERT_TRUE(Idle(*doc));
  ZvRunLoop::main().runUntil([] { return false; }, 100ms);
  EXPECT_EQ(state->asked, source->gate);  // the record being read was the last
  EXPECT_EQ(doc->finishReadCount(), 0);
  EXPECT_LT(doc->numberOfRows(), static_cast<size_t>(source->gate));  // the table keeps what it got
  doc.reset();
  ZvRunLoop::main().runUntil([] { return false; }, 50ms);
}

TEST_F(DocumentRead, RemovingFromAUserDictionaryWritesTheFileAndLeavesTheDocumentClean) {
  std::string path = MakeUserDictionary(root + "/dics/user.nudic",
                                        {Word(1, u"\u3042", u"\u4E9C", u"\u540D\u8A5E"),
                                         Word(1, u"\u3044", u"\u4F0A", u"\u540D\u8A5E"),
                                         Word(1, u"\u3046", u"\u5B87", u"\u540D\u8A5E")});
  RecordingView view;
  auto doc = Open(path, &view);
  ReadAll(*doc);
  ASSERT_EQ(doc->numberOfRows(), 3u);
  // One record that is not in the file is skipped.
  doc->startRemoveRecords({*doc->recordAtRow(0), Word(1, u"\u3048", u"\u6C5F", u"\u540D\u8A5E")});
  ASSERT_TRUE(Idle(*doc));
  ZvRunLoop::main().runUntil([&] { return doc->numberOfRows() == 2; }, 5000ms);
  EXPECT_EQ(doc->numberOfRows(), 2u);
  EXPECT_FALSE(doc->isDocumentEdited());
  auto file = LXUserDictionary::create(path);
  EXPECT_FALSE(file->findRecord(Word(1, u"\u3042", u"\u4E9C", u"\u540D\u8A5E")));
  EXPECT_TRUE(file->findRecord(Word(1, u"\u3044", u"\u4F0A", u"\u540D\u8A5E")));
  file->close();
}

TEST_F(DocumentRead, RemovingFromAnExpertDocumentMarksItEdited) {
  std::string path = MakeExpertDictionary(root + "/dics/expert.dic", 2, 4);
  RecordingView view;
  auto doc = LXDocument::create();
  std::optional<LXDocumentError> error;
  ASSERT_TRUE(doc->readFromURL(path, "ExpertDic", &error));
  doc->setView(&view);
  ReadAll(*doc);
  ASSERT_EQ(doc->numberOfRows(), 4u);
  EXPECT_FALSE(doc->isDocumentEdited());
  // Filtering while the remove runs reads the array under its lock.
  view.selection = {1, 2};
  doc->startRemove();
  doc->setFilterPredicate(nullptr);
  ASSERT_TRUE(Idle(*doc));
  // Until the remove has finished on the main loop (its last step stops the progress).
  ZvRunLoop::main().runUntil([&] { return doc->isDocumentEdited() && !view.progress; }, 5000ms);
  EXPECT_TRUE(doc->isDocumentEdited());
  EXPECT_FALSE(view.progress);
  EXPECT_EQ(doc->numberOfRows(), 2u);
  EXPECT_EQ(doc->recordsSnapshot().size(), 2u);
  EXPECT_EQ(view.selection, std::vector<size_t>{1});  // the lowest selected row, kept in range
  // The file itself is untouched: expert dictionaries are saved explicitly.
  auto file = std::make_shared<LXQELDictionary>(path);
  auto e = file->recordEnumerator();
  int n = 0;
  while (e->nextObject()) ++n;
  EXPECT_EQ(n, 4);
}

TEST_F(DocumentRead, ClosingDuringTheIndexCheckStartsNoRead) {
  RecordingView view;
  auto doc = Open(MakeUserDictionary(root + "/dics/user.nudic", {Word(1, u"\u3042", u"\u4E9C", kMeishi)}), &view);
  doc->windowControllerDidLoadNib(&view);  // queues the index check
  EXPECT_TRUE(doc->isBusy());
  doc->close();
  ASSERT_TRUE(Idle(*doc));
  ZvRunLoop::main().runUntil([] { return false; }, 100ms);
  EXPECT_FALSE(doc->isBusy());
  EXPECT_EQ(doc->finishReadCount(), 0);
  EXPECT_EQ(doc->numberOfRows(), 0u);
  EXPECT_TRUE(view.alerts.empty());
}

// A presenter change while the window is elsewhere only marks the document.
TEST_F(DocumentRead, OutsideChangesReloadWhenTheWindowBecomesMain) {
  std::string path = MakeUserDictionary(root + "/dics/user.nudic", {Word(1, u"\u3042", u"\u4E9C", u"\u540D\u8A5E")});
  struct NotMain : RecordingView {
    bool main = false;
    bool isMainWindow() const override { return main; }
  } view;
  auto doc = Open(path, &view);
  ReadAll(*doc);
  int reads = doc->finishReadCount();
  doc->presentedItemDidChange();  // the document's own access: nothing to do
  EXPECT_FALSE(doc->needsReload());
  TouchLater(path, 10);
  doc->presentedItemDidChange();
  EXPECT_TRUE(doc->needsReload());
  ZvRunLoop::main().runUntil([] { return false; }, 50ms);
  EXPECT_EQ(doc->finishReadCount(), reads);
  view.main = true;
  doc->windowDidBecomeMain();
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return doc->finishReadCount() == reads + 1; }, 10000ms));
  EXPECT_FALSE(doc->needsReload());
}

// Relinquishing makes the document busy; a reacquire from another thread waits for the
// 1.0 s timer before it acts on the main thread.
TEST_F(DocumentRead, RelinquishAndReacquireThroughTheTimer) {
  std::string path = MakeUserDictionary(root + "/dics/user.nudic");
  RecordingView view;
  auto doc = Open(path, &view);
  ReadAll(*doc);
  std::function<void()> reacquire;
  doc->relinquishPresentedItemToWriter([&](std::function<void()> block) { reacquire = std::move(block); });
  EXPECT_TRUE(doc->isBusy());
  EXPECT_EQ(view.status, LXLocalizedString("kSTR_RelinquishedStatus"));
  EXPECT_FALSE(doc->validateUserInterfaceItem("newRecord:"));
  ASSERT_TRUE(reacquire);
  reacquire();
  EXPECT_FALSE(doc->isBusy());

  int reads = doc->finishReadCount();
  TouchLater(path, 10);
  doc->presentedItemDidChange();  // marks; on the main thread the read starts at once
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return doc->finishReadCount() == reads + 1 && !doc->isBusy(); }, 10000ms));
  ZvRunLoop::main().useFakeClock(true);
  std::atomic<bool> back{false};
  std::thread presenterQueue([&] {
    doc->reacquirePresentedItemToWriter();  // waits for the main thread to drop any timer
    back = true;
  });
  for (int i = 0; i < 200 && !(back && doc->hasReacquireTimer()); ++i) ZvRunLoop::main().runOnce(10ms);
  presenterQueue.join();
  EXPECT_TRUE(doc->hasReacquireTimer());
  ZvRunLoop::main().advanceFakeClock(std::chrono::milliseconds(999));
  EXPECT_TRUE(doc->hasReacquireTimer());
  ZvRunLoop::main().advanceFakeClock(std::chrono::milliseconds(1));
  EXPECT_FALSE(doc->hasReacquireTimer());
  ZvRunLoop::main().useFakeClock(false);
}

// The last reference to a document may go on its own worker: the queue then ends without
// waiting for itself and runs nothing more.
TEST(DocumentQueue, AQueueFreedByItsOwnOperationEndsCleanly) {
  auto queue = std::make_unique<LXOperationQueue>();
  LXOperationQueue *raw = queue.get();
  std::atomic<bool> go{false}, freed{false}, second{false};
  raw->addOperationWithBlock([&] {
    while (!go) std::this_thread::sleep_for(1ms);
    queue.reset();
    freed = true;
  });
  raw->addOperationWithBlock([&] { second = true; });
  go = true;
  while (!freed) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(second);
}

}  // namespace
}  // namespace lxdoc
