// The end-of-conversion calls inside the engine: byte-string twins of the fetch and document
// reconversions, and the command interpreter over one parameter block.
#ifndef QELENDAPI_H
#define QELENDAPI_H

#include <cstdint>

#include "QELConvert.h"

QELStatus QELTextReconversionFetch(QELContext context, const char *first, const char *second);
QELStatus QELTextReconversionDoc(QELContext context, QELContext work, const char *text);
// The dictionary's name in the manager's byte coding; 1 for a null context.
QELStatus QELGetDictionaryName(QELContext context, QDictId *id, char *buffer, uint16_t capacity);

// Parameter block of QELConvert, followed in the same memory by its areas. Offsets count
// from the start of the block; an area must lie after this header and inside the block's
// size. The text area holds UTF-16 units (capacity in units), the byte area bytes.
struct QELParamBlock {
  uint16_t command;
  uint16_t mode;
  int16_t result;
  uint16_t clause;
  uint16_t cand;
  uint32_t textOffset;
  uint16_t textCapacity;
  uint32_t byteOffset;
  uint16_t byteCapacity;
  uint16_t propertySize;
  uint32_t propertyOffset;
  QELContext context;
};

// Runs the block's command (see qelendapi.cpp); the result is stored in the block and
// returned. 41 for an unknown command, 42 for a block whose areas do not fit its size.
QELStatus QELConvert(QELParamBlock *block, uint32_t size);

#endif
