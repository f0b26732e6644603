// The KanjiVG reader, the builder on drawings written here, and the recognizer on the file
// it builds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PRKHR.h"
#include "RHRecognizer.h"
#include "hwr_build.h"
#include "hwr_source.h"

namespace {

using zvhwr::Cubic;
using zvhwr::PathStroke;

// Checks the parsed points against values worked out by hand, first for accepted path data and
// then for text the parser must refuse.
TEST(KanjiVGReader, PathCommands) {
  std::vector<PathStroke> strokes;
  std::string error;
  // The first path is written with commas alone, the second mixes spaces, commas and a minus sign
  // that itself starts the next number, so S5.5-1 reads as the point (5.5, -1).
  const std::string svg =
      "<svg><g><path id=\"a\" d=\"M10,20c1,2,3,4,5,6s7,8,9,10\"/>\n"
      "<path id=\"b\" d=\"M1 1C2 2 3 3 4 4S5.5-1 6,7L8,8l1-1.5\"/></g></svg>";
  ASSERT_TRUE(zvhwr::ParseKanjiVG(svg, &strokes, &error)) << error;
  ASSERT_EQ(strokes.size(), 2u);
  ASSERT_EQ(strokes[0].size(), 2u);
  // c: relative to (10, 20); s: first control point mirrors (13, 24) about (15, 26).
  const Cubic &c0 = strokes[0][0], &c1 = strokes[0][1];
  EXPECT_DOUBLE_EQ(c0.c1.x, 11);
  EXPECT_DOUBLE_EQ(c0.c2.y, 24);
  EXPECT_DOUBLE_EQ(c0.p3.x, 15);
  EXPECT_DOUBLE_EQ(c1.c1.x, 17);
  EXPECT_DOUBLE_EQ(c1.c1.y, 28);
  EXPECT_DOUBLE_EQ(c1.c2.x, 22);
  EXPECT_DOUBLE_EQ(c1.p3.y, 36);
  // C, S, L and l give one piece each: straight lines are stored as Cubic too, and M only sets the
  // starting point.
  ASSERT_EQ(strokes[1].size(), 4u);
  EXPECT_DOUBLE_EQ(strokes[1][1].c1.x, 5);  // mirror of (3, 3) about (4, 4)
  EXPECT_DOUBLE_EQ(strokes[1][1].c2.y, -1);
  // The lower-case l counts from the end of the L before it: (8, 8) plus (1, -1.5) gives (9, 6.5).
  EXPECT_DOUBLE_EQ(strokes[1][3].p3.x, 9);
  EXPECT_DOUBLE_EQ(strokes[1][3].p3.y, 6.5);

  // In turn: no path at all, an arc command, data that starts without a command, a C with too few
  // numbers, a path without d, an attribute that never closes, and numbers after z, which takes
  // none.
  for (const char *bad : {"<svg></svg>", "<svg><path d=\"M1,1A2,2,0,0,1,3,3\"/></svg>",
                          "<svg><path d=\"1,1\"/></svg>", "<svg><path d=\"M1,1C2,2\"/></svg>",
                          "<svg><path id=\"x\"/></svg>", "<svg><path d=\"M1,1",
                          "<path d=\"M1,1L2,2z55,1\"/>"})
    EXPECT_FALSE(zvhwr::ParseKanjiVG(bad, &strokes, &error)) << bad;
}

TEST(KanjiVGReader, RenderingKeepsStrokesAndDistortionIsSeeded) {
  std::vector<PathStroke> strokes;
  std::string error;
  ASSERT_TRUE(zvhwr::ParseKanjiVG("<path d=\"M10,50L90,50\"/><path d=\"M50,10L50,90\"/>", &strokes, &error));
  std::vector<RHStroke> clean = zvhwr::Render(strokes);
  ASSERT_EQ(clean.size(), 2u);
  EXPECT_EQ(clean[0].numberOfPoints(), 81u);  // one-unit steps over 80 units, both ends
  EXPECT_EQ(clean[0].lastPoint(), (RHPoint{90, 50}));
  zvhwr::Distortion d;
  // Two renderings share seed 7 and one has seed 8. Equal seeds must repeat the end point exactly,
  // another seed must move it, and a distorted stroke must not end where the undistorted one does.
  std::vector<RHStroke> a = zvhwr::Render(strokes, &d, 7), b = zvhwr::Render(strokes, &d, 7), c = zvhwr::Render(strokes, &d, 8);
  EXPECT_EQ(a[1].lastPoint(), b[1].lastPoint());
  EXPECT_NE(a[1].lastPoint(), c[1].lastPoint());
  EXPECT_NE(a[0].lastPoint(), clean[0].lastPoint());
}

TEST(KanjiVGReader, ClassesAndFileNames) {
  // One sample or two for each class expected here; kanji appear twice because 0x2A6B2 lies beyond
  // the BMP and must still get class 1.
  struct {
    uint32_t code;
    uint8_t cls;
  } cases[] = {{'A', 3}, {'z', 4}, {'7', 5}, {0x3042, 2}, {0x30AB, 6}, {0x5B57, 1}, {0x2A6B2, 1}, {0x3001, 8}};
  for (auto c : cases) EXPECT_EQ(zvhwr::ClassOf(c.code), c.cls) << c.code;
  // The hexadecimal digits at the start of the name are the code, a suffix such as -Kaisho does
  // not change it, and a name without such digits gives 0.
  EXPECT_EQ(zvhwr::CodeOfFileName("05bfe.svg"), 0x5BFEu);
  EXPECT_EQ(zvhwr::CodeOfFileName("2a6b2-Kaisho.svg"), 0x2A6B2u);
  EXPECT_EQ(zvhwr::CodeOfFileName("x.svg"), 0u);
}

// Gives each test its own small source tree in a temporary directory, removed afterwards. Build
// runs the builder over that tree and returns the bytes of the written dictionary.
class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/zv-hwrbuild-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    mkdir((root_ + "/dist").c_str(), 0700);
    mkdir((root_ + "/dist/main").c_str(), 0700);
    mkdir((root_ + "/dist/variations").c_str(), 0700);
    // 一, 二, 十, 口 and a second form of 十 with the vertical stroke first.
    Write("dist/main/04e00.svg", {"M15,55L95,55"});
    Write("dist/main/04e8c.svg", {"M25,35L85,35", "M15,80L95,80"});
    Write("dist/main/05341.svg", {"M15,50L95,50", "M55,10L55,100"});
    Write("dist/main/053e3.svg", {"M25,25L25,85", "M25,25L85,25L85,85", "M25,85L85,85"});
    Write("dist/variations/05341-VtFst.svg", {"M55,10L55,100", "M15,50L95,50"});
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  // Writes one drawing, with one path element per stroke in stroke order. This member hides the
  // dictionary writer of the same name inside the class, which is why Build calls zvrhdic::Write
  // with its namespace.
  void Write(const std::string &name, const std::vector<std::string> &paths) {
    std::ofstream out(root_ + "/" + name);
    out << "<svg>";
    for (const std::string &d : paths) out << "<path d=\"" << d << "\"/>\n";
    out << "</svg>";
  }
  std::vector<uint8_t> Build(zvrhdic::Dictionary *model = nullptr) {
    zvhwr::BuildOptions o;
    o.source = root_;
    o.variants = {"all"};
    zvrhdic::Dictionary m;
    zvhwr::BuildReport report;
    std::string error;
    // EXPECT is used here because the ASSERT macros return without a value and so do not compile
    // in a function that returns one.
    EXPECT_TRUE(zvhwr::BuildDictionary(o, &m, &report, &error)) << error;
    // The file in variations has the same code as 05341.svg, so it adds a form and not a
    // character: four characters, five forms.
    EXPECT_EQ(report.characters, 4);
    EXPECT_EQ(report.forms, 5);
    if (model) *model = m;
    return zvrhdic::Write(m, &error);
  }
  std::string root_;
};

