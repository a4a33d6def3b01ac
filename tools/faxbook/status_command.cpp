// faxbook status: the queue's entry in the state file, as the filter and the companion left it.
#include <cstdio>
#include <string>

#include "faxbook/arguments.h"
#include "faxbook/commands.h"
#include "faxbook/companion_state.h"
#include "faxbook/console.h"
#include "state/state_schema.h"

namespace faxbook {
namespace {

constexpr char kUsage[] =
    "usage: faxbook status QUEUE [--lock-wait SECONDS]\n"
    "\n"
    "Prints the fax queue QUEUE's entry of the state file, key by key: the job the filter serves\n"
    "(JobID, pid), its progress (LineIndex, RatioCount), its end mark (LastReply), and what the\n"
    "next sync is to blank (ABSetNumber, LineMaxCount, DeleteLineInfo); and whether a cancel\n"
    "request stands.\n"
    "\n"
    "  --lock-wait SECONDS  how long to wait for the state file's lock (default 10)\n";

constexpr OptionSpec kOptions[] = {kLockWaitOption};

// How many elements of an array are shown.
constexpr size_t kShownElements = 12;

// A 128-bit integer in decimal.
std::string IntegerText(__int128 value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value) : value;
  std::string digits;
  while (magnitude > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  return negative ? "-" + digits : digits;
}

// One value on one line: scalars as they are, containers summarized.
std::string ValueText(const platform::Value& value) {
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
  const platform::Array& array = *value.AsArray();
  std::string text = "[";
  for (size_t i = 0; i < array.size() && i < kShownElements; ++i) {
    if (i > 0) text += ", ";
    const platform::Value& element = array[i];
    text += element.AsArray() != nullptr ? "[...]" : ValueText(element);
  }
  if (array.size() > kShownElements)
    text += ", ... " + std::to_string(array.size() - kShownElements) + " more";
  return text + "]" +
         (array.size() > kShownElements ? " (" + std::to_string(array.size()) + " elements)" : "");
}

}  // namespace

int RunStatus(std::span<const std::string> args) {
  int status = kExitOk;
  const std::optional<ParsedArguments> parsed =
      ParseCommandLine("status", kUsage, args, kOptions, 1, &status);
  if (!parsed) return status;
  const std::optional<int> lock_wait = LockWaitOption("status", *parsed, &status);
  if (!lock_wait) return status;
  const std::string& queue = parsed->positional[0];

  const StateFileLocation where = InstalledStateFileLocation(*lock_wait);
  std::string error;
  bool missing = false;
  const std::optional<platform::Dictionary> state = ReadStateFile(where, &error, &missing);
  if (!state) return Complain(error);
  const platform::Dictionary* entry = FindQueueEntry(*state, queue);
  if (entry == nullptr) {
    return Complain("the queue " + queue + " has no entry in " + where.state_file + " ('faxbook register " +
                    queue + "' adds it)");
  }
  std::printf("state file: %s\n", where.state_file.c_str());
  const platform::Value* cancel = state->Find(state_schema::kCancel);
  if (HoldsCancelRequest(*state)) {
    std::printf(
        "cancel request: yes (every sync stops at its next progress save; 'faxbook allow' lifts it)\n");
  } else if (cancel != nullptr) {
    std::printf("cancel request: no (\"Cancel\" holds %s, which is no request)\n",
                ValueText(*cancel).c_str());
  } else {
    std::printf("cancel request: no\n");
  }
  std::printf("entry of %s:\n", TerminalSafe(queue).c_str());
  for (const auto& [key, value] : entry->entries()) {
    std::printf("  %s: %s\n", TerminalSafe(key).c_str(), ValueText(value).c_str());
  }
  return kExitOk;
}

}  // namespace faxbook
