/*
 * Turns selector messages from a connected uninstaller into removals of files, receipts, autostart
 * entries and rights. A successful start stores the peer, and each later request is compared with
 * that stored peer before it touches anything. Paths to delete must also pass mayRemove, while the
 * other removals accept only names or entries that the product's own helper functions recognise.
 * Finishing, or losing the starter's connection, clears the authorization and sets the status to
 * 2, the value at which the server loop in main ends.
 */
#include "VoUninstallHelper.h"

#include "Votra/VoFileDefaults.h"
#include "ZvLog.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

const char *const kTag = "Sweepmate";

// A missing argument and one that is not a string both become null, so the methods below need to
// test only the pointer.
const std::string *stringArg(const ZvPlistValue::Array &args, size_t i) {
  return i < args.size() ? args[i].stringValue() : nullptr;
}

// The peer's data folders: its data folder and its preference files. With a test home
// (ZORIVANE2_HOME) this process's own folders stand for them.
std::vector<std::string> userFolders(const ZvHelperPeer &peer) {
  if (std::getenv("ZORIVANE2_HOME")) return {VoFileDefaults::userDataPath(), VoFileDefaults::configHome()};
  passwd pw{};
  passwd *found = nullptr;
  char buf[4096];
  // getpwuid_r also returns 0 when the uid has no account, leaving found null, so both are tested.
  // The strings in pw point into buf and are copied before it goes away. An empty result leaves
  // the peer with the product's system folders only.
  if (getpwuid_r(peer.uid, &pw, buf, sizeof buf, &found) != 0 || !found || !pw.pw_dir) return {};
  std::string home = ZvCleanAbsolutePath(pw.pw_dir);
  if (home.empty() || home == "/") return {};
  return {home + "/.local/share/Zorivane2", home + "/.config"};
}

}  // namespace

// Passes absent arguments on as null and lets each method decide: deletion treats a missing path
// as already done, the others answer false. finishUninstall and unknown selectors both give an
// empty value, so a caller can't tell them apart by the answer.
ZvPlistValue VoUninstallHelper::handle(const std::string &selector, const ZvPlistValue::Array &args,
                                       const ZvHelperPeer &peer) {
  auto answer = [](bool b) { return ZvPlistValue::boolean(b); };
  if (selector == "startUninstallWithAuthorizationExtData:")
    return answer(startUninstallWithAuthorizationExtData(args.empty() ? nullptr : args[0].dataValue(), peer));
  if (selector == "deleteFileAtPath:") return answer(deleteFileAtPath(stringArg(args, 0), peer));
  if (selector == "forgetPkgForIdentifier:") return answer(forgetPkgForIdentifier(stringArg(args, 0), peer));
  if (selector == "removeGlobalLonginItemAtPath:") return answer(removeGlobalLonginItemAtPath(stringArg(args, 0), peer));
  if (selector == "removeGlobalLonginItemsForDirectoryAtPath:")
    return answer(removeGlobalLonginItemsForDirectoryAtPath(stringArg(args, 0), peer));
  if (selector == "removeRightSet:") return answer(removeRightSet(stringArg(args, 0), peer));
  if (selector == "finishUninstall") finishUninstall(peer);
  return ZvPlistValue();
}

bool VoUninstallHelper::startUninstallWithAuthorizationExtData(const ZvPlistValue::Data *data, const ZvHelperPeer &peer) {
  // Tested first so that a second start, even by the same peer, can't replace the stored m_peer
  // while an uninstall is running.
  if (m_authorized) {
    ZvLog(ZvLogWarning, kTag, "uninstall already started by pid %d", m_peer.pid);
    return false;
  }
  if (!data || data->size() != 32) {
    ZvLog(ZvLogWarning, kTag, "invalid authorization");
    return false;
  }
  if (!peer.authorized) {
    ZvLog(ZvLogWarning, kTag, "pid %d is not authorized", peer.pid);
    return false;
  }
  m_authorized = true;
  m_peer = peer;
  return true;
}

// The connection is compared as well as pid and uid, so a second connection of the same process
// does not count as the starter. m_authorized comes first because m_peer keeps its old contents
// after the end.
bool VoUninstallHelper::isStarter(const ZvHelperPeer &peer) const {
  return m_authorized && peer.pid == m_peer.pid && peer.uid == m_peer.uid && peer.connection == m_peer.connection;
}

bool VoUninstallHelper::checked(const ZvHelperPeer &peer) const {
  if (!m_authorized) return false;
  if (!isStarter(peer)) {
    ZvLog(ZvLogWarning, kTag, "request of pid %d refused", peer.pid);
    return false;
  }
  return true;
}

