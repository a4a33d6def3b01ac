// End-to-end tests of "faxbook update": the real binary on the staged root, the real filter behind
// a private cupsd with two fax queues, a configuration file per test, and the sources as files,
// a real slapd and a real radicale.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "installed/fixed_paths.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/radicale_server.h"
#include "support/slapd_server.h"
#include "support/temp_dir.h"
#include "tools/faxbook/faxbook_suite.h"

namespace {

using testing_support::LdifLine;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::ReadFileIfPresent;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kFilter = std::string(TEST_BINARY_DIR) + "/commandFilter";
const std::string kFaxPpd = std::string(TEST_SOURCE_DIR) + "/resources/fax.ppd";

// A vCard 3.0 file of count people named PREFIX0, PREFIX1, ..., each with a work fax.
std::string Cards(int count, const std::string& prefix = "Person") {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + prefix + n + ";Test;;;\r\nFN:Test " + prefix + n +
            "\r\nTEL;TYPE=FAX,WORK:+1 555 02" + n + "\r\nEND:VCARD\r\n";
  }
  return text;
}

class UpdateE2e : public faxbook_test::FaxbookSuite {
 protected:
  // Starts the private scheduler with the built filter and the queues fax-a and fax-b.
  void StartScheduler() {
    ASSERT_TRUE(cupsd_.Start(kFilter));
    ASSERT_TRUE(cupsd_.CreateQueue("fax-a", kFaxPpd));
    ASSERT_TRUE(cupsd_.CreateQueue("fax-b", kFaxPpd));
  }

  // Writes a configuration of one book with source, feeding both queues, plus extra lines.
  std::string BothQueuesConfig(const std::string& source, const std::string& extra = "",
                               const std::string& name = "faxbook.conf") {
    const std::string path = files_.Path(name);
    WriteFile(path,
              "# the test's book\n[book office]\nsource = " + source + "\nqueues = fax-a fax-b\n" + extra);
    return path;
  }

  // The queue's PPD as the scheduler keeps it.
  std::string Ppd(const std::string& queue) { return ReadFile(cupsd_.QueuePpdPath(queue)); }

  // The value of "*KEYWORD:" in the queue's PPD, or nullopt.
  std::optional<std::string> PpdValue(const std::string& queue, const std::string& keyword) {
    const std::string text = "\n" + Ppd(queue);
    const std::string marker = "\n*" + keyword + ": ";
    const size_t at = text.find(marker);
    if (at == std::string::npos) return std::nullopt;
    const size_t start = at + marker.size();
    return text.substr(start, text.find('\n', start) - start);
  }

  // How many jobs the scheduler has had, finished or not.
  size_t JobCount() {
    ProcessOptions client;
    client.env = cupsd_.ClientEnv();
    const std::string out = RunProcess("/usr/bin/lpstat", {"-W", "all", "-o"}, client).out;
    return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
  }

  // Whether the queue holds a job that has not ended.
  bool QueueHoldsAJob(const std::string& queue) {
    ProcessOptions client;
    client.env = cupsd_.ClientEnv();
    return RunProcess("/usr/bin/lpstat", {"-o", queue}, client).out.find(queue + "-") != std::string::npos;
  }

  // Runs a scheduler client program (cupsenable, cupsdisable) on queue; true on exit status 0.
  bool Client(const std::string& program, const std::string& queue) {
    ProcessOptions client;
    client.env = cupsd_.ClientEnv();
    return RunProcess(program, {queue}, client).exit_status == 0;
  }

  TempDir files_;
};

