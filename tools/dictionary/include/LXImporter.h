// One import into the dictionary a document shows: the words of a file or the pasteboard
// are registered on the document's serial queue under file coordination, each tried record
// goes into the result table with its status, and the sheet shows counts, lets the user
// stop and save the failures as RTF.
//
// Threads: the registration loop runs on the document's queue; every other call is made
// on the main thread. count, errorCount, results and the operation are guarded by the
// importer's lock; the loop waits for each table refresh on the main thread, the finish is
// posted without waiting.
#ifndef LX_IMPORTER_H
#define LX_IMPORTER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LXDictionary.h"
#include "LXImportSupport.h"
#include "LXRecord.h"

class LXImporter;
class ZvFilePresenter;

// What the importer needs of the document it imports into.
class LXImportDocument {
 public:
  virtual ~LXImportDocument() = default;
  virtual std::string fileURL() const = 0;
  virtual uint32_t dicType() const = 0;
  // Adds to the document's serial background queue.
  virtual void addOperation(std::shared_ptr<LXOperation> operation) = 0;
  virtual std::shared_ptr<LXDictionary> dictionaryForRegisterToURL(const std::string &url) = 0;
  virtual std::optional<LXRecord> appropreateRecord(const LXRecord &record) {
    LXRecord out;
    if (!LXAppropriateRecordForKind(record, dicType(), &out)) return std::nullopt;
    return out;
  }
  virtual bool isImportableItemAtURL(const std::string &path) { return LXIsImportableItemAtURL(path); }
  // The sheet was closed: a user dictionary with registered words reads its records again;
  // an expert document is marked changed.
  virtual void importDidFinished(LXImporter &importer) = 0;
  // The document as file presenter during coordinated access (may be none).
  virtual ZvFilePresenter *filePresenter() { return nullptr; }
  // Whether a sheet can be shown on the document's window.
  virtual bool hasWindowForSheet() const { return true; }
};

class LXImporter : public std::enable_shared_from_this<LXImporter> {
 public:
  using Clock = std::function<double()>;  // seconds

  // Made with the document; the clock paces the table refreshes (steady clock by default).
  static std::shared_ptr<LXImporter> create(LXImportDocument *document, Clock clock = nullptr);
  ~LXImporter();

  bool startImportFromPath(const std::string &path, uint64_t encoding);
  bool startImportFromPasteboard(const LXPasteboard &pasteboard);
  bool startImport(std::shared_ptr<LXOperation> operation);

  // Registration without coordination into the document's file, and the loop itself.
  void importDictionary(const std::shared_ptr<LXDictionary> &source);
  void importToURL(const std::string &url, const std::shared_ptr<LXDictionary> &source);
  // The write of the document's file was refused: nothing is registered, the sheet says why.
  void refuse();

  bool isCancelled() const;
  void updateStatus(int phase);

  // Sheet actions.
  void stop();
  void close();
  // Writes the refused records and their messages as RTF to path; false when nothing was
  // written (no failures) or the write failed (*writeError gets errno).
  bool saveErrorsToPath(const std::string &path, int *writeError = nullptr);
  // The text saveErrorsToPath writes (empty when there are no failures).
  std::string errorReportRTF() const;

  // Accessors (main thread, or under the lock).
  std::vector<LXRecord> results() const;
  void setResults(std::vector<LXRecord> records);
  uint32_t count() const;
  uint32_t errorCount() const;
  uint64_t defaultEncoding() const { return m_defaultEncoding; }

  // The sheet's state.
  struct Sheet {
    bool shown = false;           // attached to the document window
    bool stopEnabled = false;
    bool closeEnabled = false;
    bool saveErrorsHidden = true;
    bool saveErrorsEnabled = false;
    bool progressAnimating = false;
    std::u16string status;        // the status line
    size_t rowCount = 0;          // rows shown by the table
    long scrolledRow = -1;        // the row scrolled to
    bool selectionCleared = false;
    int refreshCount = 0;         // table refreshes during the run
  };
  const Sheet &sheet() const { return m_sheet; }
  bool isRunning() const;
  bool isFinished() const { return m_finished; }
  // Called on the main thread when the run has finished (tests, the window).
  void setFinishHandler(std::function<void()> handler) { m_finishHandler = std::move(handler); }
  void setRefreshHandler(std::function<void()> handler) { m_refreshHandler = std::move(handler); }
  // Keeps the document's adapter alive as long as this object.
  void setDocumentOwner(std::shared_ptr<void> owner) { m_documentOwner = std::move(owner); }

 private:
  LXImporter(LXImportDocument *document, Clock clock);
  void importOperationFromPath(const std::string &path);
  void importOperationFromPasteboard(const LXPasteboard &pasteboard);
  void updateResults();
  void finishImport();
  double now() const;

  LXImportDocument *m_document;
  Clock m_clock;
  mutable std::recursive_mutex m_lock;
  std::vector<LXRecord> m_results;
  uint32_t m_count = 0, m_errorCount = 0;
  std::shared_ptr<LXOperation> m_operation;
  uint64_t m_defaultEncoding = 0;
  Sheet m_sheet;
  bool m_finished = false;
  bool m_refused = false;  // the dictionary could not be written: another program used it
  std::shared_ptr<LXImporter> m_selfRetain;
  std::function<void()> m_finishHandler, m_refreshHandler;
  std::shared_ptr<void> m_documentOwner;
};

#endif
