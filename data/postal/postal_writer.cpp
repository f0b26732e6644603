// Writer of the postal dictionary.
#include "ZvBytes.h"
#include "ZvUnicode.h"
#include "postal_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "qelcode.h"
#include "qelpostadr.h"
#include "qelpostdic.h"
#include "qelpostfile.h"
#include "qelpostsjis.h"
#include "qelposttrie.h"
#include "qelyomi.h"

namespace zvpostal {
namespace {

// ---- text ------------------------------------------------------------------------------

bool EndsWith(const std::string &s, const std::string &t) {
  // The size test comes first because the subtraction would wrap for a shorter s. An empty t
  // matches any s, which SuffixType relies on for its rules without a reading.
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// compare cuts its range at the end of s, so a shorter s compares unequal and needs no size test.
bool StartsWith(const std::string &s, const std::string &t) { return s.compare(0, t.size(), t) == 0; }

// Gives an empty string for empty, overlong or unconvertible input, and callers take that as
// failure. The 2000-byte limit keeps both lengths well inside int16_t.
std::u16string ToUtf16(const std::string &utf8) {
  if (utf8.empty() || utf8.size() > 2000) return {};
  // UTF-16 needs no more units than UTF-8 has bytes, so this size, with one unit to spare, holds
  // the result.
  std::u16string out(utf8.size() + 1, u'\0');
  int16_t n = UtfToWcs(reinterpret_cast<const uint8_t *>(utf8.data()), static_cast<int16_t>(utf8.size()),
                       reinterpret_cast<uint16_t *>(out.data()), static_cast<int16_t>(out.size()));
  if (n <= 0) return {};
  out.resize(static_cast<size_t>(n));
  return out;
}

// Shift_JIS through the engine's converter; false when a character has no form.
bool ToMbs(const std::string &utf8, std::string *out) {
  out->clear();
  // Empty text is a success here and must be caught before ToUtf16, whose empty result means
  // failure.
  if (utf8.empty()) return true;
  std::u16string w = ToUtf16(utf8);
  if (w.empty()) return false;
  for (char16_t &c : w) c = static_cast<char16_t>(PostMacForm(c));
  uint8_t buf[kCvtBufLen];
  int16_t n = WcsToMbs(reinterpret_cast<const uint16_t *>(w.data()), static_cast<int16_t>(w.size()), buf,
                       sizeof buf);
  if (n <= 0) return false;
  out->assign(reinterpret_cast<const char *>(buf), static_cast<size_t>(n));
  return true;
}

// A reading in half-width (or full-width) katakana, digits and letters, to Yms.
bool KanaToYms(const std::string &utf8, std::string *out) {
  out->clear();
  std::u16string w = ToUtf16(utf8);
  if (w.empty()) return false;
  // The text is widened in place; from here len, not w.size(), is the valid length.
  int16_t len = WcsToFull(reinterpret_cast<uint16_t *>(w.data()), static_cast<int16_t>(w.size()));
  if (len <= 0) return false;
  uint8_t buf[kCvtBufLen];
  int16_t n = WcsToYms(reinterpret_cast<const uint16_t *>(w.data()), len, buf, sizeof buf);
  if (n <= 0) return false;
  out->assign(reinterpret_cast<const char *>(buf), static_cast<size_t>(n));
  return true;
}

// Gives digits as they stand in floor names: 12 becomes EF BC 91 EF BC 92, "１２". n must not be
// negative, since a minus sign has no place in this arithmetic.
std::string FullWidthDigits(int n) {
  std::string s = std::to_string(n), out;
  for (char c : s) {
    // U+FF10 + digit in UTF-8: EF BC 90-99
    out += "\xEF\xBC";
    out += static_cast<char>(0x90 + (c - '0'));
  }
  return out;
}

// The address code without its trailing zero bytes.
std::string Stripped(const uint8_t *code) {
  int n = kAdrCodeLen;
  while (n > 0 && code[n - 1] == 0) --n;
  return std::string(reinterpret_cast<const char *>(code), static_cast<size_t>(n));
}

// ---- JSON ------------------------------------------------------------------------------

struct Json {
  // A forward reader over a string it does not own: i is the next byte to read, err tells what
  // stopped it. The text must outlive the reader.
  explicit Json(const std::string &text) : s(text) {}
  const std::string &s;
  size_t i = 0;
  std::string err;

  void Space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  // Skips blanks, then consumes c, or leaves i on the byte that differs and puts that position
  // into err.
  bool Expect(char c) {
    Space();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    err = std::string("expected '") + c + "' at byte " + std::to_string(i);
    return false;
  }
  static void PutUtf8(std::string *out, uint32_t cp) {
    char b[6];
    out->append(b, static_cast<size_t>(ZvUTF8Put(cp, b)));
  }
  // Reads four hex digits of either case, shifting v by four bits before each: "5317" gives
  // 0x5317. It fails at the end of the text or on another character without setting err; String
  // does that.
  bool Hex4(uint32_t *v) {
    if (i + 4 > s.size()) return false;
    *v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s[i++];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      *v = *v << 4 | static_cast<uint32_t>(d);
    }
    return true;
  }
  // Copies bytes outside escapes unchanged, so UTF-8 text passes straight through.
  bool String(std::string *out) {
    out->clear();
    if (!Expect('"')) return false;
    while (i < s.size() && s[i] != '"') {
      char c = s[i++];
      if (c != '\\') {
        *out += c;
        continue;
      }
      // A backslash as the last byte ends the loop, and the Expect below then reports the missing
      // quote.
      if (i >= s.size()) break;
      char e = s[i++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!Hex4(&cp)) {
            err = "bad \\u escape at byte " + std::to_string(i);
            return false;
          }
          if (ZvIsHighSurrogate(cp) && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
            i += 2;
            uint32_t lo;
            if (!Hex4(&lo) || !ZvIsLowSurrogate(lo)) {
              err = "bad surrogate pair at byte " + std::to_string(i);
              return false;
            }
            cp = ZvSurrogatePair(cp, lo);
          }
          PutUtf8(out, cp);
          break;
        }
        default: err = "bad escape at byte " + std::to_string(i); return false;
      }
    }
    return Expect('"');
  }
};

