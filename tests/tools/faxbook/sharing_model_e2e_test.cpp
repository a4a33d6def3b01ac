// End-to-end tests of who may change a queue's address book: the real faxbook run as three users
// made with setpriv (two members of lpadmin and one user outside it, uids no account has), on the
// build's staged root, against a private cupsd run as root whose filter runs as lp.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "installed/fixed_paths.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/python.h"
#include "support/staged_root.h"
#include "support/temp_dir.h"

namespace {

using testing_support::PrivateCupsd;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunPlistOracle;
using testing_support::RunProcess;
using testing_support::WriteFile;

const std::string kSourceDir = TEST_SOURCE_DIR;
const std::string kBinaryDir = TEST_BINARY_DIR;
const std::string kFaxPpd = kSourceDir + "/resources/fax.ppd";
constexpr char kSetpriv[] = "/usr/bin/setpriv";
constexpr char kAdministrators[] = "lpadmin";

// One user faxbook runs as: ids that no account has, and whether lpadmin is among its groups.
struct Identity {
  const char* label;
  uid_t uid = 0;
  bool member = false;
};

// What a file in the cache directory is, to the byte and to the nanosecond of its last change.
struct FileState {
  std::string bytes;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;

  bool operator==(const FileState&) const = default;
};

// Every file of directory by name.
std::map<std::string, FileState> Snapshot(const std::string& directory) {
  std::map<std::string, FileState> files;
  for (const auto& item : std::filesystem::directory_iterator(directory)) {
    struct stat info {};
    if (lstat(item.path().c_str(), &info) != 0) continue;
    FileState state;
    state.bytes = S_ISREG(info.st_mode) ? ReadFile(item.path()) : "";
    state.owner = info.st_uid;
    state.group = info.st_gid;
    state.mode = info.st_mode;
    state.mtime_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    state.ctime_ns = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    files[item.path().filename()] = state;
  }
  return files;
}

// The owner, group and mode of path (lstat), or nullopt.
std::optional<struct stat> StatOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// A uid from first on that no account and no group has, other than those in taken.
uid_t UnusedId(uid_t first, const std::vector<uid_t>& taken) {
  for (uid_t id = first;; ++id) {
    if (getpwuid(id) == nullptr && getgrgid(id) == nullptr &&
        std::find(taken.begin(), taken.end(), id) == taken.end())
      return id;
  }
}

class SharingModelE2e : public ::testing::Test {
 protected:
  // Lays out the build's staged root, as the stage target does (as root: the model's directory).
  static void SetUpTestSuite() {
    if (installed::kFilterRoot[0] == '\0' || geteuid() != 0) return;
    staged_ = testing_support::StageBuildRoot();
  }

  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "runs as root only: it makes three users with setpriv, and the cache directory "
                      "belongs to root:lpadmin only when root stages it";
    }
    if (installed::kFilterRoot[0] == '\0') {
      GTEST_SKIP() << "this build has no FILTER_ROOT: the tool would work on the machine's real paths";
    }
    if (access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "no " << kSetpriv << " (package util-linux)";
    const group* administrators = getgrnam(kAdministrators);
    if (administrators == nullptr) GTEST_SKIP() << "this system has no group " << kAdministrators;
    administrators_gid_ = administrators->gr_gid;
    ASSERT_TRUE(staged_) << "could not stage the build's root " << installed::kFilterRoot;

    member_a_.uid = UnusedId(64001, {});
    member_b_.uid = UnusedId(member_a_.uid + 1, {member_a_.uid});
    outsider_.uid = UnusedId(member_b_.uid + 1, {member_a_.uid, member_b_.uid});

    // The build tree may lie under a directory the three users cannot enter: faxbook (with
    // faxbook-net, which it runs from beside itself) and the contacts they use are copied to a
    // directory of their own that everyone reaches.
    char pattern[] = "/tmp/cf-share-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    reachable_ = pattern;
    ASSERT_EQ(chmod(reachable_.c_str(), 0755), 0);
    faxbook_ = reachable_ + "/faxbook";
    for (const char* program : {"faxbook", "faxbook-net"}) {
      const std::string copy = reachable_ + "/" + program;
      std::filesystem::copy_file(kBinaryDir + "/" + program, copy);
      ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    }
    sample_contacts_ = reachable_ + "/sample-contacts.plist";
    std::filesystem::copy_file(kSourceDir + "/resources/sample-contacts.plist", sample_contacts_);
    generated_contacts_ = reachable_ + "/generated-contacts.plist";
    const ProcessResult made =
        RunPlistOracle("write", {generated_contacts_, "xml",
                                 "{'contacts': [{'firstName': 'Person%03d' % i, 'lastName': 'Generated', "
                                 "'phone': ['_$!<HomeFAX>!$_', '+1 555 %07d' % i]} for i in range(40)]}"});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    for (const std::string& file : {sample_contacts_, generated_contacts_})
      ASSERT_EQ(chmod(file.c_str(), 0644), 0);

    // The staged root itself must be within their reach, as it is within lp's.
    const ProcessResult reach = As(outsider_, "/usr/bin/test", {"-x", Directory()});
    if (reach.exit_status != 0) {
      GTEST_SKIP() << "the staged root " << installed::kFilterRoot << " is out of other users' reach";
    }
    std::filesystem::remove(installed::StateFilePath());
    std::filesystem::remove(installed::DataFilePath());
    std::filesystem::remove(installed::SyncDirectoryPath() + "/faxbook-update.lock");
  }

