// Windows, sheets, alerts and file panels of the tools on Qt 6 Widgets: a window host, a
// window-modal sheet that ends with a return code, alerts whose buttons keep the order
// given (the first is the default and answers 1000, the next 1001, ...), and open and save
// panels. Tests answer sheets, alerts and file panels through the responder hooks instead
// of a user. Main thread only; needs a QApplication.
#ifndef ZV_QT_PANELS_H
#define ZV_QT_PANELS_H

#include <QtWidgets/QDialog>
#include <QtWidgets/QMainWindow>

#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr int kZvAlertFirstButtonReturn = 1000;
inline constexpr int kZvModalResponseCancel = 0;
inline constexpr int kZvModalResponseOK = 1;

// The question before unsaved changes are lost: a warning with the buttons save (the
// default), don't save and cancel, in that order. Answers which was chosen; closing the box
// counts as cancel.
enum class ZvSaveChangesAnswer { Save, DontSave, Cancel };
ZvSaveChangesAnswer ZvQtAskToSaveChanges(QWidget *parent, const QString &title, const QString &text,
                                         const QString &informative, const QString &save,
                                         const QString &dontSave, const QString &cancel);

// A top-level window with a content widget.
class ZvQtWindowHost : public QMainWindow {
 public:
  explicit ZvQtWindowHost(const std::string &title);
  void setContentWidget(QWidget *content);
  // Renders the window into a PNG file (works offscreen).
  bool grabToPNG(const std::string &path);
  std::function<void()> windowDidBecomeMain;
  std::function<void()> windowWillClose;

 protected:
  void changeEvent(QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
};

// A sheet: a dialog shown window-modal on a parent; endSheet hands its return code to
// the completion handler once.
class ZvQtSheet : public QDialog {
 public:
  explicit ZvQtSheet(QWidget *parent);
  void beginSheet(std::function<void(int returnCode)> completion);
  void endSheet(int returnCode);
  bool isSheetActive() const { return static_cast<bool>(m_completion); }

 protected:
  void reject() override;  // Escape ends with 0

 private:
  std::function<void(int)> m_completion;
};

struct ZvQtAlert {
  std::string messageText, informativeText;
  std::vector<std::string> buttons;  // in the order shown; the first is the default
  bool warning = false;
};

// Shows an alert: modal when parent is null, else as a sheet; the handler gets 1000 + the
// index of the button pressed.
void ZvQtRunAlert(const ZvQtAlert &alert, QWidget *parent, std::function<void(int response)> handler);
// A beep.
void ZvQtBeep();

struct ZvQtFilePanel {
  bool save = false;
  std::string title, prompt, message;
  std::string directory;
  std::string proposedName;                  // save panels
  std::vector<std::string> allowedExtensions;  // empty: any
  std::function<bool(const std::string &url)> shouldEnable;  // open panels: a file URL
};

// Runs an open or save panel (as a sheet when parent is given); the handler gets the
// chosen path or nullopt for Cancel.
void ZvQtRunFilePanel(const ZvQtFilePanel &panel, QWidget *parent,
                      std::function<void(const std::optional<std::string> &path)> handler);

// Test hooks: when set, alerts, file panels and beeps go to them instead of the screen.
struct ZvQtResponder {
  std::function<int(const ZvQtAlert &)> alert;  // answers the response code
  std::function<std::optional<std::string>(const ZvQtFilePanel &)> filePanel;
  std::function<void()> beep;
};
void ZvQtSetResponder(const ZvQtResponder *responder);

#endif
