// The sheet that resolves the conflict versions of a dictionary kept in the cloud folder
// (files "name (conflict N).ext" beside it): Ignore drops the versions, Replace puts one
// version in place of the file, Merge adds the user words of chosen versions to the file on
// the document's queue. A version whose words cannot be read stays unresolved and listed.
//
// Threads: the merge runs on the document's queue; the sheet, the progress and the end of
// the cycle are main-thread work.
#ifndef LX_CONFLICT_RESOLVER_H
#define LX_CONFLICT_RESOLVER_H

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LXDictionary.h"
#include "LXOperation.h"
#include "LXProgressController.h"
#include "ZvCloud.h"

class LXConflictResolver;
class ZvFilePresenter;

// What the resolver needs of the document in conflict.
class LXConflictDocument {
 public:
  virtual ~LXConflictDocument() = default;
  virtual std::string fileURL() const = 0;
  virtual void addOperation(std::shared_ptr<LXOperation> operation) = 0;
  // The dictionary words are merged into (the user dictionary of the file; for expert kinds
  // an in-memory dictionary of the records; none otherwise).
  virtual std::shared_ptr<LXDictionary> dictionaryForRegisterToURL(const std::string &url) = 0;
  virtual ZvFilePresenter *filePresenter() { return nullptr; }
  // End of the cycle: re-read when the file changed, drop the conflict mark.
  virtual void conflictResolverDidEnd(LXConflictResolver &resolver) = 0;
};

class LXConflictResolver : public std::enable_shared_from_this<LXConflictResolver> {
 public:
  static std::shared_ptr<LXConflictResolver> create(LXConflictDocument *document);
  ~LXConflictResolver();

  // Lists the unresolved versions and shows the sheet.
  void beginSheet();
  const std::vector<ZvCloudFileVersion> &versions() const { return m_versions; }
  bool isSheetShown() const { return m_sheetShown; }
  // The write of the file was refused (another program used it): nothing was resolved.
  bool wasRefused() const { return m_refused; }

  // Table selection (rows of versions()) and the buttons it enables.
  void setSelectedRows(std::vector<size_t> rows);
  const std::vector<size_t> &selectedRows() const { return m_selected; }
  bool mergeEnabled() const { return !m_selected.empty(); }
  bool replaceEnabled() const { return m_selected.size() == 1; }
  // The table's cells by column identifier.
  std::u16string valueForColumn(const std::string &identifier, size_t row) const;

  // Buttons; each ends the sheet with its code (0 ignore, 1 merge, 2 replace, -1 cancel).
  void ignore();
  void merge();
  void replace();
  void cancel();
  int beeps() const { return m_beeps; }

  // Resolution.
  void resolveConflictWithVersion(const ZvCloudFileVersion *version);
  void startMerge();  // every unresolved version
  void startMergeFromVersions(const std::vector<ZvCloudFileVersion> &versions);
  bool isMerging() const;
  // Runs the main loop until a merge has finished (main thread).
  void waitUntilMergeFinished();

  // Versions that could not be read in the last merge (they stay unresolved).
  std::vector<std::string> unreadableVersions() const;

  LXProgressController &progress() { return m_progress; }
  // Called after Cancel, so that the owner can free the resolver.
  void setCancelHandler(std::function<void(LXConflictResolver &)> handler) { m_cancelHandler = std::move(handler); }
  // The pause after each merged version, seconds (1.0; tests shorten it) and the clock of
  // the progress refresh.
  void setPauseAfterVersion(double seconds) { m_pause = seconds; }
  void setClock(std::function<double()> clock) { m_clock = std::move(clock); }

  static std::u16string formattedDate(const struct timespec &when);
  // Keeps the document's adapter alive as long as this object.
  void setDocumentOwner(std::shared_ptr<void> owner) { m_documentOwner = std::move(owner); }

 private:
  explicit LXConflictResolver(LXConflictDocument *document) : m_document(document) {}
  void endSheet(int code);
  void mergeVersions(const std::vector<ZvCloudFileVersion> &versions, const LXOperation &op);
  bool mergeDictionaryAtURL(const std::string &url, const ZvCloudFileVersion &version, const LXOperation &op);
  void finishMerging();
  double now() const;

  LXConflictDocument *m_document;
  std::vector<ZvCloudFileVersion> m_versions;
  std::vector<size_t> m_selected;
  std::shared_ptr<LXOperation> m_operation;
  LXProgressController m_progress;
  mutable std::mutex m_lock;
  std::vector<std::string> m_unreadable;
  bool m_sheetShown = false;
  std::atomic<bool> m_refused{false};
  int m_beeps = 0;
  double m_pause = 1.0;
  std::function<double()> m_clock;
  std::function<void(LXConflictResolver &)> m_cancelHandler;
  std::shared_ptr<LXConflictResolver> m_selfRetain;
  std::shared_ptr<void> m_documentOwner;
};

#endif
