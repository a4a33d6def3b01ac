// Text rules of the system: integer values of texts and numbers, equality, replacement, formats.
#include "platform/text.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/ascii.h"

namespace platform {

namespace {

// A real truncated toward zero and clamped to the signed 32-bit range; NaN gives 0.
int32_t ClampReal(double real) {
  if (std::isnan(real)) return 0;
  if (real >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (real <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(real);
}

}  // namespace

// The digits build a magnitude that stops growing once past 2^31; the sign and the clamp come last.
int32_t IntValueOfText(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && IsAsciiSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // Accumulated as a magnitude; once past 2^31 it stays there, so long digit runs cannot overflow.
  constexpr int64_t kLimit = int64_t{1} << 31;
  int64_t magnitude = 0;
  while (at < text.size() && IsAsciiDigit(text[at])) {
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (text[at] - '0');
    ++at;
  }
  if (negative)
    return magnitude >= kLimit ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(-magnitude);
  return magnitude >= kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
}

// One branch per kind; integers keep their low 32 bits.
std::optional<int32_t> IntValueOf(const Value& value) {
  if (const Integer* integer = value.AsInteger()) {
    // Keep the low 32 bits, then read them as two's complement.
    auto low = static_cast<uint32_t>(static_cast<unsigned __int128>(integer->value) & 0xffffffffu);
    return static_cast<int32_t>(low);
  }
  if (const double* real = value.AsReal()) return ClampReal(*real);
  if (const bool* flag = value.AsBool()) return *flag ? 1 : 0;
  if (const std::string* text = value.AsString()) return IntValueOfText(*text);
  return std::nullopt;
}

bool TextEquals(std::string_view a, std::string_view b) { return a == b; }

// Byte by byte through AsciiToLower.
bool TextEqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
  }
  return true;
}

bool TextContains(std::string_view text, std::string_view needle) {
  return !needle.empty() && text.find(needle) != std::string_view::npos;
}

// The scan resumes after each replaced occurrence, in the original text, so replacement text is
// never searched.
std::string ReplaceAll(std::string_view text, std::string_view target, std::string_view replacement) {
  if (target.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  size_t from = 0;
  for (;;) {
    size_t found = text.find(target, from);
    if (found == std::string_view::npos) break;
    result.append(text, from, found - from);
    result.append(replacement);
    from = found + target.size();
  }
  result.append(text, from, std::string_view::npos);
  return result;
}

// One pass over the format, taking the next argument at each slot.
std::optional<std::string> FormatText(std::string_view format, const std::vector<FormatArg>& args) {
  std::string result;
  result.reserve(format.size());
  size_t next_arg = 0;
  for (size_t at = 0; at < format.size(); ++at) {
    char c = format[at];
    if (c != '%') {
      result.push_back(c);
      continue;
    }
    if (at + 1 >= format.size()) return std::nullopt;
    char slot = format[++at];
    if (slot == '%') {
      result.push_back('%');
      continue;
    }
    if (slot != 'd' && slot != '@') return std::nullopt;
    if (next_arg >= args.size()) return std::nullopt;
    const FormatArg& arg = args[next_arg++];
    if (slot == 'd') {
      if (arg.kind != FormatArg::Kind::kInt) return std::nullopt;
      result.append(std::to_string(arg.number));
    } else {
      if (arg.kind != FormatArg::Kind::kText) return std::nullopt;
      result.append(arg.text);
    }
  }
  if (next_arg != args.size()) return std::nullopt;
  return result;
}

}  // namespace platform
