// Who may change a queue's address book: the early check with its words, and the causes of a refusal.
#include "faxbook/sharing_model.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "installed/fixed_paths.h"

namespace faxbook {
namespace {

// The command that gives the directory the model's owner, group and mode.
std::string RepairCommand(const std::string& directory, const std::string& group) {
  // The leading 2 is the set-group-ID bit, through which new files take the directory's group; 775
  // lets that group write. The text is only shown to the user, not run.
  return "chown root:" + group + " " + directory + " && chmod 2775 " + directory;
}

// Whether the user name is listed as a member of gid in the group database (the process may not
// have the group yet: groups are taken at login).
bool ListedMember(gid_t gid, const std::string& user) {
  // gr_mem lists only the members named in the group's entry, so a user who has gid merely as
  // primary group is not found here.
  const group* entry = getgrgid(gid);
  if (entry == nullptr || entry->gr_mem == nullptr) return false;
  for (char** member = entry->gr_mem; *member != nullptr; ++member) {
    if (user == *member) return true;
  }
  return false;
}

}  // namespace

// The mask drops the file type bits that stat puts into st_mode: 042775 becomes "2775", and 040755
// becomes "0755". Four digits and the terminator fit the 8 bytes.
std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Returns "" when directory exists and is one; stat follows links, so a link to a directory
// passes.
std::string CacheDirectoryProblem(const std::string& directory) {
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0) {
    // Saved at once, since building the message could change errno.
    const int cause = errno;
    // Both codes mean that the path does not exist; anything else, such as EACCES from a parent
    // directory, is reported with the system's own words.
    if (cause != ENOENT && cause != ENOTDIR) {
      return "cannot reach the directory " + directory + ": " + std::strerror(cause) +
             " (a directory above it does not let you in)";
    }
    // An empty root selects the advice to install the package, any other the advice to stage the
    // build.
    if (installed::kFilterRoot[0] == '\0') {
      return "the directory " + directory +
             " is missing: the filter is not installed here (install the commandfilter package)";
    }
    return "the directory " + directory + " is missing: this build's root " + installed::kFilterRoot +
           " is not staged ('cmake --build BUILD --target stage' lays it out)";
  }
  if (!S_ISDIR(info.st_mode)) return directory + " is not a directory: the filter's installation is damaged";
  return "";
}

bool MayChangeBook(const std::string& directory, const AdministratorsSettings& settings,
                   std::string* refusal) {
  *refusal = CacheDirectoryProblem(directory);
  if (!refusal->empty()) return false;
  struct stat info {};
  // CacheDirectoryProblem keeps its stat result to itself, so the owner is fetched here; the
  // directory may also have vanished in between.
  if (stat(directory.c_str(), &info) != 0) {
    *refusal = CacheDirectoryProblem(directory);
    return false;
  }
  const uid_t user = geteuid();
  // Decided before the group is looked up, so root and the directory's owner pass even on a system
  // without the administrators' group.
  if (user == 0 || user == info.st_uid) return true;

  const AdministratorGroup administrators = FindAdministratorGroup(settings);
  const std::string name = UserName(user);
  if (!administrators.gid) {
    *refusal = "there is no group " + administrators.name +
               " on this system, so only root may change a queue's address book: an administrator "
               "creates it (addgroup --system " +
               administrators.name + ") and adds its members (adduser USER " + administrators.name + ")";
    return false;
  }
  // Asked before the group database, because being listed there does not give a running session
  // the group. A user who is listed but fails this test is told to log in again, not to ask for
  // membership.
  if (InGroup(*administrators.gid)) return true;
  if (ListedMember(*administrators.gid, name)) {
    *refusal = "you (" + name + ") were added to " + administrators.name +
               " after this session began, so it does not have the group yet: log in again (or run "
               "'newgrp " +
               administrators.name + "')";
    return false;
  }
  *refusal = "not a member of " + administrators.name + ": ask an administrator to add you (adduser " + name +
             " " + administrators.name +
             ") and log in again. A queue's address book is shared by everyone who faxes through it, so "
             "only the scheduler's administrators may change it; anyone may show it, see a queue's status, "
             "sync the book that is prepared and request a cancel";
  return false;
}

// Tests the causes from the most specific to the most general and returns the first that fits, or
// "" when the directory itself would allow the change.
std::string ExplainRefusedChange(const std::string& directory, const std::string& file,
                                 const AdministratorsSettings& settings) {
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0) return CacheDirectoryProblem(directory);
  const uid_t user = geteuid();
  const std::string group = FindAdministratorGroup(settings).name;

  struct stat file_info {};
  // In a sticky directory a file can be replaced only by its owner, the directory's owner or root.
  // This comes before the access test, which would succeed in a directory of mode 1777 and hide
  // the cause. lstat judges a link itself, not its target, and a file that does not exist yet
  // falls through.
  if ((info.st_mode & S_ISVTX) != 0 && user != 0 && user != info.st_uid &&
      lstat(file.c_str(), &file_info) == 0 && file_info.st_uid != user) {
    const std::string owner = UserName(file_info.st_uid);
    return file + " belongs to another user (" + owner + "), and " + directory + " has mode " +
           ModeText(info.st_mode) + " (sticky, as older versions left it), so only " + owner +
           " or root may replace it: an administrator gives the directory the shared model with '" +
           RepairCommand(directory, group) + "'";
  }
  // Creating or replacing an entry needs both write and search permission. AT_EACCESS tests the
  // effective user, the one geteuid gave above.
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return "";
  // errno is still that of faccessat, so nothing may be called between the two.
  if (errno == EROFS) return directory + " lies on a read-only file system";
  const std::string where = directory + " belongs to " + UserName(info.st_uid) + ":" +
                            GroupName(info.st_gid) + " with mode " + ModeText(info.st_mode) + ", so you (" +
                            UserName(user) + ") may not create or replace files in it";
  // Separates a wrong directory from a missing membership. With root, the right group and mode
  // 0755 the answer is the repair command; with 2775 the directory is as it should be, and the
  // user is told to join the group.
  const bool as_modelled =
      info.st_uid == 0 && (info.st_mode & 07777) == 02775 && GroupName(info.st_gid) == group;
  if (!as_modelled) {
    return where + "; it should be root:" + group + " with mode 2775 (an administrator runs '" +
           RepairCommand(directory, group) + "')";
  }
  return where + "; only members of " + group + " may (ask an administrator to add you with: adduser " +
         UserName(user) + " " + group + ")";
}

}  // namespace faxbook
