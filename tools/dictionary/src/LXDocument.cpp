/*
 * Runs an open dictionary document: it takes hold of the file, fills a table from it, filters,
 * sorts and removes records, and follows changes made to the file by others. Opening goes through
 * readFromURL and, once the window is loaded, an index check for editable user dictionaries, then
 * a read. Reads and removals run as operations on a worker queue and hand their records to the
 * main thread in batches. The full array is guarded by the array lock and the shown rows by
 * m_monitor; where both are needed, m_monitor is taken first. Blocks sent to the main thread carry
 * a weak reference to m_alive and do nothing once the document is gone.
 */
#include "LXDocument.h"

#include "LXError.h"
#include "LXRecordEditor.h"
#include "LXSupport.h"
#include "QELDicMgr.h"
#include "QELRPC.h"
#include "Votra/VoPreferences.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_map>

namespace {

const char *kTag = "Lexwright";
// Atomic because the operations read it on their worker threads.
std::atomic<bool> g_coordination{true};

// Seconds with a fraction, or nothing for an empty path or a file that cannot be examined. Dates
// are compared for exact equality elsewhere, which works because both sides come from this same
// calculation.
std::optional<double> ModificationDate(const std::string &path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

}  // namespace

std::function<std::shared_ptr<LXDictionary>(const std::string &)> &LXDocumentUserDictionaryFactory() {
  // An empty function means that no replacement is set, and the reader then uses
  // LXUserDictionary::create.
  static std::function<std::shared_ptr<LXDictionary>(const std::string &)> f;
  return f;
}

// The first descriptor whose texts differ decides; equality in every one gives 0. A missing text
// comes before a present one, and a descending descriptor turns that round as well.
// sortShownRecords has to keep to the same order.
int LXCompareRecords(const LXRecord &a, const LXRecord &b, const std::vector<LXSortDescriptor> &descriptors) {
  for (const LXSortDescriptor &d : descriptors) {
    LXRecord::Text x = a.valueForKey(d.key), y = b.valueForKey(d.key);
    int c = 0;
    if (!x && y) c = -1;
    else if (x && !y) c = 1;
    else if (x && y) c = *x < *y ? -1 : (*y < *x ? 1 : 0);
    if (c != 0) return d.ascending ? c : -c;
  }
  return 0;
}

// One set of hooks for the whole process. Where a server hook is set it takes the place of the
// call to the engine server.
LXDocumentHooks &LXDocument::hooks() {
  static LXDocumentHooks h;
  return h;
}

void LXDocument::setFileCoordinationAvailable(bool on) { g_coordination = on; }
bool LXDocument::fileCoordinationAvailable() { return g_coordination; }

void LXDocument::setUserDictionaryFactoryForTesting(
    std::function<std::shared_ptr<LXDictionary>(const std::string &)> f) {
  LXDocumentUserDictionaryFactory() = std::move(f);
}

std::shared_ptr<LXDocument> LXDocument::create() { return std::shared_ptr<LXDocument>(new LXDocument()); }

LXDocument::LXDocument()
    : m_records(std::make_shared<std::vector<LXRecord>>()),
      m_arrayDictionary(std::make_shared<LXArrayDictionary>(m_records, true)),
      m_operationQueue(std::make_unique<LXOperationQueue>()),
      m_alive(std::make_shared<bool>(true)) {}

LXDocument::~LXDocument() {
  // The order matters. m_closed releases an operation that waits for the main thread with that
  // flag, the queue is then cancelled and emptied while the members it uses still exist, and
  // m_alive is dropped afterwards.
  m_closed = true;
  invalidateReacquireTimer();
  m_operationQueue->cancelAllOperations();
  m_operationQueue->waitUntilAllOperationsAreFinished();
  m_operationQueue.reset();
  // Blocks still queued on the main loop find the reference expired and return without touching
  // the document.
  m_alive.reset();
  if (m_presenting) ZvFileCoordinator::removeFilePresenter(this);
  m_editor.reset();
  // The file goes back to the engine server only now, after the last operation ended.
  if (m_accessAllowed && !m_fileURL.empty()) {
    LXDocumentHooks &h = hooks();
    if (h.enableDictionary) h.enableDictionary(m_fileURL);
    else QELRPCEnableDictionary(m_fileURL.c_str());
  }
}

std::u16string LXDocument::displayName() const {
  std::string url = fileURL();
  size_t slash = url.find_last_of('/');
  std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
  return LXUTF16(name);
}

bool LXDocument::performOnMainThread(std::function<void()> block, bool wait, const std::atomic<bool> *cancelled) {
  // The wrapper lets a block use a bare document pointer: it is run only if the document still
  // exists when its turn comes.
  std::weak_ptr<bool> alive = m_alive;
  return LXPerformOnMainThread(
      [alive, block = std::move(block)] {
        if (!alive.expired()) block();
      },
      wait, cancelled);
}

double LXDocument::now() const {
  // The clock, when set, also drives the one-second deadlines of the read and remove operations.
  if (m_clock) return m_clock();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------------------
// Opening

std::string LXDocument::typeNameForPath(const std::string &path) {
  // Other kinds, including an unrecognised file, are named as user dictionaries; whether the file
  // can be opened is settled in readFromURL.
  switch (QDMGetDicType(path.c_str())) {
    case 3: return kLXDocumentTypeExpertDic;
    case 6: return kLXDocumentTypeExpertNlp;
    default: return kLXDocumentTypeUserDic;
  }
}

bool LXDocument::readFromURL(const std::string &path, const std::string &typeName,
                             std::optional<LXDocumentError> *error) {
  if (error) error->reset();
  std::lock_guard<std::recursive_mutex> g(m_monitor);
  m_fileType = typeName;
  // The kind is read from the file itself; typeName is stored and does not influence how the file
  // is opened.
  int16_t kind = static_cast<int16_t>(QDMGetDicType(path.c_str()));
  m_dicType = kind;
  m_needsReload = true;
  bool ok = false;
  if (kind == 2) {
    // With file coordination the engine server keeps the file mounted: it lets it go for each
    // coordinated read or write of the document and mounts it again after, with what was
    // written, so that the words the document changes convert at once and the server's own
    // registrations go on meanwhile. Only without coordination is it held for the document.
    if (m_accessAllowed || fileCoordinationAvailable()) {
      ok = true;
    } else {
      LXDocumentHooks &h = hooks();
      // The hold is asked of a running server: one is started when none runs.
      if (h.launchServer) h.launchServer();
      else QELRPCLaunchServer();
      int32_t result = h.disableDictionary ? h.disableDictionary(path) : QELRPCDisableDictionary(path.c_str());
      if (result == 0 || result == -3) {
        // Remembered so that the destructor gives the file back to the server.
        m_accessAllowed = true;
        ok = true;
      } else if (error) {
        LXDocumentError e;
        e.domain = kLXDocumentErrorDomain;
        e.code = 1;
        e.failureReason = LXLocalizedString("kSTR_FileIsOpenedByAnotherApp");
        *error = e;
      }
    }
  } else if (kind == 3 || kind == 6) {
    QDictionary *d = QDMOpenDictionary(path.c_str());
    if (d) {
      uint8_t id[4] = {};
      if (QDMGetDictionaryProperty(d, 14, id, sizeof id) == 0) {
        // An expert dictionary opens when the first byte of this property is above 1; with 0 or 1
        // the preference has to allow it.
        ok = id[0] > 1 || VoPreferences::sharedPreferences()->boolForKey("available_allExpert", false);
      }
      QDMCloseDictionary(d);
    }
  } else if (error) {
    // The engine's kind check leaves no status of its own: a file it does not recognise is
    // told as unreadable or as not a dictionary (damaged).
    LXDocumentError e;
    e.domain = kLXDocumentErrorDomain;
    e.localizedDescription = LXLocalizedString("kSTR_CannotOpenDictionary");
    // This open serves the message alone: if it fails, the reason is in errno, and if it succeeds,
    // the content is at fault.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      e.code = kLXDocumentUnreadable;
      e.recoverySuggestion = LXFormat(LXLocalizedString("kSTR_CannotReadFileFormat"), {LXUTF16(path), LXUTF16(std::strerror(errno))});
    } else {
      ::close(fd);
      e.code = kLXDocumentNotADictionary;
      e.recoverySuggestion = LXFormat(LXLocalizedString("kSTR_NotADictionaryFormat"), {LXUTF16(path)});
    }
    *error = e;
  }
  if (ok) {
    {
      std::lock_guard<std::mutex> u(m_urlLock);
      // Set after success, so a failed read leaves the earlier path in place. The separate small
      // lock lets the path change without holding up its readers on m_monitor's long sections.
      m_fileURL = path;
    }
    m_modificationDate = ModificationDate(path);
    // Counts the state just opened as the document's own, so a late notice about it is not taken
    // for a foreign change. -1 stands for an unknown date, which no real comparison should meet.
    m_ownAccessDate = m_modificationDate.value_or(-1);
    if (!m_presenting && ZvRunLoop::isMainThread()) m_presenting = ZvFileCoordinator::addFilePresenter(this);
  }
  return ok;
}

void LXDocument::windowControllerDidLoadNib(LXDocumentView *view) {
  m_view = view;
  if (m_view) {
    m_view->setStatusText(u"");
    if (dicType() == 3 || dicType() == 6) m_view->removeDateColumn();
  }
  m_hasConflict = checkConflictVersions();
  // Expert kinds and documents that are just viewed are read at once. An editable user dictionary
  // has its index checked first, and the read follows when the check returns 0.
  if (dicType() != 2 || m_viewingMode) {
    startRead();
    return;
  }
  startIndexCheck();
}

void LXDocument::startIndexCheck() {
  std::weak_ptr<bool> alive = m_alive;
  // The operation and its completion block share these two values. ran stays false when the
  // document was closed before the check, and then neither a read nor a repair question follows.
  auto result = std::make_shared<int32_t>(0);
  auto ran = std::make_shared<bool>(false);
  auto op = std::make_shared<LXBlockOperation>([this, alive, result, ran] {
    // Waits until the status is shown, so the check does not start before the user sees it.
    // m_closed ends the wait if the document closes meanwhile.
    LXPerformOnMainThread(
        [this, alive] {
          if (alive.expired() || m_closed) return;
          if (m_view) {
            m_view->setStatusText(LXLocalizedString("kSTR_CheckingIndex"));
            m_view->startProgress();
          }
        },
        true, &m_closed);
    if (m_closed) {
      ZvLog(ZvLogInfo, kTag, "need not check index because dictionary is already closed");
      return;
    }
    *result = checkIndex();
    *ran = true;
  });
  op->setCompletionBlock([this, alive, result, ran] {
    if (!*ran) return;
    int32_t r = *result;
    // The view and startRead belong to the main thread, so the result is carried over there. The
    // document may have been closed in between, which is why m_closed is asked again.
    ZvRunLoop::main().post([this, alive, r] {
      if (alive.expired()) return;
      if (m_closed) {
        ZvLog(ZvLogInfo, kTag, "need not read because dictionary is already closed");
        return;
      }
      if (m_view) {
        m_view->stopProgress();
        m_view->setStatusText(u"");
      }
      if (r == 0) {
        startRead();
        return;
      }
      if (m_view) m_view->bringToFront();
      showRepairAlert();
    });
  });
  m_operationQueue->addOperation(op);
}

void LXDocument::close() {
  // Does not wait for running operations; they see the cancellation, and the destructor waits for
  // them.
  m_closed = true;
  invalidateReacquireTimer();
  m_operationQueue->cancelAllOperations();
  if (m_view) m_view->detach();
}

void LXDocument::enableDictionary(const std::string &path) {
  // Without a hold of its own the document has nothing to give back to the server.
  // disableDictionary follows the same rule.
  if (!m_accessAllowed || path.empty()) return;
  ZvLog(ZvLogInfo, kTag, "enable : %s", path.c_str());
  LXDocumentHooks &h = hooks();
  if (h.enableDictionary) h.enableDictionary(path);
  else QELRPCEnableDictionary(path.c_str());
}

void LXDocument::disableDictionary(const std::string &path) {
  if (!m_accessAllowed || path.empty()) return;
  ZvLog(ZvLogInfo, kTag, "disable : %s", path.c_str());
  LXDocumentHooks &h = hooks();
  if (h.disableDictionary) h.disableDictionary(path);
  else QELRPCDisableDictionary(path.c_str());
}

void LXDocument::setFileURL(const std::string &path) {
  if (path == m_fileURL) return;
  std::weak_ptr<bool> alive = m_alive;
  LXPerformOnMainThread([this, alive, path] {
    if (alive.expired()) return;
    // The old path is given back before it is replaced, and the new one is taken after. The
    // presenter is removed and added around the change, so it is not registered while the path
    // switches.
    enableDictionary(m_fileURL);
    bool presenting = m_presenting;
    if (presenting) ZvFileCoordinator::removeFilePresenter(this);
    {
      std::lock_guard<std::mutex> u(m_urlLock);
      m_fileURL = path;
    }
    if (presenting) m_presenting = ZvFileCoordinator::addFilePresenter(this);
    disableDictionary(m_fileURL);
  }, true);
}

void LXDocument::presentedItemDidMoveToURL(const std::string &path) {
  if (!path.empty()) setFileURL(path);
}

// A file lent to another process counts as busy, which keeps startRead from touching it.
bool LXDocument::isBusy() const { return m_operationQueue->operationCount() > 0 || m_relinquished; }

void LXDocument::updateStatus() {
  // May be called from the worker; the call then repeats itself on the main thread, the one place
  // where the view is touched.
  if (!ZvRunLoop::isMainThread()) {
    std::weak_ptr<bool> alive = m_alive;
    ZvRunLoop::main().post([this, alive] {
      if (!alive.expired()) updateStatus();
    });
    return;
  }
  if (!m_view) return;
  if (m_relinquished) m_view->setStatusText(LXLocalizedString("kSTR_RelinquishedStatus"));
  else m_view->setStatusText(LXFormatCount(LXLocalizedString("kSTR_RecordStatus"), numberOfRows()));
}

std::vector<LXRecord> LXDocument::recordsSnapshot() {
  std::lock_guard<std::mutex> g(arrayLock());
  return *m_records;
}

std::vector<LXRecord> LXDocument::selectedRecords() {
  std::lock_guard<std::recursive_mutex> g(m_monitor);
  std::vector<LXRecord> out;
  if (!m_view) return out;
  for (size_t row : m_view->selectedRows())
    if (row < m_filteredRecords.size()) out.push_back(m_filteredRecords[row]);
  return out;
}

std::shared_ptr<LXArrayDictionary> LXDocument::readableDictionary() {
  // Built on a private copy and marked read-only, so its user can walk it at leisure while the
  // document goes on changing.
  return std::make_shared<LXArrayDictionary>(std::make_shared<std::vector<LXRecord>>(recordsSnapshot()), false);
}

// ---------------------------------------------------------------------------------------
// Filtering and sorting

void LXDocument::setFilterPredicate(LXRecordPredicate predicate, LXFilterChange change) {
  {
    std::lock_guard<std::recursive_mutex> g(m_monitor);
    m_filterPredicate = std::move(predicate);
    {
      std::lock_guard<std::mutex> c(m_filterCopyLock);
      // The worker tests its batches with this shared, unchanging copy. The generation raised
      // beside it lets addedRecords see whether the filter changed after a batch was tested.
      m_filterCopy = m_filterPredicate ? std::make_shared<const LXRecordPredicate>(m_filterPredicate) : nullptr;
      ++m_filterGeneration;
    }
    // Tests only the rows now shown, which is enough when the new filter accepts a subset of the
    // old one's rows. Their order is kept, so no sort is needed.
    auto narrowed = [this] {
      std::vector<LXRecord> shown;
      for (const LXRecord &r : m_filteredRecords)
        if (isAcceptedRecord(r)) shown.push_back(r);
      return shown;  // in the order shown
    };
    if (change == LXFilterChange::StartsSearch) {
      // Computed before the shown rows are moved away. The set-aside list lets ClearsSearch
      // restore the rows without filtering or sorting anew: of 1000 rows with 10 matches, the 1000
      // come back as they were.
      std::vector<LXRecord> shown = narrowed();
      m_unsearchedRecords = std::move(m_filteredRecords);
      m_filteredRecords = std::move(shown);
    } else if (change == LXFilterChange::Narrows) {
      m_filteredRecords = narrowed();
    } else if (change == LXFilterChange::ClearsSearch && m_unsearchedRecords) {
      m_filteredRecords = std::move(*m_unsearchedRecords);
      m_unsearchedRecords.reset();
    } else {
      m_unsearchedRecords.reset();
      std::vector<LXRecord> shown;
      {
        // An expert remove may be changing the array on the worker: read it under its lock.
        std::lock_guard<std::mutex> a(arrayLock());
        for (const LXRecord &r : *m_records)
          if (isAcceptedRecord(r)) shown.push_back(r);
      }
      m_filteredRecords = std::move(shown);
      sortShownRecords();
    }
    if (m_view) m_view->reloadTable();
  }
  updateStatus();
}

void LXDocument::sortFilteredRecords() {
  std::lock_guard<std::recursive_mutex> g(m_monitor);
  m_unsearchedRecords.reset();  // the rows changed
  sortShownRecords();
}

void LXDocument::sortShownRecords() {
  std::lock_guard<std::recursive_mutex> g(m_monitor);
  // As LXCompareRecords, on the keys' texts looked up once per record and moving only the
  // row numbers while sorting.
  std::vector<std::pair<LXRecord::Field, bool>> keys;
  // Resolves the keys before comparing, so that a key's name is not looked up for each pair of
  // records.
  for (const LXSortDescriptor &d : m_sortDescriptors) {
    const std::optional<LXRecord::Field> k = LXRecord::fieldForKey(d.key);
    if (!k) {
      // A key records do not have: the comparison as written (it logs the key).
      std::stable_sort(m_filteredRecords.begin(), m_filteredRecords.end(), [this](const LXRecord &a, const LXRecord &b) {
        return LXCompareRecords(a, b, m_sortDescriptors) < 0;
      });
      return;
    }
    keys.push_back({*k, d.ascending});
  }
  const size_t n = m_filteredRecords.size(), width = keys.size();
  if (n < 2 || width == 0) return;
  // Rows already in order (a dictionary read in the order of its readings) stay as they
  // are: that is found on the records themselves, before any key is copied out.
  auto ordered = [&](const LXRecord &a, const LXRecord &b) {  // b may not come before a
    for (size_t k = 0; k < width; ++k) {
      const auto x = a.storedValue(keys[k].first), y = b.storedValue(keys[k].first);
      // Same rule as LXCompareRecords: a missing text sorts before a present one, and two missing
      // texts are equal.
      const int c = !x ? (y ? -1 : 0) : !y ? 1 : x->compare(*y);
      if (c != 0) return keys[k].second ? c < 0 : c > 0;
    }
    return true;
  };
  // Ends at the first row that has to come before its predecessor. For readings a, b, b, c it
  // reaches n = 4 and no sorting is done; for a, c, b it stops at 2.
  size_t unordered = 1;
  while (unordered < n && ordered(m_filteredRecords[unordered - 1], m_filteredRecords[unordered])) ++unordered;
  if (unordered == n) return;
  // One flat table: the text for key k of row i stands at i * width + k, so with two keys row 3,
  // key 1 is entry 7. The entries are views into the records, which therefore have to stay in
  // place until the sort is done.
  std::vector<std::optional<std::u16string_view>> texts(n * width);
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < width; ++k) texts[i * width + k] = m_filteredRecords[i].storedValue(keys[k].first);
  auto before = [&](size_t a, size_t b) {
    for (size_t k = 0; k < width; ++k) {
      const auto &x = texts[a * width + k], &y = texts[b * width + k];
      const int c = !x ? (y ? -1 : 0) : !y ? 1 : x->compare(*y);
      if (c != 0) return keys[k].second ? c < 0 : c > 0;
    }
    return false;
  };
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // Stable, so rows with equal keys keep the order they were shown in.
  std::stable_sort(order.begin(), order.end(), before);
  std::vector<LXRecord> sorted;
  sorted.reserve(n);
  // Moving the records ends the validity of the views; nothing compares after this point.
  for (size_t i : order) sorted.push_back(std::move(m_filteredRecords[i]));
  m_filteredRecords = std::move(sorted);
}

