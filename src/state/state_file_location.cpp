// The installed state file's location and the directory of any location.
#include "state/state_file_location.h"

#include "installed/fixed_paths.h"

namespace state {

StateFileLocation InstalledStateFileLocation(int32_t lock_wait_seconds) {
  return StateFileLocation{installed::StateFilePath(), installed::LockFilePath(), lock_wait_seconds};
}

std::string StateDirectory(const StateFileLocation& where) {
  const std::string::size_type slash = where.state_file.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return where.state_file.substr(0, slash);
}

}  // namespace state
