// Search and filter rules: LXRule (one node of the tree of choices of a rule row), the rule
// editor's rows (LXRuleEditor, a model of the control that a window shows), the row
// templates and LXRuleEditorDelegate (rows to a predicate over records, rows to their
// stored form and back), the date variables, rangeOfDay: and LXFilterDate.
//
// Everything here runs on the main thread. Rules are shared between the process-wide
// template table and the rows (std::shared_ptr); they are not locked.
#ifndef LX_RULE_H
#define LX_RULE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LXRecord.h"
#include "ZvPlist.h"
#include "ZvPredicate.h"

// Rule types.
inline constexpr const char *kLXRuleTypeValue = "value";
inline constexpr const char *kLXRuleTypeAttribute = "attribute";
inline constexpr const char *kLXRuleTypeTextField = "textField";
inline constexpr const char *kLXRuleTypeNumberField = "numberField";
inline constexpr const char *kLXRuleTypeDatePicker = "datePicker";
inline constexpr const char *kLXRuleTypeMenuItem = "menuItem";

// Predicate-part keys: the rule editor's, then ours.
inline constexpr const char *kLXRulePartCompoundType = "NSRuleEditorPredicateCompoundType";
inline constexpr const char *kLXRulePartOperatorType = "NSRuleEditorPredicateOperatorType";
inline constexpr const char *kLXRulePartOptions = "NSRuleEditorPredicateOptions";
inline constexpr const char *kLXRulePartComparisonModifier = "NSRuleEditorPredicateComparisonModifier";
inline constexpr const char *kLXRulePartCustomSelector = "NSRuleEditorPredicateCustomSelector";
inline constexpr const char *kLXRulePartLeftExpression = "NSRuleEditorPredicateLeftExpression";
inline constexpr const char *kLXRulePartRightExpression = "NSRuleEditorPredicateRightExpression";
inline constexpr const char *kLXRuleEditorPredicateValueTransformSelector = "LXRuleEditorPredicateValueTransformSelector";
inline constexpr const char *kLXRuleEditorPredicateRightExpression = "LXRuleEditorPredicateRightExpression";
inline constexpr const char *kLXRuleEditorPredicateValues = "LXRuleEditorPredicateValues";
inline constexpr const char *kLXRuleEditorPredicateFunction = "LXRuleEditorPredicateFunction";
inline constexpr const char *kLXRuleEditorPredicateValue = "LXRuleEditorPredicateValue";
inline constexpr const char *kLXRuleEditorPredicateValueTransformer = "LXRuleEditorPredicateValueTransformer";
inline constexpr const char *kLXRuleEditorPredicateFunctionTarget = "LXRuleEditorPredicateFunctionTarget";
inline constexpr const char *kLXRuleEditorPredicateFunctionSelector = "LXRuleEditorPredicateFunctionSelector";
inline constexpr const char *kLXRuleEditorPredicateFunctionArgument = "LXRuleEditorPredicateFunctionArgument";

// Seconds since 2001-01-01 UTC now: the system clock, or the one a test sets (none: back
// to the system clock).
double LXRuleNow();
void LXRuleSetClockForTesting(std::function<double()> clock);

// A record as the object of a predicate: its keys ("type" and the dates as numbers; the
// search keys as arrays; "date", "dateObj" and "timeIntervalSinceReferenceDate" the time
// in seconds since 2001).
class LXRecordPredicateObject : public ZvPredicateObject {
 public:
  explicit LXRecordPredicateObject(const LXRecord &record) : m_record(record) {}
  ZvPValue valueForKeyPath(const std::string &keyPath) const override;

 private:
  const LXRecord &m_record;
};

// The fixed table of classes and methods that stored predicates may name: LXFilterDate
// with "within:unit:". Nothing else is ever made or called by name.
const ZvPredicateFunctions &LXPredicateFunctions();

class LXFilterDate {
 public:
  // [today 00:00 - n units, now] in seconds since 2001; units "days", "weeks", "months",
  // "years" in any case (another unit subtracts nothing); an empty list when the
  // arguments are unusable.
  static ZvPValue within(const ZvPValue &count, const ZvPValue &unit);
  ZvPValue withinUnit(const ZvPValue &count, const ZvPValue &unit) const { return within(count, unit); }
};

// A text field, number field or date picker shown in a row.
struct LXRuleControl {
  enum class Kind { TextField, DatePicker };
  Kind kind = Kind::TextField;
  long tag = 0;
  double width = 100, height = 20;
  std::u16string text;  // text with glyph characters (glyph information flattened)
  double date = 0;      // date pickers: seconds since 2001
  bool drawsBackground = true;
  std::function<void()> action;  // sent at every change (the editor's reloadCriteria)

  void setText(const std::u16string &t) {
    text = t;
    if (action) action();
  }
  void setDate(double d) {
    date = d;
    if (action) action();
  }
};

