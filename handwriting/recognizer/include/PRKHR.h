/* Stroke recognition engine: turns the ink of one handwritten character into at most 32
 * candidate characters with scores, using the recognition dictionary ("rhdic", type "hwr").
 *
 * Plain functions over fixed-size process-wide state: not reentrant, one thread at a time.
 * Statuses are 16-bit: 0 success, -1 failure; the user-character functions add -301..-303.
 * Calling order for one recognition: PRKHR200000, PRKHR200030, PRKHR200020, PRKHR200010.
 * The dictionary bytes must stay in place and unchanged from PRKHR200000 to PRKHR200010.
 */
#ifndef PRKHR_H
#define PRKHR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Recognizer call record, 2240 bytes, zeroed by the caller before use. */
typedef struct PRKHRRecord {
  uint32_t code[32];  /* out: the candidates as UTF-32, best first */
  uint16_t score[32]; /* out: their scores, lower is better */
  uint8_t ink[2048];  /* in: points as (x | 0x80 while the stroke goes on, y) pairs; 0xFF 0xFF ends */
} PRKHRRecord;

enum {
  PRKHR_UserBadCheck = -301, /* a user record's check byte does not match */
  PRKHR_UserFull = -302,     /* no free user record */
  PRKHR_UserNoCode = -303    /* the character has no engine code, or no record of it */
};

/* Initialisation: canvas width and height (50..127) and the whole dictionary file
 * (length bytes). The file is checked throughout; a damaged file is -1. */
int16_t PRKHR200000(int width, int height, const void *dictionary, size_t length);
int16_t PRKHR200010(void);                     /* termination */
int16_t PRKHR200020(PRKHRRecord *record);      /* recognition: candidate count 0..32, or -1 */
int16_t PRKHR200030(int mode);                 /* character-class mode bits (0x1FFF = every class) */
int16_t PRKHR200060(void);                     /* does nothing, 0 */
void PRKHR200070(void);                        /* does nothing */

/* User-registered characters: a caller-owned table of 512-byte records. The ink of
 * PRKHR300010 is 2048 bytes in the record's ink format. */
int16_t PRKHR300000(int count, void *table);
int16_t PRKHR300010(uint32_t character, const uint8_t *ink);
int16_t PRKHR300020(uint32_t *codes, uint16_t *scores);
int16_t PRKHR300030(void);
int16_t PRKHR300040(uint32_t character);
int16_t PRKHR300050(uint32_t *characters);

#ifdef __cplusplus
}
#endif

#endif
