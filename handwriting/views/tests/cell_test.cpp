// The candidate cell, the line measure, the preview, the information text, the palette
// window and the navigation buttons.
#include "support/helpers.h"

#include <cmath>

namespace {

using namespace hwtest;

// Sets values on the candidate, preview and button cells and on a few small views, then reads back
// the colours, fonts, sizes and flags derived from them. Drawing checks open a view on a ZvCanvas,
// draw into it and close it before pixels are counted or compared with a reference picture. Each
// test builds its own objects. Serif supplies the CJK face and needs that font to be available
// under this name.
ZvFont Serif(double size) { return *ZvFont::named("NotoSerifCJKjp-Regular", size); }

TEST(CandidateCell, AlphaIsClampedToZeroAndOne) {
  VoHandWritingCandidateCell cell;
  cell.setAlphaValue(1.5);
  EXPECT_EQ(cell.alphaValue(), 1);
  cell.setAlphaValue(-0.2);
  EXPECT_EQ(cell.alphaValue(), 0);
  cell.setAlphaValue(0.4);
  EXPECT_EQ(cell.alphaValue(), 0.4);
}

TEST(CandidateCell, TextColourMarksGlyphsAndSubstitutedCharacters) {
  VoHandWritingCandidateCell cell;
  cell.setFont(Serif(32));
  cell.setSubstitutedFontColor(VoHWColors::blue());
  // A glyph character: light grey at the cell font's size, whatever its own font says.
  VoHWCellValue glyph{u"\u845B", true, true, Serif(12)};
  cell.setValue(glyph);
  auto t = cell.attributedStringValue();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->color, VoHWColors::lightGray());
  ASSERT_TRUE(t->font);
  EXPECT_EQ(t->font->pointSize(), 32);
  // A plain kanji the face has: the text colour; one it lacks (a Linear B syllable as
  // surrogates; the Hangul-free DejaVu for kanji): the substituted-font colour.
  cell.setStringValue(u"\u845B");
  EXPECT_EQ(cell.attributedStringValue()->color, VoHWColors::text());
  EXPECT_TRUE(cell.drawableByCurrentFont());
  // Only the font changes here, so the colour must follow the current font even though the string
  // is not set again.
  cell.setFont(*ZvFont::named("DejaVuSans", 32));
  EXPECT_EQ(cell.attributedStringValue()->color, VoHWColors::blue());
  EXPECT_FALSE(cell.drawableByCurrentFont());
  // Only the first ten units are examined.
  cell.setStringValue(u"abcdefghij\u845B");
  EXPECT_EQ(cell.attributedStringValue()->color, VoHWColors::text());
  EXPECT_FALSE(cell.drawableByCurrentFont());  // longer than ten units
  // The opacity goes into the colour.
  cell.setStringValue(u"a");
  cell.setAlphaValue(0.5);
  EXPECT_EQ(cell.attributedStringValue()->color.a, 0.5);
}

TEST(CandidateCell, MetricsOfAnEmptyTextDrawNothing) {
  VoHandWritingCharacterViewCell cell;
  cell.setFont(Serif(40));
  cell.setStringValue(u"");
  ZvCanvas canvas(80, 80);
  canvas.beginView(0, 0, ZvRect(0, 0, 80, 80), true, ZvRect(0, 0, 80, 80));
  cell.drawInteriorWithFrame(canvas, ZvRect(0, 0, 80, 80), nullptr);
  canvas.endView();
  EXPECT_EQ(Count(canvas, ZvRect(0, 0, 80, 80), [](const Pixel &p) { return p.a > 0; }), 0);
}

TEST(CandidateCell, LineMetricsComeFromTheCanvasLayout) {
  ZvTextLayout layout(u"\u845B\u845B", Serif(20), false);
  VoHWLineMetrics m = VoHWMeasureLine(layout);
  EXPECT_NEAR(m.width, 40, 1);
  EXPECT_EQ(m.ascent, layout.baseline());
  EXPECT_NEAR(m.ascent + m.descent, layout.lineSize().height, 1e-9);
  EXPECT_GT(m.descent, 0);
  EXPECT_EQ(m.firstCharacterOffset, 0);
}

TEST(CandidateCell, TheHighlightFollowsTheFirstResponder) {
  ZvWindow window(ZvRect(0, 0, 100, 100), kZvWindowStyleBorderless);
  auto grid = std::make_shared<VoHandWritingCandidateView>(ZvRect(0, 0, 100, 100));
  window.contentView()->addSubview(grid);
  VoHandWritingCandidateCell cell;
  // The grid is in the window but not yet first responder. The cell is not touched between the two
  // checks, so the colour must be worked out from the view at each call.
  EXPECT_EQ(cell.highlightColor(grid.get()), VoHWColors::secondarySelectedControl());
  EXPECT_TRUE(ZvMakeFirstResponder(window, grid.get()));
  EXPECT_EQ(cell.highlightColor(grid.get()), ZvColor::selectedTextBackground());
}

TEST(Preview, TheSizeFillsEightTenthsOfTheSmallerSide) {
  std::vector<double> asked;
  auto table = [&](const ZvFont &, double height) {
    asked.push_back(height);
    return 77.0;
  };
  VoHandWritingCharacterView preview(ZvRect(0, 0, 200, 150), table);
  // Construction may already have consulted the table, so the record is emptied to leave just the
  // request made by pointSize().
  asked.clear();
  EXPECT_EQ(preview.pointSize(), 77);
  // The smaller side is 150 and 0.8 * 150 is 120; the single entry also shows that one call asks
  // once.
  EXPECT_EQ(asked, (std::vector<double>{120}));
  ZvFont at77 = Serif(77);
  preview.setFont(at77);
  EXPECT_EQ(*preview.font(), at77);
  // The view takes the family from the given font but not its size: 12 goes in and 77 comes out.
  preview.setFont(Serif(12));
  EXPECT_EQ(preview.font()->pointSize(), 77);
  EXPECT_EQ(preview.font()->family(), at77.family());
  EXPECT_TRUE(preview.cell().drawsMetrics());
  EXPECT_EQ(preview.cell().borderType(), 0);
}

