// The conversion interface inside the engine: the context behind a handle and the
// byte-string twins of the exported text functions (not exported).
#ifndef QELAPI_H
#define QELAPI_H

#include <cstdint>

#include "QELConvert.h"

class QConvert;

// The live context a handle names, else null (a destroyed context's handle included).
QConvert *QELContextOf(QELContext context);

// Byte-string twins in the context's byte coding (property 1).
QELStatus QELKeyConversion(QELContext context, uint16_t mode, const char *source, char *dest, uint16_t capacity);
QELStatus QELRomanConversion(QELContext context, uint16_t mode, const char *source, char *dest, uint16_t capacity,
                             uint8_t *steps, uint16_t stepsCapacity, uint16_t *stepCount);
QELStatus QELTextConversion(QELContext context, uint16_t mode, const char *reading, char *notation,
                            uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count);
QELStatus QELTextConversionIns(QELContext context, uint16_t mode, const char *reading, char *notation,
                               uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count);
QELStatus QELTextConversionSelDic(QELContext context, uint16_t slot, const char *reading, char *notation,
                                  uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count);
QELStatus QELTextReconversion(QELContext context, uint16_t mode, const char *text, char *reading,
                              uint16_t readingCapacity, char *notation, uint16_t notationCapacity, uint8_t *clauses,
                              uint16_t clausesCapacity, uint16_t *count);
QELStatus QELTextReconversionIns(QELContext context, uint16_t mode, const char *text, char *reading,
                                 uint16_t readingCapacity, char *notation, uint16_t notationCapacity, uint8_t *clauses,
                                 uint16_t clausesCapacity, uint16_t *count);

#endif
