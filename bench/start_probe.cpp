// The reference of the start-time benchmark: a program that links libcups, as the filter does, and
// does nothing else but read one line of standard input.
//
// Usage: start_probe [ARG...] reads one line of standard input (the arguments, which the benchmark
// passes as it passes the filter's, are ignored) and exits 0, or 1 when there is no line. Started
// in place of the filter, it costs what any program that links libcups costs to start: the dynamic
// loader mapping and relocating libcups and everything it pulls in, and the C++ runtime.
#include <cups/cups.h>

#include <cstdio>

// Reads one line of standard input; exit 0, or 1 at end of input.
int main() {
  // The address of one libcups function is taken, never called, so that the program needs libcups
  // at link time whatever the linker's options: the loader maps it as it does for the filter.
  const volatile auto cups_function = &cupsLastError;
  static_cast<void>(cups_function);
  char line[256];
  return std::fgets(line, sizeof line, stdin) != nullptr ? 0 : 1;
}
