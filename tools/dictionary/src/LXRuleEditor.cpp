// The rule editor's rows and LXRuleEditorDelegate: templates, top-level choices, the
// editor's predicate and the stored form of rows.
#include <cmath>
#include <cstdio>

#include "LXRule.h"
#include "LXSupport.h"
#include "ZvLog.h"

namespace {

// Rows form a tree that the editor addresses by display index. For each request it flattens the
// tree, completes a row's chain of criteria by asking its delegate for children, and folds the
// rows into a predicate. The delegate answers from two top-level lists, compounds for row type 1
// and simples for the rest, the latter built from templates when first needed. It also turns rows
// into property-list dictionaries and rebuilds them. setRuleEditor binds the editor to the
// delegate's own row vector, so both work on the same rows, and changes made through the editor
// reach the delegate's callback through rowsDidChange.
constexpr size_t kMaxRowDepth = 32;

// Separators take up positions in child lists, so child indexes count them, but they are never
// accepted as a choice.
bool isSeparator(const LXRulePtr &r) { return r && r->type() == kLXRuleTypeMenuItem && r->value() == "-"; }

// Appends each row before its subrows, so a row's position in out is its display index and the
// paired number is its parent's position, -1 at the top. Rows A (with subrows B and C) and D give
// A/-1, B/0, C/0, D/-1. The pointers lead into the row vectors themselves, so adding or erasing a
// row makes them stale and the list must be built again.
void flatten(std::vector<LXRuleRow> &rows, long parent, std::vector<std::pair<LXRuleRow *, long>> &out,
             size_t depth = 0) {
  // Top-level rows have depth 0, so 33 levels are listed. Anything deeper gets no display index.
  if (depth > kMaxRowDepth) return;
  for (auto &r : rows) {
    long self = static_cast<long>(out.size());
    out.push_back({&r, parent});
    flatten(r.subrows, self, out, depth + 1);
  }
}

// Strings match only strings; other values match as numbers, so integer 1 equals real 1.0.
// Booleans are kept out so that true does not match 1.
bool sameCriterion(const ZvPlistValue &a, const ZvPlistValue &b) {
  if (a.stringValue() || b.stringValue()) return a.stringValue() && b.stringValue() && *a.stringValue() == *b.stringValue();
  double x = 0, y = 0;
  return a.type() != ZvPlistValue::Type::Boolean && b.type() != ZvPlistValue::Type::Boolean && a.numberValue(&x) &&
         b.numberValue(&y) && x == y;
}

}  // namespace

// ---- LXRuleEditor

std::vector<LXRuleRow> &LXRuleEditor::rows() { return m_rows ? *m_rows : m_ownRows; }

size_t LXRuleEditor::numberOfRows() const {
  std::vector<std::pair<LXRuleRow *, long>> all;
  flatten(const_cast<LXRuleEditor *>(this)->rows(), -1, all);
  return all.size();
}

// The pointer holds only until the row lists change; an index out of range gives null.
LXRuleRow *LXRuleEditor::rowAtIndex(long index) {
  std::vector<std::pair<LXRuleRow *, long>> all;
  flatten(rows(), -1, all);
  return index >= 0 && static_cast<size_t>(index) < all.size() ? all[static_cast<size_t>(index)].first : nullptr;
}

// -1 stands both for a top-level row and for an index out of range.
long LXRuleEditor::parentRowForRow(long index) {
  std::vector<std::pair<LXRuleRow *, long>> all;
  flatten(rows(), -1, all);
  return index >= 0 && static_cast<size_t>(index) < all.size() ? all[static_cast<size_t>(index)].second : -1;
}

