// Sweepmate's served object: the removal steps the uninstaller cannot perform as a user.
//
// Every operation but the start and the end needs the peer that started the uninstall
// (same process and user) and that peer's authorization for "jp.pellavorni.Zorivane2.
// Uninstall". Removal is limited to the product's system folders and the invoking user's
// data folders, never through a symbolic link; rights, receipts and autostart entries only
// the product's. Main thread only.
#ifndef VO_UNINSTALL_HELPER_H
#define VO_UNINSTALL_HELPER_H

#include "ZvHelperKit.h"

#include <memory>
#include <string>

inline constexpr const char *kVoSweepmateService = "jp.pellavorni.Zorivane2.Sweepmate.port";
inline constexpr const char *kVoUninstallHelperProtocol = "VoUninstallHelper";

class VoUninstallHelper {
 public:
  explicit VoUninstallHelper(std::unique_ptr<ZvAuthorizer> authorizer);

  ZvPlistValue handle(const std::string &selector, const ZvPlistValue::Array &args, const ZvIpcPeer &peer);

  bool startUninstallWithAuthorizationExtData(const ZvPlistValue::Data *data, const ZvIpcPeer &peer);
  bool deleteFileAtPath(const std::string *path, const ZvIpcPeer &peer);
  bool forgetPkgForIdentifier(const std::string *identifier, const ZvIpcPeer &peer);
  bool removeGlobalLonginItemAtPath(const std::string *path, const ZvIpcPeer &peer);
  bool removeGlobalLonginItemsForDirectoryAtPath(const std::string *path, const ZvIpcPeer &peer);
  bool removeRightSet(const std::string *name, const ZvIpcPeer &peer);
  void finishUninstall(const ZvIpcPeer &peer);

  int status() const { return m_status; }
  // Whether path may be removed for the peer: inside the product's system folders or the
  // peer's own data folders.
  bool mayRemove(const std::string &path, const ZvIpcPeer &peer) const;

 private:
  bool checked(const ZvIpcPeer &peer) const;
  bool removeLoginItems(const std::string &path, bool inside);

  std::unique_ptr<ZvAuthorizer> m_authorizer;
  bool m_authorized = false;
  ZvIpcPeer m_peer;
  int m_status = 0;
};

#endif
