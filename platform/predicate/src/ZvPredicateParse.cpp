// Predicate format text: a tokenizer and a recursive-descent parser with a depth limit.
#include <cctype>
#include <charconv>
#include <cstring>

#include "ZvPlist.h"
#include "ZvPredicate.h"

namespace {

// There is no token for ']' because Lexer::options consumes it together with the option letters.
// No grammar rule accepts Error, so it makes the parse fail wherever it turns up.
enum class Tok { End, Ident, String, Number, Variable, Op, LParen, RParen, LBrace, RBrace, Comma, LBracket, Error };

// The kind says which field counts: number is set for Number alone, and text stays empty for
// Number, End and Error.
struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier, operator, string contents, variable name
  double number = 0;
};

// Hands out one token per call to next and remembers its place in m_i. It keeps a reference to the
// text, so the string must outlive the lexer.
class Lexer {
 public:
  explicit Lexer(const std::string &s) : m_s(s) {}

  Token next() {
    while (m_i < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_i]))) ++m_i;
    Token t;
    // A fresh token has kind End, so calling again at the end of the text keeps returning End.
    if (m_i >= m_s.size()) return t;
    char c = m_s[m_i];
    auto single = [&](Tok k) {
      ++m_i;
      t.kind = k;
      t.text = std::string(1, c);
      return t;
    };
    switch (c) {
      case '(': return single(Tok::LParen);
      case ')': return single(Tok::RParen);
      case '{': return single(Tok::LBrace);
      case '}': return single(Tok::RBrace);
      case ',': return single(Tok::Comma);
      case '[': return single(Tok::LBracket);
      default: break;
    }
    if (c == '\'' || c == '"') return quoted(c);
    if (c == '$') {
      ++m_i;
      size_t start = m_i;
      while (m_i < m_s.size() && (std::isalnum(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '_')) ++m_i;
      // A lone $ is an error. The stored name leaves the $ out, so $KEY gives KEY, the name that
      // substitution uses.
      if (m_i == start) return error();
      t.kind = Tok::Variable;
      t.text = m_s.substr(start, m_i - start);
      return t;
    }
    // A minus sign belongs to a number when a digit follows directly. There is no arithmetic here,
    // so a minus elsewhere falls through to the error at the end.
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '-' && m_i + 1 < m_s.size() && std::isdigit(static_cast<unsigned char>(m_s[m_i + 1])))) {
      // Locale-independent: the decimal point is always '.'.
      const char *begin = m_s.data() + m_i, *stop = m_s.data() + m_s.size();
      // Steps over the sign so that the 0x test sees the digits. For -0x10 begin is at the minus
      // and digits at the 0; the hex part 10 reads as 16 and d becomes -16.
      const char *digits = begin + (c == '-');
      double d = 0;
      std::from_chars_result r{};
      // More than two characters must remain, so that something follows the prefix.
      // std::from_chars does not accept 0x itself, hence the + 2 below.
      if (stop - digits > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        uint64_t v = 0;
        r = std::from_chars(digits + 2, stop, v, 16);
        d = c == '-' ? -static_cast<double>(v) : static_cast<double>(v);
      } else {
        r = std::from_chars(begin, stop, d);
      }
      // Set when no digit could be read, as in 0xg, or when the number does not fit.
      if (r.ec != std::errc()) return error();
      // Measured from begin, so sign and prefix are counted as well: 5 characters for -0x10.
      m_i += static_cast<size_t>(r.ptr - begin);
      t.kind = Tok::Number;
      t.number = d;
      return t;
    }
    // Dots are taken into the identifier, so a path like a.b arrives as a single token; expression
    // checks later that none of its parts is empty.
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#') {
      if (c == '#') ++m_i;  // escaped reserved word
      size_t start = m_i;
      while (m_i < m_s.size() && (std::isalnum(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '_' ||
                                  m_s[m_i] == '.' || m_s[m_i] == '@'))
        ++m_i;
      if (m_i == start) return error();
      t.kind = Tok::Ident;
      // The # stays in the text so that keyword does not match it: #in differs from IN and can
      // serve as a key path. The expression rule removes it again.
      t.text = (c == '#' ? "#" : "") + m_s.substr(start, m_i - start);
      return t;
    }
    // The first match wins, so the two-character operators must stand before their own beginnings;
    // with < ahead of <=, the = would be left over as a second token. The text === becomes == and
    // =, which the parser refuses.
    static const char *const kOps[] = {"==", "!=", "<>", "<=", ">=", "=<", "=>", "&&", "||", "=", "<", ">", "!"};
    for (const char *op : kOps) {
      size_t n = std::strlen(op);
      if (m_s.compare(m_i, n, op) == 0) {
        m_i += n;
        t.kind = Tok::Op;
        t.text = op;
        return t;
      }
    }
    return error();
  }

  // The option letters after '[' up to ']'.
  bool options(int *out) {
    *out = 0;
    // Expects m_i just behind the '[' and reads raw characters instead of tokens. For [cd] both
    // flags are set, [] and [n] give 0, and [q] or a blank is refused.
    while (m_i < m_s.size() && m_s[m_i] != ']') {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(m_s[m_i])));
      if (c == 'c') *out |= kZvCaseInsensitive;
      else if (c == 'd') *out |= kZvDiacriticInsensitive;
      else if (c != 'n') return false;
      ++m_i;
    }
    if (m_i >= m_s.size()) return false;
    ++m_i;
    return true;
  }

 private:
  // Moves to the end of the text, so nothing behind the fault is turned into tokens.
  Token error() {
    Token t;
    t.kind = Tok::Error;
    m_i = m_s.size();
    return t;
  }

  Token quoted(char q) {
    ++m_i;
    Token t;
    t.kind = Tok::String;
    while (m_i < m_s.size() && m_s[m_i] != q) {
      char c = m_s[m_i++];
      // A backslash takes the next character with it, so an escaped quote does not end the string.
      // Apart from n, t and r the character stands for itself: 'it\'s' gives it's.
      if (c == '\\' && m_i < m_s.size()) {
        char e = m_s[m_i++];
        c = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
      }
      t.text += c;
    }
    // The text ran out before the closing quote.
    if (m_i >= m_s.size()) return error();
    ++m_i;
    return t;
  }

  const std::string &m_s;
  size_t m_i = 0;
};

