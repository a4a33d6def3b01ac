// A whole regular file mapped read-only into memory: its text read in place, without a copy.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform {

// The read-only private mapping of a whole regular file, its pages read in (MAP_POPULATE) when it
// is made; unmapped when it ends. Movable, not copyable. The view is the file as it was when it
// was mapped: a file that another process shortens afterwards makes a read of the pages past its
// new end raise SIGBUS (see MappingFaultGuard).
class MappedFile {
 public:
  // The mapping of the file at path, or the Error that names the path, opened and refused as
  // ReadWholeTextFile opens and refuses (OpenFileToRead: the open's errno, not a regular file,
  // larger than max_size bytes), or the mmap's errno (step "read"). An empty file gives an empty
  // view and no mapping.
  static Result<MappedFile> Open(const std::string& path, size_t max_size);

  // Unmaps the file.
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  // Takes over other's mapping; other is left empty.
  MappedFile(MappedFile&& other) noexcept;
  // Unmaps the own mapping and takes over other's; other is left empty.
  MappedFile& operator=(MappedFile&& other) noexcept;

  // The file's bytes, valid while this mapping lives.
  std::string_view text() const { return {address_, size_}; }

 private:
  MappedFile(const char* address, size_t size) : address_(address), size_(size) {}
  // Unmaps the file, if there is a mapping, and leaves this empty.
  void Unmap();

  const char* address_ = nullptr;  // null for an empty file
  size_t size_ = 0;
};

}  // namespace platform
