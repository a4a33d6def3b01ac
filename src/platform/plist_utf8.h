// UTF-8 helpers of the property-list readers and writer: validation and encoding of code points.
#pragma once

#include <string>
#include <string_view>

namespace platform::plist_internal {

// Whether text is well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 form of a code point (which must not be a surrogate or above U+10FFFF).
void AppendUtf8(std::string* out, char32_t code_point);

}  // namespace platform::plist_internal
