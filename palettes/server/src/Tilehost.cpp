#include "Tilehost.h"

#include "Votra/VoPreferences.h"
#include "ZvDistributedNotification.h"
#include "ZvIpc.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <typeinfo>

namespace {

const char *kTag = "Tilehost";
constexpr std::chrono::milliseconds kDeferDelay{200};
constexpr std::chrono::milliseconds kRetryDelay{500};

// The palette commands the input method sends; nothing else may be performed for a peer.
bool IsPaletteCommand(const std::string &selector) {
  static const char *const kCommands[] = {"moveLeft:", "moveRight:", "moveUp:", "moveDown:", "insertNewline:"};
  return std::find_if(std::begin(kCommands), std::end(kCommands),
                      [&](const char *c) { return selector == c; }) != std::end(kCommands);
}

std::string ExpandPath(const std::string &path, const std::string &plugInsFolder) {
  if (path[0] == '/') return path;
  if (path[0] == '~') {
    const char *home = getenv("HOME");
    return std::string(home ? home : "") + path.substr(1);
  }
  return plugInsFolder + "/" + path;
}

const ZvPlistValue &Arg(const ZvPlistValue::Array *args, size_t i) {
  static const ZvPlistValue kNull;
  return args && i < args->size() ? (*args)[i] : kNull;
}
uint16_t NumberArg(const ZvPlistValue::Array *args, size_t i) {
  int64_t v = -1;
  if (!Arg(args, i).integerValue(&v) || v < 0 || v > 0xFFFF) return 0xFFFF;  // names no palette
  return static_cast<uint16_t>(v);
}
std::string StringArg(const ZvPlistValue::Array *args, size_t i) {
  const std::string *s = Arg(args, i).stringValue();
  return s ? *s : std::string();
}

std::string ClassName(const ZvPlistValue &v) {
  switch (v.type()) {
    case ZvPlistValue::Type::Null: return "nil";
    case ZvPlistValue::Type::Boolean:
    case ZvPlistValue::Type::Integer:
    case ZvPlistValue::Type::Real: return "NSNumber";
    case ZvPlistValue::Type::String: return "NSString";
    case ZvPlistValue::Type::Date: return "NSDate";
    case ZvPlistValue::Type::Data: return "NSData";
    case ZvPlistValue::Type::Array: return "NSArray";
    case ZvPlistValue::Type::Dictionary: return "NSDictionary";
  }
  return "?";
}

bool IsSearchKey(const ZvPlistValue &key) {
  if (key.stringValue()) return true;
  const ZvPlistValue *s = key.dictionaryValue() ? key.get("string") : nullptr;
  return s && s->stringValue();
}

}  // namespace

Tilehost::Tilehost() : m_alive(std::make_shared<std::atomic<bool>>(true)) {
  m_terminate = [] { ZvRunLoop::main().stop(); };
}

Tilehost::~Tilehost() {
  *m_alive = false;
  cancelTimer();
  if (m_retryTimer) ZvRunLoop::main().removeTimer(m_retryTimer);
  endServer();
  terminatePlugIns();
}

void Tilehost::onMain(std::function<void()> block) {
  if (ZvRunLoop::isMainThread()) {
    block();
    return;
  }
  std::shared_ptr<std::atomic<bool>> alive = m_alive;
  ZvRunLoop::main().post([alive, block = std::move(block)] {
    if (*alive) block();
  });
}

// ---- life

void Tilehost::applicationDidFinishLaunching() {
  setupPlugIns();
  startServer();
}

void Tilehost::applicationWillTerminate() {
  endServer();
  terminatePlugIns();
}

