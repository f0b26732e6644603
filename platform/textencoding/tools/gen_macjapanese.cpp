// Builds the Mac Japanese tables of ZvTextEncoding:
//   gen_macjapanese <macjapanese-rows.txt> <output.inc>
// JIS X 0208 and the half-width katakana come from the system's "SHIFT_JIS" converter
// (iconv), the user-defined area and the IBM extension rows of the PostScript-screen variant
// from its "CP932" converter, and the Mac-specific codes from the rows file, which overrides
// both. Fails (exit 1) when a converter is missing or gives less than JIS X 0208.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Units = std::vector<uint16_t>;

bool IsLead(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrail(int b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
int LeadIndex(int b) { return b <= 0x9F ? b - 0x81 : b - 0xE0 + 31; }
int TrailIndex(int b) { return b < 0x7F ? b - 0x40 : b - 0x41; }

[[noreturn]] void Fail(const std::string &why) {
  std::fprintf(stderr, "gen_macjapanese: %s\n", why.c_str());
  std::exit(1);
}

class Decoder {
 public:
  explicit Decoder(const char *charset) : m_cd(iconv_open("UTF-16LE", charset)) {
    if (m_cd == reinterpret_cast<iconv_t>(-1)) Fail(std::string("iconv has no ") + charset);
  }
  ~Decoder() { iconv_close(m_cd); }
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;

  // The units of one character, or empty when the converter has no mapping for it.
  Units Decode(const uint8_t *bytes, size_t n) {
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    char in[2] = {static_cast<char>(bytes[0]), n > 1 ? static_cast<char>(bytes[1]) : '\0'};
    char out[16];
    char *ip = in, *op = out;
    size_t il = n, ol = sizeof out;
    if (iconv(m_cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return {};
    Units u;
    for (char *p = out; p + 1 < op; p += 2)
      u.push_back(static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8));
    return u;
  }

 private:
  iconv_t m_cd;
};

struct Row {
  int code;
  Units units;
};

std::vector<Row> ReadRows(const char *path) {
  std::ifstream in(path);
  if (!in) Fail(std::string("cannot read ") + path);
  std::vector<Row> rows;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string range;
    if (!(words >> range)) continue;
    Units units;
    for (std::string w; words >> w;) units.push_back(static_cast<uint16_t>(std::stoul(w, nullptr, 16)));
    auto dash = range.find('-');
    int first = static_cast<int>(std::stoul(range.substr(0, dash), nullptr, 16));
    int last = dash == std::string::npos ? first : static_cast<int>(std::stoul(range.substr(dash + 1), nullptr, 16));
    if (units.empty() || units.size() > 5 || last < first || (last != first && units.size() != 1))
      Fail("bad row at line " + std::to_string(lineNo));
    uint16_t next = units[0];
    for (int c = first; c <= last; ++c) {
      if (c > 0xFF && !(IsLead(c >> 8) && IsTrail(c & 0xFF))) continue;
      Row r{c, units};
      if (last != first) r.units[0] = next++;
      rows.push_back(r);
    }
  }
  return rows;
}

struct Tables {
  std::vector<Units> single = std::vector<Units>(256);
  std::vector<Units> dbl = std::vector<Units>(60 * 188);
  std::map<int, uint16_t> fallback;  // code -> unit (PostScript-screen variant)
};

std::string Hex(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) Fail("usage: gen_macjapanese <rows> <output>");
  Tables t;
  Decoder sjis("SHIFT_JIS");
  Decoder cp932("CP932");

  int jisCount = 0;
  for (int b = 0; b < 0x100; ++b) {
    if (IsLead(b)) continue;
    uint8_t byte = static_cast<uint8_t>(b);
    Units u = sjis.Decode(&byte, 1);
    if (u.size() == 1) t.single[b] = u;
  }
  for (int l = 0x81; l <= 0xFC; ++l) {
    if (!IsLead(l)) continue;
    for (int tr = 0x40; tr <= 0xFC; ++tr) {
      if (!IsTrail(tr)) continue;
      uint8_t bytes[2] = {static_cast<uint8_t>(l), static_cast<uint8_t>(tr)};
      int cell = LeadIndex(l) * 188 + TrailIndex(tr);
      if (l <= 0xEF) {
        Units u = sjis.Decode(bytes, 2);
        if (u.size() == 1) {
          t.dbl[cell] = u;
          ++jisCount;
        }
      } else if (l <= 0xF9) {
        Units u = cp932.Decode(bytes, 2);  // user-defined area
        if (u.size() != 1 || u[0] < 0xE000 || u[0] > 0xF8FF) Fail("CP932 has no user-defined area");
        t.dbl[cell] = u;
      }
    }
  }
  if (jisCount < 6879) Fail("SHIFT_JIS gives " + std::to_string(jisCount) + " JIS X 0208 characters");
  if (t.single[0x41] != Units{0x41} || t.single[0xB1] != Units{0xFF71}) Fail("SHIFT_JIS single bytes look wrong");

  for (const Row &r : ReadRows(argv[1])) {
    if (r.code <= 0xFF)
      t.single[r.code] = r.units;
    else
      t.dbl[LeadIndex(r.code >> 8) * 188 + TrailIndex(r.code & 0xFF)] = r.units;
  }

  // IBM extension rows for the PostScript-screen variant, where the standard one is empty.
  for (int l : {0xED, 0xEE, 0xFA, 0xFB, 0xFC}) {
    for (int tr = 0x40; tr <= 0xFC; ++tr) {
      if (!IsTrail(tr) || !t.dbl[LeadIndex(l) * 188 + TrailIndex(tr)].empty()) continue;
      uint8_t bytes[2] = {static_cast<uint8_t>(l), static_cast<uint8_t>(tr)};
      Units u = cp932.Decode(bytes, 2);
      if (u.size() == 1) t.fallback[l << 8 | tr] = u[0];
    }
  }
  if (t.fallback.size() < 700) Fail("CP932 gives too few IBM extension characters");

  // Sequences and the reverse maps.
  struct Seq { int code; Units units; };
  std::vector<Seq> seqs;
  std::map<uint16_t, int> reverse;
  auto add = [&](int code, const Units &u) {
    if (u.empty()) return;
    if (u.size() > 1) {
      seqs.push_back({code, u});
      return;
    }
    if (!reverse.emplace(u[0], code).second)
      Fail("U+" + Hex(u[0]) + " mapped twice (" + Hex(reverse[u[0]]) + ", " + Hex(code) + ")");
  };
  for (int b = 0; b < 0x100; ++b) add(b, t.single[b]);
  for (int l = 0x81; l <= 0xFC; ++l) {
    if (!IsLead(l)) continue;
    for (int tr = 0x40; tr <= 0xFC; ++tr)
      if (IsTrail(tr)) add(l << 8 | tr, t.dbl[LeadIndex(l) * 188 + TrailIndex(tr)]);
  }
  std::map<uint16_t, int> fallbackReverse;
  for (auto [code, unit] : t.fallback)
    if (!reverse.count(unit)) fallbackReverse.emplace(unit, code);

  std::vector<size_t> byFirst(seqs.size());
  for (size_t i = 0; i < seqs.size(); ++i) byFirst[i] = i;
  std::stable_sort(byFirst.begin(), byFirst.end(), [&](size_t a, size_t b) {
    if (seqs[a].units[0] != seqs[b].units[0]) return seqs[a].units[0] < seqs[b].units[0];
    return seqs[a].units.size() > seqs[b].units.size();
  });

  std::ofstream out(argv[2]);
  if (!out) Fail(std::string("cannot write ") + argv[2]);
  auto cellValue = [&](const Units &u, int code) -> std::string {
    if (u.empty()) return "kNone";
    if (u.size() > 1) return "kSeq";
    if (u[0] >= 0xFFFE) Fail("code " + Hex(code) + " maps to a marker value");
    return Hex(u[0]);
  };
  out << "// Generated by gen_macjapanese from the system's Shift_JIS converter and\n"
         "// macjapanese-rows.txt. Do not edit.\n\n";
  out << "static const uint16_t kSingle[256] = {";
  for (int b = 0; b < 256; ++b) out << (b % 8 ? " " : "\n    ") << cellValue(t.single[b], b) << ",";
  out << "\n};\n\nstatic const uint16_t kDouble[" << 60 * 188 << "] = {";
  for (int i = 0; i < 60 * 188; ++i) out << (i % 8 ? " " : "\n    ") << cellValue(t.dbl[i], i) << ",";
  out << "\n};\n\n// Sequences, by code.\nstatic const MacSeq kSeqs[" << seqs.size() << "] = {\n";
  for (const Seq &s : seqs) {
    out << "    {" << Hex(s.code) << ", " << s.units.size() << ", {";
    for (size_t i = 0; i < s.units.size(); ++i) out << (i ? ", " : "") << Hex(s.units[i]);
    out << "}},\n";
  }
  out << "};\n\n// Indices into kSeqs by first unit, longest first.\nstatic const uint16_t kSeqByFirst["
      << seqs.size() << "] = {";
  for (size_t i = 0; i < byFirst.size(); ++i) out << (i % 12 ? " " : "\n    ") << byFirst[i] << ",";
  out << "\n};\n\n// Unit to code, by unit.\nstatic const MacPair kReverse[" << reverse.size() << "] = {";
  size_t n = 0;
  for (auto [unit, code] : reverse) out << (n++ % 6 ? " " : "\n    ") << "{" << Hex(unit) << ", " << Hex(code) << "},";
  out << "\n};\n\n// PostScript-screen variant: code to unit, by code.\nstatic const MacPair kFallback["
      << t.fallback.size() << "] = {";
  n = 0;
  for (auto [code, unit] : t.fallback) out << (n++ % 6 ? " " : "\n    ") << "{" << Hex(code) << ", " << Hex(unit) << "},";
  out << "\n};\n\n// PostScript-screen variant: unit to code, by unit.\nstatic const MacPair kFallbackReverse["
      << fallbackReverse.size() << "] = {";
  n = 0;
  for (auto [unit, code] : fallbackReverse)
    out << (n++ % 6 ? " " : "\n    ") << "{" << Hex(unit) << ", " << Hex(code) << "},";
  out << "\n};\n";
  out.close();
  if (!out) Fail(std::string("cannot write ") + argv[2]);
  return 0;
}
