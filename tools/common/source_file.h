// A contacts source file read whole, after its size has been checked against a cap.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tools {

// The largest contacts file (vCard or CSV) that is read.
inline constexpr size_t kMaxSourceFileBytes = size_t{64} << 20;

// The bytes of the regular file at path, or nullopt with a reason naming the file in *error when
// it cannot be opened or read (with the system's reason), is not a regular file, or is larger than
// max_bytes (known from fstat before a byte is read).
std::optional<std::string> ReadSourceFile(const std::string& path, size_t max_bytes, std::string* error);

}  // namespace tools
