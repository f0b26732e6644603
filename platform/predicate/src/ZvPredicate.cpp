// The predicate model, its evaluation and its format text.
#include "ZvPredicate.h"

#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "ZvPlist.h"

// The factories set the type and its own field and leave the others at their defaults, so two
// values built the same way also compare equal field by field.
ZvPValue ZvPValue::fromBool(bool b) {
  ZvPValue v;
  v.type = Type::Boolean;
  v.boolean = b;
  return v;
}
ZvPValue ZvPValue::fromNumber(double n) {
  ZvPValue v;
  v.type = Type::Number;
  v.number = n;
  return v;
}
ZvPValue ZvPValue::fromString(std::u16string s) {
  ZvPValue v;
  v.type = Type::String;
  v.string = std::move(s);
  return v;
}
ZvPValue ZvPValue::fromArray(std::vector<ZvPValue> a) {
  ZvPValue v;
  v.type = Type::Array;
  v.array = std::move(a);
  return v;
}
// Holds just the class name. Nothing is looked up here; ZvExpression::evaluate passes the name to
// the function table later.
ZvPValue ZvPValue::object(std::string className) {
  ZvPValue v;
  v.type = Type::Object;
  v.objectClass = std::move(className);
  return v;
}

// Strict equality, used to compare models: Boolean YES and Number 1 differ here because the types
// differ. Predicate evaluation goes through equalValues instead, which treats those two as equal
// and honours the string options.
bool operator==(const ZvPValue &a, const ZvPValue &b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case ZvPValue::Type::Null: return true;
    case ZvPValue::Type::Boolean: return a.boolean == b.boolean;
    case ZvPValue::Type::Number: return a.number == b.number;
    case ZvPValue::Type::String: return a.string == b.string;
    case ZvPValue::Type::Array: return a.array == b.array;
    case ZvPValue::Type::Object: return a.objectClass == b.objectClass;
  }
  return false;
}

// ---- expressions

ZvExpression ZvExpression::constant(ZvPValue v) {
  ZvExpression e;
  e.m_kind = Kind::Constant;
  e.m_value = std::move(v);
  return e;
}
ZvExpression ZvExpression::keyPath(std::string path) {
  ZvExpression e;
  e.m_kind = Kind::KeyPath;
  e.m_name = std::move(path);
  return e;
}
ZvExpression ZvExpression::variable(std::string name) {
  ZvExpression e;
  e.m_kind = Kind::Variable;
  e.m_name = std::move(name);
  return e;
}
ZvExpression ZvExpression::aggregate(std::vector<ZvExpression> elements) {
  ZvExpression e;
  e.m_kind = Kind::Aggregate;
  e.m_elements = std::move(elements);
  return e;
}
ZvExpression ZvExpression::function(ZvExpression target, std::string method, std::vector<ZvExpression> arguments) {
  ZvExpression e;
  e.m_kind = Kind::Function;
  // The target lives in a vector of at most one element because a class cannot hold itself by
  // value. The vector also keeps copies deep without any hand-written copy code.
  e.m_target.push_back(std::move(target));
  e.m_name = std::move(method);
  e.m_elements = std::move(arguments);
  return e;
}
ZvExpression ZvExpression::evaluatedObject() {
  ZvExpression e;
  e.m_kind = Kind::EvaluatedObject;
  return e;
}

// Compares every field whatever the kind. This works because each factory fills only the fields
// its kind uses, so the rest are equal defaults.
bool operator==(const ZvExpression &a, const ZvExpression &b) {
  return a.m_kind == b.m_kind && a.m_value == b.m_value && a.m_name == b.m_name && a.m_elements == b.m_elements &&
         a.m_target == b.m_target;
}

