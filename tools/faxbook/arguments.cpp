// The command line of one faxbook command.
#include "faxbook/arguments.h"

#include <cstdio>

#include "faxbook/companion_state.h"
#include "faxbook/console.h"
#include "platform/decimal.h"

namespace faxbook {

// Callers return *exit_status unchanged when this gives nullopt, so a help request ends as success
// and a wrong option as a usage error. On success *exit_status is not written, so the caller has
// to initialise it.
std::optional<ParsedArguments> ParseCommandLine(const std::string& command, const char* usage,
                                                std::span<const std::string> args,
                                                std::span<const OptionSpec> known, size_t positional_count,
                                                int* exit_status) {
  std::string error;
  std::optional<ParsedArguments> parsed = tools::ParseArguments(args, known, positional_count, &error);
  if (!parsed) {
    *exit_status = UsageError(command, error);
    return std::nullopt;
  }
  if (parsed->help) {
    std::fputs(usage, stdout);
    *exit_status = kExitOk;
    return std::nullopt;
  }
  return parsed;
}

std::optional<int> LockWaitOption(const std::string& command, const ParsedArguments& parsed,
                                  int* exit_status) {
  const std::optional<std::string> text = parsed.Value(kLockWaitOption.name);
  // The status is not touched here either, because an absent option is no error.
  if (!text) return kDefaultLockWaitSeconds;
  // The upper bound is part of the parse, so the later cast to int cannot lose anything: "0" and
  // "3600" pass, while "3601" ends in the usage error.
  const std::optional<uint64_t> seconds = platform::ParseDecimal(*text, 3600);
  if (!seconds) {
    *exit_status =
        UsageError(command, "--lock-wait takes a number of seconds from 0 to 3600, not \"" + *text + "\"");
    return std::nullopt;
  }
  return static_cast<int>(*seconds);
}

}  // namespace faxbook
