// Dictionary sources: factory, engine user dictionaries, expert registerers, foreign
// dictionaries, record arrays and Kotoeri property lists.
#include "LXDictionary.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "LXSupport.h"
#include "Votra/VoWordValidation.h"
#include "ZvDurable.h"
#include "ZvLog.h"
#include "ZvPlist.h"

namespace {

const char *kTag = "LXDictionary";

// Gives the lower-case suffix after the last dot, or an empty string when there is none. A dot
// that stands before the last slash belongs to a folder: "/a/Words.TXT" gives "txt", while
// "/a.b/words" gives "".
std::string lowerExtension(const std::string &path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  // The cast to unsigned char matters, since std::tolower is undefined for the negative values a
  // plain char can hold in UTF-8 names.
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Views engine text as char16_t without copying. Callers that build a string from the result read
// up to the first zero unit, so the buffer behind it must be terminated.
const char16_t *C(const QELUniChar *s) { return reinterpret_cast<const char16_t *>(s); }

// A zero-filled buffer of capacity units holding the text; false when it does not fit.
template <size_t N>
bool fill(QELUniChar (&buffer)[N], const std::u16string &text) {
  std::fill(std::begin(buffer), std::end(buffer), 0);
  // One unit stays free for the closing zero: a buffer of 65 takes 64 units and refuses 65, and
  // the 9-unit part of speech takes 8. Units are UTF-16, so a character outside the basic plane
  // counts twice. A refused text leaves the buffer zeroed.
  if (text.size() >= N) return false;
  std::copy(text.begin(), text.end(), buffer);
  return true;
}

// Fields of a record for the engine: the status that refuses a field too long for its
// buffer (the engine's own length statuses), 0 when all fit.
struct Fields {
  // Starts uninitialised. The arrays may be handed to the engine after fillFields returned 0; an
  // earlier return leaves the fields after the refused one unset.
  QELUniChar yomi[65], hyoki[65], hinshi[9], comment[65];
};
int32_t fillFields(Fields &f, const std::u16string &yomi, const std::u16string &hyoki, const std::u16string &hinshi,
                   const std::u16string &comment) {
  if (!fill(f.yomi, yomi)) return QS_ReadingTooLong;
  if (!fill(f.hyoki, hyoki)) return QS_NotationTooLong;
  if (!fill(f.hinshi, hinshi)) return QS_BadPartOfSpeech;
  if (!fill(f.comment, comment)) return QS_CommentTooLong;
  return 0;
}

}  // namespace

// Follows symbolic links to the real file. This matters to commitChanges, whose rename would
// otherwise replace the link and not the dictionary. When realpath fails, for instance because the
// file does not exist, the path comes back as given and the later open reports the error.
std::string LXResolvedPath(const std::string &path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer)) return buffer;
  return path;
}

// ---------------------------------------------------------------------------------------
// Base and factory

int LXDictionary::addCloseObserver(std::function<void()> observer) {
  std::lock_guard<std::mutex> g(m_observerLock);
  // The token stored with the observer is the value before the increment on the next line. Both
  // happen under the lock, so two threads cannot get the same token.
  m_observers.emplace_back(m_nextToken, std::move(observer));
  return m_nextToken++;
}

void LXDictionary::removeCloseObserver(int token) {
  std::lock_guard<std::mutex> g(m_observerLock);
  // A token that is not in the list changes nothing, so removing twice does no harm.
  m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                   [token](const auto &o) { return o.first == token; }),
                    m_observers.end());
}

void LXDictionary::postDidClose() {
  std::vector<std::function<void()>> observers;
  {
    // The list is copied under the lock and the observers are called after it is released:
    // m_observerLock is not recursive, and an observer that adds or removes observers would
    // otherwise deadlock.
    std::lock_guard<std::mutex> g(m_observerLock);
    for (auto &o : m_observers) observers.push_back(o.second);
  }
  for (auto &o : observers) o();
}

// Chooses the source by extension first, then by content. Text formats and plists are settled by
// their suffix, and a plist that cannot be read gives null without trying the engines. Other files
// are offered to the foreign engine and then to the user dictionary check; null means that neither
// took it. The encoding is used for text alone.
std::shared_ptr<LXDictionary> LXDictionary::dictionaryAtPath(const std::string &path, uint64_t encoding) {
  std::string ext = lowerExtension(path);
  if (ext == "rtf" || ext == "txt" || ext == "text" || ext == "csv")
    return std::make_shared<LXTextDictionary>(path, encoding);
  if (ext == "plist") return LXPlistDictionary::create(path);
  if (auto foreign = LXADictionary::create(path)) return foreign;
  return LXUserDictionary::create(path);
}

