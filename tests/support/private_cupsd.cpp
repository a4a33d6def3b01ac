// A private CUPS scheduler for tests: configuration, start, readiness, queues, jobs and stop.
#include "support/private_cupsd.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/loopback_port.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

// Absolute paths, so PATH plays no part in which programs run. Start checks the first two before
// it makes anything.
constexpr char kCupsd[] = "/usr/sbin/cupsd";
constexpr char kCupsExec[] = "/usr/lib/cups/daemon/cups-exec";
constexpr char kLp[] = "/usr/bin/lp";
constexpr char kLpstat[] = "/usr/bin/lpstat";
constexpr char kLpadmin[] = "/usr/sbin/lpadmin";
constexpr char kCancel[] = "/usr/bin/cancel";

// Makes directory path with exactly mode (whatever the umask); false when it cannot.
bool MakeDirectory(const std::string& path, mode_t mode) {
  // mkdir takes the umask's bits away from mode (0755 under umask 0077 gives 0700), so the chmod
  // below sets it again. A directory that is already there is accepted and gets the mode too.
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
  return chmod(path.c_str(), mode) == 0;
}

// Writes text to path; false when it cannot.
bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows in
  // good().
  out.close();
  return out.good();
}

// The job ID in lp's "request id is QUEUE-ID (1 file(s))", or -1.
int JobIdFromLpOutput(const std::string& out) {
  // For "request id is fax-1-37 (1 file(s))" the request is "fax-1-37" and the result 37.
  const std::string marker = "request id is ";
  size_t start = out.find(marker);
  if (start == std::string::npos) return -1;
  start += marker.size();
  size_t end = out.find_first_of(" \n", start);
  std::string request = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // The last dash is the one before the ID, since a queue name may hold dashes itself.
  size_t dash = request.rfind('-');
  if (dash == std::string::npos || dash + 1 >= request.size()) return -1;
  char* tail = nullptr;
  long id = std::strtol(request.c_str() + dash + 1, &tail, 10);
  // The number must reach the end of the request, so "fax-12x" gives -1, and so does an ID of 0.
  if (tail == nullptr || *tail != '\0' || id <= 0) return -1;
  return static_cast<int>(id);
}

// One job as "lpstat -l -o" lists it.
struct ListedJob {
  bool found = false;
  std::string alerts;
};

// Finds job_id in the output of "lpstat -l -o": a line "QUEUE-ID user size date" followed by
// indented detail lines, one of them "Alerts: reasons".
ListedJob FindListedJob(const std::string& listing, int job_id) {
  ListedJob job;
  std::istringstream lines(listing);
  std::string line;
  bool inside = false;
  // The dash belongs to the suffix: job 7 looks for "-7", which "fax-17" does not end with.
  const std::string suffix = "-" + std::to_string(job_id);
  while (std::getline(lines, line)) {
    // A line that is not indented starts another job, so inside says whether the indented lines
    // after it belong to job_id.
    if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
      std::string request = line.substr(0, line.find_first_of(" \t"));
      // Asking for more than the suffix means the queue name is not empty, and keeps the
      // subtraction below from wrapping around.
      inside = request.size() > suffix.size() &&
               request.compare(request.size() - suffix.size(), suffix.size(), suffix) == 0;
      if (inside) job.found = true;
      continue;
    }
    size_t at = line.find("Alerts:");
    if (inside && at != std::string::npos) {
      // 7 is the length of "Alerts:". The blanks after it are dropped, and a line with nothing
      // else gives an empty text.
      job.alerts = line.substr(at + 7);
      size_t first = job.alerts.find_first_not_of(" \t");
      job.alerts = first == std::string::npos ? "" : job.alerts.substr(first);
    }
  }
  return job;
}

// Sleeps a short while between two polls.
void PollPause() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

}  // namespace

