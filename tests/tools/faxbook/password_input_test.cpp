// Tests of the pull's password input: the file and its mode, the variable, and the terminal with
// its echo off while the password is typed.
#include "faxbook/password_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/file_descriptor.h"
#include "support/temp_dir.h"

namespace faxbook {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// A file: its first line is the password, if only its owner may read and write it.
TEST(PasswordInputTest, ReadsThePrivateFilesFirstLine) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string content;
    mode_t mode;
    std::optional<std::string> password;
    const char* reason;
  };
  const Case cases[] = {
      {"a line", "s3cret\nsecond line\n", 0600, "s3cret", ""},
      {"CRLF", "s3cret\r\n", 0400, "s3cret", ""},
      {"no newline", "pass word", 0600, "pass word", ""},
      {"group readable", "s3cret\n", 0640, std::nullopt, "(mode 0640); make it private with 'chmod 600 "},
      {"others readable", "s3cret\n", 0604, std::nullopt, "(mode 0604)"},
      {"group writable", "s3cret\n", 0620, std::nullopt, "(mode 0620)"},
      {"empty", "", 0600, std::nullopt, "holds no password"},
      {"empty line", "\nsecond\n", 0600, std::nullopt, "holds no password"},
      {"too long", std::string(kMaxPasswordLength + 1, 'x'), 0600, std::nullopt, "longer than 4096"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Path("password");
    WriteFile(path, c.content);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    PasswordSources sources;
    sources.file = path;
    sources.variable = "from-the-variable";  // the file comes first
    const platform::Result<std::string> password = ReadPassword(sources);
    const std::string error = password ? std::string() : PasswordErrorText(sources, password.error());
    EXPECT_EQ(password ? std::optional<std::string>(*password) : std::nullopt, c.password);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
  }
  PasswordSources missing;
  missing.file = dir.Path("none");
  const platform::Result<std::string> none = ReadPassword(missing);
  ASSERT_FALSE(none);
  EXPECT_EQ(PasswordErrorText(missing, none.error()),
            "cannot open the password file " + dir.Path("none") + ": No such file or directory");
}

TEST(PasswordInputTest, TakesTheVariableThenTheTerminal) {
  PasswordSources sources;
  sources.variable = "from-the-variable";
  sources.terminal = "/nonexistent/tty";
  EXPECT_EQ(ReadPassword(sources).value_or(""), "from-the-variable");
  // The sentence of each refusal, naming the cause of no terminal.
  const auto refusal = [&sources] {
    const platform::Result<std::string> password = ReadPassword(sources);
    return password ? std::string("a password") : PasswordErrorText(sources, password.error());
  };
  sources.variable = "";
  EXPECT_EQ(refusal(), "FAXBOOK_PASSWORD is empty");
  sources.variable.reset();
  EXPECT_EQ(refusal(),
            "no password: give --password-file FILE or set FAXBOOK_PASSWORD (there is no terminal to ask on: "
            "cannot open /nonexistent/tty: No such file or directory)");
  sources.terminal = "/dev/null";  // no terminal at all
  EXPECT_EQ(refusal(),
            "no password: give --password-file FILE or set FAXBOOK_PASSWORD (there is no terminal to ask on: "
            "cannot open /dev/null: Inappropriate ioctl for device)");
}

// On a terminal (a pseudo-terminal here), the prompt is shown, the typed password is not echoed,
// and the terminal's echo is on again afterwards.
TEST(PasswordInputTest, AsksOnTheTerminalWithEchoOff) {
  int master = -1;
  int slave = -1;
  char name[256] = "";
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  const platform::FileDescriptor master_fd(master);
  const platform::FileDescriptor slave_fd(slave);

  std::string shown;
  std::thread typist([&] {
    // Type only once the prompt is there: the echo is off by then.
    char buffer[256];
    while (shown.find("Password: ") == std::string::npos) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) return;
      shown.append(buffer, static_cast<size_t>(got));
    }
    const std::string typed = "typed-secret\n";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  });
  PasswordSources sources;
  sources.terminal = name;
  sources.prompt = "Password: ";
  const platform::Result<std::string> password = ReadPassword(sources);
  typist.join();
  EXPECT_EQ(password.value_or("(refused)"), "typed-secret");

  // What the terminal showed after the prompt: the newline (ECHONL), never the password.
  termios mode{};
  ASSERT_EQ(tcgetattr(slave, &mode), 0);
  EXPECT_NE(mode.c_lflag & ECHO, 0u);
  const int flags = fcntl(master, F_GETFL);
  ASSERT_EQ(fcntl(master, F_SETFL, flags | O_NONBLOCK), 0);
  char buffer[256];
  for (ssize_t got = 0; (got = read(master, buffer, sizeof buffer)) > 0;)
    shown.append(buffer, static_cast<size_t>(got));
  EXPECT_EQ(shown.find("typed-secret"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Password: "), std::string::npos) << shown;
}

}  // namespace
}  // namespace faxbook