// Tries the richest form first: the first file path, then RTF, then the plain string. A form that
// yields no dictionary falls through to the next, so an unreadable file can still be answered by
// its accompanying text. Further file paths are ignored.
std::shared_ptr<LXDictionary> LXDictionary::dictionaryFromPasteboard(const LXPasteboard &pb) {
  if (!pb.filePaths.empty())
    if (auto d = dictionaryAtPath(pb.filePaths.front(), 0)) return d;
  if (pb.rtf)
    if (auto d = LXTextDictionary::withRTFData(*pb.rtf)) return d;
  if (pb.string) return LXTextDictionary::withString(*pb.string);
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Engine dictionaries

LXQELDictionary::~LXQELDictionary() { closeHandle(); }

// The replaceable step of open(), which has already taken m_lock and checked m_path. An override
// has to leave its result in m_handle as well as return it, because the other methods use the
// member.
QDictionary *LXQELDictionary::openDictionary() {
  m_handle = QDMOpenDictionary(LXResolvedPath(*m_path).c_str());
  return m_handle;
}

// Asks the file at m_path on each call and not the open handle, so it works on a closed dictionary
// too. Without a path the kind is 0.
uint16_t LXQELDictionary::type() const { return m_path ? QDMGetDicType(m_path->c_str()) : 0; }

// Opens on demand and may be called before each use: with a handle present it returns 0 at once.
// Opens are not counted, so a single close ends the use for every holder. The status is fetched
// straight after the failed call, before another engine call can replace it.
int32_t LXQELDictionary::open() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_handle) return 0;
  if (!m_path) return 21;
  if (openDictionary()) return 0;
  return static_cast<int32_t>(QDMGetStatus());
}

// Observers hear of a close when there was a handle to close, so a second call is silent. They run
// with m_lock still held, which is what lets an enumerator drop its word list without a step
// running beside it. The handle is forgotten even when the engine reports an error.
void LXQELDictionary::closeHandle() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!m_handle) return;
  QELStatus st = QDMCloseDictionary(m_handle);
  if (st != 0) ZvLog(ZvLogWarning, kTag, "QDMCloseDictionary error : %ld", static_cast<long>(st));
  m_handle = nullptr;
  postDidClose();
}

void LXQELDictionary::close() { closeHandle(); }

std::unique_ptr<LXEnumerator> LXQELDictionary::recordEnumerator() {
  // shared_from_this needs the dictionary to be owned by a shared_ptr. The enumerator keeps that
  // ownership, so the dictionary outlives a walk over it.
  return std::make_unique<LXQELDicEnumerator>(std::static_pointer_cast<LXQELDictionary>(shared_from_this()));
}

// Prepares a walk that begins at a given place. A null key means the beginning; see nextObject for
// how a key with index 0 differs from one with a higher index.
std::unique_ptr<LXQELDicEnumerator> LXQELDictionary::enumeratorForKey(const std::u16string *key, uint16_t foundIndex) {
  auto e = std::make_unique<LXQELDicEnumerator>(std::static_pointer_cast<LXQELDictionary>(shared_from_this()));
  e->setKey(key, foundIndex);
  return e;
}

LXQELDicEnumerator::LXQELDicEnumerator(std::shared_ptr<LXQELDictionary> source) : m_source(std::move(source)) {
  // The observer holds a bare pointer to this enumerator, so the token must be given back in the
  // destructor.
  if (m_source) m_token = m_source->addCloseObserver([this] { dictionaryDidClose(); });
}

LXQELDicEnumerator::~LXQELDicEnumerator() {
  if (!m_source) return;
  // Unsubscribes before touching the list, so that later closes do not call into an object being
  // destroyed. The list is then released under the dictionary's lock, as engine calls on it are
  // elsewhere.
  m_source->removeCloseObserver(m_token);
  std::lock_guard<std::recursive_mutex> g(m_source->lock());
  if (m_list) QDMReleaseFoundRecord(m_list);
  m_list = nullptr;
}

std::u16string LXQELDicEnumerator::key() const {
  std::lock_guard<std::mutex> g(m_lock);
  return C(m_key);
}

uint16_t LXQELDicEnumerator::foundCount() const {
  // Locks are taken in the order own lock, then dictionary lock, here as in setKey and nextObject;
  // reversing them in one place could deadlock. The count is 0 until nextObject has loaded a list,
  // and again once the last word of a key was returned.
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_source) return 0;
  std::lock_guard<std::recursive_mutex> s(m_source->lock());
  return m_list ? QDMGetWordCount(m_list) : 0;
}

