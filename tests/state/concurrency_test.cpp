// Tests that filter processes and a companion process sharing the state file under the lock lose no update.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "state/command_filter_info.h"
#include "state/command_filter_lock.h"
#include "state/state_edit.h"
#include "state/state_file.h"
#include "state_fixture.h"

namespace state {

namespace {

using state_test::StateFiles;

constexpr int kWorkers = 4;
constexpr int kWorkerRounds = 40;
constexpr int kCompanionRounds = 120;
constexpr int kSavesPerRound = 3;

// The text of an entry's key, or "" when it is missing or not a string.
std::string TextOf(const platform::Dictionary& entry, const char* key) {
  const platform::Value* value = entry.Find(key);
  return value != nullptr && value->AsString() != nullptr ? *value->AsString() : std::string();
}

// Checks under the lock that the worker's entry still holds what its previous round wrote; 0 when it
// does.
int CheckPreviousRound(const StateFileLocation& where, const std::string& queue, int worker, int round) {
  CommandFilterLockGuard lock(kLockTimeoutSeconds, where.lock_file);
  if (!lock.held()) return 20;
  platform::Result<StateFile> file = StateFile::Open(where.state_file);
  if (!file) return 21;
  platform::Result<platform::Dictionary> top = file->ReadDictionary();
  if (!top) return 22;
  const platform::Value* queues = top->Find("QueueArray");
  if (queues == nullptr || queues->AsArray() == nullptr) return 23;
  for (const platform::Value& element : *queues->AsArray()) {
    const platform::Dictionary* entry = element.AsDictionary();
    if (entry == nullptr || TextOf(*entry, "QueueName") != queue) continue;
    const platform::Value* job = entry->Find("JobID");
    if (job == nullptr || job->AsInteger() == nullptr) return 24;
    if (job->AsInteger()->value != worker * 1000 + round - 1) return 25;
    if (TextOf(*entry, "LineIndex") != std::to_string(round - 1)) return 26;
    if (TextOf(*entry, "RatioCount") != std::to_string(2 * (round - 1) + 1)) return 27;
    return 0;
  }
  return 28;
}

// One filter process: kWorkerRounds rounds of registration, list read and progress save on its own
// queue, each round first checking that its last round's writes survived. Returns 0 when all went right.
int RunWorker(const StateFileLocation& where, int worker) {
  const std::string queue = "q" + std::to_string(worker);
  for (int round = 0; round < kWorkerRounds; ++round) {
    if (round > 0) {
      if (int failure = CheckPreviousRound(where, queue, worker, round)) return failure;
    }
    int32_t set = -9, lineMax = -9;
    std::string job = std::to_string(worker * 1000 + round);
    if (registerJobToCommandFilterInfo(queue.c_str(), job.c_str(), &set, &lineMax, where) != 0) return 10;
    if (set != worker % 2 || lineMax != 100 + worker) return 11;
    if (loadDeleteLineInfoFromCommandFilterInfo(queue.c_str(), where) !=
        std::vector<int32_t>{worker, worker + 1}) {
      return 12;
    }
    // A job's run of progress saves shares one cache; the companion writes between them.
    StateDocumentCache saves;
    for (int save = 0; save < kSavesPerRound; ++save) {
      const bool last = round == kWorkerRounds - 1 && save == kSavesPerRound - 1;
      if (saveRatioCountToCommandFilterInfo(queue.c_str(), round, 2 * round + 1, last, where, saves)) {
        return 13;
      }
    }
  }
  return 0;
}

TEST(StateFileConcurrency, FilterProcessesAndCompanionLoseNoUpdate) {
  StateFiles files;
  std::string entries;
  for (int i = 0; i < kWorkers; ++i) {
    entries += "{'QueueName': 'q" + std::to_string(i) + "', 'ABSetNumber': " + std::to_string(i % 2) +
               ", 'LineMaxCount': " + std::to_string(100 + i) + ", 'DeleteLineInfo': [" + std::to_string(i) +
               ", " + std::to_string(i + 1) + "]}, ";
  }
  state_test::WritePlist(files.state(), "{'Counter': 0, 'QueueArray': [" + entries + "]}");

  // The companion application: each round takes the same flock (blocking), reads the file, counts
  // the round at the top level and in every entry, and writes the file back in place, alternating XML
  // and binary.
  testing_support::BackgroundProcess companion(
      testing_support::kPython, {testing_support::kPlistOracle, "companion", files.lock(), files.state(),
                                 std::to_string(kCompanionRounds)});
  std::vector<pid_t> workers;
  for (int i = 0; i < kWorkers; ++i) {
    pid_t pid = fork();
    if (pid == 0) _exit(RunWorker(files.where(), i));
    ASSERT_GT(pid, 0);
    workers.push_back(pid);
  }
  for (size_t i = 0; i < workers.size(); ++i) {
    int status = 0;
    ASSERT_EQ(waitpid(workers[i], &status, 0), workers[i]);
    EXPECT_TRUE(WIFEXITED(status)) << "worker " << i << " ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "worker " << i << " failed (see RunWorker's codes)";
  }
  testing_support::ProcessResult result = companion.Wait();
  EXPECT_EQ(result.exit_status, 0) << result.err;

  std::string check = "d['Counter'] == " + std::to_string(kCompanionRounds) + " and all(";
  check += "(lambda e: e['JobID'] == i * 1000 + " + std::to_string(kWorkerRounds - 1) +
           " and e['LineIndex'] == '" + std::to_string(kWorkerRounds - 1) + "' and e['RatioCount'] == '" +
           std::to_string(2 * (kWorkerRounds - 1) + 1) +
           "' and e['LastReply'] == 'LastReply' and e['Seen'] == " + std::to_string(kCompanionRounds) +
           " and e['DeleteLineInfo'] == [i, i + 1])(d['QueueArray'][first(d, 'q%d' % i)]) for i in range(" +
           std::to_string(kWorkers) + "))";
  EXPECT_TRUE(state_test::PlistHolds(files.state(), check));
}

}  // namespace

}  // namespace state
