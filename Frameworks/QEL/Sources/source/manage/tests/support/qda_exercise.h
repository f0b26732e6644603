// Drives every exported QDA function over a file, for damaged-file tests and fuzz targets:
// open, properties, counts, walks forwards and backwards with every getter, and searches
// for a few readings. Answers the number of records seen (bounded walks).
#ifndef QDA_EXERCISE_H
#define QDA_EXERCISE_H

#include <cstdint>

#include "QDA.h"

namespace foreign {

inline int ExerciseQda(const char *path) {
  QDALib *h = QDAOpenDictionary(path);
  if (!h) return -1;
  int seen = 0;
  uint8_t prop[256];
  for (uint16_t id = 0; id < 60; ++id) {
    QDAGetDicProperty(h, id, prop, 4);
    QDAGetDicProperty(h, id, prop, 128);
  }
  QDAGetKeyCount(h);
  QDAGetWordCount(h);
  const auto records = [&]() {
    const uint16_t n = QDAGetSearchCount(h);
    for (uint16_t i = 0; i <= n + 1 && i < 300; ++i) {
      QELUniChar r[65], no[65], p[65], c[65], tiny[2];
      QDAGetWordData(h, i, r, 65, no, 65, p, 65);
      QDAGetWordData(h, i, tiny, 2, tiny, 1, nullptr, 0);
      QDAGetWordType(h, i);
      QDAGetWordComment(h, i, c, 65);
      QDAGetWordComment(h, i, tiny, 1);
      ++seen;
    }
  };
  static const QELUniChar kEmpty[] = {0};
  static const QELUniChar kKana[] = {0x304B, 0x306A, 0x308A, 0};
  static const QELUniChar kKanji[] = {0x6F22, 0};
  for (const QELUniChar *reading : {kEmpty, kKana, kKanji}) {
    QELStatus st = QDAFindWord(h, reading);
    records();
    for (int i = 0; st == 0 && i < 200; ++i) {
      st = QDANextWord(h);
      records();
    }
    st = QDAFindWord(h, reading);
    for (int i = 0; st == 0 && i < 20; ++i) {
      st = QDAPrevWord(h);
      records();
    }
  }
  QDAFindWord(h, nullptr);
  QDACloseDictionary(h);
  return seen;
}

}  // namespace foreign

#endif
