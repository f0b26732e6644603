// Expert-dictionary creation: reading the source, the two writing steps, the report.
#include "LXExpertCreator.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>

#include "LXExport.h"
#include "LXSupport.h"
#include "ZvDurable.h"
#include "QELDicMgr.h"
#include "Votra/VoFileDefaults.h"
#include "ZvFileCoordinator.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

namespace {
const char *kTag = "LXExpertCreator";

std::u16string ExpertNumber(unsigned long n) { return LXUTF16(std::to_string(n)); }

// "/x/a" gives "/x", "/a" gives "/" and "a" gives ".", so the result can be used as a folder in
// each case.
std::string FolderOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// When this code was loaded: the start of the program. A build folder not changed since
// is no build of this program, nor of one that started after it.
const std::filesystem::file_time_type gLoaded = std::filesystem::file_time_type::clock::now();

// "<prefix>" followed by six letters or digits, as mkstemp and mkdtemp make them.
bool IsTemporaryName(const std::string &name, const std::string &prefix) {
  // The exact length is checked first, so the loop looks at six characters. The cast to unsigned
  // char is needed because isalnum is undefined for negative values, which the bytes of a
  // non-ASCII name can be.
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// A private folder beside target for a new build (".<name>.new.XXXXXX"), where the engine
// also keeps its own temporary files; empty (errno set) when it cannot be made.
std::string MakeBuildFolder(const std::string &target) {
  // The folder lies beside the target so that both are on one file system, where rename can
  // replace the file in a single step. mkdtemp writes the final name into its argument, hence the
  // writable copy ending in a null.
  std::string pattern = FolderOf(target) + "/." + NameOf(target) + ".new.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  return ::mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

void RemoveBuildFolder(const std::string &folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
}  // namespace

// Clears up after builds that were cut short: a dictionary set aside is put back if its place is
// empty, and old build folders are removed. writeStep calls it before each build.
void LXExpertRecoverFolder(const std::string &folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The entries are collected before any is handled, because the loop below renames and deletes in
  // the folder being listed.
  std::vector<fs::path> entries;
  for (const auto &e : fs::directory_iterator(folder, ec)) entries.push_back(e.path());
  for (const fs::path &p : entries) {
    const std::string entry = p.filename().string();
    // The length test also protects the arithmetic below. A matching name is old + 11 characters
    // long, so with at least 12 characters old is 1 or more and old - 1 cannot wrap.
    if (entry.size() < 12 || entry[0] != '.') continue;
    // ".<name>.old.XXXXXX": a dictionary set aside by a build that never ended.
    const size_t old = entry.rfind(".old.");
    // For ".a.dic.old.Ab12Cd" the marker is found at 6, the prefix is 11 characters long and the
    // target is the 5 characters "a.dic". rfind takes the last marker, so a dictionary name may
    // itself contain ".old.".
    if (old != std::string::npos && IsTemporaryName(entry, entry.substr(0, old + 5))) {
      const std::string target = folder + "/" + entry.substr(1, old - 1);
      struct stat st;
      // Only ENOENT proves that the place is empty. Any other failure of lstat tells nothing about
      // the dictionary, so nothing is renamed then.
      if (::lstat(target.c_str(), &st) != 0 && errno == ENOENT && ::rename(p.c_str(), target.c_str()) == 0) {
        ZvLog(ZvLogWarning, kTag, "restored %s", target.c_str());
        ZvSyncFolderOf(target);
      } else if (fs::is_regular_file(fs::symlink_status(p, ec))) {
        // The dictionary at the path is whole: the aside is no longer needed.
        ::unlink(p.c_str());
      }
      continue;
    }
    // ".<name>.new.XXXXXX": the folder of a build that never ended.
    const size_t fresh = entry.rfind(".new.");
    // Only a real folder with a matching name and a last change before the program started is
    // removed; newer ones may belong to a running build. symlink_status keeps a link from being
    // taken for a folder. last_write_time gives the smallest time on failure, which would pass the
    // comparison, so !ec must follow it.
    if (fresh != std::string::npos && IsTemporaryName(entry, entry.substr(0, fresh + 5)) &&
        fs::is_directory(fs::symlink_status(p, ec)) && fs::last_write_time(p, ec) < gLoaded && !ec) {
      ZvLog(ZvLogInfo, kTag, "removed %s left by an interrupted build", p.c_str());
      RemoveBuildFolder(p.string());
    }
  }
}

std::string LXAbbreviatedPath(const std::string &path) {
  const std::string home = VoFileDefaults::homePath();
  // The character after the home path is checked too. With the home "/home/al", "/home/al/x"
  // becomes "~/x" but "/home/alma/x" stays as it is.
  if (!home.empty() && path.compare(0, home.size(), home) == 0 && (path.size() == home.size() || path[home.size()] == '/'))
    return "~" + path.substr(home.size());
  return path;
}

std::string LXExpandedPath(const std::string &path) {
  std::string p = path;
  // Undoes LXAbbreviatedPath. Only "~" alone or "~/" is expanded; a form such as "~name/x" is left
  // unchanged, and an empty path stays empty.
  if (!p.empty() && p[0] == '~' && (p.size() == 1 || p[1] == '/')) p = VoFileDefaults::homePath() + p.substr(1);
  return p;
}

// ---------------------------------------------------------------------------------------

std::shared_ptr<LXExpertCreator> LXExpertCreator::create() {
  // The object must be owned by a shared_ptr, because createFromSource and build use
  // shared_from_this and weak_from_this.
  return std::shared_ptr<LXExpertCreator>(new LXExpertCreator());
}

// The operation is copied under the lock, but cancelled and waited for without it. The build takes
// m_lock for each record, so waiting for it with the lock held would never end.
LXExpertCreator::~LXExpertCreator() {
  std::shared_ptr<LXOperation> op;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    op = m_operation;
  }
  if (op) op->cancel();
  m_queue.reset();  // waits for the build
}

std::string LXExpertCreator::expertDicPath() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_expertPath;
}
void LXExpertCreator::setExpertDicPath(const std::string &path) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_expertPath = path;
}
std::string LXExpertCreator::nlpExpertDicPath() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_nlpPath;
}
void LXExpertCreator::setNlpExpertDicPath(const std::string &path) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_nlpPath = path;
}
int32_t LXExpertCreator::expertStatus() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_expertStatus;
}
int32_t LXExpertCreator::nlpStatus() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_nlpStatus;
}
uint32_t LXExpertCreator::errorCount() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_errorCount;
}
// Gives a copy, since a reference would be read outside the lock while a build sorts or changes
// the records.
std::vector<LXRecord> LXExpertCreator::records() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_records;
}