// Evaluates the tree recursively. Whatever cannot be resolved gives null rather than an error, so
// a comparison above it still gets a value to work with. Both pointers may be null: key paths and
// functions then evaluate to null.
ZvPValue ZvExpression::evaluate(const ZvPredicateObject *object, const ZvPredicateFunctions *functions) const {
  switch (m_kind) {
    case Kind::None:
    case Kind::Variable:  // an unresolved variable has no value
      return ZvPValue::null();
    case Kind::Constant: return m_value;
    case Kind::KeyPath: return object ? object->valueForKeyPath(m_name) : ZvPValue::null();
    case Kind::EvaluatedObject: return ZvPValue::null();
    case Kind::Aggregate: {
      std::vector<ZvPValue> values;
      for (const auto &e : m_elements) values.push_back(e.evaluate(object, functions));
      return ZvPValue::fromArray(std::move(values));
    }
    case Kind::Function: {
      // The checks run in order: a table, a target that evaluates to an Object, then a known
      // method. Arguments are evaluated only after the lookup succeeds, so an unknown function
      // costs nothing more. The pointer from find must stay valid while the arguments are
      // evaluated, since it is called afterwards.
      if (!functions || m_target.empty()) return ZvPValue::null();
      ZvPValue target = m_target.front().evaluate(object, functions);
      if (target.type != ZvPValue::Type::Object) return ZvPValue::null();
      const ZvPredicateFunctions::Function *f = functions->find(target.objectClass, m_name);
      if (!f) return ZvPValue::null();
      std::vector<ZvPValue> args;
      for (const auto &e : m_elements) args.push_back(e.evaluate(object, functions));
      return (*f)(args);
    }
  }
  return ZvPValue::null();
}

// Returns a copy in which known variables have become constants, and leaves the original alone. A
// variable missing from the map stays a variable, so substitution can be done in several passes.
// With x = 3, the aggregate {$x, $y} becomes {3, $y}.
ZvExpression ZvExpression::substituting(const std::map<std::string, ZvPValue> &variables) const {
  if (m_kind == Kind::Variable) {
    auto it = variables.find(m_name);
    return it == variables.end() ? *this : constant(it->second);
  }
  // Elements and target are both walked, so variables nested in function arguments, or used as the
  // function's target, are replaced too.
  ZvExpression e = *this;
  for (auto &x : e.m_elements) x = x.substituting(variables);
  for (auto &x : e.m_target) x = x.substituting(variables);
  return e;
}

namespace {

std::string utf8(const std::u16string &s) { return ZvPlistUTF8(s); }

// Locale-independent, so the text reads back under any locale.
std::string formatNumber(double n) {
  char buf[64];
  // Whole numbers below 1e15 are written without exponent or fraction: 3.0 gives "3". That bound
  // keeps the cast to long long in range, and isfinite is tested first because casting an infinity
  // or NaN would be undefined. Other values get 17 significant digits, enough to restore the same
  // double, so 0.1 gives "0.10000000000000001".
  std::to_chars_result r =
      std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 1e15
          ? std::to_chars(buf, buf + sizeof buf, static_cast<long long>(n))
          : std::to_chars(buf, buf + sizeof buf, n, std::chars_format::general, 17);
  return std::string(buf, r.ptr);
}

// Escapes just the quote character in use and the backslash; other bytes, such as UTF-8 sequences
// or the other kind of quote, pass through unchanged. With q = '\'', the text it's becomes
// 'it\'s'.
std::string quote(const std::string &s, char q = '"') {
  std::string out(1, q);
  for (char c : s) {
    if (c == q || c == '\\') out += '\\';
    out += c;
  }
  return out + q;
}

std::string formatValue(const ZvPValue &v) {
  switch (v.type) {
    case ZvPValue::Type::Null: return "nil";
    case ZvPValue::Type::Boolean: return v.boolean ? "YES" : "NO";
    case ZvPValue::Type::Number: return formatNumber(v.number);
    case ZvPValue::Type::String: return quote(utf8(v.string));
    // Written in the same braces as an aggregate expression, so a constant array of 1 and 2 and an
    // aggregate of those two constants both give "{1, 2}". The text alone cannot tell them apart.
    case ZvPValue::Type::Array: {
      std::string out = "{";
      for (size_t i = 0; i < v.array.size(); ++i) out += (i ? ", " : "") + formatValue(v.array[i]);
      return out + "}";
    }
    case ZvPValue::Type::Object: return "CLASS(" + v.objectClass + ")";
  }
  return "nil";
}

}  // namespace