// What a row shows for one rule.
struct LXRuleDisplayValue {
  enum class Kind { None, String, MenuItem, TextField, DatePicker };
  Kind kind = Kind::None;
  std::u16string title;    // String and MenuItem
  bool separator = false;  // MenuItem "-"
  std::shared_ptr<LXRuleControl> control;
};

// The predicate parts a rule gives in a row.
struct LXRulePredicateParts {
  std::optional<int> compoundType, operatorType, options, modifier;
  std::optional<std::string> customSelector;
  std::optional<ZvExpression> left, right;
  void mergeFrom(const LXRulePredicateParts &later);
};

class LXRule;
using LXRulePtr = std::shared_ptr<LXRule>;
class LXRuleEditor;

class LXRule {
 public:
  static LXRulePtr ruleWithType(const std::string &type, const std::string &value,
                                std::vector<LXRulePtr> children = {}, ZvPlistValue predicateParts = {});
  // The property-list form (template resource); none for something that is not a dictionary.
  static LXRulePtr ruleWithPropertyList(const ZvPlistValue &plist);
  ZvPlistValue propertyList() const;

  // Tag as a number when not 0, else the value.
  ZvPlistValue criterion() const;

  const std::string &type() const { return m_type; }
  void setType(const std::string &t) { m_type = t.empty() ? kLXRuleTypeValue : t; }
  const std::string &value() const { return m_value; }
  void setValue(const std::string &v) { m_value = v; }
  const std::vector<LXRulePtr> &children() const { return m_children; }
  void setChildren(std::vector<LXRulePtr> c) { m_children = std::move(c); }
  const ZvPlistValue &predicateParts() const { return m_parts; }
  void setPredicateParts(const ZvPlistValue &p);
  long tag() const { return m_tag; }
  void setTag(long t) { m_tag = t; }
  void addChild(const LXRulePtr &child) {
    if (child) m_children.push_back(child);
  }
  size_t numberOfChildren() const { return m_children.size(); }
  LXRulePtr childAtIndex(long index) const;

  LXRulePtr copy() const;
  LXRulePtr ruleWithNewValue(const std::string &value) const;
  // Type, value and predicate parts.
  bool isEqual(const LXRule &other) const;

  LXRuleDisplayValue::Kind displayValueClass() const;
  // A new display value, or the control of the same tag and class already in that row.
  LXRuleDisplayValue displayValueForRuleEditor(LXRuleEditor *editor, long row) const;
  LXRulePredicateParts predicatePartsForDisplayValue(const LXRuleDisplayValue &displayValue, LXRuleEditor *editor,
                                                     long row) const;
  std::optional<ZvExpression> expressionForDisplayValue(const LXRuleDisplayValue &displayValue,
                                                        const ZvPlistValue &description,
                                                        const std::string &transform) const;
  std::optional<ZvExpression> expressionForDisplayValueKeyPath(const LXRuleDisplayValue &displayValue,
                                                               const std::string &keyPath,
                                                               const std::string &transform) const;

  // [start of the day of date, start + its length] in seconds since 2001; date is a number
  // of seconds since 2001; anything else, or a day the calendar cannot compute, gives [0, 0].
  static ZvPValue rangeOfDay(const ZvPValue &date);
  static const std::vector<std::string> &searchKeys();
  // "TODAY", "YESTERDAY", "THIS_WEEK", "THIS_MONTH", "THIS_YEAR" at this moment.
  static std::map<std::string, ZvPValue> predicateVariables();

 private:
  std::string m_type = kLXRuleTypeValue;
  std::string m_value;
  std::vector<LXRulePtr> m_children;
  ZvPlistValue m_parts = ZvPlistValue::dictionary();
  long m_tag = 0;
};

// A row of the rule editor (and, with criteria and display values as stored values, the
// stored form through LXRuleEditorDelegate).
struct LXRuleRow {
  int rowType = 0;  // 0 simple, 1 compound
  std::vector<LXRulePtr> criteria;
  std::vector<LXRuleDisplayValue> displayValues;
  std::vector<LXRuleRow> subrows;
};

// What the rule editor asks of its delegate.
class LXRuleEditorDataSource {
 public:
  virtual ~LXRuleEditorDataSource() = default;
  virtual size_t numberOfChildrenForCriterion(const LXRulePtr &criterion, int rowType) = 0;
  virtual LXRulePtr childForCriterion(const LXRulePtr &criterion, size_t index, int rowType) = 0;
  virtual LXRuleDisplayValue displayValueForCriterion(const LXRulePtr &criterion, long row) = 0;
  virtual LXRulePredicateParts predicatePartsForCriterion(const LXRulePtr &criterion,
                                                          const LXRuleDisplayValue &displayValue, long row) = 0;
  virtual void ruleEditorRowsDidChange() = 0;
};

// The rule editor control's model: rows (bound to the delegate's list), numbered in display
// order with subrows after their parent, and the predicate the rows make.
class LXRuleEditor {
 public:
  LXRuleEditor() = default;
  void setDelegate(LXRuleEditorDataSource *d) { m_delegate = d; }
  LXRuleEditorDataSource *delegate() const { return m_delegate; }
  void bindRows(std::vector<LXRuleRow> *rows) { m_rows = rows; }
  std::vector<LXRuleRow> &rows();

