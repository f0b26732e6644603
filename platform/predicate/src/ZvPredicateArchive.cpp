// Our archive of predicates: a binary property list
//   {"archiver": "ZvPredicate", "version": 1, "root": predicate}
// predicate:  {"p": "true"|"false"|"cmp"|"and"|"or"|"not", "l": expr, "r": expr,
//              "op": int, "opt": int, "mod": int, "s": [predicate...]}
// expression: {"e": "none"|"const"|"key"|"var"|"agg"|"fn"|"self", "v": value, "n": name,
//              "a": [expr...], "t": expr}
// value:      plist Boolean, integer, real, string, array; {"null": true}; {"class": name}.
// Nesting is limited so that a hostile archive cannot exhaust the stack.
#include "ZvPlist.h"
#include "ZvPredicate.h"

namespace {

// One count runs through nested predicates, expressions and values together. ZvPredicateUnarchive
// starts it at 0 and each step down into a child adds 1. The readers compare with >, so depth 64
// is still read and 65 is refused.
constexpr int kMaxDepth = 64;

ZvPlistValue str(const std::string &s) { return ZvPlistValue::string(s); }

// Arrays recurse element by element. Null leaves the switch by break and is built at the end,
// which also catches a type the switch does not name.
ZvPlistValue writeValue(const ZvPValue &v) {
  switch (v.type) {
    case ZvPValue::Type::Null: break;
    case ZvPValue::Type::Boolean: return ZvPlistValue::boolean(v.boolean);
    // Numbers go out as reals even when they are whole, so 3 is stored as 3.0; readValue turns
    // integers and reals alike into a number, so the value comes back the same.
    case ZvPValue::Type::Number: return ZvPlistValue::real(v.number);
    case ZvPValue::Type::String: return str(ZvPlistUTF8(v.string));
    case ZvPValue::Type::Array: {
      ZvPlistValue::Array a;
      for (const auto &e : v.array) a.push_back(writeValue(e));
      return ZvPlistValue::array(std::move(a));
    }
    case ZvPValue::Type::Object: {
      ZvPlistValue d = ZvPlistValue::dictionary();
      // An object is reduced to its class name; nothing else about it enters the archive.
      d.set("class", str(v.objectClass));
      return d;
    }
  }
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("null", ZvPlistValue::boolean(true));
  return d;
}

// The "e" tag decides which other keys readExpression will look for, so both functions must change
// together. There is no default case: a kind without a case here would give a dictionary without
// "e", which the reader refuses.
ZvPlistValue writeExpression(const ZvExpression &e) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  auto list = [](const std::vector<ZvExpression> &xs) {
    ZvPlistValue::Array a;
    for (const auto &x : xs) a.push_back(writeExpression(x));
    return ZvPlistValue::array(std::move(a));
  };
  switch (e.kind()) {
    case ZvExpression::Kind::None: d.set("e", str("none")); break;
    case ZvExpression::Kind::Constant:
      d.set("e", str("const"));
      d.set("v", writeValue(e.constantValue()));
      break;
    case ZvExpression::Kind::KeyPath: d.set("e", str("key")); d.set("n", str(e.name())); break;
    case ZvExpression::Kind::Variable: d.set("e", str("var")); d.set("n", str(e.name())); break;
    case ZvExpression::Kind::EvaluatedObject: d.set("e", str("self")); break;
    case ZvExpression::Kind::Aggregate: d.set("e", str("agg")); d.set("a", list(e.elements())); break;
    case ZvExpression::Kind::Function:
      d.set("e", str("fn"));
      d.set("n", str(e.name()));
      if (e.target()) d.set("t", writeExpression(*e.target()));
      d.set("a", list(e.elements()));
      break;
  }
  return d;
}

// Returns false if a block sits anywhere in the tree, since one failing child fails its parents up
// to the root. The result is built in a local and copied to out at the end, so out is untouched on
// failure.
bool writePredicate(const ZvPredicate &p, ZvPlistValue *out) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  switch (p.kind()) {
    case ZvPredicate::Kind::True: d.set("p", str("true")); break;
    case ZvPredicate::Kind::False: d.set("p", str("false")); break;
    // A block is program code and has no form in the archive.
    case ZvPredicate::Kind::Block: return false;
    case ZvPredicate::Kind::Comparison:
      d.set("p", str("cmp"));
      d.set("l", writeExpression(p.left()));
      d.set("r", writeExpression(p.right()));
      // The numeric values of the operator, option and modifier constants are part of the archive
      // format. Renumbering them would change what stored archives mean, and values outside the
      // ranges that readPredicate checks would not read back.
      d.set("op", ZvPlistValue::integer(p.operatorType()));
      d.set("opt", ZvPlistValue::integer(p.options()));
      d.set("mod", ZvPlistValue::integer(p.modifier()));
      break;
    case ZvPredicate::Kind::Compound: {
      d.set("p", str(p.compoundType() == kZvAnd ? "and" : p.compoundType() == kZvOr ? "or" : "not"));
      ZvPlistValue::Array a;
      for (const auto &s : p.subpredicates()) {
        ZvPlistValue x;
        if (!writePredicate(s, &x)) return false;
        a.push_back(x);
      }
      d.set("s", ZvPlistValue::array(std::move(a)));
      break;
    }
  }
  *out = d;
  return true;
}