// The word must be given in upper case, since only the token is raised before comparing. The
// length is compared first, which keeps the index inside both strings.
bool keyword(const Token &t, const char *word) {
  if (t.kind != Tok::Ident || t.text.size() != std::strlen(word)) return false;
  for (size_t i = 0; i < t.text.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(t.text[i])) != word[i]) return false;
  return true;
}

// Looks ahead by one token, held in m_tok. Each rule starts with m_tok on its first token and,
// when it succeeds, leaves it on the one behind its last. Failure is nullopt passed straight up;
// there is no attempt to recover.
class Parser {
 public:
  explicit Parser(const std::string &s) : m_lex(s) { advance(); }

  std::optional<ZvPredicate> predicateAll() {
    auto p = orPredicate();
    // The whole text must be used up, so a valid predicate followed by something else is refused.
    if (!p || m_tok.kind != Tok::End) return std::nullopt;
    return p;
  }
  std::optional<ZvExpression> expressionAll() {
    auto e = expression();
    if (!e || m_tok.kind != Tok::End) return std::nullopt;
    return e;
  }

 private:
  // Counted by orPredicate, notPredicate and expression. Each parenthesis costs two levels, so
  // around a == 1 the count reaches 2n + 3 for n parentheses: 30 give 63 and pass, 31 give 65 and
  // fail.
  static constexpr int kMaxDepth = 64;

  void advance() { m_tok = m_lex.next(); }

  // Restores the count on each way out of a rule, including the early returns; without it,
  // neighbours would add up as if they were nested.
  struct Depth {
    explicit Depth(int &d) : d(d) { ++d; }
    ~Depth() { --d; }
    int &d;
  };

  // The loosest level: a OR b AND c groups as a OR (b AND c), because each operand is a full
  // andPredicate. A chain of ORs becomes one flat compound, and a single operand is returned
  // unwrapped.
  std::optional<ZvPredicate> orPredicate() {
    Depth guard(m_depth);
    if (m_depth > kMaxDepth) return std::nullopt;
    auto first = andPredicate();
    if (!first) return std::nullopt;
    std::vector<ZvPredicate> parts{*first};
    while (keyword(m_tok, "OR") || (m_tok.kind == Tok::Op && m_tok.text == "||")) {
      advance();
      auto next = andPredicate();
      if (!next) return std::nullopt;
      parts.push_back(*next);
    }
    return parts.size() == 1 ? parts.front() : ZvPredicate::orOf(std::move(parts));
  }

