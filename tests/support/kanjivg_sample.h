// KanjiVG drawings of 永, 氷 and 水 for handwriting tests (KanjiVG, CC BY-SA 3.0): a
// recognition dictionary built from them, and jittered drawings to recognise.
#ifndef ZV_TESTS_SUPPORT_KANJIVG_SAMPLE_H
#define ZV_TESTS_SUPPORT_KANJIVG_SAMPLE_H

#include "RHStroke.h"
#include "ZvAppKit.h"
#include "hwr_build.h"
#include "hwr_source.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kanjivg_sample {

// One character: its Unicode code point and one SVG path string for each stroke. The pointers
// refer to string literals, so copies of a Drawing stay valid for the whole run.
struct Drawing {
  uint32_t code;
  std::vector<const char *> paths;
};
inline const std::vector<Drawing> &Drawings() {
  // Built on the first call and shared afterwards. 永 and 氷 have five strokes each and 水 has four,
  // so the number of strokes alone cannot tell the first two apart.
  static const std::vector<Drawing> d = {
      {0x6C38,
       {"M45.5,13.25c5.12,2.4,8.62,5.75,10.75,9",
        "M31.75,37.25c1.88,0.75,4.12,1,6.07,0.55c3.62-0.83,9.41-2.51,13.04-3.35c3-0.7,5.16,0.8,5.16,4.05c0,14.5-0.26,"
        "45.45-0.26,50c0,12-7.02,2.84-8.52,1.7",
        "M14.25,58.68c1.75,0.45,3.46,0.3,5-0.02c2.5-0.53,12.84-3.54,15.34-4.49c2.5-0.95,4.65,0.77,3.75,2.85C33.5,68."
        "25,25.75,79.75,16,86.37",
        "M81.22,36.52c-0.1,1.11-0.78,2.03-1.52,2.7c-4.83,4.38-13.96,9.73-21.46,11.92",
        "M58,52.74c9.88,9.52,20.02,18.85,29.07,24.84c2.01,1.33,4.05,2.66,6.43,3.56"}},
      {0x6C37,
       {"M52.02,14.83c1.33,1.33,2.01,3.04,2.01,5.27c0,14.56-0.23,63.41-0.26,68.37c-0.03,7.77-5.89,1.66-8.02-0.47",
        "M24.14,25.46c4.21,1.54,10.87,6.35,11.92,8.76",
        "M16.5,52.5c1.75,0.62,3.2,0.8,4.75,0.5c3.25-0.62,11.84-4.25,14.34-5.25s4.55,0.77,3.75,3C36.75,58,29.12,71.38,"
        "19.25,80",
        "M81,24.88c0.16,1.1-0.23,2.47-0.97,3.25C74,34.5,66.62,40,56.75,45.5",
        "M56.75,46C65.5,55.78,77,69.33,85.83,76.93c2.35,2.02,4.54,3.94,7.42,5.07"}},
      {0x6C34,
       {"M52.77,15.08c1.08,1.08,1.67,2.49,1.76,5.52c0.4,14.55-0.26,62.16-0.26,67.12c0,9.78-7.52,0.03-9.02-1.22",
        "M17.5,45.75c1.75,0.62,3.73,0.43,5.25,0C25.88,44.88,36.09,41,38.59,40s4.47,1.24,3.75,3.5C39,54,28.25,69,19,"
        "74.75",
        "M81.22,27.5c-0.22,1.25-0.72,2.25-1.52,2.97c-5.64,5.1-12.45,9.78-22.45,13.78",
        "M57,46c8.82,10.73,19.23,21.46,28.42,27.42c2.16,1.4,4.52,3,7.08,3.58"}},
  };
  return d;
}

// Wraps the strokes in the least SVG that carries them, one path element to a line.
// BuildDictionary and Jittered both start from this text, so the dictionary and the drawings to
// recognise come from the same path data.
inline std::string Svg(const Drawing &d) {
  std::string s = "<svg>";
  for (const char *p : d.paths) s += std::string("<path d=\"") + p + "\"/>\n";
  return s + "</svg>";
}

// A recognition dictionary of the drawings, written to a file in folder.
inline std::string BuildDictionary(const std::string &folder) {
  std::filesystem::create_directories(folder + "/kanjivg/dist/main");
  // This folder stays empty; each drawing goes into main.
  std::filesystem::create_directories(folder + "/kanjivg/dist/variations");
  for (const Drawing &d : Drawings()) {
    char name[32];
    // KanjiVG names its files by the code point in five hexadecimal digits: 0x6C38 becomes
    // 06c38.svg.
    std::snprintf(name, sizeof name, "%05x.svg", d.code);
    // The temporary stream closes at the end of the statement, so each file is complete before the
    // builder runs.
    std::ofstream(folder + "/kanjivg/dist/main/" + name) << Svg(d);
  }
  zvhwr::BuildOptions o;
  o.source = folder + "/kanjivg";
  zvrhdic::Dictionary model;
  zvhwr::BuildReport report;
  std::string error;
  // An empty path tells the caller that the build failed; the builder's error text is not passed
  // on.
  if (!zvhwr::BuildDictionary(o, &model, &report, &error)) return std::string();
  std::vector<uint8_t> bytes = zvrhdic::Write(model, &error);
  std::string path = folder + "/rhdic.hwr";
  // Binary mode keeps the bytes as they are, and the stream is closed before the path is returned,
  // so the file can be opened at once.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
  return path;
}

// A drawing of the character as the evaluation samples distort it, in a box of side
// `scale` × 109 at `origin` (view coordinates, flipped).
inline std::vector<std::vector<ZvPoint>> Jittered(uint32_t code, uint64_t seed, double scale, ZvPoint origin) {
  // Only the characters of Drawings() can be drawn; for another code the loop ends without a match
  // and the result is empty.
  for (const Drawing &d : Drawings()) {
    if (d.code != code) continue;
    std::vector<zvhwr::PathStroke> paths;
    std::string error;
    zvhwr::ParseKanjiVG(Svg(d), &paths, &error);
    zvhwr::Distortion distortion;
    std::vector<std::vector<ZvPoint>> out;
    // Each rendered stroke becomes one list of points, in the order Render gives them. The
    // distortion keeps its default values, so calls differ by seed, scale and origin.
    for (const RHStroke &s : zvhwr::Render(paths, &distortion, seed)) {
      std::vector<ZvPoint> points;
      // Scales first, then shifts: with scale 2 and origin (10, 20) the point (50, 30) lands at
      // (110, 80). The y axis keeps its direction.
      for (uint64_t i = 0; i < s.numberOfPoints(); ++i)
        points.push_back(ZvPoint{origin.x + s.points()[i].x * scale, origin.y + s.points()[i].y * scale});
      out.push_back(points);
    }
    return out;
  }
  return {};
}

}  // namespace kanjivg_sample

#endif
