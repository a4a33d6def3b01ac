// The command line of one faxbook command: positional arguments, options with values, flags.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace faxbook {

// One option a command knows: "--name VALUE" (or "--name=VALUE") when takes_value, else "--name".
struct OptionSpec {
  const char* name;
  bool takes_value;
};

struct ParsedArguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // options with a value, by name ("--line-size")
  std::set<std::string> flags;                // options without one
  bool help = false;                          // -h or --help was given

  // The value of an option, or nullopt when it was not given.
  std::optional<std::string> Value(const std::string& name) const;
  bool Flag(const std::string& name) const { return flags.count(name) != 0; }
};

// Parses args against the known options; "--" ends the options. nullopt with a reason in *error
// for an unknown option, a missing or empty value, or a value given to a flag.
std::optional<ParsedArguments> ParseArguments(std::span<const std::string> args,
                                              std::span<const OptionSpec> known, std::string* error);

// The decimal number text as an unsigned value of at most max: digits only, no sign, no spaces;
// nullopt otherwise.
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max);

// Parses the arguments of command: prints usage on --help (*exit_status 0) and a usage error when
// the options are wrong or the number of positional arguments is not positional_count
// (*exit_status 2); nullopt in both cases.
std::optional<ParsedArguments> ParseCommandLine(const std::string& command, const char* usage,
                                                std::span<const std::string> args,
                                                std::span<const OptionSpec> known, size_t positional_count,
                                                int* exit_status);

// The --lock-wait SECONDS option (0 .. 3600, default 10); nullopt after a usage error (*exit_status 2).
std::optional<int> LockWaitOption(const std::string& command, const ParsedArguments& parsed,
                                  int* exit_status);

// The description of --lock-wait, for commands that touch the state file.
inline constexpr OptionSpec kLockWaitOption{"--lock-wait", true};

}  // namespace faxbook