bool LXExpertCreator::isRunning() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  // The second flag covers the time between the end of the operation and finish() on the main
  // thread, when the report is not complete yet.
  return m_operation != nullptr || m_finishPending;
}

// Starts a build and returns at once; true means that it was queued, not that it succeeded. A
// second call before finish() has run only counts a beep and leaves the running build and its
// callback alone.
bool LXExpertCreator::createFromSource(LXExpertSource source, uint64_t encoding,
                                       std::function<void(LXExpertCreator &)> didEnd) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_operation || m_finishPending) {
    ++m_report.beeps;
    return false;
  }
  std::weak_ptr<LXExpertCreator> weak = weak_from_this();
  // The block needs its own operation in order to test for cancelling. Holding it strongly would
  // make the operation own itself and never be freed, so a weak pointer is placed in a shared
  // holder and filled once the operation exists.
  auto holder = std::make_shared<std::weak_ptr<LXOperation>>();
  auto op = std::make_shared<LXBlockOperation>([weak, source, encoding, holder] {
    auto self = weak.lock();
    auto me = holder->lock();
    if (self && me) self->build(source, encoding, me);
  });
  *holder = op;
  // Everything from the previous run is reset before the operation is queued, because the build
  // may begin on its own thread at once.
  m_errorCount = 0;
  m_didEnd = std::move(didEnd);
  m_expertStatus = 0;
  m_nlpStatus = 0;
  m_report.buttonTitle = LXAppString("kBTN_Stop");
  m_report.progressAnimating = true;
  m_report.saveErrorsHidden = true;
  m_records.clear();
  m_report.popUp.clear();
  if (!m_expertPath.empty()) m_report.popUp.push_back({0, LXAppString("kSTR_ResultCreateExpertDic")});
  if (!m_nlpPath.empty()) m_report.popUp.push_back({1, LXAppString("kSTR_ResultCreateNlpExpertDic")});
  m_report.selectedTag = m_report.popUp.empty() ? 0 : m_report.popUp.front().first;
  m_report.message.clear();
  m_report.status.clear();
  m_report.shown = true;
  m_operation = op;
  m_finishPending = true;
  // Keeps the creator alive while it builds and shows its report, even if the caller drops its
  // pointer. closeReport releases it.
  m_selfRetain = shared_from_this();
  if (!m_queue) m_queue = std::make_unique<LXOperationQueue>();
  m_queue->addOperation(op);
  return true;
}

