// Job registration, the stale-line list and the progress save: read-modify-writes of the state file under the
// lock.
#include "state/command_filter_info.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "installed/fixed_paths.h"
#include "platform/plist_value.h"
#include "platform/text.h"
#include "state/command_filter_lock.h"
#include "state/queue_entry.h"
#include "state/state_file.h"

namespace {

// The integer value of the key in entry; nullopt when the key is missing or of a kind that has none.
std::optional<int32_t> IntegerOfKey(const platform::Dictionary& entry, std::string_view key) {
  const platform::Value* value = entry.Find(key);
  if (value == nullptr) return std::nullopt;
  return platform::IntValueOf(*value);
}

}  // namespace

// The installed paths of the state file and the lock file.
StateFileLocation InstalledStateFileLocation() {
  return StateFileLocation{installed::StateFilePath(), installed::LockFilePath()};
}

// Registers the job ID and process ID in the queue's entry and yields the entry's set number and
// line maximum; returns 0, or -1 when the lock, the file or the entry is not had.
int registerJobToCommandFilterInfo(const char* queueName, const char* jobID, int32_t* setNumber,
                                   int32_t* lineMaxCount, const StateFileLocation& where) {
  if (queueName == nullptr || jobID == nullptr) return -1;
  const int64_t jobValue = platform::IntValueOfText(jobID);
  const pid_t pid = getpid();

  CommandFilterLockGuard lock(kLockTimeoutSeconds, where.lock_file);
  if (!lock.held()) return -1;
  std::optional<StateFile> file = StateFile::Open(where.state_file);
  if (!file) return -1;
  std::optional<platform::Dictionary> top = file->ReadDictionary();
  if (!top) return -1;
  platform::Dictionary* entry = FindQueueEntry(*top, queueName);
  if (entry == nullptr) return -1;

  int32_t set = -1;
  int32_t lineMax = 0;
  if (std::optional<int32_t> stored = IntegerOfKey(*entry, "ABSetNumber")) {
    set = (*stored == 0 || *stored == 1) ? *stored : -1;
    lineMax = IntegerOfKey(*entry, "LineMaxCount").value_or(0);
  }

  entry->Set("JobID", platform::Value(jobValue));
  if (pid > 1) entry->Set("pid", platform::Value(static_cast<int64_t>(pid)));
  // A failed write changes nothing in the result.
  file->WriteDictionary(*top);

  if (setNumber != nullptr) *setNumber = set;
  if (lineMaxCount != nullptr) *lineMaxCount = lineMax;
  return 0;
}

// The entry's "DeleteLineInfo" elements that have an integer value, in stored order; empty when the
// queue name is empty or the lock, the file, the entry or the list is not had. Writes nothing.
std::vector<int32_t> loadDeleteLineInfoFromCommandFilterInfo(const char* queueName,
                                                             const StateFileLocation& where) {
  std::vector<int32_t> lines;
  if (queueName == nullptr || queueName[0] == '\0') return lines;

  CommandFilterLockGuard lock(kLockTimeoutSeconds, where.lock_file);
  if (!lock.held()) return lines;
  std::optional<StateFile> file = StateFile::Open(where.state_file);
  if (!file) return lines;
  std::optional<platform::Dictionary> top = file->ReadDictionary();
  if (!top) return lines;
  const platform::Dictionary* entry = FindQueueEntry(*top, queueName);
  if (entry == nullptr) return lines;

  const platform::Value* list = entry->Find("DeleteLineInfo");
  if (list == nullptr || list->AsArray() == nullptr) return lines;
  for (const platform::Value& element : *list->AsArray()) {
    if (std::optional<int32_t> index = platform::IntValueOf(element)) lines.push_back(*index);
  }
  return lines;
}

// Stores the two counts as decimal strings (and the end mark when lastReply) in the queue's entry;
// returns whether the file holds a cancel request, false when the lock or the file is not had.
bool saveRatioCountToCommandFilterInfo(const char* queueName, int32_t lineIndex, int32_t ratioCount,
                                       bool lastReply, const StateFileLocation& where) {
  if (queueName == nullptr || queueName[0] == '\0') return false;
  const std::string lineIndexText = std::to_string(lineIndex);
  const std::string ratioCountText = std::to_string(ratioCount);

  CommandFilterLockGuard lock(kLockTimeoutSeconds, where.lock_file);
  if (!lock.held()) return false;
  std::optional<StateFile> file = StateFile::Open(where.state_file);
  if (!file) return false;
  std::optional<platform::Dictionary> top = file->ReadDictionary();
  if (!top) return false;

  const bool cancel = HoldsCancelRequest(*top);
  platform::Dictionary* entry = FindQueueEntry(*top, queueName);
  if (entry == nullptr) return cancel;

  entry->Set("LineIndex", platform::Value(lineIndexText));
  entry->Set("RatioCount", platform::Value(ratioCountText));
  if (lastReply) entry->Set("LastReply", platform::Value("LastReply"));
  // A failed write changes nothing in the result.
  file->WriteDictionary(*top);
  return cancel;
}
