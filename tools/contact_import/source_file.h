// A contacts file read whole (platform::ReadWholeTextFile) or mapped (platform::MappedFile), both
// keeping the cause, and its failure worded for the user.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/mapped_file.h"
#include "platform/plist/plist_reader.h"

namespace tools {

// The largest vCard or CSV contacts file that is read: room for well over 2,000,000 contacts (an
// export takes 200 to 300 bytes for each). The text is held once while it is read, the book's
// document is written entry by entry beside it.
inline constexpr size_t kMaxSourceFileBytes = size_t{1} << 30;
// The largest property list of contacts: the property-list reader's own cap.
inline constexpr size_t kMaxContactsPlistBytes = platform::kMaxPlistFileSize;

// The sentence for a contacts file that cannot be read: platform::Describe's, and for one over the
// cap what that cap is for ("... is larger than 1 GiB, more than a contacts file may hold").
std::string SourceFileErrorText(const platform::Error& error);

// The bytes of the regular file at path, or nullopt with SourceFileErrorText in *error when it
// cannot be opened or read (with the system's reason), is not a regular file (naming what it is),
// or is larger than max_bytes (known from fstat before a byte is read).
std::optional<std::string> ReadSourceFile(const std::string& path, size_t max_bytes, std::string* error);

// The mapping of the regular file at path, refused as ReadSourceFile refuses a file (in the same
// words), or nullopt with SourceFileErrorText in *error, also when it cannot be mapped.
std::optional<platform::MappedFile> MapSourceFile(const std::string& path, size_t max_bytes,
                                                  std::string* error);

}  // namespace tools