// d holds the numbers read even when valid() rejects them; PutDate tests a date again before
// storing it.
bool ParseDate(const std::string &text, Date *d) {
  int y, m, day;
  if (sscanf(text.c_str(), "%d-%d-%d", &y, &m, &day) != 3) return false;
  d->year = y;
  d->month = m;
  d->day = day;
  return d->valid();
}

// ---- address units ---------------------------------------------------------------------

struct Unit {
  std::string name;  // notation without its suffix
  std::string kana;  // reading without its suffix (half-width katakana)
  // SuffixType's number for a district part, 0 for towns and buildings. Floors get theirs when the
  // records are written, leftover units in Finalize.
  int type = 0;
  // 0 for a prefecture, 1 and 2 for the parts of a city, 3 and up for towns, buildings, floors and
  // leftovers.
  int level = 0;
  int floor = 0;
  bool building = false;
  bool special = false;  // （その他）, （階層不明）, floors
  // AddRows may collect several; after Finalize a unit holds at most one.
  std::vector<std::string> codes;
  std::vector<std::unique_ptr<Unit>> children;
  // Used by Child to find existing children. The pointers do not own, and they stay good when
  // children moves to another vector, since the units themselves stay put on the heap.
  std::map<std::string, Unit *> index;
  Unit *parent = nullptr;
  uint8_t code[8] = {};
  std::string sortKey;
};

// Returns the child with this name, reading, type and floor, or makes it, so that several rows can
// meet in one unit. The level is not part of the key: an existing child keeps the one it was made
// with.
Unit *Child(Unit *parent, const std::string &name, const std::string &kana, int type, int level, bool building = false,
            int floor = 0) {
  // The \x1f bytes stop a name and its reading from running together, and "B" parts a building
  // from a town of the same name.
  std::string key = name + '\x1f' + kana + '\x1f' + std::to_string(type) + (building ? "B" : "") + '\x1f' +
                    std::to_string(floor);
  auto it = parent->index.find(key);
  if (it != parent->index.end()) return it->second;
  auto u = std::make_unique<Unit>();
  u->name = name;
  u->kana = kana;
  u->type = type;
  u->level = level;
  u->building = building;
  u->floor = floor;
  // A floor has no name or reading, so Number orders it by its floor number instead.
  u->special = floor > 0;
  u->parent = parent;
  Unit *raw = u.get();
  parent->children.push_back(std::move(u));
  parent->index[key] = raw;
  return raw;
}

// Name type of a district part and the part without its suffix.
int SuffixType(const std::string &name, const std::string &kana, std::string *stem, std::string *stemKana) {
  *stem = name;
  *stemKana = kana;
  struct Rule {
    const char *kanji;
    const char *kana;
    int type;
  };
  // The first match wins, so the 町 and 村 rules with a reading must stand before those with an
  // empty one, which match any reading. "蘭越町" with "ﾗﾝｺｼﾁｮｳ" gives type 129 and the stem 蘭越;
  // without one of the listed readings it would give 128.
  static const Rule rules[] = {
      {"郡", "ｸﾞﾝ", 80}, {"市", "ｼ", 96},   {"区", "ｸ", 112},  {"町", "ﾁｮｳ", 129}, {"町", "ﾁﾖｳ", 129},
      {"町", "ﾏﾁ", 130}, {"町", "", 128},   {"村", "ｿﾝ", 145}, {"村", "ﾑﾗ", 146},  {"村", "", 144},
  };
  for (const Rule &r : rules) {
    std::string k = r.kanji, y = r.kana;
    // Something must remain of both name and reading after the cut, so a name made of the suffix
    // alone keeps it.
    if (name.size() <= k.size() || !EndsWith(name, k) || !EndsWith(kana, y) || kana.size() <= y.size()) continue;
    stem->assign(name, 0, name.size() - k.size());
    stemKana->assign(kana, 0, kana.size() - y.size());
    return r.type;
  }
  // The outputs still hold the whole name and reading set at the top.
  return 0;
}

struct Part {
  std::string name, kana;
};

// The position plus one is the prefecture number. BuildPostalDictionary indexes
// postsjis::kPrefectures with the same number, so the two orders must agree.
const char *const kPrefNames[47] = {
    "北海道", "青森県", "岩手県", "宮城県", "秋田県", "山形県", "福島県", "茨城県", "栃木県", "群馬県",
    "埼玉県", "千葉県", "東京都", "神奈川県", "新潟県", "富山県", "石川県", "福井県", "山梨県", "長野県",
    "岐阜県", "静岡県", "愛知県", "三重県", "滋賀県", "京都府", "大阪府", "兵庫県", "奈良県", "和歌山県",
    "鳥取県", "島根県", "岡山県", "広島県", "山口県", "徳島県", "香川県", "愛媛県", "高知県", "福岡県",
    "佐賀県", "長崎県", "熊本県", "大分県", "宮崎県", "鹿児島県", "沖縄県"};

// Wants the exact name: 東京都 at index 12 gives 13. The result 0 means unknown, and AddRows drops
// such rows.
int PrefNumber(const std::string &name) {
  for (int i = 0; i < 47; ++i)
    if (name == kPrefNames[i]) return i + 1;
  return 0;
}

// "札幌市北区" -> ("札幌市", "北区"); position of the first 市 that leaves a ward behind.
bool SplitDesignated(const std::string &city, std::string *head, std::string *ward) {
  static const std::string shi = "市", ku = "区";
  // Starting at byte 1 passes over a name that begins with 市. Later hits are tried because 市 can
  // be part of the name: in "四日市市" the first rest is "市" and the second is empty, so nothing is
  // split.
  for (size_t p = city.find(shi, 1); p != std::string::npos; p = city.find(shi, p + 1)) {
    std::string rest = city.substr(p + shi.size());
    if (!rest.empty() && EndsWith(rest, ku) && rest.size() > ku.size()) {
      *head = city.substr(0, p + shi.size());
      *ward = rest;
      return true;
    }
  }
  return false;
}

