// The Dictionary panel on Qt: check boxes, the user-dictionary pop-up and the table with
// its add, remove, up and down buttons; rows can be dragged between rows.
#ifndef SETTARA_SA_DICTIONARY_SETS_VIEW_H
#define SETTARA_SA_DICTIONARY_SETS_VIEW_H

#include "SAQtPanel.h"
#include "Settara/SADictionarySets.h"
#include "ZvQtControls.h"

class QPushButton;

class SADictionaryQtController : public SADictionaryController, public SAQtPanel {
 public:
  explicit SADictionaryQtController(const ZvPlistValue &info);
  QWidget *loadView(const std::string &nibName) override;
  void setupItems() override;
  ZvQtTableView *tableView() const { return m_table; }
  ZvQtPopUpButton *userPopUp() const { return m_userPopUp; }
  void chooseUser(int index);
  void add();

 private:
  void fillTable();
  void fillUserPopUp();
  ZvQtCheckBox *m_mainCheck = nullptr, *m_nlpCheck = nullptr;
  ZvQtPopUpButton *m_userPopUp = nullptr;
  ZvQtTableView *m_table = nullptr;
  QPushButton *m_removeButton = nullptr;
  bool m_filling = false;
};

// Registers the Dictionary and iCloud Drive panel classes.
void SARegisterDictionaryPanelClasses();

#endif
