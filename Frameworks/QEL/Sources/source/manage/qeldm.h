// Dictionary-manager interface: the engine's own calls beside the exported ones of
// QELDicMgr.h (byte-key searches and walks, clause boundaries, the reading rewrite).
#ifndef QELDM_H
#define QELDM_H

#include <cstdint>

#include "QELDicMgr.h"
#include "QELStatus.h"

class QUserDic;

// The handle as a user dictionary when the registry holds it under kind 2, else null.
QUserDic *QDMUserDic(QDictionary *dic);

// As QDMFindRecordsW with a key of raw bytes in the dictionary's key code.
QRecList *QDMFindRecordsA(QDictionary *dic, uint32_t kind, const uint8_t *key);
// Byte-string walks: null always; status 41 when all three arguments are given.
QRecList *QDMFindWordA(QDictionary *dic, uint32_t mask, uint8_t *reading);
QRecList *QDMNextWordA(QDictionary *dic, uint32_t mask, uint8_t *reading);
QRecList *QDMPrevWordA(QDictionary *dic, uint32_t mask, uint8_t *reading);
// A clause boundary: the position of the first U+FF0F of marked over the reading's length
// (the reading's length when none). 201 outside a user dictionary, 42 missing texts.
QELStatus QDMRegisterKugiri(QDictionary *dic, const uint16_t *reading, const uint16_t *marked);

// Reading rewrite: う followed by U+309B becomes ゔ (within the first 64 units); answers the
// new length. out holds 65 units.
int QDMRewriteYomi(const uint16_t *reading, int length, uint16_t *out);

#endif
