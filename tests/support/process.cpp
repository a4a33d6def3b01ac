// Running real programs from tests, with pipes for standard input, output and error.
#include "support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

// Runs child programs with their output captured, and watches processes through /proc. Spawn
// prepares arguments and environment, forks, and hands back the parent's pipe ends; Collect then
// owns these, moves the data and reaps the child. RunProcess does both in a row, while
// BackgroundProcess starts the child in its constructor and drains its output only in Wait. The
// /proc helpers take a plain pid, which stays reliable for a child only until it is reaped.
extern char** environ;

namespace testing_support {
namespace {

// Starts the child with its three streams on pipes; returns its pid and the parent's pipe ends.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options,
            int* in_fd, int* out_fd, int* err_fd) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipe ends out of programs started by other calls, where a stray write
  // end would hold back end of file. The copies that dup2 makes do not carry the flag, so the
  // child keeps its three streams.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return -1;
  }
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    // Variables named in options.env are left out here and added below only when they have a
    // value. That replaces them without duplicates, and a nullopt removes them.
    if (options.env.count(name) == 0) env_strings.push_back(entry);
  }
  for (const auto& [name, value] : options.env) {
    if (value) env_strings.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  // The pointers lead into env_strings, which must not grow from here on, as a reallocation would
  // leave them dangling. The same holds for argv_strings below.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings;
  argv_strings.push_back(options.argv0.value_or(program));
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    if (options.stdin_bytes) {
      dup2(in_pipe[0], 0);
    } else {
      int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, 0);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // Collect may have set SIGPIPE to be ignored in this process, and that would survive the exec.
    signal(SIGPIPE, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails, so a program that cannot be started shows up as exit status
    // 127.
    _exit(127);
  }
  // The parent has to drop its copies of the child's ends: with a write end still open here,
  // reading the output would never reach end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (!options.stdin_bytes) {
    close(in_pipe[1]);
    // -1 tells Collect that there is nothing to feed.
    in_pipe[1] = -1;
  }
  *in_fd = in_pipe[1];
  *out_fd = out_pipe[0];
  *err_fd = err_pipe[0];
  return pid;
}

// Feeds standard input, drains both outputs until they close, then reaps the child.
void Collect(pid_t pid, int in_fd, const std::string& input, int out_fd, int err_fd, double timeout_seconds,
             ProcessResult* result) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  size_t written = 0;
  // A blocking write could wait for a child that is itself waiting for its output to be read, and
  // neither would go on.
  if (in_fd >= 0) fcntl(in_fd, F_SETFL, O_NONBLOCK);
  if (in_fd >= 0 && input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  // A child that ends before it reads its input makes the write fail with EPIPE, which must not
  // end the test process.
  if (in_fd >= 0) signal(SIGPIPE, SIG_IGN);
  bool killed = false;
  char buffer[65536];
  // The loop ends when both outputs reach end of file, which needs each process holding their
  // write ends to close them, not just the child.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    // Waits at most 100 ms, so the deadline is also checked while the child is silent.
    int ready = poll(fds, n, 100);
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "process " << pid << " timed out; killed";
      kill(pid, SIGKILL);
      // Makes the failure and the kill happen once. The loop goes on, so output already in the
      // pipes is still collected.
      killed = true;
    }
    if (ready <= 0) continue;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        // The pipe may take only part: if 65536 of 100000 bytes go in, the next round offers the
        // other 34464.
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      if (r > 0) {
        (fds[i].fd == out_fd ? result->out : result->err).append(buffer, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result->exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result->exit_status = -1;
    result->term_signal = WTERMSIG(status);
  }
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  ProcessResult result;
  int in_fd = -1, out_fd = -1, err_fd = -1;
  pid_t pid = Spawn(program, args, options, &in_fd, &out_fd, &err_fd);
  // The result keeps its defaults here: exit status -1, no signal and no output.
  if (pid < 0) return result;
  Collect(pid, in_fd, options.stdin_bytes.value_or(""), out_fd, err_fd, options.timeout_seconds, &result);
  return result;
}

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                                     const ProcessOptions& options)
    : timeout_seconds_(options.timeout_seconds) {
  ProcessOptions without_stdin = options;
  // Without input Spawn connects /dev/null and returns -1 for in_fd, so there is no descriptor to
  // keep or close.
  without_stdin.stdin_bytes.reset();
  int in_fd = -1;
  pid_ = Spawn(program, args, without_stdin, &in_fd, &out_fd_, &err_fd_);
}

BackgroundProcess::~BackgroundProcess() {
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    // Waiting after the kill closes the pipes and reaps the child, so no zombie stays behind.
    Wait();
  }
}

void BackgroundProcess::Signal(int signal_number) const {
  if (pid_ > 0 && !waited_) kill(pid_, signal_number);
}

ProcessResult BackgroundProcess::Wait() {
  if (!waited_ && pid_ > 0) {
    // The timeout counts from this call, not from the start of the program. Until then a child
    // that fills a pipe blocks.
    Collect(pid_, -1, "", out_fd_, err_fd_, timeout_seconds_, &result_);
    // Later calls return the stored result, and Signal stops using a pid that may by now belong to
    // another process.
    waited_ = true;
  }
  return result_;
}

bool HasEnded(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(stat_file, stat)) return true;
  // The state follows the command name, which is in parentheses and may hold any character.
  const size_t close_paren = stat.rfind(')');
  // The state letter stands two places after the last ")": in "12 (a) b) Z 1" that is the Z,
  // although the name holds a parenthesis too.
  return close_paren == std::string::npos || close_paren + 2 >= stat.size() || stat[close_paren + 2] == 'Z';
}

// Signal numbers start at 1 and bits at 0: SIGTERM, 15, gives 1 << 14, or 0x4000. Valid for 1 to
// 64.
uint64_t SignalBit(int signal_number) { return uint64_t{1} << (signal_number - 1); }

std::optional<uint64_t> SignalMask(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The match must begin the line and include the colon. stoull skips the tab before the digits.
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  }
  return std::nullopt;
}

bool CatchesSignal(pid_t pid, int signal_number) {
  const std::optional<uint64_t> caught = SignalMask(pid, "SigCgt");
  return caught && (*caught & SignalBit(signal_number)) != 0;
}

bool WaitCatchingSignal(pid_t pid, int signal_number, double timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  // The HasEnded test gives up early on a process that can no longer install a handler.
  while (std::chrono::steady_clock::now() < deadline && !HasEnded(pid)) {
    if (CatchesSignal(pid, signal_number)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

bool WaitInSyscall(pid_t pid, std::initializer_list<long> numbers, long first_arg, double timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string arg;
    if (!(in >> number >> arg)) {
      // "running" (no number) or gone.
      if (HasEnded(pid)) return false;
    } else {
      for (long n : numbers) {
        // The argument is printed in hexadecimal: "0 0x3 ..." is call 0 with first argument 3. A
        // negative first_arg accepts whatever argument is there.
        if (n == number && (first_arg < 0 || std::stol(arg, nullptr, 16) == first_arg)) return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace testing_support
