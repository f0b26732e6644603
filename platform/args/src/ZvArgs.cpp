/*
 * Reads a command line into variables and callbacks that the program declared beforehand. The
 * declaring calls record names, pointers and rules in specs_, positionals_ and rest_; parse() then
 * walks the words once, matching options through find() and filling positionals by position, and
 * checks required entries last. Faults pass through fail(), whose false ends the parse with the
 * message in error_. Values are stored as they are read, so a line refused late may already have
 * changed some of them.
 */
#include "ZvArgs.h"

ZvArgs &ZvArgs::flag(std::string name, bool *out) {
  Spec s;
  s.name = std::move(name);
  s.flag = out;
  specs_.push_back(std::move(s));
  return *this;
}

// Wraps the pointer in a Take that accepts any text, so parse() has a single path for values. The
// pointer is kept, so its target must outlive the parse.
ZvArgs &ZvArgs::option(std::string name, std::string *out, std::string valueName, bool required) {
  return option(
      std::move(name),
      [out](const std::string &v) {
        *out = v;
        return true;
      },
      std::move(valueName), required);
}

ZvArgs &ZvArgs::option(std::string name, Take take, std::string valueName, bool required) {
  Spec s;
  s.name = std::move(name);
  s.valueName = std::move(valueName);
  s.take = std::move(take);
  s.required = required;
  specs_.push_back(std::move(s));
  return *this;
}

ZvArgs &ZvArgs::positional(std::string name, std::string *out, bool required) {
  positionals_.push_back({std::move(name), out, required});
  return *this;
}

ZvArgs &ZvArgs::rest(std::string name, std::vector<std::string> *out) {
  restName_ = std::move(name);
  rest_ = out;
  return *this;
}

ZvArgs &ZvArgs::keepUnknown() {
  keepUnknown_ = true;
  return *this;
}

ZvArgs::Spec *ZvArgs::find(std::string_view name) {
  for (Spec &s : specs_)
    if (s.name == name) return &s;
  return nullptr;
}

bool ZvArgs::fail(std::string message) {
  error_ = program_ + ": " + std::move(message);
  return false;
}

bool ZvArgs::parse(int argc, const char *const *argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return parse(args);
}

bool ZvArgs::parse(const std::vector<std::string> &args) {
  error_.clear();
  size_t nextPositional = 0;
  bool optionsEnded = false;
  auto word = [&](const std::string &a) {
    if (nextPositional < positionals_.size()) {
      *positionals_[nextPositional++].out = a;
      return true;
    }
    if (rest_) {
      rest_->push_back(a);
      return true;
    }
    return fail("unexpected argument " + a);
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // An empty word and a lone "-" are shorter than 2, so they count as ordinary words.
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      if (!word(a)) return false;
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    const size_t eq = a.find('=');
    // The name ends at the first '=': "--source=s=t" has eq 8, finds "--source" and yields the
    // value "s=t".
    Spec *s = find(eq == std::string::npos ? std::string_view(a) : std::string_view(a).substr(0, eq));
    if (!s) {
      // Just this word is passed on. A plain word after it goes through word(), so an open
      // positional gets it before rest_ does.
      if (keepUnknown_ && rest_) {
        rest_->push_back(a);
        continue;
      }
      return fail("unknown option " + a);
    }
    s->seen = true;
    if (s->flag) {
      if (eq != std::string::npos) return fail("option " + s->name + " takes no value");
      *s->flag = true;
      continue;
    }
    std::string value;
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it looks like, even "--"; ++i keeps the loop from reading
      // it again.
      value = args[++i];
    } else {
      return fail("option " + s->name + " needs a value " + s->valueName);
    }
    if (!s->take(value)) return fail("bad value for " + s->name + ": " + value);
  }
  for (const Spec &s : specs_)
    if (s.required && !s.seen) return fail("missing option " + s.name + " " + s.valueName);
  // nextPositional counts the filled ones, so the check starts at the first one left empty.
  for (size_t p = nextPositional; p < positionals_.size(); ++p)
    if (positionals_[p].required) return fail("missing " + positionals_[p].name);
  return true;
}

std::string ZvArgs::usage() const {
  std::string u = "usage: " + program_;
  for (const Spec &s : specs_) {
    std::string part = s.flag ? s.name : s.name + " " + s.valueName;
    u += s.required ? " " + part : " [" + part + "]";
  }
  for (const Positional &p : positionals_) u += p.required ? " " + p.name : " [" + p.name + "]";
  if (rest_) u += " [" + restName_ + "...]";
  return u;
}
