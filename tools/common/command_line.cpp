// The command line of a tool.
#include "common/command_line.h"

namespace tools {

std::optional<std::string> ParsedArguments::Value(const std::string& name) const {
  const auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

// Walks args once: options (with "=" or a following value), flags, help, positional arguments; then
// counts the positional ones, which --help makes needless (so "COMMAND --help" works alone).
std::optional<ParsedArguments> ParseArguments(std::span<const std::string> args,
                                              std::span<const OptionSpec> known, size_t positional_count,
                                              std::string* error) {
  ParsedArguments parsed;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    // The length test makes "" and a lone "-" positional; after "--", even "--help" is.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      parsed.positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      // Only the first "--" is dropped; a second one is positional.
      options_ended = true;
      continue;
    }
    if (argument == "-h" || argument == "--help") {
      // Parsing goes on, so an unknown option after --help is still an error.
      parsed.help = true;
      continue;
    }
    const size_t equals = argument.find('=');
    // Without '=', equals is npos and substr takes the whole argument.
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
      // Only the first '=' splits: "--name=a=b" gives the value "a=b".
      value = argument.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, so in "--name -h" the value is "-h" and
      // no help is asked for. Advancing i keeps it from being parsed again.
      value = args[++i];
    }
    // Catches "--name=", an empty next argument and an option at the end of the line alike.
    if (value.empty()) {
      *error = name + " needs a value";
      return std::nullopt;
    }
    parsed.values[name] = value;
  }
  // In the last branch there are more arguments than positional_count, so that index exists and
  // names the first surplus one.
  if (!parsed.help && positional_count != kAnyPositionalCount &&
      parsed.positional.size() != positional_count) {
    *error = parsed.positional.size() < positional_count
                 ? "missing argument"
                 : "unexpected argument \"" + parsed.positional[positional_count] + "\"";
    return std::nullopt;
  }
  return parsed;
}

}  // namespace tools
