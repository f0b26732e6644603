/*
 * Turns SVG path text into cubic pieces, and those into the point strokes the engine reads.
 * ParseKanjiVG cuts the d attribute out of each path element and ParsePath converts it. Render
 * then flattens the cubics, distorts them if asked, and resamples them by arc length. Normalise
 * puts the strokes on one shared canvas before Describe hands them to the engine. Render's
 * variation comes from one seeded generator, so the order of its draws is part of the result. The
 * remaining functions list, read and classify drawings by file name and code point.
 */
#include "hwr_source.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "RHRecognizer.h"

namespace zvhwr {
namespace {

// splitmix64: the same numbers on every platform.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits and divides by 2^53, which a double holds exactly, so 1.0 itself cannot
  // come out.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }  // [0, 1)
  double symmetric(double r) { return (2 * unit() - 1) * r; }                         // [-r, r)
};

// A cursor over one d attribute. It holds a reference to the string, which must therefore outlive
// the reader.
class PathReader {
 public:
  explicit PathReader(const std::string &d) : m_d(d) {}
  void skip() {
    while (m_pos < m_d.size() && (std::isspace(static_cast<unsigned char>(m_d[m_pos])) || m_d[m_pos] == ','))
      ++m_pos;
  }
  bool atEnd() {
    skip();
    return m_pos >= m_d.size();
  }
  bool atNumber() {
    skip();
    if (m_pos >= m_d.size()) return false;
    char c = m_d[m_pos];
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
  }
  // Does no bounds check and skips no separators: the caller must just have seen atEnd() return
  // false, as ParsePath's loop does.
  char command() { return m_d[m_pos++]; }
  // Stops at a second dot or at a sign inside the digits, so the packed forms work: "1.5.5" reads
  // as 1.5 and .5, "10-5" as 10 and -5.
  bool number(double *v) {
    skip();
    size_t start = m_pos;
    if (m_pos < m_d.size() && (m_d[m_pos] == '-' || m_d[m_pos] == '+')) ++m_pos;
    bool dot = false, digits = false;
    while (m_pos < m_d.size()) {
      char c = m_d[m_pos];
      if (std::isdigit(static_cast<unsigned char>(c))) digits = true;
      else if (c == '.' && !dot) dot = true;
      else break;
      ++m_pos;
    }
    if (digits && m_pos < m_d.size() && (m_d[m_pos] == 'e' || m_d[m_pos] == 'E')) {
      // An 'e' with no digits after it is not an exponent; the position goes back to it, so it is
      // read next as a command.
      size_t save = m_pos++;
      if (m_pos < m_d.size() && (m_d[m_pos] == '-' || m_d[m_pos] == '+')) ++m_pos;
      if (m_pos < m_d.size() && std::isdigit(static_cast<unsigned char>(m_d[m_pos])))
        while (m_pos < m_d.size() && std::isdigit(static_cast<unsigned char>(m_d[m_pos]))) ++m_pos;
      else m_pos = save;
    }
    if (!digits) return false;
    *v = std::strtod(m_d.substr(start, m_pos - start).c_str(), nullptr);
    return std::isfinite(*v) && std::fabs(*v) < 1e4;  // drawings live in a 109-unit box
  }
  bool point(Vec *p) { return number(&p->x) && number(&p->y); }

