// The import run: source, registration loop, sheet state and the error report.
#include "LXImporter.h"

#include <chrono>
#include <exception>

#include "LXExport.h"
#include "LXSupport.h"
#include "ZvFileCoordinator.h"
#include "ZvLog.h"

namespace {
// Runs one import into the document's dictionary and keeps the sheet state that shows it. A start
// call resets counts and sheet and queues an operation; this opens the source inside a coordinated
// write, registers record after record and posts finishImport to the main thread, which enables
// Close. Counts, results and the current operation are guarded by m_lock, which is recursive
// because methods holding it call others that take it. The importer holds a reference to itself
// from the start until close.
const char *kTag = "LXImporter";

double SteadySeconds() {
  // The steady clock does not jump when the system time is set, so the refresh interval stays
  // even.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::u16string Number(unsigned long n) { return LXUTF16(std::to_string(n)); }
}  // namespace

// The run uses shared_from_this and weak_from_this, so an importer must belong to a shared pointer
// from the beginning.
std::shared_ptr<LXImporter> LXImporter::create(LXImportDocument *document, Clock clock) {
  return std::shared_ptr<LXImporter>(new LXImporter(document, std::move(clock)));
}

LXImporter::LXImporter(LXImportDocument *document, Clock clock) : m_document(document), m_clock(std::move(clock)) {}

LXImporter::~LXImporter() {
  std::shared_ptr<LXOperation> op;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Only the pointer is fetched under the lock. The wait comes after its release, because the
    // operation takes the same lock while it works.
    op = m_operation;
  }
  if (op && !op->isFinished()) {
    op->cancel();
    LXWaitUntilFinished(op);
  }
}

double LXImporter::now() const { return m_clock ? m_clock() : SteadySeconds(); }

bool LXImporter::startImportFromPath(const std::string &path, uint64_t encoding) {
  if (!m_document || !m_document->isImportableItemAtURL(path)) return false;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_defaultEncoding = encoding;
  }
  // The operation gets a weak reference, since the importer owns the operation and a strong one
  // would close a circle. If the importer is gone when the operation starts, nothing is done.
  std::weak_ptr<LXImporter> weak = weak_from_this();
  auto op = std::make_shared<LXBlockOperation>([weak, path] {
    if (auto self = weak.lock()) self->importOperationFromPath(path);
  });
  return startImport(op);
}

bool LXImporter::startImportFromPasteboard(const LXPasteboard &pasteboard) {
  if (!m_document) return false;
  std::weak_ptr<LXImporter> weak = weak_from_this();
  auto op = std::make_shared<LXBlockOperation>([weak, pasteboard] {
    if (auto self = weak.lock()) self->importOperationFromPasteboard(pasteboard);
  });
  return startImport(op);
}

bool LXImporter::startImport(std::shared_ptr<LXOperation> operation) {
  if (!operation || !m_document) return false;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // An importer has one run at a time. The operation stays set until finishImport, so a second
    // start in between returns false and leaves counts and results as they are.
    if (m_operation) return false;
    m_operation = operation;
    m_count = 0;
    m_errorCount = 0;
    m_results.clear();
    m_finished = false;
    m_refused = false;
  }
  m_sheet.rowCount = 0;
  m_sheet.progressAnimating = true;
  m_sheet.stopEnabled = true;
  m_sheet.closeEnabled = false;
  m_sheet.saveErrorsHidden = true;
  // Without a window there is no sheet, and close then skips the report to the document.
  m_sheet.shown = m_document->hasWindowForSheet();
  m_sheet.refreshCount = 0;
  updateStatus(0);
  // Keeps the importer alive if the caller drops it; close gives this reference up.
  m_selfRetain = shared_from_this();
  // Comes last because the operation may begin at once and must find the counts, the sheet and the
  // self reference ready.
  m_document->addOperation(operation);
  return true;
}

