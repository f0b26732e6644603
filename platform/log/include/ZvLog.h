/* Diagnostics of our libraries: syslog-style lines to stderr, never stdout. */
#ifndef ZV_LOG_H
#define ZV_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

enum { ZvLogError = 3, ZvLogWarning = 4, ZvLogInfo = 6, ZvLogDebug = 7 };

/* Writes "<tag>: <message>" when level is within the threshold (ZV_LOG_LEVEL, default 4). */
void ZvLog(int level, const char *tag, const char *format, ...) __attribute__((format(printf, 3, 4)));

/* Routes log lines to a callback instead of stderr (tests); null restores stderr. */
typedef void (*ZvLogSink)(int level, const char *tag, const char *line);
void ZvLogSetSink(ZvLogSink sink);

#ifdef __cplusplus
}
#endif
#endif