  void TearDown() override {
    if (!reachable_.empty()) std::filesystem::remove_all(reachable_);
    if (installed::kFilterRoot[0] == '\0' || geteuid() != 0) return;
    for (const auto& item : std::filesystem::directory_iterator(Directory()))
      std::filesystem::remove(item.path());
  }

  static std::string Directory() { return installed::SyncDirectoryPath(); }

  void StartScheduler() {
    ASSERT_TRUE(cupsd_.Start(kBinaryDir + "/commandFilter"));
    ASSERT_TRUE(cupsd_.CreateQueue("fax", kFaxPpd));
  }

  // Runs program with args as who: its uid as real and effective user and group id, lpadmin as its
  // one supplementary group when it is a member and none otherwise.
  ProcessResult As(const Identity& who, const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> command = {
        "--reuid=" + std::to_string(who.uid), "--regid=" + std::to_string(who.uid),
        who.member ? "--groups=" + std::to_string(administrators_gid_) : std::string("--clear-groups"), "--",
        program};
    command.insert(command.end(), args.begin(), args.end());
    ProcessOptions options;
    options.env = cupsd_.running() ? cupsd_.ClientEnv() : decltype(options.env){};
    options.env["HOME"] = reachable_;
    options.timeout_seconds = 120;
    return RunProcess(kSetpriv, command, options);
  }

  // Runs faxbook as who.
  ProcessResult Faxbook(const Identity& who, const std::vector<std::string>& args) {
    return As(who, faxbook_, args);
  }

  // Runs faxbook as who and expects it to succeed.
  ProcessResult FaxbookOk(const Identity& who, const std::vector<std::string>& args) {
    ProcessResult result = Faxbook(who, args);
    EXPECT_EQ(result.exit_status, 0) << who.label << ": faxbook " << ::testing::PrintToString(args) << "\n"
                                     << result.out << result.err << cupsd_.ErrorLog();
    return result;
  }

