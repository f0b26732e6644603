// The dictionary tool's document: one open engine dictionary file. A user dictionary (kind
// 2) is held by the engine server for the document (the server lets go of it) and edited in
// its file at once; an expert dictionary (kinds 3 and 6) is read into memory, edited there
// and saved by building a new expert dictionary.
//
// The document is a model: its window (LXDocumentView) is told what to show and answers the
// table's selection and sort order. Reads, removes, index checks, imports and
// reorganizations run one after another on the document's serial queue; their results are
// handed to the main thread.
//
// Threads: everything runs on the main thread except the queued operations. The record
// arrays and the filter predicate change only under monitor(); for kinds 3 and 6 a remove
// changes the record array on the worker under arrayLock(), so every reader or writer of
// records() takes arrayLock() too (filtering included). Presenter messages arrive on the
// main loop.
#ifndef LX_DOCUMENT_H
#define LX_DOCUMENT_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LXDictionary.h"
#include "LXOperation.h"
#include "LXRecord.h"
#include "ZvFileCoordinator.h"
#include "ZvPasteboard.h"

class LXDocument;
class LXRecordEditor;

// Document type names.
inline constexpr const char *kLXDocumentTypeUserDic = "UserDic";
inline constexpr const char *kLXDocumentTypeExpertDic = "ExpertDic";
inline constexpr const char *kLXDocumentTypeExpertNlp = "ExpertNlp";
inline constexpr const char *kLXDocumentErrorDomain = "jp.pellavorni.Zorivane2.Lexwright";
inline constexpr const char *kLXQELErrorDomain = "jp.pellavorni.Zorivane2.QEL";
// Codes of the tool's domain: 1 the server refused the hold; a file of no dictionary kind
// that cannot be read, or that is no dictionary or a damaged one.
inline constexpr int64_t kLXDocumentUnreadable = 2;
inline constexpr int64_t kLXDocumentNotADictionary = 3;

// An error object of opening.
struct LXDocumentError {
  std::string domain;
  int64_t code = 0;
  std::u16string localizedDescription;  // empty when absent
  std::u16string failureReason;
  std::u16string recoverySuggestion;
};

// A filter of records; empty accepts everything.
using LXRecordPredicate = std::function<bool(const LXRecord &)>;

// One sort key of the record table: a record key ("yomi", "hyoki", "hinshi", "comment",
// "time", "type") and its direction.
struct LXSortDescriptor {
  std::string key;
  bool ascending = true;
};
// Orders two records by the descriptors (text of the key; absent first); -1, 0, 1.
int LXCompareRecords(const LXRecord &a, const LXRecord &b, const std::vector<LXSortDescriptor> &descriptors);

// An alert: title and message, an informative text, and buttons with the codes they answer.
struct LXAlertButton {
  std::u16string title;
  long returnCode = 0;
};
struct LXAlert {
  std::u16string title;
  std::u16string message;
  std::u16string informativeText;
  std::vector<LXAlertButton> buttons;
};

// Change kinds of updateChangeCount.
enum class LXChangeKind { Done, Undone, Cleared };

// The window side of a document. Every call comes on the main thread; the defaults do
// nothing (a document without window).
class LXDocumentView {
 public:
  virtual ~LXDocumentView() = default;
  virtual void reloadTable() {}
  virtual void noteNumberOfRowsChanged() {}
  virtual void setStatusText(const std::u16string &) {}
  virtual void startProgress() {}  // indeterminate, animated on its own thread
  virtual void stopProgress() {}
  virtual std::vector<size_t> selectedRows() const { return {}; }  // ascending
  virtual void selectRows(const std::vector<size_t> &) {}
  virtual void scrollRowToVisible(size_t) {}
  virtual void deselectAll() {}
  virtual bool recordTableIsFirstResponder() const { return true; }
  virtual bool isMainWindow() const { return true; }
  virtual bool hasAttachedSheet() const { return false; }
  virtual void updateControls() {}
  virtual void bringToFront() {}
  virtual void removeDateColumn() {}
  virtual void beep() {}
  // A sheet on the document's window; completion receives the chosen button's code.
  virtual void beginAlertSheet(const LXAlert &, std::function<void(long)> completion) { (void)completion; }
  // The record editor as a sheet: shows it (the editor ends it with ok/cancel).
  virtual void beginRecordEditorSheet(LXRecordEditor &) {}
  virtual void endRecordEditorSheet(LXRecordEditor &) {}
  // The reorganize panel as a sheet preset to clearType; completion gets the code and the
  // chosen clear type.
  virtual void beginReorganizePanel(uint16_t clearType, std::function<void(long, uint16_t)> completion) {
    (void)clearType;
    (void)completion;
  }
  // Detaches the view from the document's table, outline and actions (close).
  virtual void detach() {}
};

