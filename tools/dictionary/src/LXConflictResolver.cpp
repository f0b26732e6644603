// Conflict versions: listing, ignore, replace and the merge of user words.
#include "LXConflictResolver.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <thread>

#include "LXImportSupport.h"
#include "LXSupport.h"
#include "QELDicMgr.h"
#include "ZvFileCoordinator.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

namespace {
// Settles the conflict versions of a document's file. beginSheet lists them, and endSheet turns
// the user's choice into an ignore, a replace or a merge. The first two run at once under a
// coordinated write; a merge runs as an operation of the document, copies user records into the
// file's dictionary and hands over to finishMerging on the main thread. m_selfRetain keeps the
// resolver alive meanwhile, and is released before the document or the cancel handler is told.
// m_lock guards m_operation and m_unreadable, which the merge shares with the main thread.
const char *kTag = "LXConflictResolver";
// A steady clock, so that setting the system time does not disturb the progress intervals.
double ResolverSteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// The resolver has to live in a shared_ptr, since its methods call shared_from_this.
std::shared_ptr<LXConflictResolver> LXConflictResolver::create(LXConflictDocument *document) {
  return std::shared_ptr<LXConflictResolver>(new LXConflictResolver(document));
}

LXConflictResolver::~LXConflictResolver() {
  std::shared_ptr<LXOperation> op;
  {
    // Only the pointer is copied under the lock; the wait runs without it, so that no thread
    // needing m_lock is held up.
    std::lock_guard<std::mutex> g(m_lock);
    op = m_operation;
  }
  if (op && !op->isFinished()) {
    op->cancel();
    LXWaitUntilFinished(op);
  }
}

double LXConflictResolver::now() const { return m_clock ? m_clock() : ResolverSteadySeconds(); }

std::u16string LXConflictResolver::formattedDate(const struct timespec &when) {
  struct tm t {};
  time_t s = when.tv_sec;
  localtime_r(&s, &t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &t);
  return LXUTF16(buf);
}

void LXConflictResolver::beginSheet() {
  // A second call while the sheet is shown keeps the list and the selection.
  if (m_sheetShown) return;
  m_versions = ZvCloudConflictVersions(m_document->fileURL());
  m_selected.clear();
  m_sheetShown = true;
  m_selfRetain = shared_from_this();
}

// Rows outside the list are dropped, the order stays: with 3 versions, {0, 3, 2} becomes {0, 2}. A
// merge takes the versions in this order.
void LXConflictResolver::setSelectedRows(std::vector<size_t> rows) {
  rows.erase(std::remove_if(rows.begin(), rows.end(), [this](size_t r) { return r >= m_versions.size(); }), rows.end());
  m_selected = std::move(rows);
}

std::u16string LXConflictResolver::valueForColumn(const std::string &identifier, size_t row) const {
  if (row >= m_versions.size()) return {};
  if (identifier == "localizedModificationDate") return formattedDate(m_versions[row].modified);
  return {};  // "localizedNameOfSavingComputer": the folder keeps no computer names
}

void LXConflictResolver::ignore() { endSheet(0); }

void LXConflictResolver::merge() {
  // Without a selection the sheet stays open and only the beep is counted.
  if (m_selected.empty()) {
    ++m_beeps;
    return;
  }
  endSheet(1);
}

void LXConflictResolver::replace() {
  // A replace needs exactly one version, as only one can become the file.
  if (m_selected.size() != 1 || m_selected[0] >= m_versions.size()) {
    ++m_beeps;
    return;
  }
  endSheet(2);
}

void LXConflictResolver::cancel() { endSheet(-1); }

void LXConflictResolver::endSheet(int code) {
  // The branches below release m_selfRetain, which may be the last owner; keep holds the object
  // until this method returns.
  std::shared_ptr<LXConflictResolver> keep = shared_from_this();
  m_sheetShown = false;
  switch (code) {
    case 0:
      resolveConflictWithVersion(nullptr);
      break;
    case 1: {
      std::vector<ZvCloudFileVersion> chosen;
      for (size_t r : m_selected) chosen.push_back(m_versions[r]);
      startMergeFromVersions(chosen);
      break;
    }
    case 2: {
      const ZvCloudFileVersion v = m_versions[m_selected[0]];
      resolveConflictWithVersion(&v);
      break;
    }
    default:
      // The versions stay unresolved; the owner may free the resolver now.
      m_selfRetain.reset();
      if (m_cancelHandler) m_cancelHandler(*this);
      break;
  }
}

// A null version means ignore: the file stays as it is and its conflict versions are marked
// resolved.
void LXConflictResolver::resolveConflictWithVersion(const ZvCloudFileVersion *version) {
  const std::string file = m_document->fileURL();
  ZvFileCoordinator coordinator(m_document->filePresenter());
  auto body = [&](const std::string &path) {
    std::string used;
    if (version && version->path != path) {
      int error = 0;
      if (ZvCloudReplaceItem(path, version->path, &error)) used = version->path;
      else ZvLog(ZvLogError, kTag, "replace failed : %d", error);
    }
    // The list is read afresh inside the write, so versions that arrived after the sheet opened
    // are included.
    for (const ZvCloudFileVersion &v : ZvCloudConflictVersions(path))
      if (v.path != used) ZvCloudResolveVersion(v);
  };
  // A refused write (another process still uses the file) leaves the versions unresolved:
  // the document tells the user and tries again later.
  if (!coordinator.coordinateWriting(file, body)) {
    ZvLog(ZvLogError, kTag, "the conflict versions of %s stay unresolved: the file could not be coordinated", file.c_str());
    m_refused = true;
  }
  // Taken before the reset, so that the resolver is still there for the document's callback.
  std::shared_ptr<LXConflictResolver> keep = shared_from_this();
  m_selfRetain.reset();
  m_document->conflictResolverDidEnd(*this);
}

void LXConflictResolver::startMerge() {
  startMergeFromVersions(ZvCloudConflictVersions(m_document->fileURL()));
}

void LXConflictResolver::startMergeFromVersions(const std::vector<ZvCloudFileVersion> &versions) {
  if (versions.empty()) return;
  m_progress.setMessage(LXAppString("kSTR_Preparing"));
  m_progress.setStatus(LXAppString("kSTR_WaitForCompletion"));
  m_progress.setAnimating(true);
  m_progress.setCancelHidden(true);
  m_progress.present(LXProgressController::Presentation::Sheet, nullptr);
  std::weak_ptr<LXConflictResolver> weak = weak_from_this();
  // The block needs its own operation to see a cancel. A strong pointer would make the operation
  // own itself through its block and never be freed.
  auto holder = std::make_shared<std::weak_ptr<LXOperation>>();
  auto op = std::make_shared<LXBlockOperation>([weak, versions, holder] {
    auto self = weak.lock();
    auto me = holder->lock();
    if (self && me) self->mergeVersions(versions, *me);
  });
  *holder = op;
  {
    // Set before the operation is queued, so that isMerging is true from the start and a quick
    // finish cannot be overwritten.
    std::lock_guard<std::mutex> g(m_lock);
    m_operation = op;
    m_unreadable.clear();
  }
  m_selfRetain = shared_from_this();
  m_document->addOperation(op);
}

bool LXConflictResolver::isMerging() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_operation != nullptr;
}

