/*
 * Loads a fixed-size key command file, indexes it for fast lookup by key, modifiers and focus, and
 * writes such files back. Loading runs from path expansion through reading and validation into the
 * record table; buildSearchTbl then has to be called to derive the lookup table from it. Forward
 * lookups use that derived table, while searches by command walk the records themselves. A change
 * to the watched file repeats both steps, and one process-wide handler is told when the table is
 * the one in the live preferences.
 */
#include "VoKeyAssign.h"

#include "VoPref.h"
#include "VoPrefInternal.h"
#include "Votra/VoFileDefaults.h"
#include "ZvBytes.h"
#include "ZvDurable.h"
#include "ZvLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The file: magic, version, nRec, then kMaxRecords records of key, modifiers, dir,
// option and cmd.
constexpr uint32_t kMagic = 0x6B796D63;  // "kymc"
constexpr uint32_t kMaxRecords = kVoKeyCmdTblMaxRecords;
constexpr uint64_t kHeaderSize = 12;
constexpr uint64_t kRecordSize = 8;
// Ties the layout constants to the size demanded of every file, so changing the record count or
// size without the other stops the build.
static_assert(kHeaderSize + kMaxRecords * kRecordSize == kVoKeyCmdTblFileSize);
constexpr size_t kReadLimit = 1u << 20;  // larger files are read only far enough to refuse them

std::function<void(VoKeyAssign *)> &reloadHandler() {
  // Allocated once and never freed, so the handler outlives static destruction at exit.
  static auto *handler = new std::function<void(VoKeyAssign *)>();
  return *handler;
}

// Key-event modifier bits -> modifier combination index (bit 0 Shift, 1 Option, 2 Control).
unsigned modifierIndex(uint8_t modifiers) {
  // Shift with Control is 0x02 | 0x04 and gives 1 | 4 = 5. Other bits are dropped, so the result
  // stays within 0 to 7, the size of the table's second dimension.
  return ((modifiers & 0x02) ? 1u : 0u) | ((modifiers & 0x08) ? 2u : 0u) | ((modifiers & 0x04) ? 4u : 0u);
}

// Reads a whole file, up to the limit; false with errno-style reason when it cannot be
// opened (*opened false) or read.
bool readAll(const std::string &path, std::vector<uint8_t> *out, bool *opened) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  *opened = fd >= 0;
  if (fd < 0) return false;
  std::vector<uint8_t> bytes;
  bool ok = true;
  for (;;) {
    uint8_t buf[8192];
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
    // Stopping here still counts as success; the oversized result is refused later by the exact
    // length check in parseKeyCmdTbl.
    if (bytes.size() > kReadLimit) break;
  }
  ::close(fd);
  if (ok) *out = std::move(bytes);
  return ok;
}

}  // namespace

VoKeyAssign::VoKeyAssign(const std::string &expandedPath)
    : VoFileWatcher(expandedPath),
      _tbl(std::make_unique<IMKeyCmdTbl>()),
      _searchTbl(std::make_unique<std::array<std::array<std::array<VoKeyCommand, 9>, 8>, 128>>()) {
  // With both tables zeroed, lookups made before a successful load find no command.
  std::memset(_tbl.get(), 0, sizeof(IMKeyCmdTbl));
  std::memset(_searchTbl.get(), 0, sizeof(*_searchTbl));
}

// Gives the caller a table that is loaded and indexed, or null. The watcher gets the expanded
// path, while loading starts from the parameterised one and expands it itself.
std::unique_ptr<VoKeyAssign> VoKeyAssign::initWithContentsOfFile(const std::string &parameterisedPath) {
  if (parameterisedPath.empty()) return nullptr;
  std::string path = VoFileDefaults::pathByExpandingParameter(parameterisedPath);
  if (path.empty()) return nullptr;
  auto table = std::make_unique<VoKeyAssign>(path);
  if (!table->loadFromFileAtPath(parameterisedPath)) {
    // The object is already a file watcher at this point, so it is invalidated before it is
    // destroyed.
    table->invalidate();
    return nullptr;
  }
  table->buildSearchTbl(*table->_tbl);
  return table;
}