  // Runs faxbook as who and expects a refusal: exit status 1, message on standard error only,
  // containing message, and not one file of the cache directory changed.
  void ExpectRefused(const Identity& who, const std::vector<std::string>& args, const std::string& message) {
    SCOPED_TRACE(std::string(who.label) + ": faxbook " + ::testing::PrintToString(args));
    const std::map<std::string, FileState> before = Snapshot(Directory());
    const ProcessResult result = Faxbook(who, args);
    EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
    EXPECT_EQ(result.err.rfind("faxbook: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    EXPECT_TRUE(Snapshot(Directory()) == before) << "a refused command changed the cache directory";
  }

  // What plistlib reads from the state file, printed by expression (of d, the value).
  static std::string StateFileSays(const std::string& expression) {
    const ProcessResult read =
        RunPlistOracle("print", {installed::StateFilePath(), "repr(" + expression + ")"});
    EXPECT_EQ(read.exit_status, 0) << read.err;
    return read.out;
  }

  static bool staged_;
  gid_t administrators_gid_ = 0;
  Identity member_a_{"member A", 0, true};
  Identity member_b_{"member B", 0, true};
  Identity outsider_{"outsider", 0, false};
  std::string reachable_;
  std::string faxbook_;
  std::string sample_contacts_;
  std::string generated_contacts_;
  PrivateCupsd cupsd_;
};

bool SharingModelE2e::staged_ = false;

// The directory is root's, of the administrators' group, setgid and closed to everyone else for
// writing: the kernel refuses the outsider what faxbook refuses, and lets lp read what members wrote.
TEST_F(SharingModelE2e, TheKernelKeepsTheCacheDirectoryToTheAdministrators) {
  const std::optional<struct stat> directory = StatOf(Directory());
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->st_uid, 0u);
  EXPECT_EQ(directory->st_gid, administrators_gid_);
  EXPECT_EQ(directory->st_mode & 07777, 02775u);

  FaxbookOk(member_a_, {"prepare", sample_contacts_});
  const std::string data = installed::DataFilePath();
  // A file of the outsider's own, in a directory of its own, to rename over the book.
  const std::string own_directory = reachable_ + "/outsider";
  const std::string own_file = own_directory + "/own.data";
  WriteFile(own_file, "not a book");
  ASSERT_EQ(chown(own_directory.c_str(), outsider_.uid, outsider_.uid), 0);
  ASSERT_EQ(chown(own_file.c_str(), outsider_.uid, outsider_.uid), 0);
  const std::map<std::string, FileState> before = Snapshot(Directory());
  struct Attempt {
    const char* what;
    std::string program;
    std::vector<std::string> args;
  };
  const Attempt attempts[] = {
      {"create a file", "/usr/bin/touch", {Directory() + "/planted"}},
      {"overwrite the data file", "/bin/sh", {"-c", "echo x > \"$0\"", data}},
      {"rename a file over it", "/bin/mv", {"-f", own_file, data}},
      {"remove it", "/bin/rm", {"-f", data}},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.what);
    EXPECT_NE(As(outsider_, attempt.program, attempt.args).exit_status, 0);
  }
  EXPECT_TRUE(Snapshot(Directory()) == before);

  // A member's new file takes the group; lp, as whom the filter runs, reads the book.
  ASSERT_EQ(As(member_b_, "/usr/bin/touch", {Directory() + "/made-by-b"}).exit_status, 0);
  const std::optional<struct stat> made = StatOf(Directory() + "/made-by-b");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->st_gid, administrators_gid_);
  const passwd* lp = getpwnam("lp");
  ASSERT_NE(lp, nullptr);
  ProcessOptions options;
  const ProcessResult read =
      RunProcess(kSetpriv, {"--reuid=lp", "--regid=lp", "--clear-groups", "--", "/bin/cat", data}, options);
  EXPECT_EQ(read.exit_status, 0) << read.err;
  EXPECT_EQ(read.out, ReadFile(data));
}

