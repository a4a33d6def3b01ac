// Strict decimal parsing with std::from_chars and thousands-separated printing.
#include "platform/decimal.h"

#include <charconv>
#include <system_error>

#include "platform/ascii.h"

namespace platform {

std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max) {
  // from_chars takes no sign for unsigned types, but checking the first character keeps "+1" out
  // whatever a future library accepts.
  if (text.empty() || !IsAsciiDigit(text.front())) return std::nullopt;
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  if (error != std::errc() || stop != end || value > max) return std::nullopt;
  return value;
}

std::string WithThousands(int64_t n) {
  const std::string digits = std::to_string(n);
  const size_t sign = n < 0 ? 1 : 0;
  const size_t count = digits.size() - sign;
  std::string out(digits, 0, sign);
  const size_t first = count % 3 == 0 ? 3 : count % 3;
  out.append(digits, sign, first);
  for (size_t i = sign + first; i < digits.size(); i += 3) out.append(",").append(digits, i, 3);
  return out;
}

}  // namespace platform
