// Building expert dictionaries (kind 3, "nedic") and NLP expert dictionaries (kind 6,
// "nnlpe") from a source: a word-list file, a user dictionary or a document's records. The
// build reads the source, writes the expert dictionary, then the NLP one, on the creator's
// own queue; the report shows counts and the failed records, which can be saved as RTF.
//
// A build over an existing file leaves the old file at its path until the new one is
// complete, then replaces it in one rename: a crash at any point leaves one of the two
// there, and a failed or stopped build leaves the old one unchanged. The build works in a
// folder of its own beside the destination (".<name>.new.XXXXXX").
//
// Threads: the build runs on the creator's queue; records, statuses and the error count
// change under the creator's lock; start, stop, the report and closing are main-thread
// calls. The finish runs on the main thread.
#ifndef LX_EXPERT_CREATOR_H
#define LX_EXPERT_CREATOR_H

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LXDictionary.h"
#include "LXImportSupport.h"
#include "LXOperation.h"
#include "LXRecord.h"

class ZvFilePresenter;

// A source: a dictionary (a document's records, a user dictionary) or a path.
struct LXExpertSource {
  std::shared_ptr<LXDictionary> dictionary;
  std::optional<std::string> path;
  // The file of the document that is the source, when it is one (no reload is asked of it).
  std::optional<std::string> documentPath;
};

// The application's view of documents open on the destination files.
struct LXExpertCreatorHooks {
  // The document open on path as file presenter, or none.
  std::function<ZvFilePresenter *(const std::string &path)> presenterForPath;
  // createExpertDidFinish:needToReload: of the document open on path (when there is one).
  std::function<void(const std::string &path, bool needToReload)> createExpertDidFinish;
};

class LXExpertCreator : public std::enable_shared_from_this<LXExpertCreator> {
 public:
  static std::shared_ptr<LXExpertCreator> create();
  ~LXExpertCreator();

  std::string expertDicPath() const;
  void setExpertDicPath(const std::string &path);
  std::string nlpExpertDicPath() const;
  void setNlpExpertDicPath(const std::string &path);
  int32_t expertStatus() const;
  int32_t nlpStatus() const;
  uint32_t errorCount() const;
  bool isReleasedWhenClosed() const { return m_releasedWhenClosed; }
  void setReleasedWhenClosed(bool on) { m_releasedWhenClosed = on; }
  void setHooks(LXExpertCreatorHooks hooks) { m_hooks = std::move(hooks); }

  // Starts a build; didEnd is sent after the report closes. False (and a beep) when a build
  // runs already.
  bool createFromSource(LXExpertSource source, uint64_t encoding,
                        std::function<void(LXExpertCreator &)> didEnd = nullptr);
  bool isRunning() const;
  // Blocks until the running build and its finish are done (the main loop is run meanwhile
  // when called on the main thread).
  void waitUntilFinished();

  // Actions.
  void stop();
  void closeReport();
  // tag 0 expert results, 1 NLP results.
  void changeReport(int tag);
  bool saveErrorsToPath(const std::string &path, int *writeError = nullptr);
  std::string errorReportRTF() const;

  // The report's state.
  struct Report {
    bool shown = false;
    std::u16string buttonTitle;  // "kBTN_Stop" while running, then "kBTN_Close"
    bool progressAnimating = false;
    bool saveErrorsHidden = true;
    std::vector<std::pair<int, std::u16string>> popUp;  // tag, title
    int selectedTag = 0;
    std::string errorColumn;  // "error" or "nlperror"
    std::u16string message;   // counts
    std::u16string status;    // finished or failed line
    int beeps = 0;
  };
  const Report &report() const { return m_report; }
  std::vector<LXRecord> records() const;

  // Test seam: called on the queue after each record is registered (index in the sorted list).
  void setRecordHook(std::function<void(size_t)> hook) { m_recordHook = std::move(hook); }

 private:
  LXExpertCreator() = default;
  void build(LXExpertSource source, uint64_t encoding, const std::shared_ptr<LXOperation> &op);
  bool readSource(const LXExpertSource &source, uint64_t encoding, const LXOperation &op);
  bool writeStep(bool nlp, const LXExpertSource &source, const LXOperation &op);
  void finish();
  bool isCancelled(const LXOperation &op) const { return op.isCancelled(); }

  mutable std::recursive_mutex m_lock;
  std::string m_expertPath, m_nlpPath;
  int32_t m_expertStatus = 0, m_nlpStatus = 0;
  uint32_t m_errorCount = 0;
  std::vector<LXRecord> m_records;
  std::unique_ptr<LXOperationQueue> m_queue;
  std::shared_ptr<LXOperation> m_operation;
  std::function<void(LXExpertCreator &)> m_didEnd;
  std::function<void(size_t)> m_recordHook;
  LXExpertCreatorHooks m_hooks;
  bool m_releasedWhenClosed = false;
  bool m_finishPending = false;
  Report m_report;
  std::shared_ptr<LXExpertCreator> m_selfRetain;
};

// The new-expert-dictionary window's model.
class LXExpertSetup {
 public:
  LXExpertSetup();
  // The window became main: the encoding pop-up is refilled.
  void windowDidBecomeMain();
  const std::vector<LXEncodingItem> &encodingItems() const { return m_encodings; }
  size_t selectedEncodingIndex() const { return m_selectedEncoding; }
  void selectSourceEncoding(size_t index);

  // Path fields (a chosen path is shortened with a tilde); the button titles follow.
  void setSourcePath(const std::string &path);
  void setExpertPath(const std::string &path);
  void setNlpPath(const std::string &path);
  const std::string &sourcePath() const { return m_source; }
  const std::string &expertPath() const { return m_expert; }
  const std::string &nlpPath() const { return m_nlp; }
  std::u16string sourceButtonTitle() const;
  std::u16string expertButtonTitle() const;
  std::u16string nlpButtonTitle() const;
  // The extensions the source panel accepts.
  static const std::vector<std::string> &sourceExtensions();

  bool canCreate() const;
  bool create();
  void cancel() { m_visible = false; }
  bool isVisible() const { return m_visible; }
  void show() { m_visible = true; }
  LXExpertCreator &creator();
  // The creator's end: the window closes when both statuses are 0.
  void expertCreatorDidEnd(LXExpertCreator &creator);

 private:
  std::string m_source, m_expert, m_nlp;
  std::vector<LXEncodingItem> m_encodings;
  size_t m_selectedEncoding = 0;
  bool m_visible = true;
  std::shared_ptr<LXExpertCreator> m_creator;
};

// What interrupted builds left in folder: a dictionary an earlier version set aside
// (".<name>.old.XXXXXX") goes back to its path when nothing is there (else it is removed),
// and build folders older than this program's start are removed. Run before each build
// and when the program starts.
void LXExpertRecoverFolder(const std::string &folder);

// "~/..." for paths in the home folder; and back.
std::string LXAbbreviatedPath(const std::string &path);
std::string LXExpandedPath(const std::string &path);

#endif
