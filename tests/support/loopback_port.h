// A free TCP port on the loopback interface, for the servers the tests start.
#pragma once

namespace testing_support {

// A TCP port on 127.0.0.1 that was free a moment ago (bound and released), or 0 when none could be
// had. Another process may take it in between; the server that is given it then fails to start.
int FreeLoopbackPort();

}  // namespace testing_support
