// The command line of a tool: positional arguments, options with values, flags, -h/--help.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace tools {

// One option a tool knows: "--name VALUE" (or "--name=VALUE") when takes_value, else "--name".
struct OptionSpec {
  const char* name;
  bool takes_value;
};

struct ParsedArguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // options with a value, by name ("--line-size"); the last given
  std::set<std::string> flags;                // options without one
  bool help = false;                          // -h or --help was given

  // The value of an option, or nullopt when it was not given.
  std::optional<std::string> Value(const std::string& name) const;
  bool Flag(const std::string& name) const { return flags.count(name) != 0; }
};

// The positional_count of ParseArguments that takes any number of positional arguments.
inline constexpr size_t kAnyPositionalCount = static_cast<size_t>(-1);

// Parses args against the known options. "--" ends the options; "-" and every argument not starting
// with "-" is positional. Unless help was asked for, exactly positional_count positional arguments
// must be given (any number for kAnyPositionalCount). nullopt with a reason in *error (fit for "TOOL:
// reason") for an unknown option, a missing or empty value, a value given to a flag, or a wrong number of
// positional arguments.
std::optional<ParsedArguments> ParseArguments(std::span<const std::string> args,
                                              std::span<const OptionSpec> known, size_t positional_count,
                                              std::string* error);

}  // namespace tools