// Hooks that the application sets (all optional; main thread).
struct LXDocumentHooks {
  // Builds an expert dictionary from the document's records (kind 3 or 6) at path; calls
  // didEnd(expertStatus, nlpStatus) when done. False when no creator could be started.
  std::function<bool(std::shared_ptr<LXDocument> source, int dicType, const std::string &path,
                     std::function<void(int32_t expertStatus, int32_t nlpStatus)> didEnd)>
      expertCreator;
  // Imports from a pasteboard into the document (paste and drops); false beeps.
  std::function<bool(std::shared_ptr<LXDocument> document, ZvPasteboard &pasteboard)> importFromPasteboard;
  // Starts the conflict resolution sheet for the document.
  std::function<void(std::shared_ptr<LXDocument> document)> resolveConflicts;
  // Other conflict versions: whether any unresolved conflict exists for the path.
  std::function<bool(const std::string &path)> hasUnresolvedConflicts;
  // Provides rich and plain text of copied records on the pasteboard.
  ZvPasteboard::Provider pasteboardProvider;
  // The engine server's hold (selector 3) and hand-back (selector 2); default the
  // engine-server client. launchServer starts the server when none runs.
  std::function<int32_t(const std::string &path)> disableDictionary;
  std::function<int32_t(const std::string &path)> enableDictionary;
  std::function<bool()> launchServer;
};

class LXDocument : public ZvFilePresenter, public std::enable_shared_from_this<LXDocument> {
 public:
  // init: empty arrays, the serial queue, kind 0, all flags off.
  static std::shared_ptr<LXDocument> create();
  ~LXDocument() override;  // dealloc: cancel and wait, then hand the file back
  LXDocument(const LXDocument &) = delete;
  LXDocument &operator=(const LXDocument &) = delete;

  // Process-wide hooks (set once by the application before documents open; tests).
  static LXDocumentHooks &hooks();
  // Whether the system's file coordination is used (tests turn it off).
  static void setFileCoordinationAvailable(bool on);
  static bool fileCoordinationAvailable();

  // Opening: decides whether the file can be opened; error is filled when the failure has
  // an error object. The records are not read here.
  // The document type name of a file by its dictionary kind ("UserDic" for a user
  // dictionary and for files of no kind).
  static std::string typeNameForPath(const std::string &path);
  bool readFromURL(const std::string &path, const std::string &typeName, std::optional<LXDocumentError> *error);
  // Window set-up: the window is attached and the first read (or index check) starts.
  void windowControllerDidLoadNib(LXDocumentView *view);
  void setView(LXDocumentView *view) { m_view = view; }
  LXDocumentView *view() const { return m_view; }
  // Close: cancels the operations (no wait) and detaches the window.
  void close();

