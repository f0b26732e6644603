// The setup assistant without a screen: the steps listed in "PanelInfo", the navigation
// between them, the summary, applying on a background thread with progress on the apply
// page, and the input-method, template and apply steps.
//
// Step pages are built by the installed page loader (the window layer, or the built-in
// loader that only knows the page names). Everything but apply() runs on the main thread;
// apply() moves itself to a background thread, which reaches the interface and the shared
// preferences only through blocks performed on the main run loop and waited for.
#ifndef SETUP_ST_SETUP_H
#define SETUP_ST_SETUP_H

#include "ZvPlist.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

inline constexpr const char *kSTBundleIdentifier = "jp.pellavorni.Zorivane2.Setup";

// Texts of the setup assistant: strings/Localizable.plist of its resources
// ($ZORIVANE2_SETUP_RESOURCES, else <standard data>/setup); a missing key gives the key.
std::string STResourcesPath();
std::string STLocalizedString(const std::string &key);
std::string STFormat(const std::string &format, const std::vector<std::string> &arguments);  // %@ in order
void STResetStringTables();

// Runs block on the main thread and waits (at once when called there).
void STPerformOnMainThread(const std::function<void()> &block);

// The older version's preferences ("1.0") as this version's keys: the keys of the shared
// key table whose stored types match; the rest is dropped.
ZvPlistValue STConvertPreferences(const ZvPlistValue &old, const std::string &version);

struct STSize {
  double width = 0, height = 0;
};

class STApplyProgress {
 public:
  virtual ~STApplyProgress() = default;
  virtual void startProgress(const ZvPlistValue &progress) = 0;
  virtual void updateProgress(const ZvPlistValue &progress) = 0;
  virtual void endProgress(const ZvPlistValue &progress) = 0;
};

class STWindowController;

class STViewController {
 public:
  // The page loader: builds the page named nibName for the step; false when it cannot.
  using NibLoader = std::function<bool(STViewController *, const std::string &nibName)>;
  static void setNibLoader(NibLoader loader);

  STViewController() = default;
  virtual ~STViewController() = default;
  // Loads the page named by "NibFile"; false (no step) when the key is missing or empty or
  // the page does not load.
  virtual bool initWithInfoDictionary(const ZvPlistValue &info);
  // Called by the loader.
  void setView(STSize size) { m_hasView = true, m_viewSize = size; }
  virtual void awakeFromNib() {}

  STWindowController *setupController() const { return m_setupController; }
  void setSetupController(STWindowController *c) { m_setupController = c; }
  bool hasView() const { return m_hasView; }
  STSize viewSize() const { return m_viewSize; }
  const std::string &label() const { return m_label; }
  void setLabel(const std::string &label) { m_label = label; }
  const std::string &nibName() const { return m_nibName; }

  virtual ZvPlistValue preferences() { return ZvPlistValue::dictionary(); }
  virtual std::string information() { return std::string(); }
  virtual void willSelect() {}
  virtual void didSelect();
  virtual bool next() { return false; }
  virtual bool prev() { return false; }
  virtual bool canNext() { return true; }
  virtual bool canPrev();
  virtual bool shouldNext() { return true; }
  virtual bool shouldPrev() { return true; }
  virtual std::string nextButtonLabel() { return STLocalizedString("kBTN_Next"); }
  virtual bool canCancel() { return true; }
  virtual bool preprocessApply(STApplyProgress *) { return true; }
  virtual bool postprocessApply(STApplyProgress *) { return true; }

  void progressStart(STApplyProgress *target, const ZvPlistValue &progress);
  void progressUpdate(STApplyProgress *target, const ZvPlistValue &progress);
  void progressEnd(STApplyProgress *target, const ZvPlistValue &progress);

  // The window layer: the page's first responder took the focus.
  std::function<void()> onFocusFirstResponder;

 private:
  STWindowController *m_setupController = nullptr;
  bool m_hasView = false;
  STSize m_viewSize;
  std::string m_label, m_nibName;
};

class STWindowController {
 public:
  using Factory = std::function<std::unique_ptr<STViewController>()>;
  static void registerStepClass(const std::string &name, Factory factory);
  static void unregisterStepClass(const std::string &name);
  // Registers the input-method, template and user-data steps.
  static void registerBuiltInStepClasses();

  // panelInfo: the step-list resource (a null or non-dictionary value: no steps);
  // startup and apply: the first and last steps of the main window.
  STWindowController(ZvPlistValue panelInfo, std::unique_ptr<STViewController> startup,
                     std::unique_ptr<STViewController> apply);
  ~STWindowController();
  // Reads "PanelInfo.plist" of the resources.
  static ZvPlistValue readPanelInfo();

  // Reads "setup_status" into alreadyDone.
  void applicationDidFinishLaunching();
  bool alreadyDone() const { return m_alreadyDone; }

