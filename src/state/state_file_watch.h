// Whether anyone has written the state file since this process last wrote it, told by the kernel
// rather than by reading the file again.
//
// A run of progress saves rewrites a few bytes of a file that may hold tens of megabytes; comparing
// those megabytes before every save would make the run's cost grow with the square of the file.
// The kernel reports every change made through the file system's calls (write, truncate,
// fallocate, chmod, rename, unlink) to an inotify watch of the file, at the moment of the call: so
// a change that another process made before this one took the lock is queued when this one looks.
// The watch is set on the descriptor's own file (through /proc/self/fd), never on a path that could
// name another file meanwhile. What it cannot tell is a change through a shared writable mapping,
// which reaches the file without a call; the file's identity, size and times are compared as well.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/file_descriptor.h"
#include "state/state_file.h"

namespace state {

class StateFileWatch {
 public:
  // Notes file as this process has just left it: its device, inode, size and times, and a watch of
  // it, whose queued events (those of this process's own write) are dropped. False when no watch
  // could be set up (no inotify instance to be had, no /proc): Unchanged then answers false.
  bool Note(const StateFile& file);
  // Whether file is the very file noted, with the size and times noted, and no change of it has
  // been reported since. Reading the report consumes it: after a change the answer stays false
  // until the next Note.
  bool Unchanged(const StateFile& file);
  // Drops the watch and what was noted.
  void Forget();

 private:
  // The identity, size and times of an open file.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};
  };
  // file's stamp; false when fstat fails.
  static bool StampOf(const StateFile& file, Stamp* stamp);
  // Whether the watch's queue holds any event; the events are read and dropped.
  bool DrainEvents();

  platform::FileDescriptor notify_{-1};  // the inotify instance, watching one file
  dev_t watched_device_ = 0;             // that file
  ino_t watched_inode_ = 0;
  Stamp stamp_;
  bool noted_ = false;
};

}  // namespace state
