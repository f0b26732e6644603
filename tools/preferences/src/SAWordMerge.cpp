/*
 * Copies the words of one dictionary file into another. If the destination is the user dictionary
 * set in the preferences, each word goes to the server as a request; otherwise the destination
 * file is opened and written here. Both routes share one walk over the source and differ only in
 * the callback that registers a word. The result carries the counts and tells which route ran and
 * whether file coordination succeeded.
 */
#include "Settara/SAWordMerge.h"

#include "QELDicMgr.h"
#include "QELRPC.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"
#include "Votra/VoPreferences.h"
#include "ZvFileCoordinator.h"
#include "ZvLog.h"

#include <limits.h>
#include <stdlib.h>

namespace {

const char *kTag = "Settara";
constexpr uint32_t kWordUnits = 65, kLabelUnits = 9;
// Has the bits of types 1 and 2, the two types that Walk passes on.
constexpr uint16_t kOrdinaryAndSuppressed = 3;

std::string Resolved(const std::string &path) {
  char buf[PATH_MAX];
  // realpath fails for a path that does not exist; the text is then compared as given.
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// Walks the words of source; add answers whether the destination took the word.
void Walk(QDictionary *source, SAWordMergeResult &result, const std::function<void(long, int32_t)> &progress,
          const std::function<bool(uint16_t, const QELUniChar *, const QELUniChar *, const QELUniChar *,
                                   const QELUniChar *)> &add) {
  result.total = QDMCountRecord(source);
  QELUniChar reading[kWordUnits] = {0};
  for (QRecList *list = QDMFindWordW(source, kOrdinaryAndSuppressed, reading); list;
       list = QDMNextWordW(source, kOrdinaryAndSuppressed, reading)) {
    uint16_t count = QDMGetWordCount(list);
    // The counter has 16 bits: after 65535 it wraps to 0, and the second condition ends the loop
    // there.
    for (uint16_t i = 1; i <= count && i != 0; ++i) {
      uint16_t type = QDMGetWordType(list, i);
      // The mask picks records, and a record can hold several words, so the type is checked again
      // for each word.
      if (type != 1 && type != 2) continue;
      QELUniChar notation[kWordUnits] = {0}, label[kLabelUnits] = {0}, comment[kWordUnits] = {0};
      if (QDMGetWordData(list, i, reading, kWordUnits, notation, kWordUnits, label, kLabelUnits, nullptr, 0) != 0)
        continue;
      // A word whose data cannot be read is skipped, but one without a readable comment is still
      // merged with an empty comment.
      if (QDMGetWordComment(list, i, comment, kWordUnits) != 0) comment[0] = 0;
      if (add(type, reading, notation, label, comment)) ++result.registered;
    }
    QDMReleaseFoundRecord(list);
    if (progress) progress(result.registered, result.total);
  }
}

// Into a file nobody serves: written here.
void MergeIntoFile(const std::string &from, const std::string &to, SAWordMergeResult &result,
                   const std::function<void(long, int32_t)> &progress) {
  QDictionary *source = QDMOpenDictionary(from.c_str());
  QDictionary *dest = QDMOpenDictionary(to.c_str());
  // The index is checked before the first registration, so a damaged destination gets no words and
  // opened stays as it was.
  if (source && dest && QDMCheckIndex(dest) != 0) {
    ZvLog(ZvLogWarning, kTag, "index of destination dictionary is invalid");
  } else if (source && dest) {
    result.opened = true;
    Walk(source, result, progress, [&](uint16_t type, auto *r, auto *n, auto *l, auto *c) {
      return QDMRegisterWord2(dest, type, r, n, l, c) == 0;
    });
  } else {
    ZvLog(ZvLogWarning, kTag, "could not open file.");
  }
  // One file may have opened while the other did not, so each is closed on its own condition.
  if (source) QDMCloseDictionary(source);
  if (dest) QDMCloseDictionary(dest);
}

// Into the server's user dictionary: one request a word.
void MergeThroughServer(const std::string &from, QELRPCContextRef context, SAWordMergeResult &result,
                        const std::function<void(long, int32_t)> &progress) {
  QDictionary *source = QDMOpenDictionary(from.c_str());
  if (!source) {
    ZvLog(ZvLogWarning, kTag, "could not open file.");
    return;
  }
  result.opened = true;
  result.throughServer = true;
  Walk(source, result, progress, [&](uint16_t type, auto *r, auto *n, auto *l, auto *c) {
    return QELRPCRegisterWord(context, type, r, n, l, c) == 0;
  });
  QDMCloseDictionary(source);
}

}  // namespace

bool SAIsServerUserDictionary(const std::string &path) {
  VoPreferences *prefs = VoPreferences::sharedPreferences();
  const ZvPlistValue *v = prefs ? prefs->valueForKey(kVoPrefKeyDictionaryUser) : nullptr;
  // A missing, non-text or empty preference means the default dictionary.
  std::string user = v && v->stringValue() && !v->stringValue()->empty() ? *v->stringValue()
                                                                          : VoFileDefaults::defaultUserDictionary();
  user = VoFileDefaults::pathByExpandingParameter(user);
  // Resolving both sides lets a symbolic link or a path with ".." match the same file.
  return !user.empty() && Resolved(user) == Resolved(path);
}

SAWordMergeResult SAMergeUserDictionaryWords(const std::string &from, const std::string &to,
                                             const std::function<void(long, int32_t)> &progress) {
  SAWordMergeResult result;
  // Zero selects the file route, either because the destination is another file or because no
  // context was obtained.
  QELRPCContextRef context = SAIsServerUserDictionary(to) ? QELRPCCreateContext() : 0;
  ZvFileCoordinator reader, writer;
  // Starts as true because the server route coordinates no write and must not be reported as a
  // failed one.
  bool wrote = true;
  // The write is coordinated inside the reading block, so the source stays coordinated for the
  // whole merge.
  bool read = reader.coordinateReading(from, [&](const std::string &r) {
    if (context != 0)
      MergeThroughServer(r, context, result, progress);
    else
      wrote = writer.coordinateWriting(to, [&](const std::string &w) { MergeIntoFile(r, w, result, progress); });
  });
  if (context != 0) QELRPCDestroyContext(context);
  if (!read) ZvLog(ZvLogWarning, kTag, "could not coordinate reading %s", from.c_str());
  if (!wrote) ZvLog(ZvLogWarning, kTag, "could not coordinate writing %s", to.c_str());
  result.coordinated = read && wrote;
  return result;
}
