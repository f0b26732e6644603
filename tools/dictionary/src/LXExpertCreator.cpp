// Expert-dictionary creation: reading the source, the two writing steps, the report.
#include "LXExpertCreator.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>

#include "LXExport.h"
#include "LXSupport.h"
#include "QELDicMgr.h"
#include "Votra/VoFileDefaults.h"
#include "ZvFileCoordinator.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

namespace {
const char *kTag = "LXExpertCreator";

std::u16string Number(unsigned long n) { return LXUTF16(std::to_string(n)); }

std::string FolderOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Moves an existing file aside in its folder; the aside path, empty when there was nothing
// (or *failed when the move failed).
std::string MoveAside(const std::string &path, bool *failed) {
  *failed = false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  std::string pattern = FolderOf(path) + "/." + NameOf(path) + ".old.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    *failed = true;
    return {};
  }
  ::close(fd);
  if (::rename(path.c_str(), name.data()) != 0) {
    ::unlink(name.data());
    *failed = true;
    return {};
  }
  LXSyncFolderOf(path);
  return name.data();
}

void PutBack(const std::string &aside, const std::string &path) {
  if (aside.empty()) return;
  if (::rename(aside.c_str(), path.c_str()) != 0)
    ZvLog(ZvLogError, kTag, "cannot restore %s : %d", path.c_str(), errno);
  LXSyncFolderOf(path);
}
}  // namespace

std::string LXAbbreviatedPath(const std::string &path) {
  const std::string home = VoFileDefaults::homePath();
  if (!home.empty() && path.compare(0, home.size(), home) == 0 && (path.size() == home.size() || path[home.size()] == '/'))
    return "~" + path.substr(home.size());
  return path;
}

std::string LXExpandedPath(const std::string &path) {
  std::string p = path;
  if (!p.empty() && p[0] == '~' && (p.size() == 1 || p[1] == '/')) p = VoFileDefaults::homePath() + p.substr(1);
  return p;
}

// ---------------------------------------------------------------------------------------

std::shared_ptr<LXExpertCreator> LXExpertCreator::create() {
  return std::shared_ptr<LXExpertCreator>(new LXExpertCreator());
}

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
std::vector<LXRecord> LXExpertCreator::records() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_records;
}

bool LXExpertCreator::isRunning() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_operation != nullptr || m_finishPending;
}

bool LXExpertCreator::createFromSource(LXExpertSource source, uint64_t encoding,
                                       std::function<void(LXExpertCreator &)> didEnd) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_operation || m_finishPending) {
    ++m_report.beeps;
    return false;
  }
  std::weak_ptr<LXExpertCreator> weak = weak_from_this();
  auto holder = std::make_shared<std::weak_ptr<LXOperation>>();
  auto op = std::make_shared<LXBlockOperation>([weak, source, encoding, holder] {
    auto self = weak.lock();
    auto me = holder->lock();
    if (self && me) self->build(source, encoding, me);
  });
  *holder = op;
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
  m_selfRetain = shared_from_this();
  if (!m_queue) m_queue = std::make_unique<LXOperationQueue>();
  m_queue->addOperation(op);
  return true;
}

void LXExpertCreator::build(LXExpertSource source, uint64_t encoding, const std::shared_ptr<LXOperation> &op) {
  try {
    if (readSource(source, encoding, *op) && writeStep(false, source, *op)) writeStep(true, source, *op);
  } catch (const std::exception &ex) {
    ZvLog(ZvLogError, kTag, "%s", ex.what());
  }
  std::weak_ptr<LXExpertCreator> weak = weak_from_this();
  LXPerformOnMainThread(
      [weak] {
        if (auto self = weak.lock()) self->finish();
      },
      false);
}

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

