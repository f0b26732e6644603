// The background update check and the reachability probe.
#include "VoUpdateChecker.h"

#include "VoLaunch.h"
#include "VoUserNotificationServer.h"
#include "Votra/VoPreferences.h"
#include "ZvDistributedNotification.h"
#include "ZvLog.h"
#include "ZvNet.h"
#include "ZvRunLoop.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#ifndef ZV_UPDATE_INFO_URL
// Used by updateInfoURL() when the preferences name no address. A build can define its own value.
#define ZV_UPDATE_INFO_URL ""
#endif

namespace {

constexpr const char *kTag = "VoUpdateChecker";
constexpr double kUnixTo2001 = 978307200.0;
// Stands in for a missing last check. A day, week or month added to it is still long past, so the
// first check is due at once.
constexpr double kDistantPast = -63113904000.0;  // year 0001

std::function<double()> &wallClock() {
  // Local statics are set up on first use, so they can be reached safely during the start-up of
  // other files. The function is empty until setClock() fills it.
  static std::function<double()> c;
  return c;
}

VoReachability::Probe &probe() {
  static VoReachability::Probe p;
  return p;
}

std::string dateText(double when) {
  time_t t = static_cast<time_t>(when + kUnixTo2001);
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[64];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S %z", &tm);
  return b;
}

// The last date plus one day, week or month in the local calendar.
double addInterval(double last, long interval) {
  // Works on whole seconds, rounded down; the fraction cut off here is added back in the last
  // line.
  time_t t = static_cast<time_t>(std::floor(last + kUnixTo2001));
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return last + 86400;
  // 1 is a week, 2 a month, and any other value a day. mktime() carries overflow: one month after
  // 31 January is 31 February, which becomes 3 March, or 2 March in a leap year.
  if (interval == 1) tm.tm_mday += 7;
  else if (interval == 2) tm.tm_mon += 1;
  else tm.tm_mday += 1;
  // Lets mktime() work out daylight saving for the new date, so the check keeps its local time of
  // day even when that day has 23 or 25 hours.
  tm.tm_isdst = -1;
  time_t next = std::mktime(&tm);
  if (next == static_cast<time_t>(-1)) return last + 86400;
  return static_cast<double>(next) - kUnixTo2001 + (last - std::floor(last));
}

std::string replaceFirst(std::string text, const std::string &what, const std::string &with) {
  size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

}  // namespace

// ---- reachability

struct VoReachability::Shared {
  std::atomic<int> state{-1};  // -1 unknown, 0 unreachable, 1 reachable
  // Set while a background probe is under way, so that a slow host does not gather one thread per
  // timer tick.
  std::atomic<bool> probing{false};
  // Cleared by the destructor. A probe thread may hold this struct longer than the VoReachability
  // lives, and then finds no one to notify.
  VoReachability *owner = nullptr;  // main thread
};

void VoReachability::setProbe(Probe p) { probe() = std::move(p); }

std::unique_ptr<VoReachability> VoReachability::reachabilityWithHostName(const std::string &host, int port) {
  if (host.empty()) return nullptr;
  // A port of 0 or less means that the address named none, and 443 is used.
  std::unique_ptr<VoReachability> r(new VoReachability(host, port > 0 ? port : 443));
  r->m_shared = std::make_shared<Shared>();
  r->m_shared->owner = r.get();
  return r;
}

VoReachability::~VoReachability() {
  stopNotifier();
  if (m_shared) m_shared->owner = nullptr;
}

bool VoReachability::currentlyReachable() {
  // Only the first call probes, blocking for up to a second. Later calls return the stored state,
  // which probeInBackground() keeps current.
  if (m_shared->state < 0) {
    bool up = probe() ? probe()(m_host, m_port) : ZvNetHostReachable(m_host, m_port, 1000);
    m_shared->state = up ? 1 : 0;
  }
  return m_shared->state == 1;
}

void VoReachability::probeInBackground() {
  if (probe()) {  // a test's probe answers at once
    int before = m_shared->state.exchange(probe()(m_host, m_port) ? 1 : 0);
    if (before != m_shared->state) ZvNotificationCenter::defaultCenter().post(kVoReachabilityDidChangeNotification, this);
    return;
  }
  // exchange() returns the old value, so a second caller sees true and leaves while the first
  // probe runs.
  if (m_shared->probing.exchange(true)) return;
  // The detached thread works on copies and the shared state, never on this, since the object may
  // be destroyed before the host answers.
  std::shared_ptr<Shared> shared = m_shared;
  std::string host = m_host;
  int port = m_port;
  Probe p = probe();
  std::thread([shared, host, port, p] {
    bool up = p ? p(host, port) : ZvNetHostReachable(host, port, 5000);
    ZvRunLoop::main().post([shared, up] {
      shared->probing = false;
      int before = shared->state.exchange(up ? 1 : 0);
      // Only a change is announced. The first result after the unknown state -1 counts as one too,
      // whichever way it turns out.
      if (before != (up ? 1 : 0) && shared->owner)
        ZvNotificationCenter::defaultCenter().post(kVoReachabilityDidChangeNotification, shared->owner);
    });
  }).detach();
}

bool VoReachability::startNotifier() {
  if (m_timer) return true;
  // Probes every 30 seconds, the first time after 30 seconds. Capturing this is sound because the
  // destructor stops the timer.
  m_timer = ZvRunLoop::main().addTimer(std::chrono::seconds(30), std::chrono::seconds(30), [this] { probeInBackground(); });
  return m_timer != 0;
}

void VoReachability::stopNotifier() {
  if (m_timer) ZvRunLoop::main().removeTimer(m_timer);
  m_timer = 0;
}

// ---- update checker

void VoUpdateChecker::setClock(std::function<double()> now) { wallClock() = std::move(now); }

double VoUpdateChecker::now() {
  if (wallClock()) return wallClock()();
  return static_cast<double>(std::time(nullptr)) - kUnixTo2001;
}

VoUpdateChecker::VoUpdateChecker() = default;

// The timer and the observer both hold this, so they are removed here. The delegate is cleared
// before cancel(), so that cancelling cannot call back into an object being destroyed.
VoUpdateChecker::~VoUpdateChecker() {
  *m_alive = false;
  if (m_timer) ZvRunLoop::main().removeTimer(m_timer);
  ZvNotificationCenter::defaultCenter().removeObserver(this);
  m_checker.setDelegate(nullptr);
  m_checker.cancel();
}

std::string VoUpdateChecker::updateInfoURL() const {
  const ZvPlistValue *v = VoPreferences::sharedPreferences()->valueForKey("update_checkURL");
  if (v && v->stringValue() && !v->stringValue()->empty()) return *v->stringValue();
  return ZV_UPDATE_INFO_URL;
}

bool VoUpdateChecker::userNotificationIsAvailable() const { return VoNotifier::defaultNotifier() != nullptr; }

// Decides when the next check runs and is called again after each check. It ends in one of three
// ways: nothing is planned, a check starts now, or a single timer is set.
void VoUpdateChecker::scheduleAutoCheck() {
  if (!ZvRunLoop::isMainThread()) {
    // Expires together with the checker, so a task posted from another thread does nothing if the
    // checker is gone by then.
    std::weak_ptr<bool> alive = m_alive;
    ZvRunLoop::main().post([this, alive] {
      if (alive.lock()) scheduleAutoCheck();
    });
    return;
  }
  // Removing the old timer first keeps at most one check planned, however often this is called.
  if (m_timer) ZvRunLoop::main().removeTimer(m_timer);
  m_timer = 0;
  if (!m_reachability) {
    ZvURLParts parts;
    if (ZvURLParse(updateInfoURL(), &parts)) m_reachability = VoReachability::reachabilityWithHostName(parts.host, parts.port);
    // Without a usable host in the address, nothing is planned.
    if (!m_reachability) return;
    m_reachability->startNotifier();
    ZvNotificationCenter::defaultCenter().addObserver(this, kVoReachabilityDidChangeNotification, m_reachability.get(),
                                                      [this](const ZvNotification &) { reachabilityChanged(); });
  }
  VoPreferences *prefs = VoPreferences::sharedPreferences();
  // While the host is unreachable no timer is needed: reachabilityChanged() resumes the checks
  // when it comes back. Automatic checks are on unless the preference turns them off.
  if (!m_reachability->currentlyReachable() || !prefs->boolForKey("update_checkAuto", true)) return;
  double due;
  if (m_retry != 0) {
    // A retry waits one minute from now, whatever interval the user chose.
    due = now() + 60;
    ZvLog(ZvLogInfo, kTag, "retry update check : count %d", m_retry);
  } else {
    const ZvPlistValue *last = prefs->valueForKey("update_lastDate");
    double lastDate = last && last->type() == ZvPlistValue::Type::Date ? last->dateValue() : kDistantPast;
    ZvLog(ZvLogInfo, kTag, "lastCheckDate = %s", dateText(lastDate).c_str());
    due = addInterval(lastDate, prefs->intForKey("update_interval", 0));
  }
  double wait = due - now();
  if (wait <= 0) {
    startUpdateCheck();
    return;
  }
  ZvLog(ZvLogInfo, kTag, "schedule update check : %s", dateText(due).c_str());
  // Rounded up so that the timer does not fire before the due time: a wait of 0.0004 seconds
  // becomes 1 ms, not 0.
  auto delay = std::chrono::milliseconds(static_cast<int64_t>(std::ceil(wait * 1000)));
  m_timer = ZvRunLoop::main().addTimer(delay, std::chrono::milliseconds(0), [this] {
    // The one-shot timer is spent, so its id is cleared before anything can try to remove it.
    m_timer = 0;
    startUpdateCheck();
  });
}

void VoUpdateChecker::suspendAutoCheck() {
  if (m_timer) ZvRunLoop::main().removeTimer(m_timer);
  m_timer = 0;
  // The retry count is dropped too, so after a resume the next check follows the last date and the
  // interval. A check already running is not stopped.
  m_retry = 0;
}

void VoUpdateChecker::startUpdateCheck() {
  // Only one check runs at a time; the flag is cleared when the check finishes, fails or does not
  // start.
  if (m_checkingNow) return;
  m_checkingNow = true;
  m_checker.setDelegate(this);
  if (m_checker.startCheck(updateInfoURL())) {
    ZvLog(ZvLogInfo, kTag, "Update check now");
    return;
  }
  m_checkingNow = false;
  ZvLog(ZvLogWarning, kTag, "Update check did not start");
  // Five failed starts in a row count 1 to 5 and are each retried after a minute. The sixth sets
  // the count back to 0, and the normal interval runs from the date saved below.
  m_retry = m_retry < 5 ? m_retry + 1 : 0;
  saveCheckDate();
  scheduleAutoCheck();
}

void VoUpdateChecker::updateCheckerDidFinishChecking(ZupUpdateChecker *) {
  ZvLog(ZvLogInfo, kTag, "update check did finish");
  m_retry = 0;
  m_checkingNow = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_checker.foundEntries().empty()) {
      // Found updates are announced if a notifier exists; otherwise the updater is opened
      // directly. When none are found, an earlier notice is withdrawn.
      if (userNotificationIsAvailable()) requestUserNotification();
      else launchUpdater();
    } else {
      ZvLog(ZvLogInfo, kTag, "Updater is not found.");
      if (userNotificationIsAvailable()) clearUserNotification();
    }
  }
  // The date must be saved before scheduling. With the old date the check would still be due and
  // would start again at once.
  saveCheckDate();
  scheduleAutoCheck();
}

