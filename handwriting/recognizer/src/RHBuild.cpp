// The engine's description of one ink, for the dictionary builder.
#include <cstring>

#include "PRKHRBuild.h"
#include "RHEngine.h"

using namespace rh;

namespace {

// The smallest dictionary the engine accepts: one character in one cluster.
struct TinyDictionary {
  // Layout: header 0..107, character entry 108..131, cluster table 132..147, stroke list 148,
  // vector 149..212, member list 213..220. Bytes not set below stay zero.
  uint8_t bytes[221] = {};
  TinyDictionary() {
    auto put32 = [this](int at, uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, 1);
    // Header word 9 (byte 36) locates the character table, and word 12 (byte 48) the cluster
    // table.
    put32(36, 108);
    put32(40, kRHNull);
    put32(44, kRHNull);
    put32(48, 132);
    // character entry at 108: 'A', class 1, strokes 1..31, no definition
    bytes[108] = 'A';
    bytes[110] = 1;
    bytes[112] = 1;
    bytes[113] = 31;
    put32(120, kRHNull);
    put32(124, kRHNull);
    put32(128, kRHNull);
    // cluster table at 132
    bytes[132] = 1;
    put32(136, 148);
    put32(140, 149);
    put32(144, 213);
    bytes[148] = 31;
    bytes[149] = 1;
    // One member, then its offset, which must be the start of a character entry or the load check
    // fails.
    put32(213, 1);
    put32(217, 108);
  }
};

}  // namespace

extern "C" int16_t PRKHRDescribeInk(const uint8_t *ink, PRKHRInkDescription *out) {
  // Static because the engine reads these bytes in place until PRKHR200010.
  static const TinyDictionary tiny;
  if (!ink || !out) return -1;
  std::memset(out, 0, sizeof *out);
  if (PRKHR200000(127, 127, tiny.bytes, sizeof tiny.bytes) != 0) return -1;
  State &st = RHState();
  int16_t status = PRKHR901110(ink);
  if (status == 0 && st.rl == kStrokesAdded) {
    PRKHR900410();
    RHInkFeatures();
    // Codes beyond the 64 that the description can hold are dropped.
    out->codeCount = st.codes.count > 64 ? 64 : st.codes.count;
    std::memcpy(out->codes, st.codes.code, out->codeCount);
    out->strokes = st.as.strokeCount;
    out->box[0] = st.as.boxMinX;
    out->box[1] = st.as.boxMinY;
    out->box[2] = st.as.boxMaxX;
    out->box[3] = st.as.boxMaxY;
    for (int i = 0; i < 64; ++i) out->features[i] = static_cast<uint8_t>(st.feature[i] & 0xFF);
  } else {
    status = -1;
  }
  // Reached for refused ink too, so the engine is shut down either way; out then stays zeroed.
  PRKHR900020();
  PRKHR200010();
  return status;
}
