// The shared views: glyph runs kept through typing, marked text and RTF pastes; the icon
// cell's layout; the part-of-speech browser's separator rows.
#include "LXHinshiCell.h"
#include "LXIconTextCell.h"
#include "LXTextView.h"
#include "render_test_env.h"

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QStandardItem>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>

namespace {

// Widgets need a QApplication, so every test calls this first and they share one instance. The
// arguments are static because QApplication keeps referring to argc and argv after its constructor
// returns.
QApplication &App() {
  static int argc = 1;
  static char name[] = "lxcommon_tests";
  static char *argv[] = {name, nullptr};
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

// A text whose whole length is one glyph run, in collection 3.
VoAttributedString Glyph(const std::u16string &base, uint16_t cid) {
  VoAttributedString s(base);
  VoGlyphInfo info;
  info.cid = cid;
  info.collection = 3;
  info.baseString = base;
  s.setGlyphInfo(0, base.size(), info);
  return s;
}

void Type(QWidget *w, Qt::Key key, const QString &text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  // sendEvent delivers the key before it returns, so the tests can check the text straight away.
  QApplication::sendEvent(w, &press);
}

// Makes the paste handler callable from the tests, without going through the clipboard.
struct PasteView : LXTextView {
  using LXTextView::insertFromMimeData;
};

TEST(LXTextViewTest, GlyphRunSurvivesTypingBeforeAndAfterIt) {
  App();
  LXTextView view;
  view.insertText(Glyph(u"\u8FBA", 14000));  // 辺
  // The fields are cid, collection, location and length.
  ASSERT_EQ(view.glyphRuns(), (std::vector<LXGlyphEntry>{{14000, 3, 0, 1}}));
  QTextCursor c = view.textCursor();
  c.setPosition(0);
  view.setTextCursor(c);
  Type(&view, Qt::Key_A, "a");
  // The typed "a" has moved the glyph to position 1, so 2 is the spot directly after it. A
  // character typed there would take on the glyph's format if keyPressEvent did not clear it.
  c.setPosition(2);
  view.setTextCursor(c);
  Type(&view, Qt::Key_B, "b");
  EXPECT_EQ(view.toPlainText(), QStringLiteral("a\u8FBAb"));
  EXPECT_EQ(view.glyphRuns(), (std::vector<LXGlyphEntry>{{14000, 3, 1, 1}}));

  // Marked text from the input method, then committed over it.
  view.setMarkedText(Glyph(u"\u9089", 14001));  // 邉 as marked text at the end
  // The marked character counts as a second run while it is still being composed.
  EXPECT_EQ(view.glyphRuns().size(), 2u);
  view.insertText(Glyph(u"\u908A", 14002));
  EXPECT_EQ(view.toPlainText(), QStringLiteral("a\u8FBAb\u908A"));
  // The commit replaced the marked character instead of adding to it: the text is four characters
  // long, with the new glyph at 3 and no trace of 14001.
  EXPECT_EQ(view.glyphRuns(), (std::vector<LXGlyphEntry>{{14000, 3, 1, 1}, {14002, 3, 3, 1}}));
  VoAttributedString back = view.attributedString();
  size_t start = 0, length = 0;
  // Index 3 lies in the committed run, which the returned text must report as starting there.
  const VoGlyphInfo *g = back.glyphInfoAtIndex(3, &start, &length);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->cid, 14002);
  EXPECT_EQ(start, 3u);
  EXPECT_TRUE(LXTextView::validAttributesForMarkedText().contains(QStringLiteral("NSGlyphInfo")));
}

TEST(LXTextViewTest, RtfPasteKeepsGlyphsButNotColoursOrUnderlines) {
  App();
  PasteView view;
  QFont font(QStringLiteral("DejaVu Sans"), 13);
  view.setCurrentFont(font);
  view.insertPlainText(QStringLiteral("x"));
  const char *rtf =
      "{\\rtf1\\ansi{\\fonttbl\\f0\\fnil Times;}{\\colortbl;\\red255\\green0\\blue0;}"
      "\\f0\\fs48\\cf1\\ul a{\\glid14000\\cg3 \\u36794?}b}";
  QMimeData mime;
  mime.setData(QStringLiteral("text/rtf"), QByteArray(rtf));
  view.insertFromMimeData(&mime);
  EXPECT_EQ(view.toPlainText(), QStringLiteral("xa\u8FBAb"));
  // The "x" already present and the pasted "a" come first, so the glyph sits at 2.
  EXPECT_EQ(view.glyphRuns(), (std::vector<LXGlyphEntry>{{14000, 3, 2, 1}}));
  for (QTextBlock::iterator it = view.document()->begin().begin(); !it.atEnd(); ++it) {
    QTextCharFormat f = it.fragment().charFormat();
    EXPECT_FALSE(f.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_FALSE(f.fontUnderline());
    // The size is still the view's 13 points, not the source's 24.
    EXPECT_EQ(f.font().pointSizeF(), 13.0);
  }
  // Plain text pastes as usual.
  QMimeData plain;
  // With no RTF on offer, readSelectionFromMimeData returns false and Qt's own paste takes over.
  plain.setText(QStringLiteral("z"));
  view.insertFromMimeData(&plain);
  EXPECT_EQ(view.toPlainText(), QStringLiteral("xa\u8FBAbz"));
}

TEST(LXTextViewTest, EntriesThatNoLongerFitAreDropped) {
  App();
  LXTextView view;
  view.insertPlainText(QStringLiteral("ab"));
  // This entry would end at 1 + 5 = 6 in a text of two characters and is skipped; the next ends at
  // exactly 2 and fits.
  view.glyphInfos().push_back({1, 3, 1, 5});
  view.glyphInfos().push_back({2, 3, 1, 1});
  view.restoreGlyphInfos();
  // The list is emptied of the skipped entry as well as the applied one.
  EXPECT_TRUE(view.glyphInfos().empty());
  EXPECT_EQ(view.glyphRuns(), (std::vector<LXGlyphEntry>{{2, 3, 1, 1}}));
  // Formatting other than font and glyph is cleaned after an edit.
  QTextCursor c(view.document());
  c.setPosition(0);
  c.setPosition(1, QTextCursor::KeepAnchor);
  QTextCharFormat red;
  red.setForeground(Qt::red);
  // The merge emits contentsChanged, and the cleaning runs inside this call, so the colour is
  // already gone at the next line.
  c.mergeCharFormat(red);
  EXPECT_FALSE(view.document()->begin().begin().fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush));
}

TEST(LXIconTextCellTest, TextStartsAfterTheImage) {
  App();
  LXIconTextCell cell;
  QRectF bounds(10, 4, 100, 16);
  // Without an image there is no image rectangle, and title and editor get the full bounds.
  EXPECT_FALSE(cell.imageRectForBounds(bounds));
  EXPECT_EQ(cell.titleRectForBounds(bounds), bounds);
  EXPECT_EQ(cell.editFrameForFrame(bounds), bounds);
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  cell.setImage(image);
  // The image is a square of the title's height, 16. With the gap of 2 the text starts at 10 + 16
  // + 2 = 28, leaving 100 - 18 = 82 for its width.
  EXPECT_EQ(*cell.imageRectForBounds(bounds), QRectF(10, 4, 16, 16));
  EXPECT_EQ(cell.titleRectForBounds(bounds), QRectF(28, 4, 82, 16));
  EXPECT_EQ(cell.editFrameForFrame(bounds), QRectF(28, 4, 82, 16));
  LXIconTextCell copy(cell);
  EXPECT_EQ(copy.image()->cacheKey(), cell.image()->cacheKey());  // shared
  QImage canvas(120, 24, QImage::Format_ARGB32);
  canvas.fill(Qt::white);
  {
    // The painter has its own scope so that it has finished with the canvas before the pixels are
    // read.
    QPainter p(&canvas);
    cell.drawInteriorWithFrame(&p, bounds, QStringLiteral("t"));
  }
  // The point (18, 12) is the middle of the image square, which spans x 10 to 26; x 5 lies left of
  // the bounds and must stay white.
  EXPECT_EQ(canvas.pixelColor(18, 12), QColor(Qt::blue));
  EXPECT_EQ(canvas.pixelColor(5, 12), QColor(Qt::white));
}

TEST(LXHinshiCellTest, SeparatorRowsAreLinesAndCannotBeChosen) {
  App();
  // The line sits at half the height, 20 / 2 = 10, and leaves 3 free at either end, hence the
  // width of 94.
  EXPECT_EQ(LXHinshiCell::separatorRect(QRectF(0, 0, 100, 20)), QRectF(3, 10, 94, 1));
  QStandardItem separator(QStringLiteral("-")), empty(QStringLiteral("")), noun(QStringLiteral("\u540D\u8A5E"));
  for (QStandardItem *i : {&separator, &empty, &noun}) LXHinshiCell::prepareItem(i);
  EXPECT_FALSE(separator.isEnabled());
  EXPECT_FALSE(empty.isEnabled());
  EXPECT_TRUE(noun.isEnabled());
  QStandardItemModel model;
  model.appendRow(new QStandardItem(QStringLiteral("-")));
  LXHinshiCell cell;
  QImage canvas(100, 20, QImage::Format_ARGB32);
  canvas.fill(Qt::white);
  {
    QPainter p(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 100, 20);
    cell.paint(&p, option, model.index(0, 0));
  }
  // The line covers row 10 from x 3 to 96. The two checks after it look at the margin on its left
  // and at the area above it.
  EXPECT_EQ(canvas.pixelColor(50, 10), QColor(Qt::lightGray));
  EXPECT_EQ(canvas.pixelColor(1, 10), QColor(Qt::white));
  EXPECT_EQ(canvas.pixelColor(50, 5), QColor(Qt::white));
}

}  // namespace
