// faxbook: the companion tool of the fax queues' command filter — prepares the address book,
// registers queues, runs and follows syncs, cancels them, and shows what a queue's PPD holds.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "common/tool_version.h"
#include "faxbook/commands.h"
#include "faxbook/console.h"
#include "faxbook/net_program.h"

namespace {

constexpr char kUsage[] =
    "usage: faxbook COMMAND [ARGUMENTS]\n"
    "\n"
    "Companion of the fax queues' command filter: copies an address book into a fax queue's PPD.\n"
    "\n"
    "  prepare CONTACTS  build the address-book data file from a vCard, CSV or property-list file\n"
    "  pull URL          build it from a CardDAV address book or an LDAP directory\n"
    "  register QUEUE    add the queue to the state file shared with the filter\n"
    "  sync QUEUE        send the sync job to the queue and follow it to its end\n"
    "  cancel            request a cancel of every running sync\n"
    "  allow             remove the cancel request\n"
    "  show QUEUE        print the address book that the queue's PPD holds\n"
    "  status QUEUE      say how the queue's last sync stands (--raw: its entry as stored)\n"
    "  update [BOOK...]  read each configured book from its source and sync the queues it changed\n"
    "\n"
    "  --version         print the version of faxbook\n"
    "\n"
    "'faxbook COMMAND --help' tells more about each command; 'man faxbook' about all of them.\n";

// A command's name and what runs it.
struct Command {
  const char* name;
  // Gets the arguments after the command's name; what it returns becomes the exit status of the
  // process.
  int (*run)(std::span<const std::string>);
};

// The commands run here; the others (faxbook::IsNetCommand) run in faxbook-net.
constexpr Command kCommands[] = {
    {"prepare", faxbook::RunPrepare},
    {"cancel", faxbook::RunCancel},
    {"allow", faxbook::RunAllow},
    {"status", faxbook::RunStatus},
};

}  // namespace

// Dispatches to the command named by the first argument; returns its exit status.
int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C");
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return faxbook::kExitUsage;
  }
  const std::string& name = args[0];
  if (name == "--help" || name == "-h" || name == "help") {
    if (name == "help" && args.size() > 1) {
      if (faxbook::IsNetCommand(args[1])) {
        const std::vector<std::string> help = {args[1], "--help"};
        return faxbook::RunNetProgram(help);
      }
      for (const Command& command : kCommands) {
        if (args[1] == command.name) {
          const std::vector<std::string> help = {"--help"};
          return command.run(help);
        }
      }
    }
    std::fputs(kUsage, stdout);
    return faxbook::kExitOk;
  }
  if (name == "--version") {
    if (args.size() > 1)
      return faxbook::UsageError("", "unexpected argument \"" + faxbook::TerminalSafe(args[1]) + "\"");
    return tools::PrintVersion("faxbook");
  }
  for (const Command& command : kCommands) {
    if (name == command.name) return command.run(std::span<const std::string>(args).subspan(1));
  }
  if (faxbook::IsNetCommand(name)) return faxbook::RunNetProgram(args);
  return faxbook::UsageError("", "unknown command \"" + faxbook::TerminalSafe(name) + "\"");
}
