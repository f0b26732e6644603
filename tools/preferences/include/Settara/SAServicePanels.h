// The history and update panels without a screen: the smart-history controls with the
// start-field rules, the history count and clear through the engine server, the
// last-check label refreshed by "jp.pellavorni.Zorivane2.updateCheck", and checkNow
// through a launcher. Main thread only.
#ifndef SETTARA_SA_SERVICE_PANELS_H
#define SETTARA_SA_SERVICE_PANELS_H

#include "Settara/SAFormPanels.h"

#include <cstdint>
#include <functional>
#include <string>

inline constexpr const char *kSAUpdateCheckNotification = "jp.pellavorni.Zorivane2.updateCheck";

// The engine server's history requests (the client functions unless replaced).
struct SAHistoryServer {
  std::function<int32_t(uint16_t *inUse)> count;
  std::function<int32_t()> clear;
  static SAHistoryServer engineServer();
};

class SAHistoryPanel : public SAFormPanel {
 public:
  explicit SAHistoryPanel(SAHistoryServer server = SAHistoryServer::engineServer());
  void setupItems() override;
  void updateButtonState();
  bool clearEnabled() const { return m_clearEnabled; }
  void clearHistory();

  // The start field and its stepper.
  const std::string &startField() const { return m_startField; }
  void changeSmartRirekiStart(long stepper);
  void startFieldTextDidChange(const std::string &text);
  void startFieldDidEndEditing();
  void changeSmartRirekiAlpha(double value);
  double alpha() const { return m_alpha; }

 private:
  long storedStart() const;
  SAHistoryServer m_server;
  bool m_clearEnabled = false;
  std::string m_startField;
  double m_alpha = 0.7;
};

class SAUpdatePanel : public SAFormPanel {
 public:
  using Launcher = std::function<bool(const std::string &path)>;
  explicit SAUpdatePanel(Launcher launcher = Launcher());
  ~SAUpdatePanel() override;
  void setupItems() override;
  void didSelect();
  void willUnselect();
  void updateLastCheckDate();
  const std::string &lastUpdateLabel() const { return m_label; }
  // Launches the update program; false (beep) when it cannot be found or started.
  bool checkNow();
  static std::string updateProgramPath();
  // Called when the notice has refreshed the label.
  std::function<void()> labelDidChange;

 private:
  Launcher m_launcher;
  uint64_t m_observer = 0;
  std::string m_label;
};

#endif
