// UTF-16 text made UTF-8 by the one decoder of the system.
#include "platform/utf16.h"

#include "platform/utf8.h"

namespace platform {

std::optional<std::string> Utf16ToUtf8(std::span<const uint8_t> bytes, Utf16ByteOrder order,
                                       Utf16Faults faults, Utf16Fault* fault) {
  std::string out;
  out.reserve(bytes.size());
  const std::optional<Utf16Fault> met = DecodeUtf16(bytes, order, faults, [&out](char32_t code_point) {
    AppendUtf8(&out, code_point);
    return true;
  });
  if (met) {
    if (fault != nullptr) *fault = *met;
    return std::nullopt;
  }
  return out;
}

}  // namespace platform
