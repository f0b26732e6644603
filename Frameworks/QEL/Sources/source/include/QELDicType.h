/* Kinds of engine dictionary files, told apart by the magic of their 256-byte header. */
#ifndef QEL_DIC_TYPE_H
#define QEL_DIC_TYPE_H

#include "QELDefs.h"

typedef uint16_t QDicType;

enum {
  QDT_None = 0,        /* not a dictionary file */
  QDT_Main = 1,        /* "$OXTA_MDIC$" */
  QDT_User = 2,        /* "$OXTA_UDIC$" */
  QDT_Expert = 3,      /* "$OXTA_EDIC$" */
  QDT_NlpMain = 4,     /* "$OXTA_NLP_MDIC$" */
  QDT_NlpUser = 5,     /* "$OXTA_NLP_UDIC$" */
  QDT_NlpExpert = 6,   /* "$OXTA_NLP_EDIC$" */
  QDT_RuiMain = 7,     /* "$OXTA_RUI_MDIC$" synonyms */
  QDT_RuiUser = 8,     /* "$OXTA_RUI_UDIC$" */
  QDT_RuiExpert = 9,   /* "$OXTA_RUI_EDIC$" */
  QDT_WaeiMain = 10,   /* "$OXTA_WAEI_MDIC$" Japanese-English */
  QDT_WaeiUser = 11,   /* "$OXTA_WAEI_UDIC$" */
  QDT_WaeiExpert = 12  /* "$OXTA_WAEI_EDIC$" */
};

QEL_EXTERN_C_BEGIN

/* The kind of a dictionary file from its 256-byte header; 0 when it is none (also for null).
   Older expert magics are accepted by the version number at offset 112. */
QEL_EXPORT QDicType QELDicCheck(const void *header);

QEL_EXTERN_C_END

#endif