void LXImporter::importOperationFromPath(const std::string &path) {
  const std::string target = m_document->fileURL();
  const std::string source = LXResolvedPath(path);
  auto body = [this, &path](const std::string &sourcePath, const std::string &targetPath) {
    std::shared_ptr<LXDictionary> dictionary;
    {
      std::lock_guard<std::recursive_mutex> g(m_lock);
      // An empty source path stands for a read that could not be coordinated, and the path as
      // first given is used.
      dictionary = LXDictionary::dictionaryAtPath(sourcePath.empty() ? path : sourcePath, m_defaultEncoding);
    }
    importToURL(targetPath, dictionary);
  };
  ZvFileCoordinator coordinator(m_document->filePresenter());
  bool ran = false;
  const bool coordinated = coordinator.coordinateWriting(target, [&](const std::string &writing) {
    // The same file read and written takes only the writing lock.
    if (LXResolvedPath(writing) == source) {
      ran = true;
      body(source, writing);
      return;
    }
    // A source whose read cannot be coordinated is read as it is, still inside the write.
    ZvFileCoordinator reader(m_document->filePresenter());
    // The flag tells a read that never began from one that failed after its block had run. Only
    // the first is repeated without coordination, as a second pass would register the same words
    // again.
    if (!reader.coordinateReading(source, [&](const std::string &reading) {
          ran = true;
          body(reading, writing);
        }) && !ran)
      body(std::string(), writing);
  });
  // A refused write (another program still uses the dictionary) writes nothing: it is told.
  if (!coordinated) refuse();
}

void LXImporter::importOperationFromPasteboard(const LXPasteboard &pasteboard) {
  // The source is built inside the write block, so a refused write does not even read the
  // pasteboard data.
  auto makeSource = [this, &pasteboard] {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return LXDictionary::dictionaryFromPasteboard(pasteboard);
  };
  ZvFileCoordinator coordinator(m_document->filePresenter());
  if (!coordinator.coordinateWriting(m_document->fileURL(),
                                     [&](const std::string &writing) { importToURL(writing, makeSource()); }))
    refuse();
}

void LXImporter::refuse() {
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_refused = true;
  }
  std::weak_ptr<LXImporter> weak = weak_from_this();
  // Posted without waiting: finishImport waits for this very operation to end, so waiting for it
  // here would block both.
  LXPerformOnMainThread(
      [weak] {
        if (auto self = weak.lock()) self->finishImport();
      },
      false);
}

void LXImporter::importDictionary(const std::shared_ptr<LXDictionary> &source) {
  importToURL(m_document->fileURL(), source);
}