// ---- reading

const std::string *stringAt(const ZvPlistValue &d, const char *key) {
  const ZvPlistValue *v = d.get(key);
  return v ? v->stringValue() : nullptr;
}

// Gives false, with out untouched, when the key is missing, the value is not a plist integer, or
// it lies outside lo to hi inclusive. A real such as 1.0 is refused too.
bool intAt(const ZvPlistValue &d, const char *key, int lo, int hi, int *out) {
  const ZvPlistValue *v = d.get(key);
  int64_t n = 0;
  // The range is tested on the 64-bit value before it is narrowed. If it were narrowed first,
  // 4294967297 would typically become 1 and pass as version 1.
  if (!v || v->type() != ZvPlistValue::Type::Integer || !v->integerValue(&n) || n < lo || n > hi) return false;
  *out = static_cast<int>(n);
  return true;
}

// Inverse of writeValue. Nullopt means malformed input and is distinct from a null value, which is
// a valid result; one bad array element refuses the whole array.
std::optional<ZvPValue> readValue(const ZvPlistValue &v, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  switch (v.type()) {
    case ZvPlistValue::Type::Boolean:
    case ZvPlistValue::Type::Integer:
    case ZvPlistValue::Type::Real: {
      double n = 0;
      v.numberValue(&n);
      // The three scalar types share one read through a double, and the boolean is told apart
      // again here so that it does not turn into the number 1 or 0.
      if (v.type() == ZvPlistValue::Type::Boolean) return ZvPValue::fromBool(n != 0);
      return ZvPValue::fromNumber(n);
    }
    case ZvPlistValue::Type::String: return ZvPValue::fromString(ZvPlistUTF16(*v.stringValue()));
    case ZvPlistValue::Type::Array: {
      std::vector<ZvPValue> a;
      for (const auto &e : *v.arrayValue()) {
        auto x = readValue(e, depth + 1);
        if (!x) return std::nullopt;
        a.push_back(*x);
      }
      return ZvPValue::fromArray(std::move(a));
    }
    case ZvPlistValue::Type::Dictionary:
      // The presence of the key is enough, its value is not looked at, and it wins over "class" if
      // both are there.
      if (v.get("null")) return ZvPValue::null();
      if (const std::string *c = stringAt(v, "class")) return ZvPValue::object(*c);
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Declared ahead because readList and readExpression call each other.
std::optional<ZvExpression> readExpression(const ZvPlistValue &d, int depth, const ZvPredicateFunctions *fns);

// Takes the dictionary that holds the list under "a", not the list itself, and the depth of that
// dictionary; the elements are read one level deeper. An empty array is a valid empty list, but a
// missing one is refused.
std::optional<std::vector<ZvExpression>> readList(const ZvPlistValue &d, int depth, const ZvPredicateFunctions *fns) {
  const ZvPlistValue *a = d.get("a");
  if (!a || !a->arrayValue()) return std::nullopt;
  std::vector<ZvExpression> out;
  for (const auto &x : *a->arrayValue()) {
    auto e = readExpression(x, depth + 1, fns);
    if (!e) return std::nullopt;
    out.push_back(*e);
  }
  return out;
}

// Has two ways to say no: nullopt for malformed input, which makes the whole archive fail, and an
// empty expression for a well-formed function that the table does not know, which lets the rest of
// the predicate load.
std::optional<ZvExpression> readExpression(const ZvPlistValue &d, int depth, const ZvPredicateFunctions *fns) {
  if (depth > kMaxDepth || d.type() != ZvPlistValue::Type::Dictionary) return std::nullopt;
  const std::string *kind = stringAt(d, "e");
  if (!kind) return std::nullopt;
  if (*kind == "none") return ZvExpression();
  if (*kind == "self") return ZvExpression::evaluatedObject();
  if (*kind == "const") {
    const ZvPlistValue *v = d.get("v");
    if (!v) return std::nullopt;
    auto value = readValue(*v, depth + 1);
    if (!value) return std::nullopt;
    return ZvExpression::constant(*value);
  }
  if (*kind == "key" || *kind == "var") {
    const std::string *n = stringAt(d, "n");
    // An empty key path or variable name is refused here, as the format parser also refuses it.
    if (!n || n->empty()) return std::nullopt;
    return *kind == "key" ? ZvExpression::keyPath(*n) : ZvExpression::variable(*n);
  }
  if (*kind == "agg") {
    auto list = readList(d, depth, fns);
    if (!list) return std::nullopt;
    return ZvExpression::aggregate(std::move(*list));
  }
  if (*kind == "fn") {
    const std::string *n = stringAt(d, "n");
    const ZvPlistValue *t = d.get("t");
    if (!n || !t) return std::nullopt;
    auto target = readExpression(*t, depth + 1, fns);
    auto list = readList(d, depth, fns);
    // Target and arguments must be well formed even if the function turns out to be unknown. With
    // a null table no function is known, so each one becomes an empty expression.
    if (!target || !list) return std::nullopt;
    // Only a constant target of a class the table knows, with a method it knows.
    if (target->kind() != ZvExpression::Kind::Constant ||
        target->constantValue().type != ZvPValue::Type::Object || !fns ||
        !fns->find(target->constantValue().objectClass, *n))
      return ZvExpression();
    return ZvExpression::function(*target, *n, std::move(*list));
  }
  return std::nullopt;
}

// Reads one node and its children, with nullopt from a child passed up unchanged, so a predicate
// is returned whole or not at all.
std::optional<ZvPredicate> readPredicate(const ZvPlistValue &d, int depth, const ZvPredicateFunctions *fns) {
  if (depth > kMaxDepth || d.type() != ZvPlistValue::Type::Dictionary) return std::nullopt;
  const std::string *kind = stringAt(d, "p");
  if (!kind) return std::nullopt;
  if (*kind == "true") return ZvPredicate::truePredicate();
  if (*kind == "false") return ZvPredicate::falsePredicate();
  if (*kind == "cmp") {
    const ZvPlistValue *l = d.get("l"), *r = d.get("r");
    int op = 0, opt = 0, mod = 0;
    // The integers come from outside and are checked before they reach comparison: operator 0 to
    // 100, options within one byte, modifier 0 to 2.
    if (!l || !r || !intAt(d, "op", 0, 100, &op) || !intAt(d, "opt", 0, 0xFF, &opt) || !intAt(d, "mod", 0, 2, &mod))
      return std::nullopt;
    auto left = readExpression(*l, depth + 1, fns), right = readExpression(*r, depth + 1, fns);
    if (!left || !right) return std::nullopt;
    return ZvPredicate::comparison(*left, *right, op, opt, mod);
  }
  // The -1 marks an unknown tag, which relies on the compound constants not being negative.
  int type = *kind == "and" ? kZvAnd : *kind == "or" ? kZvOr : *kind == "not" ? kZvNot : -1;
  if (type < 0) return std::nullopt;
  const ZvPlistValue *s = d.get("s");
  if (!s || !s->arrayValue()) return std::nullopt;
  std::vector<ZvPredicate> subs;
  for (const auto &x : *s->arrayValue()) {
    auto p = readPredicate(x, depth + 1, fns);
    if (!p) return std::nullopt;
    subs.push_back(*p);
  }
  return ZvPredicate::compound(type, std::move(subs));
}

}  // namespace

// An empty vector is the sign of failure, either because the tree holds a block or because
// serializing failed. Callers have to test for it, and ZvPredicateUnarchive refuses it as input.
std::vector<uint8_t> ZvPredicateArchive(const ZvPredicate &predicate) {
  ZvPlistValue root;
  if (!writePredicate(predicate, &root)) return {};
  ZvPlistValue top = ZvPlistValue::dictionary();
  top.set("archiver", str("ZvPredicate"));
  // The reader accepts exactly this number, so raising it also means widening the range in
  // ZvPredicateUnarchive.
  top.set("version", ZvPlistValue::integer(1));
  top.set("root", root);
  std::vector<uint8_t> bytes;
  if (!ZvPlistSerialize(top, ZvPlistFormat::Binary, &bytes)) return {};
  return bytes;
}

// Checks the envelope before it descends: the archiver name, version 1 and a root must be there.
// The functions table may be null and decides which function expressions survive.
std::optional<ZvPredicate> ZvPredicateUnarchive(const std::vector<uint8_t> &bytes, const ZvPredicateFunctions *functions) {
  ZvPlistValue top;
  if (bytes.empty() || !ZvPlistParse(bytes.data(), bytes.size(), &top)) return std::nullopt;
  const std::string *archiver = stringAt(top, "archiver");
  int version = 0;
  const ZvPlistValue *root = top.get("root");
  if (!archiver || *archiver != "ZvPredicate" || !intAt(top, "version", 1, 1, &version) || !root) return std::nullopt;
  return readPredicate(*root, 0, functions);
}
