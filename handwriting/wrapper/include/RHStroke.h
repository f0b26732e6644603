// One pen stroke and its normalised copy in the recognition engine's 127 x 127 box.
//
// The points live in a buffer of `length()` points (16 at creation, grown by 16); the
// canvases that feed strokes are flipped (y grows downwards) and y is kept as it comes.
// A stroke is a value: copies own their buffers. Not shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "ZvPlist.h"

struct RHPoint {
  double x = 0, y = 0;
  friend bool operator==(const RHPoint &, const RHPoint &) = default;
};

// origin (x, y) and size; empty when either side is not positive.
struct RHRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool isEmpty() const { return !(width > 0) || !(height > 0); }
  RHRect unionWith(const RHRect &other) const;
  friend bool operator==(const RHRect &, const RHRect &) = default;
};

class RHStroke {
 public:
  RHStroke();                              // capacity 16, no points
  explicit RHStroke(RHPoint point);        // with one point
  explicit RHStroke(const RHStroke *from);  // copy; null gives an empty stroke without buffer
  RHStroke(const RHStroke &other);
  RHStroke &operator=(const RHStroke &other);
  RHStroke(RHStroke &&other) noexcept;  // leaves other empty, without buffer
  RHStroke &operator=(RHStroke &&other) noexcept;

  // Keyed form: "points" the whole buffer (capacity x 16 bytes, x then y as little-endian
  // doubles), "count" the number of points.
  ZvPlistValue encode() const;
  // Capacity = length of "points" / 16; a "count" beyond it (or below 0) is clamped.
  static RHStroke decode(const ZvPlistValue &coded);

  // Appends a point, growing the buffer by 16 when full; false when that fails.
  bool addPoint(RHPoint point);
  void removeAllPoints() { m_count = 0; }
  RHPoint pointAtIndex(uint64_t index) const;  // (0, 0) past the end
  RHPoint lastPoint() const;
  // (min x, min y) and the extent, a side of 0 becoming 1; the zero rectangle when empty.
  RHRect bounds() const;
  // The copy in the engine's box for a canvas rectangle (made square about its centre).
  RHStroke normalizedStrokeWithCanvasRect(const RHRect &canvas) const;

  const RHPoint *points() const { return m_points.get(); }
  uint64_t numberOfPoints() const { return m_count; }
  uint64_t length() const { return m_length; }

 private:
  std::unique_ptr<RHPoint[]> m_points;
  uint64_t m_length = 0;
  uint64_t m_count = 0;
};
