// Reference pictures of the drawing tests: a canvas against <folder>/<name>.png of the source
// tree, the canvas written to the build's tests folder too; ZV_UPDATE_REFERENCES=1 rewrites the
// reference. A pixel differs when a channel is off by more than 48; up to 1 % may differ.
#ifndef ZV_CANVAS_REFERENCE_H
#define ZV_CANVAS_REFERENCE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ZvCanvas.h"

inline ::testing::AssertionResult ZvCanvasMatchesReference(const ZvCanvas &canvas, const std::string &folder,
                                                           const std::string &name) {
  canvas.writePNG(std::string(ZV_BINARY_DIR) + "/tests/" + name + ".png");
  std::string path = std::string(ZV_SOURCE_DIR) + "/" + folder + "/" + name + ".png";
  if (std::getenv("ZV_UPDATE_REFERENCES")) canvas.writePNG(path);
  auto ref = ZvCanvas::readPNG(path);
  if (!ref) return ::testing::AssertionFailure() << "no reference " << path;
  if (ref->width() != canvas.width() || ref->height() != canvas.height())
    return ::testing::AssertionFailure() << "size differs from the reference";
  long differing = 0;
  for (int y = 0; y < ref->height(); ++y)
    for (int x = 0; x < ref->width(); ++x)
      for (int c = 0; c < 4; ++c)
        if (std::abs(int(canvas.pixels()[y * canvas.stride() + x * 4 + c]) -
                     int(ref->pixels()[y * ref->stride() + x * 4 + c])) > 48) {
          ++differing;
          break;
        }
  if (differing > 0.01 * ref->width() * ref->height())
    return ::testing::AssertionFailure() << differing << " pixels differ";
  return ::testing::AssertionSuccess();
}

#endif
