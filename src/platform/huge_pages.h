// A hint to back large buffers with huge pages: a buffer written once from start to end pays a
// page fault for every fresh 4 KiB page, which dominates filling a buffer of many megabytes.
#pragma once

#include <cstddef>

namespace platform {

// Buffers from this size on get the hint.
inline constexpr size_t kHugePageHintSize = size_t{4} << 20;

// Asks the kernel to back the whole pages of buffer (size bytes) with huge pages when size is at
// least kHugePageHintSize; only a hint, whose failure changes nothing.
void AdviseHugePages(void* buffer, size_t size);

}  // namespace platform
