// The Qt panels over the screen-free panel models: input, character, candidate, display,
// conversion, input correction, learning, history, update and character constraints.
// Every control is named by its outlet; its value and enabled state come from the model
// after each change. Main thread only.
#ifndef SETTARA_SA_FORM_QT_PANELS_H
#define SETTARA_SA_FORM_QT_PANELS_H

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SAQtPanel.h"
#include "SATableView.h"
#include "Settara/SACandidatePanel.h"
#include "Settara/SAConstrainPanel.h"
#include "Settara/SAFormPanels.h"
#include "Settara/SAServicePanels.h"
#include "ZvQtControls.h"

class QFormLayout;

// One row of a form: a pop-up (items given) or a check box (no items). A control whose
// name starts with "@" is a place for the panel's own widgets (addCustomRow).
struct SAQtControl {
  std::string control;
  std::string title;
  std::vector<std::pair<std::string, int>> items;
};

class SAQtFormController : public SAPanelController, public SAQtPanel {
 public:
  SAQtFormController(const ZvPlistValue &info, std::string nibName, std::vector<SAQtControl> controls);
  QWidget *loadView(const std::string &nibName) override;
  void setupItems() override;
  virtual SAFormPanel &form() = 0;
  // Shows the model's values and enabled states.
  void refresh();
  ZvQtPopUpButton *popUp(const std::string &control) const;
  ZvQtCheckBox *checkBox(const std::string &control) const;

 protected:
  virtual void addCustomRow(const std::string &, QWidget *, QFormLayout *) {}
  virtual void refreshCustom() {}
  // The control's action: the model writes its key.
  virtual void changed(const std::string &control, long value);

 private:
  std::string m_nibName;
  std::vector<SAQtControl> m_controls;
  std::map<std::string, QWidget *> m_widgets;
};

template <class Model>
class SAQtFormPanel : public SAQtFormController {
 public:
  template <class... A>
  SAQtFormPanel(const ZvPlistValue &info, std::string nibName, std::vector<SAQtControl> controls, A &&...args)
      : SAQtFormController(info, std::move(nibName), std::move(controls)), m_model(std::forward<A>(args)...) {}
  SAFormPanel &form() override { return m_model; }
  Model &model() { return m_model; }

 protected:
  Model m_model;
};

class SAInputController : public SAQtFormPanel<SAInputPanel> {
 public:
  explicit SAInputController(const ZvPlistValue &info);
  ZvQtPopUpButton *layoutPopUp() const { return m_layoutPopUp; }

 protected:
  void addCustomRow(const std::string &name, QWidget *parent, QFormLayout *form) override;
  void refreshCustom() override;

 private:
  ZvQtPopUpButton *m_layoutPopUp = nullptr;
};

// A value column's pop-up: item 0 (a tag standing for mixed values) is hidden and
// disabled unless it is the chosen one.
class SAValuePopUp : public ZvQtPopUpButton {
 public:
  explicit SAValuePopUp(QWidget *parent = nullptr) : ZvQtPopUpButton(parent) {}
  void showValue(int tag, int mixedTag);
};

class SACharacterController : public SAQtFormPanel<SACharacterPanel> {
 public:
  explicit SACharacterController(const ZvPlistValue &info);
  QTreeWidget *outlineView() const { return m_outline; }
  // The value pop-up of a group (symbol none) or of one of its symbols.
  SAValuePopUp *valuePopUp(size_t group, std::optional<size_t> symbol) const;

 protected:
  void addCustomRow(const std::string &name, QWidget *parent, QFormLayout *form) override;
  void refreshCustom() override;

 private:
  void buildOutline();
  QTreeWidget *m_outline = nullptr;
  std::vector<std::pair<std::pair<size_t, std::optional<size_t>>, SAValuePopUp *>> m_cells;
};

class SACandidateController : public SAQtFormPanel<SACandidatePanel> {
 public:
  explicit SACandidateController(const ZvPlistValue &info, SACandidatePanel::FontSource source = SAJapaneseFonts);
  void willUnselect() override;
  ZvQtPopUpButton *fontNamePopUp() const { return m_fontPopUp; }

 protected:
  void addCustomRow(const std::string &name, QWidget *parent, QFormLayout *form) override;
  void refreshCustom() override;

 private:
  ZvQtPopUpButton *m_fontPopUp = nullptr;
};

class SADisplayController : public SAQtFormPanel<SADisplayPanel> {
 public:
  explicit SADisplayController(const ZvPlistValue &info);
};

class SAConvertController : public SAQtFormPanel<SAConvertPanel> {
 public:
  explicit SAConvertController(const ZvPlistValue &info);
};

class SALearnController : public SAQtFormPanel<SALearnPanel> {
 public:
  explicit SALearnController(const ZvPlistValue &info);
};

class SAHoseiController : public SAPanelController, public SAQtPanel {
 public:
  explicit SAHoseiController(const ZvPlistValue &info);
  QWidget *loadView(const std::string &nibName) override;
  void setupItems() override;
  SAHoseiPanel &model() { return m_model; }
  SATableView *hoseiTable() const { return m_table; }
  ZvQtCheckBox *checkBoxAtRow(int row) const;

 private:
  void reload();
  void selectionChanged();
  SAHoseiPanel m_model;
  SATableView *m_table = nullptr;
};

class SAHistoryController : public SAQtFormPanel<SAHistoryPanel> {
 public:
  explicit SAHistoryController(const ZvPlistValue &info, SAHistoryServer server = SAHistoryServer::engineServer());
  ZvQtTextField *startField() const { return m_startField; }
  QToolButton *stepUp() const { return m_up; }
  QToolButton *stepDown() const { return m_down; }
  QPushButton *clearButton() const { return m_clear; }

 protected:
  void addCustomRow(const std::string &name, QWidget *parent, QFormLayout *form) override;
  void refreshCustom() override;

 private:
  void step(int delta);
  ZvQtTextField *m_startField = nullptr;
  QToolButton *m_up = nullptr, *m_down = nullptr;
  QSlider *m_alpha = nullptr;
  QPushButton *m_clear = nullptr;
};

class SAUpdateController : public SAQtFormPanel<SAUpdatePanel> {
 public:
  explicit SAUpdateController(const ZvPlistValue &info, SAUpdatePanel::Launcher launcher = {});
  void didSelect() override;
  void willUnselect() override;
  QLabel *lastUpdateLabel() const { return m_label; }
  QPushButton *checkNowButton() const { return m_checkNow; }

 protected:
  void addCustomRow(const std::string &name, QWidget *parent, QFormLayout *form) override;
  void refreshCustom() override;

 private:
  QLabel *m_label = nullptr;
  QPushButton *m_checkNow = nullptr;
};

class SAConstrainController : public SAQtFormPanel<SAConstrainPanel> {
 public:
  explicit SAConstrainController(const ZvPlistValue &info);
  ZvQtPopUpButton *gradePopUp() const { return m_gradePopUp; }
  QTreeWidget *constrainTable() const { return m_outline; }
  SAValuePopUp *valuePopUp(const SAConstrainPanel::ItemPath &path) const;

 protected:
  void addCustomRow(const std::string &name, QWidget *parent, QFormLayout *form) override;
  void refreshCustom() override;

 private:
  void addItems(QTreeWidgetItem *parent, const SAConstrainPanel::ItemPath &path);
  ZvQtPopUpButton *m_gradePopUp = nullptr;
  QTreeWidget *m_outline = nullptr;
  std::vector<std::pair<SAConstrainPanel::ItemPath, SAValuePopUp *>> m_cells;
};

// Registers the panels above by their class names.
void SARegisterFormPanelClasses();

#endif
