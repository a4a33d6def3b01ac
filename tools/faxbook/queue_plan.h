// The plan of a queue's next sync, made from its PPD on the scheduler and the waiting data file.
#pragma once

#include <optional>
#include <string>

#include "faxbook/stale_lines.h"

namespace faxbook {

// Fetches the queue's PPD and plans the next sync of new_line_count data lines into it; nullopt
// with a reason in *error when the PPD cannot be had.
std::optional<StaleLinePlan> PlanQueueSync(const std::string& queue, int64_t new_line_count,
                                           std::string* error);

// One line for the user about a plan: "set 0 as sequence 10; 3 old data lines to blank".
std::string DescribePlan(const StaleLinePlan& plan);

}  // namespace faxbook