// "磯谷郡蘭越町" / "ｲｿﾔｸﾞﾝﾗﾝｺｼﾁｮｳ" -> the county and its town.
bool SplitCounty(const std::string &city, const std::string &kana, Part *county, Part *town) {
  static const std::string gun = "郡", gunKana = "ｸﾞﾝ";
  // Starting at byte 1 keeps a name that begins with 郡, such as 郡上市, from being cut there.
  size_t p = city.find(gun, 1);
  size_t q = kana.find(gunKana);
  if (p == std::string::npos || q == std::string::npos || q == 0) return false;
  std::string rest = city.substr(p + gun.size());
  std::string restKana = kana.substr(q + gunKana.size());
  // A rest that ends in neither 町 nor 村 is not taken for a county's town, and the city stays
  // whole.
  if (rest.empty() || restKana.empty() || !(EndsWith(rest, "町") || EndsWith(rest, "村"))) return false;
  county->name = city.substr(0, p + gun.size());
  county->kana = kana.substr(0, q + gunKana.size());
  town->name = rest;
  town->kana = restKana;
  return true;
}

struct CityKey {
  int pref;
  std::string city;
  // Comparing the prefecture first keeps cities of one name in two prefectures apart.
  bool operator<(const CityKey &o) const { return pref != o.pref ? pref < o.pref : city < o.city; }
};

struct Builder {
  // Turns rows into a tree of units: AddRows hangs them under the prefectures with their codes,
  // Finalize settles which unit holds which code, and Number sorts them and gives them address
  // codes. They must run in that order. stats and error belong to the caller.
  const WriterOptions &opt;
  WriterStats *stats;
  std::string *error;
  Unit root;
  // Indexed by prefecture number, 1 to 47; entry 0 stays null.
  Unit *prefs[48] = {};
  std::map<CityKey, Unit *> cityUnit;                 // deepest district part of a city string
  // Places office codes by town name. The first unit stored for a name stays, even if another
  // reading made a second one.
  std::map<std::pair<CityKey, std::string>, Unit *> townUnit;
  std::map<std::string, std::string> designatedKana;  // pref \t city head -> reading of the head
  // Pointers into the tree, so valid while root lives. Office and area codes enter in AddRows, the
  // units' own codes while the records are written.
  std::map<std::string, std::set<Unit *>> postIndex;  // postal code -> units
  int unitCount = 0;

  Builder(const WriterOptions &o, WriterStats *s, std::string *e) : opt(o), stats(s), error(e) {}

  // The cap bounds the list alone; stats->skipped goes on counting.
  void Warn(const std::string &w) {
    if (stats->warnings.size() < 200) stats->warnings.push_back(w);
  }

  // Tries a ward split, then a county split, else returns the city whole. "札幌市北区" read "ｻｯﾎﾟﾛｼｷﾀｸ"
  // gives 札幌市 / ｻｯﾎﾟﾛｼ and 北区 / ｷﾀｸ, but the first split needs the head's reading, so
  // LearnDesignated must have run.
  std::vector<Part> SplitCity(int pref, const std::string &city, const std::string &kana) {
    std::string head, ward;
    if (SplitDesignated(city, &head, &ward)) {
      auto it = designatedKana.find(std::to_string(pref) + '\t' + head);
      if (it != designatedKana.end() && StartsWith(kana, it->second) && kana.size() > it->second.size())
        return {{head, it->second}, {ward, kana.substr(it->second.size())}};
    }
    Part county, town;
    if (SplitCounty(city, kana, &county, &town)) return {county, town};
    return {{city, kana}};
  }

  // The readings of a designated city's head: what all its wards' readings share, up to its シ.
  void LearnDesignated(const std::vector<SourceRow> &rows) {
    // The common beginning of the ward readings seen so far, by prefecture and head; it shrinks
    // row by row.
    std::map<std::string, std::string> lcp;
    for (const SourceRow &r : rows) {
      int pref = PrefNumber(r.pref);
      std::string head, ward;
      if (!pref || !SplitDesignated(r.city, &head, &ward) || r.cityKana.empty()) continue;
      std::string key = std::to_string(pref) + '\t' + head;
      auto it = lcp.find(key);
      if (it == lcp.end()) {
        lcp[key] = r.cityKana;
        continue;
      }
      size_t n = 0;
      while (n < it->second.size() && n < r.cityKana.size() && it->second[n] == r.cityKana[n]) ++n;
      it->second.resize(n);
    }
    static const std::string shi = "ｼ";
    for (auto &[key, k] : lcp) {
      // The comparison goes by bytes, so the shared part may end inside a character: ｷﾀｸ and
      // ﾁｭｳｵｳｸ still share the byte EF. Cutting after the last ｼ removes such remains.
      size_t p = k.rfind(shi);
      if (p != std::string::npos && p > 0) designatedKana[key] = k.substr(0, p + shi.size());
    }
  }

  // Walks or builds the path of district parts and returns its last unit. 磯谷郡蘭越町 becomes 磯谷 with
  // type 80 at level 1 and 蘭越 with type 129 at level 2. The result is cached, so the reading in a
  // city's first row decides.
  Unit *CityUnit(int pref, const SourceRow &r) {
    CityKey key{pref, r.city};
    auto it = cityUnit.find(key);
    if (it != cityUnit.end()) return it->second;
    Unit *u = prefs[pref];
    int level = 1;
    for (const Part &p : SplitCity(pref, r.city, r.cityKana)) {
      std::string stem, stemKana;
      int type = SuffixType(p.name, p.kana, &stem, &stemKana);
      u = Child(u, stem, stemKana, type, level++);
    }
    cityUnit[key] = u;
    return u;
  }