void LXExpertCreator::build(LXExpertSource source, uint64_t encoding, const std::shared_ptr<LXOperation> &op) {
  try {
    // The steps run in order and the first failure ends the chain: without records nothing is
    // written, and a failed expert dictionary prevents the NLP one.
    if (readSource(source, encoding, *op) && writeStep(false, source, *op)) writeStep(true, source, *op);
  } catch (const std::exception &ex) {
    ZvLog(ZvLogError, kTag, "%s", ex.what());
  }
  // finish is posted after success, failure and exception alike. Nothing else clears
  // m_finishPending, so without it isRunning() would stay true.
  std::weak_ptr<LXExpertCreator> weak = weak_from_this();
  LXPerformOnMainThread(
      [weak] {
        if (auto self = weak.lock()) self->finish();
      },
      false);
}

// Fills m_records from the given dictionary, or from the path if there is none. A failure here
// concerns both targets, so both statuses get it: 212 for no records, -128 when stopped, otherwise
// the status of opening.
bool LXExpertCreator::readSource(const LXExpertSource &source, uint64_t encoding, const LXOperation &op) {
  auto setBoth = [this](int32_t status) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_expertStatus = status;
    m_nlpStatus = status;
  };
  std::shared_ptr<LXDictionary> dictionary = source.dictionary;
  if (!dictionary && source.path) {
    std::string path = LXResolvedPath(LXExpandedPath(*source.path));
    ZvFileCoordinator coordinator;
    bool ran = coordinator.coordinateReading(path, [&](const std::string &reading) {
      ran = true;
      dictionary = LXDictionary::dictionaryAtPath(reading, encoding);
    });
    if (!ran) dictionary = LXDictionary::dictionaryAtPath(path, encoding);
  }
  if (!dictionary) {
    // Nothing could be read: reported as for a source without records.
    setBoth(212);
    return false;
  }
  if (int32_t st = dictionary->open()) {
    setBoth(st);
    return false;
  }
  std::unique_ptr<LXEnumerator> e = dictionary->recordEnumerator();
  uint32_t index = 0;
  while (e) {
    if (isCancelled(op)) {
      setBoth(-128);
      dictionary->close();
      return false;
    }
    std::optional<LXRecord> r = e->nextObject();
    if (!r) break;
    if (!r->isUserRecord() && !r->isSystemRecord()) continue;
    // Only kept records are numbered. Of a user record, an auto record and a system record, the
    // first gets 0, the second is dropped and the third gets 1. After the loop, index is therefore
    // also the number of records kept.
    r->setIndex(index++);
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_records.push_back(std::move(*r));
  }
  dictionary->close();
  if (index == 0) {
    setBoth(212);
    return false;
  }
  return true;
}

