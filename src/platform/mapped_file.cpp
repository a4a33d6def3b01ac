// A whole regular file mapped read-only, opened with the whole-file readers' refusals.
#include "platform/mapped_file.h"

#include <sys/mman.h>

#include <cerrno>
#include <utility>

#include "platform/file_to_read.h"

namespace platform {

// The descriptor is closed once the file is mapped: the mapping keeps the file.
Result<MappedFile> MappedFile::Open(const std::string& path, size_t max_size) {
  Result<FileToRead> opened = OpenFileToRead(path, max_size);
  if (!opened) return std::move(opened).error();
  if (opened->size == 0) return MappedFile(nullptr, 0);
  void* const address =
      mmap(nullptr, opened->size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, opened->file.get(), 0);
  if (address == MAP_FAILED) return SystemError("read", path, errno);
  return MappedFile(static_cast<const char*>(address), opened->size);
}

MappedFile::~MappedFile() { Unmap(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Unmap();
    address_ = std::exchange(other.address_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedFile::Unmap() {
  // munmap takes a pointer to writable memory by its type only; the pages stay read-only.
  if (address_ != nullptr) munmap(const_cast<char*>(address_), size_);
  address_ = nullptr;
  size_ = 0;
}

}  // namespace platform