  // Passes over the rows three times: to sort them and find building floors, to collect plain
  // towns, and to create units. Office and area rows come last, because they look up units that
  // residential rows have made. Unusable rows are skipped and do not fail the call.
  bool AddRows(const std::vector<SourceRow> &rows) {
    LearnDesignated(rows);
    for (int n = 1; n <= 47; ++n) {
      // Prefectures exist with or without rows; childless ones are passed over when the records
      // are written.
      root.children.push_back(std::make_unique<Unit>());
      prefs[n] = root.children.back().get();
      prefs[n]->level = 0;
      prefs[n]->code[0] = static_cast<uint8_t>(n);
      prefs[n]->parent = &root;
    }
    // Buildings listed floor by floor, and the plain towns of every city.
    struct Floor {
      std::string building, buildingKana;
      int floor;
    };
    std::map<CityKey, std::set<std::string>> plainTowns, buildings;
    std::map<std::pair<CityKey, std::string>, std::string> townKana;
    // Runs parallel to rows; floor 0 marks a row that is not a floor.
    std::vector<Floor> floors(rows.size());
    std::vector<const SourceRow *> offices, shorts;
    for (size_t i = 0; i < rows.size(); ++i) {
      const SourceRow &r = rows[i];
      ++stats->rows;
      floors[i].floor = 0;
      int pref = PrefNumber(r.pref);
      bool digits = !r.code.empty() && std::all_of(r.code.begin(), r.code.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!pref || !digits || r.city.empty()) {
        // Code "000" is dropped silently; other unusable rows are counted and warned of.
        if (r.code != "000") {
          ++stats->skipped;
          Warn("row " + r.code + ": no prefecture, city or code");
        }
        continue;
      }
      if (r.code.size() == 3) {
        shorts.push_back(&r);
        continue;
      }
      if (r.code.size() != 7) {
        ++stats->skipped;
        Warn("row " + r.code + ": a postal code of neither 7 nor 3 digits");
        continue;
      }
      if (!r.street.empty() || !r.office.empty()) {
        offices.push_back(&r);
        continue;
      }
      CityKey ck{pref, r.city};
      // In a floor row the last two digits of the code are the floor: a code ending in 12 goes
      // with a town ending in "１２階" and a reading ending in "12ｶｲ". Both endings must agree and
      // leave a name before the row counts as a floor.
      int f = std::stoi(r.code.substr(5, 2));
      std::string tail = FullWidthDigits(f) + "階", tailKana = std::to_string(f) + "ｶｲ";
      if (f > 0 && EndsWith(r.town, tail) && r.town.size() > tail.size() && EndsWith(r.townKana, tailKana) &&
          r.townKana.size() > tailKana.size()) {
        floors[i] = {r.town.substr(0, r.town.size() - tail.size()),
                     r.townKana.substr(0, r.townKana.size() - tailKana.size()), f};
        buildings[ck].insert(floors[i].building);
      }
    }
    // Needs the finished buildings sets: a row naming a building without a floor may come before
    // its floor rows and would otherwise pass for a plain town.
    for (size_t i = 0; i < rows.size(); ++i) {
      const SourceRow &r = rows[i];
      int pref = PrefNumber(r.pref);
      if (!pref || r.code.size() != 7 || floors[i].floor || !r.street.empty() || !r.office.empty()) continue;
      CityKey ck{pref, r.city};
      if (!r.town.empty() && !buildings[ck].count(r.town)) {
        plainTowns[ck].insert(r.town);
        townKana.emplace(std::make_pair(ck, r.town), r.townKana);
      }
    }

    for (size_t i = 0; i < rows.size(); ++i) {
      const SourceRow &r = rows[i];
      int pref = PrefNumber(r.pref);
      if (!pref || r.code.size() != 7 || r.city.empty() || !r.street.empty() || !r.office.empty()) continue;
      // Repeats tests of the first pass, which did not mark the rows it rejected.
      if (!std::all_of(r.code.begin(), r.code.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
      CityKey ck{pref, r.city};
      Unit *u = CityUnit(pref, r);
      const bool isBuilding = floors[i].floor || buildings[ck].count(r.town);
      // The code stays on the city's unit for now; Finalize hands it to a nameless child when the
      // city has towns.
      if (r.town.empty()) {
        // The code of the rest of the city.
      } else if (isBuilding) {
        std::string b = floors[i].floor ? floors[i].building : r.town;
        std::string bk = floors[i].floor ? floors[i].buildingKana : r.townKana;
        // The building's town: the longest plain town of the city that begins its name.
        std::string parent;
        // With plain towns A and AB, building ABC goes under AB and is stored as C. The strict
        // size test makes sure that some of the building's name remains.
        for (const std::string &t : plainTowns[ck])
          if (t.size() < b.size() && StartsWith(b, t) && t.size() > parent.size()) parent = t;
        if (!parent.empty()) {
          const std::string &pk = townKana[{ck, parent}];
          u = Child(u, parent, pk, 0, 3);
          b = b.substr(parent.size());
          // The reading is shortened just when it begins with the town's; otherwise it stays
          // whole.
          if (StartsWith(bk, pk) && bk.size() > pk.size()) bk = bk.substr(pk.size());
        }
        // Below a town at level 3 the building gets 4 and its floors 5. Directly under a city it
        // takes 3, as towns do, so siblings stay on one level.
        u = Child(u, b, bk, 0, u->level < 3 ? 3 : u->level + 1, true);
        if (floors[i].floor) u = Child(u, "", "", 0, u->level + 1, false, floors[i].floor);
      } else {
        if (r.townKana.empty()) {
          ++stats->skipped;
          Warn("row " + r.code + ": town " + r.town + " has no reading");
          continue;
        }
        u = Child(u, r.town, r.townKana, 0, 3);
      }
      // Rows with the same name and reading meet in one unit, and a repeated code must not make
      // Finalize create a needless twin.
      if (std::find(u->codes.begin(), u->codes.end(), r.code) == u->codes.end()) u->codes.push_back(r.code);
      townUnit.emplace(std::make_pair(ck, r.town), u);
      ++stats->residential;
    }
    if (opt.offices) {
      for (const SourceRow *r : offices) {
        CityKey ck{PrefNumber(r->pref), r->city};
        // The town is tried first, then the city, so an office in a town without a residential row
        // is still found under its city.
        auto t = townUnit.find({ck, r->town});
        auto c = cityUnit.find(ck);
        Unit *u = t != townUnit.end() ? t->second : c != cityUnit.end() ? c->second : nullptr;
        if (!u) {
          ++stats->skipped;
          Warn("office row " + r->code + ": no unit for " + r->city);
          continue;
        }
        // Goes straight to postIndex and not into the unit's codes, so Finalize does not split the
        // unit and its record keeps its own postal code.
        postIndex[r->code].insert(u);
        ++stats->officeCodes;
      }
    }
    if (opt.shortCodes) {
      for (const SourceRow *r : shorts) {
        auto c = cityUnit.find({PrefNumber(r->pref), r->city});
        if (c == cityUnit.end()) {
          ++stats->skipped;
          Warn("area row " + r->code + ": no unit for " + r->city);
          continue;
        }
        postIndex[r->code].insert(c->second);
        ++stats->shortCodes;
      }
    }
    return true;
  }

  // Units with children keep no code of their own; towns with several codes become
  // several units.
  void Finalize(Unit *u) {
    // Children come first, so that they have settled their codes before their parent is looked at.
    for (auto &c : u->children) Finalize(c.get());
    std::vector<std::unique_ptr<Unit>> expanded;
    for (auto &c : u->children) {
      // A leaf with codes X and Y becomes two siblings of the same name and reading, one code in
      // each. Leaves above level 3 are handled further down.
      if (c->children.empty() && c->codes.size() > 1 && c->level >= 3) {
        // A copy, because c->codes is cut to its first entry next.
        std::vector<std::string> codes = c->codes;
        c->codes = {codes[0]};
        // Stays valid after the move below, which moves ownership and not the unit; office entries
        // in postIndex rely on the same.
        Unit *first = c.get();
        expanded.push_back(std::move(c));
        for (size_t k = 1; k < codes.size(); ++k) {
          auto twin = std::make_unique<Unit>();
          twin->name = first->name;
          twin->kana = first->kana;
          twin->type = first->type;
          twin->level = first->level;
          twin->floor = first->floor;
          twin->special = first->special;
          twin->parent = u;
          twin->codes = {codes[k]};
          expanded.push_back(std::move(twin));
        }
      } else {
        expanded.push_back(std::move(c));
      }
    }
    u->children = std::move(expanded);
    if (u->level == 0 || u->codes.empty()) return;
    // A leaf keeps one code; a town or finer leaf with several is split by its parent above.
    if (u->children.empty() && (u->codes.size() == 1 || u->level >= 3)) return;
    // Number demands one level among siblings, so the level follows the first child. A childless
    // city with two codes gets two children at level 3.
    int level = u->children.empty() ? (u->level < 3 ? 3 : u->level + 1) : u->children[0]->level;
    for (const std::string &code : u->codes) {
      auto s = std::make_unique<Unit>();
      // A leftover code gets type 192 under a building and 162 elsewhere. The unit has no name or
      // reading, and special keeps Number from sorting by them.
      s->type = u->building ? 192 : 162;
      s->level = level;
      s->special = true;
      s->parent = u;
      s->codes = {code};
      u->children.push_back(std::move(s));
    }
    // From here the new children carry the codes, and the record of u has none.
    u->codes.clear();
  }

  // Sorts the children of u, numbers them from 1 and goes down into each. A child's code is built
  // from its parent's, so the parent's must be set before the descent.
  bool Number(Unit *u) {
    for (auto &c : u->children) {
      if (c->special) continue;
      std::string y;
      // If the conversion fails, y is empty and the unit sorts first; BuildPostalDictionary
      // reports the failure when it converts the reading again.
      if (KanaToYms(c->kana, &y)) PostDic::FoldYomiKey(reinterpret_cast<uint8_t *>(y.data()), static_cast<int>(y.size()));
      c->sortKey = y;
    }
    std::stable_sort(u->children.begin(), u->children.end(), [](const auto &a, const auto &b) {
      // Named units come first, by folded reading, name and then code, so twins get a fixed order.
      // Special ones follow by floor, a leftover with floor 0 before floor 1.
      if (a->special != b->special) return !a->special;
      if (a->special) return a->floor < b->floor;
      if (a->sortKey != b->sortKey) return a->sortKey < b->sortKey;
      if (a->name != b->name) return a->name < b->name;
      return (a->codes.empty() ? "" : a->codes[0]) < (b->codes.empty() ? "" : b->codes[0]);
    });
    int n = 0;
    for (auto &c : u->children) {
      if (c->level != u->children[0]->level || c->level <= u->level || c->level >= kAdrLevels) {
        *error = "units of mixed or too deep levels under " + u->name;
        return false;
      }
      // MaxXQVAC gives the highest number allowed at this level; one unit more stops the build.
      if (++n > MaxXQVAC(c->level)) {
        *error = "more than " + std::to_string(MaxXQVAC(c->level)) + " units under " + u->name;
        return false;
      }
      RemakeXQVAC(c->code, u->code, c->level, n);
      // Counts units below the prefectures, which is also the number of district records.
      ++unitCount;
      if (!Number(c.get())) return false;
    }
    return true;
  }
};

// ---- blocks ----------------------------------------------------------------------------

using Entries = std::map<std::string, std::vector<std::string>>;

// blocks[k] and firstKeys[k] belong together and must be pushed in step.
struct Blocks {
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<std::string> firstKeys;
};

// Cuts longer keys and fills shorter ones with zeros, so that index entries have one size.
std::string IndexKey(const std::string &key) {
  std::string k = key.substr(0, kPostKeyLen);
  k.resize(kPostKeyLen, '\0');
  return k;
}

// Trie blocks of one key space: keys in byte order, every key with its records, and
// keys that share their first 16 bytes (which the block index compares) in one block.
bool PackTrie(int codeSet, uint32_t size, const Entries &entries, Blocks *out, std::string *error) {
  QelTrieManager trie(codeSet, size);
  std::vector<uint8_t> block(size), saved(size);
  bool empty = true;
  std::string first;
  auto open = [&] {
    QelTrieManager::InitBlock(block.data(), block.size());
    trie.SetBCT(block.data(), block.size());
    empty = true;
  };
  auto close = [&] {
    if (empty) return;
    out->blocks.push_back(block);
    out->firstKeys.push_back(IndexKey(first));
  };
  auto addGroup = [&](Entries::const_iterator from, Entries::const_iterator to) {
    for (auto it = from; it != to; ++it) {
      const std::string &key = it->first;
      for (const std::string &rec : it->second) {
        if (trie.Registration(reinterpret_cast<const uint8_t *>(key.data()), static_cast<int>(key.size()),
                              reinterpret_cast<const uint8_t *>(rec.data()), static_cast<int>(rec.size())) != PDE_SUCCESS)
          return false;
      }
    }
    return true;
  };
  open();
  for (auto it = entries.begin(); it != entries.end();) {
    auto end = it;
    // A key shorter than 16 bytes forms a group of its own.
    std::string group = it->first.substr(0, kPostKeyLen);
    while (end != entries.end() && end->first.compare(0, kPostKeyLen, group) == 0) ++end;
    // addGroup may fail after storing part of a group, so the block is copied first and can be put
    // back.
    saved = block;
    if (!addGroup(it, end)) {
      // A group that fails in an empty block would fail in a fresh one too.
      if (empty) {
        *error = "the records of one key do not fit a block";
        return false;
      }
      // The order counts: restore the block, emit it under its old first key, open an empty one,
      // then try the group again.
      block = saved;
      close();
      open();
      if (!addGroup(it, end)) {
        *error = "the records of one key do not fit a block";
        return false;
      }
    }
    // Set after the group is in, so that the close above still used the previous block's first
    // key.
    if (empty) first = it->first;
    empty = false;
    it = end;
  }
  close();
  return true;
}

// A block is 8 header bytes, a table of 10-byte entries, then the records with 2-byte lengths. The
// records must come sorted, as the first code of a block becomes its index key.
bool PackDistrict(uint32_t size, const std::vector<std::pair<std::string, std::string>> &records, Blocks *out,
                  std::string *error) {
  size_t i = 0;
  while (i < records.size()) {
    size_t j = i, t = 0, d = 0;
    // The sum is the size the block would have with one more record. With 128-byte blocks and
    // 20-byte records it runs 40, 72, 104, 136: three fit, leaving t at 30 and d at 66.
    while (j < records.size() && 8 + t + 10 + d + 2 + records[j].second.size() <= size) {
      t += 10;
      d += 2 + records[j].second.size();
      ++j;
    }
    // Without this stop, i would not advance and the loop would not end.
    if (j == i) {
      *error = "an address record does not fit a block";
      return false;
    }
    std::vector<uint8_t> block(size, 0);
    ZvStoreBE16(block.data() + 2, static_cast<uint32_t>(t));
    ZvStoreBE16(block.data() + 4, static_cast<uint32_t>(d));
    // Counts from the end of the table, not from the start of the block: 0, 22 and 44 for three
    // 20-byte records.
    size_t off = 0;
    for (size_t k = i; k < j; ++k) {
      uint8_t *e = block.data() + 8 + 10 * (k - i);
      memcpy(e, records[k].first.data(), 8);
      ZvStoreBE16(e + 8, static_cast<uint32_t>(off));
      uint8_t *r = block.data() + 8 + t + off;
      const std::string &rec = records[k].second;
      ZvStoreBE16(r, static_cast<uint32_t>(rec.size()));
      memcpy(r + 2, rec.data(), rec.size());
      off += 2 + rec.size();
    }
    out->blocks.push_back(std::move(block));
    out->firstKeys.push_back(IndexKey(records[i].first));
    i = j;
  }
  return true;
}

// 2025-09-30 is stored as 20, 25, 8, 30, with months counted from zero. An invalid date leaves the
// bytes as they were.
void PutDate(std::vector<uint8_t> &b, size_t at, const Date &d) {
  if (!d.valid()) return;
  b[at] = static_cast<uint8_t>(d.year / 100);
  b[at + 1] = static_cast<uint8_t>(d.year % 100);
  b[at + 2] = static_cast<uint8_t>(d.month - 1);
  b[at + 3] = static_cast<uint8_t>(d.day);
}

}  // namespace

// Appends to rows without clearing them, so several files can gather in one list; rows read before
// an error stay there.
bool ParseJpostal(const std::string &text, std::vector<SourceRow> *rows, SourceInfo *info, std::string *error) {
  size_t open = text.find('(');
  Json j(text);
  // Starts after the first '(' if there is one, so an array wrapped in a call is read too. What
  // follows the closing ']' is not looked at.
  j.i = open == std::string::npos ? 0 : open + 1;
  if (!j.Expect('[')) {
    *error = j.err;
    return false;
  }
  j.Space();
  if (j.i < text.size() && text[j.i] == ']') return true;
  for (;;) {
    if (!j.Expect('[')) {
      *error = j.err;
      return false;
    }
    std::vector<std::string> f;
    j.Space();
    if (j.i < text.size() && text[j.i] != ']') {
      for (;;) {
        std::string s;
        if (!j.String(&s)) {
          *error = j.err;
          return false;
        }
        f.push_back(std::move(s));
        j.Space();
        if (j.i < text.size() && text[j.i] == ',') {
          ++j.i;
          continue;
        }
        break;
      }
    }
    if (!j.Expect(']')) {
      *error = j.err;
      return false;
    }
    // The fixed count makes the uses of f[0] to f[8] below valid.
    if (f.size() != 9) {
      *error = "a row of " + std::to_string(f.size()) + " fields";
      return false;
    }
    SourceRow r;
    // Takes off a leading underscore: "_0600001" becomes "0600001".
    r.code = f[0].size() > 1 && f[0][0] == '_' ? f[0].substr(1) : f[0];
    if (r.code == "000info") {
      // "ver2.13 2025-09-25 2025-09-30": the data's date and the package's.
      if (info) {
        size_t a = f[2].find(' ');
        // In the example above a is 7 and b is 18. If either blank is missing, b is npos and info
        // stays unchanged.
        size_t b = a == std::string::npos ? a : f[2].find(' ', a + 1);
        if (b != std::string::npos) {
          ParseDate(f[2].substr(a + 1, b - a - 1), &info->data);
          ParseDate(f[2].substr(b + 1), &info->release);
        }
      }
    } else {
      r.pref = f[1];
      r.city = f[2];
      r.town = f[3];
      r.street = f[4];
      r.office = f[5];
      r.prefKana = f[6];
      r.cityKana = f[7];
      r.townKana = f[8];
      rows->push_back(std::move(r));
    }
    j.Space();
    if (j.i < text.size() && text[j.i] == ',') {
      ++j.i;
      continue;
    }
    break;
  }
  if (!j.Expect(']')) {
    *error = j.err;
    return false;
  }
  return true;
}

bool ReadJpostalDir(const std::string &dir, std::vector<SourceRow> *rows, SourceInfo *info, std::string *error) {
  std::string jsonDir = dir;
  struct stat st;
  // dir may be the package or the json folder itself.
  if (stat((dir + "/json").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) jsonDir = dir + "/json";
  DIR *d = opendir(jsonDir.c_str());
  if (!d) {
    *error = "cannot open " + jsonDir + ": " + strerror(errno);
    return false;
  }
  std::vector<std::string> names;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (EndsWith(n, ".json")) names.push_back(n);
  }
  closedir(d);
  // readdir promises no order. Sorting fixes the row order, and with it whatever the first row of
  // a city or town decides.
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    *error = "no .json files in " + jsonDir;
    return false;
  }
  for (const std::string &n : names) {
    std::string path = jsonDir + "/" + n, text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
      *error = "cannot open " + path;
      return false;
    }
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    // fread gives 0 at the end and on failure alike; ferror tells them apart and must be asked
    // before fclose.
    bool bad = ferror(f);
    fclose(f);
    if (bad) {
      *error = "cannot read " + path;
      return false;
    }
    if (!ParseJpostal(text, rows, info, error)) {
      *error = path + ": " + *error;
      return false;
    }
  }
  return true;
}