// Runs the main run loop instead of blocking, because finishMerging arrives there and clears
// m_operation. It gives up after 120 seconds, so the merge may still be going on when it returns.
void LXConflictResolver::waitUntilMergeFinished() {
  ZvRunLoop::main().runUntil([this] { return !isMerging(); }, std::chrono::seconds(120));
}

std::vector<std::string> LXConflictResolver::unreadableVersions() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_unreadable;
}

void LXConflictResolver::mergeVersions(const std::vector<ZvCloudFileVersion> &versions, const LXOperation &op) {
  const std::string file = m_document->fileURL();
  try {
    // Each version is read under a coordinated read inside the write of the file.
    ZvFileCoordinator writer;
    // Tells a refused write from a false result that comes after the body has run.
    bool ran = false;
    auto body = [&](const std::string &writing) {
      ran = true;
      bool firstVersion = true;
      for (const ZvCloudFileVersion &v : versions) {
        // A cancel seen here leaves the remaining versions unresolved.
        if (op.isCancelled()) break;
        if (v.path == writing) continue;  // the current version
        if (!firstVersion && m_pause > 0)
          std::this_thread::sleep_for(std::chrono::duration<double>(m_pause));
        firstVersion = false;
        bool merged = false;
        ZvFileCoordinator reader;
        bool read = false;
        reader.coordinateReading(v.path, [&](const std::string &) {
          read = true;
          merged = mergeDictionaryAtURL(writing, v, op);
        });
        // If the coordinated read did not run the block, the version is merged without it. The
        // test is on read, not merged, so that a failed merge is not tried twice.
        if (!read) merged = mergeDictionaryAtURL(writing, v, op);
        if (merged) {
          ZvCloudResolveVersion(v);
        } else {
          // A version that could not be merged stays unresolved and is listed for
          // unreadableVersions.
          std::lock_guard<std::mutex> g(m_lock);
          m_unreadable.push_back(v.path);
        }
      }
    };
    // A refused write merges nothing (the file is never written past the coordination).
    if (!writer.coordinateWriting(file, body) && !ran) {
      ZvLog(ZvLogError, kTag, "the conflict versions of %s stay unmerged: the file could not be coordinated", file.c_str());
      m_refused = true;
    }
  } catch (const std::exception &ex) {
    ZvLog(ZvLogError, kTag, "%s", ex.what());
  }
  std::weak_ptr<LXConflictResolver> weak = weak_from_this();
  // Reached after an exception too, so the merge state is cleared in either case. It must not wait
  // for the main thread: finishMerging itself waits for this operation to end.
  LXPerformOnMainThread(
      [weak] {
        if (auto self = weak.lock()) self->finishMerging();
      },
      false);
}

