// A probe of the property-list readers' speed: the median time of parsing one file.
//
// Usage: plist_speed_probe FILE RUNS reads FILE whole, parses it once untimed with ParsePropertyList
// (the encoding chosen by content, as the filter reads its state file), then RUNS times timed, and
// prints the median milliseconds and "read" or "refused". Built from two trees, it compares two
// versions of the readers (bench/plist_speed.py takes turns between them).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/file_contents.h"
#include "platform/plist/plist_reader.h"

// Reads, parses, times; exit 1 when the file cannot be read, 2 on a bad argument.
int main(int argc, char** argv) {
  const int runs = argc == 3 ? std::atoi(argv[2]) : 0;
  if (argc != 3 || runs < 1) {
    std::fprintf(stderr, "usage: %s FILE RUNS\n", argv[0]);
    return 2;
  }
  const platform::Result<std::vector<uint8_t>> bytes = platform::ReadWholeFile(argv[1], SIZE_MAX);
  if (!bytes) {
    std::fprintf(stderr, "plist_speed_probe: %s\n", platform::Describe(bytes.error()).c_str());
    return 1;
  }
  const bool read = platform::ParsePropertyList(*bytes).has_value();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool again = platform::ParsePropertyList(*bytes).has_value();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (again != read) return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("%.3f %s\n", times[times.size() / 2], read ? "read" : "refused");
  return 0;
}
