// A contacts file read whole or mapped through the platform's readers, its failure put in words.
#include "contact_import/source_file.h"

#include <utility>

#include "platform/file_contents.h"

namespace tools {

std::string SourceFileErrorText(const platform::Error& error) {
  std::string text = platform::Describe(error);
  // Only the size refusal gets the extra clause, since the cap is this tool's own; any other cause
  // stays as Describe words it.
  if (error.kind == platform::ErrorKind::kTooLarge) text += ", more than a contacts file may hold";
  return text;
}

std::optional<std::string> ReadSourceFile(const std::string& path, size_t max_bytes, std::string* error) {
  platform::Result<std::string> bytes = platform::ReadWholeTextFile(path, max_bytes);
  if (!bytes) {
    *error = SourceFileErrorText(bytes.error());
    return std::nullopt;
  }
  // *bytes is an lvalue of another type than the return type, so without the move the whole text
  // would be copied.
  return std::move(*bytes);
}

std::optional<platform::MappedFile> MapSourceFile(const std::string& path, size_t max_bytes,
                                                  std::string* error) {
  platform::Result<platform::MappedFile> file = platform::MappedFile::Open(path, max_bytes);
  if (!file) {
    *error = SourceFileErrorText(file.error());
    return std::nullopt;
  }
  // The mapping is moved out of the local result, so the caller's optional holds it after this
  // function ends.
  return std::move(*file);
}

}  // namespace tools
