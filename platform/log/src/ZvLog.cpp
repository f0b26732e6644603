/*
 * Formats a message into a fixed buffer and hands it to the installed sink, or to stderr when its
 * level is within the threshold.
 */
#include "ZvLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<ZvLogSink> gSink{nullptr};

int threshold() {
  static const int level = [] {
    const char *v = std::getenv("ZV_LOG_LEVEL");
    return v ? std::atoi(v) : ZvLogWarning;
  }();
  return level;
}
}  // namespace

extern "C" void ZvLogSetSink(ZvLogSink sink) { gSink.store(sink); }

extern "C" void ZvLog(int level, const char *tag, const char *format, ...) {
  ZvLogSink sink = gSink.load();
  // The threshold limits stderr only; a sink receives every level.
  if (!sink && level > threshold()) return;
  // Longer messages are cut to 1023 bytes.
  char line[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (sink) {
    sink(level, tag ? tag : "", line);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", tag ? tag : "zorivane2", line);
}
