/* Common definitions of the engine's exported C interface. */
#ifndef QEL_DEFS_H
#define QEL_DEFS_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QEL_EXPORT __attribute__((visibility("default")))
#else
#define QEL_EXPORT
#endif

#ifdef __cplusplus
#define QEL_EXTERN_C_BEGIN extern "C" {
#define QEL_EXTERN_C_END }
#else
#define QEL_EXTERN_C_BEGIN
#define QEL_EXTERN_C_END
#endif

/* UTF-16 code unit in host order. */
typedef uint16_t QELUniChar;

#endif
