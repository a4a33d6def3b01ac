// State files for tests: the XML the companion application writes for its queue entries, and the
// keys of one entry as python3's plistlib reads them back.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// One queue's entry as the companion application writes it; unset keys are left out.
struct StateQueueEntry {
  std::string queue = {};
  std::optional<int> set_number = {};      // ABSetNumber
  std::optional<int> line_max_count = {};  // LineMaxCount
  std::vector<int> delete_lines = {};      // DeleteLineInfo, left out when empty
};

// An XML state file holding entries in order under QueueArray, preceded by a Cancel key with the
// text cancel when it is given.
std::string StateFileXml(const std::vector<StateQueueEntry>& entries,
                         const std::optional<std::string>& cancel = std::nullopt);

// Named alone in StateEntryKeys' only: the keys the filter owns in its entry (the oracle's one list).
inline constexpr char kOwnedKeys[] = "--owned";

// The keys of queue's first entry in the state file at path as plistlib reads them, "type:value" by
// key (for example LineIndex -> "str:3", JobID -> "int:37"); only the keys named in only when it is
// not empty (the owned ones when it is {kOwnedKeys}); empty when there is no entry. The test fails when
// python3 does. With a lock_file, the file is read while that lock is held, so a filter rewriting it
// meanwhile is never seen halfway.
std::map<std::string, std::string> StateEntryKeys(const std::string& path, const std::string& queue,
                                                  const std::vector<std::string>& only = {},
                                                  const std::string& lock_file = "");

}  // namespace testing_support
