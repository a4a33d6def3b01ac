// faxbook status: the queue's last sync and the cancel request in words, or with --raw the queue's
// entry in the state file as the filter and the companion left it.
#include <cstdio>
#include <string>

#include "faxbook/arguments.h"
#include "faxbook/commands.h"
#include "faxbook/companion_state.h"
#include "faxbook/console.h"
#include "faxbook/last_sync.h"
#include "state/state_schema.h"

namespace faxbook {
namespace {

// Reports on one queue from a single read of the state file, either in words or, with --raw, as
// the stored keys and values. RunStatus parses the options, reads the whole state and looks up the
// queue's entry; a failure in any of these ends the command before anything about the queue is
// printed. The raw branch formats values through PrintRawEntry and ValueText, while the default
// branch leaves the wording of the last sync to DescribeLastSync. The cancel request is looked up
// in the state itself, not in the queue's entry.
constexpr char kUsage[] =
    "usage: faxbook status QUEUE [--raw] [--lock-wait SECONDS]\n"
    "\n"
    "Says how the last sync of the fax queue QUEUE stands (running, ended, stopped without its end\n"
    "mark), how many data lines it has written of how many, and whether a cancel request stands,\n"
    "from the queue's entry in the state file.\n"
    "\n"
    "  --raw                print the queue's entry key by key, as it is stored, instead\n"
    "  --lock-wait SECONDS  how long to wait for the state file's lock (default 10)\n";

constexpr OptionSpec kOptions[] = {{"--raw", false}, kLockWaitOption};

// How many elements of an array are shown.
constexpr size_t kShownElements = 12;

// A 128-bit integer in decimal.
std::string IntegerText(__int128 value) {
  // The loop below produces no digit for zero.
  if (value == 0) return "0";
  const bool negative = value < 0;
  // Negated as unsigned, because the magnitude of the smallest __int128 does not fit the signed
  // type and negating it there would overflow.
  unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value) : value;
  std::string digits;
  while (magnitude > 0) {
    // Digits come out lowest first, so each goes in front: 305 grows as "5", "05", "305".
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  return negative ? "-" + digits : digits;
}

// One value on one line: scalars as they are, containers summarized.
std::string ValueText(const platform::Value& value) {
  // Each accessor gives null when the value is of another kind, so the tests run until one
  // matches.
  if (const std::string* text = value.AsString()) return "\"" + TerminalSafe(*text) + "\"";
  if (const platform::Integer* integer = value.AsInteger()) return IntegerText(integer->value);
  if (const bool* flag = value.AsBool()) return *flag ? "true" : "false";
  if (const double* real = value.AsReal()) return std::to_string(*real);
  if (value.AsDate() != nullptr) return "(a date)";
  if (const platform::Data* data = value.AsData())
    return "(" + std::to_string(data->size()) + " bytes of data)";
  if (value.AsUid() != nullptr) return "(a UID)";
  if (const platform::Dictionary* dictionary = value.AsDictionary()) {
    return "(a dictionary of " + std::to_string(dictionary->size()) + " keys)";
  }
  // Dereferenced without a test: an array is the kind left once those above are ruled out. A new
  // kind of value needs its own branch before this line.
  const platform::Array& array = *value.AsArray();
  std::string text = "[";
  for (size_t i = 0; i < array.size() && i < kShownElements; ++i) {
    if (i > 0) text += ", ";
    const platform::Value& element = array[i];
    // A nested array is not opened, so the recursion goes only one level down; a nested dictionary
    // comes back as its key count.
    text += element.AsArray() != nullptr ? "[...]" : ValueText(element);
  }
  // An array of 15 shows 12 elements, then ", ... 3 others", and after the bracket " (15
  // elements)".
  if (array.size() > kShownElements)
    text += ", ... " + std::to_string(array.size() - kShownElements) + " others";
  return text + "]" +
         (array.size() > kShownElements ? " (" + std::to_string(array.size()) + " elements)" : "");
}

// The entry key by key, as it is stored.
void PrintRawEntry(const std::string& queue, const platform::Dictionary& entry) {
  std::printf("entry of %s:\n", TerminalSafe(queue).c_str());
  for (const auto& [key, value] : entry.entries()) {
    std::printf("  %s: %s\n", TerminalSafe(key).c_str(), ValueText(value).c_str());
  }
}

}  // namespace

int RunStatus(std::span<const std::string> args) {
  int status = kExitOk;
  const std::optional<ParsedArguments> parsed =
      ParseCommandLine("status", kUsage, args, kOptions, 1, &status);
  if (!parsed) return status;
  // On a bad value the exit status is already in status, as with ParseCommandLine above.
  const std::optional<int> lock_wait = LockWaitOption("status", *parsed, &status);
  if (!lock_wait) return status;
  const std::string& queue = parsed->positional[0];

  const state::StateFileLocation where = state::InstalledStateFileLocation(*lock_wait);
  std::string error;
  bool missing = false;
  const std::optional<platform::Dictionary> state = ReadStateFile(where, &error, &missing);
  if (!state) return Complain(error);
  // Points into *state, so the dictionary has to outlive every use of entry below.
  const platform::Dictionary* entry = state::FindQueueEntry(*state, queue);
  if (entry == nullptr) {
    return Complain("the queue " + queue + " has no entry in " + where.state_file + " ('faxbook register " +
                    queue + "' adds it)");
  }
  const std::string name = TerminalSafe(queue);
  if (parsed->Flag("--raw")) {
    std::printf("state file: %s\n", where.state_file.c_str());
    // Printed apart from the entry because the key belongs to the whole state; the line is left
    // out when the key is absent.
    if (const platform::Value* cancel = state->Find(state_schema::kCancel))
      std::printf("Cancel: %s\n", ValueText(*cancel).c_str());
    PrintRawEntry(queue, *entry);
    return kExitOk;
  }
  const LastSyncReport last = DescribeLastSync(*entry, FilterProcessRuns);
  std::printf("last sync of %s: %s\n", name.c_str(), last.job.c_str());
  if (!last.lines.empty()) std::printf("lines written: %s\n", last.lines.c_str());
  const platform::Value* cancel = state->Find(state_schema::kCancel);
  // Three cases are told apart: a standing request, a "Cancel" key whose value does not count as
  // one (shown, so that the reader sees why), and no key.
  if (state::HoldsCancelRequest(*state)) {
    std::printf(
        "cancel request: yes (every sync stops at its next progress save; 'faxbook allow' lifts it)\n");
  } else if (cancel != nullptr) {
    std::printf("cancel request: no (\"Cancel\" holds %s, which is no request)\n",
                ValueText(*cancel).c_str());
  } else {
    std::printf("cancel request: no\n");
  }
  std::printf("state file: %s ('faxbook status %s --raw' shows the entry as stored)\n",
              where.state_file.c_str(), name.c_str());
  // Success means that the entry was found and described; a failed last sync or a standing cancel
  // request does not change the exit status.
  return kExitOk;
}

}  // namespace faxbook
