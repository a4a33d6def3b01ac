// The text forms of the XML property list's leaf values: integers, reals, dates and Base64 data.
#include "platform/plist/plist_xml_scalars.h"

#include <charconv>
#include <limits>

#include "platform/ascii.h"
#include "platform/base64.h"
#include "platform/decimal.h"
#include "platform/plist/plist_date.h"
#include "platform/text.h"

namespace platform {

namespace {

// The value of a hexadecimal or decimal digit in base, or -1.
int DigitValue(char c, int base) {
  int value = -1;
  if (IsAsciiDigit(c)) value = c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value;
}

}  // namespace

// Sign, then base, then digits accumulated in 128 bits with the limit checked at every step.
std::optional<Integer> ParseXmlInteger(std::string_view text) {
  text = TrimXmlSpace(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  const unsigned __int128 limit =
      negative ? (static_cast<unsigned __int128>(1) << 63) : static_cast<unsigned __int128>(UINT64_MAX);
  unsigned __int128 magnitude = 0;
  for (char c : text) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (magnitude > limit) return std::nullopt;
  }
  const __int128 value = static_cast<__int128>(magnitude);
  return Integer{negative ? -value : value};
}

namespace {

// Whether a decimal number too large or too small for a double is large (rather than tiny), from
// the position of its first non-zero digit and its exponent. The text has passed the grammar check.
bool IsHugeMagnitude(std::string_view number) {
  int64_t position = 0;  // decimal exponent of the first non-zero digit, before the written exponent
  bool found = false;
  size_t i = 0;
  int64_t integer_digits = 0;
  while (i < number.size() && IsAsciiDigit(number[i])) {
    ++integer_digits;
    ++i;
  }
  for (size_t k = 0; k < static_cast<size_t>(integer_digits); ++k) {
    if (number[k] != '0') {
      position = integer_digits - static_cast<int64_t>(k) - 1;
      found = true;
      break;
    }
  }
  if (i < number.size() && number[i] == '.') {
    ++i;
    int64_t fraction_index = 0;
    while (i < number.size() && IsAsciiDigit(number[i])) {
      if (!found && number[i] != '0') {
        position = -(fraction_index + 1);
        found = true;
      }
      ++fraction_index;
      ++i;
    }
  }
  int64_t exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (number[i] == '+' || number[i] == '-') exponent_negative = number[i++] == '-';
    for (; i < number.size(); ++i) {
      if (exponent < 1000000000) exponent = exponent * 10 + (number[i] - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  return found && position + exponent > 0;
}

// Whether text (without sign) is a decimal number: digits with an optional fraction and exponent.
bool IsDecimalNumber(std::string_view text) {
  size_t i = 0;
  size_t mantissa_digits = 0;
  for (; i < text.size() && IsAsciiDigit(text[i]); ++i) ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsAsciiDigit(text[i]); ++i) ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    for (; i < text.size() && IsAsciiDigit(text[i]); ++i) ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == text.size();
}

}  // namespace

// The named forms first, then the decimal grammar, then from_chars; out of range is resolved from
// the number's magnitude.
std::optional<double> ParseXmlReal(std::string_view text) {
  text = TrimXmlSpace(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  double value = 0;
  if (TextEqualsIgnoringCase(text, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else if (TextEqualsIgnoringCase(text, "inf") || TextEqualsIgnoringCase(text, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else {
    if (!IsDecimalNumber(text)) return std::nullopt;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status == std::errc::result_out_of_range) {
      value = IsHugeMagnitude(text) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (status != std::errc() || end != text.data() + text.size()) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

// Fixed positions of the separators, then each field as a decimal, then the calendar's check.
std::optional<Date> ParseXmlDate(std::string_view text) {
  text = TrimXmlSpace(text);
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const auto year = ParseDecimal(text.substr(0, 4));
  const auto month = ParseDecimal(text.substr(5, 2));
  const auto day = ParseDecimal(text.substr(8, 2));
  const auto hour = ParseDecimal(text.substr(11, 2));
  const auto minute = ParseDecimal(text.substr(14, 2));
  const auto second = ParseDecimal(text.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const plist_internal::CivilTime time{static_cast<int>(*year),   static_cast<int>(*month),
                                       static_cast<int>(*day),    static_cast<int>(*hour),
                                       static_cast<int>(*minute), static_cast<int>(*second)};
  const std::optional<double> seconds = plist_internal::SecondsSince2001(time);
  if (!seconds) return std::nullopt;
  return Date{*seconds};
}

// Sized for the characters that are not white space, so that the value holds no room it does not
// use beyond the two bytes of a last group.
std::optional<Data> DecodeXmlData(std::string_view text) {
  size_t letters = 0;
  for (const char c : text) letters += IsAsciiSpace(c) ? 0 : 1;
  Data bytes(Base64DecodedCapacity(letters));
  const std::optional<size_t> count =
      DecodeBase64(text, Base64Rules{.pad_ends_text = false, .skip_white_space = true}, bytes.data());
  if (!count) return std::nullopt;
  bytes.resize(*count);
  return bytes;
}

}  // namespace platform
