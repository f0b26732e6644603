// Tests: a fresh temporary folder, removed with everything in it at the end of its scope.
#ifndef ZV_TESTS_SUPPORT_TEMP_DIR_H
#define ZV_TESTS_SUPPORT_TEMP_DIR_H

#include <stdlib.h>

#include <filesystem>
#include <iterator>
#include <string>

// Each object owns its folder, so copying is ruled out: two owners would both remove it.
class ZvTestTempDir {
 public:
  ZvTestTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zv-test-XXXXXX").string();
    // mkdtemp writes the real name into tmpl. If it fails, path_ stays empty and the destructor
    // removes nothing.
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~ZvTestTempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ZvTestTempDir(const ZvTestTempDir &) = delete;
  ZvTestTempDir &operator=(const ZvTestTempDir &) = delete;

  const std::string &path() const { return path_; }
  std::string File(const char *name) const { return (std::filesystem::path(path_) / name).string(); }
  // Counts direct entries only, a subfolder as one; a folder that cannot be opened counts 0.
  size_t Count() const {
    std::error_code ec;
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path_, ec), {}));
  }

 private:
  std::string path_;
};

#endif
