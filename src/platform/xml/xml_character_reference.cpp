// Finding character references to characters XML does not allow, in any of the document encodings.
#include "platform/xml/xml_character_reference.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace platform {

namespace {

// The document's code units, each as a number, after the width and byte order detection.
class CodeUnits {
 public:
  explicit CodeUnits(std::span<const uint8_t> bytes) : bytes_(bytes) {
    if (Starts({0x00, 0x00, 0xFE, 0xFF}) || Starts({0x00, 0x00, 0x00, 0x3C})) {
      width_ = 4;
      big_endian_ = true;
    } else if (Starts({0xFF, 0xFE, 0x00, 0x00}) || Starts({0x3C, 0x00, 0x00, 0x00})) {
      width_ = 4;
    } else if (Starts({0xFE, 0xFF}) || Starts({0x00, 0x3C, 0x00, 0x3F})) {
      width_ = 2;
      big_endian_ = true;
    } else if (Starts({0xFF, 0xFE}) || Starts({0x3C, 0x00, 0x3F, 0x00})) {
      width_ = 2;
    }
  }

  size_t size() const { return bytes_.size() / width_; }
  size_t width() const { return width_; }

  // The unit at index, or 0 past the end.
  uint32_t operator[](size_t index) const {
    if (index >= size()) return 0;
    uint32_t unit = 0;
    for (size_t i = 0; i < width_; ++i) {
      const size_t at = index * width_ + (big_endian_ ? i : width_ - 1 - i);
      unit = unit << 8 | bytes_[at];
    }
    return unit;
  }

  // Whether the ASCII text stands at index.
  bool Holds(size_t index, std::string_view text) const {
    for (size_t i = 0; i < text.size(); ++i) {
      if ((*this)[index + i] != static_cast<unsigned char>(text[i])) return false;
    }
    return true;
  }

  // The index just past the first text at or after index; size() when there is none.
  size_t PastNext(size_t index, std::string_view text) const {
    for (; index < size(); ++index) {
      if (Holds(index, text)) return index + text.size();
    }
    return size();
  }

 private:
  bool Starts(std::initializer_list<uint8_t> prefix) const {
    return bytes_.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes_.begin());
  }

  std::span<const uint8_t> bytes_;
  size_t width_ = 1;
  bool big_endian_ = false;
};

// The value of unit as a digit in base (10 or 16), or -1.
int DigitOf(uint32_t unit, uint32_t base) {
  if (unit >= '0' && unit <= '9') return static_cast<int>(unit - '0');
  if (base == 16 && unit >= 'a' && unit <= 'f') return static_cast<int>(unit - 'a' + 10);
  if (base == 16 && unit >= 'A' && unit <= 'F') return static_cast<int>(unit - 'A' + 10);
  return -1;
}

}  // namespace

bool XmlAllowsCharacter(uint32_t code_point) {
  if (code_point < 0x20) return code_point == 0x09 || code_point == 0x0A || code_point == 0x0D;
  if (code_point < 0xD800) return true;
  if (code_point < 0xE000) return false;
  if (code_point < 0x10000) return code_point != 0xFFFE && code_point != 0xFFFF;
  return code_point <= 0x10FFFF;
}

namespace {

constexpr uint32_t kBeyond = 0x110000;

// Whether the reference whose "&#" stands at index of units (a callable giving the unit at an index,
// 0 past the end) names a character XML does not allow. A number is held at most at U+110000 (not
// allowed either), so long digit runs cannot overflow; "&#" without digits or without the closing
// ';' is no reference.
template <typename Units>
bool IsForbiddenReference(const Units& units, size_t index) {
  size_t at = index + 2;
  const uint32_t base = units(at) == 'x' ? 16 : 10;
  if (base == 16) ++at;
  uint32_t code = 0;
  size_t digits = 0;
  for (int digit = DigitOf(units(at), base); digit >= 0; digit = DigitOf(units(++at), base)) {
    code = std::min(kBeyond, code * base + static_cast<uint32_t>(digit));
    ++digits;
  }
  return digits > 0 && units(at) == ';' && !XmlAllowsCharacter(code);
}

// The same pass over a document of single bytes, jumping from one '<' or '&' to the next.
bool HoldsForbiddenReferenceInBytes(std::string_view text) {
  const auto units = [text](size_t at) -> uint32_t {
    return at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
  };
  size_t next_less = text.find('<');
  size_t next_ampersand = text.find('&');
  size_t i = 0;
  for (;;) {
    if (next_less != std::string_view::npos && next_less < i) next_less = text.find('<', i);
    if (next_ampersand != std::string_view::npos && next_ampersand < i) next_ampersand = text.find('&', i);
    i = std::min(next_less, next_ampersand);
    if (i == std::string_view::npos) return false;
    if (text[i] == '&') {
      if (units(i + 1) == '#' && IsForbiddenReference(units, i)) return true;
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    size_t end = i + 1;
    if (rest.starts_with("<!--")) {
      end = text.find("-->", i + 4);
      if (end != std::string_view::npos) end += 3;
    } else if (rest.starts_with("<![CDATA[")) {
      end = text.find("]]>", i + 9);
      if (end != std::string_view::npos) end += 3;
    } else if (rest.starts_with("<?")) {
      end = text.find("?>", i + 2);
      if (end != std::string_view::npos) end += 2;
    }
    if (end == std::string_view::npos) return false;
    i = end;
  }
}

}  // namespace

// One pass over the units; single bytes take a faster path with the same rules.
bool HoldsForbiddenCharacterReference(std::span<const uint8_t> document) {
  const CodeUnits units(document);
  if (units.width() == 1) {
    return HoldsForbiddenReferenceInBytes({reinterpret_cast<const char*>(document.data()), document.size()});
  }
  const auto unit = [&units](size_t at) { return units[at]; };
  for (size_t i = 0; i < units.size(); ++i) {
    if (units.Holds(i, "<!--")) {
      i = units.PastNext(i + 4, "-->") - 1;
    } else if (units.Holds(i, "<![CDATA[")) {
      i = units.PastNext(i + 9, "]]>") - 1;
    } else if (units.Holds(i, "<?")) {
      i = units.PastNext(i + 2, "?>") - 1;
    } else if (units.Holds(i, "&#") && IsForbiddenReference(unit, i)) {
      return true;
    }
  }
  return false;
}

}  // namespace platform