 private:
  const std::string &m_d;
  size_t m_pos = 0;
};

// Appends the cubics of one d attribute to *out. cmd outlives each round of the loop, so a
// command's arguments may repeat without the letter: one c followed by twelve numbers gives two
// curves.
bool ParsePath(const std::string &d, PathStroke *out, std::string *error) {
  PathReader r(d);
  Vec cur, start, lastC2;
  bool haveLastC2 = false;
  char cmd = 0;
  // Control points at one and two thirds make the cubic a straight line run at even speed: from
  // (0,0) to (3,0) they are (1,0) and (2,0).
  auto line = [&](Vec to) {
    out->push_back(Cubic{cur, {cur.x + (to.x - cur.x) / 3, cur.y + (to.y - cur.y) / 3},
                         {cur.x + 2 * (to.x - cur.x) / 3, cur.y + 2 * (to.y - cur.y) / 3}, to});
    cur = to;
    haveLastC2 = false;
  };
  while (!r.atEnd()) {
    if (!r.atNumber()) cmd = r.command();
    else if (cmd == 0) return *error = "path does not start with a command", false;
    else if (cmd == 'Z' || cmd == 'z') return *error = "numbers after a close", false;  // Z takes none
    bool rel = std::islower(static_cast<unsigned char>(cmd));
    // Taken once per round, so all three points of a relative curve count from the pen position
    // before the curve, not from one another.
    Vec base = rel ? cur : Vec{};
    Vec a, b, c;
    switch (std::toupper(static_cast<unsigned char>(cmd))) {
      case 'M':
        if (!r.point(&a)) return *error = "bad move", false;
        cur = start = {base.x + a.x, base.y + a.y};
        haveLastC2 = false;
        cmd = rel ? 'l' : 'L';  // further pairs are lines
        break;
      case 'L':
        if (!r.point(&a)) return *error = "bad line", false;
        line({base.x + a.x, base.y + a.y});
        break;
      case 'H':
        if (!r.number(&a.x)) return *error = "bad line", false;
        line({rel ? cur.x + a.x : a.x, cur.y});
        break;
      case 'V':
        if (!r.number(&a.y)) return *error = "bad line", false;
        line({cur.x, rel ? cur.y + a.y : a.y});
        break;
      case 'Z':
        line(start);
        break;
      case 'C':
        if (!r.point(&a) || !r.point(&b) || !r.point(&c)) return *error = "bad curve", false;
        out->push_back(Cubic{cur, {base.x + a.x, base.y + a.y}, {base.x + b.x, base.y + b.y}, {base.x + c.x, base.y + c.y}});
        lastC2 = out->back().c2;
        haveLastC2 = true;
        cur = out->back().p3;
        break;
      case 'S': {
        if (!r.point(&b) || !r.point(&c)) return *error = "bad curve", false;
        // The first control point mirrors the previous curve's second one about the pen: with the
        // pen at (10,10) and lastC2 at (8,7) it is (12,13). After a move or a line there is
        // nothing to mirror, and the pen position itself serves.
        Vec c1 = haveLastC2 ? Vec{2 * cur.x - lastC2.x, 2 * cur.y - lastC2.y} : cur;
        out->push_back(Cubic{cur, c1, {base.x + b.x, base.y + b.y}, {base.x + c.x, base.y + c.y}});
        lastC2 = out->back().c2;
        haveLastC2 = true;
        cur = out->back().p3;
        break;
      }
      default:
        return *error = std::string("unsupported path command ") + cmd, false;
    }
  }
  if (out->empty()) line(cur);  // a bare move: a dot
  return true;
}

Vec At(const Cubic &c, double t) {
  double u = 1 - t, a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
  return {a * c.p0.x + b * c.c1.x + d * c.c2.x + e * c.p3.x, a * c.p0.y + b * c.c1.y + d * c.c2.y + e * c.p3.y};
}

// A fine polyline of one stroke.
std::vector<Vec> Flatten(const PathStroke &s) {
  std::vector<Vec> out;
  for (const Cubic &c : s) {
    // Only the first piece gives its start point. Later ones are taken to begin where the last one
    // ended; after a second move inside a path, a straight segment bridges the gap.
    if (out.empty()) out.push_back(c.p0);
    for (int i = 1; i <= 32; ++i) out.push_back(At(c, i / 32.0));
  }
  return out;
}

// Points along a polyline at the given arc-length steps (the first and last always).
template <class Step>
std::vector<Vec> Resample(const std::vector<Vec> &line, Step &&step) {
  std::vector<Vec> out;
  if (line.empty()) return out;
  out.push_back(line[0]);
  // want is the arc length from the last emitted point to the next one, carried the part of it
  // already covered by earlier segments.
  double want = step(), carried = 0;
  for (size_t i = 1; i < line.size(); ++i) {
    Vec a = line[i - 1], b = line[i];
    double len = std::hypot(b.x - a.x, b.y - a.y), at = 0;
    // With steps of 1 and segments of 0.6, the first segment emits nothing and carries 0.6; the
    // second emits a point 0.4 along and carries 0.2. The step must be positive, or this loop
    // would not advance.
    while (len - at >= want - carried) {
      at += want - carried;
      carried = 0;
      double t = len > 0 ? at / len : 0;
      out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
      want = step();
    }
    carried += len - at;
  }
  Vec last = line.back();
  // Adds the end point unless a step landed on it. A dot has no length, so its point is added a
  // second time and the stroke still has two.
  if (std::hypot(last.x - out.back().x, last.y - out.back().y) > 1e-9 || out.size() == 1) out.push_back(last);
  return out;
}

}  // namespace

