// End-to-end tests against a private cupsd: the test scheduler harness itself, and reading a
// queue's PPD through the CUPS library as the filter does.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/private_cupsd.h"
#include "support/temp_dir.h"
#include "sync/ppd_sets.h"

namespace book_sync {

namespace {

using testing_support::PrivateCupsd;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WithCupsEnvironment;
using testing_support::WriteFile;

const std::string kFaxPpd = std::string(TEST_SOURCE_DIR) + "/resources/fax.ppd";

// A stand-in command filter: passes every "PPD: " line of the command file on to the scheduler,
// reports its argument count and job ID, and exits 3 when the file has a line starting "Fail".
constexpr char kScriptFilter[] =
    "#!/bin/sh\n"
    "echo 'PPD: TKTest=1' >&2\n"
    "echo \"PPD: TKArgc=$#\" >&2\n"
    "echo \"PPD: TKJob=$1\" >&2\n"
    "grep '^PPD: ' \"$6\" >&2\n"
    "if grep -q '^Fail' \"$6\"; then exit 3; fi\n"
    "exit 0\n";

// Writes the stand-in filter into dir and returns its path.
std::string WriteScriptFilter(const TempDir& dir) {
  std::string path = dir.Path("scriptFilter");
  WriteFile(path, kScriptFilter);
  return path;
}

// The names of the entries of directory.
std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Whether text holds the PPD line "*NAME: VALUE".
bool HasPpdLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(PrivateCupsdHarness, CommandJobRunsTheInstalledFilterAndKeywordsReachThePpdAtItsEnd) {
  TempDir files;
  PrivateCupsd cupsd;
  ASSERT_TRUE(cupsd.Start(WriteScriptFilter(files)));
  ASSERT_TRUE(cupsd.CreateQueue("fax", kFaxPpd));
  std::string before = ReadFile(cupsd.QueuePpdPath("fax"));
  ASSERT_NE(before.find("*NickName: \"Tavik Fax\""), std::string::npos) << before;
  ASSERT_EQ(before.find("*TKTest:"), std::string::npos);

  int job =
      cupsd.SubmitCommandFile("fax", PrivateCupsd::CommandFileText("SyncContacts\nPPD: TKFromFile=abc"));
  ASSERT_GT(job, 0);
  testing_support::JobEnd end = cupsd.WaitForJob(job);
  ASSERT_TRUE(end.ended) << end.alerts << cupsd.ErrorLog();
  EXPECT_FALSE(end.stopped) << end.alerts;
  std::string after = ReadFile(cupsd.QueuePpdPath("fax"));
  EXPECT_TRUE(HasPpdLine(after, "*TKTest: 1")) << after;
  EXPECT_TRUE(HasPpdLine(after, "*TKArgc: 6")) << after;
  EXPECT_TRUE(HasPpdLine(after, "*TKJob: " + std::to_string(job))) << after;
  EXPECT_TRUE(HasPpdLine(after, "*TKFromFile: abc")) << after;

  // A filter that exits non-zero stops its job; its keywords still reach the PPD.
  int failing = cupsd.SubmitCommandFile("fax", PrivateCupsd::CommandFileText("Fail\nPPD: TKFailed=2"));
  ASSERT_GT(failing, job);
  testing_support::JobEnd failed = cupsd.WaitForJob(failing);
  ASSERT_TRUE(failed.ended) << failed.alerts << cupsd.ErrorLog();
  EXPECT_TRUE(failed.stopped) << failed.alerts;
  after = ReadFile(cupsd.QueuePpdPath("fax"));
  EXPECT_TRUE(HasPpdLine(after, "*TKFailed: 2")) << after;
  EXPECT_TRUE(HasPpdLine(after, "*TKJob: " + std::to_string(failing))) << after;

  EXPECT_FALSE(cupsd.WaitForJob(failing + 100, 5).ended);
  pid_t pid = cupsd.pid();
  cupsd.Stop();
  EXPECT_FALSE(cupsd.running());
  EXPECT_NE(kill(pid, 0), 0) << "cupsd " << pid << " still exists after Stop";
}

TEST(PrivateCupsdHarness, RunsTheBuiltCommandFilter) {
  const std::string filter = std::string(TEST_BINARY_DIR) + "/commandFilter";
  ASSERT_EQ(access(filter.c_str(), X_OK), 0) << filter << " is not built";
  PrivateCupsd cupsd;
  ASSERT_TRUE(cupsd.Start(filter));
  // The queue's device is a file, so the filter's standard output lands there.
  const std::string output = cupsd.base() + "/jobs/fax-output";
  ASSERT_TRUE(cupsd.CreateQueue("fax", kFaxPpd, "file:" + output));
  int job = cupsd.SubmitCommandFile("fax", PrivateCupsd::CommandFileText("DummyVersion_CommandFiler_Dummy"));
  ASSERT_GT(job, 0);
  testing_support::JobEnd end = cupsd.WaitForJob(job);
  ASSERT_TRUE(end.ended) << end.alerts << cupsd.ErrorLog();
  EXPECT_FALSE(end.stopped) << end.alerts << cupsd.ErrorLog();
  EXPECT_EQ(ReadFile(output), "171\n") << cupsd.ErrorLog();
}

// One private cupsd with the queue "fax" for all tests of the suite.
class OpenPpdE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new TempDir;
    cupsd_ = new PrivateCupsd;
    ASSERT_TRUE(cupsd_->Start(WriteScriptFilter(*files_), /*listen_tcp=*/true));
    ASSERT_TRUE(cupsd_->CreateQueue("fax", kFaxPpd));
  }
  static void TearDownTestSuite() {
    delete cupsd_;
    cupsd_ = nullptr;
    delete files_;
    files_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(cupsd_ != nullptr && cupsd_->running()); }