void VoUpdateChecker::updateCheckerDidFailWithError(ZupUpdateChecker *, const ZupError &error) {
  m_checkingNow = false;
  if (error.domain == kZvURLErrorDomain) {
    // Network errors raise the count from 0 to 5, each followed by a retry after a minute. The
    // next one resets it and saves the date, so the normal interval applies again.
    if (m_retry > 4) {
      m_retry = 0;
      saveCheckDate();
    } else {
      ++m_retry;
    }
  }
  scheduleAutoCheck();
}

void VoUpdateChecker::saveCheckDate() {
  if (!ZvRunLoop::isMainThread()) {
    std::weak_ptr<bool> alive = m_alive;
    ZvRunLoop::main().post([this, alive] {
      if (alive.lock()) saveCheckDate();
    });
    return;
  }
  // Stored as a date value because scheduleAutoCheck() ignores any other type and would take the
  // last check as never made.
  VoPreferences::sharedPreferences()->setValue("update_lastDate", ZvPlistValue::date(now()));
  ZvDistributedNotificationCenter::defaultCenter().post(kVoUpdateCheckNotification);
}

void VoUpdateChecker::reachabilityChanged() {
  if (m_reachability && m_reachability->currentlyReachable()) {
    ZvLog(ZvLogInfo, kTag, "update check : reachable");
    resumeAutoCheck();
  } else {
    ZvLog(ZvLogInfo, kTag, "update check : unreachable");
    suspendAutoCheck();
  }
}

