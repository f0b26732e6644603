// Helpers of the foreign-dictionary tests: a temporary folder, files, and a walk over a
// whole file through the exported interface.
#ifndef QDA_TESTUTIL_H
#define QDA_TESTUTIL_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QDA.h"
#include "ZvUnicode.h"
#include "support/foreign_dic_writer.h"

namespace qdatest {

using foreign::Bytes;

// Owns one temporary folder for its lifetime. Copying is deleted because the destructor removes
// the whole tree, so a copy would delete files that the other object still uses.
class Dir {
 public:
  Dir() {
    // Files live on /dev/shm when it is writable: the damage tests write thousands.
    std::filesystem::path base = "/dev/shm";
    if (::access(base.c_str(), W_OK) != 0) base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "qda.XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, null-terminated buffer rather
    // than the string's c_str().
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) m_path = buf.data();
  }
  ~Dir() {
    // The error_code overload reports a failed removal without throwing, which matters in a
    // destructor.
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  Dir(const Dir &) = delete;
  Dir &operator=(const Dir &) = delete;
  // Replaces a file of the same name. The stream closes when the function returns, so the bytes
  // are flushed before the caller opens the path.
  std::string Write(const std::string &name, const Bytes &bytes) const {
    const std::string p = m_path + "/" + name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

 private:
  std::string m_path;
};

// Borrows the string's buffer: the pointer is good while s lives, which for a temporary is the end
// of the full expression.
inline const QELUniChar *W(const std::u16string &s) { return reinterpret_cast<const QELUniChar *>(s.c_str()); }
inline std::u16string S(const QELUniChar *p) { return std::u16string(reinterpret_cast<const char16_t *>(p)); }

struct Rec {
  std::u16string reading, notation, hinshi;
  uint16_t type = 0;
  std::u16string comment;
  QELStatus commentStatus = 0;
  // commentStatus takes part, so an empty comment read with success differs from an empty one
  // whose read failed.
  bool operator==(const Rec &o) const {
    return reading == o.reading && notation == o.notation && hinshi == o.hinshi && type == o.type &&
           comment == o.comment && commentStatus == o.commentStatus;
  }
};

inline std::ostream &operator<<(std::ostream &os, const Rec &r) {
  const auto u8 = [](const std::u16string &s) { return ZvUTF8(s); };
  return os << "{" << u8(r.reading) << ", " << u8(r.notation) << ", " << u8(r.hinshi) << ", " << r.type << ", "
            << u8(r.comment) << ", " << r.commentStatus << "}";
}

// The dictionary tool's walk: from an empty reading, every record of every key.
inline std::vector<Rec> WalkAll(QDALib *h, QELStatus *end = nullptr) {
  std::vector<Rec> out;
  QELStatus st = QDAFindWord(h, W(u""));
  // The guard ends a walk whose next-word call keeps answering 0, so a damaged file cannot hang a
  // test.
  for (int guard = 0; st == 0 && guard < 100000; ++guard) {
    const uint16_t n = QDAGetSearchCount(h);
    for (uint16_t i = 1; i <= n; ++i) {
      // Zeroed anew for each record: a buffer that a call leaves untouched reads as an empty
      // string, not as the text of the previous record. 65 units leave room for 64 and the
      // terminator.
      QELUniChar reading[65] = {}, notation[65] = {}, hinshi[65] = {}, comment[65] = {};
      Rec r;
      QDAGetWordData(h, i, reading, 65, notation, 65, hinshi, 65);
      r.reading = S(reading);
      r.notation = S(notation);
      r.hinshi = S(hinshi);
      r.type = QDAGetWordType(h, i);
      r.commentStatus = QDAGetWordComment(h, i, comment, 65);
      r.comment = S(comment);
      out.push_back(r);
    }
    st = QDANextWord(h);
  }
  // A nonzero status is what ended the walk; 0 means that the guard ran out first.
  if (end) *end = st;
  return out;
}

}  // namespace qdatest

#endif