void LXQELDicEnumerator::setKey(const std::u16string *key, uint16_t foundIndex) {
  std::lock_guard<std::mutex> g(m_lock);
  std::fill(std::begin(m_key), std::end(m_key), 0);
  // At most 64 units are copied, which keeps the closing zero the engine relies on. A longer key
  // is cut, not refused.
  if (key) std::copy_n(key->begin(), std::min<size_t>(key->size(), 64), m_key);
  m_foundIndex = foundIndex;
  if (!m_source) return;
  std::lock_guard<std::recursive_mutex> s(m_source->lock());
  if (m_list) QDMReleaseFoundRecord(m_list);
  // Dropping the list makes the next nextObject search afresh from the new key and index.
  m_list = nullptr;
}

// Called by the source's close with its lock held: no step of this enumerator is running.
void LXQELDicEnumerator::dictionaryDidClose() {
  // The key and the index are kept. The next nextObject reopens the dictionary, finds the same key
  // again and goes on at the same word.
  if (m_list) QDMReleaseFoundRecord(m_list);
  m_list = nullptr;
}

// Walks key by key: m_key is the key of the last word read, m_list the words found for it, and
// m_foundIndex the next word in that list, counted from 0. For a key with three words, three calls
// return words 1, 2 and 3; the third releases the list, and the fourth call searches for the
// following key.
std::optional<LXRecord> LXQELDicEnumerator::nextObject() {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_source || m_source->open() != 0) return std::nullopt;
  std::lock_guard<std::recursive_mutex> s(m_source->lock());
  QDictionary *dic = m_source->dicHandle();
  if (!dic) return std::nullopt;
  const uint16_t kind = m_source->type();
  for (;;) {
    if (!m_list) {
      // Three starts meet here. An empty key searches from the beginning. An index above 0 means
      // the walk stopped inside a key, so the same key is looked up again. A key with index 0 is
      // finished, and the engine is asked for the next one.
      if (m_key[0] == 0 || m_foundIndex != 0) {
        m_list = QDMFindWordW(dic, 0x7FF, m_key);
        // The key may have lost words since the walk stopped. With index 2 and now 2 words,
        // nothing is left under it, so the walk moves to the next key at its first word.
        if (m_list && m_foundIndex != 0 && m_foundIndex >= QDMGetWordCount(m_list)) {
          QDMReleaseFoundRecord(m_list);
          m_list = QDMNextWordW(dic, 0x7FF, m_key);
          m_foundIndex = 0;
        }
      } else {
        m_list = QDMNextWordW(dic, 0x7FF, m_key);
      }
      if (!m_list) return std::nullopt;
    }
    const uint16_t count = QDMGetWordCount(m_list);
    if (count == 0 || m_foundIndex >= count) {
      // A search past the end (a list without words): the walk is over.
      QDMReleaseFoundRecord(m_list);
      m_list = nullptr;
      m_foundIndex = 0;
      if (count == 0) return std::nullopt;
      continue;
    }
    QELUniChar reading[65] = {}, notation[65] = {}, label[9] = {}, date[17] = {};
    // The engine counts words from 1, m_foundIndex from 0.
    const uint32_t number = m_foundIndex + 1u;
    QELStatus st = QDMGetWordData(m_list, number, reading, 65, notation, 65, label, 9, date, 17);
    std::optional<LXRecord> record;
    if (st == 0) {
      // The position must be kept in the text the search goes by: the notation for kind 6, the
      // reading for the others. With the wrong one the next search would start from an unrelated
      // place.
      const QELUniChar *keyText = kind == 6 ? notation : reading;
      std::copy(keyText, keyText + 65, m_key);
      m_key[64] = 0;
      QELUniChar comment[65] = {};
      const bool commented = QDMGetWordComment(m_list, number, comment, 65) == 0;
      // A word without a comment passes a null pointer, which keeps it distinct from a word whose
      // comment is empty.
      record.emplace(QDMGetWordType(m_list, number), C(reading), C(notation), C(label), C(date),
                     commented ? C(comment) : nullptr);
    } else {
      // An unreadable word is passed over; the walk goes on with the next one.
      ZvLog(ZvLogWarning, kTag, "unreadable word %u of a key skipped (status %ld)", number, static_cast<long>(st));
    }
    // The step is made before returning. At the last word the list is released and the index goes
    // back to 0, which sends the next call to the following key.
    if (++m_foundIndex >= count) {
      QDMReleaseFoundRecord(m_list);
      m_list = nullptr;
      m_foundIndex = 0;
    }
    if (record) return record;
  }
}