std::string ZvExpression::format() const {
  switch (m_kind) {
    case Kind::None: return "";
    case Kind::Constant: return formatValue(m_value);
    case Kind::KeyPath: {
      // A key path spelled like a reserved word is escaped with '#'.
      static const char *const kReserved[] = {
          "AND", "OR", "NOT", "ANY", "SOME", "ALL", "NONE", "IN", "CONTAINS", "BEGINSWITH", "ENDSWITH", "LIKE",
          "MATCHES", "BETWEEN", "TRUEPREDICATE", "FALSEPREDICATE", "TRUE", "YES", "FALSE", "NO", "NIL", "NULL",
          "SELF", "CLASS", "FUNCTION"};
      // The whole path is compared without regard to case, so "in" is written "#in" while "index"
      // stays as it is. Only the path's letters are raised to capitals, so the words in the table
      // must be in capitals themselves.
      for (const char *w : kReserved)
        if (m_name.size() == std::strlen(w) &&
            std::equal(m_name.begin(), m_name.end(), w,
                       [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; }))
          return "#" + m_name;
      return m_name;
    }
    case Kind::Variable: return "$" + m_name;
    case Kind::EvaluatedObject: return "SELF";
    case Kind::Aggregate: {
      std::string out = "{";
      for (size_t i = 0; i < m_elements.size(); ++i) out += (i ? ", " : "") + m_elements[i].format();
      return out + "}";
    }
    case Kind::Function: {
      // The target comes first, then the method name in single quotes, then the arguments, each
      // after a comma: FUNCTION(CLASS(A), 'm', 1).
      std::string out = "FUNCTION(" + (m_target.empty() ? std::string("nil") : m_target.front().format()) + ", " +
                        quote(m_name, '\'');
      for (const auto &e : m_elements) out += ", " + e.format();
      return out + ")";
    }
  }
  return "";
}

// ---- strings under options

namespace {
// Whether folding leaves s as it is because every unit is one that no option changes: ASCII
// other than capitals, kana without a voicing mark, CJK ideographs. (Searching a large
// dictionary folds every key of every record.)
bool FoldsToItself(const std::u16string &s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return false;
  for (char16_t c : s) {
    if (c < 0x80) {
      if (c >= u'A' && c <= u'Z') return false;
    } else if ((c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC) {
      // The NFD instance is asked on purpose: under NFC a plain か can combine with a following
      // voicing mark and so would not count as inert. A separate combining mark lies outside these
      // ranges and makes the function return false below.
      if (!nfd->isInert(c)) return false;  // が, パ, …: a base and a mark
    } else if (!((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF))) {
      return false;
    }
  }
  return true;
}
}  // namespace

// Folds case, then removes marks, then composes. With both options "É" becomes "é", decomposes to
// "e" plus a combining acute, and ends as "e". With neither option the string comes back
// untouched, not even normalized.
std::u16string ZvPredicateFold(const std::u16string &s, int options) {
  if (!(options & (kZvCaseInsensitive | kZvDiacriticInsensitive))) return s;
  if (FoldsToItself(s)) return s;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString u(s.data(), static_cast<int32_t>(s.size()));
  if (options & kZvCaseInsensitive) u.foldCase();
  if (options & kZvDiacriticInsensitive) {
    // Decomposing first turns a precomposed letter into a base and its marks, so that the marks
    // can be dropped one by one. If an ICU call fails, u keeps the text from the step before.
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) {
      icu::UnicodeString d = nfd->normalize(u, status);
      if (U_SUCCESS(status)) {
        icu::UnicodeString kept;
        for (int32_t i = 0; i < d.length();) {
          // Steps by code point rather than by unit, so a surrogate pair is classified, and kept
          // or dropped, as a whole.
          UChar32 c = d.char32At(i);
          if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
          i += U16_LENGTH(c);
        }
        u = kept;
      }
    }
  }
  // Cleared because ICU functions do nothing when handed a status that already holds a failure.
  status = U_ZERO_ERROR;
  // Recomposes what NFD took apart, such as Hangul syllables. It also makes composed and
  // decomposed spellings of a letter equal when only case is being ignored.
  const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString c = nfc->normalize(u, status);
    if (U_SUCCESS(status)) u = c;
  }
  // The length is passed explicitly because getBuffer does not promise a terminating zero.
  return std::u16string(reinterpret_cast<const char16_t *>(u.getBuffer()), static_cast<size_t>(u.length()));
}

