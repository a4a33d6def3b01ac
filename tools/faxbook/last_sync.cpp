// The last sync of a queue in words: the filter's progress keys read against the companion's record.
#include "faxbook/last_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "platform/decimal.h"
#include "platform/file_descriptor.h"
#include "platform/text.h"
#include "state/state_schema.h"

namespace faxbook {
namespace {

// The integer value of key in entry, or nullopt when it is absent or of the wrong type.
std::optional<int32_t> IntegerOf(const platform::Dictionary& entry, const char* key) {
  const platform::Value* value = entry.Find(key);
  return value == nullptr ? std::nullopt : platform::IntValueOf(*value);
}

// "N data line" or "N data lines".
std::string DataLines(int64_t count) {
  return platform::WithThousands(count) + (count == 1 ? " data line" : " data lines");
}

}  // namespace

LastSyncReport DescribeLastSync(const platform::Dictionary& entry, const FilterRunning& running) {
  LastSyncReport report;
  const std::optional<int32_t> job_id = IntegerOf(entry, state_schema::kJobID);
  const std::optional<int32_t> sent = IntegerOf(entry, state_schema::kSyncJobID);
  // The scheduler numbers jobs upwards: a job sent after the filter's last one is not taken up yet.
  if (sent && (!job_id || *sent > *job_id)) {
    report.job = "job " + std::to_string(*sent) +
                 " was sent but the filter has not taken it up: it waits in the queue, or it ended before "
                 "the filter started (cancelled, or the filter could not take the state file's lock)";
    return report;
  }
  if (!job_id) {
    report.job = "none has run yet (the filter has recorded no job for this queue)";
    return report;
  }
  const std::string job = "job " + std::to_string(*job_id);
  const std::optional<int32_t> written = IntegerOf(entry, state_schema::kLineIndex);
  const std::optional<int32_t> emitted = IntegerOf(entry, state_schema::kRatioCount);
  // The total is known only for a job that this tool submitted and recorded.
  std::optional<int32_t> total;
  if (IntegerOf(entry, state_schema::kSyncJobID) == job_id)
    total = IntegerOf(entry, state_schema::kSyncDataLines);
  const platform::Value* last = entry.Find(state_schema::kLastReply);
  const bool ended = last != nullptr && last->AsString() != nullptr &&
                     platform::TextEquals(*last->AsString(), state_schema::kLastReplyValue);

  if (written) {
    const int64_t data = *written;
    report.lines = total ? platform::WithThousands(data) + " of " + DataLines(*total) : DataLines(data);
    const int64_t blanked = emitted ? static_cast<int64_t>(*emitted) - data : 0;
    if (blanked > 0) report.lines += ", " + platform::WithThousands(blanked) + " old lines blanked";
  }
  const bool all_written = written && total && *written == *total;

  if (ended) {
    if (!written || (*written == 0 && emitted.value_or(0) == 0)) {
      report.job = job +
                   " ended before it wrote a line (a cancel request stood, or the data file or the PPD "
                   "could not be used); the PPD keeps its last whole address book";
    } else if (all_written) {
      report.job = job + " ended after writing every data line";
    } else if (total) {
      report.job = job + " ended early, cancelled or failed; the PPD keeps its last whole address book";
    } else {
      report.job = job + " ended";
    }
    return report;
  }
  const std::optional<int32_t> pid = IntegerOf(entry, state_schema::kPid);
  const std::optional<bool> runs = pid && *pid > 1 ? running(static_cast<pid_t>(*pid)) : std::nullopt;
  if (runs == true) {
    report.job = job + " is running (filter process " + std::to_string(*pid) + ")";
  } else if (!runs) {
    report.job = job + " has no end mark yet; whether its filter still runs cannot be told";
  } else if (!written) {
    report.job = job + " has no end mark and no filter at work: it ended before its first line (the filter " +
                 "was killed, or the scheduler stopped it)";
  } else {
    report.job = job +
                 " stopped without its end mark (the filter was killed, or the scheduler stopped it); " +
                 "the PPD keeps its last whole address book";
  }
  return report;
}

// A process that has gone has no /proc/PID; one that runs has its program's name in comm (the
// scheduler's cups-exec replaces itself with the filter, so the name is the filter's).
std::optional<bool> FilterProcessRuns(pid_t pid) {
  if (pid <= 1) return std::nullopt;
  struct stat info {};
  if (stat("/proc/self/comm", &info) != 0) return std::nullopt;
  const std::string path = "/proc/" + std::to_string(pid) + "/comm";
  const platform::FileDescriptor comm(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (comm.get() < 0) return errno == ENOENT || errno == ESRCH ? std::optional<bool>(false) : std::nullopt;
  char name[64];
  const ssize_t length = read(comm.get(), name, sizeof name);
  if (length < 0) return errno == ESRCH ? std::optional<bool>(false) : std::nullopt;
  return std::string_view(name, static_cast<size_t>(length)) == "commandFilter\n";
}

}  // namespace faxbook
