// The program's side of the application commands and notices: opening an address with the
// desktop's opener, the help page, the about window and the synchronised-folder set-up
// notice. Main thread only.
#ifndef ZV_APP_COMMANDS_H
#define ZV_APP_COMMANDS_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class VoAbout;

// Starts `xdg-open` (found on PATH) with the address as its one and only argument, detached;
// no shell is involved. False when it could not be started or the address is not a
// file, http or https address.
bool ZvOpenURL(const std::string &url);

// The address of the help page in the data folder ("file://…/help/index.html"); empty when
// the page is missing.
std::string ZvHelpPageURL();

// A file path as a file URL (reserved bytes escaped).
std::string ZvFileURL(const std::string &path);

// The about window, created on first show and kept.
class ZvAboutWindow {
 public:
  // bundleInfo: "CFBundleShortVersionString", "CFBundleVersion", "NSHumanReadableCopyright".
  explicit ZvAboutWindow(std::map<std::string, std::string> bundleInfo = {});
  ~ZvAboutWindow();
  // Shows it, centred when it was not on screen; false when it cannot be made.
  bool show();
  VoAbout *about() const { return m_about.get(); }

 private:
  std::map<std::string, std::string> m_info;
  std::unique_ptr<VoAbout> m_about;
};

inline constexpr const char *kZvCloudNoticeIdentifier = "jp.pellavorni.Zorivane2.iclouddrive";
inline constexpr const char *kZvCloudNoticeSource = "jp.pellavorni.inputmethod.Zorivane2";
inline constexpr const char *kZvCloudNoticeDefault = "setup_iclouddrive";

// The engine server's notice that learning could not be saved (the server queues the same
// identity when it can write its queue, so the relay lists one).
inline constexpr const char *kZvLearningNoticeIdentifier = "jp.pellavorni.Zorivane2.QEL2Server.learningNotSaved";
inline constexpr const char *kZvLearningNoticeSource = "jp.pellavorni.Zorivane2.QEL2Server";
// Delivers (shown) or removes that notice straight through the relay, no file written.
void ZvLearningNotice(bool shown);

// Tells the user once that the synchronised folder can be set up: the first time (the user
// default "setup_iclouddrive" is 0) the default is set to 1 and the notice is delivered 30 s
// later through the notification relay; at later starts a listed notice is removed. Nothing
// without user notifications or without a synchronised folder.
class ZvCloudSetupNotice {
 public:
  ~ZvCloudSetupNotice();
  // False when nothing was done or scheduled.
  bool run();
  bool isPending() const { return m_timer != 0; }

 private:
  void deliver();
  uint64_t m_timer = 0;
};

#endif