// Orders by UTF-16 unit after folding, not by any language's collation. Without options "Z" sorts
// before "a"; with the case option it becomes "z" and sorts after.
int ZvPredicateCompareStrings(const std::u16string &a, const std::u16string &b, int options) {
  std::u16string x = ZvPredicateFold(a, options), y = ZvPredicateFold(b, options);
  return x < y ? -1 : (x == y ? 0 : 1);
}

// ---- predicates

ZvPredicate ZvPredicate::falsePredicate() {
  ZvPredicate p;
  p.m_kind = Kind::False;
  return p;
}

ZvPredicate ZvPredicate::comparison(ZvExpression left, ZvExpression right, int op, int options, int modifier) {
  ZvPredicate p;
  p.m_kind = Kind::Comparison;
  p.m_left = std::move(left);
  p.m_right = std::move(right);
  p.m_op = op;
  p.m_options = options;
  p.m_modifier = modifier;
  return p;
}

ZvPredicate ZvPredicate::compound(int type, std::vector<ZvPredicate> subpredicates) {
  ZvPredicate p;
  p.m_kind = Kind::Compound;
  // One field holds either the compound type or the comparison operator, and the numbers overlap:
  // 1 is both kZvAnd and kZvLessThanOrEqualTo. Check the kind before reading it.
  p.m_op = type;
  p.m_subs = std::move(subpredicates);
  return p;
}

ZvPredicate ZvPredicate::block(Block block, std::string description) {
  ZvPredicate p;
  p.m_kind = Kind::Block;
  p.m_block = std::move(block);
  p.m_description = std::move(description);
  return p;
}

bool operator==(const ZvPredicate &a, const ZvPredicate &b) {
  if (a.m_kind != b.m_kind) return false;
  switch (a.m_kind) {
    case ZvPredicate::Kind::True:
    case ZvPredicate::Kind::False: return true;
    case ZvPredicate::Kind::Comparison:
      return a.m_left == b.m_left && a.m_right == b.m_right && a.m_op == b.m_op && a.m_options == b.m_options &&
             a.m_modifier == b.m_modifier;
    case ZvPredicate::Kind::Compound: return a.m_op == b.m_op && a.m_subs == b.m_subs;
    // Two std::function objects cannot be compared, so blocks count as equal when their
    // descriptions match, even if their code differs.
    case ZvPredicate::Kind::Block: return a.m_description == b.m_description;
  }
  return false;
}