void LXDocument::reloadView() {
  std::lock_guard<std::recursive_mutex> g(m_monitor);
  m_unsearchedRecords.reset();
  if (m_view) m_view->reloadTable();
}

void LXDocument::setSortDescriptors(std::vector<LXSortDescriptor> descriptors) {
  std::lock_guard<std::recursive_mutex> g(m_monitor);
  // The selection is remembered as records, because row numbers mean something else after sorting.
  // m_monitor is recursive, which allows selectedRecords to take it again here.
  std::vector<LXRecord> selected = selectedRecords();
  m_sortDescriptors = std::move(descriptors);
  sortFilteredRecords();
  if (!m_view) return;
  m_view->reloadTable();
  std::vector<size_t> rows;
  for (const LXRecord &s : selected)
    for (size_t i = 0; i < m_filteredRecords.size(); ++i)
      if (m_filteredRecords[i].isCompleteEqual(s) &&
          std::find(rows.begin(), rows.end(), i) == rows.end()) {
        rows.push_back(i);
        break;
      }
  std::sort(rows.begin(), rows.end());
  m_view->selectRows(rows);
  updateStatus();
}

void LXDocument::updateChangeCount(LXChangeKind kind) {
  // The count may go below 0: Undone right after Cleared gives -1, which still differs from the
  // cleared state.
  switch (kind) {
    case LXChangeKind::Done: ++m_changeCount; break;
    case LXChangeKind::Undone: --m_changeCount; break;
    case LXChangeKind::Cleared: m_changeCount = 0; break;
  }
  if (m_view) m_view->updateControls();
}

