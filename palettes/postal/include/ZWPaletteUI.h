// The postal palette's and its settings window's controls on Qt, put over the views of the
// windows built in code (ZvQtBackend::embed). Made only when a Qt backend shows the windows;
// the controllers keep the state and call refresh() after each change. Main thread only.
#ifndef ZW_PALETTE_UI_H
#define ZW_PALETTE_UI_H

#include "ZvQtPaletteControls.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <memory>

class ZipwellController;
class PostalPreferences;
class ZvQtBackend;
class ZvView;

class ZWPaletteUI {
 public:
  ZWPaletteUI(ZipwellController &controller, ZvQtBackend &backend);

  // The table from the controller's records (sort indicator cleared, selection set).
  void reloadTable();
  // Sort indicator kept; rows in the records' order.
  void reloadRows();
  // Fields, indicator, selection and the enabled states.
  void refresh();
  void setSearchText(const std::string &text);

  ZvQtDropArea *dropArea() const { return m_root; }
  ZvQtSearchField *searchField() const { return m_search; }
  ZvQtSegmentedControl *navigate() const { return m_navigate; }
  ZvQtTableView *table() const { return m_table; }
  QLabel *indicator() const { return m_indicator; }
  QLineEdit *postCodeField() const { return m_postCode; }
  QLineEdit *addressYomiField() const { return m_addressYomi; }
  QLineEdit *addressField() const { return m_address; }
  QPushButton *postCodeButton() const { return m_postCodeButton; }
  QPushButton *addressButton() const { return m_addressButton; }
  QPushButton *inputButton() const { return m_inputButton; }
  QPushButton *preferenceButton() const { return m_preferenceButton; }

 private:
  ZipwellController &m_controller;
  ZvQtDropArea *m_root;
  ZvQtSearchField *m_search;
  ZvQtSegmentedControl *m_navigate;
  ZvQtTableView *m_table;
  QLabel *m_indicator;
  QLineEdit *m_postCode, *m_addressYomi, *m_address;
  QPushButton *m_postCodeButton, *m_addressButton, *m_inputButton, *m_preferenceButton;
  bool m_loading = false;
};

class PostalPreferencesUI {
 public:
  PostalPreferencesUI(PostalPreferences &prefs, ZvQtBackend &backend);
  // Controls from the settings (cells, check boxes, pop-ups, sample, version).
  void refresh();

  ZvQtCheckBoxMatrix *prefectures() const { return m_matrix; }
  QPushButton *allOnButton() const { return m_allOn; }
  QPushButton *allOffButton() const { return m_allOff; }
  ZvQtCheckBox *postalMarkCheck() const { return m_mark; }
  ZvQtCheckBox *postalHyphenCheck() const { return m_hyphen; }
  ZvQtCheckBox *suppressPrefectureCheck() const { return m_suppress; }
  ZvQtPopUpButton *punctuationPopUp() const { return m_punctuation; }
  ZvQtPopUpButton *suffixPopUp() const { return m_suffix; }
  QLabel *sampleField() const { return m_sample; }
  QLabel *versionField() const { return m_version; }

 private:
  PostalPreferences &m_prefs;
  ZvQtCheckBoxMatrix *m_matrix;
  QPushButton *m_allOn, *m_allOff;
  ZvQtCheckBox *m_mark, *m_hyphen, *m_suppress;
  ZvQtPopUpButton *m_punctuation, *m_suffix;
  QLabel *m_sample, *m_version;
};

#endif
