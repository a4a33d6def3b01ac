// Text rules shared by the system: integer values, equality, replacement and the "%d"/"%@" format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plist/plist_value.h"

namespace platform {

// The integer value (intValue) of a text: the decimal integer at its start after optional white
// space and sign, 0 when there is none, clamped to the signed 32-bit range.
int32_t IntValueOfText(std::string_view text);
// The integer value of a property-list value: a number gives its signed 32-bit value (integers
// wrap to 32 bits as a C cast does, reals are truncated and clamped, booleans give 0 or 1), a
// string as IntValueOfText; any other kind gives nullopt.
std::optional<int32_t> IntValueOf(const Value& value);

// Exact, case-sensitive equality of whole texts (compare:).
bool TextEquals(std::string_view a, std::string_view b);
// Equality with ASCII case ignored (caseInsensitiveCompare:).
bool TextEqualsIgnoringCase(std::string_view a, std::string_view b);
// Whether needle occurs in text (rangeOfString:); an empty needle never occurs.
bool TextContains(std::string_view text, std::string_view needle);
// Replaces every occurrence of target in text in one pass from the start; inserted text is not
// searched again. An empty target leaves the text unchanged.
std::string ReplaceAll(std::string_view text, std::string_view target, std::string_view replacement);

// One argument of FormatText: a decimal for "%d" or a text for "%@".
struct FormatArg {
  enum class Kind { kInt, kText } kind;
  int64_t number = 0;
  std::string_view text;
  static FormatArg Int(int64_t n) { return {Kind::kInt, n, {}}; }
  static FormatArg Text(std::string_view t) { return {Kind::kText, 0, t}; }
};
// stringWithFormat: with "%d" and "%@" slots filled in order and "%%" as a percent sign. Texts are
// inserted unchanged (never read as formats). nullopt when slots and arguments do not match (in
// count, or a slot whose argument is of the other kind) or for any other "%" sequence, a lone "%"
// at the end included.
std::optional<std::string> FormatText(std::string_view format, const std::vector<FormatArg>& args);

}  // namespace platform
