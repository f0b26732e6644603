/*
 * Builds candidate lists for the window tests and compares drawn windows with stored pictures.
 * MakeList flattens the rows into one text buffer and a parallel array of records, then hands both
 * to the list in a single call. MatchesReference saves the rendering first and then counts the
 * pixels that differ.
 */
#include <gtest/gtest.h>

#include "support/cand_fixtures.h"

std::shared_ptr<VoCandList> MakeList(VoCandListType type, const std::vector<CandRow> &rows, uint16_t sel,
                                     uint16_t sortType) {
  std::vector<uint16_t> buffer;
  std::vector<QELRPCCandInf> infos;
  for (const CandRow &r : rows) {
    buffer.insert(buffer.end(), r.text.begin(), r.text.end());
    // Each text ends with a zero, also when the row states a shorter length of its own.
    buffer.push_back(0);
    QELRPCCandInf inf{};
    // The record holds the length in eight bits, so a text must stay within 255 units.
    inf.len = static_cast<uint8_t>(r.length < 0 ? r.text.size() : r.length);
    inf.kind = r.kind;
    inf.source = r.source;
    inf.flags = r.flags;
    inf.value = r.value;
    infos.push_back(inf);
  }
  auto list = std::make_shared<VoCandList>();
  list->setType(type, sortType, 1, buffer.data(), infos.data(), static_cast<uint16_t>(rows.size()), nullptr);
  list->setSelIndex(sel);
  return list;
}

::testing::AssertionResult MatchesReference(const ZvCanvas &canvas, const std::string &name, int tolerance, double fraction) {
  // Written before any check, so the picture is there to look at even when the reference is absent
  // or has another size.
  canvas.writePNG(std::string(ZV_BINARY_DIR) + "/tests/" + name + ".png");
  std::string path = std::string(ZV_SOURCE_DIR) + "/inputmethod/windows/tests/data/" + name + ".png";
  auto ref = ZvCanvas::readPNG(path);
  if (!ref) return ::testing::AssertionFailure() << "no reference " << path;
  int w = ref->width(), h = ref->height();
  if (w != canvas.width() || h != canvas.height())
    return ::testing::AssertionFailure() << "size " << canvas.width() << "x" << canvas.height() << ", reference " << w << "x" << h;
  const unsigned char *a = canvas.pixels(), *b = ref->pixels();
  int sa = canvas.stride(), sb = ref->stride();
  long differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        if (std::abs(int(a[y * sa + x * 4 + c]) - int(b[y * sb + x * 4 + c])) > tolerance) {
          ++differing;
          // One channel over the tolerance is enough; leaving the loop counts the pixel once, not
          // up to four times.
          break;
        }
  // With the default 0.01, a picture of 100 by 50 passes with 50 differing pixels and fails with
  // 51.
  if (differing > fraction * w * h) return ::testing::AssertionFailure() << differing << " pixels differ";
  return ::testing::AssertionSuccess();
}