void Tilehost::setupPlugIns() {
  for (auto &p : m_plugins) p.reset();
  std::shared_ptr<ZvBundle> main = ZvBundle::mainBundle();
  ZvPlistValue list;
  std::string listPath = main ? main->pathForResource("PlugInPalettes", "plist") : std::string();
  if (!listPath.empty() && ZvPlistReadFile(listPath, &list) && list.arrayValue()) {
    const ZvPlistValue::Array &entries = *list.arrayValue();
    for (size_t i = 0; i < entries.size(); ++i) {
      const ZvPlistValue *path = entries[i].get("path");
      uint16_t number = static_cast<uint16_t>(std::min<size_t>(i + 1, 0xFFFF));
      if (!path || !path->stringValue() || path->stringValue()->empty()) continue;
      std::shared_ptr<ZvBundle> bundle =
          ZvBundle::bundleWithPath(ExpandPath(*path->stringValue(), main->builtInPlugInsPath()));
      if (!bundle) continue;
      loadPlugInPalette(bundle, number);
    }
  }
  ZvNotificationCenter::defaultCenter().removeObserver(this, kVoPreferencesDidChangeNotification);
  ZvNotificationCenter::defaultCenter().addObserver(this, kVoPreferencesDidChangeNotification, nullptr,
                                                    [this](const ZvNotification &) { preferencesDidChange(); });
}

void Tilehost::terminatePlugIns() {
  m_hidden.clear();
  for (auto &p : m_plugins) p.reset();
  ZvNotificationCenter::defaultCenter().removeObserver(this, kVoPreferencesDidChangeNotification);
}

bool Tilehost::loadPlugInPalette(const std::shared_ptr<ZvBundle> &bundle, uint16_t number) {
  if (!bundle || number < 1 || number > 9) {
    ZvLog(ZvLogWarning, kTag, "loadPlugInPalette : Invalid param");
    return false;
  }
  std::string error;
  if (!bundle->isLoaded() && !bundle->load(&error)) {
    ZvLog(ZvLogWarning, kTag, "loadPlugInPalette : could not load plugin %d- %s", number, error.c_str());
    return false;
  }
  const ZvBundleClass *cls = bundle->principalClass();
  if (!cls) return false;
  std::unique_ptr<ZvBundleObject> object = cls->create ? cls->create() : nullptr;
  auto *controller = dynamic_cast<VoInputPaletteController *>(object.get());
  if (object && !controller) {
    ZvLog(ZvLogWarning, kTag, "loadPlugInPalette : class is invalid - %s", cls->name.c_str());
    return false;
  }
  if (!controller || !controller->init()) {
    ZvLog(ZvLogWarning, kTag, "loadPlugInPalette : could not create contrller");
    return false;
  }
  object.release();
  m_plugins[number - 1].reset(controller);
  return true;
}

void Tilehost::startServer() {
  m_retryTimer = 0;
  if (isServing()) return;
  {
    // A running server of the protocol is asked to quit; the name is tried again later.
    VoTilehostClient probe;
    if (probe.connect(1000)) {
      probe.send("terminate", {});
      probe.disconnect();
      m_retryTimer = ZvRunLoop::main().addTimer(kRetryDelay, std::chrono::milliseconds(0), [this] { startServer(); });
      return;
    }
    if (errno == EPROTO || errno == ETIMEDOUT) {
      ZvLog(ZvLogError, kTag,
            "VoTilehost port name is used by other application. Could not start Zorivane Plugin Palette Server.");
      return;
    }
  }
  const bool started = m_server.start(kVoTilehostPortName, kVoTilehostProtocol,
                                      [this](const std::string &selector, const ZvPlistValue::Array &args,
                                             const ZvIpcPeer &) {
                                        bool known = false;
                                        return handleCall(selector, args, &known);
                                      });
  if (!started) {
    if (errno == EADDRINUSE) {  // the old server has not let go yet
      m_retryTimer = ZvRunLoop::main().addTimer(kRetryDelay, std::chrono::milliseconds(0), [this] { startServer(); });
      return;
    }
    ZvLog(ZvLogError, kTag, "could not register %s", kVoTilehostPortName);
    return;
  }
  ZvDistributedNotificationCenter::defaultCenter().post(kVoTilehostStartedNotification);
  ZvLog(ZvLogInfo, kTag, "Zorivane2 Plugins Palette Server is started");
}

void Tilehost::endServer() {
  ZvLog(ZvLogInfo, kTag, "endServer");
  if (!isServing()) return;
  ZvLog(ZvLogInfo, kTag, "connection invalidate");
  m_server.stop();
  ZvLog(ZvLogInfo, kTag, "Zorivane2 Plugins Palette Server is ended");
}

