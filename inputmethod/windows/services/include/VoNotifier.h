// The platform's user-notification centre as the relay sees it: notices delivered (listed
// until the user or the program removes them) and scheduled (a delivery date to come), and
// a delegate told of clicks. Two backends: VoFakeNotifier (in memory, tests) and
// VoFreedesktopNotifier (org.freedesktop.Notifications over the session bus).
//
// Main thread only; the freedesktop backend receives the bus's signals on a thread of its
// own and tells the delegate on the main run loop.
#ifndef VO_NOTIFIER_H
#define VO_NOTIFIER_H

#include "ZvPlist.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct VoUserNotification {
  std::optional<std::string> title, subtitle, informativeText, soundName;
  bool hasActionButton = false;
  std::string actionButtonTitle, otherButtonTitle;
  std::optional<double> deliveryDate;  // property-list date (seconds since 2001)
  ZvPlistValue userInfo;               // a dictionary, or null
  uint64_t identifier = 0;             // given by the notifier when delivered or scheduled
};

enum VoNotificationActivation : int {
  kVoActivationNone = 0,
  kVoActivationContentsClicked = 1,
  kVoActivationActionButtonClicked = 2,
  kVoActivationReplied = 3,
};

class VoNotifierDelegate {
 public:
  virtual ~VoNotifierDelegate() = default;
  virtual void didActivateNotification(const VoUserNotification &notification, int activationType) = 0;
  virtual bool shouldPresentNotification(const VoUserNotification &notification) = 0;
};

class VoNotifier {
 public:
  virtual ~VoNotifier() = default;
  // The process's notifier (null: the platform has no user notifications).
  static VoNotifier *defaultNotifier();
  static void setDefaultNotifier(VoNotifier *notifier);

  virtual std::vector<VoUserNotification> deliveredNotifications() = 0;
  virtual std::vector<VoUserNotification> scheduledNotifications() = 0;
  // Shows it now, or schedules it when its delivery date is still to come.
  virtual void deliverNotification(VoUserNotification notification) = 0;
  virtual void removeDeliveredNotification(uint64_t identifier) = 0;
  virtual void removeScheduledNotification(uint64_t identifier) = 0;
  void setDelegate(VoNotifierDelegate *delegate) { m_delegate = delegate; }
  VoNotifierDelegate *delegate() const { return m_delegate; }

 protected:
  VoNotifierDelegate *m_delegate = nullptr;
};

// In memory: what is listed, and the user's actions for tests.
class VoFakeNotifier : public VoNotifier {
 public:
  std::vector<VoUserNotification> deliveredNotifications() override { return m_delivered; }
  std::vector<VoUserNotification> scheduledNotifications() override { return m_scheduled; }
  void deliverNotification(VoUserNotification notification) override;
  void removeDeliveredNotification(uint64_t identifier) override;
  void removeScheduledNotification(uint64_t identifier) override;
  // The user removes a listed notice; clicks it (activation type); scheduled ones fall due.
  void userRemoves(uint64_t identifier) { removeDeliveredNotification(identifier); }
  void activate(uint64_t identifier, int activationType);
  void deliverScheduled();
  double now = 0;  // the fake clock of delivery dates
  int presented = 0;  // notices the delegate let be presented

 private:
  std::vector<VoUserNotification> m_delivered, m_scheduled;
  uint64_t m_next = 1;
};

// org.freedesktop.Notifications on the session bus (GDBus). Notices with a delivery date
// to come wait on the main run loop.
class VoFreedesktopNotifier : public VoNotifier {
 public:
  VoFreedesktopNotifier();
  ~VoFreedesktopNotifier() override;
  // Whether the session bus and a notification server answer.
  bool isAvailable() const;
  std::vector<VoUserNotification> deliveredNotifications() override;
  std::vector<VoUserNotification> scheduledNotifications() override;
  void deliverNotification(VoUserNotification notification) override;
  void removeDeliveredNotification(uint64_t identifier) override;
  void removeScheduledNotification(uint64_t identifier) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> m;
};

#endif