// ---------------------------------------------------------------------------------------
// Reading and removing

void LXDocument::startRead() {
  // When busy, the request is dropped and m_needsReload is left as it was, so a later
  // windowDidBecomeMain or reacquire can start the read.
  if (isBusy()) return;
  {
    std::lock_guard<std::recursive_mutex> g(m_monitor);
    // Cleared before reading starts, so a change reported during the read can set it again.
    m_needsReload = false;
    if (m_view) {
      m_view->setStatusText(LXLocalizedString("kSTR_ReadingStatus"));
      m_view->startProgress();
    }
    {
      std::lock_guard<std::mutex> a(arrayLock());
      // Both arrays are emptied before the operation is queued, since its batches are appended to
      // them.
      m_records->clear();
    }
    m_filteredRecords.clear();
    reloadView();
    m_operationQueue->addOperation(std::make_shared<LXReadOperation>(this));
  }
}

void LXDocument::addedRecords(const std::vector<LXRecord> &batch) {
  {
    std::lock_guard<std::recursive_mutex> g(m_monitor);
    ++m_addedCount;
    {
      std::lock_guard<std::mutex> a(arrayLock());
      m_records->insert(m_records->end(), batch.begin(), batch.end());
    }
    // Rows are appended in the order of arrival, unsorted; finishRead sorts once at the end.
    for (const LXRecord &r : batch)
      if (isAcceptedRecord(r)) m_filteredRecords.push_back(r);
    m_unsearchedRecords.reset();
    if (m_view) m_view->noteNumberOfRowsChanged();
  }
  updateStatus();
}

