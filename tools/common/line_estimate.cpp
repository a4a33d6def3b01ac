// How many data lines a payload needs in the PPD, and the verdict on that many for the scheduler.
#include "common/line_estimate.h"

#include "sync/data_file.h"

namespace tools {
namespace {

// Bytes of a data line's message that are not Base64: "PPD: TK0DH0000=" and the newline.
constexpr int64_t kDataLineOverhead = kDataLineHeaderLength + 1;

// n with thousands separated by commas, for sentences.
std::string WithCommas(int64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  const size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out.append(digits, 0, first);
  for (size_t i = first; i < digits.size(); i += 3) out.append(",").append(digits, i, 3);
  return out;
}

}  // namespace

LineEstimate EstimateDataLines(uint64_t payload_size, uint32_t line_size) {
  LineEstimate estimate;
  // A payload this large cannot be encoded; the sum below would also lose its meaning.
  if (payload_size > kMaxPayloadSize) {
    estimate.scale = LineScale::kImpossible;
    return estimate;
  }
  estimate.base64_length = 4 * ((static_cast<int64_t>(payload_size) + 2) / 3);
  if (line_size < kMinLineSize || line_size > kMaxLineSize) {
    estimate.scale = LineScale::kBadLineSize;
    return estimate;
  }
  const int64_t capacity = static_cast<int64_t>(line_size) - kDataLineOverhead;
  estimate.data_lines = (estimate.base64_length + capacity - 1) / capacity;
  if (estimate.data_lines > kMostDataLines) {
    estimate.scale = LineScale::kImpossible;
  } else if (estimate.data_lines >= kWarnDataLines) {
    estimate.scale = LineScale::kSlow;
  } else {
    estimate.scale = LineScale::kFine;
  }
  return estimate;
}

std::string DescribeLineEstimate(const LineEstimate& estimate) {
  const std::string lines = WithCommas(estimate.data_lines) + " data lines";
  switch (estimate.scale) {
    case LineScale::kFine:
      return lines + ": fine.";
    case LineScale::kSlow:
      return lines +
             ": slow. The scheduler's work grows with the square of the number of lines "
             "(measured: 100,000 lines take about 5 s, 400,000 about a minute, 1,600,000 about "
             "19 minutes), and it answers no one while it stores them.";
    case LineScale::kImpossible:
      if (estimate.data_lines == 0) {
        return "the payload is larger than the " + WithCommas(kMaxPayloadSize) +
               " bytes that can be encoded.";
      }
      return lines + ": too many; at most " + WithCommas(kMostDataLines) + " data lines can be named.";
    case LineScale::kBadLineSize:
      return "the LineSize is outside " + std::to_string(kMinLineSize) + ".." + std::to_string(kMaxLineSize) +
             ", so no data line can be cut.";
  }
  return lines + ".";
}

}  // namespace tools
