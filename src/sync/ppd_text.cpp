// The escaped transport form of a text value for a "PPD:" message.
#include "sync/ppd_text.h"

namespace book_sync {

namespace {

// True for the white space at which the scheduler splits options (only the space is not also a control byte).
bool IsWhiteSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// True for a byte that the value may not hold at all: a control byte or a double quote.
bool IsRefused(unsigned char c) { return c < 0x20 || c == 0x7F || c == '"'; }

// True for a byte that always gets a backslash: the backslash itself, a quote or a brace.
bool IsEscaped(unsigned char c) { return c == '\\' || c == '\'' || c == '{' || c == '}'; }

}  // namespace

// Quotes and braces are escaped wherever they stand: the parser treats one after any run of
// leading commas as an opening one, and a backslash before any byte is harmless.
std::optional<std::string> PpdTextTransportForm(std::string_view value) {
  if (value.empty()) return std::string();
  if (IsWhiteSpace(static_cast<unsigned char>(value.front())) ||
      IsWhiteSpace(static_cast<unsigned char>(value.back()))) {
    return std::nullopt;
  }
  std::string form;
  form.reserve(value.size() + value.size() / 4 + 1);
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (IsRefused(c)) return std::nullopt;
    if (IsWhiteSpace(c) || IsEscaped(c)) form += '\\';
    form += static_cast<char>(c);
  }
  return form;
}

}  // namespace book_sync
