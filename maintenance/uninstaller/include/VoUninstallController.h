// The uninstaller's work without its window: the configuration, the quitting of our
// programs, input sources, the helper exchange and the newer-copy check. Progress
// information dictionaries (keys "progressTitle", "progressStatus",
// "progressIndicator.maxValue", "progressIndicator.isIndeterminate",
// "progressIndicator.value", "progressIndicator.incrementBy") go to the progress handler.
//
// The helper job is a socket-activated service: submitting and removing it do nothing.
// Programs are asked to quit with SIGTERM, and only our own: the configuration's
// "ProcessNames" maps a bundle identifier to executable names, and processes of this user
// whose executable has such a name are signalled. Not for several threads at once.
#ifndef VO_UNINSTALL_CONTROLLER_H
#define VO_UNINSTALL_CONTROLLER_H

#include "ZvHelperKit.h"
#include "ZvPlist.h"

#include <functional>
#include <string>
#include <vector>

class VoUninstallController {
 public:
  enum Status { kStart = 0, kUninstalling = 1, kFinished = 2, kRestarting = 3 };

  VoUninstallController();
  ~VoUninstallController();

  bool loadConfiguration(const std::string &path);
  void setConfiguration(ZvPlistValue config) { m_config = std::move(config); }
  std::vector<ZvPlistValue> uninstallInfos() const;

  // Flags of every entry ORed; both cleared when the Option key is held.
  void computeFlags(bool optionKey);
  bool terminateOtherApps() const { return m_terminateOtherApps; }
  bool requireRestart() const { return m_requireRestart; }
  // The confirmation text keys joined by "\n".
  std::string startAlertMessageKeys() const;

  // Asks the processes of the listed bundle identifiers to quit; the number signalled.
  int terminateProcesses(const std::vector<std::string> &bundleIdentifiers);

  // Before the removal, when "TerminateOtherApps" is set: asks every program of ours (each
  // bundle identifier of "ProcessNames") to quit and waits until all are gone, at most
  // kVoTerminateWaitSeconds from the start of the wait. True: go on with startUninstall.
  // False (a program refused or outlived the wait): the start page and the alert
  // "kUninstall_TerminateOtherAppsError" follow; nothing was removed.
  bool terminateApplications();
  // The wait's clock and pause in seconds (the steady clock and a real sleep by default).
  std::function<double()> clock;
  std::function<void(double)> sleep;

  // Connects to the helper at socketPath and starts it; on YES runs prepareInputMethods and
  // every entry, then didFinishUninstall. False when the helper cannot be reached or
  // refuses (failedToUninstall then ran).
  bool startUninstall(const std::string &socketPath);
  void uninstall(const ZvPlistValue &entry);
  void prepareInputMethods();
  int setEnabled(bool enabled, const std::string *identifier);
  int selectInputSource(const std::string *identifier);
  void didFinishUninstall();
  void failedToUninstall();

  Status status() const { return m_status; }
  std::function<void(const ZvPlistValue &)> progressHandler;
  // Scales the pauses between steps (1 for the real ones, 0 in tests).
  double pauseScale = 1.0;
  // Tilde expansion uses this home (default: the home folder of VoFileDefaults).
  std::string home;

 private:
  void progress(ZvPlistValue info);
  void pause(double seconds) const;
  std::string expand(const std::string &path) const;
  bool helperCall(const std::string &selector, ZvPlistValue arg);
  std::vector<std::string> processNames(const std::vector<std::string> &bundleIdentifiers) const;

  ZvPlistValue m_config;
  bool m_terminateOtherApps = false;
  bool m_requireRestart = false;
  Status m_status = kStart;
  ZvHelperClient m_helper;
};

inline constexpr double kVoTerminateWaitSeconds = 60;

// Compares dotted version strings numerically (missing parts are 0, non-digits end a part).
int VoCompareBundleVersions(const std::string &a, const std::string &b);

// The newer copy of the uninstaller in the product's shared folder
// (<root>/usr/lib/zorivane2/Zorivane2 Uninstaller, with Info.plist and "zv-uninstaller"):
// its executable when this copy does not lie in that folder, its CFBundleVersion is
// numerically greater than ownVersion, and the folder, Info.plist and executable are owned
// by root and writable by root alone (requiredOwner: the owner checked, 0 but in tests).
std::string VoNewerUninstallerPath(const std::string &selfPath, const std::string &ownVersion,
                                   uid_t requiredOwner = 0);

#endif
