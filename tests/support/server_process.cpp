// Spawning, awaiting and stopping the servers the tests start.
#include "support/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "support/loopback_port.h"
#include "support/process.h"

namespace testing_support {

pid_t SpawnLogged(const std::string& log, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
      dup2(out, STDERR_FILENO) < 0) {
    _exit(127);
  }
  execv(args[0], args.data());
  _exit(127);
}

namespace {

// Reaps pid when it is a child of ours that has ended; another process's end needs no reaping.
void Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) < 0 && errno == EINTR) {
  }
}

}  // namespace

Listening WaitUntilListening(pid_t* pid, int port, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (HasEnded(*pid)) {
      Reap(*pid);
      *pid = -1;
      return Listening::kEnded;
    }
    if (AcceptsConnections(port)) return Listening::kYes;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Listening::kTimedOut;
}

void StopServer(pid_t* pid, std::chrono::seconds grace) {
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline && !HasEnded(*pid)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!HasEnded(*pid)) kill(*pid, SIGKILL);
  // A child of ours is reaped (waiting for it after SIGKILL); another process is gone by now or soon.
  int status = 0;
  while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  *pid = -1;
}

}  // namespace testing_support
