// Safe access to the shared state file, which lies in a directory other users can write.
//
// The file is opened without O_CREAT and with O_NOFOLLOW, read-write where the caller may, else
// read-only, and used only if it is a regular file with a single link and at most
// platform::kMaxPlistFileSize bytes, and the path still names that very file with one link after
// the checks. Reading and the rewrite in place go through that one descriptor.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_descriptor.h"
#include "platform/plist_value.h"

class StateFile {
 public:
  // Opens the existing state file at path; nullopt when it is missing, a link, not a regular
  // file, hard-linked, too large, no longer the file the path names, or cannot be opened at all.
  // On nullopt, *error_number (when given) is the errno of the failed call (ENOENT: missing,
  // ELOOP: a link), or 0 when the file opened but is not one to use. When the read-write open is
  // refused (EACCES, EPERM, EROFS, ETXTBSY) the file is opened for reading alone: it reads as
  // usual, and writable() is false. after_open, when given, runs right after the open and before
  // the checks (a seam for tests that change the path in between).
  static std::optional<StateFile> Open(const std::string& path, int* error_number = nullptr,
                                       const std::function<void()>& after_open = {});

  StateFile(StateFile&& other) noexcept = default;
  StateFile& operator=(StateFile&& other) noexcept = default;

  // Whether the file was opened for writing too.
  bool writable() const { return write_error_ == 0; }
  // Why it was not (the read-write open's errno); 0 when it was.
  int write_error() const { return write_error_; }

  // Whether the file holds exactly bytes from offset 0 to its end (false on a read error).
  bool HoldsExactly(std::string_view bytes) const;
  // The file's top-level dictionary (XML or binary), or nullopt when it is not one.
  std::optional<platform::Dictionary> ReadDictionary();
  // Rewrites the file in place with the XML form of dictionary and sets its bits to 0666 (a
  // refused fchmod of a file whose bits are 0666 already is no failure). Every moment of the
  // rewrite leaves a readable document: the space for the new length is reserved first, then the
  // whole document is written from offset 0, padded with trailing white space to the old length,
  // and only then is the file cut to the document's length. False when the dictionary cannot be
  // written or a call fails, with errno the failed call's cause (0 when the dictionary has no XML
  // form, EFBIG when its XML would exceed platform::kMaxPlistFileSize, ENOSPC when the space
  // cannot be reserved, write_error() when the file is read-only); the file is then unchanged,
  // unless a write itself failed part way. On success, *written (when given) receives the document
  // written, which is then exactly what the file holds.
  bool WriteDictionary(const platform::Dictionary& dictionary, std::string* written = nullptr);

 private:
  StateFile(platform::FileDescriptor fd, int write_error) : fd_(std::move(fd)), write_error_(write_error) {}
  platform::FileDescriptor fd_;
  int write_error_ = 0;
};
