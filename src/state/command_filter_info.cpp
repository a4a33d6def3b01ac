// Job registration, the stale-line list and the progress save: each one edit of the state file.
#include "state/command_filter_info.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/plist/plist_value.h"
#include "platform/text.h"
#include "state/queue_entry.h"
#include "state/state_edit.h"
#include "state/state_schema.h"

namespace state {

namespace {

// The integer value of the key in entry; nullopt when the key is missing or of a kind that has none.
std::optional<int32_t> IntegerOfKey(const platform::Dictionary& entry, std::string_view key) {
  const platform::Value* value = entry.Find(key);
  if (value == nullptr) return std::nullopt;
  return platform::IntValueOf(*value);
}

}  // namespace

int registerJobToCommandFilterInfo(const char* queueName, const char* jobID, int32_t* setNumber,
                                   int32_t* lineMaxCount, const StateFileLocation& where) {
  if (queueName == nullptr || jobID == nullptr) return -1;
  const int64_t jobValue = platform::IntValueOfText(jobID);
  const pid_t pid = getpid();

  int32_t set = -1;
  int32_t lineMax = 0;
  bool looked = false;
  const StateEditResult result = EditQueueEntry(where, queueName, [&](platform::Dictionary& entry) {
    looked = true;
    if (std::optional<int32_t> stored = IntegerOfKey(entry, state_schema::kABSetNumber)) {
      set = (*stored == 0 || *stored == 1) ? *stored : -1;
      lineMax = IntegerOfKey(entry, state_schema::kLineMaxCount).value_or(0);
    }
    entry.Set(state_schema::kJobID, platform::Value(jobValue));
    if (pid > 1) entry.Set(state_schema::kPid, platform::Value(static_cast<int64_t>(pid)));
    return StateDecision::kWrite;
  });
  // The entry was read once the change ran: what fails after that is the write (a failed one, or a
  // file open for reading only), which changes nothing in the result.
  if (!result.ok() && !looked) return -1;

  if (setNumber != nullptr) *setNumber = set;
  if (lineMaxCount != nullptr) *lineMaxCount = lineMax;
  return 0;
}

std::vector<int32_t> loadDeleteLineInfoFromCommandFilterInfo(const char* queueName,
                                                             const StateFileLocation& where) {
  std::vector<int32_t> lines;
  if (queueName == nullptr || queueName[0] == '\0') return lines;

  // Whatever fails, lines stays as far as it got: empty.
  EditQueueEntry(where, queueName, [&](platform::Dictionary& entry) {
    const platform::Value* list = entry.Find(state_schema::kDeleteLineInfo);
    if (list == nullptr || list->AsArray() == nullptr) return StateDecision::kLeave;
    for (const platform::Value& element : *list->AsArray()) {
      if (std::optional<int32_t> index = platform::IntValueOf(element)) lines.push_back(*index);
    }
    return StateDecision::kLeave;
  });
  return lines;
}

bool saveRatioCountToCommandFilterInfo(const char* queueName, int32_t lineIndex, int32_t ratioCount,
                                       bool lastReply, const StateFileLocation& where) {
  StateDocumentCache cache;
  return saveRatioCountToCommandFilterInfo(queueName, lineIndex, ratioCount, lastReply, where, cache);
}

bool saveRatioCountToCommandFilterInfo(const char* queueName, int32_t lineIndex, int32_t ratioCount,
                                       bool lastReply, const StateFileLocation& where,
                                       StateDocumentCache& cache) {
  if (queueName == nullptr || queueName[0] == '\0') return false;
  const std::string lineIndexText = std::to_string(lineIndex);
  const std::string ratioCountText = std::to_string(ratioCount);

  // The cancel request lies at the top level, so this edit looks at the whole file, not only the
  // entry: it is read before the write and counts even when the queue has no entry. A failed
  // write changes nothing in the result. The edit sets string values only, so a run of saves
  // through one cache rewrites only the bytes of those values.
  bool cancel = false;
  EditQueueTexts(where, cache, queueName, [&](const platform::Dictionary& top) {
    cancel = HoldsCancelRequest(top);
    EntryTexts texts = {{state_schema::kLineIndex, lineIndexText},
                        {state_schema::kRatioCount, ratioCountText}};
    if (lastReply) texts.emplace_back(state_schema::kLastReply, state_schema::kLastReplyValue);
    return texts;
  });
  return cancel;
}

}  // namespace state
