// The error type's constructors for system calls and file shapes, and its one wording for users.
#include "platform/error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// What a file of mode is when it is not a regular one.
std::string FileTypeText(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "";
}

// The subject of a sentence: the path's role, then the path.
std::string Subject(const Error& error, std::string_view what) {
  if (what.empty()) return error.path;
  if (error.path.empty()) return std::string(what);
  return std::string(what) + " " + error.path;
}

}  // namespace

Error SystemError(std::string step, std::string path, int error_number) {
  ErrorKind kind = ErrorKind::kIo;
  switch (error_number) {
    case ENOENT:
      kind = ErrorKind::kNotFound;
      break;
    case ELOOP:
      kind = ErrorKind::kSymbolicLink;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      kind = ErrorKind::kPermission;
      break;
    case EFBIG:
      kind = ErrorKind::kTooLarge;
      break;
    default:
      break;
  }
  Error error = MakeError(kind, std::move(step), std::move(path));
  error.error_number = error_number;
  return error;
}

Error MakeError(ErrorKind kind, std::string step, std::string path, std::string detail) {
  Error error;
  error.kind = kind;
  error.path = std::move(path);
  error.step = std::move(step);
  error.detail = std::move(detail);
  return error;
}

Error NotRegularFileError(std::string step, std::string path, mode_t mode) {
  return MakeError(ErrorKind::kNotRegularFile, std::move(step), std::move(path), FileTypeText(mode));
}

Error TooLargeError(std::string step, std::string path, size_t max_bytes) {
  return MakeError(ErrorKind::kTooLarge, std::move(step), std::move(path), SizeText(max_bytes));
}

std::string SizeText(size_t bytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  constexpr size_t kGiB = size_t{1} << 30;
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string CauseText(const Error& error) {
  switch (error.kind) {
    case ErrorKind::kNotFound:
    case ErrorKind::kPermission:
    case ErrorKind::kIo:
      break;
    case ErrorKind::kSymbolicLink:
      return "a symbolic link, which is not followed";
    case ErrorKind::kNotRegularFile:
      return error.detail.empty() ? "not a regular file" : error.detail + ", not a regular file";
    case ErrorKind::kHardLinked:
      return "a file with more than one name (a hard link)";
    case ErrorKind::kReplaced:
      return "replaced by another file while it was opened";
    case ErrorKind::kTooLarge:
      if (error.detail.empty()) break;  // a system call's EFBIG
      return "larger than " + error.detail;
    case ErrorKind::kNotPropertyList:
      return "not a property list: " + error.detail;
    case ErrorKind::kNotPrivate:
      return error.detail.empty() ? "not private to this user" : error.detail;
    case ErrorKind::kMalformed:
    case ErrorKind::kOutOfRange:
      return error.detail;
  }
  return error.error_number != 0 ? std::strerror(error.error_number) : "an unknown failure";
}

std::string Describe(const Error& error, std::string_view what) {
  const std::string subject = Subject(error, what);
  switch (error.kind) {
    case ErrorKind::kNotFound:
    case ErrorKind::kPermission:
    case ErrorKind::kIo:
      break;
    case ErrorKind::kSymbolicLink:
      return subject + " is a symbolic link, which is not followed";
    case ErrorKind::kNotRegularFile:
      return subject + " is not a regular file" + (error.detail.empty() ? "" : " but " + error.detail);
    case ErrorKind::kHardLinked:
      return subject + " has more than one name (a hard link), so it is not used";
    case ErrorKind::kReplaced:
      return subject + " was replaced by another file while it was opened, so it is not used";
    case ErrorKind::kTooLarge:
      if (error.detail.empty()) break;
      return subject + " is larger than " + error.detail;
    case ErrorKind::kNotPropertyList:
      return (subject.empty() ? "" : subject + " is ") + CauseText(error);
    case ErrorKind::kNotPrivate:
      if (error.detail.empty()) return subject + " is not private to this user";
      return subject.empty() ? error.detail : subject + " " + error.detail;
    case ErrorKind::kMalformed:
    case ErrorKind::kOutOfRange:
      return subject.empty() ? error.detail : subject + " " + error.detail;
  }
  const std::string step = error.step.empty() ? "use" : error.step;
  return "cannot " + step + (subject.empty() ? "" : " " + subject) + ": " + CauseText(error);
}

}  // namespace platform