// One file feeds both queues; a second update of the same source sends no job and leaves both
// PPDs byte for byte; a changed source updates both. The lines are plain, one per queue.
TEST_F(UpdateE2e, OneSourceFeedsBothQueuesAndOnlyAChangeSendsJobs) {
  StartScheduler();
  const std::string cards = files_.Path("office.vcf");
  WriteFile(cards, Cards(6));
  const std::string config = BothQueuesConfig(cards);

  const ProcessResult first = FaxbookOk({"update", "--config", config});
  EXPECT_NE(first.out.find("fax-a: updated: 6 entries in "), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("fax-b: updated: 6 entries in "), std::string::npos) << first.out;
  EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 2) << first.out;
  EXPECT_EQ(first.out.find_first_of("\r\x1B"), std::string::npos) << "control characters off a terminal";
  for (const char* queue : {"fax-a", "fax-b"}) {
    const ProcessResult shown = FaxbookOk({"show", queue});
    EXPECT_NE(shown.out.find("6 entries"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("Test Person5"), std::string::npos) << shown.out;
  }

  const std::string ppd_a = Ppd("fax-a");
  const std::string ppd_b = Ppd("fax-b");
  const size_t jobs = JobCount();
  ASSERT_EQ(jobs, 2u);
  // A new SyncTime alone is no change.
  const ProcessResult again = FaxbookOk({"update", "--config", config});
  EXPECT_EQ(again.out, "fax-a: unchanged: 6 entries\nfax-b: unchanged: 6 entries\n");
  EXPECT_EQ(JobCount(), jobs) << "a job was sent for an unchanged book";
  EXPECT_TRUE(Ppd("fax-a") == ppd_a) << "the PPD of fax-a changed";
  EXPECT_TRUE(Ppd("fax-b") == ppd_b) << "the PPD of fax-b changed";

  WriteFile(cards, Cards(7));
  const ProcessResult changed = FaxbookOk({"update", "--config", config});
  EXPECT_NE(changed.out.find("fax-a: updated: 7 entries in "), std::string::npos) << changed.out;
  EXPECT_NE(changed.out.find("fax-b: updated: 7 entries in "), std::string::npos) << changed.out;
  EXPECT_EQ(JobCount(), jobs + 2);
  EXPECT_NE(FaxbookOk({"show", "fax-b"}).out.find("Test Person6"), std::string::npos);
}

// An empty source and a source of one card without a fax replace neither book, for every queue,
// unless --force; the refusal names both counts.
TEST_F(UpdateE2e, AnEmptySourceReplacesNoBookUnlessForced) {
  StartScheduler();
  const std::string cards = files_.Path("office.vcf");
  WriteFile(cards, Cards(6));
  const std::string config = BothQueuesConfig(cards);
  FaxbookOk({"update", "--config", config});
  const std::string ppd_a = Ppd("fax-a");
  const std::string ppd_b = Ppd("fax-b");

  const struct {
    const char* name;
    std::string content;
  } sources[] = {
      {"a 0-byte file", ""},
      {"a card without a fax",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nofax;Nora;;;\r\nFN:Nora Nofax\r\nTEL;TYPE=WORK:+1 555 "
       "0100\r\nEND:VCARD\r\n"},
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    WriteFile(cards, source.content);
    const ProcessResult refused = Faxbook({"update", "--config", config});
    EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
    for (const char* queue : {"fax-a", "fax-b"}) {
      EXPECT_NE(refused.out.find(std::string(queue) +
                                 ": failed: refusing to replace a book of 6 entries with one of 0 entries"),
                std::string::npos)
          << refused.out;
    }
    EXPECT_TRUE(Ppd("fax-a") == ppd_a) << "the PPD of fax-a changed";
    EXPECT_TRUE(Ppd("fax-b") == ppd_b) << "the PPD of fax-b changed";
  }
  const ProcessResult forced = FaxbookOk({"update", "--config", config, "--force"});
  EXPECT_NE(forced.out.find("fax-a: updated: 0 entries in "), std::string::npos) << forced.out;
  EXPECT_NE(forced.out.find("fax-b: updated: 0 entries in "), std::string::npos) << forced.out;
  EXPECT_NE(FaxbookOk({"show", "fax-a"}).out.find(", 0 entries"), std::string::npos);
}