// The common path of all sources. With no source, no target or a target that cannot be changed
// there is no enumerator; the loop is skipped, but finishImport is still posted, so the sheet does
// not stay locked.
void LXImporter::importToURL(const std::string &url, const std::shared_ptr<LXDictionary> &source) {
  std::shared_ptr<LXDictionary> target = m_document->dictionaryForRegisterToURL(url);
  const uint32_t kind = m_document->dicType();
  std::unique_ptr<LXEnumerator> e = source && target && target->isMutable() ? source->recordEnumerator() : nullptr;
  std::shared_ptr<LXOperation> op;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    op = m_operation;
  }
  static const std::atomic<bool> never{false};
  // importDictionary can be called without an operation. The static flag then stands in for a
  // cancel flag and stays valid for as long as it may be looked at.
  const std::atomic<bool> *cancelled = op ? &op->cancelledFlag() : &never;
  // The words go in as one change of the file (a failed begin registers them one by one).
  const bool together = e && target->beginChanges() == 0;
  // Marks where the records of this pass begin, so that a failed commit changes the status of
  // these alone.
  const size_t firstResult = m_results.size();
  bool first = true;
  double last = 0;
  while (e && !isCancelled()) {
    std::optional<LXRecord> record;
    try {
      record = e->nextObject();
    } catch (const std::exception &ex) {
      // A source that cannot be read further ends the run (it would fail again in place).
      ZvLog(ZvLogError, kTag, "%s : %s", "importToURL:fromDictionary:", ex.what());
      break;
    }
    if (!record) break;
    try {
      // A record the document cannot take is left out silently: it counts neither as registered
      // nor as an error.
      std::optional<LXRecord> fitted = m_document->appropreateRecord(*record);
      if (!fitted) continue;
      bool fits = false;
      // For kind 2 one of the two lowest type bits must be set: type 2 passes, type 8 does not,
      // since 8 & 3 is 0. Kinds 3 and 6 take 512 or 1024, and other kinds take nothing.
      if (kind == 2) fits = (fitted->type() & 3) != 0;
      else if (kind == 3 || kind == 6) fits = fitted->type() == 512 || fitted->type() == 1024;
      if (!fits) continue;
      {
        // One lock covers the registration, the count and the new row, so the main thread never
        // sees a count without its record.
        std::lock_guard<std::recursive_mutex> g(m_lock);
        const int32_t status = target->registerRecord(&*fitted);
        if (status == 0) ++m_count;
        else ++m_errorCount;
        fitted->setStatus(status);
        // Failed records are kept too, with their status; the table and the error report are made
        // from them.
        m_results.push_back(std::move(*fitted));
      }
      const double t = now();
      // The first record shows at once, later ones at most once a second: after a refresh at 10.0,
      // a record at 10.6 waits and one at 11.0 refreshes again.
      if (first || t - last >= 1.0) {
        first = false;
        last = t;
        std::weak_ptr<LXImporter> weak = weak_from_this();
        LXPerformOnMainThread(
            [weak] {
              if (auto self = weak.lock()) self->updateResults();
            },
            true, cancelled);
      }
    } catch (const std::exception &ex) {
      // An exception here concerns one record, so it is logged and the loop goes on with the next,
      // unlike a source that cannot be read.
      ZvLog(ZvLogError, kTag, "%s : %s", "importToURL:fromDictionary:", ex.what());
    }
  }
  // This is reached after a stop as well, so the words registered up to then are kept.
  if (together) {
    const int32_t status = target->commitChanges();
    if (status != 0) {
      // Nothing reached the file: the words counted as registered failed with the switch.
      std::lock_guard<std::recursive_mutex> g(m_lock);
      for (size_t i = firstResult; i < m_results.size(); ++i)
        if (m_results[i].status() == 0) m_results[i].setStatus(status);
      // The registered words move over to the errors: 5 registered and 2 failed become 0 and 7.
      m_errorCount += m_count;
      m_count = 0;
    }
  }
  std::weak_ptr<LXImporter> weak = weak_from_this();
  LXPerformOnMainThread(
      [weak] {
        if (auto self = weak.lock()) self->finishImport();
      },
      false);
}

bool LXImporter::isCancelled() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_operation && m_operation->isCancelled();
}

bool LXImporter::isRunning() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_operation != nullptr;
}

void LXImporter::updateResults() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_sheet.rowCount = m_results.size();
  // Points to the newest row so that the table follows the run; an empty list gives -1.
  m_sheet.scrolledRow = static_cast<long>(m_results.size()) - 1;
  ++m_sheet.refreshCount;
  updateStatus(1);
  // The handler runs with m_lock held. It may call the importer on this thread, but must not wait
  // for another thread that needs the lock.
  if (m_refreshHandler) m_refreshHandler();
}

