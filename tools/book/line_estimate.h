// How many data lines a payload needs in the PPD, and whether the scheduler can bear that many.
//
// The payload travels as Base64 (4 characters for every 3 bytes, the last group padded), cut into
// data lines of LineSize - 16 characters each; every data line is one PPD keyword. The scheduler's
// work grows with the square of the number of keywords in one job: measured, 100,000 data lines
// take about 5 s, 400,000 about a minute and 1,600,000 about 19 minutes, during which the scheduler
// answers no one. Four base-36 digits name at most 1,679,616 data lines.
#pragma once

#include <cstdint>
#include <string>

#include "sync/ppd_format.h"

namespace tools {

// From this many data lines on, a sync is slow enough to warn about.
inline constexpr int64_t kWarnDataLines = 100000;
// Most data lines a sync can write.
inline constexpr int64_t kMostDataLines = book_sync::kMaxDataLines;

// The verdict on a payload's size.
enum class LineScale {
  kFine,         // fewer than kWarnDataLines data lines
  kSlow,         // kWarnDataLines .. kMostDataLines: the scheduler stalls while it stores them
  kImpossible,   // more than kMostDataLines, or a payload larger than can be encoded
  kBadLineSize,  // LineSize outside 17..259: no data line, or one too long for a PPD line
};

struct LineEstimate {
  int64_t base64_length = 0;  // characters of the Base64 text
  int64_t data_lines = 0;     // data lines that carry it (0 for an empty payload or a bad LineSize)
  LineScale scale = LineScale::kFine;
};

// The estimate for a payload of payload_size bytes at line_size.
LineEstimate EstimateDataLines(uint64_t payload_size, uint32_t line_size);

// A sentence for the user about an estimate: the line count and what it means for the scheduler.
std::string DescribeLineEstimate(const LineEstimate& estimate);

}  // namespace tools