// A book whose document is larger than the property-list reader takes is updated, then found
// unchanged (no job), and a source of one card does not replace it.
TEST_F(UpdateE2e, ABookBeyondThePropertyListCapIsUpdatedComparedAndKept) {
  StartScheduler();
  const std::string cards = files_.Path("office.vcf");
  WriteFile(cards, faxbook_test::LongCards(220000));
  const std::string config = BothQueuesConfig(cards);

  const ProcessResult first = FaxbookOk({"update", "--config", config});
  EXPECT_NE(first.out.find("fax-a: updated: 220,000 entries in "), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("fax-b: updated: 220,000 entries in "), std::string::npos) << first.out;
  const std::string ppd_a = Ppd("fax-a");
  const size_t jobs = JobCount();

  const ProcessResult again = FaxbookOk({"update", "--config", config});
  EXPECT_EQ(again.out, "fax-a: unchanged: 220,000 entries\nfax-b: unchanged: 220,000 entries\n");
  EXPECT_EQ(JobCount(), jobs) << "a job was sent for an unchanged book";

  WriteFile(cards, Cards(1));
  const ProcessResult refused = Faxbook({"update", "--config", config});
  EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
  EXPECT_NE(
      refused.out.find("fax-a: failed: refusing to replace a book of 220,000 entries with one of 1 entry"),
      std::string::npos)
      << refused.out;
  EXPECT_TRUE(Ppd("fax-a") == ppd_a) << "the PPD of fax-a changed";
  EXPECT_EQ(JobCount(), jobs);
}

// A state file that no reader can use is kept beside a new one, as register keeps it, and the update
// says so and goes on.
TEST_F(UpdateE2e, ABrokenStateFileIsRepairedAndReported) {
  StartScheduler();
  const std::string cards = files_.Path("office.vcf");
  WriteFile(cards, Cards(2));
  WriteFile(installed::StateFilePath(), "");
  ASSERT_EQ(chmod(installed::StateFilePath().c_str(), 0666), 0);
  const ProcessResult repaired = FaxbookOk({"update", "--config", BothQueuesConfig(cards)});
  EXPECT_NE(repaired.out.find("the state file was broken (empty, or not a property list): kept it as " +
                              installed::StateFilePath() + ".broken-"),
            std::string::npos)
      << repaired.out;
  EXPECT_NE(repaired.out.find("fax-a: updated: 2 entries"), std::string::npos) << repaired.out;
  EXPECT_NE(repaired.out.find("fax-b: updated: 2 entries"), std::string::npos) << repaired.out;
  for (const auto& item : std::filesystem::directory_iterator(installed::SyncDirectoryPath())) {
    if (item.path().filename().string().starts_with("commandFilter.xml.broken-"))
      std::filesystem::remove(item.path());
  }
}

// The installed sample, every line a comment, configures nothing: the update (the timer's, once
// enabled) says so and succeeds without touching anything.
TEST_F(UpdateE2e, TheSampleConfigurationUpdatesNothing) {
  StartScheduler();
  const std::string sample = std::string(TEST_SOURCE_DIR) + "/packaging/faxbook.conf";
  const ProcessResult result = FaxbookOk({"update", "--config", sample});
  EXPECT_EQ(result.out,
            sample + " configures no book ([book NAME] with source and queues): nothing to update\n");
  EXPECT_FALSE(ReadFileIfPresent(installed::DataFilePath()));
  EXPECT_FALSE(ReadFileIfPresent(installed::StateFilePath()));
  EXPECT_EQ(JobCount(), 0u);
}