bool VoUninstallHelper::mayRemove(const std::string &path, const ZvHelperPeer &peer) const {
  std::string clean = ZvCleanAbsolutePath(path);
  if (clean.empty()) return false;
  if (ZvPathInProductFolders(clean)) return true;
  std::vector<std::string> folders = userFolders(peer);
  // The list holds either both folders or nothing, so the size test guards both index accesses.
  if (folders.size() == 2) {
    if (clean == folders[0] || ZvPathIsInside(clean, folders[0])) return true;
    // Preference domains of the product directly in the preference folder.
    if (ZvPathIsInside(clean, folders[1])) {
      // Skips the folder and its slash: with "/home/u/.config" (15 characters) the name starts at
      // 16. "jp.pellavorni.x" passes, while "jp.pellavorni.x/y" fails for its slash and "other"
      // for its prefix.
      std::string name = clean.substr(folders[1].size() + 1);
      if (name.find('/') == std::string::npos && name.rfind("jp.pellavorni.", 0) == 0) return true;
    }
  }
  return false;
}

bool VoUninstallHelper::deleteFileAtPath(const std::string *path, const ZvHelperPeer &peer) {
  if (!checked(peer)) return false;
  if (!path || path->empty()) return true;
  if (!mayRemove(*path, peer)) {
    ZvLog(ZvLogWarning, kTag, "not removed (outside the product's folders): %s", path->c_str());
    return false;
  }
  return ZvRemoveTreeNoFollow(*path);
}

bool VoUninstallHelper::forgetPkgForIdentifier(const std::string *identifier, const ZvHelperPeer &peer) {
  if (!checked(peer)) return false;
  if (!identifier || !ZvIsProductIdentifier(*identifier)) return false;
  std::string receipt = ZvReceiptPath(*identifier);
  // A receipt that is already gone is not worth a warning. Other failures are logged but still
  // answered with true, so true does not prove that the file was removed.
  if (unlink(receipt.c_str()) != 0 && errno != ENOENT)
    ZvLog(ZvLogWarning, kTag, "could not forget %s: %s", identifier->c_str(), std::strerror(errno));
  return true;
}

// With inside set, every product entry whose program lies under path is removed; otherwise the
// search stops at the first entry whose program equals it, even if its unlink fails. True means at
// least one file was deleted.
bool VoUninstallHelper::removeLoginItems(const std::string &path, bool inside) {
  std::string clean = ZvCleanAbsolutePath(path);
  if (clean.empty()) return false;
  bool removed = false;
  for (const ZvAutostartEntry &entry : ZvAutostartEntries(ZvGlobalAutostartFolder())) {
    std::string name = entry.file.substr(entry.file.rfind('/') + 1);
    if (!ZvIsProductIdentifier(name.substr(0, name.size() - 8)) || entry.program.empty()) continue;
    bool match = inside ? ZvPathIsInside(entry.program, clean) : entry.program == clean;
    if (!match) continue;
    if (unlink(entry.file.c_str()) == 0) removed = true;
    if (!inside) break;
  }
  return removed;
}

bool VoUninstallHelper::removeGlobalLonginItemAtPath(const std::string *path, const ZvHelperPeer &peer) {
  return checked(peer) && path && removeLoginItems(*path, false);
}

bool VoUninstallHelper::removeGlobalLonginItemsForDirectoryAtPath(const std::string *path, const ZvHelperPeer &peer) {
  return checked(peer) && path && removeLoginItems(*path, true);
}

bool VoUninstallHelper::removeRightSet(const std::string *name, const ZvHelperPeer &peer) {
  if (!checked(peer) || !name) return false;
  std::string file = ZvPolkitActionPath(*name);
  // An empty path from the lookup counts as a refusal. Unlike a receipt, a file that does not
  // exist gives false here.
  return !file.empty() && unlink(file.c_str()) == 0;
}

void VoUninstallHelper::finishUninstall(const ZvHelperPeer &peer) {
  if (!isStarter(peer)) {
    ZvLog(ZvLogWarning, kTag, "finish of pid %d refused", peer.pid);
    return;
  }
  m_authorized = false;
  m_status = 2;
}

void VoUninstallHelper::connectionClosed(const ZvHelperPeer &peer) {
  // After finishUninstall the authorization is already cleared, so the normal close of that
  // connection returns here; the warning below appears only when the starter left without
  // finishing.
  if (!isStarter(peer)) return;
  ZvLog(ZvLogWarning, kTag, "the uninstaller went away (pid %d)", peer.pid);
  m_authorized = false;
  m_status = 2;
}
