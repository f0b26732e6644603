// The notification relay: delivers the notices other programs queue in
// "notificationQueue.plist" of the user data folder ("requests": delivery and removal
// requests), and the input method's own; keeps at most one notice per identity ("note_id",
// "note_source") and does not deliver a version ("note_vers") that is still listed; handles
// clicks (starts the named program, opens the item, asks the preferences program to reveal a
// pane, removes the notice).
//
// The queue file is watched as a coordinated file (ZvFileCoordinator). Programs are started
// and items opened through a VoWorkspace (by default the launch table and xdg-open).
//
// Main thread only.
#ifndef VO_USER_NOTIFICATION_SERVER_H
#define VO_USER_NOTIFICATION_SERVER_H

#include "VoNotifier.h"
#include "ZvFileCoordinator.h"
#include "ZvPlist.h"

#include <string>
#include <vector>

// Starting programs and opening items, as the relay needs them.
class VoWorkspace {
 public:
  virtual ~VoWorkspace() = default;
  // A program found by path, with the arguments (the item to open, or none).
  virtual bool launchApplication(const std::string &path, const std::vector<std::string> &arguments);
  // The program of a bundle identifier (launch table), with the arguments.
  virtual bool launchBundleIdentifier(const std::string &bundleIdentifier, const std::vector<std::string> &arguments);
  // Brings a running program of the identifier forward, else starts it.
  virtual bool activateOrLaunch(const std::string &bundleIdentifier);
  // Opens the item with the desktop's handler.
  virtual bool openItem(const std::string &path);
};

inline constexpr const char *kVoNotificationQueueFile = "notificationQueue.plist";
inline constexpr const char *kVoSettaraBundleIdentifier = "jp.pellavorni.Zorivane2.Settara";

class VoUserNotificationServer : public VoNotifierDelegate, public ZvFilePresenter {
 public:
  // The relay on the default notifier, created on first use (processes the queue once).
  static VoUserNotificationServer *sharedInstance();
  static void destroySharedInstance();
  // The workspace (null: the standard one) and the folder of the input method's own
  // programs ("SharedSupport"; empty: none).
  static void setWorkspace(VoWorkspace *workspace);
  static void setSharedSupportFolder(std::string folder);
  ~VoUserNotificationServer() override;

  bool isAvailable() const;
  void loadSchedules();
  void deliverNotificationInformation(const ZvPlistValue *request);
  void deliverUserNotification(VoUserNotification notification);
  void removeUserNotificationsForIdentifier(const std::string *identifier, const std::string *source);

  // Notifier delegate.
  void didActivateNotification(const VoUserNotification &notification, int activationType) override;
  bool shouldPresentNotification(const VoUserNotification &notification) override;

  // File presenter.
  std::string presentedItemURL() const override;
  void presentedItemDidChange() override;
  void relinquishPresentedItemToWriter(const Reacquirer &reacquirer) override;
  void presentedItemDidMoveToURL(const std::string &) override;
  void accommodatePresentedItemDeletion(const std::function<void(int error)> &handler) override;

 private:
  VoUserNotificationServer();
  VoNotifier *notifier() const { return VoNotifier::defaultNotifier(); }
  VoWorkspace &workspace() const;
  std::string findSharedSupportApplication(const std::string &bundleIdentifier) const;

  mutable std::string m_queueURL;
  bool m_relinquished = false;
  bool m_presenting = false;
};

#endif
