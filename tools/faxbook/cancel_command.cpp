// faxbook cancel and faxbook allow: the cancel request of the state file, set and removed.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "faxbook/arguments.h"
#include "faxbook/commands.h"
#include "faxbook/companion_state.h"
#include "faxbook/console.h"
#include "state/state_schema.h"

namespace faxbook {
namespace {

// Sets or removes one key of the state file, which stands as the request to cancel syncs. Both
// commands parse their arguments, settle the lock wait and locate the file, then hand
// EditStateFile a small callback that changes the dictionary under the file's lock. The callback's
// return value decides whether the file is rewritten, and the outcome becomes a printed line and
// an exit status.
constexpr char kCancelUsage[] =
    "usage: faxbook cancel [--lock-wait SECONDS]\n"
    "\n"
    "Requests a cancel in the state file (\"Cancel\" = \"Cancel\"). Every sync of every fax queue\n"
    "stops at its next progress save and leaves the last whole address book in place; syncs are\n"
    "refused until 'faxbook allow' removes the request. A book small enough to be written before\n"
    "its first progress save is committed all the same. Anyone may request a cancel; only an\n"
    "administrator (root, or a member of lpadmin on Debian) may create a missing state file.\n"
    "\n"
    "  --lock-wait SECONDS  how long to wait for the state file's lock (default 10)\n";

constexpr char kAllowUsage[] =
    "usage: faxbook allow [--lock-wait SECONDS]\n"
    "\n"
    "Removes the cancel request from the state file, so syncs run again.\n"
    "\n"
    "  --lock-wait SECONDS  how long to wait for the state file's lock (default 10)\n";

constexpr OptionSpec kOptions[] = {kLockWaitOption};

}  // namespace

int RunCancel(std::span<const std::string> args) {
  int status = kExitOk;
  const std::optional<ParsedArguments> parsed =
      ParseCommandLine("cancel", kCancelUsage, args, kOptions, 0, &status);
  if (!parsed) return status;
  const std::optional<int> lock_wait = LockWaitOption("cancel", *parsed, &status);
  if (!lock_wait) return status;
  const state::StateFileLocation where = state::InstalledStateFileLocation(*lock_wait);
  std::string error;
  // With create true, a missing state file is first made with an empty queue list, so a cancel can
  // be requested before a queue is registered. Repeating the request sets the same value again and
  // still succeeds.
  const bool edited = EditStateFile(
      where, true,
      [](platform::Dictionary& state, std::string*) {
        state.Set(state_schema::kCancel, platform::Value(state_schema::kCancelValue));
        return true;
      },
      &error);
  if (!edited) return Complain(error);
  std::printf(
      "cancel requested in %s: running syncs stop at their next progress save ('faxbook allow' lifts it)\n",
      where.state_file.c_str());
  return kExitOk;
}

int RunAllow(std::span<const std::string> args) {
  int status = kExitOk;
  const std::optional<ParsedArguments> parsed =
      ParseCommandLine("allow", kAllowUsage, args, kOptions, 0, &status);
  if (!parsed) return status;
  const std::optional<int> lock_wait = LockWaitOption("allow", *parsed, &status);
  if (!lock_wait) return status;
  const state::StateFileLocation where = state::InstalledStateFileLocation(*lock_wait);
  std::string error;
  bool removed = false;
  // Returning removed makes EditStateFile leave the file unwritten when there was nothing to
  // remove. It then returns false with error still empty, which is how the test below tells that
  // case from a failure.
  const bool edited = EditStateFile(
      where, false,
      [&](platform::Dictionary& state, std::string*) {
        removed = state.Remove(state_schema::kCancel);
        return removed;
      },
      &error);
  if (!edited && !error.empty()) {
    // Without a state file no cancel request can stand.
    struct stat info {};
    // lstat does not follow links, so a dangling link at this path counts as present and its error
    // is still reported. A missing directory also gives ENOENT and ends as success.
    if (lstat(where.state_file.c_str(), &info) != 0 && errno == ENOENT) {
      std::printf("no cancel request: there is no state file %s\n", where.state_file.c_str());
      return kExitOk;
    }
    return Complain(error);
  }
  std::printf(removed ? "cancel request removed from %s\n" : "no cancel request in %s\n",
              where.state_file.c_str());
  return kExitOk;
}

}  // namespace faxbook
