// Display width of UTF-8 text: a small wcwidth over code points.
#include "faxbook/display_width.h"

#include <algorithm>
#include <iterator>

#include "faxbook/utf8_scan.h"

namespace faxbook {
namespace {

// An inclusive range of code points.
struct Range {
  char32_t first;
  char32_t last;
};

// Combining marks and zero-width characters: no column of their own.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// East Asian wide and fullwidth characters: two columns.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Whether code_point lies in one of the sorted ranges.
template <size_t N>
bool InRanges(const Range (&ranges)[N], char32_t code_point) {
  const Range* found = std::lower_bound(std::begin(ranges), std::end(ranges), code_point,
                                        [](const Range& range, char32_t c) { return range.last < c; });
  return found != std::end(ranges) && found->first <= code_point;
}

}  // namespace

int CodePointWidth(char32_t code_point) {
  if (code_point == 0) return 0;
  if (InRanges(kZeroWidth, code_point)) return 0;
  if (InRanges(kWide, code_point)) return 2;
  return 1;
}

int DisplayWidth(std::string_view text) {
  int width = 0;
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = NextCodePoint(text, at);
    width += step.valid ? CodePointWidth(step.code_point) : 1;
    at += step.length;
  }
  return width;
}

// Keeps whole code points while they fit, leaving one column for the ellipsis when text is cut.
std::string FitToWidth(std::string_view text, int columns) {
  if (DisplayWidth(text) <= columns) return std::string(text);
  if (columns <= 0) return std::string();
  std::string out;
  int width = 0;
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = NextCodePoint(text, at);
    const int step_width = step.valid ? CodePointWidth(step.code_point) : 1;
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
