// faxbook's commands that run in faxbook-net, and the exec that hands them over.
#include "faxbook/net_program.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "faxbook/console.h"

namespace faxbook {

namespace {

constexpr const char* kNetCommands[] = {"pull", "register", "sync", "show", "update"};

// FILTER_FAXBOOK_NET_PROGRAM, a path from the directory of this executable (/proc/self/exe, the
// program itself whatever its argv[0]) when it is not absolute; "" when that cannot be read.
std::string NetProgramPath() {
  const std::string_view configured = FILTER_FAXBOOK_NET_PROGRAM;
  if (configured.starts_with('/')) return std::string(configured);
  std::vector<char> self(PATH_MAX + 1);
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return {};
  std::string directory(self.data(), static_cast<size_t>(length));
  directory.erase(directory.rfind('/') + 1);
  directory.append(configured);
  return directory;
}

}  // namespace

bool IsNetCommand(const std::string& name) {
  for (const char* command : kNetCommands) {
    if (name == command) return true;
  }
  return false;
}

int RunNetProgram(std::span<const std::string> args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>("faxbook"));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::string program = NetProgramPath();
  if (program.empty()) {
    return Complain("cannot find faxbook-net, which runs '" + args[0] +
                    "': /proc/self/exe cannot be read: " + std::strerror(errno));
  }
  execv(program.c_str(), argv.data());
  const int error = errno;
  return Complain("cannot run " + program + ", which runs '" + args[0] + "': " + std::strerror(error) +
                  " (the installation is incomplete: reinstall the package)");
}

}  // namespace faxbook
