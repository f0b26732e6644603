/*
 * Holds the pixel work of the desktop tests: cutting out parts, measuring colours and "ink", and
 * moving images to and from PNG files through cairo. Rectangles are clipped to the image before
 * pixels are read, so a rectangle that sticks out is allowed. Colours are compared as 24-bit
 * values with 8 bits a channel, which is why reading a PNG drops the top byte.
 */
#include "ZvDesktopSession.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

ZvDesktopImage ZvDesktopImage::crop(const ZvDesktopRect &r) const {
  // Both edges are clamped, not the width: in an image 100 wide, x = -5 with width 20 gives the
  // edges 0 and 15, so the result is 15 wide. A rectangle wholly outside gives an empty image.
  int x0 = std::clamp(r.x, 0, m_width), y0 = std::clamp(r.y, 0, m_height);
  int x1 = std::clamp(r.x + r.width, 0, m_width), y1 = std::clamp(r.y + r.height, 0, m_height);
  ZvDesktopImage out(std::max(0, x1 - x0), std::max(0, y1 - y0));
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) out.setPixel(x, y, pixel(x0 + x, y0 + y));
  return out;
}

size_t ZvDesktopImage::distinctColors(size_t limit) const {
  std::unordered_set<uint32_t> seen;
  for (uint32_t p : m_pixels) {
    seen.insert(p);
    // Counting stops at the limit, so the result means "at least this many": with a limit of 3, an
    // image of 500 colours returns 3.
    if (seen.size() >= limit) break;
  }
  return seen.size();
}

uint32_t ZvDesktopImage::dominantColor() const {
  std::unordered_map<uint32_t, size_t> counts;
  for (uint32_t p : m_pixels) ++counts[p];
  uint32_t best = 0;
  size_t most = 0;
  for (auto [colour, n] : counts)
    if (n > most) best = colour, most = n;
  return best;
}

double ZvDesktopImage::inkFraction(const ZvDesktopRect &r, uint32_t background, int tolerance) const {
  int x0 = std::clamp(r.x, 0, m_width), y0 = std::clamp(r.y, 0, m_height);
  int x1 = std::clamp(r.x + r.width, 0, m_width), y1 = std::clamp(r.y + r.height, 0, m_height);
  // Also keeps the division below from having an area of 0.
  if (x1 <= x0 || y1 <= y0) return 0;
  size_t ink = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      uint32_t p = pixel(x, y);
      for (int shift : {0, 8, 16})
        if (std::abs(int((p >> shift) & 0xFF) - int((background >> shift) & 0xFF)) > tolerance) {
          ++ink;
          break;
        }
    }
  // The share is taken of the clipped area, not of the rectangle asked for.
  return double(ink) / (double(x1 - x0) * double(y1 - y0));
}

double ZvDesktopImage::inkFraction() const {
  return inkFraction(ZvDesktopRect{0, 0, m_width, m_height}, dominantColor());
}

bool ZvDesktopImage::writePNG(const std::string &path) const {
  if (isEmpty()) return false;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, m_width, m_height);
  // Cairo reports failure through a surface in an error state, not a null pointer, and that
  // surface has to be destroyed too.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards. Rows
  // are found by the stride, which may be larger than 4 bytes times the width.
  cairo_surface_flush(s);
  unsigned char *data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < m_height; ++y) {
    auto *row = reinterpret_cast<uint32_t *>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < m_width; ++x) row[x] = pixel(x, y);
  }
  cairo_surface_mark_dirty(s);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

ZvDesktopImage ZvDesktopImage::readPNG(const std::string &path) {
  cairo_surface_t *s = cairo_image_surface_create_from_png(path.c_str());
  ZvDesktopImage out;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char *data = cairo_image_surface_get_data(s);
    out = ZvDesktopImage(w, h);
    for (int y = 0; y < h; ++y) {
      auto *row = reinterpret_cast<const uint32_t *>(data + size_t(y) * size_t(stride));
      // The top byte can hold alpha or unused bits; without the mask, equal colours could compare
      // as different.
      for (int x = 0; x < w; ++x) out.setPixel(x, y, row[x] & 0xFFFFFF);
    }
  }
  cairo_surface_destroy(s);
  return out;
}
