// What the next sync overwrites and which old data lines of that set it must blank.
#include "faxbook/stale_lines.h"

#include <algorithm>
#include <optional>

#include "platform/text.h"
#include "state/state_schema.h"
#include "sync/ppd_format.h"
#include "sync/ppd_sets.h"

namespace faxbook {

// Works out from a PPD's keyword records which set the next sync overwrites and which old lines
// there need blanking, then stores that in a queue's entry. PlanStaleLines chooses the set first,
// since the line scan and the LineMaxCnt lookup both depend on it. RecordStaleLinePlan writes the
// set number together with the values that hold only for that set.
StaleLinePlan PlanStaleLines(const book_sync::ppd_lines::PpdKeywords& ppd, int32_t new_line_count) {
  StaleLinePlan plan;
  plan.set = book_sync::OlderSetNumber(ppd, &plan.next_sequence);

  int32_t occupied = 0;
  for (const book_sync::ppd_lines::PpdKeyword& record : ppd.records()) {
    const std::optional<book_sync::DataLineName> line = book_sync::ParseDataLineKeyword(record.keyword);
    if (!line || line->set != plan.set) continue;
    // Indices start at 0, so a highest index of 4 means 5 occupied. Lines already blanked count
    // too, because their keywords remain.
    occupied = std::max(occupied, line->index + 1);
    if (line->index >= new_line_count && !record.value.empty() && record.value != "0") {
      plan.stale_lines.push_back(line->index);
    }
  }
  std::sort(plan.stale_lines.begin(), plan.stale_lines.end());
  // Needs the sort above to bring repeated indices together; the cap below then keeps the lowest
  // ones.
  plan.stale_lines.erase(std::unique(plan.stale_lines.begin(), plan.stale_lines.end()),
                         plan.stale_lines.end());
  if (plan.stale_lines.size() > kMostStaleLinesPerSync) {
    plan.stale_left_over = plan.stale_lines.size() - kMostStaleLinesPerSync;
    plan.stale_lines.resize(kMostStaleLinesPerSync);
  }

  int32_t recorded = 0;
  if (const std::optional<std::string> text =
          ppd.Value(book_sync::AddrBookKeyword(book_sync::AddrBookKey::kLineMaxCnt, plan.set))) {
    // Keeps a negative or oversized number in the PPD from reaching line_max.
    recorded = std::clamp(platform::IntValueOfText(*text), 0, book_sync::kMaxDataLines);
  }
  plan.line_max = std::max(occupied, recorded);
  return plan;
}

void RecordStaleLinePlan(const StaleLinePlan& plan, platform::Dictionary& entry) {
  platform::Array lines;
  lines.reserve(plan.stale_lines.size());
  for (const int32_t index : plan.stale_lines) lines.emplace_back(static_cast<int64_t>(index));
  entry.Set(state_schema::kABSetNumber, platform::Value(plan.set));
  entry.Set(state_schema::kLineMaxCount, platform::Value(static_cast<int64_t>(plan.line_max)));
  entry.Set(state_schema::kDeleteLineInfo, platform::Value(std::move(lines)));
}

}  // namespace faxbook
