// The server's diagnostic lines (the system log's stand-in).
#ifndef QEL2SERVER_QELSERVERLOG_H
#define QEL2SERVER_QELSERVERLOG_H

#include "ZvLog.h"

#define QELServerLog(...) ZvLog(ZvLogWarning, "QEL2Server", __VA_ARGS__)

#endif
