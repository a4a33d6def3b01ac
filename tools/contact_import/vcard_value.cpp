// vCard values: the transfer encodings, the character set, and backslash escapes.
#include "contact_import/vcard_value.h"

#include <cstdint>

#include "contact_import/text_encoding.h"
#include "platform/ascii.h"
#include "platform/base64.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace tools::vcard {

// Turns the raw value of a content line into UTF-8 text, and that text into plain pieces.
// DecodedValue undoes the transfer encoding first and the character set second, because CHARSET
// describes the bytes that the encoding carried. Its result still holds backslash escapes, so a
// value of several components has to go through SplitUnescaped before Unescape; the other way
// round, an escaped separator would cut a component in two. SplitUnescaped returns views into its
// argument, which has to outlive them.
std::string DecodeQuotedPrintable(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A "=" needs two characters after it to count, so "=4" at the end of the text is copied as it
    // stands. "=C3" gives 12 * 16 + 3 = 195.
    const int high = text[i] == '=' && i + 2 < text.size() ? platform::AsciiHexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? platform::AsciiHexValue(text[i + 2]) : -1;
    if (low >= 0) {
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
      continue;
    }
    bytes += text[i];
  }
  return bytes;
}

std::optional<DecodedText> DecodedValue(const ContentLine& line, std::string* error) {
  DecodedText decoded;
  const std::optional<std::string_view> encoding = line.FirstValue("ENCODING");
  if (!encoding || platform::TextEqualsIgnoringCase(*encoding, "7BIT") ||
      platform::TextEqualsIgnoringCase(*encoding, "8BIT")) {
    // Nothing is copied here: the result views line.value and is good only as long as that is.
    decoded.view = line.value;
  } else if (platform::TextEqualsIgnoringCase(*encoding, "QUOTED-PRINTABLE")) {
    decoded.owned = DecodeQuotedPrintable(line.value);
  } else if (platform::TextEqualsIgnoringCase(*encoding, "BASE64") ||
             platform::TextEqualsIgnoringCase(*encoding, "B")) {
    std::string bytes(platform::Base64DecodedCapacity(line.value.size()), '\0');
    const std::optional<size_t> length =
        platform::DecodeBase64(line.value, {.pad_ends_text = true, .skip_white_space = true},
                               reinterpret_cast<uint8_t*>(bytes.data()));
    if (!length) {
      *error = "the Base64 value of " + line.name + " does not decode";
      return std::nullopt;
    }
    // The buffer was made for the largest possible result; uncut, a shorter one would end in NUL
    // characters.
    bytes.resize(*length);
    decoded.owned = std::move(bytes);
  } else {
    *error = line.name + " has the encoding \"" + std::string(*encoding) +
             "\", which is none of QUOTED-PRINTABLE, BASE64, B, 8BIT";
    return std::nullopt;
  }
  const std::optional<std::string_view> charset = line.FirstValue("CHARSET");
  // UTF-8 as it should be, the common case, is given back as it stands.
  if (!charset && platform::IsValidUtf8(decoded.text())) return decoded;
  std::string reason;
  // Values with a CHARSET come here, even one of UTF-8, and so do values without one whose bytes
  // are not UTF-8, for which the call supplies the reason.
  std::optional<std::string> text = ConvertToUtf8(decoded.text(), charset ? *charset : "UTF-8", &reason);
  if (!text) {
    *error = line.name + ": " + reason + (charset ? "" : kCharsetHint);
    return std::nullopt;
  }
  decoded.owned = std::move(*text);
  return decoded;
}

std::vector<std::string_view> SplitUnescaped(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The character after a backslash is stepped over unseen, so "a\;b;c" cut at ";" gives "a\;b"
    // and "c". The backslash stays in the piece for Unescape.
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == separator) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string Unescape(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      plain += text[i];
      continue;
    }
    const char next = text[i + 1];
    if (next == 'n' || next == 'N') {
      plain += '\n';
      ++i;
    } else if (next == ',' || next == ';' || next == ':' || next == '\\') {
      plain += next;
      ++i;
    } else {
      // Only the backslash is used up; the next round copies the character after it.
      plain += '\\';
    }
  }
  return plain;
}

}  // namespace tools::vcard
