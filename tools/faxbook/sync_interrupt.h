// How faxbook sync answers the interrupt key (SIGINT), from its first moment to its last.
//
// Until the sync job is submitted an interrupt stops the tool at once, with a message and the exit
// status kExitInterrupted, except inside a stretch that must not be cut short (the rewrite of the
// state file, the submission): there it is noted and the tool stops right after the stretch. Once
// the job is submitted, interrupts are only counted: the watch asks the scheduler to cancel the
// job at the first and stops watching at the second.
#pragma once

namespace faxbook {

// The exit status of a sync stopped by an interrupt before its job was submitted (128 + SIGINT,
// as the shell reports a program that the interrupt ended).
inline constexpr int kExitInterrupted = 130;

// The message of a sync stopped before its job was submitted.
inline constexpr char kInterruptedBeforeSubmitMessage[] =
    "faxbook: interrupted before the sync job was submitted; nothing was sent to the queue\n";

// Installs the handler (no SA_RESTART, so a blocking call returns with EINTR). From here until
// AfterSubmit an interrupt stops the process at once (write(2) of the message, _exit).
void InstallSyncInterrupt();

// Marks a stretch that an interrupt must not cut short; interrupts inside it are counted.
void BeginUninterruptible();
// Ends the stretch; true when an interrupt came inside it (the caller then stops with the message).
bool EndUninterruptible();

// From now on interrupts are only counted (the job has been submitted); one that came during the
// submission, inside its stretch, stays counted.
void AfterSubmit();

// How many interrupts were counted since the last stretch began.
int InterruptCount();

}  // namespace faxbook
