// Running a test's program as another user: the build tree may lie in a folder that user
// cannot enter (a checkout under a 0700 home), so the program and the build's libraries it
// loads are copied where everyone reaches them, and the sanitizers' options lose the
// suppression files that user cannot read.
#ifndef ZV_TESTS_OTHER_USER_H
#define ZV_TESTS_OTHER_USER_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

// Copies the program into <root>/bin and the build's libraries it loads into <root>/lib,
// readable by everyone; the copy's path in *copy. An explanation when that fails.
inline std::string CopyForAnotherUser(const std::string &program, const std::string &buildDir, const std::string &root,
                                      std::string *copy) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(root + "/bin", ec);
  fs::create_directories(root + "/lib", ec);
  *copy = root + "/bin/" + fs::path(program).filename().string();
  if (!fs::copy_file(program, *copy, fs::copy_options::overwrite_existing, ec)) return program + ": " + ec.message();
  std::string command = "ldd '" + program + "'";
  FILE *ldd = popen(command.c_str(), "r");
  if (ldd == nullptr) return "cannot run ldd";
  const std::string build = fs::weakly_canonical(buildDir).string() + "/";
  std::string why;
  char line[4096];
  while (fgets(line, sizeof line, ldd) != nullptr) {
    // "\tlibQEL.so => /path/libQEL.so (0x…)"
    std::string text = line;
    size_t arrow = text.find(" => ");
    if (arrow == std::string::npos) continue;
    std::string path = text.substr(arrow + 4, text.find(" (", arrow + 4) - arrow - 4);
    if (path == "not found") why = text;
    if (fs::weakly_canonical(path, ec).string().rfind(build, 0) != 0) continue;
    if (!fs::copy_file(path, root + "/lib/" + fs::path(path).filename().string(), fs::copy_options::overwrite_existing, ec))
      why = path + ": " + ec.message();
  }
  if (pclose(ldd) != 0 && why.empty()) why = "ldd failed on " + program;
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                         fs::perms::others_exec;
  fs::permissions(root, open, ec);
  for (const char *folder : {"/bin", "/lib"}) {
    fs::permissions(root + folder, open, ec);
    for (const fs::directory_entry &e : fs::directory_iterator(root + folder, ec)) fs::permissions(e.path(), open, ec);
  }
  return why;
}

// While it lives, the sanitizers' options name no suppression file (the other user could not
// read it and the sanitizer would end the program).
class OtherUserSanitizerOptions {
 public:
  OtherUserSanitizerOptions() {
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char *given = getenv(name);
      m_saved.emplace_back(name, given ? std::optional<std::string>(given) : std::nullopt);
      if (!given) continue;
      std::string kept, options = given;
      size_t start = 0;
      while (start <= options.size()) {
        size_t end = options.find(':', start);
        if (end == std::string::npos) end = options.size();
        std::string option = options.substr(start, end - start);
        if (!option.empty() && option.rfind("suppressions=", 0) != 0) kept += (kept.empty() ? "" : ":") + option;
        start = end + 1;
      }
      setenv(name, kept.c_str(), 1);
    }
  }
  ~OtherUserSanitizerOptions() {
    for (const auto &[name, value] : m_saved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  OtherUserSanitizerOptions(const OtherUserSanitizerOptions &) = delete;
  OtherUserSanitizerOptions &operator=(const OtherUserSanitizerOptions &) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace zvtest

#endif
