// The conversion interface inside the engine: the context behind a handle and the
// byte-string twins of the exported text functions (not exported).
#ifndef QELAPI_H
#define QELAPI_H

#include <cstdint>

#include "QELConvert.h"

// Engine-side entry points that work on a context handle and byte strings. Text goes in as char
// pointers, and results come back through caller-supplied buffers, each followed by its own 16-bit
// capacity, with a count written through a pointer. The candidate and clause calls take a clause
// number instead of text, so they depend on what the context already holds. QConvert is only
// forward-declared; code that looks inside the result of QELContextOf needs its full definition.
class QConvert;

// The live context a handle names, else null (a destroyed context's handle included).
QConvert *QELContextOf(QELContext context);

// Releases a usage-distinction result of QELSearchTkwData.
QELStatus QELDeleteTkwData(QELContext context, QTkwOut *result);

// Byte-string twins in the context's byte coding (property 1).
QELStatus QELKeyConversion(QELContext context, uint16_t mode, const char *source, char *dest, uint16_t capacity);
// Capacities are uint16_t, so a larger size is cut down silently: 65536 arrives as 0 and 65537 as
// 1.
QELStatus QELRomanConversion(QELContext context, uint16_t mode, const char *source, char *dest, uint16_t capacity,
                             uint8_t *steps, uint16_t stepsCapacity, uint16_t *stepCount);
QELStatus QELTextConversion(QELContext context, uint16_t mode, const char *reading, char *notation,
                            uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count);
QELStatus QELTextConversionIns(QELContext context, uint16_t mode, const char *reading, char *notation,
                               uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count);
// The second argument is a slot here, not a mode. Both are uint16_t, so the compiler won't notice
// one passed for the other.
QELStatus QELTextConversionSelDic(QELContext context, uint16_t slot, const char *reading, char *notation,
                                  uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count);
// Both reading and notation are outputs here, reading first. They share the type char *, so
// swapped buffers still compile; keep each next to its own capacity.
QELStatus QELTextReconversion(QELContext context, uint16_t mode, const char *text, char *reading,
                              uint16_t readingCapacity, char *notation, uint16_t notationCapacity, uint8_t *clauses,
                              uint16_t clausesCapacity, uint16_t *count);
QELStatus QELTextReconversionIns(QELContext context, uint16_t mode, const char *text, char *reading,
                                 uint16_t readingCapacity, char *notation, uint16_t notationCapacity, uint8_t *clauses,
                                 uint16_t clausesCapacity, uint16_t *count);

QELStatus QELGetCandList(QELContext context, uint16_t clause, char *cands, uint16_t capacity, uint8_t *pairs,
                         uint16_t pairsCapacity, uint16_t *count);
QELStatus QELGetCandListSort(QELContext context, uint16_t clause, uint16_t sortKind, char *cands, uint16_t capacity,
                             uint8_t *pairs, uint16_t pairsCapacity, uint16_t *count);
QELStatus QELGetCandListExt(QELContext context, uint16_t clause, const char *path, char *cands, uint16_t capacity,
                            uint8_t *pairs, uint16_t pairsCapacity, uint16_t *count);
// Takes the reading and notation directly, where QELGetCandList takes a clause number.
QELStatus QELClauseConversion(QELContext context, uint16_t kind, const char *reading, const char *notation,
                              char *cands, uint16_t capacity, uint8_t *pairs, uint16_t pairsCapacity,
                              uint16_t *count);
QELStatus QELGetYomi(QELContext context, uint16_t clause, char *buffer, uint16_t capacity);
QELStatus QELGetHyoki(QELContext context, uint16_t clause, uint16_t cand, char *buffer, uint16_t capacity);
// Here how comes before clause, unlike QELGetHyoki, where clause directly follows the context; a
// swapped pair compiles unnoticed.
QELStatus QELSetHyoki(QELContext context, uint16_t how, uint16_t clause, const char *notation);
QELStatus QELRegisterWord(QELContext context, uint16_t flags, const char *reading, const char *notation,
                          const char *hinshi);
QELStatus QELRegisterWord2(QELContext context, uint16_t flags, const char *reading, const char *notation,
                           const char *hinshi, const char *comment);
QELStatus QELUnregisterWord(QELContext context, uint16_t flags, const char *reading, const char *notation,
                            const char *hinshi);
// The three word walks return a list pointer, not a QELStatus, so a null result carries no reason
// by itself. The reading is a non-const uint8_t *, so char text needs a cast.
QRecList *QELFindWord(QELContext context, uint16_t flags, uint8_t *reading);
QRecList *QELNextWord(QELContext context, uint16_t flags, uint8_t *reading);
QRecList *QELPrevWord(QELContext context, uint16_t flags, uint8_t *reading);

QELStatus QELTextConversionExt(QELContext context, uint16_t mode, const char *reading, char *notation,
                               uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count);
// Shares its signature with QELTextReconversion and QELTextReconversionIns, so a change to one
// parameter list should be weighed against the others.
QELStatus QELTextReconversionExt(QELContext context, uint16_t mode, const char *text, char *reading,
                                 uint16_t readingCapacity, char *notation, uint16_t notationCapacity, uint8_t *clauses,
                                 uint16_t clausesCapacity, uint16_t *count);

#endif