// Keeps the first `from` criteria and completes the chain by taking the first usable child at each
// level until a level has none. addRow passes 0 to build a whole row; selectCriterion passes
// column + 1 to keep the new choice and what precedes it.
void LXRuleEditor::fillRow(LXRuleRow &row, long index, size_t from) {
  if (!m_delegate) return;
  row.criteria.resize(std::min(from, row.criteria.size()));
  // The cap ends the chain at 32 criteria even if the rules keep offering children.
  while (row.criteria.size() < kMaxRowDepth) {
    LXRulePtr parent = row.criteria.empty() ? nullptr : row.criteria.back();
    size_t n = m_delegate->numberOfChildrenForCriterion(parent, row.rowType);
    LXRulePtr pick;
    for (size_t i = 0; i < n && !pick; ++i) {
      LXRulePtr c = m_delegate->childForCriterion(parent, i, row.rowType);
      if (c && !isSeparator(c)) pick = c;
    }
    if (!pick) break;
    row.criteria.push_back(pick);
  }
  // Values from position `from` on belonged to criteria that were just replaced, so they are
  // dropped and asked for again, one for each criterion.
  row.displayValues.resize(std::min(row.displayValues.size(), from));
  for (size_t i = row.displayValues.size(); i < row.criteria.size(); ++i)
    row.displayValues.push_back(m_delegate->displayValueForCriterion(row.criteria[i], index));
}

// A negative parent adds a top-level row. A parent index that names no row changes nothing and
// sends no notification.
void LXRuleEditor::addRow(int rowType, long parent) {
  LXRuleRow fresh;
  fresh.rowType = rowType;
  long index;
  if (parent >= 0) {
    LXRuleRow *p = rowAtIndex(parent);
    if (!p) return;
    p->subrows.push_back(fresh);
  } else {
    rows().push_back(fresh);
  }
  // Find the new row's place in display order.
  std::vector<std::pair<LXRuleRow *, long>> all;
  flatten(rows(), -1, all);
  // The parent's index still holds, because the new row comes after it in display order. Its
  // address is looked up again.
  LXRuleRow *added = parent >= 0 ? &rowAtIndex(parent)->subrows.back() : &rows().back();
  // Stays -1 when the new row lies deeper than flatten goes; the delegate is then asked for
  // display values with row -1.
  index = -1;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].first == added) index = static_cast<long>(i);
  fillRow(*added, index, 0);
  rowsDidChange();
}

// Subrows are stored inside their row, so they go with it.
bool LXRuleEditor::removeRowAtIndex(long index) {
  std::vector<std::pair<LXRuleRow *, long>> all;
  flatten(rows(), -1, all);
  if (index < 0 || static_cast<size_t>(index) >= all.size()) return false;
  auto [row, parent] = all[static_cast<size_t>(index)];
  std::vector<LXRuleRow> &list = parent >= 0 ? all[static_cast<size_t>(parent)].first->subrows : rows();
  // The last top-level row stays unless m_canRemoveAllRows is set. A list of subrows may become
  // empty.
  if (parent < 0 && list.size() == 1 && !m_canRemoveAllRows) return false;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (&*it == row) {
      // Erasing shifts the later siblings, so neither `row` nor `all` may be used after this.
      list.erase(it);
      break;
    }
  rowsDidChange();
  return true;
}

// A column equal to the number of criteria extends the chain by one. childIndex counts separators,
// though choosing one fails and leaves the row as it was.
bool LXRuleEditor::selectCriterion(long index, size_t column, size_t childIndex) {
  LXRuleRow *row = rowAtIndex(index);
  if (!row || !m_delegate || column > row->criteria.size()) return false;
  LXRulePtr parent = column == 0 ? nullptr : row->criteria[column - 1];
  LXRulePtr child = m_delegate->childForCriterion(parent, childIndex, row->rowType);
  if (!child || isSeparator(child)) return false;
  // The criteria after this column descend from the old choice and cannot stay. With three
  // criteria and column 1, the first is kept, the second replaced, and fillRow rebuilds from the
  // third.
  row->criteria.resize(column);
  row->criteria.push_back(child);
  row->displayValues.resize(std::min(row->displayValues.size(), column));
  row->displayValues.push_back(m_delegate->displayValueForCriterion(child, index));
  fillRow(*row, index, column + 1);
  rowsDidChange();
  return true;
}