// Reads the whole dictionary in batches appended to out, holding the lock throughout. After each
// batch step is called; it may take the records out of out, and it ends the read by returning
// false. The result is the engine's status, which the caller needs to tell a dictionary this pass
// cannot read.
int32_t LXQELDictionary::readAllRecords(std::vector<LXRecord> &out, const std::function<bool()> &step) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (int32_t st = open()) return st;
  struct Read {
    std::vector<LXRecord> &out;
    const std::function<bool()> &step;
    LXRecordPool pool;
    size_t expected = 0;  // records left by the dictionary's count
  } read{out, step, {}, 0};
  // The file's own count is a hint only: a damaged header must not ask for gigabytes.
  constexpr size_t kReserveAtMost = size_t(1) << 18;
  const int32_t records = QDMCountRecord(m_handle);
  // A zero or negative count gives no hint, and a large one is held to 262144 records.
  read.expected = records > 0 ? std::min(static_cast<size_t>(records), kReserveAtMost) : 0;
  // The lambda captures nothing, so that it converts to the plain function pointer the engine
  // takes; its state travels through context.
  auto take = [](const QDMWordBatch *batch, void *context) -> int {
    Read &r = *static_cast<Read *>(context);
    // Room is made again whenever step emptied out by moving it away. With 100000 records expected
    // and batches of 1000, the first batch reserves 100000; if out is then taken, the second
    // reserves the 99000 still expected.
    if (r.out.capacity() - r.out.size() < batch->count)
      r.out.reserve(r.out.size() + std::max<size_t>(batch->count, r.expected));
    r.expected -= std::min<size_t>(r.expected, batch->count);
    const char16_t *texts = C(batch->texts);
    for (uint32_t i = 0; i < batch->count; ++i) {
      const QDMWordEntry &w = batch->words[i];
      // The texts of a batch lie in one buffer and each word holds offsets into it. The offset
      // 0xFFFFFFFF marks a word without a comment.
      r.out.push_back(r.pool.make(w.type, texts + w.reading, texts + w.notation, texts + w.label, texts + w.date,
                                  w.comment == 0xFFFFFFFFu ? std::nullopt
                                                           : std::optional<std::u16string_view>(texts + w.comment)));
    }
    if (batch->skipped) ZvLog(ZvLogWarning, kTag, "%u unreadable words skipped", batch->skipped);
    return r.step() ? 0 : 1;
  };
  return static_cast<int32_t>(QDMReadWords(m_handle, 0x7FF, 0, take, &read));
}

// ---------------------------------------------------------------------------------------
// User dictionaries

LXUserDictionary::~LXUserDictionary() { abortChanges(); }

QDictionary *LXUserDictionary::openDictionary() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  // Between beginChanges and commitChanges the private copy is opened in place of the file, so the
  // inherited open() and the register methods work on it unchanged.
  if (!m_copy) return LXQELDictionary::openDictionary();
  m_handle = QDMOpenDictionary(m_copy->c_str());
  // Syncing each change would be wasted on a copy that commitChanges syncs whole. If the engine
  // refuses to defer, the copy is closed again and the open fails.
  if (m_handle && QDMSetSyncDeferred(m_handle, 1) != 0) {
    QDMCloseDictionary(m_handle);
    m_handle = nullptr;
  }
  return m_handle;
}

namespace {
// Identifies a state of a file by device, inode, size and both times in nanoseconds: 5 s and 20 ns
// become 5000000020. A file replaced by rename shows in the inode even when its size and
// modification time are the same.
std::array<int64_t, 5> StampOf(const struct stat &st) {
  return {static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// A new private file beside target holding target's bytes: its path, or none (errno set),
// and in *stamp the file copied. It is named as the engine's saves name their temporaries
// ("<name>.XXXXXX"), so that the next open of the file for writing, in any process, removes
// one a crash left.
std::optional<std::string> CopyBeside(const std::string &target, std::array<int64_t, 5> *stamp) {
  const int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::nullopt;
  struct stat st;
  std::string name = target + ".XXXXXX";
  // mkostemp writes the real name over the X's in place. Lying in the target's folder keeps the
  // copy on the same file system, without which the final rename would fail.
  int out = ::fstat(in, &st) == 0 ? ::mkostemp(name.data(), O_CLOEXEC) : -1;
  // The stamp is taken before the first byte is read, so a change made while copying is noticed at
  // commit.
  if (out >= 0) *stamp = StampOf(st);
  // mkostemp creates the file for its owner alone; the copy will take the target's place and so
  // gets its permissions.
  bool ok = out >= 0 && ::fchmod(out, st.st_mode & 0777) == 0;
  char buffer[1 << 16];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // write may take fewer bytes than asked, so the rest is offered again from where it stopped.
    // An interrupted call is repeated.
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      done += w > 0 ? w : 0;
    }
  }
  // Closing and unlinking below can overwrite errno, and beginChanges reads it to tell a missing
  // file from other failures.
  const int saved = errno;
  ::close(in);
  // A late write error may surface at close, so a failed close spoils the copy as well.
  if (out >= 0 && ::close(out) != 0) ok = false;
  if (!ok && out >= 0) ::unlink(name.c_str());
  errno = saved;
  if (!ok) return std::nullopt;
  return name;
}

bool SyncFile(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // fsync works on the file and not on the descriptor, so it also covers what the engine wrote
  // through its own handle.
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}
}  // namespace

