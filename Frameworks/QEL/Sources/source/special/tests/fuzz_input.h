// Helper of the dictionary-file fuzz targets: the image an input stands for.
#ifndef FUZZ_INPUT_H
#define FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzinput {

using Bytes = std::vector<uint8_t>;

// Byte 0 < 0x80: the rest of the input is the image. Otherwise base(byte 0), a well-formed
// image, with the rest applied as (u16 offset, byte) patches. The offset is taken modulo
// the image's size + 16; one of the 16 offsets past the end cuts the image instead, to
// ((offset - size) * 256 + byte) modulo size bytes, so that every shorter length of a
// small image can be reached.
template <typename Base>
Bytes Image(const uint8_t *data, size_t size, Base base) {
  Bytes image;
  if (size == 0 || data[0] < 0x80) {
    if (size) image.assign(data + 1, data + size);
    return image;
  }
  image = base(data[0]);
  for (size_t i = 1; i + 3 <= size; i += 3) {
    const size_t off = (static_cast<size_t>(data[i]) << 8 | data[i + 1]) % (image.size() + 16);
    if (off >= image.size()) {
      if (!image.empty()) image.resize(((off - image.size()) << 8 | data[i + 2]) % image.size());
      continue;
    }
    image[off] = data[i + 2];
  }
  return image;
}

}  // namespace fuzzinput

#endif
