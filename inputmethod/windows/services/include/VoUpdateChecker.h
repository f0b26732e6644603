// The background update check: when automatic checks are on ("update_checkAuto"), once per
// day, week or month ("update_interval" 0, 1, 2) after the last check ("update_lastDate"),
// while the update server's host is reachable. A network failure is retried 60 s later, at
// most five times in a row; found updates are announced with a notice that opens the update
// program (or the program is started when there are no notices).
//
// VoReachability probes the host with a TCP connection (port of the address) every 30 s on a
// thread of its own and posts kVoReachabilityDidChangeNotification (local notification
// centre) when the answer changes.
//
// Main thread only (scheduling from another thread moves itself to the main thread).
#ifndef VO_UPDATE_CHECKER_H
#define VO_UPDATE_CHECKER_H

#include "ZupUpdateChecker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

inline constexpr const char *kVoReachabilityDidChangeNotification = "jp.pellavorni.NetworkReachabilityDidChange";
inline constexpr const char *kVoUpdateCheckNotification = "jp.pellavorni.Zorivane2.updateCheck";
inline constexpr const char *kVoUpdaterBundleIdentifier = "jp.pellavorni.Zorivane2.Update";
inline constexpr const char *kVoUpdateNoticeIdentifier = "jp.pellavorni.inputmethod.Zorivane2";

class VoReachability {
 public:
  using Probe = std::function<bool(const std::string &host, int port)>;
  // Null for an empty host.
  static std::unique_ptr<VoReachability> reachabilityWithHostName(const std::string &host, int port);
  ~VoReachability();
  bool startNotifier();
  void stopNotifier();
  bool currentlyReachable();
  // Tests replace the connection probe (null: the real one).
  static void setProbe(Probe probe);

 private:
  VoReachability(std::string host, int port) : m_host(std::move(host)), m_port(port) {}
  void probeInBackground();
  std::string m_host;
  int m_port;
  uint64_t m_timer = 0;
  struct Shared;
  std::shared_ptr<Shared> m_shared;
};

class VoUpdateChecker : private ZupUpdateCheckerDelegate {
 public:
  VoUpdateChecker();
  ~VoUpdateChecker() override;
  VoUpdateChecker(const VoUpdateChecker &) = delete;
  VoUpdateChecker &operator=(const VoUpdateChecker &) = delete;

  void scheduleAutoCheck();
  void suspendAutoCheck();
  void resumeAutoCheck() { scheduleAutoCheck(); }
  void startUpdateCheck();
  bool isCheckingNow() const { return m_checkingNow; }
  std::string updateInfoURL() const;
  bool userNotificationIsAvailable() const;
  void requestUserNotification();
  void clearUserNotification();
  void launchUpdater();

  uint16_t retryCount() const { return m_retry; }
  bool hasTimer() const { return m_timer != 0; }
  VoReachability *reachability() const { return m_reachability.get(); }
  ZupUpdateChecker &checker() { return m_checker; }
  // The wall clock as a property-list date (tests tie it to the run loop's fake clock).
  static void setClock(std::function<double()> now);
  static double now();

 private:
  void updateCheckerDidFinishChecking(ZupUpdateChecker *) override;
  void updateCheckerDidFailWithError(ZupUpdateChecker *, const ZupError &) override;
  void saveCheckDate();
  void reachabilityChanged();

  ZupUpdateChecker m_checker;
  uint64_t m_timer = 0;
  bool m_checkingNow = false;
  uint16_t m_retry = 0;
  std::unique_ptr<VoReachability> m_reachability;
  std::recursive_mutex m_lock;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

#endif
