// Runs a byte-coded series of QMStream operations against a plain vector model and stops
// at the first difference (block arithmetic, growth, limits).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_seeds.h"
#include "qelmstream.h"

namespace {

struct Input {
  const uint8_t *p;
  size_t n;
  // Reads big-endian. Bytes past the end of the input count as zero, so Take(2) with only 0x12
  // left gives 0x1200 and a step cut off midway still runs.
  uint32_t Take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      v = v << 8 | (n > 0 ? *p : 0);
      if (n > 0) ++p, --n;
    }
    return v;
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size};
  const uint32_t max = QMStream::QMStreamMax;
  uint32_t initial = in.Take(2) * 3;
  QMStream m(initial);
  Check(m.GetStatus() == 0);
  // A new stream starts closed; Open on one already open must return QS_CannotOpen, as the last
  // case checks.
  Check(m.Open() == QS_Success);
  bool open = true;
  std::vector<uint8_t> model(initial);
  uint32_t pos = 0;
  std::vector<uint8_t> buf;
  for (int step = 0; step < 64 && in.n > 0; ++step) {
    switch (in.Take(1) % 6) {
      case 0: {  // write
        uint32_t len = in.Take(2) * (in.Take(1) % 4 + 1);
        // With len 0 at position 0 this asks for exactly max bytes, which must still succeed.
        if (in.Take(1) == 0xFF) len += max;  // sometimes aim past the limit
        buf.resize(len);
        // Adding step makes the pattern differ between writes, so stale bytes from an earlier
        // write show up in a later read.
        for (uint32_t i = 0; i < len; ++i) buf[i] = static_cast<uint8_t>(i * 7 + step);
        QELStatus st = m.Write(buf.data(), len);
        if (!open) {
          Check(st == QS_WriteError);
        } else if (len == 0) {
          Check(st == QS_Success);
        } else if (static_cast<uint64_t>(pos) + len > max) {
          // The model stays untouched here, so the checks after the switch also prove that a
          // refused write moves neither size nor position.
          Check(st == QS_WriteError);
        } else {
          Check(st == QS_Success);
          // Only a write that ends past the current size grows the model; one inside it keeps the
          // bytes behind it.
          if (pos + len > model.size()) model.resize(pos + len);
          std::memcpy(model.data() + pos, buf.data(), len);
          pos += len;
        }
        break;
      }
      case 1: {  // read
        uint32_t len = in.Take(2) * 2;
        buf.assign(len, 0);
        uint32_t count = 0;
        QELStatus st = m.Read(buf.data(), len, &count);
        if (!open) {
          Check(st == QS_ReadError);
          break;
        }
        // pos never exceeds the model's size, so the subtraction cannot wrap. A short read is a
        // success: size 100, pos 90 and len 20 give a count of 10.
        uint32_t expect = std::min<uint32_t>(len, static_cast<uint32_t>(model.size()) - pos);
        Check(st == QS_Success && count == expect);
        Check(expect == 0 || std::memcmp(buf.data(), model.data() + pos, expect) == 0);
        pos += expect;
        break;
      }
      case 2: {  // seek
        // Centres the three bytes on zero: 0x7FFFF0 becomes -16 and 0x800000 becomes 0.
        int32_t offset = static_cast<int32_t>(in.Take(3)) - 0x800000;
        // The value 3 is no valid origin and must be refused.
        short whence = static_cast<short>(in.Take(1) % 4);
        // Computed in 64 bits so that a target below zero or past the end is seen as such and not
        // wrapped.
        int64_t target = whence == 0 ? offset
                         : whence == 1 ? static_cast<int64_t>(pos) + offset
                                       : static_cast<int64_t>(model.size()) + offset;
        // A seek may land on the end but not beyond it, and a refused one leaves the position
        // alone. A closed stream has size and position 0 here, so a seek to 0 still succeeds on
        // it.
        bool ok = whence < 3 && !(whence == 0 && offset < 0) && !(whence == 2 && offset > 0) &&
                  target >= 0 && target <= static_cast<int64_t>(model.size());
        Check((m.Seek(offset, whence) == QS_Success) == ok);
        if (ok) pos = static_cast<uint32_t>(target);
        break;
      }
      case 3: {  // set size
        uint32_t n = in.Take(2) * 3;
        // Gives max - 8 to max + 7, so both the last accepted size and the first refused one come
        // up.
        if (in.Take(1) == 0xFF) n = max - 8 + in.Take(1) % 16;  // around the limit
        QELStatus st = m.SetSize(n);
        if (n > max) {
          Check(st == QS_BadArgument);
        } else {
          Check(st == QS_Success);
          // Setting a size discards the old contents, zeroes the new ones, rewinds, and opens the
          // stream even if it was closed.
          model.assign(n, 0);
          pos = 0;
          open = true;
        }
        break;
      }
      case 4:  // close
        // Closing a stream that is already closed must succeed too.
        Check(m.Close() == QS_Success);
        model.clear();
        pos = 0;
        open = false;
        break;
      default:  // open
        Check(m.Open() == (open ? QS_CannotOpen : QS_Success));
        if (!open) pos = 0;
        open = true;
        break;
    }
    Check(m.GetSize() == model.size() && m.GetPos() == pos);
    Check(m.GetAllocated() >= m.GetSize() && m.GetAllocated() <= max);
  }
  return 0;
}

// Operation series in the input's own code: writes that grow the stream, seeks from each
// origin, reads back, resizing, closing and reopening.
zvfuzz::Seeds ZvFuzzSeeds() {
  // The third write-and-seek stretch leaves 16448 bytes with the position at 112, so the read of
  // 16384 comes back short with 16336.
  const zvfuzz::Bytes grow = {0x00, 0x10,                      // 48 bytes at first
                              0, 0x00, 0x20, 0x01, 0x00,       // write 64
                              0, 0x10, 0x00, 0x03, 0x00,       // write 16 KiB
                              2, 0x80, 0x00, 0x00, 0,          // seek to 0
                              1, 0x00, 0x40,                   // read 128
                              2, 0x7F, 0xFF, 0xF0, 1,          // back 16 from here
                              1, 0x20, 0x00,                   // read to the end
                              2, 0x7F, 0xFF, 0x00, 2};         // 256 before the end
  // Closing drops the 768 bytes, so after the reopening the stream holds just the 12 written, and
  // the read of 16 from position 2 returns 10.
  const zvfuzz::Bytes reopen = {0x00, 0x00,                    // empty
                                3, 0x01, 0x00, 0x00,           // size 768
                                0, 0x00, 0x08, 0x00, 0x00,     // write 8
                                4,                             // close
                                1, 0x00, 0x04,                 // read while closed
                                5,                             // open
                                0, 0x00, 0x04, 0x02, 0x00,     // write 12
                                2, 0x80, 0x00, 0x02, 0,        // seek to 2
                                1, 0x00, 0x08};                // read 16
  return {{"grow", grow}, {"reopen", reopen}};
}