// The chosen criteria stay; their display values are all asked for anew, and nothing is copied
// from the old ones.
void LXRuleEditor::reloadCriteria() {
  if (!m_delegate) return;
  std::vector<std::pair<LXRuleRow *, long>> all;
  flatten(rows(), -1, all);
  for (size_t i = 0; i < all.size(); ++i) {
    LXRuleRow &row = *all[i].first;
    std::vector<LXRuleDisplayValue> values;
    for (const auto &c : row.criteria) values.push_back(m_delegate->displayValueForCriterion(c, static_cast<long>(i)));
    row.displayValues = std::move(values);
  }
  rowsDidChange();
}

void LXRuleEditor::rowsDidChange() {
  if (m_delegate) m_delegate->ruleEditorRowsDidChange();
}

// `index` is a running counter that follows the same order as flatten, so the delegate receives
// each row's display index. A row that is not complete gives no predicate.
std::optional<ZvPredicate> LXRuleEditor::predicateOf(LXRuleRow &row, long &index) {
  long self = index++;
  // Each criterion contributes some parts of the comparison. In the part-of-speech template the
  // attribute carries the left expression, "is" the operator and the chosen name the right
  // expression.
  LXRulePredicateParts parts;
  if (m_delegate)
    for (size_t i = 0; i < row.criteria.size(); ++i)
      parts.mergeFrom(m_delegate->predicatePartsForCriterion(
          row.criteria[i], i < row.displayValues.size() ? row.displayValues[i] : LXRuleDisplayValue(), self));
  if (row.rowType == 1) {
    std::vector<ZvPredicate> subs;
    for (auto &s : row.subrows)
      if (auto p = predicateOf(s, index)) subs.push_back(*p);
    // Incomplete subrows are left out, and a compound row with none left gives nothing rather than
    // an empty compound.
    if (subs.empty()) return std::nullopt;
    int type = parts.compoundType.value_or(kZvAnd);
    if (type == kZvNot) return ZvPredicate::compound(kZvNot, std::move(subs));
    // Any type other than Or or Not is treated as And.
    return ZvPredicate::compound(type == kZvOr ? kZvOr : kZvAnd, std::move(subs));
  }
  // Subrows of a simple row add nothing to the predicate but must still be counted. With a simple
  // row at 0 that has one subrow, the next row is 2, not 1.
  for (auto &s : row.subrows) (void)predicateOf(s, index);
  if (!parts.left || !parts.right || !parts.operatorType) return std::nullopt;
  return ZvPredicate::comparison(*parts.left, *parts.right, *parts.operatorType, parts.options.value_or(0),
                                 parts.modifier.value_or(kZvDirect));
}

std::optional<ZvPredicate> LXRuleEditor::predicateForRow(long index) {
  std::vector<std::pair<LXRuleRow *, long>> all;
  flatten(rows(), -1, all);
  if (index < 0 || static_cast<size_t>(index) >= all.size()) return std::nullopt;
  // Starting at the row's own index gives its subrows the same numbers as a walk of the whole
  // editor.
  long i = index;
  return predicateOf(*all[static_cast<size_t>(index)].first, i);
}

std::optional<ZvPredicate> LXRuleEditor::predicate() {
  std::vector<ZvPredicate> top;
  long index = 0;
  for (auto &r : rows())
    if (auto p = predicateOf(r, index)) top.push_back(*p);
  if (top.empty()) return std::nullopt;
  // A single predicate is returned bare; only two or more are joined with And.
  if (top.size() == 1) return top.front();
  return ZvPredicate::andOf(std::move(top));
}

// ---- LXRuleEditorDelegate

namespace {

// One table serves every delegate in the process, so a reload by one replaces the templates for
// all.
std::map<std::string, LXRulePtr> &templateTable() {
  static std::map<std::string, LXRulePtr> table;
  return table;
}

ZvPlistValue intParts(std::initializer_list<std::pair<const char *, ZvPlistValue>> entries) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  for (const auto &[k, v] : entries) d.set(k, v);
  return d;
}

}  // namespace

LXRuleEditorDelegate::LXRuleEditorDelegate(uint16_t dicType) : m_dicType(dicType) {}

// simples() filters by dictionary type, so a change drops the cached list. Rows already in the
// editor are not touched.
void LXRuleEditorDelegate::setDicType(uint16_t type) {
  if (type == m_dicType) return;
  m_dicType = type;
  m_simples.clear();
  m_haveSimples = false;
}

