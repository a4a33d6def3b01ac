// faxbook-net: the commands of faxbook that talk to the scheduler or to servers (pull, register,
// sync, show, update), which faxbook runs in its place; users run them as 'faxbook COMMAND'.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "faxbook/commands.h"
#include "faxbook/console.h"

namespace {

// A command's name and what runs it.
struct Command {
  const char* name;
  int (*run)(std::span<const std::string>);
};

// faxbook::IsNetCommand names the same commands.
constexpr Command kCommands[] = {
    {"pull", faxbook::RunPull}, {"register", faxbook::RunRegister}, {"sync", faxbook::RunSync},
    {"show", faxbook::RunShow}, {"update", faxbook::RunUpdate},
};

}  // namespace

// Dispatches to the command named by the first argument; returns its exit status.
int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C");
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty()) {
    for (const Command& command : kCommands) {
      if (args[0] == command.name) return command.run(std::span<const std::string>(args).subspan(1));
    }
  }
  return faxbook::UsageError("",
                             "faxbook-net runs faxbook's pull, register, sync, show and update: run them "
                             "as 'faxbook COMMAND'");
}
