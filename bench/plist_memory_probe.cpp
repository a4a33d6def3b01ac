// A probe of the property-list readers' memory: the peak resident size of one parse of a file.
//
// Usage: plist_memory_probe FILE reads FILE whole, parses it with ParsePropertyList (the encoding
// chosen by content, as the filter reads its state file) and prints one line: the file's size, the
// peak resident size after reading it and after parsing it (MiB, VmHWM of /proc/self/status, the
// high-water mark of this program's own memory), and "read" or "refused: REASON". Run as a fresh
// process for each file, so that each peak is that parse's own.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/file_contents.h"
#include "platform/plist/plist_reader.h"

namespace {

// The process's peak resident size so far, in MiB; 0 when the kernel does not tell.
double PeakMib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace

// Reads, measures, parses, measures; exit 1 when the file cannot be read, 2 on a bad argument.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const platform::Result<std::vector<uint8_t>> bytes = platform::ReadWholeFile(argv[1], SIZE_MAX);
  if (!bytes) {
    std::fprintf(stderr, "plist_memory_probe: %s\n", platform::Describe(bytes.error()).c_str());
    return 1;
  }
  const double after_read = PeakMib();
  const platform::Result<platform::Value> parsed = platform::ParsePropertyList(*bytes);
  const bool read = parsed.has_value();
  const std::string error = read ? std::string() : parsed.error().detail;
  const double after_parse = PeakMib();
  std::printf("%zu %.1f %.1f %s\n", bytes->size(), after_read, after_parse,
              read ? "read" : ("refused: " + error).c_str());
  return 0;
}
