// Sweepmate's served object: the removal steps the uninstaller cannot perform as a user.
//
// The server authorizes the start for "jp.pellavorni.Zorivane2.Uninstall" before it
// arrives here (peer.authorized). Every operation after it, the end included, needs the
// connection that started the uninstall; that connection's end ends the uninstall. Removal
// is limited to the product's system folders and the invoking user's data folders, never
// through a symbolic link; rights, receipts and autostart entries only the product's. Main
// thread only.
#ifndef VO_UNINSTALL_HELPER_H
#define VO_UNINSTALL_HELPER_H

#include "ZvHelperKit.h"

#include <memory>
#include <string>

inline constexpr const char *kVoSweepmateService = "jp.pellavorni.Zorivane2.Sweepmate.port";
inline constexpr const char *kVoUninstallHelperProtocol = "VoUninstallHelper";

class VoUninstallHelper {
 public:
  VoUninstallHelper() = default;

  ZvPlistValue handle(const std::string &selector, const ZvPlistValue::Array &args, const ZvHelperPeer &peer);

  bool startUninstallWithAuthorizationExtData(const ZvPlistValue::Data *data, const ZvHelperPeer &peer);
  bool deleteFileAtPath(const std::string *path, const ZvHelperPeer &peer);
  bool forgetPkgForIdentifier(const std::string *identifier, const ZvHelperPeer &peer);
  bool removeGlobalLonginItemAtPath(const std::string *path, const ZvHelperPeer &peer);
  bool removeGlobalLonginItemsForDirectoryAtPath(const std::string *path, const ZvHelperPeer &peer);
  bool removeRightSet(const std::string *name, const ZvHelperPeer &peer);
  // Only from the connection that started the uninstall.
  void finishUninstall(const ZvHelperPeer &peer);
  // A connection ended: when it was the uninstall's, the uninstall is over.
  void connectionClosed(const ZvHelperPeer &peer);

  int status() const { return m_status; }
  bool isStarted() const { return m_authorized; }
  // Whether path may be removed for the peer: inside the product's system folders or the
  // peer's own data folders.
  bool mayRemove(const std::string &path, const ZvHelperPeer &peer) const;

 private:
  bool checked(const ZvHelperPeer &peer) const;
  bool isStarter(const ZvHelperPeer &peer) const;
  bool removeLoginItems(const std::string &path, bool inside);

  bool m_authorized = false;
  ZvHelperPeer m_peer;
  int m_status = 0;
};

// The selector whose message needs the uninstall action's authorization.
inline constexpr const char *kVoUninstallAuthorizedSelector = "startUninstallWithAuthorizationExtData:";

#endif