  void loadPanels(STSize boxContentSize = {}, STSize windowSize = {});
  const std::vector<std::unique_ptr<STViewController>> &controllers() const { return m_controllers; }
  STViewController *currentController() const { return m_current; }
  void setCurrentController(STViewController *step);
  std::optional<size_t> indexOfController(const STViewController *step) const;
  STSize windowSize() const { return m_windowSize; }
  STSize windowMinSize() const { return m_windowMinSize; }

  void updateButtonStatus();
  const std::string &labelText() const { return m_labelText; }
  const std::string &nextTitle() const { return m_nextTitle; }
  bool nextEnabled() const { return m_nextEnabled; }
  bool prevEnabled() const { return m_prevEnabled; }
  bool cancelEnabled() const { return m_cancelEnabled; }

  void next();
  void prev();
  void cancel();
  void showHelp() {}

  // A request to quit: true when the application may quit now; else the stop sheet shows.
  bool applicationShouldTerminate();
  bool stopSheetShown() const { return m_stopSheet; }
  // The stop sheet ended: alternate (kBTN_Terminate) quits, default (kBTN_Cancel) stays.
  void stopSheetDidEnd(bool terminate);
  bool allowedTerminate() const { return m_allowedTerminate; }

  std::string information();
  // Applies on a background thread (called on the main thread) or here (elsewhere).
  void apply(STApplyProgress *target);
  bool applying() const { return m_applying; }
  void savePreferences();
  const ZvPlistValue &collectedPreferences() const { return m_preferences; }

  // Called when the application is to quit (the window layer quits the event loop).
  std::function<void()> onTerminate;
  std::function<void()> onChanged;  // current step, buttons or sheets changed
  // The pauses of applying (0.5 s each), shortened by tests.
  void setPauseForTesting(std::chrono::milliseconds pause) { m_pause = pause; }

 private:
  void terminate();
  void changed();
  ZvPlistValue m_panelInfo;
  std::unique_ptr<STViewController> m_startup, m_apply;
  std::vector<std::unique_ptr<STViewController>> m_controllers;
  ZvPlistValue m_preferences = ZvPlistValue::dictionary();
  STViewController *m_current = nullptr;
  bool m_allowedTerminate = false, m_alreadyDone = false, m_stopSheet = false;
  std::atomic<bool> m_applying{false};
  std::string m_labelText, m_nextTitle;
  bool m_nextEnabled = false, m_prevEnabled = false, m_cancelEnabled = true;
  STSize m_windowSize, m_windowMinSize;
  std::chrono::milliseconds m_pause{500};
  std::thread m_thread;
};

// The input-method step: a radio matrix of tags (0 romaji, 1 kana).
class STMethodController : public STViewController {
 public:
  void willSelect() override;
  ZvPlistValue preferences() override;
  std::string information() override;
  int selectedTag = 0;
};

// The template step.
class STTemplateController : public STViewController {
 public:
  void willSelect() override;
  const std::vector<ZvPlistValue> &templates() const { return m_templates; }
  std::optional<size_t> selectedTemplate() const { return m_selected; }
  void selectRow(std::optional<size_t> row);
  bool messageFieldHidden() const { return m_messageHidden; }
  std::string valueForColumn(size_t row, const std::string &column) const;
  bool canNext() override { return m_selected.has_value(); }
  std::string information() override;
  ZvPlistValue preferences() override;
  // The older version's preference file.
  static std::string olderPreferencePath();

 private:
  std::vector<ZvPlistValue> m_templates;
  std::optional<size_t> m_selected;
  bool m_messageHidden = true;
};

// The apply step: summary (0), progress (1) and result (2) pages.
class STApplyController : public STViewController, public STApplyProgress {
 public:
  void willSelect() override;
  std::string nextButtonLabel() override;
  bool next() override;
  bool canNext() override { return m_page == 0 || m_page == kLastPage; }
  bool canPrev() override { return m_page == 0; }
  bool canCancel() override { return m_page == 0; }
  void startProgress(const ZvPlistValue &progress) override;
  void updateProgress(const ZvPlistValue &progress) override;
  void endProgress(const ZvPlistValue &progress) override;

  static constexpr int kLastPage = 2;
  int page() const { return m_page; }
  void selectPage(int page);
  const std::string &infoText() const { return m_info; }
  const std::string &statusText() const { return m_status; }
  const std::string &messageText() const { return m_message; }
  bool indeterminate() const { return m_indeterminate; }
  bool animating() const { return m_animating; }
  double maxValue() const { return m_max; }
  double value() const { return m_value; }
  std::function<void()> onProgressChanged;

 private:
  int m_page = 0;
  std::string m_info, m_status, m_message;
  bool m_indeterminate = false, m_animating = false;
  double m_max = 100, m_value = 0;
};

#endif