namespace {

// Reads a number out of a Number, a Boolean (1 or 0) or a string that is a number from end to end:
// "12" gives 12, while "12a" and " 12" fail. On failure *out is not written, so callers must test
// the result before using it.
bool numberOf(const ZvPValue &v, double *out) {
  if (v.type == ZvPValue::Type::Number) {
    *out = v.number;
    return true;
  }
  if (v.type == ZvPValue::Type::Boolean) {
    *out = v.boolean ? 1 : 0;
    return true;
  }
  if (v.type == ZvPValue::Type::String && !v.string.empty() && v.string.size() < 64) {
    std::string s = utf8(v.string);
    double d = 0;
    // from_chars ignores the locale, so the decimal separator is a point everywhere. The end
    // pointer is checked because parsing stops quietly at the first character that does not fit.
    std::from_chars_result r = std::from_chars(s.data(), s.data() + s.size(), d);
    if (r.ec == std::errc() && r.ptr == s.data() + s.size()) {
      *out = d;
      return true;
    }
  }
  return false;
}

bool isNumeric(const ZvPValue &v) { return v.type == ZvPValue::Type::Number || v.type == ZvPValue::Type::Boolean; }

// The loose equality behind ==, !=, IN and CONTAINS. The order of the tests matters: null equals
// only null, two strings compare as text, and a string is read as a number only when the other
// side is numeric. So the number 1 equals "1.0", but the string "1" does not.
bool equalValues(const ZvPValue &a, const ZvPValue &b, int options) {
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  if (a.type == ZvPValue::Type::String && b.type == ZvPValue::Type::String)
    return ZvPredicateCompareStrings(a.string, b.string, options) == 0;
  if (isNumeric(a) || isNumeric(b)) {
    double x, y;
    return numberOf(a, &x) && numberOf(b, &y) && x == y;
  }
  if (a.type == ZvPValue::Type::Array && b.type == ZvPValue::Type::Array) {
    if (a.array.size() != b.array.size()) return false;
    // Elements are compared by the same loose rules and options, so {1, "A"} equals {YES, "a"}
    // when case is ignored.
    for (size_t i = 0; i < a.array.size(); ++i)
      if (!equalValues(a.array[i], b.array[i], options)) return false;
    return true;
  }
  return a == b;
}

// -1, 0, 1, or 2 when the two cannot be ordered.
int order(const ZvPValue &a, const ZvPValue &b, int options) {
  if (a.type == ZvPValue::Type::String && b.type == ZvPValue::Type::String)
    return ZvPredicateCompareStrings(a.string, b.string, options);
  double x, y;
  if ((isNumeric(a) || isNumeric(b)) && numberOf(a, &x) && numberOf(b, &y)) return x < y ? -1 : (x == y ? 0 : 1);
  return 2;
}

// Glob matching: * any run, ? one unit.
bool like(const std::u16string &s, const std::u16string &p) {
  size_t si = 0, pi = 0, star = std::u16string::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == u'?' || p[pi] == s[si])) {
      ++si;
      ++pi;
    } else if (pi < p.size() && p[pi] == u'*') {
      star = pi++;
      mark = si;
    } else if (star != std::u16string::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  return pi == p.size();
}

// The pattern must cover the whole subject: "bc" does not match "abcd". Case is left to the regex
// flag, since folding the pattern's text could change escapes such as \S into \s. A pattern that
// does not compile gives false.
bool matches(const std::u16string &s, const std::u16string &pattern, int options) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string subject = ZvPredicateFold(s, options & kZvDiacriticInsensitive);
  std::unique_ptr<icu::RegexMatcher> m(new icu::RegexMatcher(
      icu::UnicodeString(pattern.data(), static_cast<int32_t>(pattern.size())),
      (options & kZvCaseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0, status));
  if (U_FAILURE(status)) return false;
  // The matcher refers to this string instead of copying it, so it must be a named local that
  // lives until matching is done.
  icu::UnicodeString text(subject.data(), static_cast<int32_t>(subject.size()));
  m->reset(text);
  // Bounds patterns that backtrack heavily. The limit counts steps of ICU's match engine, not
  // exact milliseconds; on reaching it the status turns to a failure and the result is false.
  m->setTimeLimit(1000, status);
  bool ok = m->matches(status);
  return U_SUCCESS(status) && ok;
}