namespace {
// Appends from's records to to, moved (the whole array when to is empty).
void AppendMoved(std::vector<LXRecord> &to, std::vector<LXRecord> &&from) {
  if (to.empty()) to = std::move(from);
  else to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}
}  // namespace

LXDocument::ReadBatch LXDocument::prepareReadBatch(std::vector<LXRecord> records) const {
  ReadBatch batch;
  std::shared_ptr<const LXRecordPredicate> filter;
  {
    // Runs on the worker. Filter and generation are taken together under their own small lock, so
    // they belong to each other and the worker need not wait for m_monitor.
    std::lock_guard<std::mutex> c(m_filterCopyLock);
    filter = m_filterCopy;
    batch.filterGeneration = m_filterGeneration;
  }
  if (!filter) {
    // A copy, because the full array and the shown rows each need the records.
    batch.accepted = records;
  } else {
    batch.accepted.reserve(records.size());  // fresh memory is touched once, not grown into
    for (const LXRecord &r : records)
      if ((*filter)(r)) batch.accepted.push_back(r);
  }
  batch.records = std::move(records);
  batch.tested = true;
  return batch;
}

void LXDocument::addedRecords(ReadBatch &&batch) {
  {
    std::lock_guard<std::recursive_mutex> g(m_monitor);
    ++m_addedCount;
    // A batch tested under generation 4 that arrives when the filter is at 5 is tested again with
    // the current filter. A batch sent untested, as the last one of a read is, gets its test here
    // too.
    if (!batch.tested || batch.filterGeneration != m_filterGeneration) {
      batch.accepted.clear();
      batch.accepted.reserve(batch.records.size());
      for (const LXRecord &r : batch.records)
        if (isAcceptedRecord(r)) batch.accepted.push_back(r);
    }
    {
      std::lock_guard<std::mutex> a(arrayLock());
      AppendMoved(*m_records, std::move(batch.records));
    }
    AppendMoved(m_filteredRecords, std::move(batch.accepted));
    m_unsearchedRecords.reset();
    if (m_view) m_view->noteNumberOfRowsChanged();
  }
  updateStatus();
}