// Starts a group of changes on a private copy; the file itself stays as it is until commitChanges.
// A second call inside a group returns 0 and does not nest: the first commit or abort ends the
// group.
int32_t LXUserDictionary::beginChanges() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_copy) return 0;
  if (!m_path) return 21;
  closeHandle();
  const std::string target = LXResolvedPath(*m_path);
  // Has to come before CopyBeside, since the new copy bears a name of the same form as the
  // leftovers.
  ZvRemoveLeftovers(target, {ZvNameOf(target)});
  std::optional<std::string> copy = CopyBeside(target, &m_copiedFrom);
  if (!copy) return errno == ENOENT ? 21 : 26;
  // Set before open(), because openDictionary looks at m_copy to choose the copy over the file.
  m_copy = std::move(copy);
  if (int32_t st = open()) {
    abortChanges();
    return st;
  }
  return 0;
}

// Puts the changed copy in the file's place, or on failure discards it and leaves the file
// untouched. Either way the group is over, and the next open goes to the file itself. Without a
// group it returns 0.
int32_t LXUserDictionary::commitChanges() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!m_copy) return 0;
  // The copy synced whole, renamed over the file, the folder synced.
  int32_t st = m_handle ? static_cast<int32_t>(QDMSetSyncDeferred(m_handle, 0)) : 0;
  // The engine's handle is closed before the sync, so that what it writes on closing is included.
  closeHandle();
  const std::string target = LXResolvedPath(*m_path);
  if (st == 0 && !SyncFile(*m_copy)) st = 26;
  struct stat now;
  // A stamp that differs from the one taken at copying means someone else wrote the file
  // meanwhile. Renaming over it would lose their words, so the commit fails with 26.
  if (st == 0 && (::stat(target.c_str(), &now) != 0 || StampOf(now) != m_copiedFrom)) {
    ZvLog(ZvLogError, kTag, "%s was changed by another process during the changes", target.c_str());
    st = 26;
  }
  if (st == 0 && ::rename(m_copy->c_str(), target.c_str()) != 0) st = 26;
  if (st != 0) {
    ::unlink(m_copy->c_str());
    ZvLog(ZvLogError, kTag, "changes to %s not saved (%d)", target.c_str(), static_cast<int>(st));
  } else if (!ZvSyncFolderOf(target)) {
    // The rename has already taken effect, so an unsynced folder is reported in the log and the
    // result stays 0.
    ZvLog(ZvLogWarning, kTag, "folder of %s not synced", target.c_str());
  }
  m_copy.reset();
  return st;
}

void LXUserDictionary::abortChanges() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!m_copy) return;
  // Closed first, while m_copy still names the file to delete.
  closeHandle();
  ::unlink(m_copy->c_str());
  m_copy.reset();
}

// Accepts kind 2 and does not open the file, so opening errors appear at the first use.
std::shared_ptr<LXUserDictionary> LXUserDictionary::create(const std::string &path) {
  if (QDMGetDicType(path.c_str()) != 2) return nullptr;
  return std::make_shared<LXUserDictionary>(path);
}

int32_t LXUserDictionary::registerOrUpdate(const LXRecord *record, bool update) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (int32_t st = open()) return st;
  if (!record) return 42;
  int32_t status = record->validate();
  // Other validation results pass; only those counted as fatal stop the word here.
  if (VoWordValidation::isFatalErrorCode(status)) return status;
  Fields f;
  // A new word is stored under its normalized reading. An update has to meet a word already
  // stored, so its reading is passed as it stands.
  std::u16string yomi = update ? record->yomi() : record->normalizedYomi();
  if (int32_t st = fillFields(f, yomi, record->hyoki(), record->actualHinshi().value_or(u""),
                              record->comment().value_or(u"")))
    return st;
  uint16_t type = record->type();
  // Types 4 and 8 are handed to the engine as 1 and 2.
  if (type == 4) type = 1;
  if (type == 8) type = 2;
  return update ? QDMReplaceWordComment(m_handle, type, f.yomi, f.hyoki, f.hinshi, f.comment)
                : QDMRegisterWord2(m_handle, type, f.yomi, f.hyoki, f.hinshi, f.comment);
}

int32_t LXUserDictionary::registerRecord(const LXRecord *record) { return registerOrUpdate(record, false); }
int32_t LXUserDictionary::updateRecord(const LXRecord *record) { return registerOrUpdate(record, true); }

