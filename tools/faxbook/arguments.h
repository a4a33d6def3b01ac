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
std::optional<ParsedArguments> ParseArguments(std::span<const std::string> args, std::span<const OptionSpec> known,
                                              std::string* error);

// The decimal number text as an unsigned value of at most max: digits only, no sign, no spaces;
// nullopt otherwise.
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max);

}  // namespace faxbook
