// UTF-8 helper of the property-list readers: encoding of code points (validation is in text.h).
#pragma once

#include <string>

namespace platform::plist_internal {

// Appends the UTF-8 form of a code point (which must not be a surrogate or above U+10FFFF).
void AppendUtf8(std::string* out, char32_t code_point);

}  // namespace platform::plist_internal
