// Helpers of the file tests: a private temporary folder removed at the end, whole-file
// reads and writes, and a byte pattern.
#ifndef FILE_TESTDIR_H
#define FILE_TESTDIR_H

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Gives tests a folder of their own and simple whole-file access. The folder is made on
// construction and removed with its contents on destruction, so streams in it should be declared
// later and thus closed first. The free functions supply repeatable bytes and move them to and
// from disk without the classes under test.
class TestDir {
 public:
  TestDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qelfile.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) != nullptr) m_path = buf.data();
  }
  ~TestDir() {
    // With an error code, remove_all reports failures without throwing from the destructor.
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  // A copy would remove the folder while the other object still uses it.
  TestDir(const TestDir &) = delete;
  TestDir &operator=(const TestDir &) = delete;

  std::string Path(const std::string &name) const { return m_path + "/" + name; }
  const std::string &Root() const { return m_path; }

 private:
  std::string m_path;
};

// The same n and seed give the same bytes. For seed 0, x goes from 1 to 1103527590, and bits 16 to
// 23 give 198.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> out(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto &b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

inline void WriteAll(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool IsRoot() { return ::geteuid() == 0; }

#endif