// Searches the text for path elements instead of parsing XML. On failure *strokes may hold the
// strokes read so far, so only the return value tells whether it is usable.
bool ParseKanjiVG(const std::string &svg, std::vector<PathStroke> *strokes, std::string *error) {
  strokes->clear();
  size_t pos = 0;
  while ((pos = svg.find("<path", pos)) != std::string::npos) {
    size_t end = svg.find('>', pos);
    if (end == std::string::npos) return *error = "unterminated path element", false;
    std::string element = svg.substr(pos, end - pos);
    pos = end;
    // The leading space keeps the search from matching the end of an id attribute. The 4 added
    // below is the length of this pattern.
    size_t d = element.find(" d=\"");
    if (d == std::string::npos) return *error = "path without d", false;
    size_t close = element.find('"', d + 4);
    if (close == std::string::npos) return *error = "unterminated d", false;
    PathStroke stroke;
    if (!ParsePath(element.substr(d + 4, close - d - 4), &stroke, error)) return false;
    strokes->push_back(std::move(stroke));
  }
  if (strokes->empty()) return *error = "no stroke", false;
  return true;
}

// Without a distortion nothing is drawn from the generator, the seed has no effect and the
// transform is the identity. With one, adding or moving a draw changes every later one, and so the
// samples a seed stands for.
std::vector<RHStroke> Render(const std::vector<PathStroke> &strokes, const Distortion *dist, uint64_t seed) {
  Random rnd{seed};
  double ca = 1, sa = 0, sx = 1, sy = 1, sh = 0, warpX = 0, warpY = 0, warpPhaseX = 0, warpPhaseY = 0;
  if (dist) {
    double a = rnd.symmetric(dist->rotationDegrees) * M_PI / 180;
    ca = std::cos(a);
    sa = std::sin(a);
    sx = 1 + rnd.symmetric(dist->scale);
    sy = 1 + rnd.symmetric(dist->scale);
    sh = rnd.symmetric(dist->shear);
    warpX = rnd.symmetric(dist->warp);
    warpY = rnd.symmetric(dist->warp);
    warpPhaseX = rnd.unit() * 2 * M_PI;
    warpPhaseY = rnd.unit() * 2 * M_PI;
  }
  std::vector<RHStroke> out;
  for (const PathStroke &s : strokes) {
    std::vector<Vec> line = Flatten(s);
    Vec shift{}, wobble{};
    double wobbleFreq = 0, wobblePhase = 0, along = 0;
    if (dist) {
      // Braced initialisers are evaluated left to right, so x is drawn before y with every
      // compiler; function arguments would not promise that.
      shift = {rnd.symmetric(dist->strokeShift), rnd.symmetric(dist->strokeShift)};
      wobble = {rnd.symmetric(dist->wobble), rnd.symmetric(dist->wobble)};
      wobbleFreq = 2 * M_PI / (20 + 25 * rnd.unit());
      wobblePhase = rnd.unit() * 2 * M_PI;
    }
    Vec previous = line.empty() ? Vec{} : line[0];
    for (Vec &p : line) {
      // Measured between the undistorted points, since previous is saved before p is overwritten;
      // the wobble's phase thus does not depend on the other distortions.
      along += std::hypot(p.x - previous.x, p.y - previous.y);
      previous = p;
      // The box warped, then the character's affine change, then the stroke's own movement.
      double wx = p.x + warpX * std::sin(2 * M_PI * p.y / 109 + warpPhaseX);
      double wy = p.y + warpY * std::sin(2 * M_PI * p.x / 109 + warpPhaseY);
      double x = (wx - 54.5 + sh * (wy - 54.5)) * sx, y = (wy - 54.5) * sy;
      double w = std::sin(wobbleFreq * along + wobblePhase);
      p = {ca * x - sa * y + 54.5 + shift.x + wobble.x * w, sa * x + ca * y + 54.5 + shift.y + wobble.y * w};
    }
    std::vector<Vec> points;
    if (dist && dist->unevenSpeed) {
      // base lies in [1, 3) and the sine factor in 0.3 to 1.7, so steps stay between 0.3 and 5.1
      // units and never reach zero, as Resample needs.
      double phase = rnd.unit() * 2 * M_PI, freq = 0.15 + 0.35 * rnd.unit(), base = 1 + 2 * rnd.unit();
      int i = 0;
      points = Resample(line, [&] { return base * (1 + 0.7 * std::sin(phase + freq * i++)); });
    } else {
      points = Resample(line, [] { return 1.0; });
    }
    RHStroke stroke;
    for (Vec p : points) {
      if (dist && dist->pointNoise > 0)
        p = {p.x + rnd.symmetric(dist->pointNoise), p.y + rnd.symmetric(dist->pointNoise)};
      stroke.addPoint({p.x, p.y});
    }
    out.push_back(std::move(stroke));
  }
  return out;
}

