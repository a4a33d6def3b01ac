// A stand-in filter for the end-to-end benchmark: runs the real filter and logs its CPU time.
//
// Usage: filter_cpu_probe LOG FILTER ARGV0 ARG... runs FILTER with ARGV0 as its argv[0] (the
// queue name, as the scheduler gives it to a compiled filter) and the ARGs, with the probe's own
// standard streams and environment. When the filter ends, the probe appends one line to LOG:
//   pid=P wall_us=W user_us=U sys_us=S maxrss_kb=M status=X
// taken from wait4(2), so user and system time are the filter's own (microsecond resolution),
// whatever happened to it. SIGTERM and SIGINT are passed on to the filter, so a cancel still
// reaches it. The probe exits with the filter's status (a signal ending counts as 0, as the
// scheduler treats it).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_child_pid = 0;

// Passes a cancel signal on to the filter.
void ForwardSignal(int signal_number) {
  if (g_child_pid > 0) kill(g_child_pid, signal_number);
}

// Microseconds of a timeval.
long long Microseconds(const timeval& value) {
  return static_cast<long long>(value.tv_sec) * 1000000 + value.tv_usec;
}

// Microseconds of the monotonic clock.
long long MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

// Runs the filter, waits for it and logs its resource use; returns the filter's exit status.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s LOG FILTER ARGV0 [ARG...]\n", argv[0]);
    return 2;
  }
  const char* log_path = argv[1];
  const char* filter = argv[2];
  std::vector<char*> filter_argv(argv + 3, argv + argc);
  filter_argv.push_back(nullptr);

  struct sigaction forward {};
  forward.sa_handler = ForwardSignal;
  sigemptyset(&forward.sa_mask);
  sigaction(SIGTERM, &forward, nullptr);
  sigaction(SIGINT, &forward, nullptr);

  const long long start = MonotonicMicroseconds();
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "filter_cpu_probe: fork: %s\n", std::strerror(errno));
    return 1;
  }
  if (child == 0) {
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    execv(filter, filter_argv.data());
    std::fprintf(stderr, "filter_cpu_probe: cannot run %s: %s\n", filter, std::strerror(errno));
    _exit(127);
  }
  g_child_pid = child;

  int status = 0;
  rusage usage{};
  pid_t done = -1;
  do {
    done = wait4(child, &status, 0, &usage);
  } while (done < 0 && errno == EINTR);
  const long long wall = MonotonicMicroseconds() - start;
  if (done != child) {
    std::fprintf(stderr, "filter_cpu_probe: wait4: %s\n", std::strerror(errno));
    return 1;
  }

  const std::string line = "pid=" + std::to_string(child) + " wall_us=" + std::to_string(wall) +
                           " user_us=" + std::to_string(Microseconds(usage.ru_utime)) +
                           " sys_us=" + std::to_string(Microseconds(usage.ru_stime)) +
                           " maxrss_kb=" + std::to_string(usage.ru_maxrss) +
                           " status=" + std::to_string(status) + "\n";
  const int log = open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (log < 0 || write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::fprintf(stderr, "filter_cpu_probe: cannot append to %s: %s\n", log_path, std::strerror(errno));
  }
  if (log >= 0) close(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}
