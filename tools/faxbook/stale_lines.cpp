// What the next sync overwrites and which old data lines of that set it must blank.
#include "faxbook/stale_lines.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/text.h"
#include "sync/addr_book_table.h"
#include "sync/ppd_sets.h"

namespace faxbook {
namespace {

// The value of one base-36 digit ("0".."9", "A".."Z"), or -1.
int Base36Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// The index of a data-line keyword of set ("TK0DH" or "TK1DH" and four base-36 digits), or nullopt.
std::optional<int32_t> DataLineIndex(std::string_view keyword, int set) {
  const char prefix[] = {'T', 'K', static_cast<char>('0' + set), 'D', 'H'};
  if (keyword.size() != sizeof prefix + 4 ||
      keyword.substr(0, sizeof prefix) != std::string_view(prefix, 5)) {
    return std::nullopt;
  }
  int32_t index = 0;
  for (const char c : keyword.substr(sizeof prefix)) {
    const int digit = Base36Digit(c);
    if (digit < 0) return std::nullopt;
    index = index * 36 + digit;
  }
  return index;
}

}  // namespace

StaleLinePlan PlanStaleLines(ppd_file_t* ppd, int32_t new_line_count) {
  StaleLinePlan plan;
  plan.set = OlderSetNumber(ppd, &plan.next_sequence);

  int32_t occupied = 0;
  for (int i = 0; ppd != nullptr && i < ppd->num_attrs; ++i) {
    const ppd_attr_t* attribute = ppd->attrs[i];
    const std::optional<int32_t> index = DataLineIndex(attribute->name, plan.set);
    if (!index) continue;
    occupied = std::max(occupied, *index + 1);
    const char* value = attribute->value;
    if (*index >= new_line_count && value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0) {
      plan.stale_lines.push_back(*index);
    }
  }
  std::sort(plan.stale_lines.begin(), plan.stale_lines.end());
  plan.stale_lines.erase(std::unique(plan.stale_lines.begin(), plan.stale_lines.end()),
                         plan.stale_lines.end());
  if (plan.stale_lines.size() > kMostStaleLinesPerSync) {
    plan.stale_left_over = plan.stale_lines.size() - kMostStaleLinesPerSync;
    plan.stale_lines.resize(kMostStaleLinesPerSync);
  }

  int32_t recorded = 0;
  if (const std::optional<std::string> text =
          PPDValueWithKey(ppd, AddrBookKeyword(AddrBookKey::kLineMaxCnt, plan.set))) {
    recorded = std::clamp(platform::IntValueOfText(*text), 0, kMaxDataLines);
  }
  plan.line_max = std::max(occupied, recorded);
  return plan;
}

void RecordStaleLinePlan(const StaleLinePlan& plan, platform::Dictionary& entry) {
  platform::Array lines;
  lines.reserve(plan.stale_lines.size());
  for (const int32_t index : plan.stale_lines) lines.emplace_back(static_cast<int64_t>(index));
  entry.Set("ABSetNumber", platform::Value(plan.set));
  entry.Set("LineMaxCount", platform::Value(static_cast<int64_t>(plan.line_max)));
  entry.Set("DeleteLineInfo", platform::Value(std::move(lines)));
}

}  // namespace faxbook
