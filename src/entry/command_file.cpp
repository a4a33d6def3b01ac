// Reading the first directive of a CUPS command file with the CUPS file API.
#include "entry/command_file.h"

#include <cups/file.h>

#include <memory>
#include <new>

namespace entry {

namespace {

// Size of the directive buffer; the line reader may use all but its last byte.
constexpr size_t kDirectiveBufferSize = 1024;
constexpr size_t kDirectiveReadLimit = 1023;

// Closes a CUPS file when its owner ends.
struct CupsFileCloser {
  void operator()(cups_file_t* file) const { cupsFileClose(file); }
};
using CupsFile = std::unique_ptr<cups_file_t, CupsFileCloser>;

}  // namespace

// The buffer is allocated without throwing, so that running out of memory reads as no directive;
// the file is closed before the directive is copied out.
std::optional<std::string> ReadFirstDirective(const char* path) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kDirectiveBufferSize]());
  if (!buffer) return std::nullopt;

  CupsFile file(path != nullptr ? cupsFileOpen(path, "r") : cupsFileStdin());
  if (!file) return std::nullopt;

  char* value = nullptr;
  int line_number = 0;
  const char* line = cupsFileGetConf(file.get(), buffer.get(), kDirectiveReadLimit, &value, &line_number);
  file.reset();

  if (line == nullptr || buffer[0] == '\0') return std::nullopt;
  return std::string(buffer.get());
}

}  // namespace entry
