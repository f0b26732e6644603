// Tests: which crash points a crash-point test tries. Every point, or where
// ZV_CRASH_POINT_SAMPLE=k is set (the sanitizer build of the test command, whose g++ build
// tries every point) at most k of them, spread evenly, the first and the last among them.
#ifndef ZV_TESTS_SUPPORT_CRASH_SAMPLE_H
#define ZV_TESTS_SUPPORT_CRASH_SAMPLE_H

#include <cstdint>
#include <cstdlib>
#include <vector>

// The points of `points` (in order) a test tries.
inline std::vector<uint32_t> ZvCrashPointSample(std::vector<uint32_t> points) {
  const char *sample = std::getenv("ZV_CRASH_POINT_SAMPLE");
  const long k = sample ? std::strtol(sample, nullptr, 10) : 0;
  if (k < 2 || points.size() <= static_cast<size_t>(k)) return points;
  std::vector<uint32_t> chosen;
  for (size_t i = 0; i < static_cast<size_t>(k); ++i)
    chosen.push_back(points[i * (points.size() - 1) / static_cast<size_t>(k - 1)]);
  return chosen;
}

// Of the points 1..count.
inline std::vector<uint32_t> ZvCrashPointSample(uint32_t count) {
  std::vector<uint32_t> points;
  for (uint32_t n = 1; n <= count; ++n) points.push_back(n);
  return ZvCrashPointSample(std::move(points));
}

#endif
