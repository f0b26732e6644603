// Engine interface: entry points, states, options, class mask, ink parsing.
#include <cstring>

#include "RHEngine.h"

namespace rh {

namespace {
State g_state;  // zero before the first call; plain data, so no guard on access
}  // namespace

State &RHState() { return g_state; }

}  // namespace rh

using namespace rh;

namespace {

void ClearStore(State &st) {
  std::memset(&st.as, 0, sizeof st.as);
  st.as.head = kNoSegment;
  std::memset(&st.codes, 0, sizeof st.codes);
  std::memset(st.rangeValid, 0, sizeof st.rangeValid);  // the range boxes belong to the ink
  st.rawLen = 0;
  st.rawValid = true;
}

void DropDictionary(State &st) {
  st.dic.bytes = RHBytes();
  st.dic.charCount = 0;
  st.dic.clusterCount = 0;
}

// Points a stroke handed to PRKHR900630 stores (the first, then every point at length 2 or
// more from the last stored one, and always the last; a one-point stroke gets a second).
int StoredPointCount(const uint8_t *xy, int count) {
  if (count == 1) return 2;
  int stored = 1, lx = xy[0], ly = xy[1];
  for (int i = 1; i < count; ++i) {
    int x = xy[2 * i], y = xy[2 * i + 1];
    if (i == count - 1 || PRKHR900530(lx, ly, x, y) - 1 >= 2) {
      ++stored;
      lx = x;
      ly = y;
    }
  }
  return stored;
}

}  // namespace

