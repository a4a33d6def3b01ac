// The SIGBUS handler of a guarded mapping: the fault's address decides between the preformatted
// line with exit status 1 and the default action.
#include "platform/mapping_fault_guard.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

// What the handler reads: the guarded pages and the line, set before the handler is installed.
// Lock-free atomics, which a signal handler may read.
std::atomic<uintptr_t> guarded_begin{0};
std::atomic<uintptr_t> guarded_end{0};
char line_buffer[8192];
std::atomic<size_t> line_length{0};
static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free);

// Only async-signal-safe calls: write(2), _exit(2), sigemptyset(3), sigaction(2) and raise(3).
void OnBusError(int signal_number, siginfo_t* info, void* /*context*/) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  const bool from_kernel = info->si_code > 0;
  if (from_kernel && address >= guarded_begin.load() && address < guarded_end.load()) {
    const size_t length = line_length.load();
    size_t done = 0;
    while (done < length) {
      const ssize_t written = write(STDERR_FILENO, line_buffer + done, length - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      done += static_cast<size_t>(written);
    }
    _exit(1);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // A fault repeats when the handler returns, now with the default action; a SIGBUS that a process
  // sent is raised again, pending until the handler returns.
  if (!from_kernel) static_cast<void>(raise(signal_number));
}

}  // namespace

MappingFaultGuard::MappingFaultGuard(std::string_view mapped, std::string_view line) {
  const size_t kept = line.size() < sizeof line_buffer - 1 ? line.size() : sizeof line_buffer - 1;
  std::memcpy(line_buffer, line.data(), kept);
  line_buffer[kept] = '\n';
  line_length.store(kept + 1);
  // The whole pages, so that a fault anywhere on the mapping's last page counts as inside it.
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(mapped.data());
  guarded_begin.store(begin);
  guarded_end.store(mapped.empty() ? begin : (begin + mapped.size() + page - 1) & ~(page - 1));

  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previous_);
}

MappingFaultGuard::~MappingFaultGuard() {
  sigaction(SIGBUS, &previous_, nullptr);
  guarded_begin.store(0);
  guarded_end.store(0);
}

}  // namespace platform