  // The variables that point the CUPS library at server and server_root, with temporary files
  // in tmpdir.
  static std::map<std::string, std::string> Environment(const std::string& server,
                                                        const std::string& server_root,
                                                        const std::string& tmpdir) {
    return {{"CUPS_SERVER", server}, {"CUPS_SERVERROOT", server_root}, {"TMPDIR", tmpdir}};
  }

  static TempDir* files_;
  static PrivateCupsd* cupsd_;
};

TempDir* OpenPpdE2e::files_ = nullptr;
PrivateCupsd* OpenPpdE2e::cupsd_ = nullptr;

TEST_F(OpenPpdE2e, ReadsTheKeywordsTheSchedulerWroteAndLeavesNoCopy) {
  int job = cupsd_->SubmitCommandFile(
      "fax", PrivateCupsd::CommandFileText("PPD: TK0ABSequenceTop=12\nPPD: TK0ABSequenceEnd=12\n"
                                           "PPD: TK1ABSequenceTop=13\nPPD: TK1ABSequenceEnd=0"));
  ASSERT_GT(job, 0);
  ASSERT_TRUE(cupsd_->WaitForJob(job).ended) << cupsd_->ErrorLog();

  // Through the socket the library links the server's file; through 127.0.0.1 it downloads a copy.
  for (const std::string& server : {cupsd_->SocketPath(), cupsd_->TcpServer()}) {
    TempDir tmp;
    bool copy_made = false;
    bool opened = false;
    int set = -1;
    int32_t next = -1;
    std::optional<std::string> nick;
    WithCupsEnvironment(Environment(server, cupsd_->ServerRoot(), tmp.path()), [&] {
      // The library puts its temporary copy into TMPDIR; make sure it does, so that the empty
      // TMPDIR below means the copy was removed.
      const char* probe = cupsGetPPD("fax");
      copy_made = probe != nullptr && std::string(probe).rfind(tmp.path() + "/", 0) == 0;
      if (probe != nullptr) unlink(probe);
      PpdHandle ppd(OpenPPDFileWithQueueName("fax"));
      opened = ppd != nullptr;
      set = OlderSetNumber(ppd.get(), &next);
      nick = PPDValueWithKey(ppd.get(), "NickName");
    });
    EXPECT_TRUE(copy_made) << server;
    ASSERT_TRUE(opened) << server;
    EXPECT_EQ(set, 1) << server;  // set 1 was left unfinished, set 0 is whole with 12
    EXPECT_EQ(next, 13) << server;
    EXPECT_EQ(nick, "Tavik Fax") << server;
    EXPECT_TRUE(Entries(tmp.path()).empty()) << server << ": " << testing::PrintToString(Entries(tmp.path()));
  }
}

TEST_F(OpenPpdE2e, UnknownOrMissingQueueGivesNone) {
  for (const std::string& server : {cupsd_->SocketPath(), cupsd_->TcpServer()}) {
    TempDir tmp;
    bool unknown = true, empty = true, missing = true;
    WithCupsEnvironment(Environment(server, cupsd_->ServerRoot(), tmp.path()), [&] {
      PpdHandle a(OpenPPDFileWithQueueName("nosuchqueue"));
      PpdHandle b(OpenPPDFileWithQueueName(""));
      PpdHandle c(OpenPPDFileWithQueueName(nullptr));
      unknown = a != nullptr;
      empty = b != nullptr;
      missing = c != nullptr;
    });
    EXPECT_FALSE(unknown) << server;
    EXPECT_FALSE(empty) << server;
    EXPECT_FALSE(missing) << server;
    EXPECT_TRUE(Entries(tmp.path()).empty()) << server << ": " << testing::PrintToString(Entries(tmp.path()));
  }
}

TEST_F(OpenPpdE2e, UnparsablePpdGivesNoneAndLeavesNoCopy) {
  // A server root whose queue PPD has a line the PPD reader refuses (longer than 255 characters).
  TempDir root;
  WriteFile(root.Path("ppd/Q.ppd"),
            "*PPD-Adobe: \"4.3\"\n*NickName: \"Broken\"\n*TK0DH0000: " + std::string(300, 'A') + "\n");
  TempDir tmp;
  bool copy_made = false;
  bool opened = true;
  WithCupsEnvironment(Environment(cupsd_->SocketPath(), root.path(), tmp.path()), [&] {
    const char* probe = cupsGetPPD("Q");
    copy_made = probe != nullptr && std::string(probe).rfind(tmp.path() + "/", 0) == 0;
    if (probe != nullptr) unlink(probe);
    PpdHandle ppd(OpenPPDFileWithQueueName("Q"));
    opened = ppd != nullptr;
  });
  EXPECT_TRUE(copy_made);
  EXPECT_FALSE(opened);
  EXPECT_TRUE(Entries(tmp.path()).empty()) << testing::PrintToString(Entries(tmp.path()));
  EXPECT_TRUE(std::filesystem::exists(root.Path("ppd/Q.ppd"))) << "the server's own file must stay";
}

}  // namespace

}  // namespace book_sync
