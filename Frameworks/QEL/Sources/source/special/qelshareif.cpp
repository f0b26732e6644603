/*
 * Holds the shared registry pointer, null until a registry is published.
 */
#include "qelshareif.h"

QShareMgrIf *g_ShareMgrIf = nullptr;