extern "C" {

int16_t PRKHR900000(int width, int height, int surplus, int shortfall, const void *dictionary, size_t length) {
  if (width < 50 || width > 127 || height < 50 || height > 127 || surplus < 0 || surplus > 31 || shortfall < 0 ||
      shortfall > 31 || !dictionary)
    return -1;
  State &st = RHState();
  if (!RHTakeDictionary(RHBytes(static_cast<const uint8_t *>(dictionary), length))) {
    DropDictionary(st);
    st.userTable = nullptr;
    st.rl = kNotInitialised;
    return -1;
  }
  ClearStore(st);
  st.userTable = nullptr;
  st.userCount = 0;
  st.userResults = 0;
  st.width = static_cast<uint16_t>(width);
  st.height = static_cast<uint16_t>(height);
  st.area = static_cast<uint32_t>(width * height);
  st.surplus = static_cast<uint16_t>(surplus);
  st.shortfall = static_cast<uint16_t>(shortfall);
  st.classMask = 0xDFFF;
  st.rl = kReady;
  return 0;
}

int16_t PRKHR900010(void) {
  State &st = RHState();
  if (st.rl != kReady) return -1;
  ClearStore(st);
  st.rl = kInkBegun;
  return 0;
}

int16_t PRKHR900020(void) {
  State &st = RHState();
  if (st.rl == kNotInitialised) return -1;
  st.rl = kReady;
  return 0;
}

int16_t PRKHR900030(const uint8_t *stroke, int flag) {
  State &st = RHState();
  if (st.rl != kInkBegun && st.rl != kStrokesAdded) return -1;
  if (st.as.strokeCount >= kMaxStrokes) return 0;
  int count = stroke[0] | stroke[1] << 8;
  if (count == 0) return -1;
  if (count > kMaxStrokePoints) count = kMaxStrokePoints;
  const uint8_t *xy = stroke + 2;
  // A stroke the store has no room for is ignored like a 32nd stroke.
  int stored = StoredPointCount(xy, count);
  if (st.as.pointCount + stored > kStorePoints || st.as.nextSeg + stored > kStoreSegments) return 0;
  if (PRKHR900630(xy, count) != 0) return -1;
  if (st.rawValid) {
    if (st.rawLen + 2 * count <= 256) {
      for (int i = 0; i < count; ++i) {
        st.raw[st.rawLen++] = static_cast<uint8_t>(xy[2 * i] | (i + 1 < count ? 0x80 : 0));
        st.raw[st.rawLen++] = xy[2 * i + 1];
      }
    } else {
      st.rawValid = false;
    }
  }
  if (flag) PRKHR900410();
  st.rl = kStrokesAdded;
  return 0;
}

int16_t PRKHR900040(OutputList *out, int capacity, int /*zero*/) {
  State &st = RHState();
  if (st.rl != kStrokesAdded || !out) return -1;
  if (capacity > kRankSize) capacity = kRankSize;
  int n = PRKHR900500(out, capacity);
  st.rl = kRecognised;
  return static_cast<int16_t>(n);
}

int16_t PRKHR900050(int classBits, int selector1, int selector2, int width, int height, int surplus, int shortfall) {
  State &st = RHState();
  if (st.rl != kReady) return -1;
  if (classBits != 0) st.classMask = static_cast<uint16_t>((classBits & 0x5FFF) | 0x8000);
  if (selector1 < 0 || selector1 > 2 || selector2 < 0 || selector2 > 2) return -1;
  if (width != 0) {
    if (width < 32 || width > 255) return -1;
    st.width = static_cast<uint16_t>(width);
  }
  if (height != 0) {
    if (height < 32 || height > 255) return -1;
    st.height = static_cast<uint16_t>(height);
  }
  st.area = uint32_t{st.width} * st.height;
  if (surplus != 255) {
    if (surplus < 0 || surplus > 31) return -1;
    st.surplus = static_cast<uint16_t>(surplus);
  }
  if (shortfall != 255) {
    if (shortfall < 0 || shortfall > 31) return -1;
    st.shortfall = static_cast<uint16_t>(shortfall);
  }
  return 0;
}

int16_t PRKHR900060(void) {
  State &st = RHState();
  if (st.rl != kReady) return -1;
  st.rl = kNotInitialised;
  return 0;
}

uint16_t PRKHR900350(int mode) {
  if ((mode & 0x1FFF) == 0x1FFF) return 0x9FFF;
  uint16_t mask = 0x8000;
  mask |= static_cast<uint16_t>(mode & 0x003F);
  mask |= static_cast<uint16_t>(mode & 0x0F80);
  if (mode & 0x0040) mask |= 0x0044;
  return mask;
}

// Ink reader: strokes of run points (x bit 7 set) closed by one point with bit 7 clear;
// 0xFF 0xFF where a stroke would start ends the ink.
int16_t PRKHR901110(const uint8_t *ink) {
  if (PRKHR900010() != 0) return -1;
  uint8_t stroke[2 + 2 * kMaxStrokePoints];
  size_t pos = 0;
  for (;;) {
    if (pos + 1 < 2048 && ink[pos] == 0xFF && ink[pos + 1] == 0xFF) return 0;
    if (pos >= 2046) break;  // a stroke may not start here
    // A run keeps its first 255 points; later ones, and finally the closing point, take the
    // last of the 256 slots.
    int n = 0;
    bool closed = false;
    while (pos + 1 < 2048) {
      uint8_t xb = ink[pos], yb = ink[pos + 1];
      if (xb == 0xFF && yb == 0xFF) break;  // end marker inside a run
      pos += 2;
      uint8_t x = xb & 0x7F, y = (yb & 0x80) ? 127 : yb;
      bool closing = !(xb & 0x80);
      if (!closing && n > 0 && stroke[2 * n] == x && stroke[2 * n + 1] == y) continue;  // repeated point
      int slot = n < kMaxStrokePoints - 1 ? n : kMaxStrokePoints - 1;
      stroke[2 + 2 * slot] = x;
      stroke[3 + 2 * slot] = y;
      n = slot + 1;
      if (closing) {
        closed = true;
        break;
      }
    }
    if (!closed) break;
    if (n == 1) continue;  // only its closing point
    stroke[0] = static_cast<uint8_t>(n);
    stroke[1] = static_cast<uint8_t>(n >> 8);
    if (PRKHR900030(stroke, 0) != 0) break;
  }
  PRKHR900020();
  return -1;
}

void PRKHR901270(void) { RHState().userResults = 0; }

int16_t PRKHR901340(uint16_t *codes, uint16_t *scores, const uint8_t *ink) {
  PRKHR901270();
  if (PRKHR901110(ink) != 0) return -1;
  State &st = RHState();
  int n = PRKHR900040(&st.out, kRankSize, 0);
  if (n < 0) {
    PRKHR900020();
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    codes[i] = st.out.code[i];
    scores[i] = st.out.score[i];
  }
  PRKHR900020();
  return static_cast<int16_t>(n);
}

int16_t PRKHR200000(int width, int height, const void *dictionary, size_t length) {
  if (!dictionary) return -1;
  int16_t status = PRKHR900000(width, height, 1, 4, dictionary, length);
  if (status == 0) RHState().hwr_rmode = 0x1FFF;
  return status;
}

int16_t PRKHR200010(void) {
  if (RHState().userTable) return -1;
  return PRKHR900060();
}

int16_t PRKHR200020(PRKHRRecord *record) {
  PRKHR901270();
  if (!record) return -1;
  uint8_t ink[2048];
  std::memcpy(ink, record->ink, sizeof ink);
  uint16_t codes[kRankSize], scores[kRankSize];
  int16_t n = PRKHR901340(codes, scores, ink);
  if (n < 0) {
    PRKHR901270();
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    record->score[i] = scores[i];
    record->code[i] = PRKHR900990(codes[i]);
  }
  return n;
}

int16_t PRKHR200030(int mode) {
  State &st = RHState();
  if (st.rl != kReady) return -1;
  st.hwr_rmode = static_cast<uint16_t>(mode | 0x8000);
  return PRKHR900050(PRKHR900350(mode), 0, 0, 0, 0, 255, 255);
}

int16_t PRKHR200060(void) { return 0; }

void PRKHR200070(void) {}

}  // extern "C"
