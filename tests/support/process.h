// Running a real program from a test: arguments, environment, standard input, captured output.
#pragma once

#include <sys/types.h>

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

}  // namespace testing_support
