// Running python3 scripts, and the property-list oracle, from tests.
#include "support/python.h"

namespace testing_support {

// Python consumes -c and the script text itself and sets sys.argv[0] to "-c", so the first of args
// reaches the script as sys.argv[1].
ProcessResult RunPython(const std::string& script, const std::vector<std::string>& args,
                        const ProcessOptions& options) {
  std::vector<std::string> all = {"-c", script};
  all.insert(all.end(), args.begin(), args.end());
  return RunProcess(kPython, all, options);
}

ProcessResult RunPlistOracle(const std::string& subcommand, const std::vector<std::string>& args,
                             const ProcessOptions& options) {
  // Here the script's path is sys.argv[0], so subcommand is sys.argv[1] and args follow it.
  std::vector<std::string> all = {kPlistOracle, subcommand};
  all.insert(all.end(), args.begin(), args.end());
  return RunProcess(kPython, all, options);
}

}  // namespace testing_support
