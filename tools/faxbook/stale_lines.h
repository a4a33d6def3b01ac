// What the next sync of a queue will overwrite, and which of that set's old data lines it must blank.
//
// The scheduler never removes a PPD keyword, so a set that once held a longer address book keeps
// its old data lines beyond the new LineCount. The filter blanks those that the queue's entry
// lists in "DeleteLineInfo", within LineCount .. max(LineCount, "LineMaxCount") - 1, but only when
// "ABSetNumber" names the set it overwrites, and only lines that set holds in the PPD (it cuts
// "LineMaxCount" to them as well). The plan gives those three values for the set the next sync
// chooses, found from the data lines the PPD really holds.
//
// Every blanked line is one more keyword in the sync's job, and the scheduler's cost grows with
// the square of a job's keywords (the filter's own pass, with its progress save every 50 lines,
// grows only with the list). A plan therefore lists at most kMostStaleLinesPerSync lines, the
// lowest first; the lines left over still hold data in the PPD and are listed by the plans of
// later syncs of the same set.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/plist/plist_value.h"
#include "sync/ppd_keyword_lines.h"

namespace faxbook {

// Most old data lines one sync is asked to blank.
inline constexpr size_t kMostStaleLinesPerSync = 10000;

struct StaleLinePlan {
  int set = 0;                       // the set the next sync overwrites (the filter's choice)
  int32_t next_sequence = 0;         // the sequence number it will give that set
  int32_t line_max = 0;              // "LineMaxCount": data-line indices the set occupies in the PPD
  std::vector<int32_t> stale_lines;  // "DeleteLineInfo": indices >= new_line_count that hold data
  size_t stale_left_over = 0;        // such lines beyond the first kMostStaleLinesPerSync
};

// The plan for a sync of new_line_count data lines into the PPD whose keyword records are ppd
// (read with book_sync::ppd_lines::ReadPpdKeywords, which keeps every data line). line_max is the larger of
// the set's LineMaxCnt keyword and one past its highest data-line keyword; stale_lines holds, in ascending
// order, the first kMostStaleLinesPerSync indices from new_line_count on whose value is not the blank "0".
StaleLinePlan PlanStaleLines(const book_sync::ppd_lines::PpdKeywords& ppd, int32_t new_line_count);

// Records plan in a queue entry: "ABSetNumber", "LineMaxCount" and "DeleteLineInfo" (integers),
// every other key kept as it is.
void RecordStaleLinePlan(const StaleLinePlan& plan, platform::Dictionary& entry);

}  // namespace faxbook
