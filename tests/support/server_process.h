// The life of a server a test starts: spawned with its output in a log, waited for until it
// listens, and stopped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

// Forks and runs argv (argv[0] the program's path) with standard input from /dev/null and its
// standard output and error appended to log; the child's pid, or -1 with errno when fork failed.
// A program that cannot be run ends at once with status 127.
pid_t SpawnLogged(const std::string& log, const std::vector<std::string>& argv);

// How a wait for a server to listen ended.
enum class Listening {
  kYes,       // something accepts connections on the port
  kEnded,     // the server ended first (a child of ours is reaped; *pid becomes -1)
  kTimedOut,  // neither within the limit
};

// Waits (polling, bounded by limit) until something accepts connections on 127.0.0.1:port while
// the process *pid lives.
Listening WaitUntilListening(pid_t* pid, int port, std::chrono::seconds limit);

// Stops the server *pid: SIGTERM, a wait bounded by grace for its end, then SIGKILL. A child of
// ours is reaped. *pid becomes -1; nothing happens when it is not above 0.
void StopServer(pid_t* pid, std::chrono::seconds grace = std::chrono::seconds(15));

}  // namespace testing_support
