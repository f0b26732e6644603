/*
 * Clears words and garbage data from a dictionary file, or rebuilds it, while a modal progress
 * window is up. LXReorganizer::run puts one operation on the document's queue and turns the main
 * run loop until the operation's completion sets a flag, so it belongs on the main thread. The
 * operation calls LXDocument::reorganize or LXDocument::repair, which work inside
 * coordinateWriting and return a status, 0 for success. That status reaches the caller through a
 * member guarded by a lock, since the worker writes it and the main thread reads it.
 * LXReorganizePanel turns a mask of word types into check states and back.
 */
#include "LXMaintenance.h"

#include "LXDocument.h"
#include "LXSupport.h"
#include "ZvDurable.h"
#include "QELDicMgr.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <cerrno>
#include <thread>

namespace {

const char *kTag = "Lexwright";
// Least time in milliseconds that an operation of run takes; atomic because the worker reads it
// while setMinimumDuration may write it.
std::atomic<int64_t> g_minimumMs{2000};

// An empty function stands for the real engine, here QDMReorganizeDictionary2. The hooks have no
// lock, so they must be set before an operation runs.
std::function<int32_t(const std::string &, const std::string &)> &RepairEngine() {
  static std::function<int32_t(const std::string &, const std::string &)> f;
  return f;
}
std::function<int(const std::string &, const std::string &, const std::string &)> &ReplaceItem() {
  static std::function<int(const std::string &, const std::string &, const std::string &)> f;
  return f;
}

std::function<int32_t(uint32_t)> &ClearWordsHook() {
  static std::function<int32_t(uint32_t)> f;
  return f;
}
std::function<int32_t()> &DeleteGarbageHook() {
  static std::function<int32_t()> f;
  return f;
}

// lstat does not follow links, so a dangling link still counts as a name that is taken.
bool Exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Puts the new file in the original's place; the original moves to the backup name first
// (kept), or is replaced outright without one. 0 or an errno.
int ReplaceItemAtPath(const std::string &original, const std::string &replacement, const std::string &backup) {
  if (auto &f = ReplaceItem()) return f(original, replacement, backup);
  // The new contents are flushed before the rename; otherwise a crash could leave the original's
  // name on a file whose data was never written.
  int fd = open(replacement.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  // link fails with EEXIST when the backup name is taken, so an earlier backup is not overwritten
  // and the original keeps its place.
  if (!backup.empty()) {
    // A hard link keeps the original under the backup name while the rename swaps in the
    // new file in one step.
    if (link(original.c_str(), backup.c_str()) != 0) return errno;
  }
  if (rename(replacement.c_str(), original.c_str()) != 0) {
    int e = errno;
    // The original still has its own name here, so only the extra link goes.
    if (!backup.empty()) unlink(backup.c_str());
    return e;
  }
  ZvSyncFolderOf(original);
  return 0;
}

// The temporary file goes into the dictionary's own folder because rename cannot cross file
// systems.
std::string NewRepairPath(const std::string &path) {
  // A random (version 4) UUID in its string form.
  std::random_device rd;
  uint8_t u[16];
  for (uint8_t &b : u) b = static_cast<uint8_t>(rd());
  // Sets the version and variant bits: a byte 0xAB becomes 0x4B here, and 0xFF becomes 0xBF on the
  // next line.
  u[6] = static_cast<uint8_t>((u[6] & 0x0F) | 0x40);
  u[8] = static_cast<uint8_t>((u[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the terminator make 37.
  char text[37];
  snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", u[0], u[1],
           u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  char name[64];
  snprintf(name, sizeof name, "repair_%s.tmp", text);
  return folder + "/" + name;
}

}  // namespace

void LXSetRepairEngineForTesting(std::function<int32_t(const std::string &, const std::string &)> f) {
  RepairEngine() = std::move(f);
}

void LXSetReorganizeEngineForTesting(std::function<int32_t(uint32_t)> clearWords,
                                     std::function<int32_t()> deleteGarbage) {
  ClearWordsHook() = std::move(clearWords);
  DeleteGarbageHook() = std::move(deleteGarbage);
}

void LXSetReplaceItemForTesting(std::function<int(const std::string &, const std::string &, const std::string &)> f) {
  ReplaceItem() = std::move(f);
}

// Finds a free name beside the file: /d/user.dic gives /d/user.backup.dic, then
// /d/user.backup1.dic up to /d/user.backup100.dic. An empty result means that all are taken, and
// ReplaceItemAtPath then keeps no backup.
std::string LXRepairBackupName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  std::string base = path, ext;
  // After a slash, a dot in a folder name or at the start of the file name begins no extension: in
  // /d/.dic the slash is at 2 and the dot at 3, so 3 > 3 fails and the whole path is the base.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    base = path.substr(0, dot);
    ext = path.substr(dot);  // with its dot
  }
  std::string candidate = base + ".backup" + ext;
  if (!Exists(candidate)) return candidate;
  for (int i = 1; i <= 100; ++i) {
    candidate = base + ".backup" + std::to_string(i) + ext;
    if (!Exists(candidate)) return candidate;
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// Panel

LXReorganizePanel::LXReorganizePanel(std::vector<uint16_t> tags) {
  for (uint16_t t : tags) m_cells.push_back(Cell{t, CellState::Off});
}

// A tag may hold several bits: tag 6 is On for mask 6, Mixed for mask 2 and Off for mask 1.
void LXReorganizePanel::setClearType(uint16_t mask) {
  for (Cell &c : m_cells) {
    uint16_t in = c.tag & mask;
    c.state = in == 0 ? CellState::Off : (in == c.tag ? CellState::On : CellState::Mixed);
  }
}

// Mixed cells add nothing, so a mask that covered a tag only in part does not come back whole from
// setClearType.
uint16_t LXReorganizePanel::clearType() const {
  uint16_t mask = 0;
  for (const Cell &c : m_cells)
    if (c.state == CellState::On) mask |= c.tag;
  return mask;
}

// ---------------------------------------------------------------------------------------
// Runner

void LXReorganizer::setMinimumDuration(std::chrono::milliseconds d) { g_minimumMs = d.count(); }

LXReorganizer::LXReorganizer(std::shared_ptr<LXDocument> document) : m_document(std::move(document)) {}

int32_t LXReorganizer::status() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_status;
}

void LXReorganizer::setStatus(int32_t s) {
  std::lock_guard<std::mutex> g(m_lock);
  m_status = s;
}

int32_t LXReorganizer::reorganize(uint16_t clearType) {
  return run(static_cast<uint16_t>(clearType & kLXClearTypeMask), "kSTR_Reorganizing");
}

int32_t LXReorganizer::repair() { return run(kLXClearTypeRepair, "kSTR_Repairing"); }

// Status 1 holds until the operation stores its result, so it is also the answer when the work
// throws. Without a document the answer is 31 and no window appears.
int32_t LXReorganizer::run(uint16_t type, const char *messageKey) {
  setStatus(1);
  if (!m_document) {
    setStatus(31);
    return 31;
  }
  m_type = type;
  std::u16string message = LXLocalizedString(messageKey);
  size_t at = message.find(u"%@");
  if (at != std::u16string::npos) message.replace(at, 2, m_document->displayName());
  m_progress.setMessage(message);
  m_progress.setStatus(LXLocalizedString("kSTR_WaitForCompletion"));
  m_progress.setCancelHidden(true);
  m_progress.setAnimating(true);
  m_progress.present(LXProgressController::Presentation::Modal, nullptr);

  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    // The reorganizer keeps the document until the loop ends; the operation only borrows it
    // (a last reference must never be dropped on the document's own worker).
    LXDocument *document = m_document.get();
    auto op = std::make_shared<LXBlockOperation>([this, document, type, done] {
      // Counted from the start of the work: with the default of 2000 ms, a job of 300 ms sleeps
      // another 1700 and a longer one not at all.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_minimumMs.load());
      try {
        int32_t s = (type & kLXClearTypeRepair) ? document->repair() : document->reorganize(type);
        setStatus(s);
      } catch (...) {
        setStatus(1);
      }
      std::this_thread::sleep_until(deadline);
    });
    // The modal loop stops once the operation has left the queue, so that the document is
    // no longer busy when the caller reads it again.
    op->setCompletionBlock([done] { LXPerformOnMainThread([done] { done->store(true); }, false); });
    m_document->operationQueue().addOperation(op);
    // The modal loop of the progress window turns until the operation stops it.
    while (!done->load()) ZvRunLoop::main().runOnce(std::chrono::milliseconds(50));
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "[LXReorganizer run] : %s", e.what());
  }
  m_progress.setAnimating(false);
  m_progress.cancel();
  return status();
}

// ---------------------------------------------------------------------------------------
// Document side

int32_t LXDocument::reorganize(uint16_t clearType) {
  // Stays 1 if coordinateWriting does not call the block.
  int32_t status = 1;
  coordinateWriting([&](const std::string &path) { status = _reorganizeAtURL(path, clearType); });
  return status;
}

int32_t LXDocument::repair() {
  int32_t status = 1;
  coordinateWriting([&](const std::string &path) { status = _repairAtURL(path); });
  return status;
}

// Type 0 clears no words and only deletes garbage data. After a clear that failed the garbage is
// left alone, but the dictionary is closed either way.
int32_t LXDocument::_reorganizeAtURL(const std::string &path, uint16_t type) {
  std::shared_ptr<LXUserDictionary> d = LXUserDictionary::create(path);
  if (!d) return 202;
  if (int32_t st = d->open()) return st;
  int32_t status = 0;
  if (type != 0) status = ClearWordsHook() ? ClearWordsHook()(type) : QDMClearWords(d->dicHandle(), type);
  if (status == 0) status = DeleteGarbageHook() ? DeleteGarbageHook()() : QDMDeleteGarbageData(d->dicHandle());
  d->close();
  return status;
}

// Rebuilds into a temporary file and swaps it in only when the engine returned 0, so a failed
// rebuild leaves the original where it is.
int32_t LXDocument::_repairAtURL(const std::string &path) {
  std::shared_ptr<LXUserDictionary> d = LXUserDictionary::create(path);
  if (!d) return 202;
  if (int32_t st = d->open()) return st;
  if (!d->dicHandle()) return 202;
  std::string newPath = NewRepairPath(path);
  int32_t status = RepairEngine() ? RepairEngine()(path, newPath) : QDMReorganizeDictionary2(path.c_str(), newPath.c_str());
  if (status != 0) {
    // A failed engine may have left part of a file behind.
    if (Exists(newPath)) unlink(newPath.c_str());
    d->close();
    return status;
  }
  std::string backup = LXRepairBackupName(path);
  int e = ReplaceItemAtPath(path, newPath, backup);
  if (e != 0) {
    // The original stays; the rebuilt file goes.
    ZvLog(ZvLogError, kTag, "cannot replace %s (errno %d)", path.c_str(), e);
    if (Exists(newPath)) unlink(newPath.c_str());
    status = 1;
  }
  d->close();
  return status;
}