  // Accessors.
  int16_t dicType() const { return m_dicType.load(); }
  std::string fileURL() const {
    std::lock_guard<std::mutex> g(m_urlLock);
    return m_fileURL;
  }
  const std::string &fileType() const { return m_fileType; }
  std::u16string displayName() const;
  // The file moved or was renamed: hand back the old path, hold the new one.
  void setFileURL(const std::string &path);
  LXOperationQueue &operationQueue() { return *m_operationQueue; }
  bool isBusy() const;
  bool isClosed() const { return m_closed.load(); }
  bool isRelinquished() const { return m_relinquished.load(); }
  bool needsReload() const { return m_needsReload.load(); }
  bool accessAllowed() const { return m_accessAllowed.load(); }
  bool hasConflict() const { return m_hasConflict.load(); }
  void setHasConflict(bool on) { m_hasConflict.store(on); }
  bool isInViewingMode() const { return m_viewingMode; }
  void setInViewingMode(bool on) { m_viewingMode = on; }
  bool isLocked() const { return false; }

  // The document's monitor and the record array's lock (see above).
  std::recursive_mutex &monitor() { return m_monitor; }
  std::mutex &arrayLock() { return m_arrayDictionary->arrayLock(); }
  // The record array itself (take arrayLock to read or change it).
  const std::shared_ptr<std::vector<LXRecord>> &records() const { return m_records; }
  std::vector<LXRecord> recordsSnapshot();
  // The shown records (row i is element i); main thread.
  const std::vector<LXRecord> &filteredRecords() const { return m_filteredRecords; }
  size_t numberOfRows() const { return m_filteredRecords.size(); }
  const LXRecord *recordAtRow(size_t row) const {
    return row < m_filteredRecords.size() ? &m_filteredRecords[row] : nullptr;
  }
  std::vector<LXRecord> selectedRecords();
  // A source over a copy of the records (for exports and expert creation).
  std::shared_ptr<LXArrayDictionary> readableDictionary();

  // Filtering and sorting (main thread). setFilterPredicate refilters, sorts, reloads and
  // updates the status (a narrowing filter tests only the shown rows; clearing a search
  // takes back the rows shown before it while no record changed meanwhile);
  // setSortDescriptors re-sorts keeping the selected records selected.
  void setFilterPredicate(LXRecordPredicate predicate, LXFilterChange change = LXFilterChange::Any);
  const LXRecordPredicate &filterPredicate() const { return m_filterPredicate; }
  bool isAcceptedRecord(const LXRecord &record) const { return !m_filterPredicate || m_filterPredicate(record); }
  const std::vector<LXSortDescriptor> &sortDescriptors() const { return m_sortDescriptors; }
  void setSortDescriptors(std::vector<LXSortDescriptor> descriptors);
  void sortFilteredRecords();

  // Edited state (expert documents).
  void updateChangeCount(LXChangeKind kind);
  bool isDocumentEdited() const { return m_changeCount != 0; }

  // Status line; from another thread it is posted to the main thread.
  void updateStatus();

  // Runs block on the main thread while the document exists (see LXPerformOnMainThread).
  bool performOnMainThread(std::function<void()> block, bool wait, const std::atomic<bool> *cancelled = nullptr);

  // Clock of the hand-over deadlines, seconds (default: the system clock).
  void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
  double now() const;

  // Background reading and removing.
  void startRead();
  void addedRecords(const std::vector<LXRecord> &batch);
  // A batch as the read operation hands it over: its records and, when tested, copies of
  // those that the filter of the given change count accepts, made on the reading thread
  // (where the records were just made) so that the main thread only moves them into its
  // arrays.
  struct ReadBatch {
    std::vector<LXRecord> records;
    std::vector<LXRecord> accepted;
    uint64_t filterGeneration = 0;
    bool tested = false;
  };
  // Any thread: the batch tested by the filter in force.
  ReadBatch prepareReadBatch(std::vector<LXRecord> records) const;
  // addedRecords of a batch, whose records are moved into the arrays; they are tested here
  // when the batch was not, or when the filter changed after it was.
  void addedRecords(ReadBatch &&batch);
  void finishRead(const std::vector<LXRecord> &batch);
  void startRemove();
  void startRemoveRecords(std::vector<LXRecord> records);  // the given records (importer, tests)
  void removedRecords(const std::vector<LXRecord> &batch);
  void finishRemove(const std::vector<LXRecord> &batch);
  // How many hand-overs of each kind reached the document (tests, status).
  int addedRecordsCount() const { return m_addedCount; }
  int finishReadCount() const { return m_finishReadCount; }

