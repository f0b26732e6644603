// The About window's button look: picture placement, title placement and colour.
#include <gtest/gtest.h>

#include "VoAboutButtonCell.h"
#include "support/cand_fixtures.h"

#include <cmath>

namespace {

TEST(AboutButtonCell, PictureAtTheBottomLeftTitleCentredOnePointLower) {
  const ZvImage normal = ZvImage::named("info"), pressed = ZvImage::named("caution");
  ASSERT_TRUE(normal.isValid());
  ASSERT_TRUE(pressed.isValid());
  VoAboutButtonCell cell(u"OK");
  cell.setImage(normal);
  cell.setAlternateImage(pressed);
  const ZvRect frame(10, 20, 100, 60);
  const ZvSize n = normal.size(), p = pressed.size();
  ZvRect r = cell.pictureRect(frame);
  EXPECT_DOUBLE_EQ(r.x(), 10);
  EXPECT_DOUBLE_EQ(r.y(), 20 + 60 - n.height);
  EXPECT_DOUBLE_EQ(r.width(), n.width);
  cell.setHighlighted(true);
  r = cell.pictureRect(frame);
  EXPECT_DOUBLE_EQ(r.y(), 20 + 60 - p.height);
  EXPECT_DOUBLE_EQ(r.width(), p.width);

  // The title: centred, whole points, one point down; at the left edge when too wide.
  ZvTextLayout layout(u"OK", ZvFont::systemFont(ZvFont::smallSystemFontSize()), false);
  const ZvSize t = layout.lineSize();
  const ZvRect wide(0, 0, 101, 41);
  ZvPoint o = cell.titleOrigin(wide);
  EXPECT_DOUBLE_EQ(o.x, std::floor((101 - t.width) / 2));
  EXPECT_DOUBLE_EQ(o.y, std::floor((41 - t.height) / 2) + 1);
  o = cell.titleOrigin(ZvRect(5, 0, 2, 41));
  EXPECT_DOUBLE_EQ(o.x, 5);

  // Light while pressed, black otherwise.
  EXPECT_DOUBLE_EQ(cell.titleColor().r, 0.9);
  cell.setHighlighted(false);
  EXPECT_DOUBLE_EQ(cell.titleColor().r, 0);
  EXPECT_DOUBLE_EQ(cell.titleColor().a, 1);
}

}  // namespace
