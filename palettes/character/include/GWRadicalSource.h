// The radical list shared by the complex search's radical sheet and the radical search:
// GWRadicalSource (the records of RadicalAttributes, filtered, sorted, in titled sections),
// the filters it applies (GWRadicalPredicate keeps the radicals of one kanji), the two cells
// of a radical row and the array comparison that orders radicals by their names.
//
// A radical record is a dictionary with "Face", "Stroke", "Names" and "radicalID"; a row is
// a record or a string (a section title). Main thread only.
#ifndef GW_RADICAL_SOURCE_H
#define GW_RADICAL_SOURCE_H

#include "GWCharacterCell.h"
#include "GWCharacterMatrixView.h"
#include "ZvAppKit.h"
#include "ZvPlist.h"

#include <functional>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

class GWTankanDictionary;

// Orders two property-list objects as compare: does (strings by UTF-16 units, numbers by
// value): −1, 0 or 1.
int GWComparePlistObjects(const ZvPlistValue &a, const ZvPlistValue &b);
// compareArrayByObjects: element by element, the shorter array first when one is a prefix.
int GWCompareArrayByObjects(const ZvPlistValue::Array &a, const ZvPlistValue::Array &b);

// A filter over radical records.
class GWPredicate {
 public:
  virtual ~GWPredicate() = default;
  virtual bool evaluateWithObject(const ZvPlistValue &record) const = 0;
};

// "Stroke == n".
class GWRadicalStrokePredicate : public GWPredicate {
 public:
  explicit GWRadicalStrokePredicate(int64_t stroke) : m_stroke(stroke) {}
  bool evaluateWithObject(const ZvPlistValue &record) const override;

 private:
  int64_t m_stroke;
};

// "ANY Names CONTAINS text": a literal, case-sensitive substring test.
class GWRadicalNamePredicate : public GWPredicate {
 public:
  explicit GWRadicalNamePredicate(std::string text) : m_text(std::move(text)) {}
  bool evaluateWithObject(const ZvPlistValue &record) const override;

 private:
  std::string m_text;
};

// Keeps the radicals of one kanji: its own face, its primary and its secondary radicals.
class GWRadicalPredicate : public GWPredicate {
 public:
  // The single-kanji attributes of the text (none when the dictionary does not know it).
  GWRadicalPredicate(const std::u16string &ideographic, GWTankanDictionary &dictionary);
  explicit GWRadicalPredicate(std::optional<ZvPlistValue> attributes) : m_attributes(std::move(attributes)) {}
  const std::optional<ZvPlistValue> &attributes() const { return m_attributes; }
  bool evaluateWithObject(const ZvPlistValue &record) const override;
  // The keyed archive: the attributes under "IdeographicAttributes".
  ZvPlistValue encodeWithCoder() const;
  static GWRadicalPredicate initWithCoder(const ZvPlistValue &archive);
  // A new predicate made from the attributes' "Character".
  std::unique_ptr<GWRadicalPredicate> copy(GWTankanDictionary &dictionary) const;

 private:
  std::optional<ZvPlistValue> m_attributes;
};

struct GWSortDescriptor {
  std::string key;
  bool ascending = true;
};

class GWRadicalSource {
 public:
  // The radical attributes of the dictionary (the shared one when null).
  explicit GWRadicalSource(GWTankanDictionary *dictionary = nullptr);
  GWRadicalSource(const GWRadicalSource &) = delete;
  GWRadicalSource &operator=(const GWRadicalSource &) = delete;

  GWTankanDictionary &dictionary() const;
  // The table it feeds; its selection rule becomes the source's.
  GWTableView *tableView() const { return m_tableView.get(); }
  void setTableView(std::shared_ptr<GWTableView> table);

  // Data source and delegate of the table.
  int64_t numberOfRowsInTableView() const { return static_cast<int64_t>(m_filteredRadicals.size()); }
  const ZvPlistValue *objectValueForRow(int64_t row) const;
  bool tableViewIsGroupRow(int64_t row) const;
  bool tableViewShouldSelectRow(int64_t row) const;
  // The identifier of the view a row is made with: the column's, "group" without a column.
  static std::string viewIdentifierForColumn(const std::string *columnIdentifier) {
    return columnIdentifier ? *columnIdentifier : std::string("group");
  }
  // The table's sort descriptors (a header click replaces them and reports the change).
  const std::vector<GWSortDescriptor> &sortDescriptors() const { return m_sortDescriptors; }
  void setSortDescriptors(std::vector<GWSortDescriptor> descriptors);
  void tableViewSortDescriptorsDidChange();
  bool floatsGroupRows() const { return m_floatsGroupRows; }

  const std::vector<ZvPlistValue> &radicals();
  const std::vector<ZvPlistValue> &filteredRadicals() const { return m_filteredRadicals; }
  const std::vector<ZvPlistValue> &rearrangeRadicals();
  void setupGroups();

  const ZvPlistValue *selectedRadicalAttributes() const;
  int selectedRadicalID() const;
  void setSelectedRadicalID(int radicalID);

  void setup();
  std::optional<std::u16string> searchString(const std::optional<std::u16string> &text);
  bool searchStroke(const std::u16string &text);
  bool searchRadicalName(const std::u16string &text);
  bool searchIdeographs(const std::u16string &text);

  const std::shared_ptr<const GWPredicate> &predicate() const { return m_predicate; }
  void setPredicate(std::shared_ptr<const GWPredicate> predicate);
  bool supportsGroup() const { return m_supportsGroup; }
  void setSupportsGroup(bool supports);

  // Reloads the table (its row count) and selects its first selectable row.
  void reloadAndSelectFirst();
  // Told whenever the source changes the table's selection (the table's selection notice).
  void setSelectionDidChange(std::function<void()> f) { m_selectionDidChange = std::move(f); }
  // For a table whose selection the user changed: tells the listener when the radical differs.
  void noteSelection();

 private:
  void reloadTable();
  int m_notifiedRadicalID = 0;
  std::function<void()> m_selectionDidChange;
  GWTankanDictionary *m_dictionary;
  std::shared_ptr<GWTableView> m_tableView;
  std::optional<std::vector<ZvPlistValue>> m_radicals;
  std::vector<ZvPlistValue> m_filteredRadicals;
  std::shared_ptr<const GWPredicate> m_predicate;
  bool m_supportsGroup = false;
  bool m_floatsGroupRows = false;
  std::vector<GWSortDescriptor> m_sortDescriptors;
};

// The kana-row title of a first name ("あ行" … "わ行、ん", "その他").
std::string GWRadicalKanaRowTitle(const std::u16string &firstName);

#endif