int32_t LXUserDictionary::unregisterRecord(const LXRecord *record) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (int32_t st = open()) return st;
  // Removal names one exact word, so the reading, notation and part of speech must be present.
  // Unlike registering, it neither normalizes the reading nor maps the type.
  if (!record || !record->yomiValue() || !record->hyokiValue() || !record->hinshiValue()) return 42;
  Fields f;
  if (int32_t st = fillFields(f, record->yomi(), record->hyoki(), record->hinshi(), u"")) return st;
  return QDMUnregisterWord(m_handle, record->type(), f.yomi, f.hyoki, f.hinshi);
}

// Looks up the reading in the engine and compares the words found there. The result carries the
// engine's own values, including date and comment, and not those of the record passed in.
std::optional<LXRecord> LXUserDictionary::findRecord(const LXRecord &record) {
  if (!record.yomiValue() || !record.hyokiValue() || !record.hinshiValue()) return std::nullopt;
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (open() != 0) return std::nullopt;
  QELUniChar key[65] = {};
  if (!fill(key, record.yomi())) return std::nullopt;
  QRecList *list = QDMFindRecordsW(m_handle, 1, key);
  std::optional<LXRecord> found;
  const uint16_t count = list ? QDMGetWordCount(list) : 0;
  const std::u16string actual = record.actualHinshi().value_or(u"");
  for (uint16_t i = 1; i <= count && !found; ++i) {
    QELUniChar reading[65] = {}, notation[65] = {}, label[9] = {}, date[17] = {};
    if (QDMGetWordData(list, i, reading, 65, notation, 65, label, 9, date, 17) != 0) continue;
    const uint16_t type = QDMGetWordType(list, i);
    bool match = type == record.type() && record.isEqualToHyokiStr(C(notation)) && record.isEqualToHinshiStr(C(label));
    // Second chance for words that the engine labels by kind: a noun of type 4 matches a word
    // labelled 【自動】 with the same notation, though type or label differ from the record's.
    if (!match && record.isEqualToHyokiStr(C(notation)) && actual == u"名詞") {
      const std::u16string engineLabel = C(label);
      match = (record.type() == 4 && engineLabel == u"【自動】") || (record.type() == 8 && engineLabel == u"【抑制語】") ||
              (record.type() == 2 && engineLabel == u"抑制語");
    }
    if (!match) continue;
    found.emplace(type, C(reading), C(notation), C(label), C(date));
    QELUniChar comment[65] = {};
    if (QDMGetWordComment(list, i, comment, 65) == 0) found->setCommentStr(C(comment));
  }
  QDMReleaseFoundRecord(list);
  return found;
}

// ---------------------------------------------------------------------------------------
// Expert registerers

template <class T>
std::shared_ptr<T> LXExpertRegisterer::make(const std::string &path) {
  auto r = std::make_shared<T>(path);
  // The dictionary is opened before the tray is made, so a failed open leaves no tray behind.
  if (r->open() != 0) return nullptr;
  r->m_tray = QDMCreateWordTray();
  return r;
}

std::shared_ptr<LXExpertRegisterer> LXExpertRegisterer::create(const std::string &path) {
  return make<LXExpertRegisterer>(path);
}

std::shared_ptr<LXNlpExpertRegisterer> LXNlpExpertRegisterer::create(const std::string &path) {
  return make<LXNlpExpertRegisterer>(path);
}

LXExpertRegisterer::~LXExpertRegisterer() { close(); }

QDictionary *LXExpertRegisterer::openDictionary() {
  // Here open() creates a dictionary of the class's own kind in place of opening an existing one.
  m_handle = QDMCreateDictionary(m_path->c_str(), dicType());
  return m_handle;
}

int32_t LXExpertRegisterer::registerRecord(const LXRecord *record) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!record) return 1;
  // Stricter than for user dictionaries: each nonzero validation result refuses the word, not just
  // the fatal ones.
  if (int32_t st = VoWordValidation::validateWord(*record)) return st;
  if (!(record->isSystemRecord() || record->isAutoRecord() || record->isUserRecord())) return 227;
  // Refuses types with bit 2 or 8 set: type 8 gives 8 & 10 = 8 and is refused, type 4 gives 0 and
  // passes.
  if (record->type() & 0xA) return 227;
  Fields f;
  const std::u16string hinshi = record->actualHinshi().value_or(u"");
  if (int32_t st = fillFields(f, record->yomi(), record->hyoki(), hinshi, record->comment().value_or(u""))) return st;
  // Tray and handle are gone after close(), so a later registration ends with 31.
  if (!m_tray) return 31;
  if (!m_handle) return 31;
  ZvLog(ZvLogDebug, "LXExpertRegisterer", " %s", LXUTF8(record->description()).c_str());
  QELStatus st = QDMRegisterWords2(m_handle, m_tray, 1, wordType(), f.yomi, f.hyoki, f.hinshi, f.comment);
  if (st == 227) ZvLog(ZvLogWarning, "LXExpertRegisterer", "invalid hinshi = %s", LXUTF8(hinshi).c_str());
  return static_cast<int32_t>(st);
}