  // Modification date (seconds since the epoch); the tool's own writes do not mark a reload.
  void updateModificationDate(bool mayMarkReload);
  void setFileModificationDate(std::optional<double> date);
  std::optional<double> fileModificationDate() const { return m_modificationDate; }
  void windowDidBecomeMain();

  // Index check of a user dictionary: 0 sound, 1 broken, else an engine status.
  int32_t checkIndex();
  static int32_t checkIndexAtURL(const std::string &path);

  // iCloud conflict versions.
  bool checkConflictVersions();
  void resolveConflictVersions();
  // refused: the file could not be written; the versions stay, the user is told why.
  void conflictResolverDidEnd(bool reread, bool refused = false);
  // After a successful revert: read again when needed, else resolve conflicts.
  void didRevert();

  // File presenter.
  std::string presentedItemURL() const override { return fileURL(); }
  void relinquishPresentedItemToReader(const Reacquirer &reacquirer) override;
  void relinquishPresentedItemToWriter(const Reacquirer &reacquirer) override;
  void presentedItemDidChange() override;
  void presentedItemDidMoveToURL(const std::string &path) override;
  void presentedItemDidGainVersion(bool isConflict, bool isResolved);
  void reacquirePresentedItemToWriter();
  void invalidateReacquireTimer();
  bool hasReacquireTimer() const { return m_reacquireTimer != 0; }

  // Runs accessor inside a coordinated read or write of the file with the document as
  // presenter (directly without file coordination); false when it was not run.
  bool coordinateReading(const std::function<void(const std::string &path)> &accessor);
  bool coordinateWriting(const std::function<void(const std::string &path)> &accessor);

  // --- Editing (main thread) ---
  // The edit target: the user dictionary file for kind 2, the record array for 3 and 6.
  std::shared_ptr<LXDictionary> dictionaryForRegisterToURL(const std::optional<std::string> &path);
  LXRecord newRecord() const;
  std::optional<LXRecord> appropreateRecord(const LXRecord *record) const;

  // Commands; those that refuse beep.
  void newRecordAction();
  void editRecord();
  void removeRecord() { deleteAction(); }
  void deleteAction();
  void copy();
  void cut();
  void paste();
  void doubleAction(long clickedRow);
  void maintenance();
  bool copyRecord();
  // Applies the editor's result (returns the status; the alert is shown by the caller's
  // end callback).
  int32_t addOrChangeFromRecordEditor(LXRecordEditor &editor, const std::string &path);
  void didEndRecordEditor(LXRecordEditor &editor, long returnCode);
  LXRecordEditor *recordEditor() const { return m_editor.get(); }

  // Drag and drop on the record table.
  bool writeRowsToPasteboard(const std::vector<size_t> &rows, ZvPasteboard &pasteboard);
  uint32_t validateDrop(const ZvDraggingInfo &info, bool sourceIsThisTable, bool onOtherTable);
  bool acceptDrop(const ZvDraggingInfo &info);

  // Menu validation of an action by name ("newRecord:", "editRecord:", ...).
  bool validateUserInterfaceItem(const std::string &action);

  // Saving: kinds 3 and 6 build a new expert dictionary; "UserDic" returns at once without
  // calling back. didSave(success) is called when the creator ends.
  void saveToURL(const std::string &path, const std::string &typeName, std::function<void(bool success)> didSave);

  // --- Reorganize and repair (kind 2; status of the engine) ---
  int32_t reorganize(uint16_t clearType);
  int32_t repair();
  static int32_t _reorganizeAtURL(const std::string &path, uint16_t type);
  static int32_t _repairAtURL(const std::string &path);
  // The maintenance sheets on the document window.
  void showRepairAlert();
  void didEndRepairAlert(long returnCode);
  void didEndReorganizePanel(long returnCode, uint16_t clearType);
  // Shows an engine status as an alert sheet with one button of the given key ("OK",
  // "kBTN_Confirm").
  void showStatusAlert(int32_t status, const char *buttonKey);

