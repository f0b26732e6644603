// The smart-filter editor's window on Qt (LXFilterPanel): the name field, the rule editor
// and OK/Cancel, driven by the shared LXFilterPanelController. Installing it makes the
// controller run this window modally and ask the duplicate-name question in an alert.
// Main thread; no moc.
#ifndef LX_FILTER_PANEL_H
#define LX_FILTER_PANEL_H

#include <QtWidgets/QDialog>

#include "LXFilter.h"

class QLineEdit;
class QPushButton;
class LXRuleEditorView;

class LXFilterPanel : public QDialog {
 public:
  explicit LXFilterPanel(LXFilterPanelController &controller, QWidget *parent = nullptr);
  ~LXFilterPanel() override;

  // Shows the controller's filter (title, name, rows, OK state).
  void refresh();
  QLineEdit *nameField() const { return m_name; }
  QPushButton *okButton() const { return m_ok; }
  QPushButton *cancelButton() const { return m_cancel; }
  LXRuleEditorView *ruleEditorView() const { return m_rules; }
  // The duplicate-name alert: answers Overwrite (true) or Cancel; default a message box.
  std::function<bool(const std::u16string &message)> overwriteAlert;

 private:
  LXFilterPanelController &m_controller;
  QLineEdit *m_name = nullptr;
  QPushButton *m_ok = nullptr, *m_cancel = nullptr;
  LXRuleEditorView *m_rules = nullptr;
};

#endif