TEST_F(BuilderTest, SameInputSameBytesAndTheEngineTakesThem) {
  zvrhdic::Dictionary model;
  std::vector<uint8_t> first = Build(&model), second = Build();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  EXPECT_EQ(PRKHR200000(127, 127, first.data(), first.size()), 0);
  EXPECT_EQ(PRKHR200010(), 0);

  // Definitions hold the engine's directions, pen-up moves included: right (0); right, the
  // move down-left, right; right, the move up-left (45 degrees: 6), down (12).
  ASSERT_EQ(model.characters.size(), 4u);
  // Follows the chain of definitions from the character's first one, taking form steps along next.
  // The form asked for must exist, since the end of the chain (kNone) is not a usable index.
  auto directions = [&](int c, int form) {
    int d = model.characters[c].firstDefinition;
    for (int i = 0; i < form; ++i) d = model.definitions[d].next;
    return model.definitions[d].directions;
  };
  EXPECT_EQ(directions(0, 0), (std::vector<uint8_t>{0}));
  // The first stroke ends at (95, 50) and the second starts at (55, 10): 40 left and 40 up, the
  // diagonal that gives 6 between the two strokes.
  EXPECT_EQ(directions(2, 0), (std::vector<uint8_t>{0, 6, 12}));
  // The vertical-first form: down, the move up-left (h 40 < v 50, 2h >= v: 5), right.
  EXPECT_EQ(directions(2, 1), (std::vector<uint8_t>{12, 5, 0}));
  // The index fits definitions numbered character by character: 0 and 1 for the first two
  // characters, then 2 and 3 for the two forms of this one.
  EXPECT_EQ(model.definitions[model.characters[2].firstDefinition].next, 3);
  EXPECT_EQ(model.characters[3].minStrokes, 3);
  EXPECT_EQ(model.characters[0].characterClass, zvhwr::kKanji);
}

