// The look of the About window's buttons: a picture (the alternate one while pressed) at
// the bottom-left of the frame and the title centred over it. Coordinates are the button's,
// flipped (y down). Main thread only.
#ifndef VO_ABOUT_BUTTON_CELL_H
#define VO_ABOUT_BUTTON_CELL_H

#include "ZvCanvas.h"

#include <string>

class VoAboutButtonCell {
 public:
  explicit VoAboutButtonCell(std::u16string title = {});
  void setTitle(const std::u16string &title) { m_title = title; }
  const std::u16string &title() const { return m_title; }
  void setFont(const ZvFont &font) { m_font = font; }
  void setImage(const ZvImage &image) { m_image = image; }
  void setAlternateImage(const ZvImage &image) { m_alternateImage = image; }
  void setHighlighted(bool on) { m_highlighted = on; }
  bool isHighlighted() const { return m_highlighted; }

  // The picture drawn now, and where: its natural size, left edge and bottom on the frame's.
  const ZvImage &currentImage() const;
  ZvRect pictureRect(const ZvRect &frame) const;
  // Where the title goes in a rectangle (its top-left), and its colour.
  ZvPoint titleOrigin(const ZvRect &rect) const;
  ZvColor titleColor() const;

  void drawWithFrame(ZvCanvas &canvas, const ZvRect &frame) const;
  void drawInteriorWithFrame(ZvCanvas &canvas, const ZvRect &rect) const;

 private:
  std::u16string m_title;
  ZvFont m_font;
  ZvImage m_image, m_alternateImage;
  bool m_highlighted = false;
};

#endif