// Writes one of the two dictionaries and stores its status. True lets build go on; a step without
// a path counts as done, so an NLP dictionary can be made alone.
bool LXExpertCreator::writeStep(bool nlp, const LXExpertSource &source, const LXOperation &op) {
  std::string path;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    path = nlp ? m_nlpPath : m_expertPath;
  }
  if (path.empty()) return true;
  path = LXResolvedPath(LXExpandedPath(path));
  int32_t status = 0;
  // The new dictionary is built in a folder of its own beside the old one and replaces it
  // in one rename once complete: at every moment the path holds the old dictionary or the
  // new one. A failed or stopped build leaves the old one as it was.
  auto step = [&](const std::string &target) {
    LXExpertRecoverFolder(FolderOf(target));
    const std::string folder = MakeBuildFolder(target);
    if (folder.empty()) {
      // System errors are stored as negative errno values, which keeps them apart from the
      // engine's positive statuses.
      status = static_cast<int32_t>(-errno);
      return;
    }
    const std::string building = folder + "/" + NameOf(target);
    std::shared_ptr<LXExpertRegisterer> registerer =
        nlp ? std::static_pointer_cast<LXExpertRegisterer>(LXNlpExpertRegisterer::create(building))
            : LXExpertRegisterer::create(building);
    if (!registerer) {
      status = static_cast<int32_t>(QDMGetStatus());
      if (status == 0) status = 31;
      RemoveBuildFolder(folder);
      return;
    }
    size_t written = 0;
    {
      // The expert dictionary is written in the order of compareByYomi and the NLP one in that of
      // compareByHyoki. The stable sort keeps equal records in their earlier order. It rearranges
      // m_records itself, so the error report follows the order of the last step.
      std::lock_guard<std::recursive_mutex> g(m_lock);
      std::stable_sort(m_records.begin(), m_records.end(), [nlp](const LXRecord &a, const LXRecord &b) {
        return (nlp ? a.compareByHyoki(b) : a.compareByYomi(b)) < 0;
      });
    }
    size_t count;
    {
      std::lock_guard<std::recursive_mutex> g(m_lock);
      count = m_records.size();
    }
    for (size_t i = 0; i < count; ++i) {
      {
        // The lock is taken anew for each record, so stop() and the report can get in between two
        // records.
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (isCancelled(op)) {
          status = -128;
          break;
        }
        LXRecord &r = m_records[i];
        const int32_t answer = registerer->registerRecord(&r);
        // 222 is stored as 0, so such a record counts as written and does not appear among the
        // errors.
        const int32_t kept = answer == 222 ? 0 : answer;
        if (nlp) r.setNlpStatus(kept);
        else r.setStatus(kept);
        if (kept == 0) ++written;
        else ++m_errorCount;
      }
      // Called after the lock has been released, so another thread is not kept out while the hook
      // runs.
      if (m_recordHook) m_recordHook(i);
    }
    // If no record was accepted, the status is no longer 0, so the old dictionary is not replaced
    // by an empty one.
    if (written == 0) status = 212;
    registerer.reset();  // flushes the tray, completes the file (synced) and closes it
    // Catches a stop that came after the last record, while the old dictionary is still in place.
    if (status == 0 && isCancelled(op)) status = -128;
    struct stat st;
    // Closing the registerer returns no status, so the file itself is checked. If it is missing
    // and the engine reports nothing, 26 is used to keep the failure from passing as 0.
    if (status == 0 && ::stat(building.c_str(), &st) != 0) status = static_cast<int32_t>(QDMGetStatus() ? QDMGetStatus() : 26);
    if (status == 0) {
      if (::rename(building.c_str(), target.c_str()) != 0) status = static_cast<int32_t>(-errno);
      else ZvSyncFolderOf(target);
    }
    RemoveBuildFolder(folder);
  };
  ZvFilePresenter *presenter = m_hooks.presenterForPath ? m_hooks.presenterForPath(path) : nullptr;
  ZvFileCoordinator coordinator(presenter);
  // A refused write (another process still uses the file) leaves the old dictionary.
  if (!coordinator.coordinateWriting(path, step)) status = -EBUSY;
  if (status == 0 && isCancelled(op)) status = -128;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (nlp) m_nlpStatus = status;
    else m_expertStatus = status;
  }
  // The expert step reports its end only on success, the NLP step in either case.
  if (status == 0 || nlp) {
    // No reload is asked for when the source document is the very file just written, since that
    // document already holds these records. Both paths are resolved before comparing, so a link to
    // the file counts as the same.
    const bool reload = !(source.documentPath && LXResolvedPath(*source.documentPath) == path);
    auto hooks = m_hooks;
    if (hooks.createExpertDidFinish && (status == 0 || nlp))
      LXPerformOnMainThread([hooks, path, reload] { hooks.createExpertDidFinish(path, reload); }, true,
                            &op.cancelledFlag());
  }
  return status == 0;
}