// The table is emptied first, so if searchRowTemplate.plist cannot be read only the "Hinshi"
// template built below remains.
void LXRuleEditorDelegate::loadRowTemplate() {
  auto &table = templateTable();
  table.clear();
  ZvPlistValue plist;
  if (ZvPlistReadFile(LXResourceFolder() + "/searchRowTemplate.plist", &plist) && plist.dictionaryValue()) {
    for (const auto &[name, value] : *plist.dictionaryValue())
      if (auto rule = LXRule::ruleWithPropertyList(value)) table[name] = rule;
  }
  // The part-of-speech template: "actualHinshi" "is" one of "hinshiFilter".
  auto is = LXRule::ruleWithType(kLXRuleTypeValue, "is", {},
                                 intParts({{kLXRulePartOperatorType, ZvPlistValue::integer(kZvEqualTo)}}));
  // Tags run 100 for the attribute, 101 for "is", and from 102 on for the names in file order.
  // Separators use up a tag; entries without a string name do not.
  is->setTag(101);
  ZvPlistValue names;
  long tag = 102;
  if (ZvPlistReadFile(LXResourceFolder() + "/hinshiFilter.plist", &names) && names.arrayValue()) {
    for (const auto &entry : *names.arrayValue()) {
      const ZvPlistValue *n = entry.get("name");
      if (!n || !n->stringValue()) continue;
      const std::string &name = *n->stringValue();
      LXRulePtr child;
      if (name == "-") {
        child = LXRule::ruleWithType(kLXRuleTypeMenuItem, "-");
      } else {
        // An entry's own predicateParts take precedence. Otherwise the name becomes a quoted right
        // expression: 名詞 gives '名詞'.
        const ZvPlistValue *parts = entry.get("predicateParts");
        child = LXRule::ruleWithType(
            kLXRuleTypeValue, name, {},
            parts && parts->dictionaryValue()
                ? *parts
                : intParts({{kLXRulePartRightExpression, ZvPlistValue::string("'" + name + "'")}}));
      }
      child->setTag(tag++);
      is->addChild(child);
    }
  }
  auto hinshi = LXRule::ruleWithType(kLXRuleTypeAttribute, "actualHinshi", {is},
                                     intParts({{kLXRulePartLeftExpression, ZvPlistValue::string("value")}}));
  hinshi->setTag(100);
  // Stored last, so it replaces any "Hinshi" template read from the file.
  table["Hinshi"] = hinshi;
}

const std::map<std::string, LXRulePtr> &LXRuleEditorDelegate::rowTemplates() { return templateTable(); }

// Several keys may share a template, as "yomi" and "comment" share "String". A key not listed here
// is looked up under its own name.
std::string LXRuleEditorDelegate::templateRowTypeForSearchKey(const std::string &key) {
  if (key == "type") return "RecordType";
  if (key == "hyoki") return "Hyoki";
  if (key == "userSearchKeys") return "AnyStrings";
  if (key == "yomi" || key == "comment") return "String";
  if (key == "hinshi" || key == "actualHinshi") return "Hinshi";
  if (key == "date" || key == "dateObj") return "Date";
  return key;
}

const std::vector<LXRulePtr> &LXRuleEditorDelegate::compounds() {
  if (m_compounds.empty()) {
    for (auto [name, type] : {std::pair<const char *, int>{"All", kZvAnd}, {"Any", kZvOr}}) {
      auto following = LXRule::ruleWithType(kLXRuleTypeValue, "of the following are true");
      m_compounds.push_back(LXRule::ruleWithType(kLXRuleTypeValue, name, {following},
                                                 intParts({{kLXRulePartCompoundType, ZvPlistValue::integer(type)}})));
    }
  }
  return m_compounds;
}

