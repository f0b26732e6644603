// Helpers of the tests of the engine's exported interface: UTF-16 texts, a private home
// folder, user dictionaries of nouns.
#ifndef DM_API_UTIL_H
#define DM_API_UTIL_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "QEL.h"
#include "QELDicMgr.h"

namespace dmapi {

using U16 = std::u16string;
inline const QELUniChar *W(const U16 &s) { return reinterpret_cast<const QELUniChar *>(s.c_str()); }
inline U16 S(const QELUniChar *p) { return U16(reinterpret_cast<const char16_t *>(p)); }

// A temporary folder as the user's home (ZORIVANE2_HOME), removed with its files.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/zvapiXXXXXX";
    path = mkdtemp(tmpl);
    setenv("ZORIVANE2_HOME", path.c_str(), 1);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string Path(const char *name) const { return path + "/" + name; }
};

// A dictionary of the kind made at path with the words (reading, notation) as nouns.
inline bool MakeDic(const std::string &path, uint32_t kind, const std::vector<std::pair<U16, U16>> &words) {
  QDictionary *dic = QDMCreateDictionary(path.c_str(), kind);
  if (!dic) return false;
  bool ok = true;
  for (const auto &[r, n] : words) {
    const QELStatus st = QDMRegisterWord(dic, 1, W(r), W(n), W(u"名詞"));
    EXPECT_EQ(st, QS_Success) << path;
    ok = st == QS_Success && ok;
  }
  return QDMCloseDictionary(dic) == QS_Success && ok;
}

}  // namespace dmapi

#endif