ZvPlistValue Tilehost::handleCall(const std::string &s, const ZvPlistValue::Array &arguments, bool *known) {
  const ZvPlistValue::Array *args = &arguments;
  *known = true;
  auto boolean = [](bool b) { return ZvPlistValue::boolean(b); };
  if (s == "conformsToProtocol:") return boolean(StringArg(args, 0) == kVoTilehostProtocol);
  if (s == "activate:") {
    ZvPlistValue v = Arg(args, 0);
    onMain([this, v] { activate(v); });
  } else if (s == "deactivate:") {
    ZvPlistValue v = Arg(args, 0);
    onMain([this, v] { deactivate(v); });
  } else if (s == "hidePalettes") {
    onMain([this] { hidePalettes(); });
  } else if (s == "identifierForNumber:") {
    return identifierForNumber(NumberArg(args, 0));
  } else if (s == "numberForIdentifier:") {
    return ZvPlistValue::integer(numberForIdentifier(Arg(args, 0)));
  } else if (s == "nameForNumber:") {
    return nameForNumber(NumberArg(args, 0));
  } else if (s == "nameForIdentifier:") {
    return nameForIdentifier(Arg(args, 0));
  } else if (s == "displayForNumber:") {
    uint16_t n = NumberArg(args, 0);
    onMain([this, n] { displayForNumber(n); });
  } else if (s == "displayForIdentifier:") {
    std::string id = StringArg(args, 0);
    onMain([this, id] { displayForIdentifier(id); });
  } else if (s == "closeForNumber:") {
    closeForNumber(NumberArg(args, 0));
  } else if (s == "closeForIdentifier:") {
    closeForIdentifier(StringArg(args, 0));
  } else if (s == "closeAll") {
    onMain([this] { closeAll(); });
  } else if (s == "isVisibleForNumber:") {
    return boolean(isVisibleForNumber(NumberArg(args, 0)));
  } else if (s == "isVisibleForIdentifier:") {
    return boolean(isVisibleForIdentifier(StringArg(args, 0)));
  } else if (s == "search:forNumber:") {
    ZvPlistValue key = Arg(args, 0);
    uint16_t n = NumberArg(args, 1);
    onMain([this, key, n] { searchForNumber(key, n); });
  } else if (s == "search:forIdentifier:") {
    ZvPlistValue key = Arg(args, 0);
    std::string id = StringArg(args, 1);
    onMain([this, key, id] { searchForIdentifier(key, id); });
  } else if (s == "performCommand:forNumber:") {
    return boolean(performCommandForNumber(StringArg(args, 0), NumberArg(args, 1)));
  } else if (s == "performCommand:forIdentifier:") {
    return boolean(performCommandForIdentifier(StringArg(args, 0), StringArg(args, 1)));
  } else if (s == "setLevel:forNumber:") {
    int64_t level = 0;
    Arg(args, 0).integerValue(&level);
    setLevelForNumber(level, NumberArg(args, 1));
  } else if (s == "setLevel:forIdentifier:") {
    int64_t level = 0;
    Arg(args, 0).integerValue(&level);
    setLevelForIdentifier(level, StringArg(args, 1));
  } else if (s == "terminate") {
    terminate();
  } else {
    *known = false;
  }
  return ZvPlistValue();
}

// ---- palettes

VoInputPaletteController *Tilehost::controllerForNumber(uint16_t number) {
  if (number >= 1 && number <= 9) return m_plugins[number - 1].get();
  if (number != 0) return nullptr;
  for (ZvWindow *w : VoWindowList::shared().orderedWindows()) {
    if (VoWindowList::shared().isMiniaturized(w)) continue;
    for (auto &p : m_plugins)
      if (p && p->isWindowLoaded() && p->window() == w) return p.get();
  }
  return nullptr;
}

VoInputPaletteController *Tilehost::controllerWithIdentifier(const std::string &identifier) {
  for (auto &p : m_plugins)
    if (p && p->identifier() == identifier) return p.get();
  return nullptr;
}

std::vector<VoInputPaletteController *> Tilehost::orderedControllers() {
  std::vector<VoInputPaletteController *> out;
  for (ZvWindow *w : VoWindowList::shared().orderedWindows())
    for (auto &p : m_plugins)
      if (p && p->isWindowLoaded() && p->window() == w) out.push_back(p.get());
  return out;
}

void Tilehost::preferencesDidChange() { updatePaletteBehavior(); }