// Completes the run on the main thread. Waiting with the lock held is possible because posting
// this call is the last thing build does, and it does not take m_lock afterwards.
void LXExpertCreator::finish() {
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    LXWaitUntilFinished(m_operation);
    m_operation.reset();
    m_finishPending = false;
    m_report.progressAnimating = false;
    m_report.buttonTitle = LXAppString("kBTN_Close");
    m_report.saveErrorsHidden = m_errorCount == 0;
  }
  // Must follow the clearing of m_operation and m_finishPending, since changeReport sets the final
  // status text only when no build is running.
  changeReport(m_report.popUp.empty() ? 0 : m_report.popUp.front().first);
}

// finish() is delivered through the main run loop, so the main thread must keep that loop running;
// sleeping there would block the very call it waits for. That wait ends after 120 seconds even if
// the build goes on. Other threads poll without a limit.
void LXExpertCreator::waitUntilFinished() {
  if (ZvRunLoop::isMainThread()) {
    ZvRunLoop::main().runUntil([this] { return !isRunning(); }, std::chrono::seconds(120));
    return;
  }
  while (isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Only asks the build to stop and returns at once. The build notices it at the next record, so
// isRunning() stays true for a while.
void LXExpertCreator::stop() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_operation) m_operation->cancel();
}

// Fills the report for one dictionary from the status stored in each record. With 10 records of
// which 3 failed, the message gets 7 and 3. During a build the message is updated but the final
// status text is not.
void LXExpertCreator::changeReport(int tag) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (tag != 0 && tag != 1) {
    ++m_report.beeps;
    return;
  }
  m_report.selectedTag = tag;
  m_report.errorColumn = tag == 0 ? kLXRecordErrorKey : kLXRecordNlpErrorKey;
  const size_t total = m_records.size();
  size_t failed = 0;
  for (const LXRecord &r : m_records)
    if ((tag == 0 ? r.status() : r.nlpStatus()) != 0) ++failed;
  // Exactly one success uses a separate text that has only the number of failures as its argument.
  if (total - failed == 1) m_report.message = LXAppFormat("kSTR_StatusCreateExpertDic1", {ExpertNumber(failed)});
  else m_report.message = LXAppFormat("kSTR_StatusCreateExpertDic", {ExpertNumber(total - failed), ExpertNumber(failed)});
  if (!m_operation && !m_finishPending) {
    const std::string path = LXExpandedPath(tag == 0 ? m_expertPath : m_nlpPath);
    const uint16_t kind = path.empty() ? 0 : QDMGetDicType(path.c_str());
    // Success is judged by the file and not by the counts alone: the engine must recognise it as
    // kind 3 or 6. An empty path gives kind 0 and thus failure, and so does a run without records,
    // where failed and total are both 0.
    if (failed == total || kind != (tag == 0 ? 3 : 6))
      m_report.status = LXAppFormat("kSTR_FailedToCreateExpertDic", {LXUTF16(NameOf(path))});
    else
      m_report.status = LXAppString("kSTR_FinishedCreateExpertDic");
  }
}

// Writes each failed record once, after one comment line for each dictionary that refused it; a
// record refused by both has two lines. The result is empty when no record failed.
std::string LXExpertCreator::errorReportRTF() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  ZvRTFText text;
  ZvRTFAttributes plain;
  size_t written = 0;
  for (const LXRecord &r : m_records) {
    if (r.status() == 0 && r.nlpStatus() == 0) continue;
    if (r.status() != 0)
      text.append(u"// " + r.error()->message().value_or(u"") + u" : (" + LXUTF16(NameOf(m_expertPath)) + u")\n", plain);
    if (r.nlpStatus() != 0)
      text.append(u"// " + r.nlpError()->message().value_or(u"") + u" : (" + LXUTF16(NameOf(m_nlpPath)) + u")\n", plain);
    text.append(LXAttributedStringWithGlyphInfoString(r.descriptionForType(kLXExportRTF).value_or(u""), plain));
    ++written;
  }
  return written ? ZvRTFWrite(text) : std::string();
}

