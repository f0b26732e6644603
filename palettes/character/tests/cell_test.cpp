/*
 * Checks how a character cell picks its font size, colour and glyph, by drawing into small
 * in-memory canvases. After each draw a test looks at the cell's record of what it drew, at
 * individual pixels, or at a stored reference image. Drawing into a fresh canvas each time
 * matters, because the pixel checks ask whether a colour occurs anywhere and would also find ink
 * from an earlier draw.
 */
#include <gtest/gtest.h>

#include "GWCharacterCell.h"
#include "support/fonts.h"

#include <cstdlib>
#include "../../../tests/support/canvas_reference.h"

namespace {

// Opaque pure blue, which the cell's text and grey colours can't be mistaken for in a pixel test.
const ZvColor kBlue{0, 0, 1, 1};

::testing::AssertionResult MatchesReference(const ZvCanvas &canvas, const std::string &name) {
  return ZvCanvasMatchesReference(canvas, "palettes/character/tests/data", name);
}

// Premultiplied ARGB of one pixel.
struct Pixel {
  int a, r, g, b;
};
Pixel At(const ZvCanvas &c, int x, int y) {
  // Bytes lie in the order blue, green, red, alpha. Rows are stepped by the stride, which may be
  // larger than four times the width.
  const unsigned char *p = c.pixels() + y * c.stride() + x * 4;
  return Pixel{p[3], p[2], p[1], p[0]};
}

// Whether any pixel is mostly of the colour (blue, grey, white...).
bool HasPixel(const ZvCanvas &c, bool (*test)(const Pixel &)) {
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      if (test(At(c, x, y))) return true;
  return false;
}

// The limits leave some slack for antialiasing: a nearly solid pixel passes, a faint edge pixel
// does not.
bool Blue(const Pixel &p) { return p.a > 200 && p.b > 200 && p.r < 60 && p.g < 60; }
// The alpha test is essential here, since an untouched transparent pixel has zero in its colour
// channels too.
bool Black(const Pixel &p) { return p.a > 200 && p.b < 60 && p.r < 60 && p.g < 60; }
// Accepts any colour, so it answers whether something was drawn at all.
bool Inked(const Pixel &p) { return p.a > 100; }

GWCharacterCell GridCell() {
  GWCharacterCell cell;
  cell.setFallbackColor(kBlue);
  return cell;
}

TEST(GWCharacterCellTest, FontSizeFactorHasAFloorOfOneHalf) {
  GWCharacterCell cell;
  EXPECT_EQ(cell.fontSizeFactor(), 0.8);
  cell.setFontSizeFactor(0.3);
  // Asking for 0.3 stores 0.5; a value below the floor is raised to it, not refused.
  EXPECT_EQ(cell.fontSizeFactor(), 0.5);
  cell.setFontSizeFactor(1.0);
  EXPECT_EQ(cell.fontSizeFactor(), 1.0);
  // Noto Sans CJK is 1.448 em high; a font that is not installed has no metrics.
  EXPECT_EQ(cell.fontSizeForFontName("NotoSansCJKjp-Regular", 48), std::floor((48 - 2) / 1.448));
  // Without metrics to scale by, the height is returned unchanged as the size, and likewise in the
  // other direction.
  EXPECT_EQ(cell.fontSizeForFontName("NoSuchFont", 48), 48);
  EXPECT_EQ(cell.requiredHeightForFontName("NoSuchFont", 30), 30);
}

TEST(GWCharacterCellTest, ASubstitutedCharacterShowsInTheFallbackColourOrAsTheEmptyGlyph) {
  // DejaVu has no glyph for this kanji, so it must come from another font, which is what the
  // fallback settings below act on.
  GWCharacter kuzu = GWCharacter::characterWithString(u"\u845B", DejaVu().get(), true);
  {
    GWCharacterCell cell = GridCell();
    cell.setObjectValue(kuzu);
    ZvCanvas canvas(48, 48);
    cell.drawInteriorWithFrame(canvas, ZvRect(0, 0, 48, 48));
    EXPECT_EQ(cell.lastDraw().drawn, GWCharacterCell::Drawn::Text);
    EXPECT_EQ(cell.lastDraw().color, kBlue);
    EXPECT_TRUE(HasPixel(canvas, Blue));
    EXPECT_TRUE(MatchesReference(canvas, "cell_substituted"));
  }
  {
    GWCharacterCell cell = GridCell();
    // With fallback off the cell shows the empty glyph in light grey instead of borrowing another
    // font's glyph.
    cell.setUsesFontFallback(false);
    cell.setObjectValue(kuzu);
    ZvCanvas canvas(48, 48);
    cell.drawInteriorWithFrame(canvas, ZvRect(0, 0, 48, 48));
    EXPECT_EQ(cell.lastDraw().drawn, GWCharacterCell::Drawn::NullGlyph);
    EXPECT_EQ(cell.lastDraw().color, GWCharacterCell::lightGrayColor());
    EXPECT_FALSE(HasPixel(canvas, Blue));
    EXPECT_TRUE(HasPixel(canvas, Inked));
    // With the empty glyph turned off as well, nothing is left to show. The draw is recorded as
    // Hidden, which is distinct from the Nothing of a cell that is too small.
    cell.setDrawsNullGlyph(false);
    ZvCanvas empty(48, 48);
    cell.drawInteriorWithFrame(empty, ZvRect(0, 0, 48, 48));
    EXPECT_EQ(cell.lastDraw().drawn, GWCharacterCell::Drawn::Hidden);
    EXPECT_FALSE(HasPixel(empty, Inked));
  }
  // A character no font has always shows the empty glyph.
  GWCharacterCell cell = GridCell();
  // U+10FFFD is a private use character. Fallback is still on in this cell, so the empty glyph
  // here comes from the search finding no font.
  cell.setObjectValue(GWCharacter::characterWithUTF32(0x10FFFD, DejaVu().get(), true));
  ZvCanvas canvas(48, 48);
  cell.drawInteriorWithFrame(canvas, ZvRect(0, 0, 48, 48));
  EXPECT_EQ(cell.lastDraw().drawn, GWCharacterCell::Drawn::NullGlyph);
}

TEST(GWCharacterCellTest, AHighlightedCellDrawsTheSelectedTextColour) {
  GWCharacterCell cell = GridCell();
  cell.setObjectValue(GWCharacter::characterWithString(u"あ", NotoSans().get(), false));
  cell.setHighlighted(true);
  ZvCanvas canvas(48, 48);
  cell.drawInteriorWithFrame(canvas, ZvRect(0, 0, 48, 48));
  EXPECT_EQ(cell.lastDraw().color, GWCharacterCell::alternateSelectedControlTextColor());
  EXPECT_TRUE(MatchesReference(canvas, "cell_highlighted"));
  // The rounded background leaves the corner clear.
  EXPECT_EQ(At(canvas, 0, 0).a, 0);
  EXPECT_GT(At(canvas, 24, 2).a, 200);
  // An unfocused grid's highlight keeps the text colour.
  cell.setHighlightColor(GWCharacterCell::secondarySelectedControlColor());
  ZvCanvas unfocused(48, 48);
  cell.drawInteriorWithFrame(unfocused, ZvRect(0, 0, 48, 48));
  EXPECT_EQ(cell.lastDraw().color, GWCharacterCell::textColor());
  EXPECT_TRUE(HasPixel(unfocused, Black));
}

TEST(GWCharacterCellTest, TinyCellsAndOtherValuesDrawNothing) {
  GWCharacterCell cell;
  cell.setObjectValue(GWCharacter::characterWithString(u"あ", NotoSans().get(), false));
  ZvCanvas canvas(8, 8);
  cell.drawInteriorWithFrame(canvas, ZvRect(0, 0, 8, 8));  // (0.8 × 8 − 2) / 1.448 → 3 points
  // At three points the text is too small to draw, so the cell draws neither the character nor an
  // empty glyph.
  EXPECT_EQ(cell.lastDraw().drawn, GWCharacterCell::Drawn::Nothing);
  EXPECT_FALSE(HasPixel(canvas, Inked));
  // The cell accepts a value that isn't a character and draws nothing for it.
  cell.setObjectValue(std::string("not a character"));
  ZvCanvas other(48, 48);
  cell.drawInteriorWithFrame(other, ZvRect(0, 0, 48, 48));
  EXPECT_FALSE(HasPixel(other, Inked));
}

TEST(GWCharacterCellTest, TallLinesShrinkToTheCell) {
  GWCharacterCell cell;
  // The full factor takes away the usual margin, so the line height alone must keep the text
  // inside the 20-pixel cell: 18 / 1.448 rounds down to 12 points.
  cell.setFontSizeFactor(1.0);
  cell.setObjectValue(GWCharacter::characterWithString(u"あ", NotoSans().get(), false));
  ZvCanvas canvas(40, 20);
  cell.drawInteriorWithFrame(canvas, ZvRect(0, 0, 40, 20));
  EXPECT_EQ(cell.lastDraw().drawn, GWCharacterCell::Drawn::Text);
  EXPECT_LE(cell.lastDraw().metricsBox.height(), 20);
  EXPECT_LE(cell.lastDraw().fontSize, std::floor((20 - 2) / 1.448));
}

TEST(GWCharacterCellTest, GlyphCharactersUseTheGlyphInformationColour) {
  GWCharacterCell cell;
  cell.setGlyphInfoColor(ZvColor{1, 0, 0, 1});
  cell.setDrawsMetrics(true);
  // The character is given as glyph 36 with A as its base text, and such characters take the glyph
  // information colour instead of the text colour.
  cell.setObjectValue(GWCharacter::characterWithGlyph(36, u"A", DejaVu().get()));
  ZvCanvas canvas(48, 48);
  cell.drawInteriorWithFrame(canvas, ZvRect(0, 0, 48, 48));
  EXPECT_EQ(cell.lastDraw().drawn, GWCharacterCell::Drawn::Text);
  EXPECT_EQ(cell.lastDraw().color, (ZvColor{1, 0, 0, 1}));
  // A lambda that captures nothing converts to the plain function pointer HasPixel takes.
  EXPECT_TRUE(HasPixel(canvas, [](const Pixel &p) { return p.a > 200 && p.r > 200 && p.g < 60; }));
  // The metrics overlay is drawn in its blue.
  EXPECT_TRUE(HasPixel(canvas, [](const Pixel &p) { return p.a > 100 && p.b > p.r + 60; }));
}

}  // namespace
