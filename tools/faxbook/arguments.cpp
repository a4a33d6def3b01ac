// The command line of one faxbook command.
#include "faxbook/arguments.h"

#include <cstdio>

#include "faxbook/companion_state.h"
#include "faxbook/console.h"

namespace faxbook {

std::optional<std::string> ParsedArguments::Value(const std::string& name) const {
  const auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

// Walks args once: options (with "=" or a following value), flags, help, positional arguments.
std::optional<ParsedArguments> ParseArguments(std::span<const std::string> args,
                                              std::span<const OptionSpec> known, std::string* error) {
  ParsedArguments parsed;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      parsed.positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (argument == "-h" || argument == "--help") {
      parsed.help = true;
      continue;
    }
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const OptionSpec* matched = nullptr;
    for (const OptionSpec& option : known) {
      if (name == option.name) matched = &option;
    }
    if (matched == nullptr) {
      *error = "unknown option " + name;
      return std::nullopt;
    }
    if (!matched->takes_value) {
      if (equals != std::string::npos) {
        *error = name + " takes no value";
        return std::nullopt;
      }
      parsed.flags.insert(name);
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    }
    if (value.empty()) {
      *error = name + " needs a value";
      return std::nullopt;
    }
    parsed.values[name] = value;
  }
  return parsed;
}

// Accepts 1 to 20 decimal digits whose value does not exceed max.
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (digit > max || value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<ParsedArguments> ParseCommandLine(const std::string& command, const char* usage,
                                                std::span<const std::string> args,
                                                std::span<const OptionSpec> known, size_t positional_count,
                                                int* exit_status) {
  std::string error;
  std::optional<ParsedArguments> parsed = ParseArguments(args, known, &error);
  if (parsed && parsed->help) {
    std::fputs(usage, stdout);
    *exit_status = kExitOk;
    return std::nullopt;
  }
  if (!parsed) {
    *exit_status = UsageError(command, error);
    return std::nullopt;
  }
  if (parsed->positional.size() != positional_count) {
    *exit_status =
        UsageError(command, parsed->positional.size() < positional_count
                                ? "missing argument"
                                : "unexpected argument \"" + parsed->positional[positional_count] + "\"");
    return std::nullopt;
  }
  return parsed;
}

std::optional<int> LockWaitOption(const std::string& command, const ParsedArguments& parsed,
                                  int* exit_status) {
  const std::optional<std::string> text = parsed.Value(kLockWaitOption.name);
  if (!text) return kDefaultLockWaitSeconds;
  const std::optional<uint64_t> seconds = ParseDecimal(*text, 3600);
  if (!seconds) {
    *exit_status =
        UsageError(command, "--lock-wait takes a number of seconds from 0 to 3600, not \"" + *text + "\"");
    return std::nullopt;
  }
  return static_cast<int>(*seconds);
}

}  // namespace faxbook
