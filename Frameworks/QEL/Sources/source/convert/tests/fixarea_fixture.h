// Fixtures of the concept and grade table tests: a dictionary that serves fixed areas from
// memory, a private temporary folder, and whole-file helpers.
#ifndef FIXAREA_FIXTURE_H
#define FIXAREA_FIXTURE_H

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "QELStatus.h"

using Bytes = std::vector<uint8_t>;

// What the tables ask of a dictionary: the size of a fixed area and its bytes.
struct FakeFixDic {
  std::map<int, Bytes> areas;
  QELStatus readStatus = QS_Success;  // answer of GetFixData when not 0
  std::vector<int> asked;             // areas read

  uint32_t GetFixDataSize(int area) const {
    auto it = areas.find(area);
    return it == areas.end() ? 0 : static_cast<uint32_t>(it->second.size());
  }
  QELStatus GetFixData(int area, void *buffer, uint32_t size) {
    asked.push_back(area);
    if (readStatus != QS_Success) return readStatus;
    auto it = areas.find(area);
    if (it == areas.end() || size < it->second.size()) return QS_BufferTooSmall;
    std::memcpy(buffer, it->second.data(), it->second.size());
    return QS_Success;
  }
};

class FixTempDir {
 public:
  FixTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qelfix.XXXXXX").string();
    if (::mkdtemp(pattern.data())) m_path = pattern;
  }
  ~FixTempDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  FixTempDir(const FixTempDir &) = delete;
  FixTempDir &operator=(const FixTempDir &) = delete;
  std::string Path(const std::string &name) const { return m_path + "/" + name; }
  const std::string &Root() const { return m_path; }

 private:
  std::string m_path;
};

// Appends more to out (resize and copy: g++ 12 misreads insert at the end as out of bounds).
inline void AppendBytes(Bytes &out, const Bytes &more, size_t from = 0) {
  const size_t at = out.size();
  out.resize(at + more.size() - from);
  std::copy(more.begin() + static_cast<long>(from), more.end(), out.begin() + static_cast<long>(at));
}

inline Bytes ReadWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteWhole(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline unsigned FileMode(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777u) : 0u;
}

#endif