void LXImporter::finishImport() {
  std::shared_ptr<LXOperation> op;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    op = m_operation;
  }
  // The operation only posts this and returns; waiting outside the lock cannot block it.
  LXWaitUntilFinished(op);
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // From here isRunning is false, which is what allows close to work and a new run to start.
    m_operation.reset();
    m_sheet.progressAnimating = false;
    m_sheet.closeEnabled = true;
    m_sheet.stopEnabled = false;
    m_sheet.saveErrorsHidden = m_errorCount == 0;
    m_sheet.saveErrorsEnabled = m_errorCount != 0;
    updateStatus(2);
    m_sheet.rowCount = m_results.size();
    m_sheet.selectionCleared = true;
    // The finished table goes back to its top, after following the newest row during the run.
    m_sheet.scrolledRow = 0;
    m_finished = true;
  }
  // Called after the lock is released and the state is final, so the handler may close the
  // importer.
  if (m_finishHandler) m_finishHandler();
}

// Phase 0 clears the text, 1 is a refresh during the run and 2 its end. A refusal goes before the
// counts, and "not found" appears only at the end, because an empty count during the run is not
// yet a result.
void LXImporter::updateStatus(int phase) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (phase != 1 && phase != 2) {
    m_sheet.status.clear();
    return;
  }
  if (m_refused) {
    m_sheet.status = LXAppString("kSTR_ImportRefused");
  } else if (m_count + m_errorCount != 0) {
    // The text for exactly one registered word has that number in its wording, so only the error
    // count is filled in.
    if (m_count == 1) m_sheet.status = LXAppFormat("kSTR_ImportStatus1", {Number(m_errorCount)});
    else m_sheet.status = LXAppFormat("kSTR_ImportStatus", {Number(m_count), Number(m_errorCount)});
  } else {
    m_sheet.status = phase == 2 ? LXAppString("kSTR_WordNotFound") : std::u16string();
  }
}

// Only asks for the end: the loop notices before its next record, commits what it has and finishes
// in the usual way.
void LXImporter::stop() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_operation && !m_operation->isCancelled()) m_operation->cancel();
}

void LXImporter::close() {
  if (isRunning()) return;  // Close is disabled while the run goes on
  // The self reference released below may be the last one, so this local one keeps the object
  // alive to the end of the method.
  std::shared_ptr<LXImporter> keep = shared_from_this();
  if (m_sheet.shown) {
    // Cleared before the report, so a close called from within it does not tell the document
    // twice.
    m_sheet.shown = false;
    if (m_document) m_document->importDidFinished(*this);
  }
  m_selfRetain.reset();
}

// Each failed record gives two parts: a line with "//" and the error message, then the record in
// the Unicode text export form. Registered records are skipped, and without failures the result is
// empty.
std::string LXImporter::errorReportRTF() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  ZvRTFText text;
  ZvRTFAttributes plain;
  plain.fontName.clear();
  size_t written = 0;
  for (const LXRecord &r : m_results) {
    if (r.status() == 0) continue;
    const std::u16string message = r.error() ? r.error()->message().value_or(u"") : std::u16string();
    text.append(u"// " + message + u"\n", plain);
    const std::u16string line = r.descriptionForType(kLXExportUnicodeText).value_or(u"");
    text.append(LXAttributedStringWithGlyphInfoString(line, plain));
    ++written;
  }
  if (written == 0) return {};
  return ZvRTFWrite(text);
}

bool LXImporter::saveErrorsToPath(const std::string &path, int *writeError) {
  if (errorCount() == 0) return false;
  const std::string rtf = errorReportRTF();
  if (rtf.empty()) return false;
  if (!LXWriteFileAtomically(path, rtf.data(), rtf.size())) {
    // errno is read straight after the failed write, before another call can change it. The other
    // false returns leave writeError untouched, so a caller has to preset it to tell them apart.
    if (writeError) *writeError = errno;
    return false;
  }
  return true;
}

std::vector<LXRecord> LXImporter::results() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_results;
}

// Replaces the rows only; both counts and the sheet state keep their values.
void LXImporter::setResults(std::vector<LXRecord> records) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_results = std::move(records);
}

uint32_t LXImporter::count() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_count;
}

uint32_t LXImporter::errorCount() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_errorCount;
}
