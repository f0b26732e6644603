// Points, sizes, rectangles and ranges of the window layer.
//
// Screen and window coordinates have their origin at the bottom left with y growing upwards;
// a flipped view has its origin at the top left with y growing downwards.
#ifndef ZV_GEOMETRY_H
#define ZV_GEOMETRY_H

#include <algorithm>
#include <cmath>
#include <cstdint>

struct ZvPoint {
  double x = 0, y = 0;
  bool operator==(const ZvPoint &) const = default;
};

struct ZvSize {
  double width = 0, height = 0;
  bool operator==(const ZvSize &) const = default;
};

struct ZvRect {
  ZvPoint origin;
  ZvSize size;

  ZvRect() = default;
  ZvRect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  ZvRect(ZvPoint o, ZvSize s) : origin(o), size(s) {}

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }
  bool operator==(const ZvRect &) const = default;

  // Half-open: the minimum edges belong to the rectangle, the maximum edges do not.
  bool contains(ZvPoint p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  bool contains(const ZvRect &r) const {
    return !r.isEmpty() && r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
  }
  bool intersects(const ZvRect &r) const { return !intersection(r).isEmpty(); }
  ZvRect intersection(const ZvRect &r) const {
    double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
    double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
    if (x1 <= x0 || y1 <= y0) return ZvRect();
    return ZvRect(x0, y0, x1 - x0, y1 - y0);
  }
  ZvRect united(const ZvRect &r) const {
    if (isEmpty()) return r;
    if (r.isEmpty()) return *this;
    double x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
    double x1 = std::max(maxX(), r.maxX()), y1 = std::max(maxY(), r.maxY());
    return ZvRect(x0, y0, x1 - x0, y1 - y0);
  }
  ZvRect insetBy(double dx, double dy) const {
    return ZvRect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
  }
  ZvRect offsetBy(double dx, double dy) const { return ZvRect(origin.x + dx, origin.y + dy, size.width, size.height); }
  // The smallest rectangle of whole points that holds this one.
  ZvRect integral() const {
    if (isEmpty()) return ZvRect();
    double x0 = std::floor(minX()), y0 = std::floor(minY());
    return ZvRect(x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0);
  }
};

struct ZvRange {
  uint64_t location = 0, length = 0;
  bool operator==(const ZvRange &) const = default;
  bool contains(uint64_t i) const { return i >= location && i - location < length; }
};

inline constexpr uint64_t kZvNotFound = 0x7FFFFFFFFFFFFFFFull;

#endif