// Member A prepares and registers; the outsider can change neither, member B replaces both, every
// user requests and lifts a cancel on a state file that another user made, and the outsider syncs
// B's book through the filter running as lp and shows it.
TEST_F(SharingModelE2e, EachUserMayDoWhatTheModelSaysAndARefusalChangesNothing) {
  StartScheduler();
  // Before anything exists, the outsider can create nothing.
  ExpectRefused(outsider_, {"prepare", sample_contacts_}, "not a member of lpadmin: ask an administrator");
  ExpectRefused(outsider_, {"register", "fax"}, "not a member of lpadmin: ask an administrator");
  // A pull writes the book as prepare does; it is refused before any server is asked.
  ExpectRefused(outsider_, {"pull", "http://127.0.0.1:9/addressbook/"}, "not a member of lpadmin");
  // So is a pull from a directory, before its password is asked for.
  ExpectRefused(outsider_,
                {"pull", "ldap://127.0.0.1:9/dc=example,dc=test", "--user", "cn=reader,dc=example,dc=test"},
                "not a member of lpadmin");
  ExpectRefused(outsider_, {"cancel"}, "yet, and you may not create it");
  EXPECT_TRUE(Snapshot(Directory()).empty());

  FaxbookOk(member_a_, {"prepare", sample_contacts_});
  FaxbookOk(member_a_, {"register", "fax"});
  const std::optional<struct stat> data = StatOf(installed::DataFilePath());
  const std::optional<struct stat> state = StatOf(installed::StateFilePath());
  ASSERT_TRUE(data && state);
  EXPECT_EQ(data->st_uid, member_a_.uid);
  EXPECT_EQ(data->st_gid, administrators_gid_);
  EXPECT_EQ(data->st_mode & 07777, 0644u);
  EXPECT_EQ(state->st_uid, member_a_.uid);
  EXPECT_EQ(state->st_mode & 07777, 0666u);

  ExpectRefused(outsider_, {"prepare", generated_contacts_}, "not a member of lpadmin");
  ExpectRefused(outsider_, {"register", "fax"}, "not a member of lpadmin");

  // B replaces A's data file and rewrites A's state file; each report is the truth.
  const std::string a_book = ReadFile(installed::DataFilePath());
  FaxbookOk(member_b_, {"prepare", generated_contacts_, "--force"});  // fewer than half of A's entries
  EXPECT_NE(ReadFile(installed::DataFilePath()), a_book);
  EXPECT_EQ(StatOf(installed::DataFilePath())->st_uid, member_b_.uid);
  EXPECT_NE(FaxbookOk(member_b_, {"register", "fax"}).out.find("updated fax"), std::string::npos);
  EXPECT_EQ(StatOf(installed::StateFilePath())->st_uid, member_a_.uid);
  EXPECT_EQ(StatOf(installed::StateFilePath())->st_mode & 07777, 0666u);

  for (const Identity* who : {&outsider_, &member_b_, &outsider_, &member_a_}) {
    SCOPED_TRACE(who->label);
    const bool cancelled = StateFileSays("'Cancel' in d") == "True\n";
    FaxbookOk(*who, {cancelled ? "allow" : "cancel"});
    EXPECT_EQ(StateFileSays("d.get('Cancel')"), cancelled ? "None\n" : "'Cancel'\n");
  }
  EXPECT_EQ(StateFileSays("'Cancel' in d"), "False\n");

  FaxbookOk(outsider_, {"status", "fax"});
  const ProcessResult synced = FaxbookOk(outsider_, {"sync", "fax"});
  EXPECT_NE(synced.out.find("committed: set 0, sequence 10, "), std::string::npos) << synced.out;
  const ProcessResult shown = FaxbookOk(outsider_, {"show", "fax"});
  EXPECT_EQ(shown.out.rfind("set 0, sequence 10, ", 0), 0u) << shown.out;
  EXPECT_NE(shown.out.find("Person039"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("+1 555 0000039"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("Krämer Käthe"), std::string::npos) << shown.out;

  // The filter, as lp, left its end mark in the file that A made and B last rewrote.
  EXPECT_EQ(StateFileSays("d['QueueArray'][0].get('LastReply')"), "'LastReply'\n");
}

// A state file of A's whose bits are not 0666 (as an older version or a hand could leave it): B,
// whom the group lets write it, changes it and is told the change stands and what is still wrong;
// the outsider, whom its bits keep out, is told why and changes nothing.
TEST_F(SharingModelE2e, AChangeOfAnotherUsersFileIsReportedAsItHappened) {
  StartScheduler();
  FaxbookOk(member_a_, {"register", "fax"});
  ASSERT_EQ(chmod(installed::StateFilePath().c_str(), 0664), 0);

  const ProcessResult cancelled = FaxbookOk(member_b_, {"cancel"});
  EXPECT_NE(cancelled.out.find("cancel requested"), std::string::npos) << cancelled.out;
  EXPECT_NE(cancelled.err.find("warning: the change is in the state file"), std::string::npos)
      << cancelled.err;
  EXPECT_NE(cancelled.err.find("its mode stays 0664: it belongs to " + std::to_string(member_a_.uid)),
            std::string::npos)
      << cancelled.err;
  EXPECT_EQ(StateFileSays("d.get('Cancel')"), "'Cancel'\n");

  ExpectRefused(outsider_, {"allow"},
                "belongs to another user (" + std::to_string(member_a_.uid) +
                    ") and has mode 0664, so you may not change it");
  EXPECT_EQ(StateFileSays("d.get('Cancel')"), "'Cancel'\n");
}

// A cache directory left world-writable and sticky by an older version: B may not replace A's data
// file, and the refusal names A, the directory's mode and the command that gives it the model.
TEST_F(SharingModelE2e, AStickyDirectoryOfAnOlderVersionIsNamedAsTheCause) {
  FaxbookOk(member_a_, {"prepare", sample_contacts_});
  // The model's mode comes back however the test ends.
  struct RestoreMode {
    ~RestoreMode() { chmod(Directory().c_str(), 02775); }
  } restore;
  ASSERT_EQ(chmod(Directory().c_str(), 01777), 0);
  // B's book has fewer than half of A's entries: --force, so that the kernel's refusal is met.
  ExpectRefused(member_b_, {"prepare", generated_contacts_, "--force"},
                "belongs to another user (" + std::to_string(member_a_.uid) + "), and " + Directory() +
                    " has mode 1777 (sticky, as older versions left it)");
  const ProcessResult refused = Faxbook(member_b_, {"prepare", generated_contacts_, "--force"});
  EXPECT_NE(refused.err.find("'chown root:lpadmin " + Directory() + " && chmod 2775 " + Directory() + "'"),
            std::string::npos)
      << refused.err;
  ASSERT_EQ(chmod(Directory().c_str(), 02775), 0);
  FaxbookOk(member_b_, {"prepare", generated_contacts_, "--force"});
  EXPECT_EQ(StatOf(installed::DataFilePath())->st_uid, member_b_.uid);
}

// A state file that member A made and an interrupted write left empty: the outsider is told what
// happened and may not repair it; member B repairs it, keeping A's file beside the new one.
TEST_F(SharingModelE2e, AnotherMemberRepairsABrokenStateFile) {
  StartScheduler();
  FaxbookOk(member_a_, {"prepare", sample_contacts_});
  FaxbookOk(member_a_, {"register", "fax"});
  ASSERT_EQ(truncate(installed::StateFilePath().c_str(), 0), 0);

  const ProcessResult status = Faxbook(outsider_, {"status", "fax"});
  EXPECT_EQ(status.exit_status, 1);
  EXPECT_NE(status.err.find("is empty"), std::string::npos) << status.err;
  EXPECT_NE(status.err.find("'faxbook register QUEUE', run by a member of lpadmin"), std::string::npos)
      << status.err;
  ExpectRefused(outsider_, {"register", "fax"}, "not a member of lpadmin");

  const ProcessResult repaired = FaxbookOk(member_b_, {"register", "fax"});
  const std::smatch kept = [&] {
    std::smatch match;
    std::regex_search(repaired.out, match, std::regex("kept it as (\\S+\\.broken-\\d{8}T\\d{6}Z)\n"));
    return match;
  }();
  ASSERT_EQ(kept.size(), 2u) << repaired.out;
  const std::optional<struct stat> aside = StatOf(kept[1]);
  ASSERT_TRUE(aside);
  EXPECT_EQ(aside->st_uid, member_a_.uid);
  EXPECT_EQ(aside->st_size, 0);
  EXPECT_EQ(StatOf(installed::StateFilePath())->st_uid, member_b_.uid);
  EXPECT_EQ(StatOf(installed::StateFilePath())->st_mode & 07777, 0666u);
  EXPECT_EQ(StateFileSays("[e['QueueName'] for e in d['QueueArray']]"), "['fax']\n");
  EXPECT_NE(FaxbookOk(outsider_, {"sync", "fax"}).out.find("committed: "), std::string::npos);
}

}  // namespace
