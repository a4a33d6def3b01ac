// The companion's side of the state file: safe creation, and the edit's failures put in words.
#include "faxbook/companion_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "faxbook/administrators.h"
#include "faxbook/console.h"
#include "faxbook/lock_holders.h"
#include "faxbook/sharing_model.h"
#include "platform/file_contents.h"
#include "platform/file_descriptor.h"
#include "platform/plist/plist_reader.h"
#include "platform/plist/plist_writer.h"
#include "state/state_schema.h"

namespace faxbook {
namespace {

// Checks that the state file's directory exists; false with the sentence that says what is wrong
// in *error when it does not.
bool CheckDirectory(const state::StateFileLocation& where, std::string* error) {
  std::string problem = CacheDirectoryProblem(state::StateDirectory(where));
  if (problem.empty()) return true;
  *error = std::move(problem);
  return false;
}

// Creates the state file with an empty queue list when there is none; false with
// CreateStateFileErrorText in *error when it cannot.
bool CreateIfMissing(const state::StateFileLocation& where, std::string* error) {
  platform::Dictionary empty;
  empty.Set(state_schema::kQueueArray, platform::Value(platform::Array{}));
  const platform::Status created = CreateStateFile(where, empty);
  if (created || StateFileExisted(created.error())) return true;
  *error = CreateStateFileErrorText(where, created.error());
  return false;
}

// Why the state file cannot be used, as the edit found it: a link, not a regular file, several
// names, too large, or (a write refused with EACCES or EPERM) a file of another user that the user
// may not change, whose owner and mode are those of the file as it was opened.
std::string UnusableText(const state::StateEditResult& result) {
  const platform::Error& cause = result.cause;
  const std::string& path = cause.path;
  const std::string prefix = "the state file " + path;
  switch (cause.kind) {
    case platform::ErrorKind::kSymbolicLink:
    case platform::ErrorKind::kNotRegularFile:
      return platform::Describe(cause, "the state file") + "; nothing was changed";
    case platform::ErrorKind::kTooLarge:
      return platform::Describe(cause, "the state file") + ", so it is not read";
    case platform::ErrorKind::kPermission:
      if (cause.error_number == EROFS) return prefix + " lies on a read-only file system";
      if (result.opened) {
        const uid_t owner_id = result.opened->owner;
        const std::string owner = owner_id == geteuid() ? "you" : "another user (" + UserName(owner_id) + ")";
        return prefix + " belongs to " + owner + " and has mode " + ModeText(result.opened->mode) +
               ", so you may not change it: it must have mode 0666, as the filter and the tools leave it "
               "('chmod 0666 " +
               path + "', by its owner or root, restores that)";
      }
      break;
    default:
      break;
  }
  return platform::Describe(cause, "the state file");
}

// The warning for a change that was written to a state file whose bits could not be made 0666
// (the owner and mode are those of the file as the edit opened it; the change of mode failed).
std::string ModeNotSetText(const state::StateEditResult& result) {
  const std::string& path = result.cause.path;
  if (!result.opened) return "the state file " + path + " could not be given mode 0666";
  const std::string owner = UserName(result.opened->owner);
  return "the change is in the state file " + path + ", but its mode stays " + ModeText(result.opened->mode) +
         ": it belongs to " + owner + ", and only " + owner + " or root can give it mode 0666 ('chmod 0666 " +
         path + "'), which every user needs to sync and cancel";
}

// Puts the sentence for a failed edit in *error; kBeforeOpen keeps the reason its step gave.
void Describe(const state::StateFileLocation& where, const state::StateEditResult& result,
              std::string* error) {
  std::string text = StateEditFailureText(where, result);
  if (!text.empty()) *error = std::move(text);
}

}  // namespace

std::string StateEditFailureText(const state::StateFileLocation& where,
                                 const state::StateEditResult& result) {
  switch (result.failure) {
    case state::StateEditFailure::kNone:
    case state::StateEditFailure::kBeforeOpen:
    case state::StateEditFailure::kNoQueueEntry:  // only EditQueueEntry gives it
      return "";
    case state::StateEditFailure::kLockNotTaken:
      if (result.cause.error_number == EWOULDBLOCK) {
        return "could not take the state file's lock within " + std::to_string(where.lock_wait_seconds) +
               " s: another process holds " + where.lock_file + LockHoldersText(where.lock_file);
      }
      return platform::Describe(result.cause, "the state file's lock file");
    case state::StateEditFailure::kFileMissing:
      return "there is no state file " + where.state_file + " yet ('faxbook register QUEUE' creates it)";
    case state::StateEditFailure::kFileUnusable:
      return UnusableText(result);
    case state::StateEditFailure::kNotADictionary:
      return BrokenStateFileText(result.cause);
    case state::StateEditFailure::kModeNotSet:
      return ModeNotSetText(result);
    case state::StateEditFailure::kWriteFailed:
      return "cannot rewrite the state file " + where.state_file + ": " +
             (result.cause.error_number == 0 ? std::string("a text that XML cannot carry")
                                             : platform::CauseText(result.cause)) +
             "; it is left as it was";
  }
  return "";
}

bool EditStateFile(const state::StateFileLocation& where, bool create, const StateEdit& edit,
                   std::string* error, state::StateEditFailure* failure) {
  if (failure != nullptr) *failure = state::StateEditFailure::kNone;
  if (!CheckDirectory(where, error)) return false;
  bool declined = false;
  const state::StateEditResult result = state::EditState(
      where,
      [&](platform::Dictionary& state) {
        declined = !edit(state, error);
        return declined ? state::StateDecision::kLeave : state::StateDecision::kWrite;
      },
      create ? state::BeforeOpen([&] { return CreateIfMissing(where, error); }) : state::BeforeOpen());
  if (failure != nullptr) *failure = result.failure;
  // The change happened: the report says so, with what is still wrong.
  if (result.failure == state::StateEditFailure::kModeNotSet) {
    Warn(StateEditFailureText(where, result));
    return true;
  }
  Describe(where, result, error);
  return result.ok() && !declined;
}

platform::Status CreateStateFile(const state::StateFileLocation& where, const platform::Dictionary& state) {
  const std::optional<std::string> xml = platform::WriteXmlPropertyList(platform::Value(state));
  if (!xml) {
    return platform::MakeError(platform::ErrorKind::kMalformed, "build", "",
                               "cannot write a new state file: a text that XML cannot carry");
  }
  platform::FileDescriptor fd(
      open(where.state_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return platform::SystemError("create", where.state_file, errno);
  // The owner may always set the mode of a file it has just made: umask does not decide it.
  if (!platform::WriteAllAt(fd.get(), *xml) || fchmod(fd.get(), 0666) != 0 || !fd.Close()) {
    const int cause = errno;
    unlink(where.state_file.c_str());
    return platform::SystemError("write", where.state_file, cause);
  }
  return platform::Done();
}

bool StateFileExisted(const platform::Error& error) {
  return error.step == "create" && error.error_number == EEXIST;
}

std::string CreateStateFileErrorText(const state::StateFileLocation& where, const platform::Error& error) {
  if (error.step == "create" && error.kind == platform::ErrorKind::kPermission) {
    const std::string why = ExplainRefusedChange(state::StateDirectory(where), where.state_file);
    if (!why.empty()) {
      return "there is no state file " + where.state_file + " yet, and you may not create it: " + why +
             ". An administrator creates it with 'faxbook register QUEUE'";
    }
  }
  return platform::Describe(error, error.step == "write" ? "the new state file" : "the state file");
}

std::string BrokenStateFileText(const platform::Error& cause) {
  const std::string subject = "the state file " + cause.path;
  std::string what;
  if (cause.kind == platform::ErrorKind::kMalformed) {
    what = subject + " " + cause.detail;  // "is empty"; "is not a property-list dictionary: ..."
  } else if (cause.kind == platform::ErrorKind::kNotPropertyList) {
    what = subject + " is not a property-list dictionary: it is " + platform::CauseText(cause);
  } else {
    what = platform::Describe(cause, "the state file");
  }
  return what +
         "; a write cut short by a kill or a full disk leaves it so, and no queue can sync until it is "
         "repaired: 'faxbook register QUEUE', run by a member of " +
         FindAdministratorGroup().name + ", keeps it aside under a dated name and writes a new one";
}

std::optional<platform::Dictionary> ReadStateFile(const state::StateFileLocation& where, std::string* error,
                                                  bool* missing) {
  *missing = false;
  if (!CheckDirectory(where, error)) return std::nullopt;
  std::optional<platform::Dictionary> copy;
  const state::StateEditResult result = state::EditState(where, [&](platform::Dictionary& state) {
    copy = std::move(state);
    return state::StateDecision::kLeave;
  });
  *missing = result.failure == state::StateEditFailure::kFileMissing;
  Describe(where, result, error);
  return copy;
}

platform::Result<platform::Dictionary*> FindOrAddQueueEntry(platform::Dictionary& state,
                                                            std::string_view queue) {
  if (platform::Dictionary* entry = state::FindQueueEntry(state, queue)) return entry;
  platform::Value* list = state.Find(state_schema::kQueueArray);
  if (list == nullptr) {
    state.Set(state_schema::kQueueArray, platform::Value(platform::Array{}));
    list = state.Find(state_schema::kQueueArray);
  }
  platform::Array* entries = list->AsArray();
  if (entries == nullptr) {
    return platform::MakeError(platform::ErrorKind::kMalformed, "edit", "",
                               "\"QueueArray\" in the state file is not an array; it is left as it is");
  }
  platform::Dictionary entry;
  entry.Set(state_schema::kQueueName, platform::Value(std::string(queue)));
  entries->push_back(platform::Value(std::move(entry)));
  return entries->back().AsDictionary();
}

}  // namespace faxbook
