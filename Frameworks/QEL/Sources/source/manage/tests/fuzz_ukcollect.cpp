// Fuzz target: the unknown-word collector on a text file made of the input (byte-order mark
// included or not), with every function bit, the small grammar and a few user words.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// The grammar compiler is built into the target (as the manager tests do).
#include "grammar_compiler.h"
#include "QEL.h"
#include "support/fuzz_file.h"
#if __has_include("fuzz_seeds.h")
#include "fuzz_seeds.h"
#define ZV_HAS_SEEDS 1
#endif

namespace {

// One collector serves every input. It stays null until the engine is up and the grammar is
// loaded, so a null value also tells the fuzz entry that there is nothing to run on.
QELUKCollect *g_collect = nullptr;

std::string Folder() { return foreign::FuzzFolder("ukcollect"); }

const QELUniChar *W(const char16_t *s) { return reinterpret_cast<const QELUniChar *>(s); }

// Runs at the start of each input as well as from ZvFuzzSetUp, and returns at once when the
// collector exists. A failed step before the creation leaves g_collect null.
void SetUpEngine() {
  if (g_collect) return;
  if (QELInit() != QS_Success) return;
  std::vector<uint8_t> image;
  std::string error;
  if (!zvgrammar::CompileFile(std::string(ZV_SOURCE_DIR) + "/data/grammar/small.grm", &image, &error)) return;
  const std::string grammar = Folder() + "/small.gdic", user = Folder() + "/user.dic";
  std::ofstream(grammar, std::ios::binary)
      .write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
  if (QELLoadGramDictionary(grammar.c_str()) != QS_Success) return;
  // A null handle skips only the registrations; the same path is still mounted below.
  if (QDictionary *d = QDMCreateDictionary(user.c_str(), 2)) {
    // こんぴゅ and ーた are separate words, so コンピュータ in the first seed has to be put together from two
    // entries.
    const char16_t *words[][2] = {{u"こんぴゅ", u"コンピュ"}, {u"ーた", u"ータ"}, {u"いち", u"一"},
                                  {u"ちょう", u"丁"},         {u"、", u"、"},       {u"なつまつり", u"夏祭り"},
                                  {u"たいかい", u"大会"}};
    for (const auto &w : words) QDMRegisterWord(d, 1, W(w[0]), W(w[1]), W(u"名詞"));
    QDMCloseDictionary(d);
  }
  g_collect = QELUKCreate();
  if (!g_collect) return;
  // The collector is destroyed before QELFinish ends the engine it works on. The lambda captures
  // nothing, since std::atexit takes a plain function pointer.
  std::atexit([] {
    QELUKDestroy(g_collect);
    g_collect = nullptr;
    QELFinish();
  });
  QELUKMountDictionary(g_collect, user.c_str(), nullptr, nullptr, nullptr);
  QELUKSetFunction(g_collect, 0x7F);
  // The three outputs are opened once and stay open from input to input; only the input file is
  // opened and closed per run.
  QELUKOpenFileWordOutput(g_collect, (Folder() + "/w.txt").c_str());
  QELUKOpenFileKugiriOutput(g_collect, (Folder() + "/k.txt").c_str());
  QELUKOpenFileAIOutput(g_collect, (Folder() + "/a.txt").c_str());
}

}  // namespace

void ZvFuzzSetUp() { SetUpEngine(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SetUpEngine();
  if (!g_collect) return 0;
  const std::string in = Folder() + "/in.txt";
  foreign::WriteFileBytes(in, foreign::Bytes(data, data + size));
  // A refused file returns before the loop, so the close below pairs with a successful open.
  if (QELUKOpenFileInput(g_collect, in.c_str()) != 0) return 0;
  // The first non-zero answer ends the loop. The cap ends the run even if the collector keeps
  // answering 0.
  for (int i = 0; i < 100000; ++i) {
    UKFinishInf p{};
    if (QELUKAnalyzeText(g_collect, &p) != 0) break;
  }
  QELUKCloseFileInput(g_collect);
  return 0;
}

#ifdef ZV_HAS_SEEDS
zvfuzz::Seeds ZvFuzzSeeds() {
  // Puts the byte-order mark and then each unit in the order that big selects: カ (U+30AB) becomes
  // 30 AB when big is true and AB 30 when it is false.
  auto le = [](const std::u16string &text, bool big) {
    foreign::Bytes b = big ? foreign::Bytes{0xFE, 0xFF} : foreign::Bytes{0xFF, 0xFE};
    for (char16_t c : text) {
      b.push_back(static_cast<uint8_t>(big ? c >> 8 : c & 0xFF));
      b.push_back(static_cast<uint8_t>(big ? c & 0xFF : c >> 8));
    }
    return b;
  };
  zvfuzz::Seeds seeds;
  seeds.push_back({"little", le(u"コンピュータ\nABCさん 一丁 夏祭り大会 の", false)});
  seeds.push_back({"big", le(u"カメ 一丁付 XYZな話", true)});
  return seeds;
}
#endif