// Applies one operator to two evaluated values; modifiers have already been dealt with by the
// caller. Types that do not suit the operator give false, except for !=, which is the plain
// negation of == and so is true for null against 3.
bool compareOne(const ZvPValue &l, const ZvPValue &r, int op, int options) {
  using T = ZvPValue::Type;
  switch (op) {
    case kZvEqualTo: return equalValues(l, r, options);
    case kZvNotEqualTo: return !equalValues(l, r, options);
    case kZvLessThan: return order(l, r, options) == -1;
    case kZvLessThanOrEqualTo: {
      int o = order(l, r, options);
      return o == -1 || o == 0;
    }
    case kZvGreaterThan: return order(l, r, options) == 1;
    case kZvGreaterThanOrEqualTo: {
      int o = order(l, r, options);
      return o == 1 || o == 0;
    }
    case kZvMatches: return l.type == T::String && r.type == T::String && matches(l.string, r.string, options);
    case kZvLike:
      return l.type == T::String && r.type == T::String &&
             like(ZvPredicateFold(l.string, options), ZvPredicateFold(r.string, options));
    case kZvBeginsWith:
    case kZvEndsWith: {
      if (l.type != T::String || r.type != T::String) return false;
      std::u16string a = ZvPredicateFold(l.string, options), b = ZvPredicateFold(r.string, options);
      // Must come before the comparison: the sizes are unsigned, so for a longer b the suffix
      // position a.size() - b.size() would wrap around. An empty b passes and matches at either
      // end.
      if (b.size() > a.size()) return false;
      return op == kZvBeginsWith ? a.compare(0, b.size(), b) == 0 : a.compare(a.size() - b.size(), b.size(), b) == 0;
    }
    // Substring search for two strings, membership for an array on the left. kZvIn below is the
    // mirror image, with the container on the right. An empty string is found in every string.
    case kZvContains:
      if (l.type == T::String && r.type == T::String)
        return ZvPredicateFold(l.string, options).find(ZvPredicateFold(r.string, options)) != std::u16string::npos;
      if (l.type == T::Array) {
        for (const auto &e : l.array)
          if (equalValues(e, r, options)) return true;
      }
      return false;
    case kZvIn:
      if (r.type == T::Array) {
        for (const auto &e : r.array)
          if (equalValues(l, e, options)) return true;
        return false;
      }
      if (l.type == T::String && r.type == T::String)
        return ZvPredicateFold(r.string, options).find(ZvPredicateFold(l.string, options)) != std::u16string::npos;
      return false;
    case kZvBetween:
      // Both bounds are included and must come in ascending order: 5 BETWEEN {1, 5} gives lo = 1
      // and hi = 0, so true, while 3 BETWEEN {5, 1} gives lo = -1, so false.
      if (r.type != T::Array || r.array.size() != 2) return false;
      {
        int lo = order(l, r.array[0], options), hi = order(l, r.array[1], options);
        return (lo == 0 || lo == 1) && (hi == 0 || hi == -1);
      }
    default: return false;  // custom selectors are not called
  }
}

}  // namespace

// Subpredicates are evaluated in order and stop at the first that decides the result, so later
// blocks or functions may not run. With no subpredicates, AND is true, while OR and NOT are false.
bool ZvPredicate::evaluate(const ZvPredicateObject &object, const ZvPredicateFunctions *functions) const {
  switch (m_kind) {
    case Kind::True: return true;
    case Kind::False: return false;
    case Kind::Block: return m_block ? m_block(object) : false;
    case Kind::Compound:
      if (m_op == kZvNot) {
        // "not" of several is the not of their and.
        for (const auto &p : m_subs)
          if (!p.evaluate(object, functions)) return true;
        return false;
      }
      if (m_op == kZvAnd) {
        for (const auto &p : m_subs)
          if (!p.evaluate(object, functions)) return false;
        return true;
      }
      if (m_op == kZvOr) {
        for (const auto &p : m_subs)
          if (p.evaluate(object, functions)) return true;
        return false;
      }
      return false;
    case Kind::Comparison: {
      // A side with no expression makes the comparison false whatever the operator, even !=. This
      // is what happens to a function expression the archive reader could not resolve. An unset
      // variable is different: it evaluates to null and is compared.
      if (m_left.isNone() || m_right.isNone()) return false;
      ZvPValue l = m_left.evaluate(&object, functions);
      ZvPValue r = m_right.evaluate(&object, functions);
      // ANY and ALL apply the operator to each element of the left array against the same right
      // value. A left side that is not an array, null included, gives false for both. An empty
      // array gives false for ANY and true for ALL.
      if (m_modifier == kZvAny || m_modifier == kZvAll) {
        if (l.type != ZvPValue::Type::Array) return false;
        for (const auto &e : l.array) {
          bool ok = compareOne(e, r, m_op, m_options);
          if (m_modifier == kZvAny && ok) return true;
          if (m_modifier == kZvAll && !ok) return false;
        }
        return m_modifier == kZvAll;
      }
      return compareOne(l, r, m_op, m_options);
    }
  }
  return false;
}

