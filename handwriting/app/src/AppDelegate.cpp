/*
 * Serves the handwriting palette over IPC: selectors that arrive on the port become calls on one
 * VoHandWritingController. Requests that change the palette are posted to the main run loop and
 * answered before they have run. The queries isVisible and handWritingWindowLevel read the
 * controller's snapshot instead, which publishState refreshes after each posted block. Launching
 * creates the controller before the port opens, and terminating takes the two down in the opposite
 * order.
 */
#include "AppDelegate.h"

#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {
const char *kTag = "handwriting";

bool OpenWithDesktop(const std::string &url) {
  pid_t pid = 0;
  const char *argv[] = {"xdg-open", url.c_str(), nullptr};
  // posix_spawnp returns an error number instead of setting errno, so anything but 0 means no
  // child was started and there is nothing to wait for.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

AppDelegate::AppDelegate(VoHWResources resources) : urlOpener(OpenWithDesktop), m_resources(std::move(resources)) {}

// A second run of applicationWillTerminate finds both pointers empty, so ending the application
// before destruction does no harm.
AppDelegate::~AppDelegate() { applicationWillTerminate(); }

void AppDelegate::applicationDidFinishLaunching() {
  m_controller = std::make_unique<VoHandWritingController>(m_resources);
  // Handed over before the port opens, so no request meets a controller that lacks it.
  if (remoteInput) m_controller->setRemoteInput(remoteInput);
  m_controller->publishState();
  m_snapshot = &m_controller->snapshot();
  makeConnection();
  // Nothing relaunches the application at login here.
}

void AppDelegate::makeConnection() {
  auto server = std::make_unique<ZvIpcObjectServer>();
  bool ok = server->start(kVoHandWritingPalettePortName, kVoHandWritingPaletteProtocol,
                          [this](const std::string &selector, const ZvPlistValue::Array &args, const ZvIpcPeer &) {
                            return handle(selector, args);
                          });
  // Another instance holds the name: the input method talks to that one.
  if (ok) m_connection = std::move(server);
}

void AppDelegate::applicationWillTerminate() {
  if (m_connection) {
    m_connection->stop();
    m_connection.reset();
  }
  // The snapshot belongs to the controller, so the pointer is cleared before the controller goes.
  // Later queries read null and take their fallback values.
  m_snapshot = nullptr;
  m_controller.reset();
}

void AppDelegate::onMain(std::function<void(VoHandWritingController &)> block) {
  std::weak_ptr<bool> alive = m_alive;
  ZvRunLoop::main().post([this, alive, block = std::move(block)] {
    // The block can run after the delegate is gone. The token has to be tested first, because
    // m_controller is itself reached through this.
    if (alive.expired() || !m_controller) return;
    try {
      block(*m_controller);
    } catch (const std::exception &e) {
      ZvLog(ZvLogWarning, kTag, "request failed: %s", e.what());
    }
    // Runs after a failed request too, since the block may have changed part of the state before
    // it threw.
    m_controller->publishState();
  });
}

bool AppDelegate::isVisible() const {
  VoHWStateSnapshot *s = m_snapshot.load();
  return s && s->visible.load();
}

int64_t AppDelegate::handWritingWindowLevel() const {
  VoHWStateSnapshot *s = m_snapshot.load();
  return s ? s->level.load() : kVoHWLevelWithoutController;
}

// True means the key-down was taken, not that the controller used it: the answer goes out before
// the posted block runs. Entries that are missing or of another type leave the defaults in e.
bool AppDelegate::handleKeyEvent(const ZvPlistValue &event) {
  int64_t type = 0;
  const ZvPlistValue *t = event.get("type");
  if (!t || !t->integerValue(&type) || type != kVoHWKeyDown) return false;
  VoHWKeyEvent e;
  e.type = int(type);
  if (const ZvPlistValue *c = event.get("characters"); c && c->stringValue()) e.characters = VoHWUtf16(*c->stringValue());
  int64_t v = 0;
  if (const ZvPlistValue *m = event.get("modifierFlags"); m && m->integerValue(&v)) e.modifierFlags = uint64_t(v);
  if (const ZvPlistValue *k = event.get("keyCode"); k && k->integerValue(&v)) e.keyCode = uint16_t(v);
  if (m_snapshot.load())
    onMain([e](VoHandWritingController &c) {
      VoHandWritingController::currentModifierFlags() = e.modifierFlags;
      c.handleKeyEvent(e);
      VoHandWritingController::currentModifierFlags() = 0;
    });
  return true;
}

ZvPlistValue AppDelegate::handle(const std::string &selector, const ZvPlistValue::Array &args) {
  if (selector == "activate:") {
    onMain([](VoHandWritingController &c) {
      (void)c.remoteInputSession();
      c.unhideApplication();
    });
  } else if (selector == "deactivate:") {
    // Nothing: the palette stays as it is.
  } else if (selector == "showForPoint:") {
    // Anything but an array of exactly two elements leaves the point at 0,0, and the palette is
    // still shown.
    ZvPoint p{0, 0};
    if (!args.empty())
      if (const ZvPlistValue::Array *a = args[0].arrayValue(); a && a->size() == 2) {
        (*a)[0].numberValue(&p.x);
        (*a)[1].numberValue(&p.y);
      }
    onMain([p](VoHandWritingController &c) { c.showForPoint(p); });
  } else if (selector == "close") {
    onMain([](VoHandWritingController &c) { c.close(); });
  } else if (selector == "hidePalettes") {
    onMain([](VoHandWritingController &c) { c.hideApplication(); });
  } else if (selector == "isVisible") {
    return ZvPlistValue::boolean(isVisible());
  } else if (selector == "handWritingWindowLevel") {
    return ZvPlistValue::integer(handWritingWindowLevel());
  } else if (selector == "handleKeyEvent:") {
    return ZvPlistValue::boolean(!args.empty() && handleKeyEvent(args[0]));
  }
  return ZvPlistValue();
}

void AppDelegate::start() { handle("showForPoint:", {ZvPlistValue::array({ZvPlistValue::real(0), ZvPlistValue::real(0)})}); }

void AppDelegate::end() { handle("close", {}); }

void AppDelegate::showHelp() {
  // Help is best effort: nothing may escape, because the call comes from a Qt slot, and Qt does
  // not support exceptions thrown through signal delivery.
  try {
    std::string book = VoHWStrings::main().localized("jp.pellavorni.inputmethod.Zorivane2.help");
    std::string url = "file://" + m_resources.appFolder + "/help/handwriting.html#handwriting";
    ZvLog(ZvLogDebug, kTag, "help book %s", book.c_str());
    if (urlOpener) urlOpener(url);
  } catch (...) {
  }
}
