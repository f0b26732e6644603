// Lexwright on large user dictionaries, ours beside the way it was done before in the same
// run: importing words (one switch of the file against a sync per word), opening a
// dictionary of 100,000 words in its window, a search in it and clearing that search
// (the shown rows narrowed or taken back, texts read for the rows in view only, against
// every record tested and sorted again and a table of widget items with an item per cell);
// opening also beside the engine's walk of the same file alone. The dictionaries are made
// here, in a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTableWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "LXDocument.h"
#include "LXDocumentWindow.h"
#include "LXEngine.h"
#include "LXImporter.h"
#include "LXRecordTableView.h"
#include "LXSupport.h"
#include "QELDicMgr.h"
#include "ZvRunLoop.h"
#include "paired.h"
#include "lx_import_document.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A private home and the offscreen platform, set before anything reads them.
struct Home {
  std::string root;
  Home() {
    char pattern[] = "/tmp/lexwright-bench-XXXXXX";
    root = mkdtemp(pattern) ? pattern : "/tmp";
    setenv("ZORIVANE2_HOME", (root + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::filesystem::create_directories(root + "/run");
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
  }
  ~Home() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string path(const std::string &name) const { return root + "/" + name; }
};
Home &home() {
  static Home h;
  return h;
}

void Start() {
  static bool started = [] {
    home();
    static int argc = 1;
    static char name[] = "lexwright_bench";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ZvRunLoop::main();
    LXEngineStartup();
    LXDocument::hooks().launchServer = [] { return true; };
    LXDocument::hooks().disableDictionary = [](const std::string &) { return 0; };
    LXDocument::hooks().enableDictionary = [](const std::string &) { return 0; };
    return true;
  }();
  (void)started;
}

// Word i: a reading of four kana, distinct for every i below 45^4.
std::u16string Reading(size_t i) {
  static const std::u16string kana = u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわ";
  std::u16string s;
  for (int k = 0; k < 4; ++k, i /= kana.size()) s += kana[i % kana.size()];
  return s;
}
LXRecord Word(size_t i) { return LXRecord(1, Reading(i), u"語" + LXUTF16(std::to_string(i)), u"名詞"); }

std::string NewUserDictionary(const std::string &name) {
  const std::string path = home().path(name);
  std::filesystem::remove(path);
  QDictionary *d = QDMCreateDictionary(path.c_str(), 2);
  if (d) QDMCloseDictionary(d);
  return path;
}

std::string WordFile(size_t count) {
  const std::string path = home().path("words-" + std::to_string(count) + ".txt");
  if (!std::filesystem::exists(path)) {
    std::ofstream out(path);
    for (size_t i = 0; i < count; ++i) out << LXUTF8(Reading(i)) << "\t語" << i << "\t名詞\n";
  }
  return path;
}

// Ours: the importer, its words going in as one switch of the file.
void BM_ImportOurs(benchmark::State &state) {
  Start();
  const size_t count = static_cast<size_t>(state.range(0));
  const std::string words = WordFile(count);
  for (auto _ : state) {
    const std::string target = NewUserDictionary("import.nudic");
    LXTestImportDocument doc(target);
    auto importer = LXImporter::create(&doc);
    const auto start = Clock::now();
    importer->startImportFromPath(words, kLXEncodingUTF8);
    ZvRunLoop::main().runUntil([&] { return importer->isFinished(); }, std::chrono::seconds(600));
    state.SetIterationTime(Since(start));
    if (importer->count() != count) state.SkipWithError("not every word was registered");
    importer->close();
  }
  state.counters["words/s"] = benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportOurs)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Before: each word registered in the file on its own (the engine syncs after each).
void BM_ImportOneByOne(benchmark::State &state) {
  Start();
  const size_t count = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    const std::string target = NewUserDictionary("import.nudic");
    auto d = LXUserDictionary::create(target);
    const auto start = Clock::now();
    for (size_t i = 0; i < count; ++i) {
      LXRecord r = Word(i);
      if (d->registerRecord(&r) != 0) state.SkipWithError("a word was refused");
    }
    d->close();
    state.SetIterationTime(Since(start));
  }
  state.counters["words/s"] = benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportOneByOne)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- a dictionary of 100,000 words in its window

constexpr size_t kLarge = 100000;

const std::string &LargeDictionary() {
  static const std::string path = [] {
    // LEXWRIGHT_BENCH_LARGE names a file to keep it between runs (made there when missing).
    const char *kept = std::getenv("LEXWRIGHT_BENCH_LARGE");
    if (kept && QDMGetDicType(kept) == 2) return std::string(kept);
    std::string p = NewUserDictionary("large.nudic");
    if (kept) {
      std::filesystem::copy_file(p, kept, std::filesystem::copy_options::overwrite_existing);
      p = kept;
    }
    auto d = LXUserDictionary::create(p);
    d->beginChanges();
    for (size_t i = 0; i < kLarge; ++i) {
      LXRecord r = Word(i);
      d->registerRecord(&r);
    }
    d->commitChanges();
    return p;
  }();
  return path;
}

struct OpenWindow {
  std::shared_ptr<LXDocument> doc = LXDocument::create();
  std::unique_ptr<LXDocumentWindow> window;
  bool open(const std::string &path) {
    std::optional<LXDocumentError> error;
    if (!doc->readFromURL(path, "UserDic", &error)) return false;
    window = std::make_unique<LXDocumentWindow>(doc);
    window->resize(800, 600);
    window->show();
    doc->windowControllerDidLoadNib(window.get());
    const bool read = ZvRunLoop::main().runUntil([&] { return doc->finishReadCount() == 1 && !doc->isBusy(); },
                                                 std::chrono::seconds(600));
    QApplication::processEvents();
    return read && doc->numberOfRows() == kLarge;
  }
  ~OpenWindow() {
    if (window) doc->close();
    window.reset();
    QApplication::processEvents();
  }
  // A cell for every row, as the table made them before: a table of widget items with an
  // item per cell.
  void fillEveryRow() {
    LXRecordTable &controller = window->tableController();
    const auto &columns = controller.columns();
    QTableWidget table(static_cast<int>(doc->numberOfRows()), static_cast<int>(columns.size()));
    table.setUpdatesEnabled(false);
    for (size_t r = 0; r < doc->numberOfRows(); ++r)
      for (size_t c = 0; c < columns.size(); ++c)
        table.setItem(static_cast<int>(r), static_cast<int>(c),
                      new QTableWidgetItem(QString::fromStdString(LXUTF8(controller.objectValue(columns[c], r).value_or(u"")))));
    table.setUpdatesEnabled(true);
  }
  void type(const std::u16string &text) {
    QLineEdit *field = window->tableView()->searchField();
    field->setText(QString::fromStdU16String(text));
    Q_EMIT field->textEdited(field->text());
    QApplication::processEvents();
  }
};

void BM_Open100k(benchmark::State &state) {
  Start();
  const bool before = state.range(0) == 0;
  const std::string &path = LargeDictionary();
  for (auto _ : state) {
    const auto start = Clock::now();
    OpenWindow w;
    if (!w.open(path)) state.SkipWithError("the dictionary did not open");
    if (before) w.fillEveryRow();
    state.SetIterationTime(Since(start));
  }
  state.SetLabel(before ? "before: a cell per record" : "ours");
}
BENCHMARK(BM_Open100k)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Opening beside its floor in the same run: the window opened on the dictionary until its
// table shows every record (the window's closing not timed), against the engine's walk of
// every key of the same file alone. Rounds alternate which goes first; the row reports the
// medians and the median of the per-round ratios (ours / walk).
size_t WalkEveryKey(const std::string &path) {
  auto d = LXUserDictionary::create(path);
  if (d->open() != 0) return 0;
  QELUniChar key[65] = {};
  size_t n = 0;
  QRecList *list = QDMFindWordW(d->dicHandle(), 0x7FF, key);
  while (list && QDMGetWordCount(list)) {
    n += QDMGetWordCount(list);
    QDMReleaseFoundRecord(list);
    list = QDMNextWordW(d->dicHandle(), 0x7FF, key);
  }
  if (list) QDMReleaseFoundRecord(list);
  d->close();
  return n;
}

void BM_Open100kPaired(benchmark::State &state) {
  Start();
  const std::string &path = LargeDictionary();
  const int rounds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<double> ours, walk, ratio;
    for (int round = -1; round < rounds; ++round) {
      double a = 0, b = 0;
      auto open = [&] {
        auto w = std::make_unique<OpenWindow>();
        const auto start = Clock::now();
        if (!w->open(path)) state.SkipWithError("the dictionary did not open");
        a = Since(start);
      };
      auto walkAlone = [&] {
        const auto start = Clock::now();
        if (WalkEveryKey(path) != kLarge) state.SkipWithError("the walk missed words");
        b = Since(start);
      };
      if (round % 2) {
        open();
        walkAlone();
      } else {
        walkAlone();
        open();
      }
      if (round < 0) continue;  // warm-up
      ours.push_back(a);
      walk.push_back(b);
      ratio.push_back(a / b);
    }
    state.SetIterationTime(zvbench::Median(ours));
    state.counters["ours_ms"] = zvbench::Median(ours) * 1e3;
    state.counters["walk_ms"] = zvbench::Median(walk) * 1e3;
    state.counters["ratio"] = zvbench::Median(ratio);
  }
  state.SetLabel("open until shown / the engine's walk alone");
}
BENCHMARK(BM_Open100kPaired)->Arg(9)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A search typed into the field (one kana, then a second) and its clearing.
void BM_Search100k(benchmark::State &state) {
  Start();
  const int kind = static_cast<int>(state.range(0));  // 0 first kana, 1 second kana, 2 clear
  const bool before = state.range(1) == 0;
  OpenWindow w;
  if (!w.open(LargeDictionary())) {
    state.SkipWithError("the dictionary did not open");
    return;
  }
  size_t rows = 0;
  for (auto _ : state) {
    if (kind >= 1) w.type(u"か");
    if (kind == 2) w.type(u"かき");
    const std::u16string text = kind == 0 ? u"か" : kind == 1 ? u"かき" : u"";
    if (before) {
      // The controller takes the text; then, timed, the work the table did before: every
      // record tested and sorted again, a cell for every row.
      w.window->tableController().searchFieldAction(text);
      const auto start = Clock::now();
      w.doc->setFilterPredicate(LXRecordFilterForPredicate(w.window->tableController().filterPredicate()));
      w.fillEveryRow();
      state.SetIterationTime(Since(start));
    } else {
      const auto start = Clock::now();
      w.type(text);
      state.SetIterationTime(Since(start));
    }
    rows = w.doc->numberOfRows();
    w.type(u"");
  }
  state.counters["rows"] = static_cast<double>(rows);
  static const char *const names[] = {"search (first kana)", "search (second kana)", "clear"};
  state.SetLabel(std::string(names[kind]) + (before ? ", before" : ", ours"));
}
BENCHMARK(BM_Search100k)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