// Returns false, with whatever was opened closed again, when a dictionary is missing, does not
// open or gives no enumerator.
bool LXConflictResolver::mergeDictionaryAtURL(const std::string &url, const ZvCloudFileVersion &version,
                                              const LXOperation &op) {
  std::shared_ptr<LXDictionary> target = m_document->dictionaryForRegisterToURL(url);
  std::shared_ptr<LXDictionary> source = LXDictionary::dictionaryAtPath(version.path, 0);
  if (!target || !source) return false;
  std::u16string message = LXAppFormat("kSTR_MergingWithVersion", {formattedDate(version.modified)});
  if (target->open() != 0) return false;
  if (source->open() != 0) {
    target->close();
    return false;
  }
  std::unique_ptr<LXEnumerator> e = source->recordEnumerator();
  if (!e) {
    target->close();
    source->close();
    return false;
  }
  // The total is known for an LXQELDictionary only; for others the status reads like "12 / 0".
  int32_t total = 0;
  if (auto qel = std::dynamic_pointer_cast<LXQELDictionary>(source)) {
    std::lock_guard<std::recursive_mutex> g(qel->lock());
    total = qel->dicHandle() ? QDMCountRecord(qel->dicHandle()) : 0;
    if (total < 0) total = 0;
  }
  LXProgressController *progress = &m_progress;
  LXPerformOnMainThread(
      [progress, message] {
        progress->setMessage(message);
        progress->setAnimating(false);
      },
      true, &op.cancelledFlag());
  const double start = now();
  double last = start;
  bool firstRefresh = true;
  long handled = 0;
  while (!op.isCancelled()) {
    std::optional<LXRecord> r = e->nextObject();
    if (!r) break;
    ++handled;
    // Other records are passed over but still count as handled, since the total covers them too.
    if (r->isUserRecord()) {
      const int32_t status = target->registerRecord(&*r);
      if (status == 222) {
        // On this status the record found in the target gives way only if it differs and is older.
        // Dates 10 in the target and 20 in the version lead to an update; with 20 and 20 the
        // target's record stays.
        std::optional<LXRecord> found = target->findRecord(*r);
        if (found && !found->isEqualToRecord(*r) && found->dateObj() < r->dateObj()) target->updateRecord(&*r);
      }
    }
    const double t = now();
    // Limits the trips to the main thread to about one a second: with a start at 100.0, a record
    // at 100.4 shows nothing, one at 101.0 does, and the next status comes at 102.0 or later.
    if ((firstRefresh && t - start >= 1.0) || (!firstRefresh && t - last >= 1.0)) {
      firstRefresh = false;
      last = t;
      const std::u16string status = LXUTF16(std::to_string(handled) + " / " + std::to_string(total));
      LXPerformOnMainThread([progress, status] { progress->setStatus(status); }, true, &op.cancelledFlag());
    }
  }
  // The last status in the loop may be up to a second old, so the final count is shown once more.
  const std::u16string status = LXUTF16(std::to_string(handled) + " / " + std::to_string(total));
  LXPerformOnMainThread([progress, status] { progress->setStatus(status); }, true, &op.cancelledFlag());
  source->close();
  target->close();
  return true;
}

void LXConflictResolver::finishMerging() {
  std::shared_ptr<LXConflictResolver> keep = shared_from_this();
  std::shared_ptr<LXOperation> op;
  {
    std::lock_guard<std::mutex> g(m_lock);
    op = m_operation;
  }
  // The call was posted from inside the operation, which may not have ended yet.
  LXWaitUntilFinished(op);
  m_progress.cancel();
  {
    std::lock_guard<std::mutex> g(m_lock);
    // From here isMerging is false, which ends waitUntilMergeFinished. Both this and m_selfRetain
    // are cleared before the document is told, so a merge started from its callback is not undone
    // here.
    m_operation.reset();
  }
  m_selfRetain.reset();
  m_document->conflictResolverDidEnd(*this);
}
