// The input method's one connection to the palette server Tilehost (protocol VoTilehost
// under "jp.pellavorni.Zorivane2.Tilehost.port"). Connects lazily; a display request while
// no server runs starts it (bundle identifier "jp.pellavorni.Zorivane2.Tilehost") and keeps
// that one request until the server posts "jp.pellavorni.Zorivane2.Tilehost.started.notify".
// Answered requests wait kVoHelperTimeoutMs at most; a server that let one time out is not
// asked again for kVoHelperPauseMs.
//
// Main thread only.
#ifndef VO_PLUGIN_CLIENT_H
#define VO_PLUGIN_CLIENT_H

#include "VoRemoteInputServer.h"
#include "ZvIpcObject.h"
#include "ZvPlist.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

inline constexpr const char *kVoTilehostConnectionName = "jp.pellavorni.Zorivane2.Tilehost.port";
inline constexpr const char *kVoTilehostStartedNotify = "jp.pellavorni.Zorivane2.Tilehost.started.notify";
inline constexpr const char *kVoTilehostBundleIdentifier = "jp.pellavorni.Zorivane2.Tilehost";
inline constexpr const char *kVoTilehostProtocolName = "VoTilehost";
inline constexpr int kVoHelperTimeoutMs = 500;
inline constexpr int kVoHelperPauseMs = 10000;

// One connection to a helper program with the time-out and pause rule above.
class VoHelperConnection {
 public:
  VoHelperConnection(std::string name, std::string protocol) : m_name(std::move(name)), m_protocol(std::move(protocol)) {}
  // Connected (connecting when needed); false while paused or when nobody serves the name.
  bool connect();
  void close() { m_client.close(); }
  // One-way; a send on a dead connection is tried once more on a new one.
  bool send(const std::string &selector, ZvPlistValue::Array args = {});
  std::optional<ZvPlistValue> call(const std::string &selector, ZvPlistValue::Array args = {});
  bool isPaused() const;

 private:
  void pause();
  std::string m_name, m_protocol;
  ZvIpcObjectClient m_client;
  std::optional<std::chrono::steady_clock::time_point> m_pausedUntil;
};

class VoPlugInClient {
 public:
  static VoPlugInClient *sharedClient();
  // Forgets the shared client (tests).
  static void destroySharedClient();
  ~VoPlugInClient();

  // The capabilities of the session becoming current (YES and NO for none).
  void activate(bool supportsUnicode = true, bool supportsGlyph = false);
  void deactivate();
  void hidePalettes();
  void displayAndSearch(const std::optional<VoRemoteText> &key, uint16_t number);
  void displayAndSearch(const std::optional<VoRemoteText> &key, const std::string &identifier);
  void closeForNumber(uint16_t number);
  void closeForIdentifier(const std::string &identifier);
  bool performCommand(const std::string &selector, uint16_t number);
  bool performCommand(const std::string &selector, const std::string &identifier);
  void setLevel(int64_t level, uint16_t number);
  void setLevel(int64_t level, const std::string &identifier);
  std::optional<std::string> identifierForNumber(uint16_t number);
  // Without a server: the name of the palette the installed server loads as that number.
  std::optional<std::string> nameForNumber(uint16_t number);
  std::optional<std::string> nameForIdentifier(const std::string &identifier);
  uint16_t numberForIdentifier(const std::string &identifier);
  bool availableForNumber(uint16_t) const { return true; }
  bool availableForIdentifier(const std::string &) const { return true; }

  // The ready notification's handler (public for the notification centre).
  void tilehostDidStart();
  bool hasPendingRequest() const { return m_parameters.has_value(); }

 private:
  VoPlugInClient();
  bool connectedServer();
  bool launchServer();
  void displayAndSearch(const std::optional<VoRemoteText> &key, const ZvPlistValue &palette, bool byNumber);
  ZvPlistValue sessionProperties() const;
  std::optional<std::string> stringAnswer(const std::string &selector, ZvPlistValue argument);

  VoHelperConnection m_connection{kVoTilehostConnectionName, kVoTilehostProtocolName};
  bool m_supportsUnicode = true;
  bool m_supportsGlyph = false;
  std::optional<ZvPlistValue> m_parameters;
  uint64_t m_observer = 0;
};

#endif