// Any 0x0017 version is accepted, with a warning if bits other than the lowest are set in the low
// half: 0x00170002 warns, 0x00170001 does not. The 0x0012 and 0x0016 versions must match exactly,
// so 0x00160001 is refused.
bool VoKeyAssign::checkVersion(uint32_t version) {
  if (version == 0x00120000 || version == 0x00160000 || version == 0x00170001) return true;
  if ((version >> 16) == 0x0017) {
    if (version & 0xFFFEu) ZvLog(ZvLogWarning, "Zorivane2", "Newer minor version : %lX", static_cast<unsigned long>(version));
    return true;
  }
  ZvLog(ZvLogError, "Zorivane2", "keyassign is invalid version = %lX", static_cast<unsigned long>(version));
  return false;
}

bool VoKeyAssign::parseKeyCmdTbl(IMKeyCmdTbl *tbl, const uint8_t *bytes, size_t length, const std::string &path) {
  if (length != kVoKeyCmdTblFileSize) {
    ZvLog(ZvLogError, "Zorivane2", "Not keyCmdRec data : %s", path.c_str());
    return false;
  }
  const ZvBytes r(bytes, length);
  if (!r.contains(0, kHeaderSize + uint64_t{kMaxRecords} * kRecordSize)) return false;
  // Everything is decoded into a local table and copied out at the very end, so a refused file
  // leaves the caller's table untouched.
  IMKeyCmdTbl t{};
  t.header.magic = r.u32(0);
  t.header.version = r.u32(4);
  t.nRec = r.u32(8);
  if (t.header.magic != kMagic) {
    ZvLog(ZvLogError, "Zorivane2", "keyCmdRec magic number(%lX) is invalid : %s",
          static_cast<unsigned long>(t.header.magic), path.c_str());
    return false;
  }
  if (!checkVersion(t.header.version)) {
    ZvLog(ZvLogError, "Zorivane2", "keyCmdRec version(%lX) is invalid : %s",
          static_cast<unsigned long>(t.header.version), path.c_str());
    return false;
  }
  if (t.nRec > kMaxRecords) {
    ZvLog(ZvLogError, "Zorivane2", "keyCmdRec record count(%lu) is invalid : %s", static_cast<unsigned long>(t.nRec),
          path.c_str());
    return false;
  }
  for (uint32_t i = 0; i < kMaxRecords; ++i) {
    IMKeyCmdRec &rec = t.rec[i];
    // Record 2, for example, starts at 12 + 2 * 8 = 28.
    const uint64_t at = kHeaderSize + uint64_t{i} * kRecordSize;
    rec.key = r.u8(at);
    rec.modifiers = r.u8(at + 1);
    rec.dir = r.u8(at + 2);
    rec.option = r.u8(at + 3);
    // Beyond nRec the command bytes are copied raw, without byte-order conversion. dataOfKeyCmdTbl
    // does the same, so reading and writing a table preserves them.
    if (i < t.nRec)
      rec.cmd = r.u32(at + 4);
    else  // records past nRec stay as stored
      r.copy(&rec.cmd, at + 4, 4);
  }
  *tbl = t;
  return true;
}

bool VoKeyAssign::dataOfKeyCmdTbl(const IMKeyCmdTbl &tbl, std::vector<uint8_t> *bytes) {
  if (tbl.nRec > kMaxRecords) return false;
  std::vector<uint8_t> b(kVoKeyCmdTblFileSize, 0);
  // The magic is written from the constant, not from the header in the table; the version is taken
  // from the header as it stands.
  ZvStoreBE32(b.data(), kMagic);
  ZvStoreBE32(b.data() + 4, tbl.header.version);
  ZvStoreBE32(b.data() + 8, tbl.nRec);
  for (uint32_t i = 0; i < kMaxRecords; ++i) {
    const IMKeyCmdRec &rec = tbl.rec[i];
    uint8_t *at = b.data() + kHeaderSize + uint64_t{i} * kRecordSize;
    at[0] = rec.key;
    at[1] = rec.modifiers;
    at[2] = rec.dir;
    at[3] = rec.option;
    if (i < tbl.nRec)
      ZvStoreBE32(at + 4, rec.cmd);
    else  // as the reader keeps them
      std::memcpy(at + 4, &rec.cmd, 4);
  }
  *bytes = std::move(b);
  return true;
}