const std::vector<LXRulePtr> &LXRuleEditorDelegate::simples() {
  if (!m_haveSimples) {
    loadRowTemplate();
    m_simples.clear();
    for (const auto &key : LXRule::searchKeys()) {
      // Dictionary types 3 and 6 are not offered the "type" and "date" keys.
      if ((m_dicType == 3 || m_dicType == 6) && (key == "type" || key == "date")) continue;
      if (key == "-") {
        m_simples.push_back(LXRule::ruleWithType(kLXRuleTypeMenuItem, "-"));
        continue;
      }
      auto it = templateTable().find(templateRowTypeForSearchKey(key));
      // The key becomes the rule's value, which keeps keys that share a template apart. A key
      // without a template is left out.
      if (it != templateTable().end()) m_simples.push_back(it->second->ruleWithNewValue(key));
    }
    // A flag rather than a test for emptiness, so a list that turns out empty is not reloaded on
    // every call.
    m_haveSimples = true;
  }
  return m_simples;
}

// The editor keeps pointers to this object and to m_rows, so the delegate must live as long as the
// editor uses them.
void LXRuleEditorDelegate::setRuleEditor(LXRuleEditor *editor) {
  m_ruleEditor = editor;
  if (editor) {
    editor->setDelegate(this);
    editor->bindRows(&m_rows);
  }
}

void LXRuleEditorDelegate::addRow(int rowType) {
  if (m_ruleEditor) m_ruleEditor->addRow(rowType);
}

void LXRuleEditorDelegate::reloadCriteria() {
  if (m_ruleEditor) m_ruleEditor->reloadCriteria();
}

// A null criterion asks for the top level. The count must agree with childForCriterion, since
// fillRow walks the indexes below it.
size_t LXRuleEditorDelegate::numberOfChildrenForCriterion(const LXRulePtr &criterion, int rowType) {
  if (criterion) return criterion->numberOfChildren();
  return rowType == 1 ? compounds().size() : simples().size();
}

LXRulePtr LXRuleEditorDelegate::childForCriterion(const LXRulePtr &criterion, size_t index, int rowType) {
  if (criterion) return criterion->childAtIndex(static_cast<long>(index));
  const auto &list = rowType == 1 ? compounds() : simples();
  return index < list.size() ? list[index] : nullptr;
}

LXRuleDisplayValue LXRuleEditorDelegate::displayValueForCriterion(const LXRulePtr &criterion, long row) {
  return criterion ? criterion->displayValueForRuleEditor(m_ruleEditor, row) : LXRuleDisplayValue();
}

LXRulePredicateParts LXRuleEditorDelegate::predicatePartsForCriterion(const LXRulePtr &criterion,
                                                                      const LXRuleDisplayValue &displayValue,
                                                                      long row) {
  return criterion ? criterion->predicatePartsForDisplayValue(displayValue, m_ruleEditor, row) : LXRulePredicateParts();
}

// Here m_delegate is a callback, unlike the editor's member of that name, which is this object.
void LXRuleEditorDelegate::ruleEditorRowsDidChange() {
  if (m_delegate) m_delegate();
}

// Rules are stored by their criterion value, not as whole rules; restoreRow finds them again by
// that value.
ZvPlistValue LXRuleEditorDelegate::dictionaryForPredicateRow(const LXRuleRow &row) const {
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("rowType", ZvPlistValue::integer(row.rowType));
  ZvPlistValue::Array criteria, values, subrows;
  // A null criterion still takes a slot, so positions in criteria and displayValues stay matched.
  for (const auto &c : row.criteria) criteria.push_back(c ? c->criterion() : ZvPlistValue::string(""));
  for (const auto &v : row.displayValues) {
    switch (v.kind) {
      case LXRuleDisplayValue::Kind::TextField:
        values.push_back(ZvPlistValue::string(LXUTF8(v.control ? v.control->text : u"")));
        break;
      case LXRuleDisplayValue::Kind::DatePicker:
        values.push_back(ZvPlistValue::date(v.control ? v.control->date : 0));
        break;
      default: values.push_back(ZvPlistValue::string(LXUTF8(v.title))); break;
    }
  }
  for (const auto &s : row.subrows) subrows.push_back(dictionaryForPredicateRow(s));
  d.set("criteria", ZvPlistValue::array(std::move(criteria)));
  d.set("displayValues", ZvPlistValue::array(std::move(values)));
  d.set("subrows", ZvPlistValue::array(std::move(subrows)));
  return d;
}

