// A broken state file kept aside under a dated name and replaced by a new one, under the lock.
#include "faxbook/state_repair.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "faxbook/sharing_model.h"
#include "platform/file_descriptor.h"
#include "state/command_filter_lock.h"
#include "state/state_file.h"
#include "state/state_schema.h"

namespace faxbook {
namespace {

// Most names tried for the kept file before the repair gives up.
constexpr int kMostKeptNames = 1000;

// Renames from to to unless to exists (errno EEXIST then). Where the file system cannot rename
// without replacing, a new link and the removal of the old name do the same.
bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (link(from.c_str(), to.c_str()) != 0) return false;
  if (unlink(from.c_str()) != 0) {
    const int cause = errno;
    unlink(to.c_str());
    errno = cause;
    return false;
  }
  return true;
}

// Makes the directory's new entries durable; a failure loses nothing that is not already written.
void SyncDirectory(const std::string& directory) {
  const platform::FileDescriptor fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) fsync(fd.get());
}

}  // namespace

std::string BrokenFileName(const std::string& state_file, std::time_t moment) {
  std::tm parts{};
  char text[32];
  if (gmtime_r(&moment, &parts) == nullptr || std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts) == 0)
    return state_file + ".broken-19700101T000000Z";
  return state_file + ".broken-" + text;
}

StateRepair RepairBrokenStateFile(const state::StateFileLocation& where, const StateEdit& fill,
                                  std::time_t moment, std::string* error) {
  StateRepair repair;
  const state::CommandFilterLockGuard lock(where.lock_wait_seconds, where.lock_file);
  if (!lock.held()) {
    state::StateEditResult refused;
    refused.failure = state::StateEditFailure::kLockNotTaken;
    refused.cause = platform::SystemError("open", where.lock_file, lock.error_number());
    *error = StateEditFailureText(where, refused);
    return repair;
  }
  {  // the file is closed before it is kept aside
    platform::Result<state::StateFile> file = state::StateFile::Open(where.state_file);
    if (!file) {
      if (file.error().kind == platform::ErrorKind::kNotFound) {
        repair.outcome = RepairOutcome::kNotBroken;
      } else {
        state::StateEditResult refused;
        refused.failure = state::StateEditFailure::kFileUnusable;
        refused.cause = std::move(file).error();
        *error = StateEditFailureText(where, refused);
      }
      return repair;
    }
    if (file->ReadDictionary()) {
      repair.outcome = RepairOutcome::kNotBroken;
      return repair;
    }
  }

  platform::Dictionary fresh;
  fresh.Set(state_schema::kQueueArray, platform::Value(platform::Array{}));
  if (!fill(fresh, error)) return repair;

  const std::string first_name = BrokenFileName(where.state_file, moment);
  std::string kept = first_name;
  for (int number = 2;; ++number) {
    if (RenameWithoutReplacing(where.state_file, kept)) break;
    if (errno == EEXIST && number <= kMostKeptNames) {
      kept = first_name + "-" + std::to_string(number);
      continue;
    }
    const int cause = errno;
    std::string why = cause == EACCES || cause == EPERM
                          ? ExplainRefusedChange(state::StateDirectory(where), where.state_file)
                          : std::string();
    *error = "cannot keep the broken state file as " + kept + ": " + std::strerror(cause) +
             (why.empty() ? "" : " (" + why + ")") + "; it is left as it was";
    return repair;
  }
  if (const platform::Status created = CreateStateFile(where, fresh); !created) {
    const std::string create_error = CreateStateFileErrorText(where, created.error());
    // Someone made a new file meanwhile without the lock: it stays, and so does the kept one.
    if (StateFileExisted(created.error())) {
      *error = "a new state file " + where.state_file + " appeared while the broken one was kept as " + kept +
               "; run 'faxbook register' again";
    } else if (rename(kept.c_str(), where.state_file.c_str()) != 0) {
      *error = create_error + "; the broken state file stays at " + kept;
    } else {
      *error = create_error + "; the broken state file is back in its place";
    }
    return repair;
  }
  SyncDirectory(state::StateDirectory(where));
  repair.outcome = RepairOutcome::kRepaired;
  repair.kept_as = kept;
  return repair;
}

}  // namespace faxbook