  size_t numberOfRows() const;
  LXRuleRow *rowAtIndex(long index);
  long parentRowForRow(long index);  // -1 for top-level rows and bad indexes
  double rowHeight() const { return m_rowHeight; }
  bool canRemoveAllRows() const { return m_canRemoveAllRows; }
  void setCanRemoveAllRows(bool on) { m_canRemoveAllRows = on; }

  // New row of a type after the last top-level row (or, with parent >= 0, as its last
  // subrow): the first choices all along.
  void addRow(int rowType, long parent = -1);
  // Removes a row and its subrows (not the last row unless all may be removed).
  bool removeRowAtIndex(long index);
  // The user picks child index of the criterion before column (column 0: a top-level
  // choice); the rest of the row follows the first choices.
  bool selectCriterion(long row, size_t column, size_t childIndex);
  // Asks the delegate again for the display values (controls of the same tag are kept).
  void reloadCriteria();
  // Tells the delegate the rows changed (the user edited them).
  void rowsDidChange();

  // The row predicate: the merged parts of a simple row; a compound row's subrows joined
  // by its type; several top-level rows joined by "and". None when nothing is complete.
  std::optional<ZvPredicate> predicateForRow(long index);
  std::optional<ZvPredicate> predicate();

 private:
  void fillRow(LXRuleRow &row, long index, size_t from);
  std::optional<ZvPredicate> predicateOf(LXRuleRow &row, long &index);

  LXRuleEditorDataSource *m_delegate = nullptr;
  std::vector<LXRuleRow> *m_rows = nullptr;
  std::vector<LXRuleRow> m_ownRows;
  bool m_canRemoveAllRows = false;
  double m_rowHeight = 25;
};

class LXRuleEditorDelegate : public LXRuleEditorDataSource {
 public:
  explicit LXRuleEditorDelegate(uint16_t dicType = 2);

  uint16_t dicType() const { return m_dicType; }
  void setDicType(uint16_t type);

  // The process-wide row templates: "searchRowTemplate" of the resources, then "Hinshi".
  static void loadRowTemplate();
  static const std::map<std::string, LXRulePtr> &rowTemplates();
  static std::string templateRowTypeForSearchKey(const std::string &key);

  const std::vector<LXRulePtr> &compounds();
  const std::vector<LXRulePtr> &simples();

  void addRow(int rowType);
  void reloadCriteria();
  bool canRemoveAllRows() const { return m_ruleEditor && m_ruleEditor->canRemoveAllRows(); }
  void setCanRemoveAllRows(bool on) {
    if (m_ruleEditor) m_ruleEditor->setCanRemoveAllRows(on);
  }

  ZvPlistValue dictionaryForPredicateRow(const LXRuleRow &row) const;
  std::optional<LXRuleRow> predicateRowFromDictionary(const ZvPlistValue &dictionary);
  static LXRulePtr ruleForValue(const ZvPlistValue &criterion, const std::vector<LXRulePtr> &rules);

  // The editor's predicate, its top-level join changed to compoundType; variables unresolved.
  std::optional<ZvPredicate> predicate();

  LXRuleEditor *ruleEditor() const { return m_ruleEditor; }
  // Binds the editor's rows to predicateRows (what loading the interface file does).
  void setRuleEditor(LXRuleEditor *editor);
  std::vector<LXRuleRow> &predicateRows() { return m_rows; }
  void setPredicateRows(std::vector<LXRuleRow> rows) { m_rows = std::move(rows); }
  void setDelegate(std::function<void()> rowsDidChange) { m_delegate = std::move(rowsDidChange); }
  unsigned compoundType() const { return m_compoundType; }
  void setCompoundType(unsigned t) { m_compoundType = t; }

  // LXRuleEditorDataSource.
  size_t numberOfChildrenForCriterion(const LXRulePtr &criterion, int rowType) override;
  LXRulePtr childForCriterion(const LXRulePtr &criterion, size_t index, int rowType) override;
  LXRuleDisplayValue displayValueForCriterion(const LXRulePtr &criterion, long row) override;
  LXRulePredicateParts predicatePartsForCriterion(const LXRulePtr &criterion, const LXRuleDisplayValue &displayValue,
                                                  long row) override;
  void ruleEditorRowsDidChange() override;

 private:
  std::optional<LXRuleRow> restoreRow(const ZvPlistValue &dictionary, size_t depth);

  uint16_t m_dicType;
  std::vector<LXRulePtr> m_compounds, m_simples;
  bool m_haveSimples = false;
  std::vector<LXRuleRow> m_rows;
  std::function<void()> m_delegate;
  unsigned m_compoundType = 1;
  LXRuleEditor *m_ruleEditor = nullptr;
};

#endif
