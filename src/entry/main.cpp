// Process entry of the command filter: signal set-up, start-up probes, first directive, dispatch.
#include <signal.h>

#include <cstdio>
#include <optional>
#include <string>

#include "entry/cancel_flag.h"
#include "entry/command_file.h"
#include "entry/start_up.h"
#include "entry/system_version.h"
#include "installed/version.h"
#include "sync/sync_job.h"

namespace {

// Installs handlerCancelJob for SIGTERM (interrupted calls restart) and ignores SIGPIPE.
void InstallSignalHandling() {
  struct sigaction cancel {};
  cancel.sa_handler = entry::handlerCancelJob;
  sigemptyset(&cancel.sa_mask);
  cancel.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &cancel, nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

// The sync job behind SyncContacts (FilterWriteAddressBookToPPD) as the installed filter runs it:
// RunSyncJob with the installed settings, whose OS version is the start-up's probe. Returns 0 when
// the set was committed, -1 otherwise.
int FilterWriteAddressBookToPPD(const char* queueName, const char* jobID,
                                const volatile unsigned char* cancelFlag) {
  return book_sync::RunSyncJob(queueName, jobID, cancelFlag,
                               book_sync::InstalledSyncSettings(entry::OSVersion));
}

// Reads the first directive of the job's command file and runs it; any other directive, or none,
// does nothing.
void Dispatch(int argc, char* argv[]) {
  std::optional<std::string> directive = entry::ReadFirstDirective(argc == 7 ? argv[6] : nullptr);
  if (!directive) return;
  if (*directive == "SyncContacts") {
    (void)FilterWriteAddressBookToPPD(argv[0], argv[1], &entry::g_CancelFlag);
    return;
  }
  if (*directive == "DummyVersion_CommandFiler_Dummy") {
    std::printf("%d\n", installed::kFilterVersionNumber);
    std::fflush(stdout);
  }
}

}  // namespace

// Sets up signals, runs the start-up probes and, for six or seven arguments, dispatches the first
// directive. Returns 0 on every path, also when the dispatch fails.
int main(int argc, char* argv[]) {
  InstallSignalHandling();
  try {
    entry::InitializePatchCarbonCore();
    if (argc == 6 || argc == 7) Dispatch(argc, argv);
  } catch (...) {
    // Only running out of memory can throw here: end quietly like every other failure.
  }
  return 0;
}