TEST_F(BuilderTest, CleanDrawingsAreRecognisedFirst) {
  std::vector<uint8_t> file = Build();
  // Only the drawings in main are tried, each sent through the same steps: parse, render,
  // normalise, recognise. The character drawn must come out as the first candidate.
  for (uint32_t code : {0x4E00u, 0x4E8Cu, 0x5341u, 0x53E3u}) {
    char name[40];
    // Five digits with leading zeros match the file names made in SetUp: 0x4E00 becomes 04e00.svg.
    std::snprintf(name, sizeof name, "/dist/main/%05x.svg", code);
    std::string svg, error;
    std::vector<PathStroke> paths;
    ASSERT_TRUE(zvhwr::ReadFile(root_ + name, &svg));
    ASSERT_TRUE(zvhwr::ParseKanjiVG(svg, &paths, &error));
    RHRecognizerResults r = RHRecognizer::recognizeStrokes(zvhwr::Normalise(zvhwr::Render(paths)), file, 0x1FFF);
    ASSERT_TRUE(r.has_value()) << std::hex << code;
    EXPECT_EQ((*r)[0].string, std::u16string(1, static_cast<char16_t>(code))) << std::hex << code;
  }
}

TEST_F(BuilderTest, MissingSourceIsAnError) {
  zvhwr::BuildOptions o;
  // The fixture's directory exists but this one below it does not; the builder must report that it
  // found no drawing instead of succeeding with an empty model.
  o.source = root_ + "/nothing";
  zvrhdic::Dictionary m;
  zvhwr::BuildReport report;
  std::string error;
  EXPECT_FALSE(zvhwr::BuildDictionary(o, &m, &report, &error));
  EXPECT_NE(error.find("no drawing"), std::string::npos);
}

}  // namespace