namespace {
// The parts of opening, to see where its time goes: the engine's walk of every key alone,
// the records read from the file (through the enumerator, and in one pass as a document
// reads them), sorted by reading as before (a comparison copying the
// texts), tested by the base filter, copied.
void BM_OpenParts100k(benchmark::State &state) {
  Start();
  const std::string &path = LargeDictionary();
  static std::vector<LXRecord> records;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (state.range(0) == 3) {
      auto filter = LXRecordFilterForPredicate(LXRecordTable::baseFilter());
      size_t n = 0;
      for (const LXRecord &r : records) n += filter(r);
      state.counters["kept"] = static_cast<double>(n);
    } else if (state.range(0) == 4) {
      std::vector<LXRecord> copy = records;
      benchmark::DoNotOptimize(copy.data());
    } else if (state.range(0) == 2) {
      state.counters["words"] = static_cast<double>(WalkEveryKey(path));
    } else if (state.range(0) == 5) {
      records.clear();
      auto d = LXUserDictionary::create(path);
      if (d->readAllRecords(records, [] { return true; }) != 0) state.SkipWithError("the read failed");
      d->close();
      state.counters["words"] = static_cast<double>(records.size());
    } else if (state.range(0) == 0) {
      records.clear();
      auto d = LXUserDictionary::create(path);
      auto e = d->recordEnumerator();
      while (auto r = e->nextObject()) records.push_back(std::move(*r));
      d->close();
    } else {
      std::vector<LXRecord> copy = records;
      std::stable_sort(copy.begin(), copy.end(), [](const LXRecord &a, const LXRecord &b) {
        return LXCompareRecords(a, b, {{"yomi", true}}) < 0;
      });
    }
    state.SetIterationTime(Since(start));
  }
  static const char *const names[] = {"read", "sort as before", "walk", "filter", "copy", "read in one pass"};
  state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_OpenParts100k)->Arg(2)->Arg(0)->Arg(5)->Arg(1)->Arg(3)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
}  // namespace