void LXDocument::finishRead(const std::vector<LXRecord> &) {
  {
    std::lock_guard<std::recursive_mutex> g(m_monitor);
    ++m_finishReadCount;
    // Sorting once, after the last batch, spares a sort for each of them.
    sortFilteredRecords();
    if (m_view) {
      m_view->reloadTable();
      m_view->stopProgress();
    }
  }
  if (m_hasConflict) resolveConflictVersions();
  updateStatus();
  // Notes the file's date without asking for another read: the read just done is not a foreign
  // change.
  updateModificationDate(false);
}

void LXDocument::startRemove() {
  std::vector<LXRecord> chosen;
  {
    std::lock_guard<std::recursive_mutex> g(m_monitor);
    if (m_view) m_view->startProgress();
    // The selection is captured now; what the user selects while the operation waits has no effect
    // on it.
    chosen = selectedRecords();
  }
  m_operationQueue->addOperation(std::make_shared<LXRemoveOperation>(this, std::move(chosen)));
}

void LXDocument::startRemoveRecords(std::vector<LXRecord> records) {
  if (m_view) m_view->startProgress();
  m_operationQueue->addOperation(std::make_shared<LXRemoveOperation>(this, std::move(records)));
}

void LXDocument::removeFromRecords(const LXRecord &record) {
  std::lock_guard<std::mutex> a(arrayLock());
  for (auto it = m_records->begin(); it != m_records->end(); ++it)
    if (it->isEqualToRecord(record)) {
      m_records->erase(it);
      return;
    }
}

namespace {
// The same text for records isEqualToRecord finds equal: their kind, reading, notation,
// part of speech and, for the kinds it compares them by, time.
std::u16string EqualityKey(const LXRecord &r) {
  // Used to group candidates. Since a missing text and an empty one give the same key,
  // isEqualToRecord still has the last word.
  const uint16_t type = r.type();
  std::u16string key(1, static_cast<char16_t>(type));
  for (const char *k : {kLXRecordYomiKey, kLXRecordHyokiKey, kLXRecordHinshiKey}) {
    if (auto v = r.storedValue(k)) key += *v;
    // The zero keeps the fields apart: without it, "ab" with "c" and "a" with "bc" would give the
    // same text.
    key += u'\0';
  }
  if (type == 64 || type == 128)
    if (auto t = r.storedValue(kLXRecordTimeKey)) key += *t;
  return key;
}

// Removes from rows, for each record of batch, the first row equal to it (isEqualToRecord),
// in one pass over the rows.
void RemoveFirstEqual(std::vector<LXRecord> &rows, const std::vector<LXRecord> &batch) {
  if (batch.empty()) return;
  // Grouping the batch by key avoids comparing each row with each record: 1000 removals from
  // 100000 rows need one pass and not up to 100 million comparisons. The pointers refer into
  // batch, which must not change meanwhile.
  std::unordered_map<std::u16string, std::vector<const LXRecord *>> pending;
  for (const LXRecord &r : batch) pending[EqualityKey(r)].push_back(&r);
  // The rows are closed up in place, kept trailing the reading position. For rows A, B, A and a
  // batch of one A, the first A is dropped, B and the second A move down, and the last place is
  // erased.
  auto kept = rows.begin();
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    bool drop = false;
    if (auto p = pending.find(EqualityKey(*it)); p != pending.end()) {
      // Equal records share a key: any one of them is taken (the last, in constant time).
      std::vector<const LXRecord *> &candidates = p->second;
      for (size_t i = candidates.size(); i-- > 0 && !drop;)
        if (it->isEqualToRecord(*candidates[i])) {
          // Each record of the batch pays for one row, so a matched candidate is taken off.
          // Filling its place from the back avoids shifting the others.
          candidates[i] = candidates.back();
          candidates.pop_back();
          drop = true;
        }
    }
    if (drop) continue;
    // Until the first row is dropped both positions are the same, and moving a record onto itself
    // has to be avoided.
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  rows.erase(kept, rows.end());
}
}  // namespace

