// Dictionary fixtures built by the engine's own creation path (QDictionary in creation
// mode): word records, user, expert and main dictionaries from word lists, and the small
// concept and grade sources a main dictionary needs.
//
//   dicttest::Dir dir;
//   std::vector<dicttest::Word> words = {{u"こんぴゅーたー", u"コンピューター", 0x100}};
//   ASSERT_EQ(0, dicttest::BuildMainDic(dir, dir.Path("main.dic"), words));
//
// Files live on /dev/shm when it is writable: user-dictionary updates sync the file.
#ifndef DICT_FIXTURE_H
#define DICT_FIXTURE_H

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "qelcode.h"
#include "qeldichdr.h"
#include "qeldict.h"
#include "qelgaitbl.h"
#include "qelgrade.h"
#include "qelrec.h"
#include "qelstr.h"
#include "qelyomi.h"

namespace dicttest {

using Bytes = std::vector<uint8_t>;

// Byte order of keys, for maps keyed by bytes (GCC 12 at -O3 warns falsely in the memcmp
// of std::less on byte vectors; this order is the same).
struct BytesLess {
  bool operator()(const Bytes &a, const Bytes &b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  }
};

class Dir {
 public:
  Dir() {
    std::filesystem::path base = "/dev/shm";
    if (::access(base.c_str(), W_OK) != 0) base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "qeldict.XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) m_path = buf.data();
  }
  ~Dir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  Dir(const Dir &) = delete;
  Dir &operator=(const Dir &) = delete;
  std::string Path(const std::string &name) const { return m_path + "/" + name; }
  const std::string &Root() const { return m_path; }
  // The names in the folder.
  std::vector<std::string> List() const {
    std::vector<std::string> out;
    for (auto &e : std::filesystem::directory_iterator(m_path)) out.push_back(e.path().filename().string());
    return out;
  }

 private:
  std::string m_path;
};

inline Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// false when the file could not be written whole.
inline bool WriteFile(const std::string &path, const Bytes &b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out.flush());
}

// A user dictionary's learning area of kLearningAreaSize bytes at a: kinds 2 to 5 in two
// blocks of 2048 bytes, one learned word (0x2000010, kind 2).
inline constexpr uint32_t kLearningAreaSize = 512 + 2 * 2048;
inline void PutLearningArea(uint8_t *a) {
  a[0] = 2;
  a[1] = 5;
  Set16(a + 2, 2048);
  Set16(a + 4, 16);
  Set16(a + 6, 31);
  for (uint32_t k = 2; k <= 5; ++k) Set32(a + 4 * k, k < 4 ? 512 : 512 + 2048);
  Set32(a + 512 + 64, 0x2000010);
  Set32(a + 512, 1u << 1);
}

inline const uint16_t *W(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }
inline std::u16string S(const uint16_t *p, int n) {
  return std::u16string(reinterpret_cast<const char16_t *>(p), static_cast<size_t>(n));
}

// A text field (id) of a record, its length in the field lenId.
inline std::u16string Field(QRecord *r, int id, int lenId) {
  uint16_t len = 0;
  r->GetRecInfo(lenId, &len, sizeof len);
  std::vector<uint16_t> buf(len + 2u, 0);
  if (len) r->GetRecInfo(id, buf.data(), len + 1);
  return S(buf.data(), len);
}

inline void PutV16(Bytes &out, uint16_t v) {
  uint8_t b[3];
  int n = SetV16(b, v);
  out.insert(out.end(), b, b + n);
}

// A word record: notation as UTF-16 big-endian, 24-bit id, the flag word in two bytes
// (0x80 | high, low), one grammar byte and the given items.
inline Bytes WordRecord(const std::u16string &notation, uint32_t id, uint16_t flags = 1, uint8_t grm = 0x21,
                        const Bytes &items = {}) {
  Bytes r;
  PutV16(r, static_cast<uint16_t>(notation.size() * 2));
  for (char16_t c : notation) {
    r.push_back(static_cast<uint8_t>(c >> 8));
    r.push_back(static_cast<uint8_t>(c));
  }
  r.push_back(static_cast<uint8_t>(id >> 16));
  r.push_back(static_cast<uint8_t>(id >> 8));
  r.push_back(static_cast<uint8_t>(id));
  r.push_back(static_cast<uint8_t>(0x80 | (flags >> 8 & 0x7F)));
  r.push_back(static_cast<uint8_t>(flags));
  r.push_back(grm);
  r.insert(r.end(), items.begin(), items.end());
  return r;
}

