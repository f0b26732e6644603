// User-registered characters: a caller-owned table of 512-byte records.
//
// Record: u16 in-use flag (1 in use), byte 2 unused, byte 3 check byte (8-bit sum of the other
// 511 bytes), u32 character (UTF-32) at 4; from byte 8 the segment description of the ink:
// u16 engine code, u8 segment count, u8 stroke count, u8 ink width, u8 ink height, two unused
// bytes, then one u32 per segment from byte 16: bits 0-3 direction, 4-6 length class, 7 pen
// flag, 8-10 / 11-13 start x / y and 14-16 / 17-19 end x / y on an 8 x 8 grid over the ink box.
#include <algorithm>
#include <cstring>

#include "RHEngine.h"

using namespace rh;

namespace {

// Keeps user-registered characters in a table that the caller provides and this code edits in
// place. PRKHR300000 must attach the table first and PRKHR300030 detaches it; in between,
// characters are added from ink, removed and listed, and each change to a record ends with a fresh
// check byte. Adding runs the ink through the engine and stores the resulting segments with their
// grid positions. The table pointer, its size and the user results live in the shared State.
constexpr int kRecordSize = 512;

uint8_t *Record(int i) { return RHState().userTable + kRecordSize * i; }
bool InUse(const uint8_t *r) { return (r[0] | r[1] << 8) == 1; }
uint32_t Character(const uint8_t *r) { return r[4] | r[5] << 8 | r[6] << 16 | static_cast<uint32_t>(r[7]) << 24; }

// Byte 3 is left out, so the sum does not depend on the old check byte. A zeroed record sums to 0
// and passes as a free one.
uint8_t CheckByte(const uint8_t *r) {
  unsigned sum = 0;
  for (int i = 0; i < kRecordSize; ++i)
    if (i != 3) sum += r[i];
  return static_cast<uint8_t>(sum);
}

void Put16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t *p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

int InUseCount() {
  int n = 0;
  for (int i = 0; i < RHState().userCount; ++i) n += InUse(Record(i));
  return n;
}

// With origin 10 and extent 80, v = 50 gives 40 * 8 / 80 = 4. A zero extent gives cell 0.
int Grid(int v, int origin, int extent) {
  int g = extent > 0 ? (v - origin) * 8 / extent : 0;
  return g < 0 ? 0 : g > 7 ? 7 : g;
}

void Describe(uint8_t *r, uint16_t code) {
  const State &st = RHState();
  const StrokeStore &as = st.as;
  Put16(r + 8, code);
  r[10] = static_cast<uint8_t>(as.segCount);
  r[11] = static_cast<uint8_t>(as.strokeCount);
  r[12] = static_cast<uint8_t>(as.width);
  r[13] = static_cast<uint8_t>(as.height);
  // Index i equals chain order because PRKHR900250 has renumbered the segments.
  for (int i = 0; i < as.segCount && i <= kMaxCodes; ++i) {
    const Segment &s = as.seg[i];
    uint32_t v = (s.dir & 15u) | (s.lclass & 7u) << 4 | (s.pen ? 0x80u : 0u);
    v |= static_cast<uint32_t>(Grid(as.px[s.start], as.boxMinX, as.width)) << 8;
    v |= static_cast<uint32_t>(Grid(as.py[s.start], as.boxMinY, as.height)) << 11;
    v |= static_cast<uint32_t>(Grid(as.px[s.end], as.boxMinX, as.width)) << 14;
    v |= static_cast<uint32_t>(Grid(as.py[s.end], as.boxMinY, as.height)) << 17;
    Put32(r + 16 + 4 * i, v);
  }
}

}  // namespace

extern "C" {

int16_t PRKHR300000(int count, void *table) {
  State &st = RHState();
  if (st.rl < kReady || st.userTable || count <= 0 || !table) return -1;
  // Set before the check because Record works through userTable; a bad record takes it back.
  st.userTable = static_cast<uint8_t *>(table);
  st.userCount = count;
  for (int i = 0; i < count; ++i)
    if (CheckByte(Record(i)) != Record(i)[3]) {
      st.userTable = nullptr;
      st.userCount = 0;
      return PRKHR_UserBadCheck;
    }
  return 0;
}

int16_t PRKHR300010(uint32_t character, const uint8_t *ink) {
  State &st = RHState();
  uint16_t code = PRKHR901000(character);
  if (code == 0) return PRKHR_UserNoCode;
  if (!st.userTable || !ink) return -1;
  int free = -1;
  // Takes the first free record without looking for the same character, so one character may fill
  // several records.
  for (int i = 0; i < st.userCount && free < 0; ++i)
    if (!InUse(Record(i))) free = i;
  if (free < 0) return PRKHR_UserFull;
  uint8_t *r = Record(free);
  std::memset(r, 0, kRecordSize);
  int16_t status = PRKHR901110(ink);
  bool ok = status == 0 && st.as.strokeCount > 0;
  if (ok) {
    PRKHR900410();
    Describe(r, code);
    Put32(r + 4, character);
    Put16(r, 1);
  }
  // Needed on failure too: the record has been cleared and must still carry a matching check byte.
  r[3] = CheckByte(r);
  if (status == 0) PRKHR900020();
  return ok ? static_cast<int16_t>(InUseCount()) : -1;
}

int16_t PRKHR300020(uint32_t *codes, uint16_t *scores) {
  State &st = RHState();
  if (!codes || !scores) return -1;
  std::memset(codes, 0, sizeof(uint32_t) * kRankSize);
  std::memset(scores, 0, sizeof(uint16_t) * kRankSize);
  if (!st.userTable) return -1;
  for (int i = 0; i < st.userResults; ++i) {
    codes[i] = PRKHR900990(st.userCode[i]);
    // Results score at least 20, while unused places keep the 0 from the clearing above.
    scores[i] = st.userScore[i] < 20 ? 20 : st.userScore[i];
  }
  return static_cast<int16_t>(st.userResults);
}

int16_t PRKHR300030(void) {
  State &st = RHState();
  if (!st.userTable) return -1;
  st.userTable = nullptr;
  st.userCount = 0;
  st.userResults = 0;
  return 0;
}

int16_t PRKHR300040(uint32_t character) {
  State &st = RHState();
  if (PRKHR901000(character) == 0) return PRKHR_UserNoCode;
  if (!st.userTable) return -1;
  bool found = false;
  for (int i = 0; i < st.userCount; ++i) {
    uint8_t *r = Record(i);
    if (!InUse(r) || Character(r) != character) continue;
    // Only the flag is cleared, and the loop goes on so that all records of the character are
    // freed. The fresh check byte lets the table pass PRKHR300000 again.
    Put16(r, 0);
    r[3] = CheckByte(r);
    found = true;
  }
  return static_cast<int16_t>(found ? InUseCount() : int{PRKHR_UserNoCode});
}

int16_t PRKHR300050(uint32_t *characters) {
  State &st = RHState();
  if (!st.userTable || !characters) return -1;
  int n = 0;
  // The array needs room for each record in use; a character registered twice is listed twice.
  for (int i = 0; i < st.userCount; ++i)
    if (InUse(Record(i))) characters[n++] = Character(Record(i));
  std::sort(characters, characters + n);
  return static_cast<int16_t>(n);
}

}  // extern "C"