TEST(Preview, TheFontTableSizeFitsTheHeight) {
  double size = VoHWFontSizeForHeight(Serif(12), 120);
  ZvFont f = Serif(size);
  EXPECT_LE(f.ascender() - f.descender(), 120 + 1e-6);
  // One point more must come to over 118, which keeps the result from being far too small; the
  // check above only limits it from the other side.
  ZvFont bigger = Serif(size + 1);
  EXPECT_GT(bigger.ascender() - bigger.descender(), 120 - 2);
}

TEST(InfoText, CopyIsTheOnlyEnabledItem) {
  VoHandWritingCharInfoView info(ZvRect(0, 0, 200, 100));
  info.setString(u"\u845B U+845B");
  EXPECT_FALSE(info.validateMenuItem("copy:"));  // nothing selected
  info.setSelectedRange(ZvRange{0, 1});
  EXPECT_TRUE(info.validateMenuItem("copy:"));
  for (const char *a : {"cut:", "paste:", "delete:", "selectAll:", "undo:"}) EXPECT_FALSE(info.validateMenuItem(a)) << a;
  EXPECT_EQ(info.copy(), u"\u845B");
  EXPECT_FALSE(info.needsPanelToBecomeKey());
  EXPECT_FALSE(info.dragSelectionWithEvent());
  EXPECT_FALSE(info.acceptsDrop());
}

TEST(PaletteWindow, NeverBecomesKey) {
  VoHandWritingWindow w(ZvRect(0, 0, 100, 100), kZvWindowStyleUtility);
  EXPECT_FALSE(w.canBecomeKeyWindow());
  EXPECT_FALSE(w.canBecomeMainWindow());
}

TEST(NaviButton, PressedAndDisabledLooks) {
  // The panel's red of 0.25 is about 64 of 255 and also passes this test, so dark pixels are
  // counted only inside the bezel, where white covers the panel.
  auto dark = [](const Pixel &p) { return p.a > 200 && p.r < 140 && p.r > 40; };
  auto white = [](const Pixel &p) { return p.a > 200 && p.r > 240 && p.g > 240 && p.b > 240; };
  ZvColor panel{0.25, 0.3, 0.4, 1};
  ZvCanvas canvas(200, 40);
  auto draw = [&](VoHandWritingNaviButtonCell &cell, double x) {
    canvas.beginView(x, 0, ZvRect(0, 0, 100, 40), true, ZvRect(0, 0, 200, 40));
    canvas.fillRect(ZvRect(0, 0, 100, 40), panel);
    cell.drawWithFrame(canvas, ZvRect(0, 0, 100, 40), nullptr);
    canvas.endView();
  };
  VoHandWritingNaviButtonCell pressed;
  pressed.setTitle(u"Send");
  pressed.setHighlighted(true);
  EXPECT_EQ(pressed.titleColor(), VoHWColors::darkGray());
  // The left and top edges move in by 3.5 and the right and bottom by 3: 3.5 + 93.5 is 97 and 3.5
  // + 33.5 is 37.
  EXPECT_EQ(VoHandWritingNaviButtonCell::pressedBezelRect(ZvRect(0, 0, 100, 40)), ZvRect(3.5, 3.5, 93.5, 33.5));
  draw(pressed, 0);
  VoHandWritingNaviButtonCell disabled;
  disabled.setTitle(u"Send");
  disabled.setEnabled(false);
  disabled.setHighlighted(true);  // still no bezel
  EXPECT_EQ(disabled.titleColor(), VoHWColors::gray());
  draw(disabled, 100);
  VoHandWritingNaviButtonCell plain;
  EXPECT_EQ(plain.titleColor(), ZvColor::white(1));
  // The area holds 90 * 30 = 2700 pixels; the limit leaves room for the title.
  EXPECT_GT(Count(canvas, ZvRect(5, 5, 90, 30), white), 1500);  // the white bezel
  EXPECT_LT(Count(canvas, ZvRect(0, 0, 3, 40), white), 1);      // 3 points inside
  EXPECT_GT(Count(canvas, ZvRect(5, 5, 90, 30), dark), 10);     // dark grey title
  // This also rules out a white title, the colour an enabled, unpressed button has.
  EXPECT_EQ(Count(canvas, ZvRect(100, 0, 100, 40), white), 0);  // no bezel when disabled
  EXPECT_TRUE(MatchesReference(canvas, "navi_buttons"));
}

TEST(CandidateCell, AtAlphaZeroTextAndRoundedFrameAreInvisible) {
  VoHandWritingCandidateCell cell;
  cell.setFont(Serif(32));
  cell.setBorderType(1);
  cell.setStringValue(u"\u845B");
  auto drawn = [&](double alpha) {
    cell.setAlphaValue(alpha);
    ZvCanvas canvas(48, 48);
    canvas.beginView(0, 0, ZvRect(0, 0, 48, 48), true, ZvRect(0, 0, 48, 48));
    cell.drawWithFrame(canvas, ZvRect(2, 2, 44, 44), nullptr);
    canvas.endView();
    return Count(canvas, ZvRect(0, 0, 48, 48), [](const Pixel &p) { return p.a > 0; });
  };
  // Full opacity serves as a control: without it, a cell that draws nothing at all would pass the
  // zero check.
  EXPECT_GT(drawn(1), 100);
  EXPECT_EQ(drawn(0), 0);
}

}  // namespace