// Returns a changed copy. Both sides are processed for every kind, which is harmless where they
// are empty. A block is copied as it is, so the variables do not reach its code.
ZvPredicate ZvPredicate::substituting(const std::map<std::string, ZvPValue> &variables) const {
  ZvPredicate p = *this;
  p.m_left = m_left.substituting(variables);
  p.m_right = m_right.substituting(variables);
  for (auto &s : p.m_subs) s = s.substituting(variables);
  return p;
}

namespace {
const char *operatorText(int op) {
  switch (op) {
    case kZvLessThan: return "<";
    case kZvLessThanOrEqualTo: return "<=";
    case kZvGreaterThan: return ">";
    case kZvGreaterThanOrEqualTo: return ">=";
    case kZvEqualTo: return "==";
    case kZvNotEqualTo: return "!=";
    case kZvMatches: return "MATCHES";
    case kZvLike: return "LIKE";
    case kZvBeginsWith: return "BEGINSWITH";
    case kZvEndsWith: return "ENDSWITH";
    case kZvIn: return "IN";
    case kZvContains: return "CONTAINS";
    case kZvBetween: return "BETWEEN";
    default: return "CUSTOM";
  }
}
}  // namespace

std::string ZvPredicate::format() const {
  switch (m_kind) {
    case Kind::True: return "TRUEPREDICATE";
    case Kind::False: return "FALSEPREDICATE";
    case Kind::Block: return m_description;
    case Kind::Comparison: {
      std::string out;
      if (m_modifier == kZvAny) out = "ANY ";
      if (m_modifier == kZvAll) out = "ALL ";
      out += m_left.format() + " " + operatorText(m_op);
      // Options follow the operator directly, c before d, as in name CONTAINS[cd] "x".
      if (m_options & (kZvCaseInsensitive | kZvDiacriticInsensitive))
        out += std::string("[") + ((m_options & kZvCaseInsensitive) ? "c" : "") +
               ((m_options & kZvDiacriticInsensitive) ? "d" : "") + "]";
      return out + " " + m_right.format();
    }
    case Kind::Compound: {
      // Every nested compound gets parentheses, so the text does not depend on the precedence of
      // AND and OR: an OR inside an AND is written (a == 1 OR b == 2) AND c == 3.
      auto part = [](const ZvPredicate &p) {
        return p.kind() == Kind::Compound ? "(" + p.format() + ")" : p.format();
      };
      // Several subpredicates under NOT are joined with AND inside the parentheses, matching
      // evaluate, which negates their conjunction.
      if (m_op == kZvNot) {
        if (m_subs.size() == 1) return "NOT " + part(m_subs.front());
        std::string inner;
        for (size_t i = 0; i < m_subs.size(); ++i) inner += (i ? " AND " : "") + part(m_subs[i]);
        return "NOT (" + inner + ")";
      }
      // An empty AND or OR has no text of its own, so it is written as the constant that evaluate
      // gives for it.
      if (m_subs.empty()) return m_op == kZvAnd ? "TRUEPREDICATE" : "FALSEPREDICATE";
      std::string out;
      for (size_t i = 0; i < m_subs.size(); ++i) out += (i ? (m_op == kZvAnd ? " AND " : " OR ") : "") + part(m_subs[i]);
      return out;
    }
  }
  return "";
}
