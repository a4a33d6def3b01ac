// The companion's side of the state file: safe creation, and the edit's failures put in words.
#include "faxbook/companion_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "faxbook/administrators.h"
#include "faxbook/console.h"
#include "faxbook/sharing_model.h"
#include "platform/file_contents.h"
#include "platform/file_descriptor.h"
#include "platform/plist_reader.h"
#include "platform/plist_writer.h"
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
  std::string problem = CacheDirectoryProblem(StateDirectory(where));
  return problem.empty() || Fail(error, std::move(problem));
}

// Creates the state file with an empty queue list when there is none; false with a reason when it
// cannot, naming who may create it when the user may not.
bool CreateIfMissing(const StateFileLocation& where, std::string* error) {
  platform::Dictionary empty;
  empty.Set(state_schema::kQueueArray, platform::Value(platform::Array{}));
  bool exists = false;
  return CreateStateFile(where, empty, &exists, error) || exists;
}

// Why the state file cannot be used, found by looking at it: a link, not a regular file, several
// names, too large, or (cause EACCES, EPERM) a file of another user that the user may not change.
std::string UnusableText(const std::string& path, int cause) {
  const std::string prefix = "the state file " + path;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return prefix + " cannot be opened: " + std::strerror(errno);
  if (S_ISLNK(info.st_mode))
    return prefix + " is a symbolic link, which is not followed; nothing was changed";
  if (!S_ISREG(info.st_mode)) return prefix + " is not a regular file; nothing was changed";
  if (info.st_nlink != 1) return prefix + " has more than one name (a hard link), so it is not used";
  if (static_cast<uint64_t>(info.st_size) > platform::kMaxPlistFileSize)
    return prefix + " is larger than 64 MiB, so it is not read";
  if (cause == EROFS) return prefix + " lies on a read-only file system";
  if (cause == EACCES || cause == EPERM) {
    const std::string owner =
        info.st_uid == geteuid() ? "you" : "another user (" + UserName(info.st_uid) + ")";
    return prefix + " belongs to " + owner + " and has mode " + ModeText(info.st_mode) +
           ", so you may not change it: it must have mode 0666, as the filter and the tools leave it ('chmod "
           "0666 " +
           path + "', by its owner or root, restores that)";
  }
  return prefix + " cannot be used: " + (cause != 0 ? std::strerror(cause) : "it is not an ordinary file");
}

// The warning for a change that was written to a state file whose bits could not be made 0666.
std::string ModeNotSetText(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "the state file " + path + " could not be given mode 0666";
  const std::string owner = UserName(info.st_uid);
  return "the change is in the state file " + path + ", but its mode stays " + ModeText(info.st_mode) +
         ": it belongs to " + owner + ", and only " + owner + " or root can give it mode 0666 ('chmod 0666 " +
         path + "'), which every user needs to sync and cancel";
}

// Puts the sentence for a failed edit in *error; kBeforeOpen keeps the reason its step gave.
void Describe(const StateFileLocation& where, const StateEditResult& result, std::string* error) {
  std::string text = StateEditFailureText(where, result);
  if (!text.empty()) *error = std::move(text);
}

}  // namespace

std::string StateEditFailureText(const StateFileLocation& where, const StateEditResult& result) {
  switch (result.failure) {
    case StateEditFailure::kNone:
    case StateEditFailure::kBeforeOpen:
    case StateEditFailure::kNoQueueEntry:  // only EditQueueEntry gives it
      return "";
    case StateEditFailure::kLockNotTaken:
      if (result.error_number == EWOULDBLOCK) {
        return "could not take the state file's lock within " + std::to_string(where.lock_wait_seconds) +
               " s: another process holds " + where.lock_file;
      }
      return "the lock file " + where.lock_file +
             " is missing or unreadable: " + std::strerror(result.error_number);
    case StateEditFailure::kFileMissing:
      return "there is no state file " + where.state_file + " yet ('faxbook register QUEUE' creates it)";
    case StateEditFailure::kFileUnusable:
      return UnusableText(where.state_file, result.error_number);
    case StateEditFailure::kNotADictionary:
      return BrokenStateFileText(where.state_file);
    case StateEditFailure::kModeNotSet:
      return ModeNotSetText(where.state_file);
    case StateEditFailure::kWriteFailed:
      return "cannot rewrite the state file " + where.state_file + ": " +
             (result.error_number == 0 ? std::string("a text that XML cannot carry")
                                       : std::string(std::strerror(result.error_number))) +
             "; it is left as it was";
  }
  return "";
}

bool EditStateFile(const StateFileLocation& where, bool create, const StateEdit& edit, std::string* error,
                   StateEditFailure* failure) {
  if (failure != nullptr) *failure = StateEditFailure::kNone;
  if (!CheckDirectory(where, error)) return false;
  bool declined = false;
  const StateEditResult result = EditState(
      where,
      [&](platform::Dictionary& state) {
        declined = !edit(state, error);
        return declined ? StateDecision::kLeave : StateDecision::kWrite;
      },
      create ? BeforeOpen([&] { return CreateIfMissing(where, error); }) : BeforeOpen());
  if (failure != nullptr) *failure = result.failure;
  // The change happened: the report says so, with what is still wrong.
  if (result.failure == StateEditFailure::kModeNotSet) {
    Warn(StateEditFailureText(where, result));
    return true;
  }
  Describe(where, result, error);
  return result.ok() && !declined;
}

bool CreateStateFile(const StateFileLocation& where, const platform::Dictionary& state, bool* exists,
                     std::string* error) {
  *exists = false;
  const std::optional<std::string> xml = platform::WriteXmlPropertyList(platform::Value(state));
  if (!xml) return Fail(error, "cannot write a new state file: a text that XML cannot carry");
  platform::FileDescriptor fd(
      open(where.state_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    const int cause = errno;
    if (cause == EEXIST) {
      *exists = true;
      return false;
    }
    std::string reason = "cannot create the state file " + where.state_file + ": " + std::strerror(cause);
    if (cause == EACCES || cause == EPERM) {
      const std::string why = ExplainRefusedChange(StateDirectory(where), where.state_file);
      if (!why.empty()) {
        reason = "there is no state file " + where.state_file + " yet, and you may not create it: " + why +
                 ". An administrator creates it with 'faxbook register QUEUE'";
      }
    }
    return Fail(error, reason);
  }
  // The owner may always set the mode of a file it has just made: umask does not decide it.
  if (!platform::WriteAllAt(fd.get(), *xml) || fchmod(fd.get(), 0666) != 0 || !fd.Close()) {
    const std::string reason = std::strerror(errno);
    unlink(where.state_file.c_str());
    return Fail(error, "cannot write the new state file " + where.state_file + ": " + reason);
  }
  return true;
}

std::string BrokenStateFileText(const std::string& state_file) {
  struct stat info {};
  const bool empty = lstat(state_file.c_str(), &info) == 0 && info.st_size == 0;
  return "the state file " + state_file + (empty ? " is empty" : " is not a property-list dictionary") +
         " (a write cut short by a kill or a full disk leaves it so), and no queue can sync until it is "
         "repaired: 'faxbook register QUEUE', run by a member of " +
         FindAdministratorGroup().name + ", keeps it aside under a dated name and writes a new one";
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