std::vector<RHStroke> Normalise(const std::vector<RHStroke> &strokes) {
  RHRect canvas;
  bool first = true;
  for (const RHStroke &s : strokes) {
    RHRect b = s.bounds();
    if (first) {
      // Until a canvas exists, strokes whose bounds equal a default rectangle are passed over, so
      // that the union does not start from it.
      if (b == RHRect{}) continue;
      canvas = b;
      first = false;
    } else {
      canvas = canvas.unionWith(b);
    }
  }
  std::vector<RHStroke> out;
  for (const RHStroke &s : strokes) out.push_back(s.normalizedStrokeWithCanvasRect(canvas));
  return out;
}

bool Describe(const std::vector<RHStroke> &normalised, PRKHRInkDescription *out) {
  uint8_t ink[2048] = {};
  RHRecognizer::writeInk(normalised, ink);
  return PRKHRDescribeInk(ink, out) == 0;
}

// U+3005, the kanji repetition mark, lies outside the ideograph ranges and is named on its own.
// Whatever no range claims is a symbol.
uint8_t ClassOf(uint32_t code) {
  if (code >= 'A' && code <= 'Z') return kCapital;
  if (code >= 'a' && code <= 'z') return kSmall;
  if (code >= '0' && code <= '9') return kDigit;
  if (code >= 0x3041 && code <= 0x309F) return kHiragana;
  if (code >= 0x30A0 && code <= 0x30FF) return kKatakana;
  if ((code >= 0x3400 && code <= 0x9FFF) || (code >= 0xF900 && code <= 0xFAFF) || code >= 0x20000 || code == 0x3005)
    return kKanji;
  return kSymbol;
}

// A folder that cannot be opened gives an empty list, just like one without drawings. readdir
// promises no order, so the sort is what makes the result repeatable.
std::vector<std::string> SvgFiles(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *e = readdir(dir)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".svg") == 0) names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An empty file counts as read: inserting an empty buffer marks s as failed, not in. Callers that
// need content must test the text themselves.
bool ReadFile(const std::string &path, std::string *text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return static_cast<bool>(in) || in.eof();
}

// Reads at most six leading hex digits: "04e14-Kaisho.svg" stops at the hyphen and gives 0x4E14.
// Fewer than four digits give 0.
uint32_t CodeOfFileName(const std::string &name) {
  size_t n = 0;
  while (n < name.size() && n < 6 && std::isxdigit(static_cast<unsigned char>(name[n]))) ++n;
  if (n < 4) return 0;
  return static_cast<uint32_t>(std::strtoul(name.substr(0, n).c_str(), nullptr, 16));
}

}  // namespace zvhwr
