// How many data lines a payload needs in the PPD, and the verdict on that many for the scheduler.
#include "book/line_estimate.h"

#include "platform/base64.h"
#include "platform/decimal.h"
#include "sync/data_file.h"
#include "sync/ppd_format.h"

namespace tools {

LineEstimate EstimateDataLines(uint64_t payload_size, uint32_t line_size) {
  LineEstimate estimate;
  // A payload this large cannot be encoded; the sum below would also lose its meaning.
  if (payload_size > book_sync::kMaxPayloadSize) {
    estimate.scale = LineScale::kImpossible;
    return estimate;
  }
  estimate.base64_length = static_cast<int64_t>(platform::Base64EncodedLength(payload_size));
  if (line_size < book_sync::kMinLineSize || line_size > book_sync::kMaxLineSize) {
    estimate.scale = LineScale::kBadLineSize;
    return estimate;
  }
  estimate.data_lines = book_sync::DataLineCount(estimate.base64_length, line_size);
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
  const std::string lines = platform::WithThousands(estimate.data_lines) + " data lines";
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
        return "the payload is larger than the " + platform::WithThousands(book_sync::kMaxPayloadSize) +
               " bytes that can be encoded.";
      }
      return lines + ": too many; at most " + platform::WithThousands(kMostDataLines) +
             " data lines can be named.";
    case LineScale::kBadLineSize:
      return "the LineSize is outside " + std::to_string(book_sync::kMinLineSize) + ".." +
             std::to_string(book_sync::kMaxLineSize) + ", so no data line can be cut.";
  }
  return lines + ".";
}

}  // namespace tools
