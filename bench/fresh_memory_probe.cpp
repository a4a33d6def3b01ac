// A reference for the direct benchmark: the cost of fresh memory as large as the filter's buffers.
//
// Usage: fresh_memory_probe BYTES maps BYTES of anonymous memory, asks for huge pages (as the
// filter does for its large buffers), writes one byte into every 4 KiB page and prints the
// milliseconds that took. Run as a fresh process each time, it pays what the filter pays for the
// data file's buffer and the Base64 text: the kernel's page faults and zeroing, and on a virtual
// machine whatever the host charges for backing pages the guest touches anew.
#include <sys/mman.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/huge_pages.h"

// Maps, touches and times BYTES of fresh memory; prints the milliseconds. Exit 1 on a bad argument
// or when the memory cannot be mapped.
int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long long bytes = argc == 2 ? std::strtoull(argv[1], &end, 10) : 0;
  if (argc != 2 || end == argv[1] || *end != '\0' || bytes == 0) {
    std::fprintf(stderr, "usage: %s BYTES\n", argv[0]);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::fprintf(stderr, "fresh_memory_probe: mmap of %llu bytes: %s\n", bytes, std::strerror(errno));
    return 1;
  }
  // The same hint, with the same threshold, as the filter gives its buffers.
  platform::AdviseHugePages(memory, static_cast<size_t>(bytes));
  auto* page = static_cast<volatile char*>(memory);
  for (unsigned long long offset = 0; offset < bytes; offset += 4096) page[offset] = 1;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  munmap(memory, bytes);
  std::printf("%.3f\n", std::chrono::duration<double, std::milli>(elapsed).count());
  return 0;
}
