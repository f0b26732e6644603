// The handwriting client.
#include "VoHandWritingClient.h"

#include "VoLaunch.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <chrono>

namespace {

// Passes palette requests to the handwriting program through m_connection, each method first
// asking connect() and falling back to a default or doing nothing when that fails. Only
// showForPoint goes further: it launches the program and, while nobody answers yet, leaves the
// point in m_location for a timer that re-arms itself until a connection exists. m_timer is
// nonzero exactly while such a show is waiting, and deactivate() or destruction ends the wait.
constexpr const char *kTag = "VoHandWritingClient";
constexpr auto kRetry = std::chrono::milliseconds(500);
VoHandWritingClient *g_handWritingClient = nullptr;

// The static sits inside the function, so it is constructed on first use and setBeep works however
// early it is called. The handler may be empty and must be tested before the call.
std::function<void()> &beepHandler() {
  static std::function<void()> beep;
  return beep;
}

ZvPlistValue pointValue(IMKPoint p) { return ZvPlistValue::array({ZvPlistValue::real(p.x), ZvPlistValue::real(p.y)}); }

}  // namespace

VoHandWritingClient *VoHandWritingClient::sharedClient() {
  if (!g_handWritingClient) g_handWritingClient = new VoHandWritingClient();
  return g_handWritingClient;
}

void VoHandWritingClient::destroySharedClient() {
  delete g_handWritingClient;
  g_handWritingClient = nullptr;
}

// The timer's handler captures this, so it has to be removed before the object goes away.
VoHandWritingClient::~VoHandWritingClient() {
  cancelPendingShow();
  if (g_handWritingClient == this) g_handWritingClient = nullptr;
}

void VoHandWritingClient::setBeep(std::function<void()> beep) { beepHandler() = std::move(beep); }

bool VoHandWritingClient::connect() { return m_connection.connect(); }

void VoHandWritingClient::activate() {
  if (connect()) m_connection.send("activate:", {ZvPlistValue()});
}

// The cancel runs whether or not the program was reachable; otherwise a waiting show could open
// the palette after the session has ended.
void VoHandWritingClient::deactivate() {
  if (connect()) m_connection.send("deactivate:", {ZvPlistValue()});
  cancelPendingShow();
}

void VoHandWritingClient::hidePalettes() {
  if (connect()) m_connection.send("hidePalettes");
}

void VoHandWritingClient::close() {
  if (connect()) m_connection.send("close");
}

bool VoHandWritingClient::isVisible() {
  if (!connect()) return false;
  std::optional<ZvPlistValue> r = m_connection.call("isVisible");
  double v = 0;
  return r && r->numberValue(&v) && v != 0;
}

// 18 is returned when there is no connection, no answer in time, or an answer that is not an
// integer.
int64_t VoHandWritingClient::handWritingWindowLevel() {
  if (!connect()) return 18;
  std::optional<ZvPlistValue> r = m_connection.call("handWritingWindowLevel");
  int64_t v = 0;
  return r && r->integerValue(&v) ? v : 18;
}

bool VoHandWritingClient::handleKeyEvent(const IMKEvent &event) {
  if (!connect()) return false;
  ZvPlistValue e = ZvPlistValue::dictionary();
  e.set("type", ZvPlistValue::integer(event.type));
  e.set("characters", ZvPlistValue::string(ZvPlistUTF8(event.characters)));
  e.set("modifierFlags", ZvPlistValue::integer(event.modifierFlags));
  e.set("keyCode", ZvPlistValue::integer(event.keyCode));
  std::optional<ZvPlistValue> r = m_connection.call("handleKeyEvent:", {e});
  double v = 0;
  return r && r->numberValue(&v) && v != 0;
}

void VoHandWritingClient::showForPoint(IMKPoint point) {
  if (connect()) {
    m_connection.send("showForPoint:", {pointValue(point)});
    return;
  }
  // A program that stopped answering is not started a second time.
  if (m_connection.isPaused()) return;
  if (!launch()) {
    if (beepHandler()) beepHandler()();
    return;
  }
  // A freshly started program has usually not registered its name yet, so this second connect()
  // often fails and the timer takes over.
  if (connect()) m_connection.send("showForPoint:", {pointValue(point)});
  else scheduleShowForPoint(point);
}

void VoHandWritingClient::scheduleShowForPoint(IMKPoint point) {
  cancelPendingShow();
  m_location = point;
  m_timer = ZvRunLoop::main().addTimer(kRetry, std::chrono::milliseconds(0), [this] {
    // Cleared first because this timer has fired; deferredShowForPoint stores a new id if it must
    // wait again.
    m_timer = 0;
    deferredShowForPoint();
  });
}

void VoHandWritingClient::deferredShowForPoint() {
  if (connect()) {
    m_connection.send("showForPoint:", {pointValue(m_location)});
    return;
  }
  m_timer = ZvRunLoop::main().addTimer(kRetry, std::chrono::milliseconds(0), [this] {
    m_timer = 0;
    deferredShowForPoint();
  });
}

void VoHandWritingClient::cancelPendingShow() {
  if (m_timer) ZvRunLoop::main().removeTimer(m_timer);
  m_timer = 0;
}

// True means the program is running or was started, not that it can be reached yet.
bool VoHandWritingClient::launch() {
  ZvLog(ZvLogInfo, kTag, "launch HandWriting");
  // A running program is not started again (it registers when it is ready).
  if (VoLaunch::isRunning(kVoHandWritingBundleIdentifier)) return true;
  int pid = VoLaunch::launchBundleIdentifier(kVoHandWritingBundleIdentifier, {});
  ZvLog(ZvLogInfo, kTag, "status = %d", pid < 0 ? -1 : 0);
  return pid > 0;
}