// A comment item (kind 3) holding text.
inline Bytes CommentItem(const std::u16string &text) {
  Bytes r{0x79, 0x03};
  PutV16(r, static_cast<uint16_t>(text.size() * 2));
  for (char16_t c : text) {
    r.push_back(static_cast<uint8_t>(c >> 8));
    r.push_back(static_cast<uint8_t>(c));
  }
  return r;
}

// A reading in the key code of a dictionary (Yms for 0 and 7, UTF-8 for 6 and 9).
inline Bytes KeyBytes(const std::u16string &reading, int code) {
  uint8_t buf[512] = {};
  int16_t n = (code == 6 || code == 9) ? WcsToUtf(W(reading), static_cast<int16_t>(reading.size()), buf, 511)
                                       : WcsToYms(W(reading), static_cast<int16_t>(reading.size()), buf, 511);
  return n > 0 ? Bytes(buf, buf + n) : Bytes();
}

struct Word {
  std::u16string reading;
  std::u16string notation;
  uint32_t id = 0x100;
  uint16_t flags = 1;  // word-type code in the low 3 bits
  uint8_t grm = 0x21;
};

// Small concept and grade sources: concepts 1..3 on one path, two kanji with grades.
inline QELStatus MakeTableSources(const std::string &gaiPath, const std::string &gakuPath) {
  QGaiTblMaker gai(3);
  const uint8_t root[] = {1}, child[] = {1, 2}, other[] = {3};
  QELStatus st = gai.AddPath(1, root, 1);
  if (!st) st = gai.AddPath(2, child, 2);
  if (!st) st = gai.AddPath(3, other, 1);
  if (!st) st = gai.WriteFile(gaiPath.c_str());
  if (st) return st;
  QGknTblMaker gaku;
  st = gaku.SetGakunen(0x4E00, 1);  // 一
  if (!st) st = gaku.SetGakunen(0x96FB, 2);  // 電
  if (!st) st = gaku.WriteFile(gakuPath.c_str());
  return st;
}

// Builds a dictionary of the type with the key code from words (records of one reading
// together, keys in ascending order) and finishes it: the first failing status. For a main
// dictionary gai and gaku name the table sources.
inline QELStatus BuildDic(const std::string &path, QDicType type, uint8_t keyCode, const std::vector<Word> &words,
                          const std::string &gai = "", const std::string &gaku = "", uint16_t blockSize = 0) {
  QDictionary dic(path.c_str(), type);
  if (dic.GetStatus()) return static_cast<QELStatus>(dic.GetStatus());
  QELStatus st = dic.SetProperty(QDP_KeyCode, &keyCode, 1);
  if (!st && blockSize) st = dic.SetProperty(QDP_BlockSize, &blockSize, sizeof blockSize);
  if (!st && !gai.empty()) st = dic.AddFixData(1, gai.c_str());
  if (!st && !gaku.empty()) st = dic.AddFixData(3, gaku.c_str());
  if (st) return st;
  std::map<Bytes, Bytes, BytesLess> entries;
  for (const Word &w : words) {
    Bytes key = KeyBytes(w.reading, keyCode);
    if (key.empty()) return QS_BadArgument;
    Bytes rec = WordRecord(w.notation, w.id, w.flags, w.grm);
    Bytes &data = entries[key];
    PutV16(data, static_cast<uint16_t>(rec.size()));
    data.insert(data.end(), rec.begin(), rec.end());
  }
  for (auto &[key, data] : entries) {
    Bytes k = key;
    k.push_back(0);
    if ((st = dic.AddRecords(k.data(), data.data(), static_cast<int>(data.size())))) return st;
  }
  return dic.Finish();
}

// A main dictionary (trie, key code 7) of words with its table sources made in dir.
inline QELStatus BuildMainDic(const Dir &dir, const std::string &path, const std::vector<Word> &words) {
  const std::string gai = dir.Path("gainen.src"), gaku = dir.Path("gakunen.src");
  if (QELStatus st = MakeTableSources(gai, gaku)) return st;
  return BuildDic(path, QDT_Main, QKC_TRIE_YMS, words, gai, gaku);
}

// An empty user dictionary.
inline QELStatus BuildUserDic(const std::string &path) { return BuildDic(path, QDT_User, QKC_YMS, {}); }

}  // namespace dicttest

#endif
