// Predicates over objects that answer values by key path: comparisons, and/or/not,
// expressions (constants, key paths, variables, aggregates, function calls), a parser for
// the usual predicate format text, the format text back, and an archive of our own.
//
// Values, expressions and predicates are plain values: copies are deep and a predicate may
// be evaluated from several threads at once as long as the object and the function table
// it is given are safe to read from them.
//
// Function expressions name a target class and a method; they are resolved only through
// the ZvPredicateFunctions table the caller hands in. A name the table does not know gives
// no expression when read from an archive and the null value when evaluated: nothing is
// ever made or called by name otherwise.
#ifndef ZV_PREDICATE_H
#define ZV_PREDICATE_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A value: null, Boolean, number, string, array, or an object known only by its class name
// (a function target).
struct ZvPValue {
  enum class Type { Null, Boolean, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::u16string string;         // String
  std::vector<ZvPValue> array;   // Array
  std::string objectClass;       // Object

  static ZvPValue null() { return {}; }
  static ZvPValue fromBool(bool b);
  static ZvPValue fromNumber(double n);
  static ZvPValue fromString(std::u16string s);
  static ZvPValue fromArray(std::vector<ZvPValue> a);
  static ZvPValue object(std::string className);

  bool isNull() const { return type == Type::Null; }
  friend bool operator==(const ZvPValue &a, const ZvPValue &b);
};

// The object a predicate is evaluated against.
class ZvPredicateObject {
 public:
  virtual ~ZvPredicateObject() = default;
  // The value at a key path; null for a path the object does not know.
  virtual ZvPValue valueForKeyPath(const std::string &keyPath) const = 0;
};

// The fixed table of function targets: a class name and a method name give a function of
// the evaluated arguments, or nothing.
class ZvPredicateFunctions {
 public:
  using Function = std::function<ZvPValue(const std::vector<ZvPValue> &arguments)>;
  virtual ~ZvPredicateFunctions() = default;
  virtual const Function *find(const std::string &className, const std::string &method) const = 0;
};

class ZvExpression {
 public:
  enum class Kind { None, Constant, KeyPath, Variable, Aggregate, Function, EvaluatedObject };

  ZvExpression() = default;
  static ZvExpression constant(ZvPValue v);
  static ZvExpression keyPath(std::string path);
  static ZvExpression variable(std::string name);
  static ZvExpression aggregate(std::vector<ZvExpression> elements);
  // target: usually a constant holding an object of the function's class.
  static ZvExpression function(ZvExpression target, std::string method, std::vector<ZvExpression> arguments);
  static ZvExpression evaluatedObject();

  Kind kind() const { return m_kind; }
  bool isNone() const { return m_kind == Kind::None; }
  const ZvPValue &constantValue() const { return m_value; }
  const std::string &name() const { return m_name; }  // key path, variable or method
  const std::vector<ZvExpression> &elements() const { return m_elements; }  // aggregate / arguments
  const ZvExpression *target() const { return m_target.empty() ? nullptr : &m_target.front(); }

  ZvPValue evaluate(const ZvPredicateObject *object, const ZvPredicateFunctions *functions) const;
  ZvExpression substituting(const std::map<std::string, ZvPValue> &variables) const;
  std::string format() const;

  friend bool operator==(const ZvExpression &a, const ZvExpression &b);

