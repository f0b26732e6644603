// Handwriting recognition: recognitions per second on the shipped dictionary (build the
// target handwriting_dictionary first), over distorted samples rendered from KanjiVG's main
// forms (every 20th drawing, one sample each), beside the Zinnia recognizer with the Tegaki
// Japanese model on the same normalised strokes when both are installed (Debian libzinnia-dev,
// tegaki-zinnia-japanese). The counter "top1" is the share of samples whose first candidate
// is the drawn character. Compare with repetitions in random order:
//   hwr_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "RHRecognizer.h"
#include "hwr_source.h"

#ifdef ZV_HAVE_ZINNIA
#include <zinnia.h>
#endif

namespace {

struct Sample {
  std::u16string want;
  std::string wantUtf8;
  std::vector<RHStroke> strokes;
};

std::string Utf8(uint32_t c) {
  std::string s;
  if (c < 0x80) s += static_cast<char>(c);
  else if (c < 0x800) s += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
  else if (c < 0x10000)
    s += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  else
    s += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
          static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  return s;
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
  size_t i = 0, n = 0, top1 = 0;
  for (auto _ : state) {
    const Sample &s = samples[i++ % samples.size()];
    RHRecognizerResults r = RHRecognizer::recognizeStrokes(s.strokes, dic, 0x1FFF);
    top1 += r && !r->empty() && (*r)[0].string == s.want;
    ++n;
  }
  state.SetItemsProcessed(static_cast<int64_t>(n));
  state.counters["top1"] = n ? static_cast<double>(top1) / static_cast<double>(n) : 0;
  state.counters["samples"] = static_cast<double>(samples.size());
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
  size_t i = 0, n = 0, top1 = 0;
  for (auto _ : state) {
    const Sample &s = samples[i++ % samples.size()];
    ch->clear();
    ch->set_width(1000);  // the Tegaki models' drawing size
    ch->set_height(1000);
    for (size_t k = 0; k < s.strokes.size(); ++k)
      for (uint64_t p = 0; p < s.strokes[k].numberOfPoints(); ++p)
        ch->add(k, static_cast<int>(s.strokes[k].points()[p].x * 1000 / 127),
                static_cast<int>(s.strokes[k].points()[p].y * 1000 / 127));
    zinnia::Result *r = recognizer->classify(*ch, 32);
    top1 += r && r->size() > 0 && s.wantUtf8 == r->value(0);
    delete r;
    ++n;
  }
  state.SetItemsProcessed(static_cast<int64_t>(n));
  state.counters["top1"] = n ? static_cast<double>(top1) / static_cast<double>(n) : 0;
  delete ch;
  delete recognizer;
}
BENCHMARK(BM_RecognizeZinnia)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
