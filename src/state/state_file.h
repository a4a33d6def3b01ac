// Safe access to the shared state file, which lies in a directory other users can write.
//
// The file is opened read-write without O_CREAT and with O_NOFOLLOW, and used only if it is a
// regular file with a single link and at most platform::kMaxPlistFileSize bytes. Reading and the
// rewrite in place (truncate, write the whole XML, fchmod 0666) go through that one descriptor.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/file_descriptor.h"
#include "platform/plist_value.h"

class StateFile {
 public:
  // Opens the existing state file at path; nullopt when it is missing, a link, not a regular
  // file, hard-linked, too large or cannot be opened read-write. On nullopt, *error_number (when
  // given) is the errno of the failed call (ENOENT: missing, ELOOP: a link), or 0 when the file
  // opened but is not one to use.
  static std::optional<StateFile> Open(const std::string& path, int* error_number = nullptr);

  StateFile(StateFile&& other) noexcept = default;
  StateFile& operator=(StateFile&& other) noexcept = default;

  // The file's top-level dictionary (XML or binary), or nullopt when it is not one.
  std::optional<platform::Dictionary> ReadDictionary();
  // Rewrites the file in place with the XML form of dictionary and sets its bits to 0666;
  // false when the dictionary cannot be written or a write fails, with errno the failed call's
  // cause (0 when the dictionary has no XML form).
  bool WriteDictionary(const platform::Dictionary& dictionary);

 private:
  explicit StateFile(platform::FileDescriptor fd) : fd_(std::move(fd)) {}
  platform::FileDescriptor fd_;
};