void LXExpertRegisterer::close() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  // The closing call needs both tray and handle, which fixes the order: this call, then the tray's
  // release, then the handle. A repeated close finds neither and does nothing.
  if (m_tray && m_handle) {
    QELUniChar empty[1] = {0};
    QELStatus st = QDMRegisterWords(m_handle, m_tray, 0, wordType(), empty, empty, empty);
    if (st != 0) ZvLog(ZvLogWarning, "LXExpertRegisterer", "QDMRegisterWords error = %ld", static_cast<long>(st));
  }
  if (m_tray) {
    QELStatus st = QDMReleaseWordTray(m_tray);
    if (st != 0) ZvLog(ZvLogWarning, "LXExpertRegisterer", "QDMReleaseWordTray error = %ld", static_cast<long>(st));
    m_tray = nullptr;
  }
  closeHandle();
}

// ---------------------------------------------------------------------------------------
// Foreign dictionaries

namespace {
// Walks a foreign dictionary. The place of the search lives in the engine handle, as QDANextWord
// takes nothing else; this object keeps just the word number within the current result. Two
// interleaved walks over one dictionary would therefore move each other on.
class LXADicEnumerator : public LXEnumerator {
 public:
  explicit LXADicEnumerator(std::shared_ptr<LXADictionary> source) : m_source(std::move(source)) {
    // A close loses the engine's search position, so the walk begins again at the first word after
    // a reopen.
    m_token = m_source->addCloseObserver([this] {
      m_first = true;
      m_foundIndex = 0;
    });
  }
  ~LXADicEnumerator() override { m_source->removeCloseObserver(m_token); }

  std::optional<LXRecord> nextObject() override {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_source->open() != 0) return std::nullopt;
    std::lock_guard<std::recursive_mutex> s(m_source->lock());
    QDALib *h = m_source->dicHandle();
    if (!h) return std::nullopt;
    for (;;) {
      // Index 0 means the words of the last search are used up and a new search is due.
      if (m_foundIndex == 0) {
        QELStatus st;
        if (m_first) {
          QELUniChar empty[1] = {0};
          st = QDAFindWord(h, empty);
          m_first = false;
        } else {
          st = QDANextWord(h);
        }
        if (st != 0) return std::nullopt;
        // A key without words is no end here; the loop asks for the next one.
        if (QDAGetSearchCount(h) == 0) continue;
      }
      const uint16_t count = QDAGetSearchCount(h);
      const uint16_t number = static_cast<uint16_t>(m_foundIndex + 1);
      QELUniChar reading[65] = {}, notation[65] = {}, hinshi[65] = {};
      std::optional<LXRecord> record;
      if (QDAGetWordData(h, number, reading, 65, notation, 65, hinshi, 65) == 0) {
        record.emplace(QDAGetWordType(h, number), C(reading), C(notation), C(hinshi), nullptr);
        QELUniChar comment[65] = {};
        if (QDAGetWordComment(h, number, comment, 65) == 0) record->setCommentStr(C(comment));
      }
      if (++m_foundIndex >= count) m_foundIndex = 0;
      if (record) return record;
    }
  }

 private:
  std::shared_ptr<LXADictionary> m_source;
  int m_token = 0;
  std::mutex m_lock;
  bool m_first = true;
  uint16_t m_foundIndex = 0;
};
}  // namespace

std::shared_ptr<LXADictionary> LXADictionary::create(const std::string &path) {
  auto d = std::make_shared<LXADictionary>(path);
  if (d->open() != 0) return nullptr;
  // The open was a test that the engine can read the file. It is closed again so that the file is
  // not held until someone needs it.
  d->close();
  return d;
}

LXADictionary::~LXADictionary() {
  if (m_handle) QDACloseDictionary(m_handle);
}

int32_t LXADictionary::open() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_handle) return 0;
  if (!m_path) return 21;
  m_handle = QDAOpenDictionary(LXResolvedPath(*m_path).c_str());
  return m_handle ? 0 : static_cast<int32_t>(QDMGetStatus());
}

void LXADictionary::close() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_handle) QDACloseDictionary(m_handle);
  m_handle = nullptr;
  // Told even when no handle was open, unlike closeHandle of the engine dictionaries.
  postDidClose();
}

std::unique_ptr<LXEnumerator> LXADictionary::recordEnumerator() {
  return std::make_unique<LXADicEnumerator>(std::static_pointer_cast<LXADictionary>(shared_from_this()));
}

