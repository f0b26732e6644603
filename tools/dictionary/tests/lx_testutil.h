// Shared set-up of the dictionary tests: a private home and data folder, engine helpers.
#ifndef LX_TESTUTIL_H
#define LX_TESTUTIL_H

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LXSupport.h"
#include "QEL.h"

namespace lxtest {

// Gives a test its own scratch folder, removed with the object, and points the program's home
// variable at it, so it has to be built before code that reads the environment. The helpers below
// move whole files as raw bytes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lxdict.XXXXXX").string();
    // mkdtemp writes the final name into its argument and needs a closing zero, hence the writable
    // copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) m_path = buf.data();
    ::setenv("ZORIVANE2_HOME", m_path.c_str(), 1);
    ::setenv("ZORIVANE2_DATA_DIR", ZV_BINARY_PATH("/share/zorivane2"), 1);
  }
  ~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  std::string path(const std::string &name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline const QELUniChar *W(const std::u16string &s) { return reinterpret_cast<const QELUniChar *>(s.c_str()); }

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace lxtest

#endif