  // Injections for tests: a replacement of the engine user dictionary in edits (called
  // with the file path; none uses the real file), the item replacement of repair.
  static void setUserDictionaryFactoryForTesting(std::function<std::shared_ptr<LXDictionary>(const std::string &)> f);

 private:
  LXDocument();
  void enableDictionary(const std::string &path);
  void disableDictionary(const std::string &path);
  void relinquish(const char *what, const Reacquirer &reacquirer);
  bool coordinate(bool writer, const std::function<void(const std::string &path)> &accessor);
  void reacquireTimerFired(uint64_t timer);
  void startIndexCheck();
  void applyEditorMode0(LXDictionary &s, const LXRecord &r, int32_t *status);
  void applyEditorMode1(LXDictionary &s, const LXRecord &o, const LXRecord &r, int32_t *status);
  void applyEditorMode2(LXDictionary &s, const std::vector<LXRecord> &originals, const std::vector<LXRecord> &news);
  void removeFromRecords(const LXRecord &record);
  bool commandGuard();

  LXDocumentView *m_view = nullptr;
  std::string m_fileURL;  // changed on the main thread under m_urlLock
  mutable std::mutex m_urlLock;
  std::string m_fileType;
  std::atomic<int16_t> m_dicType{0};
  std::shared_ptr<std::vector<LXRecord>> m_records;
  std::shared_ptr<LXArrayDictionary> m_arrayDictionary;  // over m_records; its lock is the array's lock
  std::vector<LXRecord> m_filteredRecords;
  LXRecordPredicate m_filterPredicate;
  // A copy of the filter for the read operation and the count of the filter's changes
  // (changed on the main thread under m_filterCopyLock, read by the reading thread under it).
  mutable std::mutex m_filterCopyLock;
  std::shared_ptr<const LXRecordPredicate> m_filterCopy;
  uint64_t m_filterGeneration = 0;
  // The rows shown when the search began, while no record has changed since.
  std::optional<std::vector<LXRecord>> m_unsearchedRecords;
  void sortShownRecords();
  void reloadView();  // the view's reload after a change of the records
  std::vector<LXSortDescriptor> m_sortDescriptors{{kLXRecordYomiKey, true}};
  std::atomic<bool> m_relinquished{false}, m_needsReload{false}, m_accessAllowed{false}, m_hasConflict{false},
      m_closed{false};
  bool m_viewingMode = false;
  std::unique_ptr<LXOperationQueue> m_operationQueue;
  uint64_t m_reacquireTimer = 0;
  std::recursive_mutex m_monitor;
  std::function<double()> m_clock;
  std::optional<double> m_modificationDate;
  long m_changeCount = 0;
  int m_addedCount = 0, m_finishReadCount = 0;
  std::unique_ptr<LXRecordEditor> m_editor;
  std::shared_ptr<bool> m_alive;  // weak tokens of posted blocks
  // The file's modification time as the document's own last access left it: change
  // reports that find the file so are the document's own doing.
  std::atomic<double> m_ownAccessDate{-1};
  std::atomic<int> m_ownAccesses{0};
  bool m_presenting = false;
};

// The background operations of a document (the document outlives them: it waits for its
// queue before it goes away).
class LXReadOperation : public LXOperation {
 public:
  explicit LXReadOperation(LXDocument *document) : m_document(document) {}
  void main() override;

 private:
  void _readRecordsFromURL(const std::string &path);
  LXDocument *m_document;
};

class LXRemoveOperation : public LXOperation {
 public:
  LXRemoveOperation(LXDocument *document, std::vector<LXRecord> records)
      : m_document(document), m_records(std::move(records)) {}
  ~LXRemoveOperation() override;
  void main() override;

 private:
  void _removeRecords(const std::string &path);
  LXDocument *m_document;
  std::vector<LXRecord> m_records;
};

#endif
