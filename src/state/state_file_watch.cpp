// The kernel's word on whether the state file changed since this process wrote it.
#include "state/state_file_watch.h"

#include <sys/inotify.h>

#include <cerrno>
#include <string>

namespace state {

namespace {

// Every event of a change of the file's bytes, bits, names or links. Opening, reading and closing
// are left out: this process's own close after its write would otherwise read as a change.
constexpr uint32_t kChangeEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool StateFileWatch::StampOf(const StateFile& file, Stamp* stamp) {
  struct stat st {};
  if (file.descriptor() < 0 || fstat(file.descriptor(), &st) != 0) return false;
  *stamp = Stamp{.device = st.st_dev,
                 .inode = st.st_ino,
                 .size = st.st_size,
                 .modified = st.st_mtim,
                 .changed = st.st_ctim};
  return true;
}

bool StateFileWatch::DrainEvents() {
  // Room for many events at once; the queue of one file's watch rarely holds more than a few.
  alignas(struct inotify_event) char buffer[4096];
  bool any = false;
  for (;;) {
    const ssize_t got = read(notify_.get(), buffer, sizeof buffer);
    if (got > 0) {
      any = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN: the queue is empty. Any other failure is taken as a change, so the caller reads the file.
    return any || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

// A file of another inode gets a fresh instance, so that no event of the former file is left over.
bool StateFileWatch::Note(const StateFile& file) {
  Stamp stamp;
  if (!StampOf(file, &stamp)) {
    Forget();
    return false;
  }
  if (notify_.get() >= 0 && (stamp.device != watched_device_ || stamp.inode != watched_inode_)) {
    notify_.Close();
  }
  noted_ = false;
  if (notify_.get() < 0) {
    notify_ = platform::FileDescriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (notify_.get() < 0) return false;
    const std::string own = "/proc/self/fd/" + std::to_string(file.descriptor());
    if (inotify_add_watch(notify_.get(), own.c_str(), kChangeEvents) < 0) {
      notify_.Close();
      return false;
    }
    watched_device_ = stamp.device;
    watched_inode_ = stamp.inode;
  }
  DrainEvents();
  stamp_ = stamp;
  noted_ = true;
  return true;
}

bool StateFileWatch::Unchanged(const StateFile& file) {
  if (!noted_ || notify_.get() < 0) return false;
  Stamp stamp;
  const bool same = StampOf(file, &stamp) && stamp.device == stamp_.device && stamp.inode == stamp_.inode &&
                    stamp.size == stamp_.size && SameTime(stamp.modified, stamp_.modified) &&
                    SameTime(stamp.changed, stamp_.changed);
  // The events are read whatever the stamp says, so that none is left for the next look.
  const bool reported = DrainEvents();
  if (!same || reported) {
    noted_ = false;
    return false;
  }
  return true;
}

void StateFileWatch::Forget() {
  notify_.Close();
  noted_ = false;
}

}  // namespace state
