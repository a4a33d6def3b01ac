// vCard values: a content line's value decoded to UTF-8 text, and the escapes and separators of
// that text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contact_import/vcard_lines.h"

namespace tools::vcard {

// A decoded value: a view of the line's own value where decoding changed nothing, else the text
// that decoding gave, held here.
struct DecodedText {
  std::optional<std::string> owned;
  std::string_view view;

  std::string_view text() const { return owned ? std::string_view(*owned) : view; }
};

// The value of line as UTF-8 text, escapes still in it: its ENCODING undone (QUOTED-PRINTABLE,
// BASE64 or B; 7BIT, 8BIT and none leave it as it stands) and its CHARSET converted (UTF-8 when
// none is given); UTF-8 that neither changes is given as it stands, a view of the line. nullopt
// with a reason in *error for another encoding, Base64 that does not decode, a character set this
// system does not know, or bytes that are not text of the set (with kCharsetHint when the line
// names no CHARSET).
std::optional<DecodedText> DecodedValue(const ContentLine& line, std::string* error);

// The bytes of quoted-printable text: "=" and two hex digits (either case) give that byte; a "="
// followed by anything else stays as it is (soft line breaks are gone by the time of decoding).
std::string DecodeQuotedPrintable(std::string_view text);

// text cut at each separator that no backslash escapes (a text without one is one piece).
std::vector<std::string_view> SplitUnescaped(std::string_view text, char separator);

// text with its escapes undone: "\n" and "\N" give a line feed; "\,", "\;", "\:" and "\\" the
// character after the backslash; any other backslash stays as it is.
std::string Unescape(std::string_view text);

}  // namespace tools::vcard
