// Handwriting recognition: recognitions per second on the shipped dictionary (build the
// target handwriting_dictionary first), over distorted samples rendered from KanjiVG's main
// forms (every 20th drawing, one sample each; zvhwr::Distortion: smooth changes of the
// whole character and of each stroke, no per-point noise), beside the Zinnia recognizer with
// the Tegaki Japanese model on the same normalised strokes when both are installed (Debian
// libzinnia-dev, tegaki-zinnia-japanese). Counters: "top1" and "top10", the share of samples
// whose drawn character is the first or among the first ten candidates, over all samples;
// "top1_common" and "top10_common" over the samples of characters Zinnia's model can return
// ("common" of them); "samples". The shares are counted over every sample once, off the clock. Compare with repetitions in random order:
//   hwr_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

#include "RHRecognizer.h"
#include "ZvUnicode.h"
#include "hwr_source.h"

#ifdef ZV_HAVE_ZINNIA
#include <zinnia.h>
#endif

namespace {

struct Sample {
  std::u16string want;
  std::string wantUtf8;
  std::vector<RHStroke> strokes;
  bool common = true;  // Zinnia's model can return the character
};

// One row: `rank` (the drawn character's place among the candidates, -1 none in the first
// ten) timed over the samples in turn; the shares over every sample, counted once after.
template <class Rank>
void Run(benchmark::State &state, const std::vector<Sample> &samples, Rank &&rank) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rank(samples[i++ % samples.size()]));
  state.SetItemsProcessed(static_cast<int64_t>(i));
  size_t top1 = 0, top10 = 0, common = 0, commonTop1 = 0, commonTop10 = 0;
  for (const Sample &s : samples) {
    int r = rank(s);
    top1 += r == 0;
    top10 += r >= 0;
    common += s.common;
    commonTop1 += s.common && r == 0;
    commonTop10 += s.common && r >= 0;
  }
  auto share = [](size_t a, size_t b) { return b ? static_cast<double>(a) / static_cast<double>(b) : 0; };
  state.counters["top1"] = share(top1, samples.size());
  state.counters["top10"] = share(top10, samples.size());
  state.counters["top1_common"] = share(commonTop1, common);
  state.counters["top10_common"] = share(commonTop10, common);
  state.counters["samples"] = static_cast<double>(samples.size());
  state.counters["common"] = static_cast<double>(common);
}

std::string Utf8(uint32_t c) {
  char b[6];
  return std::string(b, static_cast<size_t>(ZvUTF8Put(c, b)));
}

const std::vector<Sample> &Samples() {
  static std::vector<Sample> samples;
  if (!samples.empty()) return samples;
  const std::string main = std::string(ZV_HWR_SOURCE) + "/package/dist/main";
  std::vector<std::string> files = zvhwr::SvgFiles(main);
  const zvhwr::Distortion distortion;
  for (size_t i = 0; i < files.size(); i += 20) {
    uint32_t code = zvhwr::CodeOfFileName(files[i]);
    std::string svg, error;
    std::vector<zvhwr::PathStroke> paths;
    if (code == 0 || code > 0xFFFF || files[i].size() != 9 || !zvhwr::ReadFile(main + "/" + files[i], &svg) ||
        !zvhwr::ParseKanjiVG(svg, &paths, &error))
      continue;
    samples.push_back(Sample{std::u16string(1, static_cast<char16_t>(code)), Utf8(code),
                             zvhwr::Normalise(zvhwr::Render(paths, &distortion, 0xBE4C + code))});
  }
#ifdef ZV_HAVE_ZINNIA
  // Characters outside Zinnia's model are counted apart: it can never return them.
  if (zinnia::Recognizer *recognizer = zinnia::Recognizer::create()) {
    if (recognizer->open(ZV_ZINNIA_MODEL)) {
      std::set<std::string> known;
      for (size_t i = 0; i < recognizer->size(); ++i) known.insert(recognizer->value(i));
      for (Sample &s : samples) s.common = known.count(s.wantUtf8) != 0;
    }
    delete recognizer;
  }
#endif
  return samples;
}

const std::vector<uint8_t> &Dictionary() {
  static std::vector<uint8_t> bytes;
  if (bytes.empty()) {
    std::string text;
    if (zvhwr::ReadFile(ZV_HWR_DICT, &text)) bytes.assign(text.begin(), text.end());
  }
  return bytes;
}

void BM_Recognize(benchmark::State &state) {
  const std::vector<Sample> &samples = Samples();
  const std::vector<uint8_t> &dic = Dictionary();
  if (samples.empty() || dic.empty()) {
    state.SkipWithError("build the target handwriting_dictionary first");
    return;
  }
  Run(state, samples, [&](const Sample &s) {
    RHRecognizerResults r = RHRecognizer::recognizeStrokes(s.strokes, dic, 0x1FFF);
    for (size_t k = 0; r && k < r->size() && k < 10; ++k)
      if ((*r)[k].string == s.want) return static_cast<int>(k);
    return -1;
  });
}
BENCHMARK(BM_Recognize)->Unit(benchmark::kMicrosecond);

#ifdef ZV_HAVE_ZINNIA
void BM_RecognizeZinnia(benchmark::State &state) {
  const std::vector<Sample> &samples = Samples();
  zinnia::Recognizer *recognizer = zinnia::Recognizer::create();
  if (samples.empty() || !recognizer->open(ZV_ZINNIA_MODEL)) {
    state.SkipWithError("no samples or no Zinnia model");
    delete recognizer;
    return;
  }
  zinnia::Character *ch = zinnia::Character::create();
  Run(state, samples, [&](const Sample &s) {
    ch->clear();
    ch->set_width(1000);  // the Tegaki models' drawing size
    ch->set_height(1000);
    for (size_t k = 0; k < s.strokes.size(); ++k)
      for (uint64_t p = 0; p < s.strokes[k].numberOfPoints(); ++p)
        ch->add(k, static_cast<int>(s.strokes[k].points()[p].x * 1000 / 127),
                static_cast<int>(s.strokes[k].points()[p].y * 1000 / 127));
    zinnia::Result *r = recognizer->classify(*ch, 32);
    int rank = -1;
    for (size_t k = 0; r && k < r->size() && k < 10 && rank < 0; ++k)
      if (s.wantUtf8 == r->value(k)) rank = static_cast<int>(k);
    delete r;
    return rank;
  });
  delete ch;
  delete recognizer;
}
BENCHMARK(BM_RecognizeZinnia)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
