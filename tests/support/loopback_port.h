// A free TCP port on the loopback interface for the servers the tests start, and whether a server
// answers on one.
#pragma once

namespace testing_support {

// A TCP port on 127.0.0.1 that was free a moment ago (bound and released), or 0 when none could be
// had. Another process may take it in between; the server that is given it then fails to start.
int FreeLoopbackPort();

// Whether something accepts TCP connections on 127.0.0.1:port now.
bool AcceptsConnections(int port);

}  // namespace testing_support
