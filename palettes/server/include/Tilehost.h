// The palette server: hosts up to nine palette plug-ins, numbered 1 to 9 from its palette
// list, and serves them to the input method under "jp.pellavorni.Zorivane2.Tilehost.port".
//
// The object protocol VoTilehost travels as object messages (ZvIpcObject): calls by
// selector with property-list arguments, oneway or answered. Search keys are strings, or
// dictionaries {"string": …} for an attributed string. Only processes of the same user
// are served.
//
// Threads: the connection runs on a thread of its own; look-ups answer there, everything
// that touches a window or a timer runs on the main run loop.
#ifndef TILEHOST_H
#define TILEHOST_H

#include "VoInputPalette.h"
#include "ZvBundle.h"
#include "ZvIpcObject.h"
#include "ZvPlist.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline constexpr const char *kVoTilehostPortName = "jp.pellavorni.Zorivane2.Tilehost.port";
inline constexpr const char *kVoTilehostStartedNotification = "jp.pellavorni.Zorivane2.Tilehost.started.notify";
inline constexpr const char *kVoTilehostProtocol = "VoTilehost";

class Tilehost {
 public:
  Tilehost();
  ~Tilehost();
  Tilehost(const Tilehost &) = delete;
  Tilehost &operator=(const Tilehost &) = delete;

  // Application life: load the palettes and start serving; end serving and drop palettes.
  void applicationDidFinishLaunching();
  void applicationWillTerminate();
  // Called when a client asks the server to quit (default: stops the main run loop).
  void setTerminateHandler(std::function<void()> handler) { m_terminate = std::move(handler); }

  void setupPlugIns();
  void terminatePlugIns();
  bool loadPlugInPalette(const std::shared_ptr<ZvBundle> &bundle, uint16_t number);
  void startServer();
  void endServer();
  bool isServing() const { return m_server.isServing(); }

  VoInputPaletteController *controllerForNumber(uint16_t number);
  VoInputPaletteController *controllerWithIdentifier(const std::string &identifier);
  std::vector<VoInputPaletteController *> orderedControllers();
  void preferencesDidChange();
  void updatePaletteBehavior();
  int64_t level() const { return m_level; }
  void setLevel(int64_t level);

  // VoTilehost.
  void activate(const ZvPlistValue &sessionProperties);
  void deactivate(const ZvPlistValue &object);
  void hidePalettes();
  ZvPlistValue identifierForNumber(uint16_t number);  // string or null
  uint16_t numberForIdentifier(const ZvPlistValue &identifier);
  ZvPlistValue nameForNumber(uint16_t number);
  ZvPlistValue nameForIdentifier(const ZvPlistValue &identifier);
  void displayForNumber(uint16_t number);
  void displayForIdentifier(const std::string &identifier);
  void closeForNumber(uint16_t number);
  void closeForIdentifier(const std::string &identifier);
  void closeAll();
  bool isVisibleForNumber(uint16_t number);
  bool isVisibleForIdentifier(const std::string &identifier);
  void searchForNumber(const ZvPlistValue &key, uint16_t number);
  void searchForIdentifier(const ZvPlistValue &key, const std::string &identifier);
  bool performCommandForNumber(const std::string &selector, uint16_t number);
  bool performCommandForIdentifier(const std::string &selector, const std::string &identifier);
  void setLevelForNumber(int64_t level, uint16_t number);
  void setLevelForIdentifier(int64_t level, const std::string &identifier);
  void terminate();

  // One protocol call (the connection's dispatch, on its thread); answers the result of an
  // answered call (null for nil). known: the selector is one of the protocol's.
  ZvPlistValue handleCall(const std::string &selector, const ZvPlistValue::Array &args, bool *known);

  size_t hiddenPaletteCount() const { return m_hidden.size(); }

 private:
  void deferredHidePalettes();
  void deferredUnhidePalettes();
  void cancelTimer();
  void onMain(std::function<void()> block);
  bool performCommand(const std::string &selector, VoInputPaletteController *c);
  void search(const ZvPlistValue &key, VoInputPaletteController *c, const std::string &who, const char *selector);
  void display(VoInputPaletteController *c, bool byNumber);

  std::array<std::unique_ptr<VoInputPaletteController>, 9> m_plugins;
  std::vector<VoInputPaletteController *> m_hidden;
  uint64_t m_timer = 0;
  int64_t m_level = kVoInputPaletteLevel;
  uint64_t m_retryTimer = 0;
  std::function<void()> m_terminate;

  ZvIpcObjectServer m_server;
  std::shared_ptr<std::atomic<bool>> m_alive;
};

// A client of the palette server (the input method's side; tests).
class VoTilehostClient {
 public:
  // Connects within timeoutMs; false when no server of the protocol answers.
  bool connect(int timeoutMs = 2000);
  void disconnect();
  ~VoTilehostClient() { disconnect(); }
  bool isConnected() const { return m_client.isConnected(); }
  // Oneway: true when sent.
  bool send(const std::string &selector, ZvPlistValue::Array arguments);
  // Synchronous: the result (null for nil or a failed call; ok tells them apart).
  ZvPlistValue call(const std::string &selector, ZvPlistValue::Array arguments, bool *ok = nullptr);

 private:
  ZvIpcObjectClient m_client;
};

#endif
