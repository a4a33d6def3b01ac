// Who holds a file's lock: the processes the kernel's table of locks (/proc/locks) names for it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace faxbook {

// The pids that hold a lock (flock, POSIX or open-file-description) on the file with device
// number device and inode number inode, by the text of /proc/locks: one line per lock, "ID: TYPE
// ADVISORY|MANDATORY MODE PID MAJOR:MINOR:INODE START END" with the device in hexadecimal. The
// processes that wait for a lock ("ID: -> ...") hold none and are left out; a pid appears once, in
// the order of the table. Unreadable lines are skipped. An open-file-description lock has no pid
// (-1) and is left out.
std::vector<pid_t> LockHoldersIn(std::string_view locks, dev_t device, ino_t inode);

// LockHoldersIn of /proc/locks for the file at path; empty when the file or the table cannot be
// read, or the kernel names no process (a holder in another pid namespace is not seen).
std::vector<pid_t> LockHolders(const std::string& path);

// ": process 1234 (faxbook)" or ": processes 1234 (sleep), 1240 (flock)" for the holders of
// path's lock, each with the name its /proc/PID/comm gives where it can be read; "" when none is
// known. The names are made safe to print on a terminal.
std::string LockHoldersText(const std::string& path);

}  // namespace faxbook
