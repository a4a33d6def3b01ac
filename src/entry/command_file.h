// Reading the first directive of a CUPS command file.
#pragma once

#include <optional>
#include <string>

namespace entry {

// The first directive (a line neither blank nor a comment, its first word) of the command file at
// path, or of standard input when path is nullptr; read with cupsFileGetConf into a zeroed
// 1024-byte buffer, the file closed at once. nullopt when the file cannot be opened, holds no
// directive or the directive is empty.
std::optional<std::string> ReadFirstDirective(const char* path);

}  // namespace entry
