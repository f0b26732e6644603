// The input shapes of the dictionary fuzz targets: a patched image must be able to reach
// every shorter length, or the readers never meet a cut file.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fuzz_input.h"

namespace t_special_patched_image_test {

using fuzzinput::Bytes;

Bytes ImageOf(const Bytes &input) {
  const Bytes base = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  return fuzzinput::Image(input.data(), input.size(), [&](uint8_t) { return base; });
}

TEST(FuzzInput, PatchesSetBytesAndOffsetsPastTheEndCut) {
  const struct {
    const char *what;
    Bytes input;
    Bytes image;
  } cases[] = {
      {"raw input", {0x00, 1, 2, 3}, {1, 2, 3}},
      {"patch inside", {0x80, 0, 2, 99}, {10, 11, 99, 13, 14, 15, 16, 17, 18, 19}},
      {"offset wraps at size + 16", {0x80, 0, 26, 99}, {99, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {"first offset past the end: the byte is the length", {0x80, 0, 10, 4}, {10, 11, 12, 13}},
      {"later offsets add 256 each", {0x80, 0, 11, 3}, {10, 11, 12, 13, 14, 15, 16, 17, 18}},  // 259 % 10
      {"a cut, then a patch of the shorter image", {0x80, 0, 10, 3, 0, 1, 77}, {10, 77, 12}},
  };
  for (const auto &c : cases) EXPECT_EQ(ImageOf(c.input), c.image) << c.what;
}

TEST(FuzzInput, EveryShorterLengthIsReachable) {
  for (uint8_t length = 0; length < 10; ++length)
    EXPECT_EQ(ImageOf({0x80, 0, 10, length}).size(), length) << int{length};
}

}  // namespace
