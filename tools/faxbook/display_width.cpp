// Display width of UTF-8 text: the C library's wcwidth under a UTF-8 locale, over code points.
#include "faxbook/display_width.h"

#include <locale.h>
#include <wchar.h>

#include "platform/utf8.h"

namespace faxbook {
namespace {

// The C library's character classes of UTF-8 ("C.UTF-8", built into glibc), made once for the
// process and left to its end, and switched to for the current thread only while wcwidth runs:
// the tool's own locale stays "C", so nothing else it prints changes.
locale_t Utf8CharacterClasses() {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return utf8;
}

// The UTF-8 character classes in force on this thread for the life of the object.
class ScopedUtf8CharacterClasses {
 public:
  ScopedUtf8CharacterClasses() : utf8_(Utf8CharacterClasses()) {
    if (utf8_ != nullptr) previous_ = uselocale(utf8_);
  }
  ~ScopedUtf8CharacterClasses() {
    if (utf8_ != nullptr) uselocale(previous_);
  }
  ScopedUtf8CharacterClasses(const ScopedUtf8CharacterClasses&) = delete;
  ScopedUtf8CharacterClasses& operator=(const ScopedUtf8CharacterClasses&) = delete;

 private:
  locale_t utf8_;
  locale_t previous_ = nullptr;
};

// wcwidth under the UTF-8 classes already in force. What it cannot print (-1: controls, unassigned
// code points, surrogates) counts one column: the tool shows controls as "?" and a terminal draws
// an unknown character in one cell. Without the UTF-8 locale every code point but NUL counts one.
int WidthInForce(char32_t code_point) {
  const int width = wcwidth(static_cast<wchar_t>(code_point));
  return width < 0 ? 1 : width;
}

// The width of one decoded step: a byte that is not UTF-8 counts one column.
int StepWidth(const platform::Utf8Step& step) { return step.valid ? WidthInForce(step.code_point) : 1; }

}  // namespace

int CodePointWidth(char32_t code_point) {
  const ScopedUtf8CharacterClasses utf8;
  return WidthInForce(code_point);
}

int DisplayWidth(std::string_view text) {
  const ScopedUtf8CharacterClasses utf8;
  int width = 0;
  for (size_t at = 0; at < text.size();) {
    const platform::Utf8Step step = platform::NextCodePoint(text, at);
    width += StepWidth(step);
    at += step.length;
  }
  return width;
}

// Keeps whole code points while they fit, leaving one column for the ellipsis when text is cut.
std::string FitToWidth(std::string_view text, int columns) {
  if (DisplayWidth(text) <= columns) return std::string(text);
  if (columns <= 0) return std::string();
  const ScopedUtf8CharacterClasses utf8;
  std::string out;
  int width = 0;
  for (size_t at = 0; at < text.size();) {
    const platform::Utf8Step step = platform::NextCodePoint(text, at);
    const int step_width = StepWidth(step);
    if (width + step_width > columns - 1) break;
    out.append(text.substr(at, step.length));
    width += step_width;
    at += step.length;
  }
  return out + "\u2026";
}

std::string PadToWidth(std::string_view text, int columns) {
  std::string out(text);
  const int width = DisplayWidth(text);
  if (width < columns) out.append(static_cast<size_t>(columns - width), ' ');
  return out;
}

}  // namespace faxbook
