// UTF-16 of the system: text in either byte order decoded to code points and to UTF-8, with its
// faults (a surrogate without its partner, a last byte that makes no whole unit) dropped or
// refused, as each caller says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

enum class Utf16ByteOrder { kLittleEndian, kBigEndian };

// What a decode does with a fault of the text.
enum class Utf16Faults {
  kDrop,    // skips it and goes on: an unpaired surrogate is no character, a last odd byte no unit
  kRefuse,  // stops at it and says which fault it is and where
};

// A fault of UTF-16 text, as a decode under Utf16Faults::kRefuse meets it.
struct Utf16Fault {
  enum class Kind {
    kOddLength,          // the text has an odd number of bytes
    kLoneHighSurrogate,  // a high surrogate (D800..DBFF) that no low surrogate follows
    kLoneLowSurrogate,   // a low surrogate (DC00..DFFF) that no high surrogate precedes
  };
  Kind kind = Kind::kOddLength;
  size_t offset = 0;  // where the fault's unit starts, in bytes from the text's start (0 for kOddLength)
};

// The 16-bit unit of bytes[at] and bytes[at + 1] in order; at + 1 must be below bytes.size().
constexpr char32_t Utf16Unit(std::span<const uint8_t> bytes, size_t at, Utf16ByteOrder order) {
  const uint8_t first = bytes[at];
  const uint8_t second = bytes[at + 1];
  return order == Utf16ByteOrder::kBigEndian ? static_cast<char32_t>(first << 8 | second)
                                             : static_cast<char32_t>(second << 8 | first);
}

// Calls emit(code_point) (a char32_t that is never a surrogate; emit returns bool) for each
// character of the UTF-16 text in bytes, in order, for as long as emit returns true.
// Under kDrop every fault is skipped and the result is nullopt. Under kRefuse the first fault
// ends the walk and is returned: an odd length before any character is emitted, a lone
// surrogate after the characters before it. A walk that emit stops returns nullopt.
template <typename Emit>
std::optional<Utf16Fault> DecodeUtf16(std::span<const uint8_t> bytes, Utf16ByteOrder order,
                                      Utf16Faults faults, Emit&& emit) {
  using Kind = Utf16Fault::Kind;
  const bool refuse = faults == Utf16Faults::kRefuse;
  if (refuse && bytes.size() % 2 != 0) return Utf16Fault{.kind = Kind::kOddLength, .offset = 0};
  const size_t end = bytes.size() - bytes.size() % 2;
  for (size_t at = 0; at < end;) {
    const char32_t unit = Utf16Unit(bytes, at, order);
    char32_t code_point = unit;
    size_t length = 2;
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      const bool high = unit <= 0xDBFF;
      const char32_t next = high && at + 2 < end ? Utf16Unit(bytes, at + 2, order) : 0;
      if (high && next >= 0xDC00 && next <= 0xDFFF) {
        code_point = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        length = 4;
      } else if (refuse) {
        return Utf16Fault{.kind = high ? Kind::kLoneHighSurrogate : Kind::kLoneLowSurrogate, .offset = at};
      } else {
        at += 2;
        continue;
      }
    }
    if (!emit(code_point)) return std::nullopt;
    at += length;
  }
  return std::nullopt;
}

// The UTF-16 text in bytes as UTF-8 (always valid UTF-8, NUL kept), its faults treated as faults
// says: under kDrop there is always a result; under kRefuse nullopt at the first fault, which
// *fault (when given) receives.
std::optional<std::string> Utf16ToUtf8(std::span<const uint8_t> bytes, Utf16ByteOrder order,
                                       Utf16Faults faults, Utf16Fault* fault = nullptr);

}  // namespace platform
