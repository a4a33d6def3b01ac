// Talking to the scheduler: whether a queue exists, submitting the sync command job, a job's state.
//
// The scheduler is the one libcups finds (CUPS_SERVER, client.conf, or the local default).
#pragma once

#include <string>

namespace faxbook {

// Whether the scheduler knows queue; false with a reason in *error (unknown queue, or the
// scheduler cannot be reached).
bool CheckQueue(const std::string& queue, std::string* error);

// The command file of a sync.
inline constexpr char kSyncCommandFile[] = "#CUPS-COMMAND\nSyncContacts\n";

// Submits the sync command file to queue as an application/vnd.cups-command job; its job ID, or 0
// with a reason in *error (the job is cancelled again when only its document failed).
int SubmitSyncJob(const std::string& queue, std::string* error);

// Where a job stands, as far as the sync cares.
enum class JobPhase {
  kUnknown,  // the scheduler did not answer, or does not know the job
  kWaiting,  // pending or processing
  kHeld,     // held: it will not run until released
  kStopped,  // stopped with an error; it stays queued
  kCancelled,
  kAborted,
  kCompleted,
};
struct JobStatus {
  JobPhase phase = JobPhase::kUnknown;
  std::string reasons;  // job-state-reasons, comma-separated
};

// Asks the scheduler for a job's state.
JobStatus QueryJob(int job_id);
// Asks the scheduler to cancel job job_id of queue (it sends the filter SIGTERM); "" when the
// scheduler took the request, else the reason it gave.
std::string CancelJob(const std::string& queue, int job_id);
// Whether a job in phase will not run any further.
bool IsFinal(JobPhase phase);

}  // namespace faxbook