void LXDocument::removedRecords(const std::vector<LXRecord> &batch) {
  {
    std::lock_guard<std::recursive_mutex> g(m_monitor);
    // For expert kinds the array source removed them already.
    if (dicType() == 2) {
      std::lock_guard<std::mutex> a(arrayLock());
      RemoveFirstEqual(*m_records, batch);
    }
    RemoveFirstEqual(m_filteredRecords, batch);
    reloadView();
    // For expert kinds just the document's array has changed, so the removal counts as an unsaved
    // change. A user dictionary's file already has it.
    if ((dicType() == 3 || dicType() == 6) && !batch.empty()) updateChangeCount(LXChangeKind::Done);
  }
  updateStatus();
}

void LXDocument::finishRemove(const std::vector<LXRecord> &) {
  {
    std::lock_guard<std::recursive_mutex> g(m_monitor);
    if (m_view) {
      m_view->reloadTable();
      m_view->stopProgress();
    }
  }
  // Called after m_monitor is released; the date is then noted without marking a reload, as the
  // removal was the document's own write.
  updateStatus();
  updateModificationDate(false);
  if (m_view) {
    std::vector<size_t> rows = m_view->selectedRows();
    if (!rows.empty()) {
      size_t row = std::min(rows.front(), numberOfRows());
      m_view->selectRows({row});
      m_view->scrollRowToVisible(row);
    } else {
      m_view->deselectAll();
    }
  }
  if (m_hasConflict) resolveConflictVersions();
}

void LXReadOperation::main() {
  if (!m_document) return;
  try {
    if (LXDocument::fileCoordinationAvailable()) {
      // The coordinator names the path to use, so the reading works on the path passed in and not
      // on fileURL().
      m_document->coordinateReading([this](const std::string &path) { _readRecordsFromURL(path); });
    } else {
      _readRecordsFromURL(m_document->fileURL());
    }
  } catch (...) {
  }
}

// Opens a source of the document's kind, collects its records on the worker and passes them on.
// User dictionaries take the fast pass of readAllRecords; others, or a source that refuses that
// pass, go through an enumerator. A cancelled read sends no finishRead.
void LXReadOperation::_readRecordsFromURL(const std::string &path) {
  LXDocument *doc = m_document;
  const std::atomic<bool> &cancelled = cancelledFlag();
  std::vector<LXRecord> batch;
  doc->performOnMainThread([doc] { doc->updateModificationDate(false); }, true, &cancelled);
  std::shared_ptr<LXDictionary> source;
  int16_t kind = doc->dicType();
  if (kind == 2) {
    auto &factory = LXDocumentUserDictionaryFactory();
    source = factory ? factory(path) : LXUserDictionary::create(path);
  } else if (kind == 3 || kind == 6) {
    source = std::make_shared<LXQELDictionary>(path);
  }
  double deadline = doc->now() + 1.0;
  // A batch read for a second goes to the main thread, which tests it as it comes.
  auto handOver = [&] {
    // Called after each piece read, and mostly returns here: a batch leaves once a second has gone
    // by since the last one.
    if (doc->now() < deadline || isCancelled()) return;
    // Held by a shared_ptr because the block is stored in a std::function, which must be copyable;
    // the records themselves are then moved out and not copied.
    auto handed = std::make_shared<LXDocument::ReadBatch>(doc->prepareReadBatch(std::move(batch)));
    // A moved-from vector has unspecified content, so it is set empty before more is added.
    batch = {};
    // Waits for the main thread, so batches cannot pile up faster than the table takes them. The
    // cancelled flag ends the wait.
    doc->performOnMainThread([doc, handed] { doc->addedRecords(std::move(*handed)); }, true, &cancelled);
    deadline = doc->now() + 1.0;
  };
  // The last batch travels to the main thread at once and whole, and is tested there while
  // this thread closes the source; it goes into the document's arrays moved, so finishRead,
  // which does not look at it, gets none.
  auto finish = [&] {
    if (!isCancelled() && !batch.empty()) {
      auto last = std::make_shared<LXDocument::ReadBatch>();
      last->records = std::move(batch);
      doc->performOnMainThread([doc, last] { doc->addedRecords(std::move(*last)); }, false);
    }
    // Queued after the last batch, so the sort in finishRead covers it. Neither call waits, which
    // leaves the worker free to close the source.
    doc->performOnMainThread([doc] { doc->finishRead({}); }, false);
  };
  // A user dictionary is read in one pass of the engine, its records made together.
  auto *engine = kind == 2 ? dynamic_cast<LXQELDictionary *>(source.get()) : nullptr;
  if (engine && !isCancelled()) {
    // The callback may empty batch through handOver while the read goes on; readAllRecords allows
    // for that.
    const int32_t st = engine->readAllRecords(batch, [&] {
      handOver();
      return !isCancelled();
    });
    // This status alone sends the read on to the enumerator below. Another error ends it, and what
    // was read up to then is still shown.
    if (st != QS_NotUserDictionary) {
      if (st != 0) ZvLog(ZvLogWarning, kTag, "the read ended early (status %ld)", static_cast<long>(st));
      if (!isCancelled()) finish();
      source->close();
      return;
    }
  }
  std::unique_ptr<LXEnumerator> e = source ? source->recordEnumerator() : nullptr;
  if (!e) {
    // With nothing to read, finishRead is still sent, as it is what stops the progress display.
    if (!isCancelled()) doc->performOnMainThread([doc] { doc->finishRead({}); }, false);
    if (source) source->close();
    return;
  }
  if (!isCancelled()) {
    for (;;) {
      std::optional<LXRecord> r = e->nextObject();
      if (!r) {
        finish();
        break;
      }
      batch.push_back(std::move(*r));
      handOver();
      if (isCancelled()) break;
    }
  }
  // The enumerator goes before the source is closed, so it releases its engine list while the
  // dictionary is still open.
  e.reset();
  source->close();
}

