// The text forms of the XML property list's leaf values: integers, reals, dates and Base64 data.
//
// Each parser takes an element's whole text (white space around the value allowed, as XML white
// space: space, tab, LF, CR) and gives nullopt for anything that is not exactly its form.
#pragma once

#include <optional>
#include <string_view>

#include "platform/plist/plist_value.h"

namespace platform {

// An integer: optional sign, then decimal digits or 0x/0X and hex digits; nullopt for anything
// else or for a value outside -2^63 .. 2^64-1 (never clamped).
std::optional<Integer> ParseXmlInteger(std::string_view text);
// A real: a decimal number (digits with an optional fraction and exponent), or nan, inf or
// infinity in any case, each with an optional sign. Numbers beyond the double range read as
// infinity or zero, as strtod gives them.
std::optional<double> ParseXmlReal(std::string_view text);
// A date written YYYY-MM-DDTHH:MM:SSZ with every field in range (the day against its month).
std::optional<Date> ParseXmlDate(std::string_view text);
// Base64 text with ASCII white space anywhere; padding is optional but, when present, must
// complete the last group and end the text.
std::optional<Data> DecodeXmlData(std::string_view text);

}  // namespace platform