bool VoKeyAssign::writeKeyCmdTbl(const IMKeyCmdTbl &tbl, const std::string &parameterisedPath) {
  std::vector<uint8_t> bytes;
  // Encoding comes first, so a table with a bad record count is refused before the disk is
  // touched.
  if (!dataOfKeyCmdTbl(tbl, &bytes)) {
    ZvLog(ZvLogError, "Zorivane2", "keyCmdRec record count(%lu) is invalid", static_cast<unsigned long>(tbl.nRec));
    return false;
  }
  const std::string path = VoFileDefaults::pathByExpandingParameter(parameterisedPath);
  const std::string name = ZvNameOf(path);
  if (path.empty() || name.empty()) return false;
  ZvRemoveLeftovers(path, {"." + name});
  if (!ZvReplaceFile(path, bytes.data(), bytes.size())) {
    ZvLog(ZvLogError, "Zorivane2", "could not write : %s", path.c_str());
    return false;
  }
  return true;
}

bool VoKeyAssign::loadKeyCmdTbl(IMKeyCmdTbl *tbl, const std::string &parameterisedPath) {
  if (parameterisedPath.empty()) return false;
  std::string path = VoFileDefaults::pathByExpandingParameter(parameterisedPath);
  if (path.empty()) return false;
  std::vector<uint8_t> bytes;
  bool opened = false;
  if (!readAll(path, &bytes, &opened)) {
    // The opened flag separates a file that could not be opened from one that failed while being
    // read.
    ZvLog(ZvLogError, "Zorivane2", opened ? "invalid data : %s" : "could not open : %s", path.c_str());
    return false;
  }
  if (bytes.empty()) {
    ZvLog(ZvLogError, "Zorivane2", "invalid data : %s", path.c_str());
    return false;
  }
  return parseKeyCmdTbl(tbl, bytes.data(), bytes.size(), path);
}

bool VoKeyAssign::loadFromFileAtPath(const std::string &parameterisedPath) {
  // Loading goes into a fresh table that replaces the current one only on success. A failed reload
  // therefore keeps the old records, though _loaded turns false. The lookup table is not rebuilt
  // here.
  auto fresh = std::make_unique<IMKeyCmdTbl>();
  _loaded = loadKeyCmdTbl(fresh.get(), parameterisedPath);
  if (_loaded) _tbl = std::move(fresh);
  return _loaded;
}

void VoKeyAssign::buildSearchTbl(const IMKeyCmdTbl &tbl) {
  std::memset(_searchTbl.get(), 0, sizeof(*_searchTbl));
  uint32_t n = std::min(tbl.nRec, kMaxRecords);
  for (uint32_t i = 0; i < n; ++i) {
    const IMKeyCmdRec &rec = tbl.rec[i];
    // Such records do not fit the lookup table and are skipped, yet findForCommand can still
    // return them.
    if (rec.key >= 128 || rec.modifiers >= 8) continue;
    VoCommandCode m = maskForCommand(rec.cmd);
    for (int j = 0; j < 9; ++j) {
      // Bit 0x100 << j of the command's mask enables the command in focus slot j, from 0x100 for
      // slot 0 to 0x10000 for slot 8.
      if (!(m & (VoCommandCode{0x100} << j))) continue;
      VoKeyCommand &cell = (*_searchTbl)[rec.key][rec.modifiers][j];
      // Direction 0 fills the horizontal command, 1 the vertical one and 2 both. When two records
      // claim the same cell, the later one wins.
      if (rec.dir == 0 || rec.dir == 2) cell.hCmd = rec.cmd;
      if (rec.dir == 1 || rec.dir == 2) cell.vCmd = rec.cmd;
    }
  }
}

