// Safe access to the shared state file, which other users can write and which lies in a directory
// that other users (the administrators' group) can write.
//
// The file is opened without O_CREAT and with O_NOFOLLOW, read-write where the caller may, else
// read-only, and used only if it is a regular file with a single link and at most
// platform::kMaxPlistFileSize bytes, and the path still names that very file with one link after
// the checks. Reading and the rewrite in place go through that one descriptor.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/file_descriptor.h"
#include "platform/plist/plist_value.h"
#include "platform/plist/plist_writer.h"

namespace state {

// A run of bytes of a document.
struct ByteRange {
  size_t offset = 0;
  size_t length = 0;
};

class StateFile {
 public:
  // Opens the existing state file at path, or the error naming the path and why not: a failed
  // call's errno (kNotFound: missing, kSymbolicLink: a link, kPermission, ...), or, with errno 0
  // for a file that opened but is not one to use, kNotRegularFile, kHardLinked, kTooLarge or
  // kReplaced (no longer the file the path names). When the read-write open is refused (EACCES,
  // EPERM, EROFS, ETXTBSY) the file is opened for reading alone: it reads as usual, and writable()
  // is false. after_open, when given, runs right after the open and before the checks (a seam for
  // tests that change the path in between).
  static platform::Result<StateFile> Open(const std::string& path,
                                          const std::function<void()>& after_open = {});

  StateFile(StateFile&& other) noexcept = default;
  StateFile& operator=(StateFile&& other) noexcept = default;

  // Whether the file was opened for writing too.
  bool writable() const { return write_error_ == 0; }
  // Why it was not (the read-write open's errno); 0 when it was.
  int write_error() const { return write_error_; }
  // The owner and the permission bits the file had when it was opened (its descriptor's fstat).
  uid_t owner() const { return owner_; }
  mode_t mode() const { return mode_; }

  // The open descriptor (for looking at the file, not for reading or writing it).
  int descriptor() const { return fd_.get(); }

  // Whether the file holds exactly bytes from offset 0 to its end (false on a read error).
  bool HoldsExactly(std::string_view bytes) const;
  // The file's top-level dictionary (XML or binary), or why it is not one (naming the path): a
  // read's errno, kMalformed ("is empty"; a top level of another kind) or kNotPropertyList.
  platform::Result<platform::Dictionary> ReadDictionary();
  // Rewrites the file in place with the XML form of dictionary and sets its bits to 0666 (a
  // refused fchmod of a file whose bits are 0666 already is no failure). Every moment of the
  // rewrite leaves a readable document: the space for the new length is reserved first, then the
  // whole document is written from offset 0, padded with trailing white space to the old length,
  // and only then is the file cut to the document's length. False when the dictionary cannot be
  // written or a call fails, with errno the failed call's cause (0 when the dictionary has no XML
  // form, EFBIG when its XML would exceed platform::kMaxPlistFileSize, ENOSPC when the space
  // cannot be reserved, write_error() when the file is read-only); the file is then unchanged,
  // unless a write itself failed part way, or only the change of the bits failed (written_whole()).
  // On success, *written (when given) receives the document written, which is then exactly what the
  // file holds.
  // marks, when given, receives the spans of the values it names in the document written.
  bool WriteDictionary(const platform::Dictionary& dictionary, std::string* written = nullptr,
                       platform::XmlValueMarks* marks = nullptr);
  // Rewrites the file, which holds the earlier form of document, to hold document, where the two
  // differ only in the ranges changed (ascending, apart). When the length stays, only those ranges
  // are written, each in one call, so each must leave a readable document by itself; otherwise
  // everything from the first changed byte on is written in the order of WriteDictionary: reserved,
  // padded to the old length, then cut. The bits are then set to 0666. The caller must know the
  // file to hold exactly the earlier form (it is not read here). Fails as WriteDictionary does
  // (errno EFBIG when document exceeds platform::kMaxPlistFileSize); document may be padded and
  // cut back meanwhile, and holds the new form again when it returns.
  bool WriteChanges(std::string& document, std::span<const ByteRange> changed);
  // Whether the last WriteDictionary left the whole new document in the file: true after a success,
  // and after a failure whose only cause was the refused change of the bits (errno EPERM: another
  // user's file whose bits are not 0666); false before any write.
  bool written_whole() const { return written_whole_; }

 private:
  // Writes document from offset from on, reserved first and padded to old_size, then cuts the
  // file to the document's length; false with errno when a call fails.
  bool WriteFrom(std::string& document, size_t from, size_t old_size);
  // Sets the bits to 0666 (a refused fchmod of a file whose bits are 0666 already is no failure).
  bool SetMode0666();
  // Why a write cannot start (errno set), or true when it can.
  bool CanWrite();

  StateFile(std::string path, platform::FileDescriptor fd, int write_error, uid_t owner, mode_t mode)
      : path_(std::move(path)), fd_(std::move(fd)), write_error_(write_error), owner_(owner), mode_(mode) {}
  std::string path_;
  platform::FileDescriptor fd_;
  int write_error_ = 0;
  uid_t owner_ = 0;
  mode_t mode_ = 0;
  bool written_whole_ = false;
};

}  // namespace state
