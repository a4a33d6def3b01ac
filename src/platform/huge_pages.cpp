// The huge-page hint for large buffers.
#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

// Advises MADV_HUGEPAGE over the page-aligned inside of buffer; nothing for small buffers.
void AdviseHugePages(void* buffer, size_t size) {
  if (buffer == nullptr || size < kHugePageHintSize) return;
  constexpr uintptr_t kPage = 4096;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + size) & ~(kPage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace platform