// Builds the unit tree, gathers records and keys from it, packs them into blocks and lays out the
// file. Each failure returns before out is touched. statsOut and errorOut may be null.
bool BuildPostalDictionary(const std::vector<SourceRow> &rows, const WriterOptions &options,
                           std::vector<uint8_t> *out, WriterStats *statsOut, std::string *errorOut) {
  WriterStats localStats;
  std::string localError;
  WriterStats *stats = statsOut ? statsOut : &localStats;
  std::string *error = errorOut ? errorOut : &localError;
  *stats = WriterStats();
  Builder b(options, stats, error);
  if (!b.AddRows(rows)) return false;
  b.Finalize(&b.root);
  // Started at each prefecture, because prefectures share the root's level 0 and would fail
  // Number's level test.
  for (auto &p : b.root.children)
    if (!b.Number(p.get())) return false;

  Entries hyouki, yomi, post;
  std::vector<std::pair<std::string, std::string>> district;
  // One bit for each prefecture that has units: 13 sets bit 4 of byte 1.
  uint8_t prefSet[6] = {};
  // Stores a record once under a key. Twins share their key but differ in address code, so both
  // stay.
  auto addKey = [&](Entries &e, const std::string &key, const std::string &rec) {
    auto &v = e[key];
    if (std::find(v.begin(), v.end(), rec) == v.end()) v.push_back(rec);
  };
  auto hyoukiKey = [](const std::string &mbs) {
    uint8_t k[kPostKeyMax];
    int n = PostDic::MakeHyoukiKey(reinterpret_cast<const uint8_t *>(mbs.data()), static_cast<int>(mbs.size()), k);
    return std::string(reinterpret_cast<const char *>(k), static_cast<size_t>(n));
  };

  // Depth-first over the units: records and keys.
  std::vector<Unit *> stack;
  // Pushed in reverse, so that prefecture 1 is taken off first; children are treated the same way.
  for (int n = 47; n >= 1; --n) stack.push_back(b.prefs[n]);
  while (!stack.empty()) {
    Unit *u = stack.back();
    stack.pop_back();
    for (auto it = u->children.rbegin(); it != u->children.rend(); ++it) stack.push_back(it->get());
    if (u->level == 0) {
      if (u->children.empty()) continue;
      int n = u->code[0];
      prefSet[(n - 1) / 8] |= static_cast<uint8_t>(1u << ((n - 1) % 8));
      const postsjis::Prefecture &p = postsjis::kPrefectures[n - 1];
      std::string rec = std::string(1, static_cast<char>(p.type)) + Stripped(u->code);
      addKey(hyouki, hyoukiKey(p.hyoki), rec);
      // strnlen stops at five bytes, so a reading that fills them needs no terminating zero.
      std::string y(reinterpret_cast<const char *>(p.yomi), strnlen(reinterpret_cast<const char *>(p.yomi), 5));
      PostDic::FoldYomiKey(reinterpret_cast<uint8_t *>(y.data()), static_cast<int>(y.size()));
      addKey(yomi, y, rec);
      continue;
    }
    // Address record.
    std::string rec, notation, reading, key;
    int type = u->type;
    if (u->floor) {
      std::string text;
      ToMbs(FullWidthDigits(u->floor) + "階", &text);
      // A floor up to 62 fits into the type byte: 12 gives 205, 62 gives 255. Higher ones take
      // type 161 and carry their text as notation.
      if (u->floor <= 62) {
        type = 193 + u->floor;
      } else {
        type = 161;
        notation = text;
      }
      key = hyoukiKey(text);
    } else if (u->special) {
      // （その他） and （階層不明）: no text of their own.
    } else {
      if (!ToMbs(u->name, &notation) || notation.empty()) {
        *error = "the notation " + u->name + " has no Shift_JIS form";
        return false;
      }
      if (!KanaToYms(u->kana, &reading)) {
        *error = "the reading " + u->kana + " of " + u->name + " cannot be converted";
        return false;
      }
      key = hyoukiKey(notation);
    }
    // Each length is stored in one byte. The notation key was made before this cut.
    if (notation.size() > 255) notation.resize(MbsFit(notation.data(), notation.size(), 255));
    if (reading.size() > 255) reading.resize(255);
    const std::string &postal = u->codes.empty() ? std::string() : u->codes[0];
    if (!postal.empty()) {
      // "0600001" becomes 80 60 00 01: the first digit with the high bit set, then two digits to a
      // byte. The single zero byte of a unit without a code lacks that bit.
      rec += static_cast<char>(0x80 | (postal[0] - '0'));
      for (int i = 1; i < 7; i += 2)
        rec += static_cast<char>((postal[static_cast<size_t>(i)] - '0') << 4 | (postal[static_cast<size_t>(i) + 1] - '0'));
    } else {
      rec += '\0';
    }
    rec += static_cast<char>(type);
    rec += static_cast<char>(notation.size());
    rec += notation;
    rec += static_cast<char>(reading.size());
    rec += reading;
    district.emplace_back(std::string(reinterpret_cast<const char *>(u->code), 8), rec);

    std::string trieRec = std::string(1, static_cast<char>(type)) + Stripped(u->code);
    if (!key.empty()) {
      // A key that is too long is left out of the index; the address record is kept.
      if (key.size() <= 64)
        addKey(hyouki, key, trieRec);
      else
        b.Warn("notation key of " + u->name + " longer than 64 bytes: not indexed");
    }
    if (!reading.empty()) {
      std::string y = reading;
      PostDic::FoldYomiKey(reinterpret_cast<uint8_t *>(y.data()), static_cast<int>(y.size()));
      if (y.size() <= 32)
        addKey(yomi, y, trieRec);
      else
        b.Warn("reading key of " + u->name + " longer than 32 bytes: not indexed");
    }
    for (const std::string &c : u->codes) b.postIndex[c].insert(u);
  }
  for (auto &[code, units] : b.postIndex) {
    std::string key;
    // '0' becomes 2 and '9' becomes 11, so no key byte is zero and IndexKey's padding stays
    // distinct.
    for (char c : code) key += static_cast<char>(c - 46);
    std::vector<std::string> recs;
    for (Unit *u : units) recs.push_back(Stripped(u->code));
    // The set is ordered by pointer, which can change from run to run; sorting by code keeps the
    // output the same.
    std::sort(recs.begin(), recs.end());
    for (const std::string &r : recs) addKey(post, key, r);
  }
  // Byte 0 is the type, so comparing from byte 1 orders the records by address code.
  for (auto &[k, v] : hyouki) std::sort(v.begin(), v.end(), [](const std::string &a, const std::string &c) {
      return a.substr(1) < c.substr(1);
    });
  for (auto &[k, v] : yomi) std::sort(v.begin(), v.end(), [](const std::string &a, const std::string &c) {
      return a.substr(1) < c.substr(1);
    });
  // PackDistrict needs its records in code order.
  std::sort(district.begin(), district.end());

  const uint32_t bs = options.blockSize;
  if (bs < 64 || bs > kPostMaxBlock) {
    *error = "a block size outside 64-16384";
    return false;
  }
  Blocks idx[kIdxCount];
  if (!PackTrie(6, bs, hyouki, &idx[kIdxHyouki], error) || !PackTrie(2, bs, yomi, &idx[kIdxYomi], error) ||
      !PackTrie(12, bs, post, &idx[kIdxPost], error) || !PackDistrict(bs, district, &idx[kIdxDistrict], error))
    return false;
  size_t total = 0;
  for (auto &i : idx) total += i.blocks.size();
  if (total >= 0xFFFF) {
    *error = "too many blocks";
    return false;
  }

  // Header, index, body.
  const uint32_t indexOffset = kPostHeaderSize;
  const uint32_t elements = static_cast<uint32_t>(total) * 20;
  // Rounds up to a multiple of 256: 1000 would give 1024, and 1024 would stay.
  const uint32_t bodyOffset = (indexOffset + kPostIndexHeaderSize + elements + 255) / 256 * 256;
  const uint32_t bodyEnd = bodyOffset + static_cast<uint32_t>(total) * bs;
  std::vector<uint8_t> &f = *out;
  // Starts from zeros, so fields left unwritten and the rest of short texts are zero.
  f.assign(bodyEnd, 0);
  memcpy(f.data(), "$OXTA_POST_DICT", 16);
  const char name[] = "Zorivane2 postal dictionary";
  const char copyright[] = "Japan Post data, jpostal (MIT)";
  memcpy(&f[kPostHdrName], name, sizeof name - 1);
  memcpy(&f[kPostHdrCopyright], copyright, sizeof copyright - 1);
  memcpy(&f[kPostHdrVersion], "0200", 4);
  PutDate(f, kPostHdrDate, options.created);
  ZvStoreBE16(&f[kPostHdrCodeSet], 3);  // Shift_JIS
  ZvStoreBE32(&f[kPostHdrUnitCount], static_cast<uint32_t>(b.unitCount));
  ZvStoreBE32(&f[kPostHdrIndexOffset], indexOffset);
  ZvStoreBE32(&f[kPostHdrBodyOffset], bodyOffset);
  ZvStoreBE32(&f[kPostHdrBodyEnd], bodyEnd);
  ZvStoreBE16(&f[kPostHdrElementSize], 20);
  ZvStoreBE16(&f[kPostHdrBlockSize], bs);
  for (int i = 0; i < kIdxCount; ++i)
    ZvStoreBE16(&f[kPostHdrBlockCounts + 2 * static_cast<size_t>(i)], static_cast<uint32_t>(idx[i].blocks.size()));
  PutDate(f, kPostHdrSourceDate, options.source);
  PutDate(f, kPostHdrModifiedDate, options.modified);
  // 0x08 is set when area codes are wanted and at least one found its unit.
  f[kPostHdrFlags] = static_cast<uint8_t>(0x02 | 0x10 | (options.shortCodes && stats->shortCodes ? 0x08 : 0));
  f[209] = 0;
  memcpy(&f[210], prefSet, 6);
  ZvStoreBE32(&f[indexOffset + 2], kPostIndexHeaderSize);
  size_t at = indexOffset + kPostIndexHeaderSize;
  // Counts from bodyOffset and runs on through the key spaces, in the order of the block counts in
  // the header.
  uint32_t blockOffset = 0;
  for (int i = 0; i < kIdxCount; ++i) {
    for (size_t k = 0; k < idx[i].blocks.size(); ++k, at += 20, blockOffset += bs) {
      memcpy(&f[at], idx[i].firstKeys[k].data(), kPostKeyLen);
      ZvStoreBE32(&f[at + 16], blockOffset);
      memcpy(&f[bodyOffset + blockOffset], idx[i].blocks[k].data(), bs);
    }
  }
  stats->units = static_cast<size_t>(b.unitCount);
  stats->hyoukiKeys = hyouki.size();
  stats->yomiKeys = yomi.size();
  stats->postKeys = post.size();
  for (int i = 0; i < kIdxCount; ++i) stats->blocks[i] = idx[i].blocks.size();
  stats->bytes = f.size();
  return true;
}

// Writes a temporary file in the target's directory, syncs it and renames it over the target, so a
// reader finds the old file or the complete new one.
bool WriteFileAtomic(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error) {
  std::string tmpl = path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot create a file beside " + path + ": " + strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is repeated, and a short one goes on from done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == bytes.size() && fsync(fd) == 0;
  // close stands first in the condition, so the descriptor is closed even after a failed write.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(name.data(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + strerror(errno);
    unlink(name.data());
    return false;
  }
  return true;
}

}  // namespace zvpostal
