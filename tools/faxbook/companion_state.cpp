// The companion's side of the state file: safe creation, locked reads and locked changes.
#include "faxbook/companion_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_contents.h"
#include "platform/file_descriptor.h"
#include "installed/fixed_paths.h"
#include "platform/plist_writer.h"
#include "platform/text.h"
#include "state/command_filter_lock.h"
#include "state/state_file.h"

namespace faxbook {
namespace {

constexpr char kQueueArrayKey[] = "QueueArray";
constexpr char kQueueNameKey[] = "QueueName";

// Stores reason in *error; returns false for the caller's convenience.
bool Fail(std::string* error, std::string reason) {
  *error = std::move(reason);
  return false;
}

// Checks that the state file's directory exists; false with a reason when it does not.
bool CheckDirectory(const StateAccess& where, std::string* error) {
  struct stat info {};
  if (stat(where.directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Fail(error, "the directory " + where.directory +
                           " of the state file is missing (install the filter, or stage it for this build)");
  }
  return true;
}

// Checks that guard holds the lock; false with a reason (missing lock file, or held elsewhere) otherwise.
bool CheckLock(const StateAccess& where, const CommandFilterLockGuard& guard, std::string* error) {
  if (guard.held()) return true;
  if (access(where.lock_file.c_str(), R_OK) != 0) {
    return Fail(error,
                "the lock file " + where.lock_file + " is missing or unreadable: " + std::strerror(errno));
  }
  return Fail(error, "could not take the state file's lock within " +
                         std::to_string(where.lock_wait_seconds) + " s: another process holds " +
                         where.lock_file);
}

// Creates the state file with an empty queue list when there is none. Never follows a link and
// never touches a file that is already there; false with a reason when creation fails otherwise.
bool CreateIfMissing(const StateAccess& where, std::string* error) {
  platform::FileDescriptor fd(
      open(where.state_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    if (errno == EEXIST) return true;
    return Fail(error, "cannot create the state file " + where.state_file + ": " + std::strerror(errno));
  }
  platform::Dictionary empty;
  empty.Set(kQueueArrayKey, platform::Value(platform::Array{}));
  const std::optional<std::string> xml = platform::WriteXmlPropertyList(platform::Value(std::move(empty)));
  if (!xml || !platform::WriteAllAt(fd.get(), *xml) || fchmod(fd.get(), 0666) != 0 || !fd.Close()) {
    const std::string reason = std::strerror(errno);
    unlink(where.state_file.c_str());
    return Fail(error, "cannot write the new state file " + where.state_file + ": " + reason);
  }
  return true;
}

// Opens the state file safely and reads its dictionary; nullopt with a reason (and *missing) otherwise.
std::optional<StateFile> OpenState(const StateAccess& where, std::string* error, bool* missing) {
  *missing = false;
  struct stat info {};
  if (lstat(where.state_file.c_str(), &info) != 0 && errno == ENOENT) {
    *missing = true;
    Fail(error, "there is no state file " + where.state_file + " yet ('faxbook register QUEUE' creates it)");
    return std::nullopt;
  }
  std::optional<StateFile> file = StateFile::Open(where.state_file);
  if (!file) {
    Fail(error,
         "the state file " + where.state_file +
             " cannot be used: it must be a writable regular file, not a link, with one name, of at most " +
             "64 MiB");
  }
  return file;
}

}  // namespace

StateAccess DefaultStateAccess(int lock_wait_seconds) {
  return StateAccess{installed::StateFilePath(), installed::LockFilePath(), installed::SyncDirectoryPath(),
                     lock_wait_seconds};
}

bool EditStateFile(const StateAccess& where, bool create, const StateEdit& edit, std::string* error) {
  if (!CheckDirectory(where, error)) return false;
  CommandFilterLockGuard lock(where.lock_wait_seconds, where.lock_file);
  if (!CheckLock(where, lock, error)) return false;
  if (create && !CreateIfMissing(where, error)) return false;
  bool missing = false;
  std::optional<StateFile> file = OpenState(where, error, &missing);
  if (!file) return false;
  std::optional<platform::Dictionary> state = file->ReadDictionary();
  if (!state) return Fail(error, "the state file " + where.state_file + " is not a property-list dictionary");
  if (!edit(*state, error)) return false;
  if (!file->WriteDictionary(*state)) {
    return Fail(error, "cannot rewrite the state file " + where.state_file +
                           " (a text that XML cannot carry, or a failed write)");
  }
  return true;
}

std::optional<platform::Dictionary> ReadStateFile(const StateAccess& where, std::string* error,
                                                  bool* missing) {
  *missing = false;
  if (!CheckDirectory(where, error)) return std::nullopt;
  CommandFilterLockGuard lock(where.lock_wait_seconds, where.lock_file);
  if (!CheckLock(where, lock, error)) return std::nullopt;
  std::optional<StateFile> file = OpenState(where, error, missing);
  if (!file) return std::nullopt;
  std::optional<platform::Dictionary> state = file->ReadDictionary();
  if (!state) Fail(error, "the state file " + where.state_file + " is not a property-list dictionary");
  return state;
}

platform::Dictionary* FindOrAddQueueEntry(platform::Dictionary& state, std::string_view queue,
                                          std::string* error) {
  if (platform::Dictionary* entry = FindQueueEntry(state, queue)) return entry;
  platform::Value* list = state.Find(kQueueArrayKey);
  if (list == nullptr) {
    state.Set(kQueueArrayKey, platform::Value(platform::Array{}));
    list = state.Find(kQueueArrayKey);
  }
  platform::Array* entries = list->AsArray();
  if (entries == nullptr) {
    Fail(error, "\"QueueArray\" in the state file is not an array; it is left as it is");
    return nullptr;
  }
  platform::Dictionary entry;
  entry.Set(kQueueNameKey, platform::Value(std::string(queue)));
  entries->push_back(platform::Value(std::move(entry)));
  return entries->back().AsDictionary();
}

}  // namespace faxbook
