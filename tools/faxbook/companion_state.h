// The companion's side of the state file: creating it, reading it and changing it under the lock.
//
// Every access is one EditState (state/state_edit.h): it holds the same cross-process lock as the
// filter for its whole duration, so a read never sees a half-rewritten file and a change never
// loses one the filter made meanwhile. The file is created only with an exclusive create that
// follows no link, and used only through StateFile's safe open. Each failure comes back as a
// sentence for the user that names its cause: the directory missing, a user who may not create the
// file, a file of another user that is not of mode 0666, a link, a broken file (which 'faxbook
// register' repairs, state_repair.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/plist/plist_value.h"
#include "state/queue_entry.h"
#include "state/state_edit.h"
#include "state/state_file_location.h"

namespace faxbook {

// Seconds the tool waits for the lock unless told otherwise (as long as the filter waits).
inline constexpr int kDefaultLockWaitSeconds = state::kLockTimeoutSeconds;

// A change of the state file's dictionary: true to write the result back, false (with a reason in
// *error when something is wrong) to leave the file as it was.
using StateEdit = std::function<bool(platform::Dictionary& state, std::string* error)>;

// Takes the lock, creates the file when create is set and it is missing ({"QueueArray": []},
// mode 0666), reads it, runs edit and writes the result back. false with a reason in *error when
// the state file's directory or the lock file is missing, the lock is not taken in time, the file
// is missing (and not to be created), unusable or not a dictionary, or the write fails; false
// with edit's own reason (possibly none) when edit declines. A change written whole to a file
// whose bits could not be made 0666 (kModeNotSet) happened: true, with a warning on standard error
// that says what is still wrong. *failure, when given, is the edit's failure (kNone when it got
// through or edit declined).
bool EditStateFile(const state::StateFileLocation& where, bool create, const StateEdit& edit,
                   std::string* error, state::StateEditFailure* failure = nullptr);

// Creates the state file holding state, mode 0666, with an exclusive create that follows no link
// (the caller holds the lock). The Error when state cannot be written as XML (kMalformed), the
// create fails (step "create" with its errno; EEXIST, StateFileExisted, when a file of that name
// is there already) or the write, mode or close fails (step "write"; nothing is left behind).
platform::Status CreateStateFile(const state::StateFileLocation& where, const platform::Dictionary& state);

// Whether error, of CreateStateFile, says only that a file of that name was there already.
bool StateFileExisted(const platform::Error& error);

// The user's sentence for an Error of CreateStateFile on where: Describe's naming the state file,
// and for a create the user may not make, why and who may ('faxbook register QUEUE').
std::string CreateStateFileErrorText(const state::StateFileLocation& where, const platform::Error& error);

// The user's sentence for an edit's failure (result of EditState on where); "" for kNone and for
// kBeforeOpen and kNoQueueEntry, whose reasons are their callers'.
std::string StateEditFailureText(const state::StateFileLocation& where, const state::StateEditResult& result);

// The sentence for a state file that no reader can use (kNotADictionary, whose cause names the
// file): empty, not a property list (with the reader's reason) or a property list of another kind,
// and that 'faxbook register QUEUE' repairs it.
std::string BrokenStateFileText(const platform::Error& cause);

// The dictionary read under the lock, or nullopt with a reason in *error; *missing tells whether
// the reason is only that there is no state file yet.
std::optional<platform::Dictionary> ReadStateFile(const state::StateFileLocation& where, std::string* error,
                                                  bool* missing);

// The queue's entry, appended as {"QueueName": queue} when there is none; the kMalformed Error
// (without a path; Describe gives the sentence) when "QueueArray" is there but not an array.
platform::Result<platform::Dictionary*> FindOrAddQueueEntry(platform::Dictionary& state,
                                                            std::string_view queue);

}  // namespace faxbook