  // Needs no depth guard of its own, being reached through orPredicate, which has one.
  std::optional<ZvPredicate> andPredicate() {
    auto first = notPredicate();
    if (!first) return std::nullopt;
    std::vector<ZvPredicate> parts{*first};
    while (keyword(m_tok, "AND") || (m_tok.kind == Tok::Op && m_tok.text == "&&")) {
      advance();
      auto next = notPredicate();
      if (!next) return std::nullopt;
      parts.push_back(*next);
    }
    return parts.size() == 1 ? parts.front() : ZvPredicate::andOf(std::move(parts));
  }

  std::optional<ZvPredicate> notPredicate() {
    Depth guard(m_depth);
    if (m_depth > kMaxDepth) return std::nullopt;
    if (keyword(m_tok, "NOT") || (m_tok.kind == Tok::Op && m_tok.text == "!")) {
      advance();
      // Recurses into itself and not into orPredicate, so NOT binds tighter than AND: NOT a == 1
      // AND b == 2 negates the first comparison alone.
      auto inner = notPredicate();
      if (!inner) return std::nullopt;
      return ZvPredicate::notOf(*inner);
    }
    // A parenthesis at this point opens a predicate. Expressions have no parenthesized form, so
    // (a) == 1 is refused.
    if (m_tok.kind == Tok::LParen) {
      advance();
      auto inner = orPredicate();
      if (!inner || m_tok.kind != Tok::RParen) return std::nullopt;
      advance();
      return inner;
    }
    if (keyword(m_tok, "TRUEPREDICATE")) {
      advance();
      return ZvPredicate::truePredicate();
    }
    if (keyword(m_tok, "FALSEPREDICATE")) {
      advance();
      return ZvPredicate::falsePredicate();
    }
    return comparison();
  }

  // Looks at the current token without consuming it; comparison advances once it has a result. The
  // logical operators &&, || and ! are also Op tokens and end in nullopt here.
  std::optional<int> comparisonOperator() {
    if (m_tok.kind == Tok::Op) {
      const std::string &o = m_tok.text;
      if (o == "==" || o == "=") return kZvEqualTo;
      if (o == "!=" || o == "<>") return kZvNotEqualTo;
      if (o == "<") return kZvLessThan;
      if (o == "<=" || o == "=<") return kZvLessThanOrEqualTo;
      if (o == ">") return kZvGreaterThan;
      if (o == ">=" || o == "=>") return kZvGreaterThanOrEqualTo;
      return std::nullopt;
    }
    static const std::pair<const char *, int> kWords[] = {
        {"CONTAINS", kZvContains}, {"BEGINSWITH", kZvBeginsWith}, {"ENDSWITH", kZvEndsWith}, {"LIKE", kZvLike},
        {"MATCHES", kZvMatches},   {"IN", kZvIn},                 {"BETWEEN", kZvBetween}};
    for (auto [w, op] : kWords)
      if (keyword(m_tok, w)) return op;
    return std::nullopt;
  }

  std::optional<ZvPredicate> comparison() {
    int modifier = kZvDirect;
    bool none = false;
    if (keyword(m_tok, "ANY") || keyword(m_tok, "SOME")) {
      modifier = kZvAny;
      advance();
    } else if (keyword(m_tok, "ALL")) {
      modifier = kZvAll;
      advance();
    } else if (keyword(m_tok, "NONE")) {
      // NONE has no modifier of its own: it is parsed as ANY and the finished comparison is
      // wrapped in NOT, so NONE keys == 'x' becomes NOT ANY keys == 'x'.
      modifier = kZvAny;
      none = true;
      advance();
    }
    auto left = expression();
    if (!left) return std::nullopt;
    auto op = comparisonOperator();
    if (!op) return std::nullopt;
    advance();
    int options = 0;
    if (m_tok.kind == Tok::LBracket) {
      // Works because '[' is the current token and the lexer has read nothing beyond it. Advancing
      // first would turn the option letters into an identifier.
      if (!m_lex.options(&options)) return std::nullopt;
      advance();
    }
    auto right = expression();
    if (!right) return std::nullopt;
    ZvPredicate p = ZvPredicate::comparison(*left, *right, *op, options, modifier);
    return none ? ZvPredicate::notOf(p) : p;
  }

