/*
 * Keeps a stroke as a growable array and derives its bounds, its copy in the engine's box and its
 * coded form. The buffer has m_length slots, of which the first m_count are points. m_points is
 * null exactly when m_length is 0, a valid state that addPoint() can grow from. Copies and
 * encode() carry the whole buffer, while lookups, bounds and normalisation stop at m_count.
 */
#include "RHStroke.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr uint64_t kGrowth = 16;

// Shifting the bit pattern gives the same byte order on every host.
void PutDouble(std::vector<uint8_t> &out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

double GetDouble(const uint8_t *p) {
  uint64_t bits = 0;
  // The cast comes before the shift, since an int cannot be shifted by up to 56 bits.
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace

// An empty rectangle adds nothing, so a zero rectangle does not pull the union to the origin. {0,
// 50, 100, 1} and {50, 0, 1, 100} give {0, 0, 100, 100}.
RHRect RHRect::unionWith(const RHRect &o) const {
  if (isEmpty()) return o;
  if (o.isEmpty()) return *this;
  double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
  double x1 = std::max(x + width, o.x + o.width), y1 = std::max(y + height, o.y + o.height);
  return RHRect{x0, y0, x1 - x0, y1 - y0};
}

// m_length reads m_points, so the members must stay declared in this order. A failed allocation
// leaves length 0, and addPoint() tries again.
RHStroke::RHStroke() : m_points(new (std::nothrow) RHPoint[kGrowth]), m_length(m_points ? kGrowth : 0) {}

RHStroke::RHStroke(RHPoint point) : RHStroke() { addPoint(point); }

RHStroke::RHStroke(const RHStroke *from) {
  if (!from) return;
  *this = *from;
}

RHStroke::RHStroke(const RHStroke &other) { *this = other; }

// The new buffer is filled before any member changes, so a throwing allocation leaves this stroke
// as it was.
RHStroke &RHStroke::operator=(const RHStroke &other) {
  if (this == &other) return *this;
  std::unique_ptr<RHPoint[]> copy;
  if (other.m_length) {
    copy.reset(new RHPoint[other.m_length]);
    std::copy(other.m_points.get(), other.m_points.get() + other.m_length, copy.get());
  }
  m_points = std::move(copy);
  m_length = other.m_length;
  m_count = other.m_count;
  return *this;
}

RHStroke::RHStroke(RHStroke &&other) noexcept { *this = std::move(other); }

RHStroke &RHStroke::operator=(RHStroke &&other) noexcept {
  if (this == &other) return *this;
  m_points = std::move(other.m_points);
  m_length = other.m_length;
  m_count = other.m_count;
  // The source's buffer is now null; a length left behind would make its next addPoint() write
  // through it.
  other.m_length = other.m_count = 0;
  return *this;
}

ZvPlistValue RHStroke::encode() const {
  std::vector<uint8_t> bytes;
  bytes.reserve(m_length * 16);
  // Spare slots are written too: 20 points in 32 slots give 512 bytes.
  for (uint64_t i = 0; i < m_length; ++i) {
    PutDouble(bytes, m_points[i].x);
    PutDouble(bytes, m_points[i].y);
  }
  ZvPlistValue coded = ZvPlistValue::dictionary();
  coded.set("points", ZvPlistValue::data(std::move(bytes)));
  coded.set("count", ZvPlistValue::integer(static_cast<int64_t>(m_count)));
  return coded;
}

RHStroke RHStroke::decode(const ZvPlistValue &coded) {
  RHStroke stroke(nullptr);
  const ZvPlistValue *points = coded.get("points");
  const ZvPlistValue::Data *data = points ? points->dataValue() : nullptr;
  // Bytes after the last whole point are dropped: 55 bytes give 3 slots.
  uint64_t capacity = data ? data->size() / 16 : 0;
  if (capacity) {
    stroke.m_points.reset(new RHPoint[capacity]);
    for (uint64_t i = 0; i < capacity; ++i)
      stroke.m_points[i] = RHPoint{GetDouble(data->data() + 16 * i), GetDouble(data->data() + 16 * i + 8)};
  }
  stroke.m_length = capacity;
  int64_t count = 0;
  const ZvPlistValue *countValue = coded.get("count");
  if (countValue) countValue->integerValue(&count);
  // The sign is tested before the cast, as -4 read as unsigned would be clamped to the capacity
  // instead of 0.
  stroke.m_count = count < 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(count), capacity);
  return stroke;
}

// A failed allocation changes nothing, so the points already held stay usable.
bool RHStroke::addPoint(RHPoint point) {
  if (m_count >= m_length) {
    std::unique_ptr<RHPoint[]> grown(new (std::nothrow) RHPoint[m_length + kGrowth]);
    if (!grown) return false;
    if (m_count) std::copy(m_points.get(), m_points.get() + m_count, grown.get());
    m_points = std::move(grown);
    m_length += kGrowth;
  }
  m_points[m_count++] = point;
  return true;
}

RHPoint RHStroke::pointAtIndex(uint64_t index) const { return index < m_count ? m_points[index] : RHPoint{}; }

RHPoint RHStroke::lastPoint() const { return m_count ? m_points[m_count - 1] : RHPoint{}; }

RHRect RHStroke::bounds() const {
  if (!m_count) return RHRect{};
  double x0 = m_points[0].x, y0 = m_points[0].y, x1 = x0, y1 = y0;
  for (uint64_t i = 1; i < m_count; ++i) {
    x0 = std::min(x0, m_points[i].x);
    y0 = std::min(y0, m_points[i].y);
    x1 = std::max(x1, m_points[i].x);
    y1 = std::max(y1, m_points[i].y);
  }
  double w = x1 - x0, h = y1 - y0;
  // A side of 1 keeps a dot or a straight line from counting as empty, which unionWith() would
  // ignore.
  return RHRect{x0, y0, w == 0 ? 1 : w, h == 0 ? 1 : h};
}

// Points inside the canvas land between 1 and 126, and the scale never enlarges. For a 500 x 300
// canvas the side is 500, the origin moves up by 100 and the scale is 0.25, so (500, 300) becomes
// (126, 101).
RHStroke RHStroke::normalizedStrokeWithCanvasRect(const RHRect &canvas) const {
  RHStroke out;
  if (!m_count) return out;
  double side = std::max(canvas.width, canvas.height);
  double ox = canvas.x - (side - canvas.width) / 2, oy = canvas.y - (side - canvas.height) / 2;
  double scale = side > 0 ? std::min(1.0, 125.0 / side) : 1.0;
  auto clamp = [](double v) {
    if (!(v >= 0)) return 0.0;  // also NaN
    return v >= 127 ? 126.0 : v;
  };
  for (uint64_t i = 0; i < m_count; ++i) {
    RHPoint p{clamp((m_points[i].x - ox) * scale + 1.0), clamp((m_points[i].y - oy) * scale + 1.0)};
    // The first and last points are kept whatever their distance. One between them must differ by
    // more than 3 on an axis from the last kept point, so slow movement adds up until a point is
    // taken. A single point is added once.
    if (out.m_count == 0 || i + 1 == m_count) {
      out.addPoint(p);
      continue;
    }
    RHPoint last = out.lastPoint();
    if (std::fabs(p.x - last.x) > 3 || std::fabs(p.y - last.y) > 3) out.addPoint(p);
  }
  return out;
}
