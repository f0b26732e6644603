// Katakana loanword candidates: the typed reading written in katakana when it is a
// loanword the dictionaries know only under another kana form (a plural or long-vowel
// ending on a known katakana word, a trailing long vowel left out, ヴ typed as バ-row kana
// or the reverse, small-vowel and long-vowel variants, dashes typed for the long-vowel
// mark).
//
// The dictionary manager calls it after the word and generated dictionaries filled the
// list, because it reads the records already there; the variants are checked against the
// main dictionary that the engine-wide registry holds. Every candidate is a one-record
// entry of dictionary 20 (qelvdrec.h): notation code 1 (the covered reading in katakana),
// or 0 (in hiragana) where a dash variant found a hiragana word; id 0x10; flags 0x4000;
// grammar 0x30.
#ifndef QELKATADIC_H
#define QELKATADIC_H

#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"

class QDictionary;
class QRecList;

class QKatakanaDic : public QCObject {
 public:
  QKatakanaDic() = default;
  ~QKatakanaDic() override = default;

  // Appends candidates to list: 212 when nothing was appended and no look-up reported a
  // longer key; 211 when a look-up in the main dictionary reported one; otherwise 0, or the
  // failure of a main-dictionary search.
  QELStatus FindRecords(QRecList *list);
};

#endif
