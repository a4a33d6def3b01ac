// The companion's side of the state file: safe creation, and the edit's failures put in words.
#include "faxbook/companion_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_contents.h"
#include "platform/file_descriptor.h"
#include "platform/plist_writer.h"
#include "state/state_edit.h"
#include "state/state_schema.h"

namespace faxbook {
namespace {

// Stores reason in *error; returns false for the caller's convenience.
bool Fail(std::string* error, std::string reason) {
  *error = std::move(reason);
  return false;
}

// Checks that the state file's directory exists; false with a reason when it does not.
bool CheckDirectory(const StateFileLocation& where, std::string* error) {
  const std::string directory = StateDirectory(where);
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Fail(error, "the directory " + directory +
                           " of the state file is missing (install the filter, or stage it for this build)");
  }
  return true;
}

// Creates the state file with an empty queue list when there is none. Never follows a link and
// never touches a file that is already there; false with a reason when creation fails otherwise.
bool CreateIfMissing(const StateFileLocation& where, std::string* error) {
  platform::FileDescriptor fd(
      open(where.state_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    if (errno == EEXIST) return true;
    return Fail(error, "cannot create the state file " + where.state_file + ": " + std::strerror(errno));
  }
  platform::Dictionary empty;
  empty.Set(state_schema::kQueueArray, platform::Value(platform::Array{}));
  const std::optional<std::string> xml = platform::WriteXmlPropertyList(platform::Value(std::move(empty)));
  if (!xml || !platform::WriteAllAt(fd.get(), *xml) || fchmod(fd.get(), 0666) != 0 || !fd.Close()) {
    const std::string reason = std::strerror(errno);
    unlink(where.state_file.c_str());
    return Fail(error, "cannot write the new state file " + where.state_file + ": " + reason);
  }
  return true;
}

// The user's sentence for a failed edit; kBeforeOpen keeps the reason its step gave.
void Describe(const StateFileLocation& where, const StateEditResult& result, std::string* error) {
  switch (result.failure) {
    case StateEditFailure::kNone:
    case StateEditFailure::kBeforeOpen:
    case StateEditFailure::kNoQueueEntry:  // only EditQueueEntry gives it
      return;
    case StateEditFailure::kLockNotTaken:
      if (result.error_number == EWOULDBLOCK) {
        *error = "could not take the state file's lock within " + std::to_string(where.lock_wait_seconds) +
                 " s: another process holds " + where.lock_file;
      } else {
        *error = "the lock file " + where.lock_file +
                 " is missing or unreadable: " + std::strerror(result.error_number);
      }
      return;
    case StateEditFailure::kFileMissing:
      *error = "there is no state file " + where.state_file + " yet ('faxbook register QUEUE' creates it)";
      return;
    case StateEditFailure::kFileUnusable:
      *error = "the state file " + where.state_file +
               " cannot be used: it must be a writable regular file, not a link, with one name, of at most "
               "64 MiB";
      return;
    case StateEditFailure::kNotADictionary:
      *error = "the state file " + where.state_file + " is not a property-list dictionary";
      return;
    case StateEditFailure::kWriteFailed:
      *error = "cannot rewrite the state file " + where.state_file +
               " (a text that XML cannot carry, or a failed write)";
      return;
  }
}

}  // namespace

bool EditStateFile(const StateFileLocation& where, bool create, const StateEdit& edit, std::string* error) {
  if (!CheckDirectory(where, error)) return false;
  bool declined = false;
  const StateEditResult result = EditState(
      where,
      [&](platform::Dictionary& state) {
        declined = !edit(state, error);
        return declined ? StateDecision::kLeave : StateDecision::kWrite;
      },
      create ? BeforeOpen([&] { return CreateIfMissing(where, error); }) : BeforeOpen());
  Describe(where, result, error);
  return result.ok() && !declined;
}

std::optional<platform::Dictionary> ReadStateFile(const StateFileLocation& where, std::string* error,
                                                  bool* missing) {
  *missing = false;
  if (!CheckDirectory(where, error)) return std::nullopt;
  std::optional<platform::Dictionary> copy;
  const StateEditResult result = EditState(where, [&](platform::Dictionary& state) {
    copy = std::move(state);
    return StateDecision::kLeave;
  });
  *missing = result.failure == StateEditFailure::kFileMissing;
  Describe(where, result, error);
  return copy;
}

platform::Dictionary* FindOrAddQueueEntry(platform::Dictionary& state, std::string_view queue,
                                          std::string* error) {
  if (platform::Dictionary* entry = FindQueueEntry(state, queue)) return entry;
  platform::Value* list = state.Find(state_schema::kQueueArray);
  if (list == nullptr) {
    state.Set(state_schema::kQueueArray, platform::Value(platform::Array{}));
    list = state.Find(state_schema::kQueueArray);
  }
  platform::Array* entries = list->AsArray();
  if (entries == nullptr) {
    Fail(error, "\"QueueArray\" in the state file is not an array; it is left as it is");
    return nullptr;
  }
  platform::Dictionary entry;
  entry.Set(state_schema::kQueueName, platform::Value(std::string(queue)));
  entries->push_back(platform::Value(std::move(entry)));
  return entries->back().AsDictionary();
}

}  // namespace faxbook
