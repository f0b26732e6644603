/* Umbrella header of the conversion engine: includes every exported engine header. */
#ifndef QEL_H
#define QEL_H

#include "QELDefs.h"
#include "QELStatus.h"
#include "QELDicType.h"
#include "QELClsInf.h"
#include "QELPostDic.h"
#include "QELTanDic.h"
#include "QELDicMgr.h"
#include "QELHinshi.h"
#include "QELConvert.h"
#include "QDA.h"

#endif
