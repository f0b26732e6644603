// The palette-server client and the helper connection with its time-out rule.
#include "VoPlugInClient.h"

#include "VoLaunch.h"
#include "Votra/VoFileDefaults.h"
#include "ZvBundle.h"
#include "ZvDistributedNotification.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

namespace {

constexpr const char *kTag = "VoPlugInClient";
VoPlugInClient *g_client = nullptr;

ZvPlistValue number(uint16_t n) { return ZvPlistValue::integer(n); }

// The name of palette n as the installed server will load it (its bundle "Tilehost" in the
// data folder: palette list "PlugInPalettes", n-th entry, a path in the server's PlugIns),
// so that palettes can be offered before the server first runs.
std::optional<std::string> installedPaletteName(uint16_t n) {
  // Palettes are numbered from 1, so 0 names none. With three entries in the list, 1 to 3 are
  // accepted and read as indexes 0 to 2.
  if (n == 0) return std::nullopt;
  std::shared_ptr<ZvBundle> server = ZvBundle::bundleWithPath(VoFileDefaults::standardDataPath() + "/Tilehost");
  ZvPlistValue list;
  std::string listPath = server ? server->pathForResource("PlugInPalettes", "plist") : std::string();
  if (listPath.empty() || !ZvPlistReadFile(listPath, &list) || !list.arrayValue() || list.arrayValue()->size() < n)
    return std::nullopt;
  const ZvPlistValue *path = (*list.arrayValue())[n - 1].get("path");
  if (!path || !path->stringValue() || path->stringValue()->empty()) return std::nullopt;
  const std::string &p = *path->stringValue();
  // An absolute path is used as it stands, any other is taken relative to the server's PlugIns
  // folder. The server pointer is not null here, because listPath could only be filled through it.
  std::shared_ptr<ZvBundle> palette = ZvBundle::bundleWithPath(p[0] == '/' ? p : server->builtInPlugInsPath() + "/" + p);
  if (!palette) return std::nullopt;
  // The first key with a non-empty string wins, so the palette's own display name goes before the
  // general bundle names.
  for (const char *key : {"PaletteDisplayName", "CFBundleDisplayName", "CFBundleName"}) {
    const ZvPlistValue *v = palette->objectForInfoDictionaryKey(key);
    if (v && v->stringValue() && !v->stringValue()->empty())
      return palette->localizedStringForKey(*v->stringValue(), std::string(), "InfoPlist");
  }
  return std::nullopt;
}

}  // namespace

// ---- helper connection

bool VoHelperConnection::isPaused() const {
  // False when no pause was ever set, and false again from the exact moment it ends.
  return m_pausedUntil && ZvRunLoop::main().now() < *m_pausedUntil;
}

// Closing the connection makes the next connect() go past its first test and meet the pause, so
// callers fail at once instead of each waiting for the time-out.
void VoHelperConnection::pause() {
  m_client.close();
  m_pausedUntil = ZvRunLoop::main().now() + std::chrono::milliseconds(kVoHelperPauseMs);
  ZvLog(ZvLogWarning, "VoHelperConnection", "%s does not answer", m_name.c_str());
}

// All traffic to the helper passes through here. An open connection is used as it is, a running
// pause refuses at once, and otherwise a new connection is tried. Failures other than a time-out
// set no pause, so the next call tries again.
bool VoHelperConnection::connect() {
  if (m_client.isConnected()) return true;
  if (isPaused()) return false;
  m_pausedUntil.reset();
  if (m_client.connect(m_name, m_protocol, kVoHelperTimeoutMs)) return true;
  // A server that accepted the connection but never answered the handshake is hung.
  if (errno == ETIMEDOUT) pause();
  return false;
}

bool VoHelperConnection::send(const std::string &selector, ZvPlistValue::Array args) {
  if (!connect()) return false;
  // The arguments are not moved here because the second attempt needs them. If the first send
  // fails, connect() replaces a connection that has been lost, for instance after a helper
  // restart, and the message is sent once more.
  if (m_client.send(selector, args)) return true;
  return connect() && m_client.send(selector, std::move(args));
}

std::optional<ZvPlistValue> VoHelperConnection::call(const std::string &selector, ZvPlistValue::Array args) {
  if (!connect()) return std::nullopt;
  std::optional<ZvPlistValue> answer = m_client.call(selector, std::move(args), kVoHelperTimeoutMs);
  // Only a time-out starts the pause. Other failures just return no answer, and unlike send()
  // nothing is repeated.
  if (!answer && errno == ETIMEDOUT) pause();
  return answer;
}