void Tilehost::updatePaletteBehavior() {
  bool all = VoPreferences::sharedPreferences()->intForKey("palette_paletteBehavior", 0) == 1;
  ZvLog(ZvLogInfo, kTag, all ? "Behavior:ShowAll" : "Behavior:Normal");
  for (auto &p : m_plugins)
    if (p) p->setBehavior(all ? 1 : 0);
}

void Tilehost::setLevel(int64_t level) {
  if (level < kVoInputPaletteLevel) level = kVoInputPaletteLevel;
  if (level == m_level) return;
  m_level = level;
  for (auto &p : m_plugins) {
    if (!p) continue;
    try {
      p->setLevel(static_cast<int>(level));
    } catch (const std::exception &e) {
      VoInputPaletteController &palette = *p;
      ZvLog(ZvLogWarning, kTag, "[%s setLevel:] : %s", typeid(palette).name(), e.what());
    }
  }
}

// ---- protocol

void Tilehost::cancelTimer() {
  if (m_timer) ZvRunLoop::main().removeTimer(m_timer);
  m_timer = 0;
}

void Tilehost::activate(const ZvPlistValue &sessionProperties) {
  for (auto &p : m_plugins)
    if (p) p->activate(sessionProperties);
  cancelTimer();
  if (!m_hidden.empty()) {
    m_timer = ZvRunLoop::main().addTimer(kDeferDelay, std::chrono::milliseconds(0), [this] { deferredUnhidePalettes(); });
  }
}

void Tilehost::deactivate(const ZvPlistValue &object) {
  for (auto &p : m_plugins)
    if (p) p->deactivate(object);
}

void Tilehost::hidePalettes() {
  cancelTimer();
  m_timer = ZvRunLoop::main().addTimer(kDeferDelay, std::chrono::milliseconds(0), [this] { deferredHidePalettes(); });
}

void Tilehost::deferredHidePalettes() {
  m_timer = 0;
  for (VoInputPaletteController *c : orderedControllers()) {
    c->close();
    if (std::find(m_hidden.begin(), m_hidden.end(), c) == m_hidden.end()) m_hidden.push_back(c);
  }
}

void Tilehost::deferredUnhidePalettes() {
  m_timer = 0;
  int previous = 0;
  for (VoInputPaletteController *c : m_hidden) {
    ZvWindow *w = c->window();
    if (!w) continue;
    VoWindowList::shared().orderWindow(w, kVoWindowBelow, previous);
    previous = VoWindowList::shared().numberOf(w);
  }
  m_hidden.clear();
}

ZvPlistValue Tilehost::identifierForNumber(uint16_t number) {
  VoInputPaletteController *c = controllerForNumber(number);
  return c ? ZvPlistValue::string(c->identifier()) : ZvPlistValue();
}

uint16_t Tilehost::numberForIdentifier(const ZvPlistValue &identifier) {
  const std::string *s = identifier.stringValue();
  if (!s) return 0;
  for (uint16_t i = 0; i < 9; ++i)
    if (m_plugins[i] && m_plugins[i]->identifier() == *s) return i + 1;
  return 0;
}

ZvPlistValue Tilehost::nameForNumber(uint16_t number) {
  VoInputPaletteController *c = controllerForNumber(number);
  return c ? ZvPlistValue::string(c->name()) : ZvPlistValue();
}

ZvPlistValue Tilehost::nameForIdentifier(const ZvPlistValue &identifier) {
  const std::string *s = identifier.stringValue();
  VoInputPaletteController *c = s ? controllerWithIdentifier(*s) : nullptr;
  return c ? ZvPlistValue::string(c->name()) : ZvPlistValue();
}

void Tilehost::display(VoInputPaletteController *c, bool byNumber) {
  if (!c) return;
  ZvWindow *w = c->window();
  if (!w) return;
  bool all = VoPreferences::sharedPreferences()->intForKey("palette_paletteBehavior", 0) == 1;
  VoWindowList &list = VoWindowList::shared();
  uint64_t cb = list.collectionBehavior(w) & ~uint64_t(3);
  if (all) cb |= kVoWindowCollectionBehaviorCanJoinAllSpaces;
  if (!VoWindowIsOnActiveSpace(w) && (byNumber || !all)) c->close();
  list.setCollectionBehavior(w, cb);
  c->display();
}