LXRemoveOperation::~LXRemoveOperation() { ZvLog(ZvLogInfo, "Lexwright", "remove operation is over"); }

void LXRemoveOperation::main() {
  if (!m_document) return;
  try {
    if (LXDocument::fileCoordinationAvailable()) {
      m_document->coordinateWriting([this](const std::string &path) { _removeRecords(path); });
    } else {
      _removeRecords(m_document->fileURL());
    }
  } catch (...) {
  }
}

void LXRemoveOperation::_removeRecords(const std::string &path) {
  LXDocument *doc = m_document;
  const std::atomic<bool> &cancelled = cancelledFlag();
  std::shared_ptr<LXDictionary> source = doc->dictionaryForRegisterToURL(path);
  if (!source) return;
  std::vector<LXRecord> removed;
  // Removed as one change of the file: the table hears of them once the file has them.
  const bool together = source->beginChanges() == 0;
  double deadline = doc->now() + 1.0;
  for (const LXRecord &r : m_records) {
    if (source->unregisterRecord(&r) == 0) removed.push_back(r);
    if (!together && doc->now() >= deadline) {
      std::vector<LXRecord> copy = removed;
      doc->performOnMainThread([doc, copy] { doc->removedRecords(copy); }, true, &cancelled);
      // These records have been reported; leaving them would remove equal rows a second time.
      removed.clear();
      deadline = doc->now() + 1.0;
    }
    // Stops further removals, but those made so far are still committed below and reported.
    if (isCancelled()) break;
  }
  // A failed commit leaves the file as it was, so no row may disappear from the table.
  if (together && source->commitChanges() != 0) removed.clear();
  if (!removed.empty()) {
    std::vector<LXRecord> copy = removed;
    doc->performOnMainThread([doc, copy] { doc->removedRecords(copy); }, false);
  }
  // Sent in every case, even with nothing removed, since it stops the progress display.
  doc->performOnMainThread([doc, removed] { doc->finishRemove(removed); }, false);
  source->close();
}

// ---------------------------------------------------------------------------------------
// Modification date, presenter, conflicts

void LXDocument::updateModificationDate(bool mayMarkReload) {
  std::optional<double> date = ModificationDate(fileURL());
  if (!date) return;
  // setFileModificationDate marks a reload when the date moved. After the document's own access
  // that mark is unwanted, so the earlier value is put back; a mark that was already set survives.
  bool before = m_needsReload;
  setFileModificationDate(date);
  if (!mayMarkReload) m_needsReload = before;
}

void LXDocument::setFileModificationDate(std::optional<double> date) {
  // Needs an earlier date to compare with, so the first date learned does not ask for a reload.
  // Expert kinds are not reloaded, which keeps their unsaved removals.
  if (date && m_modificationDate && *date != *m_modificationDate && dicType() == 2) m_needsReload = true;
  m_modificationDate = date;
}

void LXDocument::windowDidBecomeMain() {
  if (dicType() != 2) return;
  updateModificationDate(true);
  // Catches up with a change noticed while the window was in the background.
  if (!isBusy() && m_needsReload) startRead();
}

void LXDocument::relinquish(const char *what, const Reacquirer &reacquirer) {
  ZvLog(ZvLogInfo, kTag, "%s", what);
  // Set before the status is refreshed, since updateStatus shows the lent state by it and isBusy
  // holds back reads from here on.
  m_relinquished = true;
  updateStatus();
  std::weak_ptr<bool> alive = m_alive;
  ZvRunLoop::main().post([this, alive] {
    if (!alive.expired() && m_view) m_view->updateControls();
  });
  invalidateReacquireTimer();
  // The block passed here is called when the other process is done. It clears the mark first,
  // because reacquirePresentedItemToWriter gives up while the document counts as busy.
  reacquirer([this, alive] {
    if (alive.expired()) return;
    m_relinquished = false;
    updateStatus();
    reacquirePresentedItemToWriter();
  });
}

void LXDocument::relinquishPresentedItemToReader(const Reacquirer &reacquirer) {
  relinquish("relinquishPresentedItemToReader", reacquirer);
}

void LXDocument::relinquishPresentedItemToWriter(const Reacquirer &reacquirer) {
  relinquish("relinquishPresentedItemToWriter", reacquirer);
}

void LXDocument::presentedItemDidChange() {
  // The folder watch also reports the document's own reads and writes (the engine opens
  // the file for writing): those left the file as last seen.
  if (m_ownAccesses.load() > 0) return;
  std::optional<double> date = ModificationDate(fileURL());
  // The same date as after the last own access means the notice came late for something the
  // document did itself.
  if (date && *date == m_ownAccessDate.load()) return;
  ZvLog(ZvLogInfo, kTag, "presentedItemDidChange");
  m_needsReload = true;
  // While the file is lent out, the mark is enough; the return of the file brings the reload.
  if (!m_relinquished) reacquirePresentedItemToWriter();
}

