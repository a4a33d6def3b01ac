// Why something failed, kept on its way up: a kind, the errno of the failed call and the context (the
// path and the step), worded once for a user by Describe.
//
// The lower layers fill it where they fail; the filter drops it where it logs nothing, and the tools
// word it. A Result<T> is either a T or the Error that kept it from being made.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace platform {

enum class ErrorKind {
  kNotFound,         // there is nothing at the path (ENOENT)
  kPermission,       // the user may not (EACCES, EPERM, EROFS)
  kIo,               // another failed call; its errno tells why
  kSymbolicLink,     // a symbolic link where none is followed
  kNotRegularFile,   // a directory, FIFO, device or socket; detail names which
  kHardLinked,       // a file with more than one name where one is required
  kReplaced,         // the path named another file once the opened one was checked
  kNotPrivate,       // a file or directory that others may use where one of the user's alone is
                     // required; detail says how ("belongs to another user")
  kTooLarge,         // over a cap; detail names the cap ("64 MiB")
  kNotPropertyList,  // bytes that no property-list reader takes; detail is the reader's reason
  kMalformed,        // other content that is not what it must be (short, of the wrong shape, ...)
  kOutOfRange,       // a field of the content outside the range it must lie in
};

struct Error {
  ErrorKind kind = ErrorKind::kIo;
  int error_number = 0;  // errno of the failed call; 0 when no call failed
  std::string path;      // what it concerns; empty for bytes that are not a file's
  std::string step;      // the verb of what failed: "open", "examine", "read", "create", ...
  // kNotRegularFile: what it is instead; kTooLarge: the cap; kMalformed, kOutOfRange and
  // kNotPrivate: what is wrong, worded to follow the path ("is shorter than ..."), or without a
  // path the whole sentence; kNotPropertyList: the reader's reason ("nested too deeply").
  std::string detail;
};

// The error of a failed system call (step, on path) with its errno: ENOENT is kNotFound, ELOOP
// kSymbolicLink (the calls here follow no links), EACCES, EPERM and EROFS kPermission, EFBIG
// kTooLarge, anything else kIo.
Error SystemError(std::string step, std::string path, int error_number);

// An error of kind at step on path that no failed call caused (errno 0), with its detail.
Error MakeError(ErrorKind kind, std::string step, std::string path, std::string detail = {});

// kNotRegularFile for the file at path, whose st_mode is mode (detail names its type).
Error NotRegularFileError(std::string step, std::string path, mode_t mode);

// kTooLarge for path against a cap of max_bytes (detail: SizeText of it).
Error TooLargeError(std::string step, std::string path, size_t max_bytes);

// A byte count as messages give it: "1 GiB" for whole GiB, "64 MiB" for whole MiB, else "4096 bytes".
std::string SizeText(size_t bytes);

// The cause alone, without the path: the errno's text (strerror) for kNotFound, kPermission and
// kIo, else a phrase of the kind and its detail ("a symbolic link, which is not followed").
std::string CauseText(const Error& error);

// The user's sentence for error. what, when given, names the path's role ("the data file") and
// goes before it. A failed call reads "cannot STEP WHAT PATH: CAUSE" (the system's reason); a file
// of the wrong shape "WHAT PATH is a symbolic link, which is not followed" (not a regular file but
// a FIFO, has more than one name, was replaced while it was opened, is larger than CAP); content
// or a file that is not private "WHAT PATH DETAIL" (the detail alone without a subject), or "WHAT PATH is not
// a property list: DETAIL". Without a path, the subject is what alone.
std::string Describe(const Error& error, std::string_view what = {});

// A value of type T, or the Error that kept it from being made. Read the value only when the
// result holds one (has_value()), the error only when it does not.
template <typename T>
class [[nodiscard]] Result {
 public:
  // Implicit both ways, so that a function returns its value or its Error alike.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& operator*() & { return std::get<0>(state_); }
  const T& operator*() const& { return std::get<0>(state_); }
  T&& operator*() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  // The value when there is one, else fallback.
  T value_or(T fallback) const& { return has_value() ? **this : std::move(fallback); }

  const Error& error() const& { return std::get<1>(state_); }
  Error& error() & { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

// The result of a step that makes no value: done (Done()), or the Error that stopped it.
using Status = Result<std::monostate>;
inline Status Done() { return std::monostate{}; }

}  // namespace platform
