// The property-list requests (message id 12346): readings of a text (1000), its dictionary
// form (1001), address-book search (1002) and person data (1003), the status of a dictionary
// file (1004). The conversions run on a temporary context made and destroyed inside the
// request. Main thread only.
#ifndef QEL2SERVER_QELPLISTREQUESTS_H
#define QEL2SERVER_QELPLISTREQUESTS_H

#include "QELProtocolMessages.h"

#include <optional>

namespace qel2server {

class QELServer;

// The answer to a request of selector 1000-1004, or nothing for no reply.
std::optional<qelproto::PlistReply> QELRPCPlistDispatch(QELServer &server, const qelproto::PlistRequest &request);

}  // namespace qel2server

#endif
