// The character-constraint panel without a screen: the kanji popup (grades and kanji-rule
// files), the switches and class popups, and the width outline read from "Constrain".
// Main thread only.
#ifndef SETTARA_SA_CONSTRAIN_PANEL_H
#define SETTARA_SA_CONSTRAIN_PANEL_H

#include "Settara/SAFormPanels.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

struct SAKanjiItem {
  std::string title;
  long tag = 0;
  std::string path;  // the rule file an item with tag 16 represents
};

class SAConstrainPanel : public SAFormPanel {
 public:
  static constexpr long kMixed = -1;
  static constexpr long kRuleFileTag = 16;

  SAConstrainPanel();
  // The "Constrain" resource: {"fix": outline items, "kanjiRules": popup entries}.
  bool loadResource(const std::string &path);
  // The input method's folder of kanji-rule files (default: "KanjiRules" of its data).
  void setKanjiRulesFolder(std::string folder) { m_rulesFolder = std::move(folder); }

  void setupItems() override;
  void setupGradePopUp();
  const std::vector<SAKanjiItem> &gradeItems() const { return m_grades; }
  std::optional<size_t> selectedGrade() const { return m_selectedGrade; }
  void changeGrade(size_t item);

  // The outline: an item is a path of child indices from the root.
  using ItemPath = std::vector<size_t>;
  const ZvPlistValue *item(const ItemPath &path) const;
  size_t numberOfChildren(const ItemPath &path) const;
  bool isGroupRow(const ItemPath &path) const;
  std::string name(const ItemPath &path) const;
  std::optional<long> itemValue(const ItemPath &path) const;  // none: no value shown
  // The popup of the value column: {title, tag}; the mixed item first for a dictionary.
  std::vector<std::pair<std::string, long>> choices(const ItemPath &path) const;
  void setItemValue(const ItemPath &path, long value);

  std::string stringForKigouType(int type) const;
  // The six class popups (kana, alpha, number, kakko, kigou, kutouten): each writes its key.
  void changeClass(const std::string &control, long tag);


 private:
  void readForKigouType(int type);
  void setValueOf(const ZvPlistValue &item, long value);
  std::optional<long> valueOf(const ZvPlistValue &item) const;

  ZvPlistValue m_fix = ZvPlistValue::array();
  ZvPlistValue m_kanjiRules = ZvPlistValue::array();
  std::string m_rulesFolder;
  std::vector<SAKanjiItem> m_grades;
  std::optional<size_t> m_selectedGrade;
  std::map<std::string, long> m_kigou;
  bool m_kigouChanged = false;
};

#endif
