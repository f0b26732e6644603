// Vertical candidates in a Japanese face whose vertical header is unusable (IPAex Mincho:
// its vertical descender is positive), alone and beside a face with vertical metrics.
#include "../../../../tests/support/render_test_env.h"

#include <gtest/gtest.h>

#include "VoCandCell.h"
#include "VoCandList.h"

#include <cmath>
#include <vector>

namespace {

// After the rendering tests' environment: their fonts and IPAex Mincho.
struct VerticalFonts {
  VerticalFonts() { setenv("FONTCONFIG_FILE", ZV_SOURCE_PATH("/inputmethod/windows/tests/vertical/fonts.conf"), 1); }
} verticalFonts;

std::shared_ptr<VoCandList> OneCandidate(const std::u16string &text) {
  std::vector<uint16_t> buffer(text.begin(), text.end());
  buffer.push_back(0);
  QELRPCCandInf inf{};
  inf.len = static_cast<uint8_t>(text.size());
  inf.source = kVoCandSourceEngine;
  auto list = std::make_shared<VoCandList>();
  list->setType(kVoCandListEngine, 0, 1, buffer.data(), &inf, 1, nullptr);
  return list;
}

// Line heights at 24 points from the faces' horizontal headers (ascender + |descender|, in
// units per em): IPAex Mincho 1802 + 246 of 2048; Noto Sans CJK 1160 + 288 of 1000.
constexpr double kIPAexLine = (1802 + 246) / 2048.0 * 24;  // 24.0
constexpr double kNotoLine = (1160 + 288) / 1000.0 * 24;   // 34.75

TEST(CandCellVertical, JapaneseFaceWithoutVerticalMetricsIsMeasuredOnItsOwnCentreLine) {
  if (!ZvFont::named("IPAexMincho", 24)) GTEST_SKIP() << "IPAex Mincho (fonts-ipaexfont-mincho) is not installed";
  struct Case {
    const char *font;
    std::u16string text;
    double thickness;
  };
  const std::vector<Case> cases = {
      {"IPAexMincho", u"漢字", kIPAexLine},
      // The Hangul syllable comes from a thicker face with vertical metrics: the line is
      // that thick, but the Mincho glyphs move onto their own centre line.
      {"IPAexMincho", u"漢한", kIPAexLine},
      {"Noto Sans CJK JP", u"漢字", kNotoLine},
  };
  VoCandCell cell;
  cell.setVertical(true);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.font + (" " + VoUTF8(c.text)));
    cell.setFont(*ZvFont::named(c.font, 24));
    auto list = OneCandidate(c.text);
    cell.setCand(list->candAtIndex(1));
    ZvSize body = cell.bodySize();
    EXPECT_NEAR(body.width, c.thickness, 0.75);
    EXPECT_NEAR(body.height, 24 * c.text.size(), 1);
  }
}

TEST(CandCellVertical, MovedGlyphsAreDrawnCentredAcrossTheCell) {
  if (!ZvFont::named("IPAexMincho", 24)) GTEST_SKIP() << "IPAex Mincho (fonts-ipaexfont-mincho) is not installed";
  VoCandCell cell;
  cell.setVertical(true);
  cell.setHasIndex(false);
  cell.setMask(0);
  cell.setFont(*ZvFont::named("IPAexMincho", 24));
  auto list = OneCandidate(u"漢한");
  cell.setCand(list->candAtIndex(1));
  const ZvRect frame(0, 0, 60, 80);
  ZvRect content = cell.contentRectForBounds(frame);
  ZvCanvas canvas(60, 80);
  canvas.beginView(0, 0, ZvRect(0, 0, 60, 80), true, ZvRect(0, 0, 60, 80));
  cell.drawWithFrame(canvas, frame);
  canvas.endView();
  // The ink of the first character (漢, rows of its em square) across the cell.
  const unsigned char *px = canvas.pixels();
  int left = 60, right = -1;
  for (int y = int(content.minY()) + 2; y < int(content.minY()) + 22; ++y)
    for (int x = 0; x < 60; ++x) {
      const unsigned char *p = px + y * canvas.stride() + x * 4;
      if (p[0] < 128 && p[1] < 128 && p[2] < 128) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  ASSERT_GE(right, left) << "nothing drawn";
  EXPECT_NEAR((left + right + 1) / 2.0, content.x() + content.width() / 2, 2);
}

}  // namespace
