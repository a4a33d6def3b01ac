// The plan of a queue's next sync.
#include "faxbook/queue_plan.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <unistd.h>

#include "platform/decimal.h"
#include "sync/ppd_format.h"
#include "sync/ppd_keyword_lines.h"

namespace faxbook {

// Turns a queue's PPD into a plan for its next sync and puts that plan into words. PlanQueueSync
// fetches a temporary copy from the scheduler, reads its keywords, removes the copy and hands them
// to PlanStaleLines. DescribePlan only formats the result, so it can run at any time on any plan.
std::optional<StaleLinePlan> PlanQueueSync(const std::string& queue, int64_t new_line_count,
                                           std::string* error) {
  const char* path = cupsGetPPD(queue.c_str());
  if (path == nullptr || path[0] == '\0') {
    // Read before any other CUPS call, which could replace the last error.
    const char* reason = cupsLastErrorString();
    *error = "cannot read the PPD of the queue " + queue +
             (reason != nullptr && reason[0] != '\0' ? std::string(": ") + reason : std::string());
    return std::nullopt;
  }
  // The plan needs every data line, which the filter's reading of the PPD leaves out.
  const std::string copy(path);
  const book_sync::ppd_lines::PpdKeywordsResult read = book_sync::ppd_lines::ReadPpdKeywordsFile(copy);
  // cupsGetPPD leaves its temporary file to the caller; removing it before the result is checked
  // covers the failure path too.
  unlink(copy.c_str());
  if (!read.keywords) {
    *error = "cannot read the PPD of the queue " + queue + ": " + read.error;
    return std::nullopt;
  }
  // Capped while still 64 bits wide, so a huge count becomes kMaxDataLines instead of wrapping in
  // the cast.
  return PlanStaleLines(*read.keywords,
                        static_cast<int32_t>(std::min<int64_t>(new_line_count, book_sync::kMaxDataLines)));
}

std::string DescribePlan(const StaleLinePlan& plan) {
  std::string text =
      "set " + std::to_string(plan.set) + " as sequence " + std::to_string(plan.next_sequence) + "; ";
  const size_t stale = plan.stale_lines.size();
  // Zero has its own wording, and exactly 1 drops the plural "s".
  text += stale == 0 ? "no old data line to blank"
                     : platform::WithThousands(static_cast<int64_t>(stale)) + " old data line" +
                           (stale == 1 ? "" : "s") + " to blank";
  if (plan.stale_left_over > 0) {
    text += ", " + platform::WithThousands(static_cast<int64_t>(plan.stale_left_over)) +
            " more in later syncs of this set";
  }
  if (plan.line_max > 0) text += " (the set occupies " + platform::WithThousands(plan.line_max) + " lines)";
  return text;
}

}  // namespace faxbook
