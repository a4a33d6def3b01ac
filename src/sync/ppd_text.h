// The transport form of a text value in a "PPD:" message.
//
// The scheduler splits a "PPD:" line into options at unescaped white space and consumes quotes
// and backslashes (a backslash gives back the byte after it); a quote or brace at the start of a
// value, or after leading commas, opens a quoted string or a collection. The PPD reader breaks on a
// double quote and trims white space around a value.
// A text value therefore reaches the PPD as exactly one keyword's value only in the escaped form
// below, and some values cannot reach it at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace book_sync {

// The escaped form of value (a backslash before white space, before a backslash, and before every
// quote and brace wherever it stands), or nullopt when the value cannot reach the PPD unchanged: it
// holds a control byte (0x00-0x1F, 0x7F) or a double quote, or starts or ends with white space.
std::optional<std::string> PpdTextTransportForm(std::string_view value);

}  // namespace book_sync