// Decides what to do after the file may have changed. On the main thread it acts at once; from
// another thread it sets a timer for one second later, and as each call removes the pending timer,
// a burst of notices ends in one reload.
void LXDocument::reacquirePresentedItemToWriter() {
  invalidateReacquireTimer();
  if (isBusy() || m_closed) return;
  if (ZvRunLoop::isMainThread()) {
    updateModificationDate(true);
    // A window in the background is not reloaded now; m_needsReload stays set and
    // windowDidBecomeMain does it.
    if (m_needsReload && (!m_view || m_view->isMainWindow())) startRead();
    else if (m_hasConflict) resolveConflictVersions();
    else if (m_view) m_view->updateControls();
    return;
  }
  std::weak_ptr<bool> alive = m_alive;
  ZvRunLoop::main().post([this, alive] {
    // Another call may have set its timer before this block ran; one is enough.
    if (alive.expired() || m_reacquireTimer != 0) return;
    uint64_t *slot = &m_reacquireTimer;
    std::weak_ptr<bool> alive2 = m_alive;
    // The callback has to know its own timer's number, which exists only after addTimer returns.
    // The shared cell is filled then and read when the timer fires.
    std::shared_ptr<uint64_t> id = std::make_shared<uint64_t>(0);
    *id = ZvRunLoop::main().addTimer(std::chrono::milliseconds(1000), std::chrono::milliseconds(0),
                                     [this, alive2, id] {
                                       if (!alive2.expired()) reacquireTimerFired(*id);
                                     });
    *slot = *id;
  });
}

void LXDocument::reacquireTimerFired(uint64_t timer) {
  // Clears the member only if it still names this timer, so a newer one is not forgotten.
  if (m_reacquireTimer == timer) m_reacquireTimer = 0;
  reacquirePresentedItemToWriter();
}

void LXDocument::invalidateReacquireTimer() {
  if (!ZvRunLoop::isMainThread()) {
    std::weak_ptr<bool> alive = m_alive;
    // Timers are handled on the main thread. Other threads wait, so the timer is gone when the
    // call returns.
    LXPerformOnMainThread([this, alive] {
      if (!alive.expired()) invalidateReacquireTimer();
    }, true);
    return;
  }
  if (m_reacquireTimer != 0) ZvRunLoop::main().removeTimer(m_reacquireTimer);
  m_reacquireTimer = 0;
}

bool LXDocument::checkConflictVersions() {
  LXDocumentHooks &h = hooks();
  // Without a hook, or before a file is set, there is no conflict to report.
  return h.hasUnresolvedConflicts && !m_fileURL.empty() && h.hasUnresolvedConflicts(m_fileURL);
}

void LXDocument::presentedItemDidGainVersion(bool isConflict, bool isResolved) {
  ZvLog(ZvLogInfo, kTag, "presentedItemDidGainVersion");
  if (!isConflict || isResolved) return;
  m_hasConflict = true;
  resolveConflictVersions();
}

void LXDocument::resolveConflictVersions() {
  std::weak_ptr<bool> alive = m_alive;
  ZvRunLoop::main().post([this, alive] {
    if (alive.expired()) return;
    // Gives up while a sheet is open or the document is busy. m_hasConflict stays set, and
    // finishRead, finishRemove or a reacquire comes back to it.
    if ((m_view && m_view->hasAttachedSheet()) || isBusy()) return;
    if (!checkConflictVersions()) return;
    LXDocumentHooks &h = hooks();
    if (h.resolveConflicts) h.resolveConflicts(shared_from_this());
  });
}

void LXDocument::didRevert() {
  if (m_needsReload) startRead();
  else if (m_hasConflict) resolveConflictVersions();
}

void LXDocument::conflictResolverDidEnd(bool reread, bool refused) {
  // A refused resolution keeps the mark: the next reacquire, read or edit tries again.
  m_hasConflict = refused;
  if (refused && m_view) {
    LXAlert a;
    a.title = LXLocalizedString("kSTR_ConflictRefusedTitle");
    a.message = LXLocalizedString("kSTR_ConflictRefusedMessage");
    a.buttons = {{LXLocalizedString("kBTN_Confirm"), 1}};
    m_view->beginAlertSheet(a, [](long) {});
  }
  if (reread) startRead();
}

// ---------------------------------------------------------------------------------------
// Coordination and the index check

bool LXDocument::coordinateReading(const std::function<void(const std::string &)> &accessor) {
  return coordinate(false, accessor);
}

bool LXDocument::coordinateWriting(const std::function<void(const std::string &)> &accessor) {
  return coordinate(true, accessor);
}

bool LXDocument::coordinate(bool writer, const std::function<void(const std::string &)> &accessor) {
  std::string path = fileURL();
  auto own = [&](const std::string &granted) {
    // Raised for the length of the access, so presentedItemDidChange ignores notices caused by it.
    // The new date is stored before the count goes down again; in the reverse order a notice in
    // between would look like a foreign change.
    ++m_ownAccesses;
    accessor(granted);
    m_ownAccessDate = ModificationDate(granted).value_or(-1);
    --m_ownAccesses;
  };
  if (!fileCoordinationAvailable()) {
    // Without coordination the access runs directly, still counted and dated as the document's
    // own.
    own(path);
    return true;
  }
  ZvFileCoordinator coordinator(this);
  return writer ? coordinator.coordinateWriting(path, own) : coordinator.coordinateReading(path, own);
}

int32_t LXDocument::checkIndex() {
  // The other kinds have no index check here and pass as good.
  if (dicType() != 2) return 0;
  int32_t result = 0;
  coordinateReading([&](const std::string &path) { result = checkIndexAtURL(path); });
  return result;
}

int32_t LXDocument::checkIndexAtURL(const std::string &path) {
  std::shared_ptr<LXUserDictionary> d = LXUserDictionary::create(path);
  // 202 for a file that is not a user dictionary. Like each nonzero result, it leads
  // startIndexCheck to the repair question and not to a read.
  if (!d) return 202;
  if (int32_t st = d->open()) return st;
  int32_t result = QDMCheckIndex(d->dicHandle());
  d->close();
  return result;
}