// ---- palette-server client

VoPlugInClient *VoPlugInClient::sharedClient() {
  // Created on first use without a lock, and again on the first use after destroySharedClient().
  if (!g_client) g_client = new VoPlugInClient();
  return g_client;
}

void VoPlugInClient::destroySharedClient() {
  delete g_client;
  g_client = nullptr;
}

VoPlugInClient::VoPlugInClient() {
  // The handler goes through g_client rather than capturing this, so a notification that arrives
  // when there is no shared client is ignored.
  m_observer = ZvDistributedNotificationCenter::defaultCenter().addObserver(
      kVoTilehostStartedNotify, [](const std::string &, const ZvPlistValue &) {
        if (g_client) g_client->tilehostDidStart();
      });
}

VoPlugInClient::~VoPlugInClient() {
  if (m_observer) ZvDistributedNotificationCenter::defaultCenter().removeObserver(m_observer);
  m_parameters.reset();
  if (g_client == this) g_client = nullptr;
}

bool VoPlugInClient::connectedServer() { return m_connection.connect(); }

ZvPlistValue VoPlugInClient::sessionProperties() const {
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("SessionPropertySupportsUnicode", ZvPlistValue::boolean(m_supportsUnicode));
  d.set("SessionPropertySupportsGlyph", ZvPlistValue::boolean(m_supportsGlyph));
  return d;
}

void VoPlugInClient::activate(bool supportsUnicode, bool supportsGlyph) {
  // The flags are stored even when no server is connected, because tilehostDidStart() sends them
  // once it comes up.
  m_supportsUnicode = supportsUnicode;
  m_supportsGlyph = supportsGlyph;
  if (connectedServer()) m_connection.send("activate:", {sessionProperties()});
}

void VoPlugInClient::deactivate() {
  if (connectedServer()) m_connection.send("deactivate:", {ZvPlistValue()});
}

void VoPlugInClient::hidePalettes() {
  if (connectedServer()) m_connection.send("hidePalettes");
  // Also drops a display request that still waits for the server, which would otherwise open a
  // palette after the user had them hidden.
  m_parameters.reset();
}

// True means only that the process was started. It can take requests once its start notification
// reaches tilehostDidStart().
bool VoPlugInClient::launchServer() {
  ZvLog(ZvLogInfo, kTag, "launch Tilehost");
  if (VoLaunch::launchBundleIdentifier(kVoTilehostBundleIdentifier, {}) < 0) {
    ZvLog(ZvLogError, kTag, "failed to launch Tilehost: %s", "not found or not started");
    return false;
  }
  return true;
}

// With a connection, the palette is shown first and then searched if there is a key. Without one,
// the server is launched and the request kept in m_parameters until it reports its start.
void VoPlugInClient::displayAndSearch(const std::optional<VoRemoteText> &key, const ZvPlistValue &palette,
                                      bool byNumber) {
  if (connectedServer()) {
    m_connection.send(byNumber ? "displayForNumber:" : "displayForIdentifier:", {palette});
    if (key) m_connection.send(byNumber ? "search:forNumber:" : "search:forIdentifier:", {VoRemoteTextToPlist(*key), palette});
    return;
  }
  // The server application runs but has not registered yet, or cannot start: dropped.
  if (VoLaunch::isRunning(kVoTilehostBundleIdentifier) || m_connection.isPaused() || !launchServer()) return;
  ZvPlistValue request = ZvPlistValue::dictionary();
  if (key) request.set("text", VoRemoteTextToPlist(*key));
  // The key used here, "number" or "identifier", is what later tells tilehostDidStart() which pair
  // of messages to send. Only one request is held, so storing a new one replaces it.
  request.set(byNumber ? "number" : "identifier", palette);
  m_parameters = request;
}

void VoPlugInClient::displayAndSearch(const std::optional<VoRemoteText> &key, uint16_t n) {
  displayAndSearch(key, number(n), true);
}

void VoPlugInClient::displayAndSearch(const std::optional<VoRemoteText> &key, const std::string &identifier) {
  displayAndSearch(key, ZvPlistValue::string(identifier), false);
}

