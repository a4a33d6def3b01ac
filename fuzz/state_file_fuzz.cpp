// Fuzz target of the three state-file operations over a state file that holds the fuzz bytes.
//
// Each operation runs against a fresh copy of the bytes. Afterwards the file is either untouched
// byte for byte, or a property list whose every key but those the operation owns (in the queue's
// first entry) equals the original's, with the owned ones set as the operation sets them and the
// bits 0666. The results must agree with what the original holds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/plist/plist_reader.h"
#include "platform/plist/plist_value.h"
#include "platform/plist/plist_writer.h"
#include "platform/text.h"
#include "state/command_filter_info.h"

namespace {

constexpr char kQueue[] = "fax";
constexpr char kJobId[] = "37";
constexpr int32_t kLineIndex = 5;
constexpr int32_t kRatioCount = -7;

// The scratch state file and lock file of this process.
const state::StateFileLocation& Location() {
  static const state::StateFileLocation location = [] {
    const std::string& dir = fuzz_support::ScratchDirectory();
    state::StateFileLocation made{dir + "/commandFilter.xml", dir + "/commandFilterKey1.plist"};
    fuzz_support::WriteText(made.lock_file, "");
    return made;
  }();
  return location;
}

// The top-level dictionary of bytes, or nullopt when they are not one.
std::optional<platform::Dictionary> DictionaryOf(std::string_view bytes) {
  platform::Result<platform::Value> value = platform::ParsePropertyList(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (!value || value->AsDictionary() == nullptr) return std::nullopt;
  return std::move(*value->AsDictionary());
}

// The XML of top without the given keys in QueueArray[entry]; nullopt when it cannot be written.
std::optional<std::string> ForeignPart(platform::Dictionary top, int entry,
                                       const std::vector<std::string>& owned) {
  if (entry >= 0) {
    platform::Dictionary* queue =
        (*top.Find("QueueArray")->AsArray())[static_cast<size_t>(entry)].AsDictionary();
    for (const std::string& key : owned) queue->Remove(key);
  }
  return platform::WriteXmlPropertyList(platform::Value(std::move(top)));
}

// Whether the entry holds key with exactly the value expected.
bool Holds(const platform::Dictionary& entry, const std::string& key, const platform::Value& expected) {
  const platform::Value* value = entry.Find(key);
  return value != nullptr && *value == expected;
}

// Checks the file after one operation against the original bytes: untouched, or rewritten with
// only the owned keys of the queue's entry changed, to the values in owned_values.
void CheckFileAfter(const std::string& original, const std::vector<std::string>& owned,
                    const std::vector<platform::Value>& owned_values, const char* operation) {
  const std::optional<std::string> after = fuzz_support::ReadBytes(Location().state_file);
  fuzz_support::Require(after.has_value(), std::string(operation) + ": the state file is gone");
  if (*after == original) return;

  const std::string what = std::string(operation) + " changed the file";
  const std::optional<platform::Dictionary> before_top = DictionaryOf(original);
  fuzz_support::Require(before_top.has_value(), what + " although it was no dictionary");
  const std::optional<platform::Dictionary> after_top = DictionaryOf(*after);
  fuzz_support::Require(after_top.has_value(), what + " into no dictionary", *after);
  fuzz_support::Require(after->rfind("<?xml", 0) == 0, what + " but not into XML");

  const int entry = fuzz_support::FirstQueueEntry(*before_top, kQueue);
  fuzz_support::Require(entry >= 0, what + " although the queue has no entry");
  fuzz_support::Require(fuzz_support::FirstQueueEntry(*after_top, kQueue) == entry,
                        what + ": the entry moved");
  const std::optional<std::string> foreign_before = ForeignPart(*before_top, entry, owned);
  const std::optional<std::string> foreign_after = ForeignPart(*after_top, entry, owned);
  fuzz_support::Require(
      foreign_before.has_value() && foreign_after.has_value() && *foreign_before == *foreign_after,
      what + ": keys it does not own differ", *after);

  const platform::Dictionary& queue =
      *(*after_top->Find("QueueArray")->AsArray())[static_cast<size_t>(entry)].AsDictionary();
  for (size_t i = 0; i < owned.size(); ++i) {
    fuzz_support::Require(Holds(queue, owned[i], owned_values[i]), what + ": wrong " + owned[i]);
  }
  struct stat st {};
  fuzz_support::Require(stat(Location().state_file.c_str(), &st) == 0 && (st.st_mode & 07777) == 0666,
                        what + " without setting 0666");
}

// Whether the original's top level holds a cancel request.
bool HoldsCancel(const std::optional<platform::Dictionary>& top) {
  if (!top) return false;
  const platform::Value* cancel = top->Find("Cancel");
  return cancel != nullptr && cancel->AsString() != nullptr &&
         platform::TextEqualsIgnoringCase(*cancel->AsString(), "Cancel");
}

}  // namespace

// One input: the three operations, each against a fresh state file holding the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string original(reinterpret_cast<const char*>(data), size);
  const std::optional<platform::Dictionary> top = DictionaryOf(original);
  const bool has_entry = top && fuzz_support::FirstQueueEntry(*top, kQueue) >= 0;
  const std::string& path = Location().state_file;

  fuzz_support::WriteText(path, original);
  int32_t set = 99;
  int32_t line_max = 99;
  const int registered = state::registerJobToCommandFilterInfo(kQueue, kJobId, &set, &line_max, Location());
  fuzz_support::Require(registered == (has_entry ? 0 : -1), "registration result disagrees with the file");
  if (registered == 0) fuzz_support::Require(set >= -1 && set <= 1, "set number out of range");
  CheckFileAfter(original, {"JobID", "pid"},
                 {platform::Value(int64_t{37}), platform::Value(static_cast<int64_t>(getpid()))},
                 "registration");

  fuzz_support::WriteText(path, original);
  const std::vector<int32_t> stale = state::loadDeleteLineInfoFromCommandFilterInfo(kQueue, Location());
  fuzz_support::Require(has_entry || stale.empty(), "stale lines without an entry");
  CheckFileAfter(original, {}, {}, "stale-line read");
  const std::optional<std::string> unread = fuzz_support::ReadBytes(path);
  fuzz_support::Require(unread && *unread == original, "the stale-line read wrote the file");

  fuzz_support::WriteText(path, original);
  const bool cancel =
      state::saveRatioCountToCommandFilterInfo(kQueue, kLineIndex, kRatioCount, true, Location());
  fuzz_support::Require(cancel == HoldsCancel(top), "cancel result disagrees with the file");
  CheckFileAfter(original, {"LineIndex", "RatioCount", "LastReply"},
                 {platform::Value("5"), platform::Value("-7"), platform::Value("LastReply")},
                 "progress save");
  return 0;
}
