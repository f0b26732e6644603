// Rules, their display values and predicate parts, the date functions and the record as
// the object of a predicate.
#include "LXRule.h"

#include <unicode/calendar.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "LXSupport.h"
#include "ZvLog.h"

namespace {

// Times here count seconds from this reference date, while ICU counts milliseconds from 1970, so
// each crossing adds or subtracts this offset and scales by 1000: time 0 goes to ICU as
// 978307200000.
constexpr double kReferenceOffset = 978307200.0;  // 2001-01-01 UTC in Unix seconds

// The function-local static is built on first use, so it does not depend on the initialization
// order of other files. An empty function means the system clock.
std::function<double()> &clockOverride() {
  static std::function<double()> clock;
  return clock;
}

std::u16string u16(const std::string &s) { return LXUTF16(s); }

// A calendar of the current zone and locale set to t; none when ICU cannot make one.
std::unique_ptr<icu::Calendar> calendarAt(double t) {
  // ICU functions return at once when handed a status that already holds a failure, so it has to
  // start as U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(status));
  if (U_FAILURE(status) || !cal) return nullptr;
  cal->setTime((t + kReferenceOffset) * 1000.0, status);
  if (U_FAILURE(status)) return nullptr;
  return cal;
}

// Clears *ok on failure and never sets it, so a caller can chain several calls and test the flag
// once at the end. The returned number means nothing when *ok is false.
double secondsOf(icu::Calendar &cal, bool *ok) {
  UErrorCode status = U_ZERO_ERROR;
  UDate d = cal.getTime(status);
  if (U_FAILURE(status)) *ok = false;
  return d / 1000.0 - kReferenceOffset;
}

// Start of the unit (UCAL_DATE day, UCAL_WEEK_OF_YEAR, UCAL_MONTH, UCAL_YEAR) holding t and
// its length.
bool rangeOfUnit(UCalendarDateFields unit, double t, double *start, double *length) {
  auto cal = calendarAt(t);
  if (!cal) return false;
  UErrorCode status = U_ZERO_ERROR;
  // Back to midnight by adding, so that a day starting at 01:00 (DST) is handled by ICU.
  cal->set(UCAL_HOUR_OF_DAY, 0);
  cal->set(UCAL_MINUTE, 0);
  cal->set(UCAL_SECOND, 0);
  cal->set(UCAL_MILLISECOND, 0);
  // Steps back to the locale's first day of the week; adding 7 keeps the remainder from going
  // negative. With weeks starting on Monday (2), a Wednesday (4) goes back (4 - 2 + 7) % 7 = 2
  // days and a Sunday (1) goes back 6.
  if (unit == UCAL_WEEK_OF_YEAR) {
    int32_t dow = cal->get(UCAL_DAY_OF_WEEK, status);
    int32_t back = (dow - static_cast<int32_t>(cal->getFirstDayOfWeek(status)) + 7) % 7;
    cal->add(UCAL_DATE, -back, status);
  } else if (unit == UCAL_MONTH) {
    cal->set(UCAL_DATE, 1);
  } else if (unit == UCAL_YEAR) {
    cal->set(UCAL_DAY_OF_YEAR, 1);
  }
  bool ok = U_SUCCESS(status);
  double s = secondsOf(*cal, &ok);
  // The end is found by calendar arithmetic and not by a fixed number of seconds, so months and
  // years get their real length and a day with a clock change comes out as 23 or 25 hours. A week
  // is added as 7 dates.
  cal->add(unit == UCAL_WEEK_OF_YEAR ? UCAL_DATE : unit, unit == UCAL_WEEK_OF_YEAR ? 7 : 1, status);
  double e = secondsOf(*cal, &ok);
  // The outputs are written only past this check, so on failure the caller's variables keep their
  // old values. The comparison is negated so that a NaN fails as well.
  if (!ok || U_FAILURE(status) || !(e > s)) return false;
  *start = s;
  *length = e - s;
  return true;
}

// The form in which date ranges travel through predicates: an array of exactly two numbers, start
// then end.
ZvPValue pair(double a, double b) { return ZvPValue::fromArray({ZvPValue::fromNumber(a), ZvPValue::fromNumber(b)}); }

ZvPValue arrayOf(const std::vector<std::u16string> &v) {
  std::vector<ZvPValue> out;
  for (const auto &s : v) out.push_back(ZvPValue::fromString(s));
  return ZvPValue::fromArray(std::move(out));
}

// An absent text becomes a null value, which keeps it distinct from a text that is present but
// empty.
ZvPValue text(const LXRecord::Text &t) { return t ? ZvPValue::fromString(*t) : ZvPValue::null(); }

// The fixed table of functions a predicate may call, holding a single entry. find returns a
// pointer to a member, so the table must outlive its users; LXPredicateFunctions keeps it in a
// static for that reason.
class Functions : public ZvPredicateFunctions {
 public:
  Function within = [](const std::vector<ZvPValue> &args) {
    return LXFilterDate::within(args.size() > 0 ? args[0] : ZvPValue(), args.size() > 1 ? args[1] : ZvPValue());
  };
  const Function *find(const std::string &className, const std::string &method) const override {
    return className == "LXFilterDate" && method == "within:unit:" ? &within : nullptr;
  }
};

// The transform methods a rule answers, by name.
std::optional<ZvPValue> transformed(const std::string &name, const ZvPValue &v) {
  if (name == "rangeOfDay:") return LXRule::rangeOfDay(v);
  // No result means the name is unknown, and the caller then keeps the value it read.
  return std::nullopt;
}

const ZvPlistValue *part(const ZvPlistValue &parts, const char *key) { return parts.get(key); }

std::optional<int> intPart(const ZvPlistValue &parts, const char *key) {
  const ZvPlistValue *v = part(parts, key);
  int64_t n = 0;
  // The range is tested before the cast, so a number such as 3000000000 counts as absent and does
  // not wrap to another int.
  if (!v || !v->integerValue(&n) || n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return static_cast<int>(n);
}

// Converts scalars only. Arrays, dictionaries and the remaining types give no value;
// expressionForDisplayValue takes strings and arrays itself before it comes here.
std::optional<ZvPValue> fromPlist(const ZvPlistValue &v, int depth = 0) {
  if (depth > 32) return std::nullopt;
  switch (v.type()) {
    case ZvPlistValue::Type::Boolean: {
      double n = 0;
      v.numberValue(&n);
      return ZvPValue::fromBool(n != 0);
    }
    case ZvPlistValue::Type::Integer:
    case ZvPlistValue::Type::Real: {
      double n = 0;
      v.numberValue(&n);
      return ZvPValue::fromNumber(n);
    }
    // Dates become plain numbers, so they can be compared with the numeric range pairs.
    case ZvPlistValue::Type::Date: return ZvPValue::fromNumber(v.dateValue());
    case ZvPlistValue::Type::String: return ZvPValue::fromString(u16(*v.stringValue()));
    default: return std::nullopt;
  }
}

// A display value as a value: a string's or menu item's title, a control's text.
ZvPValue displayObject(const LXRuleDisplayValue &dv) {
  switch (dv.kind) {
    case LXRuleDisplayValue::Kind::String:
    case LXRuleDisplayValue::Kind::MenuItem: return ZvPValue::fromString(dv.title);
    // Without a control there is nothing to read, and the result is a default value instead of an
    // empty string.
    case LXRuleDisplayValue::Kind::TextField: return dv.control ? ZvPValue::fromString(dv.control->text) : ZvPValue();
    case LXRuleDisplayValue::Kind::DatePicker: return dv.control ? ZvPValue::fromNumber(dv.control->date) : ZvPValue();
    default: return ZvPValue();
  }
}

// Only a is lowered, so b must be given in lower case: "Days" matches "days", but a b of "Days"
// would match nothing.
bool equalsIgnoringCase(const std::string &a, const char *b) {
  size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

}  // namespace

// ---- clock, record keys, fixed function table

double LXRuleNow() {
  // An installed clock takes precedence over the system clock, and everything here that needs the
  // current time asks this function, so one override moves all the ranges together.
  if (clockOverride()) return clockOverride()();
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count() - kReferenceOffset;
}

// Passing an empty function brings the system clock back.
void LXRuleSetClockForTesting(std::function<double()> clock) { clockOverride() = std::move(clock); }

// Stored fields are looked up first and the derived keys after them, so a name that fieldForKey
// knows never reaches the comparisons below. Fields other than the type come back as strings, the
// type as a number.
ZvPValue LXRecordPredicateObject::valueForKeyPath(const std::string &key) const {
  if (auto field = LXRecord::fieldForKey(key)) {
    const auto v = m_record.storedValue(*field);
    if (*field != LXRecord::kTypeField) return v ? ZvPValue::fromString(std::u16string(*v)) : ZvPValue::null();
    // The leading decimal digits of the stored text; none when it does not start with one.
    if (!v || v->empty() || (*v)[0] < u'0' || (*v)[0] > u'9') return ZvPValue();
    return ZvPValue::fromNumber(m_record.type());
  }
  if (key == "actualHinshi") return text(m_record.actualHinshi());
  if (key == "displayHinshi") return text(m_record.displayHinshi());
  if (key == "normalizedYomi") return ZvPValue::fromString(m_record.normalizedYomi());
  if (key == "userSearchKeys") return arrayOf(m_record.userSearchKeys());
  if (key == "hinshiSearchKeys") return arrayOf(m_record.hinshiSearchKeys());
  if (key == "date" || key == "dateObj" || key == "timeIntervalSinceReferenceDate")
    return ZvPValue::fromNumber(m_record.dateObj());
  if (key == "formattedDate") return text(m_record.formattedDate());
  // An unknown key gives a default value and no error.
  return ZvPValue();
}

const ZvPredicateFunctions &LXPredicateFunctions() {
  // Built once on first call and kept until the program ends, so function pointers obtained from
  // find stay valid.
  static const Functions functions;
  return functions;
}

// Gives the range from midnight k units ago up to the current moment. With 3 and "days" at 15:00
// on 10 May it runs from 7 May 00:00 to 10 May 15:00. Failures give an empty array, not a pair.
ZvPValue LXFilterDate::within(const ZvPValue &count, const ZvPValue &unitValue) {
  double n = 0;
  if (count.type == ZvPValue::Type::Number || count.type == ZvPValue::Type::Boolean) {
    n = count.type == ZvPValue::Type::Number ? count.number : (count.boolean ? 1 : 0);
  } else if (count.type == ZvPValue::Type::String) {
    std::string s = LXUTF8(count.string);
    // atof reads the leading number and gives 0 for text without one, so such text means a range
    // starting at today's midnight.
    n = std::atof(s.c_str());
  } else {
    return ZvPValue::fromArray({});
  }
  // This bound has to come before the cast: converting an infinite or too large double to int32_t
  // is undefined, and the limit also keeps -7 * k within range, at 7000000 at most.
  if (!std::isfinite(n) || std::fabs(n) > 1e6) return ZvPValue::fromArray({});
  // Fractions are cut toward zero, so 2.9 counts as 2.
  int32_t k = static_cast<int32_t>(n);
  std::string unit = unitValue.type == ZvPValue::Type::String ? LXUTF8(unitValue.string) : std::string();
  double now = LXRuleNow();
  auto cal = calendarAt(now);
  if (!cal) return ZvPValue::fromArray({});
  cal->set(UCAL_HOUR_OF_DAY, 0);
  cal->set(UCAL_MINUTE, 0);
  cal->set(UCAL_SECOND, 0);
  cal->set(UCAL_MILLISECOND, 0);
  UErrorCode status = U_ZERO_ERROR;
  // The calendar does the shifting, so a month back from 31 March lands on the last day of
  // February. A unit that matches none of the four shifts nothing and leaves the start at today's
  // midnight.
  if (equalsIgnoringCase(unit, "days")) cal->add(UCAL_DATE, -k, status);
  else if (equalsIgnoringCase(unit, "weeks")) cal->add(UCAL_DATE, -7 * k, status);
  else if (equalsIgnoringCase(unit, "months")) cal->add(UCAL_MONTH, -k, status);
  else if (equalsIgnoringCase(unit, "years")) cal->add(UCAL_YEAR, -k, status);
  bool ok = U_SUCCESS(status);
  double start = secondsOf(*cal, &ok);
  if (!ok) return ZvPValue::fromArray({});
  return pair(start, now);
}

// ---- LXRule

LXRulePtr LXRule::ruleWithType(const std::string &type, const std::string &value, std::vector<LXRulePtr> children,
                               ZvPlistValue predicateParts) {
  auto r = std::make_shared<LXRule>();
  r->setType(type);
  r->m_value = value;
  for (auto &c : children) r->addChild(c);
  // Goes through the setter, so parts that are not a dictionary end up as an empty one.
  r->setPredicateParts(predicateParts);
  return r;
}

void LXRule::setPredicateParts(const ZvPlistValue &p) {
  // Keeps m_parts a dictionary whatever is passed in, so the key lookups elsewhere need no type
  // check of their own.
  m_parts = p.type() == ZvPlistValue::Type::Dictionary ? p : ZvPlistValue::dictionary();
}

// Builds the whole tree by calling itself for each entry of "criteria". Only a plist that is not a
// dictionary gives null; a missing or non-string type or value is read as an empty string.
LXRulePtr LXRule::ruleWithPropertyList(const ZvPlistValue &plist) {
  if (plist.type() != ZvPlistValue::Type::Dictionary) return nullptr;
  auto str = [&](const char *k) {
    const ZvPlistValue *v = plist.get(k);
    return v && v->stringValue() ? *v->stringValue() : std::string();
  };
  auto r = ruleWithType(str("type"), str("value"));
  if (const ZvPlistValue *p = plist.get("predicateParts")) r->setPredicateParts(*p);
  if (const ZvPlistValue *c = plist.get("criteria"); c && c->arrayValue())
    for (const auto &child : *c->arrayValue()) r->addChild(ruleWithPropertyList(child));
  int64_t tag = 0;
  // Without an integer tag the rule keeps its initial one.
  if (const ZvPlistValue *t = plist.get("tag"); t && t->integerValue(&tag)) r->m_tag = static_cast<long>(tag);
  return r;
}

// The counterpart of ruleWithPropertyList, using the same keys, so a key added to one must be
// added to the other.
ZvPlistValue LXRule::propertyList() const {
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("type", ZvPlistValue::string(m_type));
  d.set("value", ZvPlistValue::string(m_value));
  d.set("predicateParts", m_parts);
  ZvPlistValue::Array children;
  for (const auto &c : m_children) children.push_back(c->propertyList());
  d.set("criteria", ZvPlistValue::array(std::move(children)));
  // Tag 0 stands for no tag and is left out.
  if (m_tag != 0) d.set("tag", ZvPlistValue::integer(m_tag));
  return d;
}

// A nonzero tag identifies the rule ahead of its value.
ZvPlistValue LXRule::criterion() const {
  return m_tag != 0 ? ZvPlistValue::integer(m_tag) : ZvPlistValue::string(m_value);
}

// The sign is tested before the cast, since -1 as size_t would be a huge index. Out of range gives
// null.
LXRulePtr LXRule::childAtIndex(long index) const {
  return index >= 0 && static_cast<size_t>(index) < m_children.size() ? m_children[static_cast<size_t>(index)]
                                                                      : nullptr;
}

LXRulePtr LXRule::copy() const { return std::make_shared<LXRule>(*this); }

// The change is made on a copy, so this rule keeps its value for others that hold it.
LXRulePtr LXRule::ruleWithNewValue(const std::string &value) const {
  auto r = copy();
  r->m_value = value;
  return r;
}

// Neither the tag nor the children count: two rules that differ only in those are equal.
bool LXRule::isEqual(const LXRule &o) const { return m_type == o.m_type && m_value == o.m_value && m_parts == o.m_parts; }

// Types not named here, attributes and plain values among them, are shown as strings.
LXRuleDisplayValue::Kind LXRule::displayValueClass() const {
  if (m_type == kLXRuleTypeMenuItem) return LXRuleDisplayValue::Kind::MenuItem;
  if (m_type == kLXRuleTypeTextField || m_type == kLXRuleTypeNumberField) return LXRuleDisplayValue::Kind::TextField;
  if (m_type == kLXRuleTypeDatePicker) return LXRuleDisplayValue::Kind::DatePicker;
  return LXRuleDisplayValue::Kind::String;
}

LXRuleDisplayValue LXRule::displayValueForRuleEditor(LXRuleEditor *editor, long row) const {
  LXRuleDisplayValue dv;
  dv.kind = displayValueClass();
  if (dv.kind == LXRuleDisplayValue::Kind::String) {
    dv.title = u16(m_value);
    return dv;
  }
  if (dv.kind == LXRuleDisplayValue::Kind::MenuItem) {
    dv.title = u16(m_value);
    // A menu item whose value is a lone hyphen is shown as a separator.
    dv.separator = m_value == "-";
    return dv;
  }
  // A control already in the row with this tag and class keeps its value.
  if (editor && row >= 0 && m_tag != 0) {
    // Reuse keeps what the user has typed or picked when the row is built again. The match needs a
    // nonzero tag, because with 0 two different controls could not be told apart.
    if (LXRuleRow *r = editor->rowAtIndex(row)) {
      for (const auto &shown : r->displayValues)
        if (shown.control && shown.kind == dv.kind && shown.control->tag == m_tag) {
          // The action holds a bare pointer to the editor, so the editor must outlive the control.
          // An action already present is kept.
          if (!shown.control->action) shown.control->action = [editor] { editor->reloadCriteria(); };
          return shown;
        }
    }
  }
  auto control = std::make_shared<LXRuleControl>();
  control->tag = m_tag;
  if (editor) control->action = [editor] { editor->reloadCriteria(); };
  if (dv.kind == LXRuleDisplayValue::Kind::TextField) {
    control->kind = LXRuleControl::Kind::TextField;
    control->width = m_type == kLXRuleTypeNumberField ? 40 : 100;
  } else {
    control->kind = LXRuleControl::Kind::DatePicker;
    // A new date picker starts at the beginning of today. rangeOfDay answers with a pair even on
    // failure, in which case the date is 0.
    auto day = rangeOfDay(ZvPValue::fromNumber(LXRuleNow()));
    control->date = day.array.empty() ? 0 : day.array[0].number;
    control->width = 100;
  }
  dv.control = control;
  return dv;
}

// Parts that p leaves unset do not erase those already here. When rules are merged in turn, the
// later one wins for each part it sets: an operator from the first survives unless a second brings
// its own.
void LXRulePredicateParts::mergeFrom(const LXRulePredicateParts &p) {
  if (p.compoundType) compoundType = p.compoundType;
  if (p.operatorType) operatorType = p.operatorType;
  if (p.options) options = p.options;
  if (p.modifier) modifier = p.modifier;
  if (p.customSelector) customSelector = p.customSelector;
  if (p.left) left = p.left;
  if (p.right) right = p.right;
}

LXRulePredicateParts LXRule::predicatePartsForDisplayValue(const LXRuleDisplayValue &displayValue,
                                                           LXRuleEditor *editor, long row) const {
  LXRulePredicateParts parts;
  LXRuleRow *shown = editor && row >= 0 ? editor->rowAtIndex(row) : nullptr;
  // A row of type 1 contributes its compound type and nothing else, so the comparison parts below
  // are skipped.
  if (shown && shown->rowType == 1) {
    parts.compoundType = intPart(m_parts, kLXRulePartCompoundType);
    return parts;
  }
  parts.operatorType = intPart(m_parts, kLXRulePartOperatorType);
  parts.options = intPart(m_parts, kLXRulePartOptions);
  parts.modifier = intPart(m_parts, kLXRulePartComparisonModifier);
  if (const ZvPlistValue *s = part(m_parts, kLXRulePartCustomSelector); s && s->stringValue())
    parts.customSelector = *s->stringValue();
  // The one transform applies to both the left and the right expression.
  std::string transform;
  if (const ZvPlistValue *t = part(m_parts, kLXRuleEditorPredicateValueTransformSelector); t && t->stringValue())
    transform = *t->stringValue();
  if (const ZvPlistValue *l = part(m_parts, kLXRulePartLeftExpression))
    parts.left = expressionForDisplayValue(displayValue, *l, transform);
  if (const ZvPlistValue *r = part(m_parts, kLXRulePartRightExpression))
    parts.right = expressionForDisplayValue(displayValue, *r, transform);

  // The mode replaces the right expression set above by one gathered from several rules of the
  // row. That needs the row itself, so without one the parts are returned as they stand.
  const ZvPlistValue *mode = part(m_parts, kLXRuleEditorPredicateRightExpression);
  if (!mode || !mode->stringValue() || !shown) return parts;
  // The rules from this one to the end of the row that carry an element.
  auto collect = [&](const char *key, const char *transformerKey) {
    std::vector<ZvExpression> out;
    bool started = false;
    for (size_t i = 0; i < shown->criteria.size(); ++i) {
      const LXRule *rule = shown->criteria[i].get();
      // The start is found by pointer, not by isEqual, so this rule must be the very object held
      // in the row; called on a copy, it collects nothing.
      if (rule == this) started = true;
      if (!started || !rule) continue;
      const ZvPlistValue *d = rule->m_parts.get(key);
      if (!d) continue;
      std::string tr;
      if (const ZvPlistValue *t = rule->m_parts.get(transformerKey); t && t->stringValue()) tr = *t->stringValue();
      // Criteria and display values run in parallel by index. A rule beyond the end of the display
      // values gets an empty one.
      LXRuleDisplayValue own = i < shown->displayValues.size() ? shown->displayValues[i] : LXRuleDisplayValue();
      // Rules that give no expression are skipped, so the elements or arguments after them move up
      // one place.
      if (auto e = rule->expressionForDisplayValue(own, *d, tr)) out.push_back(*e);
    }
    return out;
  };
  if (*mode->stringValue() == kLXRuleEditorPredicateValues) {
    parts.right = ZvExpression::aggregate(collect(kLXRuleEditorPredicateValue, kLXRuleEditorPredicateValueTransformer));
  } else if (*mode->stringValue() == kLXRuleEditorPredicateFunction) {
    // If the target or method is missing, or the table does not know the pair, the right
    // expression stays as it was set above. For LXFilterDate and within:unit: the collected
    // arguments are the count and the unit, in row order.
    const ZvPlistValue *target = part(m_parts, kLXRuleEditorPredicateFunctionTarget);
    const ZvPlistValue *method = part(m_parts, kLXRuleEditorPredicateFunctionSelector);
    // Only the classes and methods of the fixed table.
    if (target && target->stringValue() && method && method->stringValue() &&
        LXPredicateFunctions().find(*target->stringValue(), *method->stringValue()))
      parts.right = ZvExpression::function(ZvExpression::constant(ZvPValue::object(*target->stringValue())),
                                           *method->stringValue(),
                                           collect(kLXRuleEditorPredicateFunctionArgument,
                                                   kLXRuleEditorPredicateValueTransformer));
  }
  return parts;
}

std::optional<ZvExpression> LXRule::expressionForDisplayValue(const LXRuleDisplayValue &displayValue,
                                                              const ZvPlistValue &description,
                                                              const std::string &transform) const {
  // The kind of description decides: a string is a key path, an array becomes an aggregate built
  // element by element, and another scalar is a constant. Elements without an expression are
  // dropped from the aggregate.
  if (description.stringValue()) return expressionForDisplayValueKeyPath(displayValue, *description.stringValue(), transform);
  if (const ZvPlistValue::Array *a = description.arrayValue()) {
    std::vector<ZvExpression> elements;
    for (const auto &e : *a)
      if (auto x = expressionForDisplayValue(displayValue, e, transform)) elements.push_back(*x);
    return ZvExpression::aggregate(std::move(elements));
  }
  auto v = fromPlist(description);
  if (!v) return std::nullopt;
  return ZvExpression::constant(*v);
}

std::optional<ZvExpression> LXRule::expressionForDisplayValueKeyPath(const LXRuleDisplayValue &displayValue,
                                                                     const std::string &keyPath,
                                                                     const std::string &transform) const {
  // For an attribute, "value" stands for the rule's own value: with the value "yomi" it gives the
  // key path yomi. Other text is itself the key path.
  if (m_type == kLXRuleTypeAttribute) return ZvExpression::keyPath(keyPath == "value" ? m_value : keyPath);
  if (m_type == kLXRuleTypeValue || m_type == kLXRuleTypeMenuItem) {
    // The order of these tests matters, since the last one takes any text as a string constant.
    // "value" means what the row shows, and true, yes, false and no become booleans in any letter
    // case.
    if (keyPath == "value") return ZvExpression::constant(displayObject(displayValue));
    // "$TODAY" becomes the variable TODAY, the form in which predicateVariables names its entries.
    if (!keyPath.empty() && keyPath[0] == '$') return ZvExpression::variable(keyPath.substr(1));
    if (equalsIgnoringCase(keyPath, "true") || equalsIgnoringCase(keyPath, "yes"))
      return ZvExpression::constant(ZvPValue::fromBool(true));
    if (equalsIgnoringCase(keyPath, "false") || equalsIgnoringCase(keyPath, "no"))
      return ZvExpression::constant(ZvPValue::fromBool(false));
    // Quotes force a string: 'true' in quotes gives the text true and not a boolean. The size test
    // keeps a single quote mark from serving as both ends.
    if (keyPath.size() > 1 && keyPath.front() == '\'' && keyPath.back() == '\'')
      return ZvExpression::constant(ZvPValue::fromString(u16(keyPath.substr(1, keyPath.size() - 2))));
    return ZvExpression::constant(ZvPValue::fromString(u16(keyPath)));
  }
  if (m_type == kLXRuleTypeTextField || m_type == kLXRuleTypeNumberField || m_type == kLXRuleTypeDatePicker) {
    // Here "value" leads to m_value, which names the property to read from the control. With
    // m_value "integerValue" and the text "12.7" the result is 12.
    const std::string &path = keyPath == "value" ? m_value : keyPath;
    const LXRuleControl *c = displayValue.control.get();
    if (!c) return std::nullopt;
    try {
      ZvPValue read;
      if (path == "stringValue" || path == "objectValue") {
        read = c->kind == LXRuleControl::Kind::DatePicker ? ZvPValue::fromNumber(c->date) : ZvPValue::fromString(c->text);
      } else if (path == "integerValue" || path == "intValue") {
        read = ZvPValue::fromNumber(std::trunc(std::atof(LXUTF8(c->text).c_str())));
      } else if (path == "doubleValue" || path == "floatValue") {
        read = ZvPValue::fromNumber(std::atof(LXUTF8(c->text).c_str()));
      } else if (path == "dateValue" && c->kind == LXRuleControl::Kind::DatePicker) {
        ZvLog(ZvLogDebug, "LXRule", "timeInterval = %lf", c->date);
        read = ZvPValue::fromNumber(c->date);
      } else {
        // Caught below, so an undefined key ends as a warning and no expression, and nothing is
        // thrown to the caller.
        throw std::invalid_argument("undefined key " + path);
      }
      if (!transform.empty())
        if (auto t = transformed(transform, read)) read = *t;
      // The transform works on the value just read; with rangeOfDay: a picked date turns into the
      // pair of its day's bounds.
      return ZvExpression::constant(read);
    } catch (const std::exception &e) {
      ZvLog(ZvLogWarning, "LXRule", "-[expressionForDisplayValue:keyPath:valueTransformer:] %s", e.what());
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Always returns two numbers, with 0 and 0 for a value that is not a finite number or when the
// calendar fails, so callers can read the first element.
ZvPValue LXRule::rangeOfDay(const ZvPValue &date) {
  if (date.type != ZvPValue::Type::Number || !std::isfinite(date.number)) return pair(0, 0);
  double start = 0, length = 0;
  if (!rangeOfUnit(UCAL_DATE, date.number, &start, &length)) return pair(0, 0);
  // The end is the next day's start, so neighbouring days share that one instant.
  return pair(start, start + length);
}

const std::vector<std::string> &LXRule::searchKeys() {
  // The order is part of the result. The hyphen is no record key but the value that a menu item
  // shows as a separator.
  static const std::vector<std::string> keys{"type", "yomi", "hyoki", "actualHinshi", "comment", "date", "-",
                                             "userSearchKeys"};
  return keys;
}

std::map<std::string, ZvPValue> LXRule::predicateVariables() {
  std::map<std::string, ZvPValue> vars;
  // The clock is read once for all the variables, so a call made around midnight cannot mix ranges
  // of two different days.
  double now = LXRuleNow(), start = 0, length = 0;
  // A range that cannot be computed leaves its variables out of the map, so a caller must be ready
  // for a missing name.
  if (rangeOfUnit(UCAL_DATE, now, &start, &length)) {
    vars["TODAY"] = pair(start, start + length);
    vars["YESTERDAY"] = pair(start - 86400, start);
  }
  // The first day of the week comes from the locale, so the same moment can give a different range
  // elsewhere.
  if (rangeOfUnit(UCAL_WEEK_OF_YEAR, now, &start, &length)) vars["THIS_WEEK"] = pair(start, start + length);
  if (rangeOfUnit(UCAL_MONTH, now, &start, &length)) vars["THIS_MONTH"] = pair(start, start + length);
  if (rangeOfUnit(UCAL_YEAR, now, &start, &length)) vars["THIS_YEAR"] = pair(start, start + length);
  return vars;
}