// False with writeError untouched means that there was nothing to save; on a failed write it
// receives errno.
bool LXExpertCreator::saveErrorsToPath(const std::string &path, int *writeError) {
  const std::string rtf = errorReportRTF();
  if (rtf.empty()) return false;
  if (!LXWriteFileAtomically(path, rtf.data(), rtf.size())) {
    if (writeError) *writeError = errno;
    return false;
  }
  return true;
}

void LXExpertCreator::closeReport() {
  if (isRunning()) return;
  // m_selfRetain may be the last owner, so this second pointer keeps the object alive until the
  // function returns.
  std::shared_ptr<LXExpertCreator> keep = shared_from_this();
  m_report.shown = false;
  // The callback is moved out before it is called, so closing the report again does not call it a
  // second time.
  auto didEnd = std::move(m_didEnd);
  m_didEnd = nullptr;
  if (didEnd) didEnd(*this);
  m_selfRetain.reset();
}

// ---------------------------------------------------------------------------------------
// The setup window

LXExpertSetup::LXExpertSetup() { windowDidBecomeMain(); }

void LXExpertSetup::windowDidBecomeMain() { m_encodings = LXEncodingPopUpItems(&m_selectedEncoding); }

// The choice is also stored through LXSetLastEncoding, while an index outside the list is ignored.
void LXExpertSetup::selectSourceEncoding(size_t index) {
  if (index >= m_encodings.size()) return;
  m_selectedEncoding = index;
  LXSetLastEncoding(m_encodings[index].tag);
}

// The three paths are kept in their short "~" form and expanded again by create(). An empty path
// clears the field, which also switches the title of its button.
void LXExpertSetup::setSourcePath(const std::string &path) { m_source = path.empty() ? "" : LXAbbreviatedPath(path); }
void LXExpertSetup::setExpertPath(const std::string &path) { m_expert = path.empty() ? "" : LXAbbreviatedPath(path); }
void LXExpertSetup::setNlpPath(const std::string &path) { m_nlp = path.empty() ? "" : LXAbbreviatedPath(path); }

std::u16string LXExpertSetup::sourceButtonTitle() const {
  return LXAppString(m_source.empty() ? "kBTN_SetPath" : "kBTN_ClearPath");
}
std::u16string LXExpertSetup::expertButtonTitle() const {
  return LXAppString(m_expert.empty() ? "kBTN_SetPath" : "kBTN_ClearPath");
}
std::u16string LXExpertSetup::nlpButtonTitle() const {
  return LXAppString(m_nlp.empty() ? "kBTN_SetPath" : "kBTN_ClearPath");
}

const std::vector<std::string> &LXExpertSetup::sourceExtensions() {
  static const std::vector<std::string> e = {"nudic", "ywkudic", "txt", "text", "rtf"};
  return e;
}

// One target is enough; create() passes the other on as an empty path, and writeStep skips it.
bool LXExpertSetup::canCreate() const { return !m_source.empty() && (!m_expert.empty() || !m_nlp.empty()); }

LXExpertCreator &LXExpertSetup::creator() {
  if (!m_creator) m_creator = LXExpertCreator::create();
  return *m_creator;
}

// False means that the paths are incomplete or that the creator is still busy with an earlier run.
// If no valid encoding is selected, 0 is passed.
bool LXExpertSetup::create() {
  if (!canCreate()) return false;
  LXExpertCreator &c = creator();
  c.setExpertDicPath(LXExpandedPath(m_expert));
  c.setNlpExpertDicPath(LXExpandedPath(m_nlp));
  LXExpertSource source;
  source.path = LXExpandedPath(m_source);
  const uint64_t encoding = m_selectedEncoding < m_encodings.size() ? m_encodings[m_selectedEncoding].tag : 0;
  return c.createFromSource(source, encoding, [this](LXExpertCreator &done) { expertCreatorDidEnd(done); });
}

void LXExpertSetup::expertCreatorDidEnd(LXExpertCreator &creator) {
  // createFromSource sets both statuses to 0 at the start, so a dictionary that was not requested
  // does not keep the window open. After a failure the window stays visible with its paths.
  if (creator.expertStatus() == 0 && creator.nlpStatus() == 0) m_visible = false;
}
