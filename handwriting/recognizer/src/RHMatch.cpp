// Recognition proper. This file holds the steps that prepare the structural matching:
// stroke groups, segment codes, pre-selection with its feature-program context, and the
// fallback answer (the first pre-selection candidate that the mode accepts). The structural
// matching and ranking between them is not built yet.
#include <cstring>

#include "RHEngine.h"

using namespace rh;

namespace {

// Mode filter: true when the mode accepts the code, which case folding may change.
bool ModeAccepts(uint16_t &code, bool dropOutsideMode) {
  const State &st = RHState();
  uint16_t k = PRKHR900290(code), m = st.hwr_rmode | 0x8000;
  if (k & m) return true;
  if (dropOutsideMode && (m & 0x0002)) return false;
  if ((m & 0x0004) && k == 0x0008) {
    if ((code | 0x20) == 0xFF) return false;
    if (code < 0x0100 || code > 0x017F) code = static_cast<uint16_t>(code - 32);
    else if (code != 0x0138 && code != 0x0149) code = static_cast<uint16_t>(code - 1);
    return true;
  }
  if ((m & 0x0008) && k == 0x0004) {
    if (code < 0x0100 || code > 0x017F) code = static_cast<uint16_t>(code + 32);
    else if (code != 0x0138 && code != 0x0149) code = static_cast<uint16_t>(code + 1);
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

int PRKHR900500(OutputList *out, int capacity) {
  State &st = RHState();
  StrokeStore &as = st.as;
  out->count = 0;
  // Stroke groups: a stroke crossing an earlier one joins that stroke's group.
  for (int i = 0; i < as.strokeCount; ++i) {
    as.group[i] = static_cast<uint16_t>(i);
    for (int j = 0; j < i; ++j)
      if (PRKHR900680(j, i)) {
        for (int m = j + 1; m <= i; ++m) as.group[m] = as.group[j];
        break;
      }
  }
  PRKHR900410();
  st.fc.pkflag = 1;
  st.fc.pkwgt = 63;
  int n = PRKHR900330();
  PRKHR900240();
  st.fc.pkflag = 0;
  st.fc.pkwgt = 10;
  if (n == 0 || capacity < 1) return 0;
  uint32_t d0 = st._Candidate[0].dist, dl = st._Candidate[n - 1].dist;
  for (int k = 0; k < n; ++k) {
    uint16_t code = st._ocr_point[k];
    if (code == 0 || !ModeAccepts(code, false)) continue;
    uint32_t score = ((st._Candidate[k].dist + 2 * dl - 3 * d0) * 64) / (dl + 1);
    out->code[0] = code;
    out->score[0] = static_cast<uint16_t>(score > 0xFFFF ? 0xFFFF : score);
    out->count = 1;
    break;
  }
  return out->count;
}

}  // extern "C"