 private:
  Kind m_kind = Kind::None;
  ZvPValue m_value;
  std::string m_name;
  std::vector<ZvExpression> m_elements;
  std::vector<ZvExpression> m_target;  // zero or one
};

// Operator types, options and modifiers as the rule editor's predicate parts number them.
enum ZvPredicateOperator : int {
  kZvLessThan = 0, kZvLessThanOrEqualTo = 1, kZvGreaterThan = 2, kZvGreaterThanOrEqualTo = 3,
  kZvEqualTo = 4, kZvNotEqualTo = 5, kZvMatches = 6, kZvLike = 7, kZvBeginsWith = 8, kZvEndsWith = 9,
  kZvIn = 10, kZvCustomSelector = 11, kZvContains = 99, kZvBetween = 100
};
enum : int { kZvCaseInsensitive = 1, kZvDiacriticInsensitive = 2 };
enum ZvPredicateModifier : int { kZvDirect = 0, kZvAll = 1, kZvAny = 2 };
enum ZvCompoundType : int { kZvNot = 0, kZvAnd = 1, kZvOr = 2 };

class ZvPredicate {
 public:
  enum class Kind { True, False, Comparison, Compound, Block };
  using Block = std::function<bool(const ZvPredicateObject &)>;

  ZvPredicate() = default;  // TRUEPREDICATE
  static ZvPredicate truePredicate() { return ZvPredicate(); }
  static ZvPredicate falsePredicate();
  static ZvPredicate comparison(ZvExpression left, ZvExpression right, int op, int options = 0,
                                int modifier = kZvDirect);
  static ZvPredicate compound(int type, std::vector<ZvPredicate> subpredicates);
  static ZvPredicate andOf(std::vector<ZvPredicate> subpredicates) { return compound(kZvAnd, std::move(subpredicates)); }
  static ZvPredicate orOf(std::vector<ZvPredicate> subpredicates) { return compound(kZvOr, std::move(subpredicates)); }
  static ZvPredicate notOf(ZvPredicate p) { return compound(kZvNot, {std::move(p)}); }
  // Code only: neither archived nor written as format text.
  static ZvPredicate block(Block block, std::string description);

  Kind kind() const { return m_kind; }
  const ZvExpression &left() const { return m_left; }
  const ZvExpression &right() const { return m_right; }
  int operatorType() const { return m_op; }
  int options() const { return m_options; }
  int modifier() const { return m_modifier; }
  int compoundType() const { return m_op; }
  const std::vector<ZvPredicate> &subpredicates() const { return m_subs; }

  bool evaluate(const ZvPredicateObject &object, const ZvPredicateFunctions *functions = nullptr) const;
  ZvPredicate substituting(const std::map<std::string, ZvPValue> &variables) const;
  std::string format() const;

  friend bool operator==(const ZvPredicate &a, const ZvPredicate &b);

 private:
  Kind m_kind = Kind::True;
  ZvExpression m_left, m_right;
  int m_op = 0, m_options = 0, m_modifier = 0;
  std::vector<ZvPredicate> m_subs;
  Block m_block;
  std::string m_description;
};

// Parses predicate format text (comparisons with ==, !=, <, <=, >, >=, CONTAINS, BEGINSWITH,
// ENDSWITH, LIKE, MATCHES, IN, BETWEEN and the [c], [d], [cd] options; ANY/SOME/ALL/NONE;
// AND/&&, OR/||, NOT/!; parentheses; TRUEPREDICATE, FALSEPREDICATE; strings in ' or ",
// numbers, TRUE/YES, FALSE/NO, NIL/NULL, $variables, {aggregates}, SELF, key paths,
// FUNCTION(target, 'method', arguments...)). Nothing for text it does not understand.
std::optional<ZvPredicate> ZvPredicateParse(const std::string &format);
std::optional<ZvExpression> ZvExpressionParse(const std::string &format);

// Our archive: a binary property list. Empty for a predicate holding a block. Reading
// refuses anything that is not such an archive; function expressions whose class and
// method the table does not hold (or with no table) are read as no expression.
std::vector<uint8_t> ZvPredicateArchive(const ZvPredicate &predicate);
std::optional<ZvPredicate> ZvPredicateUnarchive(const std::vector<uint8_t> &bytes, const ZvPredicateFunctions *functions);

// String comparison under the options (case folding, diacritics removed), ICU.
int ZvPredicateCompareStrings(const std::u16string &a, const std::u16string &b, int options);
std::u16string ZvPredicateFold(const std::u16string &s, int options);

#endif
