// A contacts file read whole (platform::ReadWholeTextFile, which keeps the cause) and its failure
// worded for the user.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/plist/plist_reader.h"

namespace tools {

// The largest contacts file (vCard, CSV or property list) that is read.
inline constexpr size_t kMaxSourceFileBytes = size_t{64} << 20;
static_assert(kMaxSourceFileBytes == platform::kMaxPlistFileSize, "one cap for every contacts file");

// The sentence for a contacts file that cannot be read: platform::Describe's, and for one over the
// cap what that cap is for ("... is larger than 64 MiB, more than a contacts file may hold").
std::string SourceFileErrorText(const platform::Error& error);

// The bytes of the regular file at path, or nullopt with SourceFileErrorText in *error when it
// cannot be opened or read (with the system's reason), is not a regular file (naming what it is),
// or is larger than max_bytes (known from fstat before a byte is read).
std::optional<std::string> ReadSourceFile(const std::string& path, size_t max_bytes, std::string* error);

}  // namespace tools
