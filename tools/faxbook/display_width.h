// Display width of UTF-8 text on a terminal: East Asian wide and fullwidth characters take two
// columns, combining marks and zero-width characters none, everything else one.
#pragma once

#include <string>
#include <string_view>

namespace faxbook {

// Columns that code point takes (0, 1 or 2).
int CodePointWidth(char32_t code_point);
// Columns that text takes; bytes that are not UTF-8 count one column each.
int DisplayWidth(std::string_view text);
// text cut to at most columns display columns, ending with "…" when something was cut.
std::string FitToWidth(std::string_view text, int columns);
// text followed by spaces up to columns display columns.
std::string PadToWidth(std::string_view text, int columns);

}  // namespace faxbook
