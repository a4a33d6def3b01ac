// Running a real program from a test: arguments, environment, standard input, captured output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exit_status = -1;  // exit code, or -1 when the process ended by a signal
  int term_signal = 0;   // the signal that ended it, or 0
  std::string out;       // everything written to standard output
  std::string err;       // everything written to standard error
};

struct ProcessOptions {
  // Extra or replaced environment variables; a value of nullopt removes the variable.
  std::map<std::string, std::optional<std::string>> env;
  // Bytes on standard input; when nullopt standard input is /dev/null.
  std::optional<std::string> stdin_bytes;
  // argv[0] as the program sees it, when it differs from the path (filters get the queue name).
  std::optional<std::string> argv0;
  // Kill the process (SIGKILL) after this many seconds; the test then fails.
  double timeout_seconds = 120;
};

// Runs program with args (not including argv[0]) and waits for it.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// A program started in the background; the owner waits for it (or kills it) when it ends.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                    const ProcessOptions& options = {});
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Sends a signal to the process.
  void Signal(int signal_number) const;
  // Waits for the end and collects its output.
  ProcessResult Wait();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  double timeout_seconds_;
  bool waited_ = false;
  ProcessResult result_;
};

// Whether the process has ended: a zombie not yet reaped, or gone.
bool HasEnded(pid_t pid);

// The bit of signal_number in the signal masks of /proc/PID/status.
uint64_t SignalBit(int signal_number);

// The hexadecimal mask named field ("SigCgt", "SigIgn", "SigBlk") of the process, or nullopt when
// it cannot be read.
std::optional<uint64_t> SignalMask(pid_t pid, const std::string& field);

// Whether the process has a handler installed for signal_number.
bool CatchesSignal(pid_t pid, int signal_number);

// Whether the process comes to catch signal_number (its handler installed) within timeout_seconds;
// false once it has ended. A bounded wait for a state, not a measurement.
bool WaitCatchingSignal(pid_t pid, int signal_number, double timeout_seconds = 60);

// Whether the process comes to sit in one of the system calls numbers (from <sys/syscall.h>) within
// timeout_seconds, with first_arg as the call's first argument unless first_arg is -1; false once
// it has ended. A bounded wait for a state, not a measurement.
bool WaitInSyscall(pid_t pid, std::initializer_list<long> numbers, long first_arg,
                   double timeout_seconds = 60);

}  // namespace testing_support
