// The Operation, Romaji and Auto-roman panels on Qt.
#ifndef SETTARA_SA_PANELS_H
#define SETTARA_SA_PANELS_H

#include "SAQtPanel.h"
#include "Settara/SAAutoRoman.h"
#include "Settara/SAFileChoiceMenu.h"
#include "ZvQtControls.h"

#include <map>
#include <memory>

class QPushButton;

// A panel with a file-choice menu and pop-ups, radio groups and check boxes bound to keys.
class SAFileChoicePanel : public SAPanelController, public SAQtPanel {
 public:
  // menuIdentifier becomes the file menu's object name and the stem of its label key.
  SAFileChoicePanel(const ZvPlistValue &info, SAFileChoiceMenu::Params params, std::string menuIdentifier);
  void setupItems() override;
  ZvQtPopUpButton *fileMenu() const { return m_filePopUp; }
  SAFileChoiceMenu &menu() { return m_menu; }
  // The user picked an item of the file menu (the open panel runs for Other).
  void changeFile(int index);

 protected:
  // Each row function adds one row to the form. The add functions below are meant to be called
  // from these.
  QWidget *buildView(const std::vector<std::function<void(QWidget *, class QFormLayout *)>> &rows);
  void addPopUp(QWidget *parent, QFormLayout *form, const std::string &identifier, const std::string &key,
                long defaultValue, const std::vector<std::pair<std::string, int>> &items);
  void addRadioGroup(QWidget *parent, QFormLayout *form, const std::string &identifier, const std::string &key,
                     long defaultValue, const std::vector<std::pair<std::string, int>> &cells);
  void addCheckBox(QWidget *parent, QFormLayout *form, const std::string &identifier, const std::string &key,
                   bool defaultValue, const std::string &title);
  void addFileMenu(QWidget *parent, QFormLayout *form);

 private:
  // Rebuilds the menu model and shows it; does nothing when the panel has no file menu.
  void showMenu();
  SAFileChoiceMenu m_menu;
  std::string m_menuIdentifier;
  // Null until addFileMenu runs; owned by the panel's view.
  ZvQtPopUpButton *m_filePopUp = nullptr;
  std::vector<std::function<void()>> m_readers;  // setupItems of the other controls
};

class SASousaController : public SAFileChoicePanel {
 public:
  explicit SASousaController(const ZvPlistValue &info);
  QWidget *loadView(const std::string &nibName) override;
};

class SARomajiController : public SAFileChoicePanel {
 public:
  explicit SARomajiController(const ZvPlistValue &info);
  QWidget *loadView(const std::string &nibName) override;
};

// A table of words, each with a behavior and an enabled flag, edited in place. The rows belong to
// m_table; the widgets are redrawn from it after a structural change.
class SAAutoRomanController : public SAPanelController, public SAQtPanel {
 public:
  explicit SAAutoRomanController(const ZvPlistValue &info);
  QWidget *loadView(const std::string &nibName) override;
  void setupItems() override;
  // Call after a change of the selection or of the model, as the button states are not kept up to
  // date otherwise.
  void updateButtons();
  void add();
  void remove();
  void importSettings();
  void exportSettings();
  SAAutoRomanTable &table() { return m_table; }
  ZvQtTableView *tableView() const { return m_tableView; }

 private:
  void reload();
  // Row is a position in m_table.rows(), which the table view repeats one to one.
  void commit(int row, const std::string &identifier, const std::string &text);
  // Hands each row that has no word to the model's cancelEditing before a file panel opens.
  void endEditingForFileOperation();
  SAAutoRomanTable m_table;
  ZvQtTableView *m_tableView = nullptr;
  ZvQtCheckBox *m_enableCheck = nullptr;
  QPushButton *m_addButton = nullptr, *m_removeButton = nullptr, *m_importButton = nullptr, *m_exportButton = nullptr;
  // True while reload fills the table, so that commit skips the changes reload itself makes.
  bool m_reloading = false;
};

#endif
