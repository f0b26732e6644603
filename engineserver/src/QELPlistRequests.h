// The property-list requests (message id 12346): readings of a text (1000), its dictionary
// form (1001), address-book search (1002) and person data (1003), the status of a dictionary
// file (1004). The conversions run on a temporary context made and destroyed inside the
// request. Main thread only.
#ifndef QEL2SERVER_QELPLISTREQUESTS_H
#define QEL2SERVER_QELPLISTREQUESTS_H

#include "ZvPlist.h"

#include <optional>

namespace qel2server {

class QELServer;

// The answer of one selector (1000-1004) to a request dictionary, or nothing for no reply.
std::optional<ZvPlistValue> QELRPCPlistDispatch(QELServer &server, int64_t selector, const ZvPlistValue &request);

}  // namespace qel2server

#endif
