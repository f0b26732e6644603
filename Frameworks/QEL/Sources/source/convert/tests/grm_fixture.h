// Grammar fixtures for the conversion tests: a grammar source compiled by the product's
// compiler, loaded into a grammar dictionary that stands in as the engine-wide one.
#ifndef GRM_FIXTURE_H
#define GRM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grammar_compiler.h"
#include "qelgrm.h"

namespace grmtest {

inline std::string SmallGrammarPath() { return std::string(ZV_SOURCE_DIR) + "/data/grammar/small.grm"; }

// Host UTF-16 text with its terminator, as the engine's readings are passed.
struct W {
  std::vector<uint16_t> units;
  W(std::u16string_view s) : units(s.begin(), s.end()) { units.push_back(0); }  // NOLINT: implicit on purpose
  const uint16_t *p() const { return units.data(); }
  uint16_t len() const { return static_cast<uint16_t>(units.size() - 1); }
};

inline std::u16string Str(const uint16_t *s, int n) { return std::u16string(s, s + (n > 0 ? n : 0)); }

// A compiled and loaded grammar. While it lives it is the engine-wide grammar dictionary.
class Grammar {
 public:
  // From source text, or (file = true) from a source file.
  explicit Grammar(const std::string &source, bool file = false) {
    std::string error;
    bool ok = file ? zvgrammar::CompileFile(source, &image, &error, &sym)
                   : zvgrammar::Compile(source, &image, &error, &sym);
    EXPECT_TRUE(ok) << error;
    if (ok) {
      EXPECT_EQ(dic.LoadImage(image.data(), static_cast<uint32_t>(image.size())), QS_Success);
    }
    previous = g_GramDic;
    g_GramDic = &dic;
  }
  ~Grammar() { g_GramDic = previous; }
  Grammar(const Grammar &) = delete;
  Grammar &operator=(const Grammar &) = delete;

  static Grammar *Small() { return new Grammar(SmallGrammarPath(), true); }

  uint16_t Of(const char *kind, const char *name) {
    auto k = sym.find(kind);
    EXPECT_NE(k, sym.end()) << kind;
    if (k == sym.end()) return 0;
    auto n = k->second.find(name);
    EXPECT_NE(n, k->second.end()) << kind << " " << name;
    return n == k->second.end() ? 0 : static_cast<uint16_t>(n->second);
  }
  uint16_t R(const char *name) { return Of("right", name); }
  uint16_t L(const char *name) { return Of("left", name); }
  uint16_t Aux(const char *label) { return Of("aux", label); }

  QGramDic dic;
  zvgrammar::Symbols sym;
  std::vector<uint8_t> image;

 private:
  QGramDic *previous = nullptr;
};

}  // namespace grmtest

#endif
