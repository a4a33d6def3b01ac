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

std::nullopt_t Refuse(std::string* error, const std::string& reason) {
  *error = reason;
  return std::nullopt;
}

// Reads from fd up to the first newline (or the end), at most kMaxPasswordLength bytes; nullopt
// with a reason when reading fails or the line is longer.
std::optional<std::string> ReadLine(int fd, const std::string& what, std::string* error) {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Refuse(error, "cannot read " + what + ": " + std::strerror(errno));
    if (got == 0 || c == '\n') break;
    if (line.size() == kMaxPasswordLength) {
      explicit_bzero(line.data(), line.size());
      return Refuse(error, "the password in " + what + " is longer than " +
                               std::to_string(kMaxPasswordLength) + " bytes");
    }
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> FromFile(const std::string& path, std::string* error) {
  if (path == "-") return ReadLine(STDIN_FILENO, "standard input", error);
  const platform::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0)
    return Refuse(error, "cannot open the password file " + path + ": " + std::strerror(errno));
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return Refuse(error, "cannot look at the password file " + path);
  if (S_ISDIR(info.st_mode)) return Refuse(error, "the password file " + path + " is a directory");
  // Pipes and the like (a shell's <(...)) have no mode worth checking; a file on disk must be private.
  if (S_ISREG(info.st_mode) && (info.st_mode & 066) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return Refuse(error, "the password file " + path + " can be read or written by other users (mode " +
                             mode + "); make it private with 'chmod 600 " + path + "'");
  }
  return ReadLine(fd.get(), "the password file " + path, error);
}

// The terminal whose echo is off while the password is typed, for the signal handler.
int g_echo_off_fd = -1;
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
    if (tcgetattr(fd, &g_saved_mode) != 0) return;
    termios quiet = g_saved_mode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    g_echo_off_fd = fd;
    for (const int signal_number : kSignals) {
      struct sigaction action {};
      action.sa_handler = RestoreEchoAndDie;
      sigemptyset(&action.sa_mask);
      sigaction(signal_number, &action, &previous_[Index(signal_number)]);
    }
    active_ = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (g_echo_off_fd < 0) return;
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
  static size_t Index(int signal_number) {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      if (kSignals[i] == signal_number) return i;
    }
    return 0;
  }
  struct sigaction previous_[std::size(kSignals)]{};
  bool active_ = false;
};

std::optional<std::string> FromTerminal(const std::string& terminal, const std::string& prompt,
                                        std::string* error) {
  const platform::FileDescriptor fd(open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0 || isatty(fd.get()) == 0) {
    return Refuse(
        error,
        "no password: give --password-file FILE or set FAXBOOK_PASSWORD (there is no terminal to ask "
        "on)");
  }
  const EchoOff echo_off(fd.get());
  if (!echo_off.active()) return Refuse(error, "cannot turn the terminal's echo off to ask for the password");
  // The prompt is a courtesy: the password is read whether or not it could be shown.
  [[maybe_unused]] const ssize_t written = write(fd.get(), prompt.data(), prompt.size());
  return ReadLine(fd.get(), "the terminal", error);
}

}  // namespace

std::optional<std::string> ReadPassword(const PasswordSources& sources, std::string* error) {
  std::optional<std::string> password;
  if (sources.file) {
    password = FromFile(*sources.file, error);
  } else if (sources.variable) {
    password = *sources.variable;
  } else {
    password = FromTerminal(sources.terminal, sources.prompt, error);
  }
  if (password && password->empty()) {
    return Refuse(error, sources.file       ? "the password file " + *sources.file + " holds no password"
                         : sources.variable ? "FAXBOOK_PASSWORD is empty"
                                            : "no password was typed");
  }
  return password;
}

}  // namespace faxbook
