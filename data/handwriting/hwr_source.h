// KanjiVG drawings for the recognition dictionary's builder and its evaluation: SVG stroke
// paths read into cubic pieces, rendered into point strokes (cleanly, or with a seeded
// distortion), and described the way the engine sees them.
#ifndef ZV_HWR_SOURCE_H
#define ZV_HWR_SOURCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "PRKHRBuild.h"
#include "RHStroke.h"

namespace zvhwr {

struct Vec {
  double x = 0, y = 0;
};

// One stroke: cubic pieces (p0, c1, c2, p3) in the 109-unit box, in drawing order.
struct Cubic {
  Vec p0, c1, c2, p3;
};
using PathStroke = std::vector<Cubic>;

// The strokes of a KanjiVG file, in stroke order (the order of its path elements). Paths
// use M, m, C, c, S, s (and L, l, H, h, V, v, Z, z); anything else is an error.
bool ParseKanjiVG(const std::string &svg, std::vector<PathStroke> *strokes, std::string *error);

// The seeded distortion of the evaluation samples (never used by the builder), in units of
// the 109-unit box: a rotation, scale and shear of the whole character; a smooth warp of the
// box (one sine wave across it, `warp` at most), so that parts grow and shrink as in a hand;
// each stroke shifted and wobbling along its length (a sine of 20-45 units' wavelength,
// `wobble` at most); uneven pen speed. `pointNoise` adds independent noise to every point
// (off by default: a pen's points do not jump one by one, and such noise suits some
// recognizers' features worse than others').
struct Distortion {
  double rotationDegrees = 6, scale = 0.12, shear = 0.1, warp = 3, strokeShift = 3, wobble = 1.5, pointNoise = 0;
  bool unevenSpeed = true;
};

// Points of the strokes: every stroke sampled at one-unit steps along its length (clean), or
// distorted by `distortion` from `seed`.
std::vector<RHStroke> Render(const std::vector<PathStroke> &strokes, const Distortion *distortion = nullptr,
                             uint64_t seed = 0);

// The strokes normalised as the recognizer does for the canvas of their bounds.
std::vector<RHStroke> Normalise(const std::vector<RHStroke> &strokes);

// The engine's description of normalised strokes; false when the engine refuses the ink.
bool Describe(const std::vector<RHStroke> &normalised, PRKHRInkDescription *out);

// Character classes of the dictionary (mode bit class - 1).
enum Class : uint8_t { kKanji = 1, kHiragana = 2, kCapital = 3, kSmall = 4, kDigit = 5, kKatakana = 6, kSymbol = 8 };
uint8_t ClassOf(uint32_t code);

// The files of a KanjiVG folder ending in ".svg", sorted by name.
std::vector<std::string> SvgFiles(const std::string &folder);
bool ReadFile(const std::string &path, std::string *text);
// The code point a KanjiVG file name starts with ("05bfe.svg", "04e14-Kaisho.svg"); 0 if none.
uint32_t CodeOfFileName(const std::string &name);

}  // namespace zvhwr

#endif
