// What the companion tool says to the user: error lines, warnings and terminal-safe text.
#include "faxbook/console.h"

#include <cstdio>

#include "platform/utf8.h"

namespace faxbook {

int Complain(const std::string& message) {
  std::fprintf(stderr, "faxbook: %s\n", message.c_str());
  return kExitFailure;
}

int UsageError(const std::string& command, const std::string& message) {
  const std::string help = command.empty() ? "faxbook --help" : "faxbook " + command + " --help";
  std::fprintf(stderr, "faxbook: %s\n(see '%s')\n", message.c_str(), help.c_str());
  return kExitUsage;
}

void Warn(const std::string& message) { std::fprintf(stderr, "faxbook: warning: %s\n", message.c_str()); }

// Keeps printable UTF-8, turns controls into "?" and malformed bytes into U+FFFD.
std::string TerminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const platform::Utf8Step step = platform::NextCodePoint(text, at);
    if (!step.valid) {
      platform::AppendUtf8(&out, 0xFFFD);
    } else if (step.code_point < 0x20 || step.code_point == 0x7F ||
               (step.code_point >= 0x80 && step.code_point <= 0x9F)) {
      out += '?';
    } else {
      out.append(text.substr(at, step.length));
    }
    at += step.length;
  }
  return out;
}

}  // namespace faxbook
