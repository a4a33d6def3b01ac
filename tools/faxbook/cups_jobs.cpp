// Talking to the scheduler through libcups: queue lookup, job submission and job state.
#include "faxbook/cups_jobs.h"

#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace faxbook {
namespace {

// Owner of an IPP message.
struct IppDeleter {
  // Frees the message with all its attributes, so strings that ippGetString returned from it die
  // here too; QueryJob copies them into JobStatus before its response goes out of scope.
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppMessage = std::unique_ptr<ipp_t, IppDeleter>;

// Owner of a destination that cupsGetNamedDest returned.
struct DestDeleter {
  // The count is 1 because cupsGetNamedDest returns a single destination, not an array. unique_ptr
  // skips the deleter for a null pointer, so an unknown queue needs no special case.
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};

// libcups's last error as a short text.
std::string LastCupsError() {
  // The text belongs to libcups and the next libcups call may replace it, so callers fetch it
  // right after the failing call. When there is no text, the name of the last IPP status stands
  // in.
  const char* text = cupsLastErrorString();
  return text != nullptr && text[0] != '\0' ? text : ippErrorString(cupsLastError());
}

}  // namespace

// Leaves *error untouched on success. On failure a second, direct connection decides which of the
// two reasons is given.
bool CheckQueue(const std::string& queue, std::string* error) {
  const std::unique_ptr<cups_dest_t, DestDeleter> dest(
      cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr));
  if (dest) return true;
  // libcups reports an unreachable scheduler as an unknown queue: try a connection to tell them apart.
  http_t* http =
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
  if (http == nullptr) {
    *error = "cannot reach the scheduler at " + std::string(cupsServer()) + ": " + std::strerror(errno);
  } else {
    // The connection was only a probe: that it opened proves the scheduler is reachable, so the
    // queue must be what is missing.
    httpClose(http);
    *error = "there is no queue \"" + queue + "\" on the scheduler at " + std::string(cupsServer());
  }
  return false;
}

// Create-Job, then Send-Document with the command file as the last document.
int SubmitSyncJob(const std::string& queue, std::string* error) {
  const int job_id = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.c_str(), "faxbook sync", 0, nullptr);
  // Create-Job makes a job without a document. Nothing exists to cancel yet when it fails, unlike
  // in the two later failure branches.
  if (job_id <= 0) {
    *error = "the scheduler refused the sync job for " + queue + ": " + LastCupsError();
    return 0;
  }
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.c_str(), job_id, "SyncContacts", CUPS_FORMAT_COMMAND, 1) !=
      HTTP_STATUS_CONTINUE) {
    *error =
        "the scheduler refused the sync command for job " + std::to_string(job_id) + ": " + LastCupsError();
    // The job already exists and would stay behind without its document. The cancel comes after
    // the error text is built, because it overwrites libcups's last error.
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job_id, 0);
    return 0;
  }
  // strlen leaves out the terminating NUL: 27 bytes are sent, where sizeof would give 28.
  const bool written = cupsWriteRequestData(CUPS_HTTP_DEFAULT, kSyncCommandFile,
                                            std::strlen(kSyncCommandFile)) == HTTP_STATUS_CONTINUE;
  // Called even after a failed write, since it ends the request begun by cupsStartDocument and
  // reads the scheduler's answer on the shared default connection.
  const ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str());
  // IPP success statuses are the values up to IPP_STATUS_OK_EVENTS_COMPLETE, so a success with
  // remarks, such as ignored attributes, still passes.
  if (!written || finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
    *error = "the sync command of job " + std::to_string(job_id) +
             " did not reach the scheduler: " + LastCupsError();
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job_id, 0);
    return 0;
  }
  return job_id;
}

// Get-Job-Attributes for job-state and job-state-reasons.
JobStatus QueryJob(int job_id) {
  // Starts as kUnknown with no reasons, which is what the caller gets when the request fails or
  // the state is not recognised.
  JobStatus status;
  // Held as a plain pointer because cupsDoRequest frees the request itself, whatever the outcome;
  // wrapping it in IppMessage would free it twice.
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d", job_id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  static const char* const kWanted[] = {"job-state", "job-state-reasons"};
  // The count 2 must match the number of entries in kWanted.
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
  const IppMessage response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
  if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) return status;

  if (ipp_attribute_t* reasons = ippFindAttribute(response.get(), "job-state-reasons", IPP_TAG_KEYWORD)) {
    for (int i = 0; i < ippGetCount(reasons); ++i) {
      if (i > 0) status.reasons += ", ";
      status.reasons += ippGetString(reasons, i, nullptr);
    }
  }
  ipp_attribute_t* state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
  // A missing job-state becomes 0, which is no IPP job state (they start at 3), so it takes the
  // default branch and the phase stays kUnknown.
  switch (state == nullptr ? 0 : ippGetInteger(state, 0)) {
    case IPP_JSTATE_PENDING:
    case IPP_JSTATE_PROCESSING:
      status.phase = JobPhase::kWaiting;
      break;
    case IPP_JSTATE_HELD:
      status.phase = JobPhase::kHeld;
      break;
    case IPP_JSTATE_STOPPED:
      status.phase = JobPhase::kStopped;
      break;
    case IPP_JSTATE_CANCELED:
      status.phase = JobPhase::kCancelled;
      break;
    case IPP_JSTATE_ABORTED:
      status.phase = JobPhase::kAborted;
      break;
    case IPP_JSTATE_COMPLETED:
      status.phase = JobPhase::kCompleted;
      break;
    default:
      break;
  }
  return status;
}

std::string CancelJob(const std::string& queue, int job_id) {
  if (cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job_id, 0) <= IPP_STATUS_OK_EVENTS_COMPLETE) return "";
  return LastCupsError();
}

// Held and stopped jobs count as final although they remain in the queue, since they do not go on
// by themselves. kUnknown is not final, so one unanswered query does not pass for the end of a
// job.
bool IsFinal(JobPhase phase) {
  return phase == JobPhase::kStopped || phase == JobPhase::kCancelled || phase == JobPhase::kAborted ||
         phase == JobPhase::kCompleted || phase == JobPhase::kHeld;
}

}  // namespace faxbook