void VoPlugInClient::tilehostDidStart() {
  if (!connectedServer()) return;  // the request stays for the next notification
  ZvLog(ZvLogInfo, kTag, "Tilehost is started.");
  // The session properties go out before the waiting display request, so the new server knows them
  // when it opens the palette.
  m_connection.send("activate:", {sessionProperties()});
  if (m_parameters) {
    const ZvPlistValue *text = m_parameters->get("text");
    if (const ZvPlistValue *id = m_parameters->get("identifier")) {
      m_connection.send("displayForIdentifier:", {*id});
      if (text) m_connection.send("search:forIdentifier:", {*text, *id});
    } else if (const ZvPlistValue *n = m_parameters->get("number")) {
      int64_t v = 0;
      n->integerValue(&v);
      // The cast loses nothing, since the number was stored from a uint16_t.
      ZvPlistValue palette = number(static_cast<uint16_t>(v));
      m_connection.send("displayForNumber:", {palette});
      if (text) m_connection.send("search:forNumber:", {*text, palette});
    }
  }
  // Forgotten once replayed, so that a later restart of the server does not open the palette
  // again.
  m_parameters.reset();
}

void VoPlugInClient::closeForNumber(uint16_t n) {
  if (connectedServer()) m_connection.send("closeForNumber:", {number(n)});
}

void VoPlugInClient::closeForIdentifier(const std::string &identifier) {
  if (connectedServer()) m_connection.send("closeForIdentifier:", {ZvPlistValue::string(identifier)});
}

bool VoPlugInClient::performCommand(const std::string &selector, uint16_t n) {
  if (!connectedServer()) return false;
  std::optional<ZvPlistValue> r = m_connection.call("performCommand:forNumber:", {ZvPlistValue::string(selector), number(n)});
  double v = 0;
  // True only for a numeric answer other than 0; a missing answer or one of another type counts as
  // not performed.
  return r && r->numberValue(&v) && v != 0;
}

bool VoPlugInClient::performCommand(const std::string &selector, const std::string &identifier) {
  if (!connectedServer()) return false;
  std::optional<ZvPlistValue> r = m_connection.call(
      "performCommand:forIdentifier:", {ZvPlistValue::string(selector), ZvPlistValue::string(identifier)});
  double v = 0;
  return r && r->numberValue(&v) && v != 0;
}

void VoPlugInClient::setLevel(int64_t level, uint16_t n) {
  // Without a connection the level is dropped, not kept for a server that starts later.
  if (connectedServer()) m_connection.send("setLevel:forNumber:", {ZvPlistValue::integer(level), number(n)});
}

void VoPlugInClient::setLevel(int64_t level, const std::string &identifier) {
  if (connectedServer())
    m_connection.send("setLevel:forIdentifier:", {ZvPlistValue::integer(level), ZvPlistValue::string(identifier)});
}

// Shared by the three identifier and name queries. No connection, no answer and an answer that is
// not a string all give nullopt.
std::optional<std::string> VoPlugInClient::stringAnswer(const std::string &selector, ZvPlistValue argument) {
  if (!connectedServer()) return std::nullopt;
  std::optional<ZvPlistValue> r = m_connection.call(selector, {std::move(argument)});
  if (!r || !r->stringValue()) return std::nullopt;
  return *r->stringValue();
}

std::optional<std::string> VoPlugInClient::identifierForNumber(uint16_t n) {
  return stringAnswer("identifierForNumber:", number(n));
}

std::optional<std::string> VoPlugInClient::nameForNumber(uint16_t n) {
  // Before the server runs, the name is read from the installed bundles. Once connected, only the
  // server's answer counts, even if it gives no name.
  if (!connectedServer()) return installedPaletteName(n);
  return stringAnswer("nameForNumber:", number(n));
}

std::optional<std::string> VoPlugInClient::nameForIdentifier(const std::string &identifier) {
  return stringAnswer("nameForIdentifier:", ZvPlistValue::string(identifier));
}

uint16_t VoPlugInClient::numberForIdentifier(const std::string &identifier) {
  if (!connectedServer()) return 0;
  std::optional<ZvPlistValue> r = m_connection.call("numberForIdentifier:", {ZvPlistValue::string(identifier)});
  int64_t v = 0;
  // 0 stands for no palette, as in installedPaletteName(). The range test comes before the cast
  // because 70000 would otherwise turn into 4464, the number of a different palette.
  return r && r->integerValue(&v) && v >= 0 && v <= 0xFFFF ? static_cast<uint16_t>(v) : 0;
}
