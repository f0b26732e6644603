// The engine server's records are the protocol's (QELProtocol.h); this name stays for the
// files that include it.
#ifndef QELRPC_PARAM_H
#define QELRPC_PARAM_H

#include "QELProtocol.h"

#endif
