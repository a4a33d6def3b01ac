// The scheduler's administrators' group: the group whose members may change a queue's address book.
//
// The scheduler names its administrators' groups in its file settings with SystemGroup: the last
// such line counts, its names separated by white space or commas, each possibly in quotes. The
// cache directory belongs to one group only, so the book's group is the first name of that line
// that is a group of this system other than root's (gid 0: root needs no group, it may change
// everything, and on Debian the line reads "SystemGroup root lpadmin"), or the default group
// (lpadmin) when the line is missing or names no such group. Staging, installation and the
// package's postinst give the directory its group by the same rule (packaging/cache-directory.sh).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installed/fixed_paths.h"

namespace faxbook {

// Where the rule reads from: the scheduler's settings file and the group taken without one.
struct AdministratorsSettings {
  std::string cups_files_conf = installed::kCupsFilesConfPath;
  std::string default_group = installed::kDefaultAdministratorGroup;
};

// The administrators' group, as the rule finds it.
struct AdministratorGroup {
  std::string name;
  std::optional<gid_t> gid;  // nullopt: the system has no group of that name
};

// The names on the last SystemGroup line of a file-settings text (the directive's name in any
// case, comment lines left out), in their order; empty when there is no such line.
std::vector<std::string> SystemGroupNames(std::string_view settings_text);

// The administrators' group by the rule above; a settings file that cannot be read counts as one
// without SystemGroup.
AdministratorGroup FindAdministratorGroup(const AdministratorsSettings& settings = {});

// Whether gid is the process's effective group or one of its supplementary groups.
bool InGroup(gid_t gid);

// The user name of uid, or its number in decimal when it has none.
std::string UserName(uid_t uid);
// The group name of gid, or its number in decimal when it has none.
std::string GroupName(gid_t gid);

}  // namespace faxbook
