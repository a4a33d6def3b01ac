// The password of a CardDAV pull, read from a file, the environment or the terminal.
#include "faxbook/password_input.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_descriptor.h"

namespace faxbook {
namespace {

// Reads from fd (of path, empty for standard input and the terminal) up to the first newline (or
// the end), at most kMaxPasswordLength bytes; the read's Error, or kOutOfRange when the line is
// longer.
platform::Result<std::string> ReadLine(int fd, const std::string& path) {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return platform::SystemError("read", path, errno);
    if (got == 0 || c == '\n') break;
    if (line.size() == kMaxPasswordLength) {
      explicit_bzero(line.data(), line.size());
      return platform::MakeError(
          platform::ErrorKind::kOutOfRange, "read", path,
          "holds a password longer than " + std::to_string(kMaxPasswordLength) + " bytes");
    }
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The first line of the password file at path, or of standard input for "-".
platform::Result<std::string> FromFile(const std::string& path) {
  if (path == "-") return ReadLine(STDIN_FILENO, "");
  const platform::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return platform::SystemError("open", path, errno);
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return platform::SystemError("examine", path, errno);
  if (S_ISDIR(info.st_mode)) return platform::NotRegularFileError("open", path, info.st_mode);
  // Pipes and the like (a shell's <(...)) have no mode worth checking; a file on disk must be private.
  if (S_ISREG(info.st_mode) && (info.st_mode & 066) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return platform::MakeError(platform::ErrorKind::kNotPrivate, "open", path,
                               std::string("can be read or written by other users (mode ") + mode + ")");
  }
  return ReadLine(fd.get(), path);
}

// The terminal whose echo is off while the password is typed, for the signal handler.
int g_echo_off_fd = -1;
// A signal handler gets no object, so the saved mode and descriptor are globals. There is one set
// of them, so only one EchoOff may exist at a time.
termios g_saved_mode{};

void RestoreEchoAndDie(int signal_number) {
  if (g_echo_off_fd >= 0) tcsetattr(g_echo_off_fd, TCSAFLUSH, &g_saved_mode);
  // The newline the echo swallowed, if it can be written (a handler has no one to tell otherwise).
  [[maybe_unused]] const ssize_t written = write(g_echo_off_fd, "\n", 1);
  (void)signal(signal_number, SIG_DFL);
  (void)raise(signal_number);
}

// Turns the terminal's echo off for its lifetime, and on for good when a signal ends the process.
class EchoOff {
 public:
  explicit EchoOff(int fd) {
    // On failure g_echo_off_fd stays -1, which tells the destructor that there is nothing to undo.
    if (tcgetattr(fd, &g_saved_mode) != 0) return;
    termios quiet = g_saved_mode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Still echoes the newline that ends the password, so later output starts on a line of its
    // own.
    quiet.c_lflag |= ECHONL;
    // Mode and descriptor are stored before the handlers are installed, and the handlers before
    // echo goes off; a signal at any point after that finds what it needs to restore the terminal.
    g_echo_off_fd = fd;
    for (const int signal_number : kSignals) {
      struct sigaction action {};
      action.sa_handler = RestoreEchoAndDie;
      sigemptyset(&action.sa_mask);
      sigaction(signal_number, &action, &previous_[Index(signal_number)]);
    }
    // TCSAFLUSH also discards input typed before the prompt, so it cannot end up in the password.
    active_ = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (g_echo_off_fd < 0) return;
    // Echo comes back before the old handlers do, so a signal in between still meets the handler
    // that restores it.
    if (active_) tcsetattr(g_echo_off_fd, TCSAFLUSH, &g_saved_mode);
    for (const int signal_number : kSignals)
      sigaction(signal_number, &previous_[Index(signal_number)], nullptr);
    g_echo_off_fd = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  bool active() const { return active_; }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  // Maps a signal to its slot in previous_, for instance SIGHUP to 2. The final 0 is not reached,
  // as both callers pass elements of kSignals.
  static size_t Index(int signal_number) {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      if (kSignals[i] == signal_number) return i;
    }
    return 0;
  }
  struct sigaction previous_[std::size(kSignals)]{};
  bool active_ = false;
};

// The line typed at terminal after prompt, with echo off; the Error of its open ("open"; ENOTTY
// for a file that is no terminal), of the echo's change or of the read.
platform::Result<std::string> FromTerminal(const std::string& terminal, const std::string& prompt) {
  const platform::FileDescriptor fd(open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return platform::SystemError("open", terminal, errno);
  if (isatty(fd.get()) == 0) return platform::SystemError("open", terminal, ENOTTY);
  const EchoOff echo_off(fd.get());
  if (!echo_off.active()) return platform::SystemError("turn off the echo of", "", errno);
  // The prompt is a courtesy: the password is read whether or not it could be shown.
  [[maybe_unused]] const ssize_t written = write(fd.get(), prompt.data(), prompt.size());
  return ReadLine(fd.get(), "");
}

}  // namespace

platform::Result<std::string> ReadPassword(const PasswordSources& sources) {
  platform::Result<std::string> password = std::string();
  if (sources.file) {
    password = FromFile(*sources.file);
  } else if (sources.variable) {
    password = *sources.variable;
  } else {
    password = FromTerminal(sources.terminal, sources.prompt);
  }
  if (password && password->empty()) {
    const std::string path = sources.file && *sources.file != "-" ? *sources.file : std::string();
    return platform::MakeError(platform::ErrorKind::kMalformed, "read", path,
                               sources.file ? "holds no password" : "is empty");
  }
  return password;
}

std::string PasswordErrorText(const PasswordSources& sources, const platform::Error& error) {
  if (sources.file && *sources.file == "-") return platform::Describe(error, "standard input");
  if (sources.file) {
    std::string text = platform::Describe(error, "the password file");
    if (error.kind == platform::ErrorKind::kNotPrivate) {
      text += "; make it private with 'chmod 600 " + error.path + "'";
    }
    return text;
  }
  if (sources.variable) return platform::Describe(error, "FAXBOOK_PASSWORD");
  if (error.kind == platform::ErrorKind::kMalformed) return "no password was typed";
  if (error.step == "open") {
    return "no password: give --password-file FILE or set FAXBOOK_PASSWORD (there is no terminal to ask "
           "on: " +
           platform::Describe(error) + ")";
  }
  std::string text = platform::Describe(error, "the terminal");
  if (error.step != "read") text += ", so the password cannot be asked for";
  return text;
}

}  // namespace faxbook