bool LXExpertCreator::writeStep(bool nlp, const LXExpertSource &source, const LXOperation &op) {
  std::string path;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    path = nlp ? m_nlpPath : m_expertPath;
  }
  if (path.empty()) return true;
  path = LXResolvedPath(LXExpandedPath(path));
  int32_t status = 0;
  auto step = [&](const std::string &target) {
    bool asideFailed = false;
    const std::string aside = MoveAside(target, &asideFailed);
    if (asideFailed) {
      status = static_cast<int32_t>(-errno);
      return;
    }
    std::shared_ptr<LXExpertRegisterer> registerer =
        nlp ? std::static_pointer_cast<LXExpertRegisterer>(LXNlpExpertRegisterer::create(target))
            : LXExpertRegisterer::create(target);
    if (!registerer) {
      status = static_cast<int32_t>(QDMGetStatus());
      if (status == 0) status = 31;
      ::unlink(target.c_str());
      PutBack(aside, target);
      return;
    }
    size_t written = 0;
    {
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
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (isCancelled(op)) {
          status = -128;
          break;
        }
        LXRecord &r = m_records[i];
        const int32_t answer = registerer->registerRecord(&r);
        const int32_t kept = answer == 222 ? 0 : answer;
        if (nlp) r.setNlpStatus(kept);
        else r.setStatus(kept);
        if (kept == 0) ++written;
        else ++m_errorCount;
      }
      if (m_recordHook) m_recordHook(i);
    }
    if (written == 0) status = 212;
    registerer.reset();  // flushes the tray and closes the file
    if (status == 0 && isCancelled(op)) status = -128;
    if (status == 0) {
      if (!aside.empty()) ::unlink(aside.c_str());
    } else {
      // The old dictionary comes back whole; a new file without one is removed.
      if (aside.empty()) ::unlink(target.c_str());
      else PutBack(aside, target);
    }
  };
  ZvFilePresenter *presenter = m_hooks.presenterForPath ? m_hooks.presenterForPath(path) : nullptr;
  ZvFileCoordinator coordinator(presenter);
  bool ran = false;
  coordinator.coordinateWriting(path, [&](const std::string &writing) {
    ran = true;
    step(writing);
  });
  if (!ran) step(path);
  if (status == 0 && isCancelled(op)) status = -128;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (nlp) m_nlpStatus = status;
    else m_expertStatus = status;
  }
  if (status == 0 || nlp) {
    const bool reload = !(source.documentPath && LXResolvedPath(*source.documentPath) == path);
    auto hooks = m_hooks;
    if (hooks.createExpertDidFinish && (status == 0 || nlp))
      LXPerformOnMainThread([hooks, path, reload] { hooks.createExpertDidFinish(path, reload); }, true,
                            &op.cancelledFlag());
  }
  return status == 0;
}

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
  changeReport(m_report.popUp.empty() ? 0 : m_report.popUp.front().first);
}

void LXExpertCreator::waitUntilFinished() {
  if (ZvRunLoop::isMainThread()) {
    ZvRunLoop::main().runUntil([this] { return !isRunning(); }, std::chrono::seconds(120));
    return;
  }
  while (isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void LXExpertCreator::stop() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_operation) m_operation->cancel();
}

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
  if (total - failed == 1) m_report.message = LXAppFormat("kSTR_StatusCreateExpertDic1", {Number(failed)});
  else m_report.message = LXAppFormat("kSTR_StatusCreateExpertDic", {Number(total - failed), Number(failed)});
  if (!m_operation && !m_finishPending) {
    const std::string path = LXExpandedPath(tag == 0 ? m_expertPath : m_nlpPath);
    const uint16_t kind = path.empty() ? 0 : QDMGetDicType(path.c_str());
    if (failed == total || kind != (tag == 0 ? 3 : 6))
      m_report.status = LXAppFormat("kSTR_FailedToCreateExpertDic", {LXUTF16(NameOf(path))});
    else
      m_report.status = LXAppString("kSTR_FinishedCreateExpertDic");
  }
}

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
  std::shared_ptr<LXExpertCreator> keep = shared_from_this();
  m_report.shown = false;
  auto didEnd = std::move(m_didEnd);
  m_didEnd = nullptr;
  if (didEnd) didEnd(*this);
  m_selfRetain.reset();
}

// ---------------------------------------------------------------------------------------
// The setup window

LXExpertSetup::LXExpertSetup() { windowDidBecomeMain(); }

void LXExpertSetup::windowDidBecomeMain() { m_encodings = LXEncodingPopUpItems(&m_selectedEncoding); }

void LXExpertSetup::selectSourceEncoding(size_t index) {
  if (index >= m_encodings.size()) return;
  m_selectedEncoding = index;
  LXSetLastEncoding(m_encodings[index].tag);
}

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

bool LXExpertSetup::canCreate() const { return !m_source.empty() && (!m_expert.empty() || !m_nlp.empty()); }

LXExpertCreator &LXExpertSetup::creator() {
  if (!m_creator) m_creator = LXExpertCreator::create();
  return *m_creator;
}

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
  if (creator.expertStatus() == 0 && creator.nlpStatus() == 0) m_visible = false;
}
