#pragma once
// ZvArgs: a program's command line, read one way.
//
// A program declares what it takes, then parses once:
//   flag("--no-offices", &b)        sets b to true when present;
//   option("--source", &s, "<dir>") takes the next argument, or "--source=<dir>";
//   option(..., take, ...)          hands the value to `take`, which refuses it by returning false;
//   positional("<output>", &s)      the next argument that is no option, in order;
//   rest("<file>", &v)              every argument after the positionals.
// Anything starting with '-' (not "-" alone) is an option; "--" ends the options. An option given
// twice keeps its last value (a `take` sees each one). Required options and positionals are
// checked after the whole line is read.
//
// parse() returns false on the first fault and error() names it in one line; usage() builds
// "usage: <program> ..." from the declarations, for programs without a usage text of their own.
// keepUnknown() passes unknown options and their following words through to rest() instead (for
// programs that hand the rest of their line to another parser, such as Qt's).
// Objects are not shared between threads.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class ZvArgs {
 public:
  using Take = std::function<bool(const std::string &)>;

  explicit ZvArgs(std::string program) : program_(std::move(program)) {}

  ZvArgs &flag(std::string name, bool *out);
  ZvArgs &option(std::string name, std::string *out, std::string valueName, bool required = false);
  ZvArgs &option(std::string name, Take take, std::string valueName, bool required = false);
  ZvArgs &positional(std::string name, std::string *out, bool required = true);
  ZvArgs &rest(std::string name, std::vector<std::string> *out);
  ZvArgs &keepUnknown();

  bool parse(int argc, const char *const *argv);
  bool parse(const std::vector<std::string> &args);  // without the program's name

  const std::string &error() const { return error_; }
  std::string usage() const;

 private:
  struct Spec {
    std::string name, valueName;
    bool *flag = nullptr;
    Take take;
    bool required = false, seen = false;
  };
  struct Positional {
    std::string name;
    std::string *out;
    bool required;
  };
  Spec *find(std::string_view name);
  bool fail(std::string message);

  std::string program_, error_;
  std::vector<Spec> specs_;
  std::vector<Positional> positionals_;
  std::string restName_;
  std::vector<std::string> *rest_ = nullptr;
  bool keepUnknown_ = false;
};
