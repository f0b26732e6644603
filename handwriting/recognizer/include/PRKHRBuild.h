/* What the dictionary builder asks of the recognition engine: the description the engine
 * derives from one ink (segment codes after intake and segmentation, stroke count, ink box,
 * the 64 direction features of the pre-selection), and the engine code of a character.
 * Uses the engine's process-wide state like a recognition: one thread at a time. */
#ifndef PRKHR_BUILD_H
#define PRKHR_BUILD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PRKHRInkDescription {
  uint8_t codes[64];    /* segment codes: bits 0-3 direction, 4-6 length class, 7 drawn */
  uint16_t codeCount;
  uint16_t strokes;
  uint8_t box[4];       /* min x, min y, max x, max y of the ink */
  uint8_t features[64]; /* the pre-selection's direction features (low bytes) */
} PRKHRInkDescription;

/* Describes an ink of the call record's format (2048 bytes); -1 when the engine refuses it. */
int16_t PRKHRDescribeInk(const uint8_t *ink, PRKHRInkDescription *out);

/* UTF-32 -> engine code (0 when the character has none). */
uint16_t PRKHR901000(uint32_t utf32);

#ifdef __cplusplus
}
#endif

#endif