bool VoKeyAssign::findForKey(uint16_t key, uint8_t modifiers, VoFocusMode focus, VoKeyCommand *keyCommand) const {
  *keyCommand = VoKeyCommand{0, 0};
  // These limits keep the table indexes in range; the result has already been cleared to zero
  // commands.
  if (focus > 8 || key > 127) return false;
  *keyCommand = (*_searchTbl)[key][modifierIndex(modifiers)][VoFocusSlot(focus)];
  return keyCommand->hCmd != 0 || keyCommand->vCmd != 0;
}

bool VoKeyAssign::findForKeyHorizCand(uint16_t key, uint8_t modifiers, VoFocusMode focus,
                                      VoKeyCommand *keyCommand) const {
  *keyCommand = VoKeyCommand{0, 0};
  if (focus != kVoFocusCandidates) return false;
  // Only Shift, Control and Option are compared, so Caps Lock does not prevent a match, while
  // Shift does, as no case below allows it.
  const uint8_t m = modifiers & (0x02 | 0x04 | 0x08);
  const bool alone = m == 0, control = m == 0x04, option = m == 0x08;
  // Each pair holds the horizontal command, then the vertical one. Key 0x7B alone gives 0x1805 in
  // horizontal text and 0x1004 in vertical text, since the same key plays different roles in the
  // two directions.
  if (alone && key == 0x74) *keyCommand = {0x1003, 0x1003};
  else if (alone && key == 0x79) *keyCommand = {0x1004, 0x1004};
  else if ((alone && key == 0x7B) || (control && key == 0x01) || (option && key == 0x26)) *keyCommand = {0x1805, 0x1004};
  else if ((alone && key == 0x7C) || (control && key == 0x02) || (option && key == 0x25)) *keyCommand = {0x1807, 0x1003};
  else if ((alone && key == 0x7E) || (control && key == 0x0E) || (option && key == 0x22)) *keyCommand = {0x1003, 0x1805};
  else if ((alone && key == 0x7D) || (control && key == 0x07) || (option && key == 0x28)) *keyCommand = {0x1004, 0x1807};
  else return false;
  return true;
}

bool VoKeyAssign::findForCommand(VoCommandCode command, uint8_t direction, uint32_t atIndex, uint16_t *key,
                                 uint8_t *modifiers) const {
  uint32_t n = std::min(_tbl->nRec, kMaxRecords);
  uint32_t seen = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const IMKeyCmdRec &rec = _tbl->rec[i];
    // The direction must be equal: a record stored with 2 for both is found only when 2 is asked
    // for.
    if (rec.cmd != command || rec.dir != direction) continue;
    // Counts matches, not records, so atIndex 1 returns the second match.
    if (seen++ != atIndex) continue;
    // Turns the stored combination bits back into key-event bits, the reverse of modifierIndex: a
    // stored 5 becomes 0x02 | 0x04 = 0x06.
    uint8_t m = 0;
    if (rec.modifiers & 0x1) m |= 0x02;
    if (rec.modifiers & 0x4) m |= 0x04;
    if (rec.modifiers & 0x2) m |= 0x08;
    if (rec.modifiers & 0x8) m |= 0x10;
    if (key) *key = rec.key;
    if (modifiers) *modifiers = m;
    return true;
  }
  return false;
}

void VoKeyAssign::setReloadHandler(std::function<void(VoKeyAssign *)> handler) { reloadHandler() = std::move(handler); }

void VoKeyAssign::notifyChanges() {
  // If the changed file cannot be loaded, the previous records and lookup table stay in use.
  if (!loadFromFileAtPath(presentedItemPath())) return;
  buildSearchTbl(*_tbl);
  _VoPrefRec *pref = VoPrefExistingRecord();
  // A table that is not in the live record reloads silently. VoPrefExistingRecord is used because
  // it does not create the preferences as a side effect.
  if (pref && pref->sousaKeyAssign == this && reloadHandler()) reloadHandler()(this);
}