  std::optional<ZvExpression> expression() {
    Depth guard(m_depth);
    if (m_depth > kMaxDepth) return std::nullopt;
    // A copy, because advance overwrites m_tok while the text is still needed.
    Token t = m_tok;
    switch (t.kind) {
      case Tok::String: advance(); return ZvExpression::constant(ZvPValue::fromString(ZvPlistUTF16(t.text)));
      case Tok::Number: advance(); return ZvExpression::constant(ZvPValue::fromNumber(t.number));
      case Tok::Variable: advance(); return ZvExpression::variable(t.text);
      case Tok::LBrace: {
        advance();
        std::vector<ZvExpression> elements;
        // Allows the empty list {}. After a comma another expression is required, so {1,} is
        // refused.
        if (m_tok.kind != Tok::RBrace) {
          for (;;) {
            auto e = expression();
            if (!e) return std::nullopt;
            elements.push_back(*e);
            if (m_tok.kind == Tok::Comma) {
              advance();
              continue;
            }
            break;
          }
        }
        if (m_tok.kind != Tok::RBrace) return std::nullopt;
        advance();
        return ZvExpression::aggregate(std::move(elements));
      }
      case Tok::Ident: {
        if (keyword(t, "TRUE") || keyword(t, "YES")) {
          advance();
          return ZvExpression::constant(ZvPValue::fromBool(true));
        }
        if (keyword(t, "FALSE") || keyword(t, "NO")) {
          advance();
          return ZvExpression::constant(ZvPValue::fromBool(false));
        }
        if (keyword(t, "NIL") || keyword(t, "NULL")) {
          advance();
          return ZvExpression::constant(ZvPValue::null());
        }
        if (keyword(t, "SELF")) {
          advance();
          return ZvExpression::evaluatedObject();
        }
        // These two words start a call even when no parenthesis follows, so a key path of that
        // name has to be written with #.
        if (keyword(t, "CLASS") || keyword(t, "FUNCTION")) return call(keyword(t, "CLASS"));
        static const char *const kReserved[] = {"AND", "OR", "NOT", "ANY", "SOME", "ALL", "NONE", "IN",
                                                "CONTAINS", "BEGINSWITH", "ENDSWITH", "LIKE", "MATCHES",
                                                "BETWEEN", "TRUEPREDICATE", "FALSEPREDICATE"};
        // Without this check AND == 1 would parse as a comparison with a key path called AND.
        for (const char *w : kReserved)
          if (keyword(t, w)) return std::nullopt;
        advance();
        // An identifier token has at least one character, so reading the first is valid.
        std::string path = t.text[0] == '#' ? t.text.substr(1) : t.text;
        if (path.empty() || path.front() == '.' || path.back() == '.' || path.find("..") != std::string::npos)
          return std::nullopt;
        return ZvExpression::keyPath(path);
      }
      default: return std::nullopt;
    }
  }

  // CLASS(Name) gives an object constant of that class name (resolved only at evaluation);
  // FUNCTION(target, 'method', arguments...).
  std::optional<ZvExpression> call(bool isClass) {
    advance();
    if (m_tok.kind != Tok::LParen) return std::nullopt;
    advance();
    if (isClass) {
      if (m_tok.kind != Tok::Ident && m_tok.kind != Tok::String) return std::nullopt;
      std::string name = m_tok.text;
      advance();
      if (m_tok.kind != Tok::RParen) return std::nullopt;
      advance();
      // No lookup happens while parsing, so an unknown class name still parses.
      return ZvExpression::constant(ZvPValue::object(name));
    }
    auto target = expression();
    if (!target || m_tok.kind != Tok::Comma) return std::nullopt;
    advance();
    // The method name must be a quoted string, which is why FUNCTION(CLASS(X), 3) fails. The
    // arguments after it are optional.
    if (m_tok.kind != Tok::String) return std::nullopt;
    std::string method = m_tok.text;
    advance();
    std::vector<ZvExpression> args;
    while (m_tok.kind == Tok::Comma) {
      advance();
      auto a = expression();
      if (!a) return std::nullopt;
      args.push_back(*a);
    }
    if (m_tok.kind != Tok::RParen) return std::nullopt;
    advance();
    return ZvExpression::function(*target, method, std::move(args));
  }

  Lexer m_lex;
  Token m_tok;
  int m_depth = 0;
};

}  // namespace

// The parser keeps a reference to format through its lexer, which holds because it lives just for
// this expression.
std::optional<ZvPredicate> ZvPredicateParse(const std::string &format) { return Parser(format).predicateAll(); }
std::optional<ZvExpression> ZvExpressionParse(const std::string &format) { return Parser(format).expressionAll(); }