LXRulePtr LXRuleEditorDelegate::ruleForValue(const ZvPlistValue &criterion, const std::vector<LXRulePtr> &rules) {
  for (const auto &r : rules)
    if (r && sameCriterion(r->criterion(), criterion)) return r;
  return nullptr;
}

std::optional<LXRuleRow> LXRuleEditorDelegate::predicateRowFromDictionary(const ZvPlistValue &dictionary) {
  return restoreRow(dictionary, 0);
}

// Follows the stored values down from the top-level list, looking for each among the children of
// the rule before it. A missing or mistyped rowType, criteria or displayValues gives no row, as
// does nesting beyond kMaxRowDepth.
std::optional<LXRuleRow> LXRuleEditorDelegate::restoreRow(const ZvPlistValue &d, size_t depth) {
  const ZvPlistValue *type = d.get("rowType");
  const ZvPlistValue *criteria = d.get("criteria");
  const ZvPlistValue *values = d.get("displayValues");
  int64_t rowType = 0;
  if (depth > kMaxRowDepth || !type || !type->integerValue(&rowType) || !criteria || !criteria->arrayValue() ||
      !values || !values->arrayValue())
    return std::nullopt;
  LXRuleRow row;
  row.rowType = rowType == 1 ? 1 : 0;
  const std::vector<LXRulePtr> *choices = row.rowType == 1 ? &compounds() : &simples();
  const auto &stored = *criteria->arrayValue();
  const auto &shown = *values->arrayValue();
  for (size_t i = 0; i < stored.size(); ++i) {
    LXRulePtr rule = ruleForValue(stored[i], *choices);
    if (!rule) break;  // the rest of the stored row is not restored
    // The row is not in an editor yet, so there is neither an editor nor a row index to pass.
    LXRuleDisplayValue dv = rule->displayValueForRuleEditor(nullptr, -1);
    if (dv.control && i < shown.size()) {
      const ZvPlistValue &v = shown[i];
      double n = 0;
      if (dv.control->kind == LXRuleControl::Kind::TextField) {
        if (v.stringValue()) dv.control->text = LXUTF16(*v.stringValue());
        else if (v.type() != ZvPlistValue::Type::Boolean && v.numberValue(&n)) {
          // Fifteen significant digits turn 3.0 into "3" and 0.1 into "0.1". The longest results,
          // such as -1.23456789012345e-308, have 22 characters.
          char buf[64];
          std::snprintf(buf, sizeof buf, "%.15g", n);
          dv.control->text = LXUTF16(buf);
        }
      } else if (v.type() == ZvPlistValue::Type::Date) {
        dv.control->date = v.dateValue();
      }
    }
    row.criteria.push_back(rule);
    row.displayValues.push_back(dv);
    // The list belongs to the rule, which row.criteria now keeps alive.
    choices = &rule->children();
  }
  // A subrow that cannot be restored is dropped without affecting its siblings.
  if (const ZvPlistValue *subs = d.get("subrows"); subs && subs->arrayValue())
    for (const auto &s : *subs->arrayValue())
      if (auto r = restoreRow(s, depth + 1)) row.subrows.push_back(*r);
  return row;
}

// The editor joins top-level rows with And; this exchanges that connective for m_compoundType,
// where 0 is Not, 1 And and 2 Or. With at most one row there is nothing to join, so a compound
// belonging to that row is left alone.
std::optional<ZvPredicate> LXRuleEditorDelegate::predicate() {
  if (!m_ruleEditor) return std::nullopt;
  auto p = m_ruleEditor->predicate();
  if (!p || p->kind() != ZvPredicate::Kind::Compound || static_cast<unsigned>(p->compoundType()) == m_compoundType ||
      m_rows.size() <= 1)
    return p;
  switch (m_compoundType) {
    case 1: return ZvPredicate::andOf(p->subpredicates());
    case 2: return ZvPredicate::orOf(p->subpredicates());
    // Not wraps the whole predicate, giving not (a and b), while the other cases rejoin the parts.
    case 0: return ZvPredicate::notOf(*p);
    default: return p;
  }
}
