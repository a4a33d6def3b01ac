// Each cause of an unusable file reaches the message faxbook prints: the real tool, run as root and
// (for a refused open) as a user without the right, on files broken in each way: the data file,
// the state file, the contacts file and the password file (the pull's cache: the pull tests).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "installed/fixed_paths.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "tools/faxbook/faxbook_suite.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::WriteFile;

const std::string kSourceDir = TEST_SOURCE_DIR;
const std::string kBinaryDir = TEST_BINARY_DIR;
constexpr char kSetpriv[] = "/usr/bin/setpriv";

// A data file's 256-byte header with LineSize line_size and an empty SyncTime, then payload.
std::string DataFile(uint32_t line_size, const std::string& payload) {
  std::string bytes(256, '\0');
  const uint32_t fields[] = {1, static_cast<uint32_t>(payload.size()), line_size};
  for (size_t field = 0; field < 3; ++field) {
    for (size_t i = 0; i < 4; ++i) bytes[field * 4 + i] = static_cast<char>(fields[field] >> (24 - 8 * i));
  }
  return bytes + payload;
}

// Makes path a file of size bytes that holds none (sparse).
void MakeSparse(const std::string& path, off_t size) {
  WriteFile(path, "");
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

class ErrorCausesE2e : public faxbook_test::FaxbookSuite {
 protected:
  void SetUp() override {
    FaxbookSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (geteuid() != 0) GTEST_SKIP() << "runs as root only: a refused open is shown as the user nobody";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    nobody_ = nobody->pw_uid;
    // The build tree may lie out of nobody's reach: faxbook (with faxbook-net, which it runs from
    // beside itself) is copied where everyone reaches it.
    reachable_ = files_.path();
    ASSERT_EQ(chmod(reachable_.c_str(), 0755), 0);
    faxbook_copy_ = reachable_ + "/faxbook";
    for (const char* program : {"faxbook", "faxbook-net"}) {
      const std::string copy = reachable_ + "/" + program;
      std::filesystem::copy_file(kBinaryDir + "/" + program, copy);
      ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    }
    ASSERT_TRUE(cupsd_.Start(kBinaryDir + "/commandFilter"));
    ASSERT_TRUE(cupsd_.CreateQueue("fax", kSourceDir + "/resources/fax.ppd"));
    // A pull keeps its cache in the test's own directory and takes its password from the variable.
    faxbook_env_ = {{"XDG_CACHE_HOME", files_.Path("cache")}, {"FAXBOOK_PASSWORD", "not-asked-for"}};
  }

  // Runs faxbook with args as nobody (no groups), a client of the private scheduler.
  ProcessResult AsNobody(const std::vector<std::string>& args) {
    std::vector<std::string> command = {"--reuid=" + std::to_string(nobody_),
                                        "--regid=" + std::to_string(nobody_), "--clear-groups", "--",
                                        faxbook_copy_};
    command.insert(command.end(), args.begin(), args.end());
    ProcessOptions options;
    options.env = cupsd_.ClientEnv();
    options.env["HOME"] = reachable_;
    options.timeout_seconds = 120;
    return RunProcess(kSetpriv, command, options);
  }

  testing_support::TempDir files_;
  std::string reachable_;
  std::string faxbook_copy_;
  uid_t nobody_ = 0;
};

// The table: each way a file is unusable, the command that meets it, and the words that must name
// the cause (with the file's path) in what faxbook prints.
TEST_F(ErrorCausesE2e, EachCauseIsNamedInTheMessage) {
  const std::string data = installed::DataFilePath();
  const std::string state = installed::StateFilePath();
  const std::string contacts = files_.Path("contacts.plist");
  const std::string sample = kSourceDir + "/resources/sample-contacts.plist";
  // A pull of a collection on this machine where no server listens: it reads its password before
  // it connects.
  const std::string collection = "http://localhost:1/book/";
  const std::string password = files_.Path("password");
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<std::string> args;
    bool as_nobody;
    std::string message;
  };
  const Case cases[] = {
      // The data file, as sync reads it before anything is submitted.
      {"data file missing", [] {}, {"sync", "fax"}, false, "there is no data file " + data},
      {"data file a directory",
       [&] { std::filesystem::create_directory(data); },
       {"sync", "fax"},
       false,
       "the data file " + data + " is not a regular file but a directory"},
      {"data file a FIFO",
       [&] { ASSERT_EQ(mkfifo(data.c_str(), 0644), 0); },
       {"sync", "fax"},
       false,
       "the data file " + data + " is not a regular file but a FIFO"},
      {"data file a symbolic link",
       [&] {
         WriteFile(files_.Path("real.data"), DataFile(64, "payload"));
         std::filesystem::create_symlink(files_.Path("real.data"), data);
       },
       {"sync", "fax"},
       false,
       "the data file " + data + " is a symbolic link, which is not followed"},
      {"data file unreadable to the user",
       [&] {
         WriteFile(data, DataFile(64, "payload"));
         ASSERT_EQ(chmod(data.c_str(), 0600), 0);
       },
       {"sync", "fax"},
       true,
       "cannot open the data file " + data + ": Permission denied"},
      {"data file over the cap",
       [&] { MakeSparse(data, off_t{256} + 1610612733 + 1); },
       {"sync", "fax"},
       false,
       "the data file " + data + " is larger than 1610612989 bytes"},
      {"data file with a short header",
       [&] { WriteFile(data, std::string(100, '\0')); },
       {"sync", "fax"},
       false,
       "the data file " + data + " is 100 bytes long, shorter than its 256-byte header and a payload"},
      {"data file with a LineSize out of range",
       [&] { WriteFile(data, DataFile(5, "payload")); },
       {"sync", "fax"},
       false,
       "the data file " + data + " has the LineSize 5, outside 17..259"},
      // The state file, as status reads it.
      {"state file a symbolic link",
       [&] {
         WriteFile(files_.Path("real.plist"), "<plist><dict/></plist>");
         std::filesystem::create_symlink(files_.Path("real.plist"), state);
       },
       {"status", "fax"},
       false,
       "the state file " + state + " is a symbolic link, which is not followed"},
      {"state file a FIFO",
       [&] { ASSERT_EQ(mkfifo(state.c_str(), 0666), 0); },
       {"status", "fax"},
       false,
       "the state file " + state + " is not a regular file but a FIFO"},
      {"state file unreadable to the user",
       [&] {
         WriteFile(state, "<plist><dict/></plist>");
         ASSERT_EQ(chmod(state.c_str(), 0600), 0);
       },
       {"status", "fax"},
       true,
       "cannot open the state file " + state + ": Permission denied"},
      {"state file over the cap",
       [&] { MakeSparse(state, (off_t{64} << 20) + 1); },
       {"status", "fax"},
       false,
       "the state file " + state + " is larger than 64 MiB"},
      {"state file not a dictionary",
       [&] { WriteFile(state, "<plist><array><true/></array></plist>"); },
       {"status", "fax"},
       false,
       "the state file " + state + " is not a property-list dictionary: its top level is an array"},
      {"state file not a property list",
       [&] { WriteFile(state, "<plist><dict>"); },
       {"status", "fax"},
       false,
       "the state file " + state +
           " is not a property-list dictionary: it is not a property list: not well-formed XML (no element "
           "found, line 1)"},
      // The contacts file, as prepare reads it.
      {"contacts file missing",
       [] {},
       {"prepare", contacts},
       false,
       "cannot open " + contacts + ": No such file or directory"},
      {"contacts file a directory",
       [&] { std::filesystem::create_directory(contacts); },
       {"prepare", contacts},
       false,
       contacts + " is not a regular file but a directory"},
      {"contacts file a FIFO",
       [&] { ASSERT_EQ(mkfifo(contacts.c_str(), 0644), 0); },
       {"prepare", contacts},
       false,
       contacts + " is not a regular file but a FIFO"},
      {"contacts file over the cap",
       [&] { MakeSparse(contacts, (off_t{64} << 20) + 1); },
       {"prepare", contacts},
       false,
       contacts + " is larger than 64 MiB"},
      // The data file, as prepare writes it.
      {"data file's name taken by a directory",
       [&] {
         std::filesystem::copy_file(sample, contacts);
         std::filesystem::create_directories(data + "/kept");
       },
       {"prepare", contacts},
       false,
       "cannot write the data file: cannot replace " + data + ": Is a directory; nothing was changed"},
      // The password file, as pull reads it before it connects.
      {"password file readable by others",
       [&] {
         WriteFile(password, "secret\n");
         ASSERT_EQ(chmod(password.c_str(), 0644), 0);
       },
       {"pull", collection, "--user", "u", "--password-file", password},
       false,
       "the password file " + password +
           " can be read or written by other users (mode 0644); make it private "
           "with 'chmod 600 " +
           password + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(state);
    std::filesystem::remove_all(contacts);
    std::filesystem::remove_all(files_.Path("cache"));
    c.setup();
    const ProcessResult result = c.as_nobody ? AsNobody(c.args) : Faxbook(c.args);
    EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << "expected: " << c.message << "\n"
                                                             << result.err;
  }
  std::filesystem::remove_all(contacts);
}

}  // namespace