void WithCupsEnvironment(const std::map<std::string, std::string>& variables,
                         const std::function<void()>& body) {
  // The values from before the call; nullopt marks a variable that was not set, which is unset
  // again at the end rather than left empty.
  std::map<std::string, std::optional<std::string>> saved;
  for (const auto& [name, value] : variables) {
    const char* old = std::getenv(name.c_str());
    saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    setenv(name.c_str(), value.c_str(), 1);
  }
  // libcups keeps its client settings per thread, so a new thread reads the variables set above
  // instead of what the calling thread has cached. The join comes before the restoring, so body
  // sees them throughout. An exception must not leave body, as it would end the whole process.
  std::thread worker(body);
  worker.join();
  for (const auto& [name, value] : saved) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

PrivateCupsd::~PrivateCupsd() {
  // The scheduler must be gone before its tree is removed, or it could still write there. Errors
  // in the removal are dropped, since a destructor should not throw.
  Stop();
  if (!base_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
}

// Makes BASE and its configuration, checks it, starts the scheduler and waits until it answers.
::testing::AssertionResult PrivateCupsd::Start(const std::string& filter_program, bool listen_tcp) {
  if (running()) return ::testing::AssertionFailure() << "the private cupsd is already running";
  if (access(kCupsd, X_OK) != 0 || access(kCupsExec, X_OK) != 0) {
    return ::testing::AssertionFailure()
           << "cupsd or cups-exec is not installed (packages cups-daemon, cups-client)";
  }
  // The socket path must stay under 108 bytes, so BASE lives in /tmp whatever TMPDIR says.
  char pattern[] = "/tmp/cfd-XXXXXX";
  // mkdtemp puts the chosen name into pattern itself, so that has to be a writable array and not a
  // literal.
  if (mkdtemp(pattern) == nullptr)
    return ::testing::AssertionFailure() << "mkdtemp: " << std::strerror(errno);
  base_ = pattern;
  // mkdtemp makes the directory 0700; filters that run as lp under a root scheduler could not
  // reach anything below it.
  if (chmod(base_.c_str(), 0755) != 0) return ::testing::AssertionFailure() << "chmod " << base_;
  if (listen_tcp) {
    // The port has to be known before WriteConfiguration, which writes the TCP Listen line only
    // for a port other than 0.
    tcp_port_ = FreeLoopbackPort();
    if (tcp_port_ == 0) return ::testing::AssertionFailure() << "no free TCP port on 127.0.0.1";
  }
  ::testing::AssertionResult written = WriteConfiguration();
  if (!written) return written;
  // Comes after WriteConfiguration, which makes the directory tree. With an empty filter_program
  // none is installed here, and InstallFilter can be called later.
  if (!filter_program.empty()) {
    ::testing::AssertionResult installed = InstallFilter(filter_program);
    if (!installed) return installed;
  }
  // With -t cupsd only checks the files and exits, so a configuration error is reported here with
  // its message and not as a failed start.
  ProcessOptions options;
  options.timeout_seconds = 60;
  ProcessResult check = RunProcess(
      kCupsd, {"-t", "-c", ServerRoot() + "/cupsd.conf", "-s", ServerRoot() + "/cups-files.conf"}, options);
  if (check.exit_status != 0) {
    return ::testing::AssertionFailure() << "cupsd -t refused the configuration:\n" << check.out << check.err;
  }
  return Launch();
}

// Writes the directory tree, cupsd.conf and cups-files.conf under BASE.
::testing::AssertionResult PrivateCupsd::WriteConfiguration() {
  // Parents stand before their children, because MakeDirectory makes one level at a time.
  const char* directories[] = {"/etc",   "/etc/ppd",   "/bin", "/bin/filter", "/bin/daemon", "/bin/backend",
                               "/spool", "/spool/tmp", "/log", "/cache",      "/state",      "/jobs"};
  for (const char* directory : directories) {
    if (!MakeDirectory(base_ + directory, 0755)) {
      return ::testing::AssertionFailure()
             << "cannot make " << base_ + directory << ": " << std::strerror(errno);
    }
  }
  // ServerBin points at BASE/bin, and the scheduler looks there for daemon/cups-exec to start its
  // filters with.
  if (symlink(kCupsExec, (base_ + "/bin/daemon/cups-exec").c_str()) != 0) {
    return ::testing::AssertionFailure() << "cannot link cups-exec: " << std::strerror(errno);
  }

  std::string listen = "Listen " + SocketPath() + "\n";
  if (tcp_port_ != 0) listen += "Listen 127.0.0.1:" + std::to_string(tcp_port_) + "\n";
  // Every operation is allowed without authentication, so lpadmin, lp and cancel run without a
  // password prompt.
  std::string cupsd_conf = listen +
                           "Browsing No\n"
                           "WebInterface No\n"
                           "DefaultAuthType None\n"
                           "JobKillDelay 5\n"
                           "LogLevel warn\n"
                           "<Location />\n"
                           "  Order allow,deny\n"
                           "  Allow all\n"
                           "</Location>\n"
                           "<Policy default>\n"
                           "  <Limit All>\n"
                           "    Order deny,allow\n"
                           "    Allow all\n"
                           "  </Limit>\n"
                           "</Policy>\n";

  // As root the scheduler runs filters as lp; it refuses User root and wants Group and
  // SystemGroup to differ. As a normal user it runs everything as that user.
  std::string identity;
  if (geteuid() == 0) {
    identity = "User lp\nGroup lp\nSystemGroup root\n";
  } else {
    // SystemGroup takes a group name, so the numeric ID has to be looked up. The name is copied at
    // once, since getgrgid returns storage that a later call may overwrite.
    group* own = getgrgid(getegid());
    if (own == nullptr) return ::testing::AssertionFailure() << "no name for group " << getegid();
    identity = std::string("SystemGroup ") + own->gr_name + "\n";
  }
  // What the scheduler writes goes under BASE, apart from a system scheduler's files; DataDir is
  // the installed one. FileDevice Yes allows queues with file: device URIs.
  std::string files_conf = identity + "ServerRoot " + ServerRoot() +
                           "\n"
                           "ServerBin " +
                           base_ +
                           "/bin\n"
                           "DataDir /usr/share/cups\n"
                           "RequestRoot " +
                           base_ +
                           "/spool\n"
                           "TempDir " +
                           base_ +
                           "/spool/tmp\n"
                           "StateDir " +
                           base_ +
                           "/state\n"
                           "CacheDir " +
                           base_ +
                           "/cache\n"
                           "Printcap " +
                           ServerRoot() +
                           "/printcap\n"
                           "AccessLog " +
                           base_ +
                           "/log/access_log\n"
                           "ErrorLog " +
                           base_ +
                           "/log/error_log\n"
                           "PageLog " +
                           base_ +
                           "/log/page_log\n"
                           "FileDevice Yes\n";
  if (!WriteText(ServerRoot() + "/cupsd.conf", cupsd_conf) ||
      !WriteText(ServerRoot() + "/cups-files.conf", files_conf)) {
    return ::testing::AssertionFailure() << "cannot write the configuration under " << ServerRoot();
  }
  return ::testing::AssertionSuccess();
}

// Starts cupsd -f with its output in BASE/log/cupsd.out and waits until lpstat -r answers.
::testing::AssertionResult PrivateCupsd::Launch() {
  // The strings are built before the fork, so the child need not allocate memory: another thread
  // of the test may have held the allocator's lock at that moment.
  std::string conf = ServerRoot() + "/cupsd.conf";
  std::string files = ServerRoot() + "/cups-files.conf";
  std::string output = base_ + "/log/cupsd.out";
  pid_t child = fork();
  if (child < 0) return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
  if (child == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    int out_fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 means the output could not be set up, 127 below that cupsd could not be run. The start
    // failure prints the raw wait status, where 127 shows as 32512 (127 * 256).
    if (null_fd < 0 || out_fd < 0) _exit(126);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(out_fd, 2);
    // After the dup2 calls only 0 to 2 are needed. Closing the rest keeps the scheduler from
    // holding the test's own pipes, sockets or locks open.
    close_range(3, ~0U, 0);
    // An ignored signal stays ignored across exec, so a test process that ignores SIGPIPE would
    // pass that on to cupsd.
    signal(SIGPIPE, SIG_DFL);
    // With -f cupsd stays in the foreground, so the forked child remains the scheduler and pid_ is
    // the process that Stop has to signal.
    execl(kCupsd, kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_ = child;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // The child is reaped by this call, so pid_ is cleared: Stop must not signal a number the
    // system may give to another process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return ::testing::AssertionFailure() << "cupsd ended at start (status " << status << "):\n"
                                           << ReadFileIfPresent(output).value_or("") << ErrorLog();
    }
    // The text is checked as well as the status; "scheduler is not running" does not contain it.
    // RunClient's C locale keeps the answer in English.
    ClientResult ready = RunClient(kLpstat, {"-r"});
    if (ready.exit_status == 0 && ready.out.find("scheduler is running") != std::string::npos) {
      return ::testing::AssertionSuccess();
    }
    PollPause();
  }
  // Stopping first leaves no process behind and lets the logs below include what cupsd wrote while
  // it ended.
  Stop();
  return ::testing::AssertionFailure() << "cupsd did not answer within 30 s:\n"
                                       << ReadFileIfPresent(output).value_or("") << ErrorLog();
}

// Ends the scheduler started here: SIGTERM, up to 15 s for it to exit, then SIGKILL.
void PrivateCupsd::Stop() {
  // Makes a second Stop harmless, as when the destructor follows a failed start. It also keeps -1
  // from kill, where it would mean every process the test may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, so that counts as ended too.
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
      pid_ = -1;
      return;
    }
    PollPause();
  }
  kill(pid_, SIGKILL);
  // SIGKILL cannot be caught, so this wait needs no deadline; it is repeated only when a signal
  // interrupts it.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// Copies program into the filter directory under name (through a temporary name, so a running
// filter is never overwritten in place), with the ownership and mode the scheduler accepts.
::testing::AssertionResult PrivateCupsd::InstallFilter(const std::string& program, const std::string& name) {
  if (base_.empty()) return ::testing::AssertionFailure() << "InstallFilter before Start";
  std::string target = FilterDirectory() + "/" + name;
  // In the same directory as the target, so the rename below stays within one file system and
  // replaces the old file in one step.
  std::string temporary = FilterDirectory() + "/." + name + ".new";
  std::error_code error;
  std::filesystem::copy_file(program, temporary, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return ::testing::AssertionFailure() << "cannot copy " << program << ": " << error.message();
  // Only root needs the chown; a normal user's copy already belongs to the user the scheduler runs
  // as.
  if (geteuid() == 0 && chown(temporary.c_str(), 0, 0) != 0) {
    return ::testing::AssertionFailure() << "chown " << temporary << ": " << std::strerror(errno);
  }
  // The mode is set before the rename, so the final name never stands for a program that is not
  // ready to run.
  if (chmod(temporary.c_str(), 0755) != 0 || rename(temporary.c_str(), target.c_str()) != 0) {
    return ::testing::AssertionFailure() << "cannot install " << target << ": " << std::strerror(errno);
  }
  return ::testing::AssertionSuccess();
}

// Creates and enables queue with ppd_path as its PPD and device_uri as its device.
::testing::AssertionResult PrivateCupsd::CreateQueue(const std::string& queue, const std::string& ppd_path,
                                                     const std::string& device_uri) {
  // The place of -E matters: after -p it enables the queue and lets it accept jobs, before -p it
  // would ask for an encrypted connection.
  ClientResult result = RunClient(kLpadmin, {"-p", queue, "-E", "-v", device_uri, "-P", ppd_path});
  if (result.exit_status != 0) {
    return ::testing::AssertionFailure()
           << "lpadmin for " << queue << " failed: " << result.out << result.err << ErrorLog();
  }
  return ::testing::AssertionSuccess();
}

int PrivateCupsd::SubmitCommandFile(const std::string& queue, const std::string& text) {
  // The counter goes up before each use, giving job-1, job-2 and so on, so a later submission does
  // not overwrite an earlier one's file.
  std::string path = base_ + "/jobs/job-" + std::to_string(++files_written_);
  if (!WriteText(path, text)) {
    ADD_FAILURE() << "cannot write " << path;
    return -1;
  }
  chmod(path.c_str(), 0644);
  return SubmitAndParse(queue, path);
}

// Runs lp -d queue path and reads the job ID from its answer; -1 with a test failure.
int PrivateCupsd::SubmitAndParse(const std::string& queue, const std::string& path) {
  ClientResult result = RunClient(kLp, {"-d", queue, path});
  // The answer is parsed only when lp succeeded. A failed lp and an answer without a job ID both
  // end as -1, with lp's output in the test failure.
  int job_id = result.exit_status == 0 ? JobIdFromLpOutput(result.out) : -1;
  if (job_id < 0)
    ADD_FAILURE() << "lp -d " << queue << " " << path << " failed: " << result.out << result.err;
  return job_id;
}

bool PrivateCupsd::CancelJob(int job_id) {
  // True says only that the cancel command succeeded. The job's filter may still be running;
  // WaitForJob and WaitForFiltersToEnd tell when things have ended.
  return RunClient(kCancel, {std::to_string(job_id)}).exit_status == 0;
}

// Polls lpstat: a job listed among the not-completed ones runs, waits or has stopped with an
// error; one listed among the completed ones has ended (completed, cancelled or aborted).
JobEnd PrivateCupsd::WaitForJob(int job_id, double timeout_seconds) {
  JobEnd end;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  // Polls in a row that found the job in neither list; a sighting among the open jobs sets it back
  // to 0.
  int unknown = 0;
  // The deadline is looked at only between polls, so a slow lpstat can carry the wait past
  // timeout_seconds.
  while (std::chrono::steady_clock::now() < deadline) {
    // The open jobs are asked for first. A job that ends between the two calls is then found among
    // the completed ones; in the other order it could be missed in both.
    ListedJob open = FindListedJob(RunClient(kLpstat, {"-W", "not-completed", "-l", "-o"}).out, job_id);
    if (open.found) {
      unknown = 0;
      // A job stopped by an error stays among the open ones, so without this test the loop would
      // run until the deadline.
      if (open.alerts.find("job-completed-with-errors") != std::string::npos ||
          open.alerts.find("job-stopped") != std::string::npos) {
        end.ended = true;
        end.stopped = true;
        end.alerts = open.alerts;
        return end;
      }
    } else {
      ListedJob done = FindListedJob(RunClient(kLpstat, {"-W", "completed", "-l", "-o"}).out, job_id);
      if (done.found) {
        end.ended = true;
        end.alerts = done.alerts;
        return end;
      }
      // One miss is not taken as proof. After three in a row the wait is given up early, with
      // ended not set and the reason in alerts.
      if (++unknown >= 3) {
        end.alerts = "no such job";
        return end;
      }
    }
    PollPause();
  }
  // A timeout does not set ended either, so alerts is what tells it from an unknown job.
  end.alerts = "still not ended after the wait";
  return end;
}

bool PrivateCupsd::WaitForFiltersToEnd(double timeout_seconds) const {
  // The slash at the end keeps a directory whose name merely begins the same way from matching.
  const std::string prefix = FilterDirectory() + "/";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  // The deadline is checked after the scan, so even a timeout of 0 looks once.
  for (;;) {
    bool running = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename();
      // Only the entries of /proc named by a number are processes.
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code unreadable;
      // The exe link names the program a process runs. One that cannot be read, as when the
      // process has just ended, is passed over. A filter replaced while running still matches,
      // because Linux only adds " (deleted)" behind the path.
      const std::string program = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
      if (!unreadable && program.rfind(prefix, 0) == 0) {
        running = true;
        break;
      }
    }
    if (!running) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    PollPause();
  }
}

std::map<std::string, std::optional<std::string>> PrivateCupsd::ClientEnv() const {
  // A CUPS_SERVER that begins with a slash is taken as a domain socket, so clients reach this
  // scheduler whether or not it listens on TCP.
  return {{"CUPS_SERVER", SocketPath()}, {"CUPS_SERVERROOT", ServerRoot()}};
}

std::string PrivateCupsd::TcpServer() const {
  // Empty when Start was not asked to listen on TCP.
  return tcp_port_ == 0 ? std::string() : "127.0.0.1:" + std::to_string(tcp_port_);
}

std::string PrivateCupsd::QueuePpdPath(const std::string& queue) const {
  // The scheduler keeps its own copy of each queue's PPD here, so this is not the file that was
  // given to CreateQueue.
  return ServerRoot() + "/ppd/" + queue + ".ppd";
}

std::string PrivateCupsd::ErrorLog() const {
  // Gives an empty text before Start or while there is no log. The log can still be read after
  // Stop, as the tree stays until the destructor.
  return base_.empty() ? std::string() : ReadFileIfPresent(base_ + "/log/error_log").value_or("");
}

std::string PrivateCupsd::CommandFileText(const std::string& directives) {
  // CUPS recognises a command file by this first line. It also means text is never empty, so
  // back() is valid for empty directives; a newline is added only where the last line lacks one.
  std::string text = "#CUPS-COMMAND\n" + directives;
  if (text.back() != '\n') text += '\n';
  return text;
}

// Runs a client program against this scheduler, in the C locale so its answers can be parsed.
PrivateCupsd::ClientResult PrivateCupsd::RunClient(const std::string& program,
                                                   const std::vector<std::string>& args) const {
  ProcessOptions options;
  options.env = ClientEnv();
  // Set after ClientEnv has filled the map, since that assignment replaces all of it.
  // JobIdFromLpOutput, FindListedJob and Launch look for the English wording.
  options.env["LC_ALL"] = "C";
  options.env["LANG"] = "C";
  options.timeout_seconds = 60;
  ProcessResult result = RunProcess(program, args, options);
  return {result.exit_status, result.out, result.err};
}

}  // namespace testing_support
