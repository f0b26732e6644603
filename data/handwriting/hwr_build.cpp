/*
 * Turns a tree of stroke-order SVG drawings into a handwriting dictionary of characters,
 * definitions and clusters. Each drawing is parsed, rendered, normalised and described by the
 * engine, and the resulting forms feed two later passes. The first chains one definition per form
 * to its character and widens the character's stroke range; the second groups forms with similar
 * features into clusters. Characters, definitions and clusters refer to one another by index, so
 * the character list must be complete before either pass starts.
 */
#include "hwr_build.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>

#include "hwr_source.h"

namespace zvhwr {
namespace {

// One drawing's description. character is an index into the dictionary's characters, shared by a
// main form and its variations.
struct Form {
  int character;
  PRKHRInkDescription desc;
};

// Sum of absolute differences over the 64 features; the bytes are widened to int, so nothing
// wraps, and the result is at most 64 * 255 = 16320.
int L1(const uint8_t *a, const uint8_t *b) {
  int d = 0;
  for (int i = 0; i < 64; ++i) d += std::abs(a[i] - b[i]);
  return d;
}

bool LoadForm(const std::string &path, PRKHRInkDescription *desc, std::string *error) {
  std::string svg;
  std::vector<PathStroke> strokes;
  if (!ReadFile(path, &svg)) return *error = "cannot read " + path, false;
  if (!ParseKanjiVG(svg, &strokes, error)) return *error = path + ": " + *error, false;
  if (strokes.size() > 31) return *error = path + ": more than 31 strokes", false;
  // The description must keep every stroke of the drawing, so a differing count is treated as a
  // refusal too.
  if (!Describe(Normalise(Render(strokes)), desc) || desc->strokes != strokes.size())
    return *error = path + ": the engine refuses the drawing", false;
  return true;
}

}  // namespace

bool BuildDictionary(const BuildOptions &o, zvrhdic::Dictionary *out, BuildReport *report, std::string *error) {
  *out = zvrhdic::Dictionary{};
  *report = BuildReport{};
  std::vector<Form> forms;
  // Maps a Unicode code to its character index. It is filled once the main drawing has loaded, so
  // variations of a skipped character find no entry and are passed over.
  std::map<uint32_t, int> byCode;
  const std::string main = o.source + "/dist/main", variations = o.source + "/dist/variations";
  std::vector<std::string> files = SvgFiles(main);
  if (files.empty()) return *error = "no drawing in " + main, false;
  for (const std::string &name : files) {
    uint32_t code = CodeOfFileName(name);
    uint16_t engine = code ? PRKHR901000(code) : 0;
    if (engine == 0 || name.size() != 9) {  // "xxxxx.svg" only
      ++report->skipped;
      continue;
    }
    Form f{static_cast<int>(out->characters.size()), {}};
    // A drawing that fails to load is counted as skipped and its reason dropped; it does not stop
    // the build.
    std::string why;
    if (!LoadForm(main + "/" + name, &f.desc, &why)) {
      ++report->skipped;
      continue;
    }
    zvrhdic::Character c;
    c.code = engine;
    c.characterClass = ClassOf(code);
    c.minStrokes = c.maxStrokes = static_cast<uint8_t>(f.desc.strokes);
    byCode[code] = f.character;
    out->characters.push_back(c);
    forms.push_back(f);
  }
  if (!o.variants.empty()) {
    for (const std::string &name : SvgFiles(variations)) {
      auto it = byCode.find(CodeOfFileName(name));
      size_t dash = name.find('-');
      if (it == byCode.end() || dash == std::string::npos) continue;
      // Takes off the dash and the four characters of ".svg": in "04e00-Kaisho.svg" the size is 16
      // and the dash at 5, leaving six characters, "Kaisho".
      std::string tag = name.substr(dash + 1, name.size() - dash - 5);
      bool all = std::find(o.variants.begin(), o.variants.end(), "all") != o.variants.end();
      if (!all && std::find(o.variants.begin(), o.variants.end(), tag) == o.variants.end()) continue;
      Form f{it->second, {}};
      std::string why;
      if (!LoadForm(variations + "/" + name, &f.desc, &why)) continue;
      forms.push_back(f);
    }
  }
  // Forms by character, main form first (stable: the variations keep their file order).
  std::stable_sort(forms.begin(), forms.end(), [](const Form &a, const Form &b) { return a.character < b.character; });

  // One definition per form, chained per character.
  std::vector<int> lastDef(out->characters.size(), zvrhdic::kNone);
  for (const Form &f : forms) {
    zvrhdic::Character &c = out->characters[f.character];
    zvrhdic::Definition d;
    d.owner = f.character;
    d.minStrokes = d.maxStrokes = static_cast<uint8_t>(f.desc.strokes);
    for (int i = 0; i < f.desc.codeCount; ++i) d.directions.push_back(f.desc.codes[i] & 0x0F);
    int w = f.desc.box[2] - f.desc.box[0], h = f.desc.box[3] - f.desc.box[1];
    // Height over width in sixteenths, capped at 240. Adding one to both sides avoids dividing by
    // zero for a vertical line: w = 99 and h = 49 give 800 / 100 = 8.
    int aspect = std::min(240, (h * 16 + 16) / (w + 1));
    // With aspect 16, margin 25 and slack 2, the range runs from 12 - 2 = 10 to 20 + 2 = 22.
    d.aspectMin = static_cast<uint8_t>(std::max(0, aspect * 100 / (100 + o.aspectMargin) - o.aspectSlack));
    d.aspectMax = static_cast<uint8_t>(std::min(240, aspect * (100 + o.aspectMargin) / 100 + o.aspectSlack));
    int index = static_cast<int>(out->definitions.size());
    // The first form heads the character's chain and later ones are linked from the previous
    // definition. Indices are used because the vector may move as it grows.
    if (lastDef[f.character] == zvrhdic::kNone) c.firstDefinition = index;
    else out->definitions[lastDef[f.character]].next = index;
    lastDef[f.character] = index;
    c.minStrokes = std::min<uint8_t>(c.minStrokes, d.minStrokes);
    c.maxStrokes = std::max<uint8_t>(c.maxStrokes, d.maxStrokes);
    out->definitions.push_back(d);
  }

  // Leader clustering in form order: a form joins the nearest leader within the threshold.
  struct Group {
    // Points into the features of the form that opened the group, so forms must not change while
    // groups are in use.
    const uint8_t *leader;
    std::array<uint32_t, 64> sum{};
    uint32_t n = 0;
    std::vector<int> members;
  };
  std::vector<Group> groups;
  for (const Form &f : forms) {
    // The strict comparison means a form must be nearer than the threshold, and on a tie the
    // earlier group wins. Distance is taken to the leader, not to the running mean, so the form
    // order affects the result.
    int best = -1, bestD = o.clusterThreshold;
    for (size_t g = 0; g < groups.size(); ++g) {
      int d = L1(f.desc.features, groups[g].leader);
      if (d < bestD) bestD = d, best = static_cast<int>(g);
    }
    if (best < 0) {
      groups.push_back(Group{f.desc.features, {}, 0, {}});
      best = static_cast<int>(groups.size() - 1);
    }
    Group &g = groups[best];
    for (int i = 0; i < 64; ++i) g.sum[i] += f.desc.features[i];
    ++g.n;
    // A character whose variations fall into the same group is listed once, though each form still
    // counts in the sum and in n.
    if (std::find(g.members.begin(), g.members.end(), f.character) == g.members.end()) g.members.push_back(f.character);
  }
  if (groups.size() > 30000) return *error = "more than 30000 clusters", false;
  for (const Group &g : groups) {
    zvrhdic::Cluster c;
    // Rounded mean: a sum of 10 over 4 forms gives (10 + 2) / 4 = 3. n is at least 1, as a group
    // receives its first form when it is made.
    for (int i = 0; i < 64; ++i) c.vector[i] = static_cast<uint8_t>((g.sum[i] + g.n / 2) / g.n);
    c.members = g.members;
    c.maxStrokes = 0;
    // Uses the character's widest stroke count over all its forms, which the definition pass above
    // has already settled.
    for (int m : g.members) c.maxStrokes = std::max(c.maxStrokes, out->characters[m].maxStrokes);
    out->clusters.push_back(c);
  }
  out->maxKept = static_cast<int16_t>(o.maxKept);
  report->characters = static_cast<int>(out->characters.size());
  report->forms = static_cast<int>(forms.size());
  report->clusters = static_cast<int>(groups.size());
  return true;
}

}  // namespace zvhwr