// A configuration error, or a BOOK the file has not, runs nothing: no source is read, no data or
// state file is written, no job is sent.
TEST_F(UpdateE2e, AConfigurationErrorRunsNothing) {
  StartScheduler();
  const std::string cards = files_.Path("office.vcf");
  WriteFile(cards, Cards(3));
  const struct {
    const char* name;
    std::string extra;
    std::vector<std::string> books;
    std::string said;
  } cases[] = {
      {"an unknown key",
       "[book shop]\nsource = " + cards + "\nqueues = fax-c\ncolour = blue\n",
       {},
       "faxbook.conf: line 8: unknown key \"colour\""},
      {"a queue in two books",
       "[book shop]\nsource = " + cards + "\nqueues = fax-b\n",
       {},
       "faxbook.conf: line 7: the queue fax-b is fed by the book \"office\" already"},
      {"a book without source",
       "[book shop]\nqueues = fax-c\n",
       {},
       "faxbook.conf: line 5: the book \"shop\" has no source"},
      {"a book the file has not", "", {"office", "shop"}, "has no book \"shop\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"update", "--config", BothQueuesConfig(cards, c.extra)};
    args.insert(args.end(), c.books.begin(), c.books.end());
    const ProcessResult refused = Faxbook(args);
    EXPECT_EQ(refused.exit_status, 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(c.said), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_FALSE(ReadFileIfPresent(installed::DataFilePath())) << "a data file was written";
    EXPECT_FALSE(ReadFileIfPresent(installed::StateFilePath())) << "a state file was written";
    EXPECT_EQ(JobCount(), 0u);
  }
}

// Two updates of different books started together: the second waits for the first's lock (and
// with --lock-wait 0 gives up at once), a prepare meanwhile is refused, and each queue's sets hold
// whole books of one update each: the first's set carries its LineSize, the second's its own.
TEST_F(UpdateE2e, TwoUpdatesTogetherNeverMixBooks) {
  StartScheduler();
  const std::string first_cards = files_.Path("first.vcf");
  const std::string second_cards = files_.Path("second.vcf");
  WriteFile(first_cards, Cards(8, "First"));
  WriteFile(second_cards, Cards(9, "Second"));
  const std::string first_config = BothQueuesConfig(first_cards, "line-size = 64\n", "first.conf");
  const std::string second_config = BothQueuesConfig(second_cards, "line-size = 259\n", "second.conf");
  // Registered first, so that the queues can be held and the first update's job waits there.
  FaxbookOk({"register", "fax-a"});
  FaxbookOk({"register", "fax-b"});
  ASSERT_TRUE(Client("/usr/sbin/cupsdisable", "fax-a"));

  ProcessOptions options;
  options.env = cupsd_.ClientEnv();
  testing_support::BackgroundProcess first(faxbook_test::kFaxbook, {"update", "--config", first_config},
                                           options);
  // The first update holds its lock from its data file on: its job waiting in the held queue shows it.
  bool waiting = false;
  for (int i = 0; i < 600 && !waiting; ++i) {
    waiting = QueueHoldsAJob("fax-a");
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(waiting) << "the first update's job never reached fax-a";

  const ProcessResult gave_up = Faxbook({"update", "--config", second_config, "--lock-wait", "0"});
  EXPECT_EQ(gave_up.exit_status, 1) << gave_up.out << gave_up.err;
  EXPECT_NE(gave_up.err.find("another update still holds"), std::string::npos) << gave_up.err;
  const ProcessResult prepare = Faxbook({"prepare", second_cards});
  EXPECT_EQ(prepare.exit_status, 1) << prepare.out << prepare.err;
  EXPECT_NE(prepare.err.find("an update ('faxbook update') is running"), std::string::npos) << prepare.err;

  testing_support::BackgroundProcess second(
      faxbook_test::kFaxbook, {"update", "--config", second_config, "--lock-wait", "120"}, options);
  ASSERT_TRUE(Client("/usr/sbin/cupsenable", "fax-a"));
  const ProcessResult first_done = first.Wait();
  const ProcessResult second_done = second.Wait();
  EXPECT_EQ(first_done.exit_status, 0) << first_done.out << first_done.err;
  EXPECT_EQ(second_done.exit_status, 0) << second_done.out << second_done.err;
  for (const char* queue : {"fax-a", "fax-b"}) {
    SCOPED_TRACE(queue);
    EXPECT_NE(first_done.out.find(std::string(queue) + ": updated: 8 entries"), std::string::npos)
        << first_done.out;
    EXPECT_NE(second_done.out.find(std::string(queue) + ": updated: 9 entries"), std::string::npos)
        << second_done.out;
    // Set 0 is the first update's, set 1 the second's, each as its own data file had it.
    EXPECT_EQ(PpdValue(queue, "TK0ABLineSize"), "64");
    EXPECT_EQ(PpdValue(queue, "TK1ABLineSize"), "259");
    const ProcessResult shown = FaxbookOk({"show", queue});
    EXPECT_EQ(shown.out.rfind("set 1, sequence 11, ", 0), 0u) << shown.out;
    EXPECT_NE(shown.out.find("9 entries"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("Test First"), std::string::npos) << shown.out;
  }
}

// A directory and a CardDAV address book feed a queue each, through the real servers; a second
// update finds both unchanged.
TEST_F(UpdateE2e, DirectoryAndCardDavSourcesFeedTheirQueues) {
  StartScheduler();
  const std::string suffix = testing_support::SlapdServer::kSuffix;
  const auto entry = [](const std::string& dn,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    std::string ldif = LdifLine("dn", dn);
    for (const auto& [name, value] : values) ldif += LdifLine(name, value);
    return ldif + "\n";
  };
  const std::string ldif =
      entry(suffix, {{"objectClass", "dcObject"},
                     {"objectClass", "organization"},
                     {"dc", "example"},
                     {"o", "Example"}}) +
      entry("ou=people," + suffix, {{"objectClass", "organizationalUnit"}, {"ou", "people"}}) +
      entry("uid=anna,ou=people," + suffix, {{"objectClass", "inetOrgPerson"},
                                             {"uid", "anna"},
                                             {"cn", "Anna Berglund"},
                                             {"sn", "Berglund"},
                                             {"facsimileTelephoneNumber", "+46 8 555 0101"}}) +
      entry("uid=bert,ou=people," + suffix, {{"objectClass", "inetOrgPerson"},
                                             {"uid", "bert"},
                                             {"cn", "Bert Lindqvist"},
                                             {"sn", "Lindqvist"},
                                             {"facsimileTelephoneNumber", "+46 8 555 0102"}});
  testing_support::SlapdServer directory;
  ASSERT_TRUE(directory.Start(ldif));
  testing_support::RadicaleServer dav;
  constexpr char kUser[] = "alice";
  constexpr char kPassword[] = "Update-pass-42";
  ASSERT_TRUE(dav.Start(kUser, kPassword));
  ASSERT_TRUE(dav.MakeAddressBook("/alice/book/", "Fax contacts"));
  ASSERT_TRUE(dav.PutCard("/alice/book/cara.vcf",
                          "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:cara\r\nN:Castell;Cara;;;\r\nFN:Cara Castell\r\n"
                          "TEL;TYPE=FAX,WORK:+34 93 555 0103\r\nEND:VCARD\r\n"));
  const std::string password_file = files_.Path("dav.password");
  WriteFile(password_file, std::string(kPassword) + "\n");
  ASSERT_EQ(chmod(password_file.c_str(), 0600), 0);
  faxbook_env_ = {{"XDG_CACHE_HOME", files_.Path("cache")}, {"FAXBOOK_PASSWORD", std::nullopt}};

  const std::string config = files_.Path("faxbook.conf");
  WriteFile(config, "[book directory]\nsource = " + directory.LdapUrl() + "/ou=people," + suffix +
                        "\nqueues = fax-a\n\n[book cloud]\nsource = " + dav.BaseUrl() +
                        "/alice/book/\nuser = alice\npassword-file = " + password_file +
                        "\nqueues = fax-b\n");
  const ProcessResult first = FaxbookOk({"update", "--config", config});
  EXPECT_NE(first.out.find("fax-a: updated: 2 entries in "), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("fax-b: updated: 1 entry in "), std::string::npos) << first.out;
  EXPECT_NE(FaxbookOk({"show", "fax-a"}).out.find("Bert Lindqvist"), std::string::npos);
  EXPECT_NE(FaxbookOk({"show", "fax-b"}).out.find("Cara Castell"), std::string::npos);

  const ProcessResult again = FaxbookOk({"update", "--config", config});
  EXPECT_NE(again.out.find("fax-a: unchanged: 2 entries\n"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("fax-b: unchanged: 1 entry\n"), std::string::npos) << again.out;
  // Only the cloud book, by name.
  const ProcessResult named = FaxbookOk({"update", "--config", config, "cloud"});
  EXPECT_EQ(named.out.find("fax-a"), std::string::npos) << named.out;
  EXPECT_NE(named.out.find("fax-b: unchanged: 1 entry\n"), std::string::npos) << named.out;
}

}  // namespace