void VoUpdateChecker::requestUserNotification() {
  if (!userNotificationIsAvailable()) return;
  // Exceptions are logged here, so that the caller still saves the check date and plans the next
  // check.
  try {
    std::vector<std::string> texts;
    for (const ZupEntry::Ptr &e : m_checker.foundEntries()) {
      std::string version = e->version();
      texts.push_back(version.empty() ? e->name() : e->name() + " (" + version + ")");
    }
    if (texts.empty()) return;
    VoUserNotification n;
    // No title is set, so VoFreedesktopNotifier shows this subtitle as the summary line.
    n.subtitle = ZupLocalizedString("kUpdateNotify_UpdaterIsFound");
    if (texts.size() == 1) {
      n.informativeText = texts[0];
    } else {
      std::string format = ZupLocalizedString("%@ and %d others");
      // With the format as written here, updates A, B and C give "A and 2 others": the first is
      // named and the rest are counted.
      n.informativeText = replaceFirst(replaceFirst(format, "%@", texts[0]), "%d", std::to_string(texts.size() - 1));
    }
    n.soundName = "default";
    // Thirty seconds ahead, so a notifier holds the notice as scheduled first instead of showing
    // it at once.
    n.deliveryDate = now() + 30;
    ZvPlistValue::Array versions;
    for (const std::string &t : texts) versions.push_back(ZvPlistValue::string(t));
    n.userInfo = ZvPlistValue::dictionary();
    n.userInfo.set("applicationBundleIdentifierByActionButtonClicked", ZvPlistValue::string(kVoUpdaterBundleIdentifier));
    n.userInfo.set("applicationBundleIdentifierByContentsClicked", ZvPlistValue::string(kVoUpdaterBundleIdentifier));
    n.userInfo.set("removeWithClick", ZvPlistValue::boolean(true));
    // This source and the identifier below are the pair that clearUserNotification() passes to
    // withdraw the notice.
    n.userInfo.set("note_source", ZvPlistValue::string(kVoUpdaterBundleIdentifier));
    n.userInfo.set("note_id", ZvPlistValue::string(kVoUpdateNoticeIdentifier));
    n.userInfo.set("note_vers", ZvPlistValue::array(std::move(versions)));
    VoUserNotificationServer::sharedInstance()->deliverUserNotification(std::move(n));
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "-requestUserNotification : %s", e.what());
  }
}

void VoUpdateChecker::clearUserNotification() {
  if (!userNotificationIsAvailable()) return;
  std::string id = kVoUpdateNoticeIdentifier, source = kVoUpdaterBundleIdentifier;
  VoUserNotificationServer::sharedInstance()->removeUserNotificationsForIdentifier(&id, &source);
}

void VoUpdateChecker::launchUpdater() {
  // An updater that is already open is left alone, so no second one is started.
  if (VoLaunch::isRunning(kVoUpdaterBundleIdentifier)) return;
  std::string path = VoLaunch::pathForBundleIdentifier(kVoUpdaterBundleIdentifier);
  if (path.empty()) {
    ZvLog(ZvLogError, kTag, "Not found Zorivane2 Update.app");
    return;
  }
  if (VoLaunch::launch(path, {path, "-auto"}) > 0) ZvLog(ZvLogInfo, kTag, "launched : %s", path.c_str());
  else ZvLog(ZvLogError, kTag, "LSOpenApplication error : %d", -1);
}
