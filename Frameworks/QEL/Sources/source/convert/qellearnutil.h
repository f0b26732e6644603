// Helpers shared by the learning steps of the end of a conversion.
#ifndef QELLEARNUTIL_H
#define QELLEARNUTIL_H

#include <cstdint>

#include "QELStatus.h"

class QDicMgr;
class QResultStr;
class QUserDic;
class QWordTray;
struct QCandInf;

namespace qlearn {

// A reading that must not become a word: starting with a full stop, comma, semi-voiced
// mark or white space, holding one of those (but the semi-voiced mark) later, or a single
// punctuation character.
bool SkipRegistration(const uint16_t *reading, uint16_t length);
bool IsPunct(uint16_t unit);
// Tail connection code as the connection tables take it (21 as 19).
uint16_t ConCode(uint16_t code);
// The time item (F9 81 04 and the engine time big-endian) into out (7 bytes): its length,
// 0 when the clock cannot be read.
uint16_t TimeItem(uint8_t *out);
// A clause's words: its selection, else its record as a candidate. The result model's
// status for a missing clause.
QELStatus Words(const QResultStr *result, uint16_t clause, QCandInf &words);
// A record of the tray's key and word type with the tray's notation: its word id.
bool FindSameRecord(QUserDic *user, const QWordTray &tray, uint16_t wordType, uint32_t *id);

}  // namespace qlearn

#endif
