// Character encodings of contact files: the source text made UTF-8 (a byte-order mark, UTF-16) and
// one value of a named character set converted to UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tools {

// The text of a source file as UTF-8: a UTF-8 byte-order mark is dropped; text that opens with a
// UTF-16 byte-order mark (either byte order) is converted, nullopt with a reason in *error when it
// holds a broken surrogate pair or an odd number of bytes. Any other text is given back as it is
// (its UTF-8 is checked later, value by value, where a fault can be named).
std::optional<std::string> SourceTextAsUtf8(std::string_view bytes, std::string* error);

// The same without a copy where none is needed: the text within bytes (after a UTF-8 byte-order
// mark) as it is, or UTF-16 text converted into *converted, which the view then points into.
std::optional<std::string_view> SourceTextAsUtf8(std::string_view bytes, std::string* converted,
                                                 std::string* error);

// bytes of the character set charset (its name in any case: UTF-8, US-ASCII, ISO-8859-1 and
// WINDOWS-1252 with their common aliases, and whatever else the C library's iconv knows) as UTF-8;
// nullopt with a reason in *error when the set is unknown or bytes are not text of that set.
// The result is valid UTF-8.
std::optional<std::string> ConvertToUtf8(std::string_view bytes, std::string_view charset,
                                         std::string* error);

// What to add to the reason ConvertToUtf8 gives for text taken as UTF-8 because its file named no
// character set: how to name the file's own.
inline constexpr char kCharsetHint[] =
    " (if the file is not UTF-8, give its character set: --charset WINDOWS-1252 for most Windows "
    "exports, --charset ISO-8859-1 for Latin-1)";

}  // namespace tools
