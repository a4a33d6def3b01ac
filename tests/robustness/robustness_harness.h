// The harness of the fault-injection tests: the real filter binary with its staged fixed paths, a
// standard error pipe the test controls (its size, bytes already in it, when it is read), the
// state file's lock held by the test, and checks of what the filter leaves behind.
//
// The filter's fixed paths (state file, data file, lock file) are shared by every test of this
// build, so each test saves them at its start and puts them back at its end. The queue's PPD comes
// from CUPS_SERVERROOT/ppd/QUEUE.ppd: with CUPS_SERVER naming a socket that does not exist, the
// CUPS library links that file without connecting.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/data_file_bytes.h"
#include "support/held_lock.h"
#include "support/message_rules.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace robustness {

// The queue every fault-injection run is for.
inline constexpr char kQueue[] = "robust-fax";

using testing_support::HeldLock;
using testing_support::ReadFileIfPresent;

// ---------------------------------------------------------------------------------------------
// Files

// Replaces path with bytes (written in place when it exists) and sets its mode.
void PutFile(const std::string& path, const std::string& bytes, mode_t mode);

// A data file: big-endian Version 1, Uncompress 0 and line_size, SyncTime "2024-05-01 10:00",
// then payload_size bytes of a pattern that depends on seed.
std::string DataFile(uint32_t line_size, size_t payload_size, uint32_t seed = 1);

// The payload of a data file made by DataFile.
std::string PayloadOf(const std::string& data_file);

// A state file (XML) with a key of the companion's at the top, another queue's entry and the
// queue's entry with companion keys; entry_extra and top_extra are spliced into the entry and the
// top-level dictionary.
std::string StateXml(const std::string& entry_extra = "", const std::string& top_extra = "");

// ---------------------------------------------------------------------------------------------
// The property-list oracle (plist_oracle.py state-check)

// What the oracle says of the state file: ok, and the owned keys of the queue's entry.
struct StateCheck {
  bool ok = false;
  std::string report;                        // the oracle's complaint when not ok
  std::map<std::string, std::string> owned;  // e.g. "LineIndex" -> "12"
};

// The oracle's verdict on the state file at path against the reference text, for kQueue: every
// key but the filter's own in the queue's entry must be as in reference; last is "yes" (the end
// mark LastReply must be set), "no" (no key of the filter's may differ from reference) or "any".
// scratch holds the reference's file.
StateCheck CheckState(const std::string& path, const std::string& reference, const std::string& last,
                      const testing_support::TempDir& scratch);

// ---------------------------------------------------------------------------------------------
// The filter's messages

// What the filter wrote on standard error, checked line by line (see CheckFilterMessages).
using Messages = testing_support::FilterMessages;

// Checks the filter's standard error by the message rules and gathers what its lines set.
Messages ParseMessages(const std::string& err);

// The bytes that data lines 0 .. LineCount - 1 carry, decoded; nullopt when one is missing, when
// their Base64 is not Size characters long or does not decode.
std::optional<std::string> CarriedPayload(const Messages& m);

// ---------------------------------------------------------------------------------------------
// The filter as a process

// How the filter's standard error is set up.
struct ErrSetup {
  bool closed = false;     // start the filter with descriptor 2 closed
  int pipe_size = 0;       // the pipe's capacity (F_SETPIPE_SZ) when above 0
  bool prefilled = false;  // the test fills the pipe before the start, so the first line blocks
  bool close_stdout = false;
  bool close_stdin = false;
  std::optional<uid_t> run_as;  // user (and group of the same number) to run the filter as
  // A command that runs the filter (such as strace), when not empty: it is started with the
  // filter's argv[0] (the queue), then the filter's path, then the filter's other arguments.
  std::vector<std::string> run_under;
};

// A standard error pipe of one page (4096 bytes), optionally full before the filter starts.
ErrSetup SmallPipe(bool prefilled = false);

// The built filter, run for kQueue as the scheduler runs it; killed and reaped when destroyed.
class FilterProcess {
 public:
  // Starts the filter for the queue with the command file at command_file, the PPD found under
  // server_root.
  FilterProcess(const ErrSetup& setup, const std::string& command_file, const std::string& server_root);
  ~FilterProcess();
  FilterProcess(const FilterProcess&) = delete;
  FilterProcess& operator=(const FilterProcess&) = delete;

  pid_t pid() const;

  // Whether the process catches SIGTERM yet (its handler is installed); a bounded wait.
  bool WaitCatchingSigterm() const;
  // Blocked writing to its standard error.
  bool WaitBlockedWriting() const;
  // Sleeping between two tries of the lock.
  bool WaitSleeping() const;

  // Reads standard error from now on in the background, until it closes.
  void StartDraining();
  // Everything read from standard error so far, without the test's own filling.
  std::string ErrSoFar();
  // Closes the test's end of the standard error pipe: the reader is gone.
  void CloseReader();
  // Sends signal number to the process while it runs.
  void Signal(int number) const;

  struct End {
    int exit_status = -1;  // -1 when ended by a signal
    int term_signal = 0;
    std::string err;  // standard error, without the test's filling
  };
  // Reads standard error to its end and reaps the process; kills it after timeout_seconds.
  End Wait(double timeout_seconds = 120);

 private:
  // Fills the pipe through fd until it holds no more; returns the bytes written.
  static size_t Fill(int fd);
  // Waits for the background reader to finish (the pipe closes when the filter ends).
  void StopDraining();

  pid_t pid_ = -1;
  int err_fd_ = -1;
  size_t prefill_ = 0;
  bool reaped_ = false;
  bool deadline_passed_ = false;
  std::thread drainer_;
  std::mutex mutex_;
  std::string err_;
};

// ---------------------------------------------------------------------------------------------
// The fixture: saves and restores the staged files, lays out the PPD and the command file.

class RobustnessTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static std::string StatePath();
  static std::string DataPath();
  static std::string LockPath();
  std::string ServerRoot() const;   // CUPS_SERVERROOT of the runs, with ppd/QUEUE.ppd
  std::string CommandFile() const;  // the job's command file

  // Lays out the state file and the data file of a run.
  void Prepare(const std::string& state, const std::string& data);
  // Puts the data lines 0 .. count - 1 of an earlier book of set into the queue's PPD, so that the
  // filter has old lines of that set to blank.
  void HoldOldLines(int set, int count);

  // Starts the filter with the given standard error set-up.
  std::unique_ptr<FilterProcess> Start(const ErrSetup& setup = {});

  // The oracle's verdict on the state file against reference (see CheckState).
  StateCheck State(const std::string& reference, const std::string& last) const;

  testing_support::TempDir scratch_;

 private:
  // Puts path back as it was: the same content and the mode given, or removed when it was absent.
  // A regular file that still holds that content is left in place (so is a lock file's inode).
  static void Restore(const std::string& path, const std::optional<std::string>& content, mode_t mode);

  std::optional<std::string> saved_state_;
  std::optional<std::string> saved_data_;
  std::optional<std::string> saved_lock_;
};

// Expects the ordinary end of a filter run (status 0, no signal) and well-formed messages.
void ExpectCleanEnd(const FilterProcess::End& end, const Messages& messages, const std::string& what);

}  // namespace robustness
