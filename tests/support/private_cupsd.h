// A private CUPS scheduler for tests: its own configuration, socket, filter directory and queues.
//
// The scheduler listens on a domain socket under a fresh directory BASE (/tmp/cfd-XXXXXX) and keeps
// its whole state there: BASE/etc (ServerRoot, with ppd/QUEUE.ppd for each queue), BASE/bin
// (ServerBin, with filter/commandFilter), BASE/spool, BASE/log. Clients reach it with ClientEnv().
// Run as root, filters run as user lp; run as a normal user, filters run as that user.
//
// The scheduler puts the keywords of a job's "PPD:" messages into the queue's PPD only when the
// job ends, so read QueuePpdPath() after WaitForJob().
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// How a job ended, as the scheduler reports it.
struct JobEnd {
  bool ended = false;    // false when the job had not ended when the wait gave up
  bool stopped = false;  // the job stopped with an error (a filter exited non-zero); it stays queued
  std::string alerts;    // the job's state reasons as lpstat shows them
};

// Runs body on a fresh thread with the given variables set in the process environment, then
// restores them. libcups takes CUPS_SERVER, CUPS_SERVERROOT (and more) into per-thread state on a
// thread's first call, so an in-process libcups call sees values set later only on a new thread.
void WithCupsEnvironment(const std::map<std::string, std::string>& variables,
                         const std::function<void()>& body);

class PrivateCupsd {
 public:
  PrivateCupsd() = default;
  // Stops the scheduler (if it runs) and removes BASE.
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  // Makes BASE, writes the configuration, installs filter_program (when not empty) as
  // ServerBin/filter/commandFilter, checks the configuration with cupsd -t, starts cupsd -f and
  // waits until it answers. With listen_tcp the scheduler also listens on 127.0.0.1 at a free
  // port (TcpServer()). Failure explains what went wrong (with the scheduler's error log).
  ::testing::AssertionResult Start(const std::string& filter_program = "", bool listen_tcp = false);
  // Stops the scheduler it started: SIGTERM, a bounded wait, then SIGKILL. Idempotent.
  void Stop();
  bool running() const { return pid_ > 0; }

  // Copies program to ServerBin/filter/NAME, root-owned and mode 0755 when running as root.
  ::testing::AssertionResult InstallFilter(const std::string& program,
                                           const std::string& name = "commandFilter");
  // lpadmin -p queue -E -v device_uri -P ppd_path. With "file:PATH" the job's output goes to PATH.
  ::testing::AssertionResult CreateQueue(const std::string& queue, const std::string& ppd_path,
                                         const std::string& device_uri = "file:/dev/null");

  // Writes text to a fresh file under BASE and submits it with lp -d queue; the job ID, or -1
  // (with a test failure). A command file starts with "#CUPS-COMMAND" (see CommandFileText).
  int SubmitCommandFile(const std::string& queue, const std::string& text);
  // Cancels a job (the scheduler sends SIGTERM to its filter); true when cancel succeeded.
  bool CancelJob(int job_id);
  // Polls the scheduler until the job has ended or stopped, at most timeout_seconds.
  JobEnd WaitForJob(int job_id, double timeout_seconds = 60);
  // Polls until no process runs a program of FilterDirectory() (a filter the scheduler started
  // may outlive its job's end by a moment); true once none does, false after timeout_seconds.
  bool WaitForFiltersToEnd(double timeout_seconds = 60) const;

  // The environment a client of this scheduler needs: CUPS_SERVER (the socket) and
  // CUPS_SERVERROOT (BASE/etc), in the form ProcessOptions::env takes.
  std::map<std::string, std::optional<std::string>> ClientEnv() const;
  const std::string& base() const { return base_; }
  std::string SocketPath() const { return base_ + "/cups.sock"; }
  // "127.0.0.1:PORT" when started with listen_tcp, else "". Through this address cupsGetPPD
  // fetches a real copy of a queue's PPD over HTTP (through the socket it only makes a symlink).
  std::string TcpServer() const;
  std::string ServerRoot() const { return base_ + "/etc"; }
  std::string FilterDirectory() const { return base_ + "/bin/filter"; }
  // BASE/etc/ppd/QUEUE.ppd, the queue's PPD as the scheduler keeps it.
  std::string QueuePpdPath(const std::string& queue) const;
  // The scheduler's error log (for failure messages).
  std::string ErrorLog() const;
  pid_t pid() const { return pid_; }

  // "#CUPS-COMMAND\n" followed by the given directive lines, each ended by a newline.
  static std::string CommandFileText(const std::string& directives);

 private:
  // Runs a client program (lpstat, lp, ...) against this scheduler with a bounded wait.
  struct ClientResult {
    int exit_status = -1;
    std::string out;
    std::string err;
  };
  ClientResult RunClient(const std::string& program, const std::vector<std::string>& args) const;
  ::testing::AssertionResult WriteConfiguration();
  ::testing::AssertionResult Launch();
  int SubmitAndParse(const std::string& queue, const std::string& path);

  std::string base_;
  pid_t pid_ = -1;
  int tcp_port_ = 0;
  int files_written_ = 0;
};

}  // namespace testing_support