// ---------------------------------------------------------------------------------------
// Record arrays

namespace {
// Walks by position, taking the array's lock for each step and returning a copy. Records appended
// between two steps are still reached.
class LXArrayEnumerator : public LXEnumerator {
 public:
  explicit LXArrayEnumerator(std::shared_ptr<LXArrayDictionary> source) : m_source(std::move(source)) {}
  std::optional<LXRecord> nextObject() override {
    std::lock_guard<std::mutex> g(m_source->arrayLock());
    auto array = m_source->array();
    if (!array || m_next >= array->size()) return std::nullopt;
    return (*array)[m_next++];
  }

 private:
  std::shared_ptr<LXArrayDictionary> m_source;
  size_t m_next = 0;
};
}  // namespace

std::unique_ptr<LXEnumerator> LXArrayDictionary::recordEnumerator() {
  return std::make_unique<LXArrayEnumerator>(std::static_pointer_cast<LXArrayDictionary>(shared_from_this()));
}

int32_t LXArrayDictionary::registerRecord(const LXRecord *record) {
  if (!m_mutable) return 22;
  if (!record || !m_array) return 1;
  std::lock_guard<std::mutex> g(m_arrayLock);
  // A record equal to one present replaces it in its place, so registering twice leaves one entry
  // and the order stays.
  for (LXRecord &r : *m_array)
    if (r.isEqualToRecord(*record)) {
      r = *record;
      return 0;
    }
  m_array->push_back(*record);
  return 0;
}

int32_t LXArrayDictionary::unregisterRecord(const LXRecord *record) {
  if (!m_mutable) return 22;
  if (!record || !m_array) return 1;
  std::lock_guard<std::mutex> g(m_arrayLock);
  for (auto it = m_array->begin(); it != m_array->end(); ++it)
    if (it->isEqualToRecord(*record)) {
      m_array->erase(it);
      return 0;
    }
  return 212;
}

int32_t LXArrayDictionary::updateRecord(const LXRecord *record) {
  if (!m_mutable) return 22;
  if (!record || !m_array) return 1;
  std::lock_guard<std::mutex> g(m_arrayLock);
  for (LXRecord &r : *m_array)
    if (r.isEqualToRecord(*record)) {
      // Equality leaves the comment out, so the comment is what an update can change; 222 tells
      // that it was the same already.
      if (r.comment() == record->comment()) return 222;
      r = *record;
      return 0;
    }
  return 212;
}

// ---------------------------------------------------------------------------------------
// Kotoeri property lists

std::shared_ptr<LXPlistDictionary> LXPlistDictionary::create(const std::string &path) {
  ZvPlistValue root;
  // A file that cannot be read, or whose root is not an array, gives null.
  if (!ZvPlistReadFile(path, &root) || !root.arrayValue()) return nullptr;
  std::shared_ptr<LXPlistDictionary> d(new LXPlistDictionary(path));
  for (const ZvPlistValue &e : *root.arrayValue()) {
    if (!e.dictionaryValue()) continue;
    const ZvPlistValue *shortcut = e.get("shortcut");
    const ZvPlistValue *phrase = e.get("phrase");
    bool hasShortcut = shortcut && shortcut->stringValue(), hasPhrase = phrase && phrase->stringValue();
    // One of the two texts is enough: an entry with a phrase and no shortcut becomes a record
    // without a reading. Entries with neither, and those that are no dictionaries, are passed
    // over.
    if (!hasShortcut && !hasPhrase) continue;
    LXRecord r;
    r.setType(1);
    if (hasShortcut) r.setYomi(LXUTF16(*shortcut->stringValue()));
    if (hasPhrase) r.setHyoki(LXUTF16(*phrase->stringValue()));
    r.setHinshi(std::u16string(u"名詞"));
    d->m_records.push_back(std::move(r));
  }
  return d;
}

namespace {
// Needs no lock: create fills the records before it hands out the dictionary that an enumerator is
// made from.
class LXPlistDicEnumerator : public LXEnumerator {
 public:
  explicit LXPlistDicEnumerator(std::shared_ptr<LXPlistDictionary> source) : m_source(std::move(source)) {}
  std::optional<LXRecord> nextObject() override {
    if (m_next >= m_source->array().size()) return std::nullopt;
    return m_source->array()[m_next++];
  }

 private:
  std::shared_ptr<LXPlistDictionary> m_source;
  size_t m_next = 0;
};
}  // namespace

std::unique_ptr<LXEnumerator> LXPlistDictionary::recordEnumerator() {
  return std::make_unique<LXPlistDicEnumerator>(std::static_pointer_cast<LXPlistDictionary>(shared_from_this()));
}
