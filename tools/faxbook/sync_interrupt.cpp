// The interrupt handler of faxbook sync: stop at once, or count, by the phase the sync is in.
#include "faxbook/sync_interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace faxbook {
namespace {

// What the handler does with an interrupt.
enum Phase : int { kStopAtOnce = 0, kCount = 1 };

volatile std::sig_atomic_t g_phase = kStopAtOnce;
volatile std::sig_atomic_t g_count = 0;

// Only async-signal-safe calls: write(2) and _exit(2).
void OnInterrupt(int) {
  if (g_phase == kStopAtOnce) {
    const ssize_t ignored =
        write(STDERR_FILENO, kInterruptedBeforeSubmitMessage, std::strlen(kInterruptedBeforeSubmitMessage));
    (void)ignored;
    _exit(kExitInterrupted);
  }
  g_count = g_count + 1;
}

}  // namespace

void InstallSyncInterrupt() {
  g_phase = kStopAtOnce;
  g_count = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

void BeginUninterruptible() {
  g_count = 0;
  g_phase = kCount;
}

bool EndUninterruptible() {
  g_phase = kStopAtOnce;
  return g_count > 0;
}

void AfterSubmit() { g_phase = kCount; }

int InterruptCount() { return static_cast<int>(g_count); }

}  // namespace faxbook
