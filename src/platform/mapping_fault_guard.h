// The guard over reading a mapped file that another process may shorten meanwhile: a read of the
// pages past the file's new end raises SIGBUS, which the guard turns into a line on standard error
// and exit status 1 instead of a crash.
#pragma once

#include <signal.h>

#include <string_view>

namespace platform {

// While it lives, a SIGBUS raised by a read inside mapped (the fault's si_addr within its pages)
// writes line (a newline added; cut to the first 8191 bytes) to standard error and ends the
// process with _exit(1): no destructor and no atexit handler runs, and nothing is flushed, so the
// guarded code must have nothing to undo. A SIGBUS at any other address, or one sent by a process,
// gets the default action back and takes its course (the process is killed by it). The line is
// copied when the guard is made, so the handler only writes it; the SIGBUS action that was there
// before is restored when the guard ends. One guard at a time in a process; not copyable.
class MappingFaultGuard {
 public:
  MappingFaultGuard(std::string_view mapped, std::string_view line);
  // Restores the SIGBUS action that was there before and forgets the mapping.
  ~MappingFaultGuard();
  MappingFaultGuard(const MappingFaultGuard&) = delete;
  MappingFaultGuard& operator=(const MappingFaultGuard&) = delete;

 private:
  struct sigaction previous_ {};
};

}  // namespace platform
