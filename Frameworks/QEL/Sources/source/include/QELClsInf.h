/* Per-clause lengths of a conversion result: two bytes a clause, one after another in the
 * clause buffer of a text conversion. */
#ifndef QEL_CLSINF_H
#define QEL_CLSINF_H

#include "QELDefs.h"

QEL_EXTERN_C_BEGIN

typedef struct QELClsInf {
  uint8_t nYomiLen;  /* reading characters of the clause when the readings were asked for,
                        else the source characters it covers (they differ in reconversion);
                        at most 100 */
  uint8_t nHyokiLen; /* UTF-16 units of the clause's notation in the result text; at most 100 */
} QELClsInf;

QEL_EXTERN_C_END

#endif