void Tilehost::displayForNumber(uint16_t number) { display(controllerForNumber(number), true); }

void Tilehost::displayForIdentifier(const std::string &identifier) {
  display(controllerWithIdentifier(identifier), false);
}

void Tilehost::closeForNumber(uint16_t number) {
  VoInputPaletteController *c = controllerForNumber(number);
  if (c) onMain([c] { c->close(); });
}

void Tilehost::closeForIdentifier(const std::string &identifier) {
  VoInputPaletteController *c = controllerWithIdentifier(identifier);
  if (c) onMain([c] { c->close(); });
}

void Tilehost::closeAll() {
  for (auto &p : m_plugins)
    if (p) p->close();
}

bool Tilehost::isVisibleForNumber(uint16_t number) {
  VoInputPaletteController *c = controllerForNumber(number);
  if (!c || !c->isWindowLoaded()) return false;
  std::vector<ZvWindow *> shown = VoWindowList::shared().orderedWindows();
  return std::find(shown.begin(), shown.end(), c->window()) != shown.end();
}

bool Tilehost::isVisibleForIdentifier(const std::string &identifier) {
  uint16_t n = numberForIdentifier(ZvPlistValue::string(identifier));
  return n != 0 && isVisibleForNumber(n);
}

void Tilehost::search(const ZvPlistValue &key, VoInputPaletteController *c, const std::string &who,
                      const char *selector) {
  try {
    if (!c) {
      ZvLog(ZvLogWarning, kTag, "plugin %s is not found", who.c_str());
      return;
    }
    if (!IsSearchKey(key)) {
      ZvLog(ZvLogWarning, kTag, "searchKey is invalid class : %s", ClassName(key).c_str());
      return;
    }
    c->searchForKey(key);
  } catch (const std::exception &e) {
    ZvLog(ZvLogWarning, kTag, "[%s %s] : %s", "Tilehost", selector, e.what());
  }
}

void Tilehost::searchForNumber(const ZvPlistValue &key, uint16_t number) {
  search(key, controllerForNumber(number), std::to_string(number), "search:forNumber:");
}

void Tilehost::searchForIdentifier(const ZvPlistValue &key, const std::string &identifier) {
  search(key, controllerWithIdentifier(identifier), identifier, "search:forIdentifier:");
}

bool Tilehost::performCommand(const std::string &selector, VoInputPaletteController *c) {
  if (!IsPaletteCommand(selector) || !c || !c->respondsToCommand(selector)) return false;
  ZvRunLoop::main().post([alive = m_alive, c, selector] {
    if (*alive) c->performCommand(selector);
  });
  return true;
}

bool Tilehost::performCommandForNumber(const std::string &selector, uint16_t number) {
  return performCommand(selector, controllerForNumber(number));
}

bool Tilehost::performCommandForIdentifier(const std::string &selector, const std::string &identifier) {
  return performCommand(selector, controllerWithIdentifier(identifier));
}

void Tilehost::setLevelForNumber(int64_t level, uint16_t number) {
  VoInputPaletteController *c = controllerForNumber(number);
  if (c) onMain([c, level] { c->setLevel(static_cast<int>(level)); });
}

void Tilehost::setLevelForIdentifier(int64_t level, const std::string &identifier) {
  VoInputPaletteController *c = controllerWithIdentifier(identifier);
  if (c) onMain([c, level] { c->setLevel(static_cast<int>(level)); });
}

void Tilehost::terminate() {
  onMain([this] {
    if (m_terminate) m_terminate();
  });
}

// ---- client

bool VoTilehostClient::connect(int timeoutMs) {
  return m_client.connect(kVoTilehostPortName, kVoTilehostProtocol, timeoutMs);
}

void VoTilehostClient::disconnect() { m_client.close(); }

bool VoTilehostClient::send(const std::string &selector, ZvPlistValue::Array arguments) {
  return m_client.send(selector, std::move(arguments));
}

ZvPlistValue VoTilehostClient::call(const std::string &selector, ZvPlistValue::Array arguments, bool *ok) {
  std::optional<ZvPlistValue> r = m_client.call(selector, std::move(arguments), 5000);
  if (ok) *ok = r.has_value();
  return r ? *r : ZvPlistValue();
}
