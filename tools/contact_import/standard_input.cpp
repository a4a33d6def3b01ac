// The contacts on standard input: refused from a terminal, read in chunks up to the cap.
#include "contact_import/standard_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/error.h"

namespace tools {
namespace {

constexpr char kStandardInput[] = "standard input";

}  // namespace

platform::Result<std::string> ReadContactsInput(int fd, size_t max_bytes) {
  // isatty gives 0 on errors too, so a bad descriptor passes here and read reports its errno.
  if (isatty(fd) == 1) {
    return platform::MakeError(platform::ErrorKind::kMalformed, "read", kStandardInput,
                               "is a terminal; give the contacts through a pipe or a redirection "
                               "(faxbook prepare - --format csv < contacts.csv)");
  }
  std::string bytes;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    // Only what lies past the current offset counts: size 1000 at offset 200 leaves 800. A failed
    // lseek or an offset past the end gives 0, not a huge unsigned number.
    const uint64_t left = offset >= 0 && offset < st.st_size ? static_cast<uint64_t>(st.st_size - offset) : 0;
    if (left > max_bytes) return platform::TooLargeError("read", kStandardInput, max_bytes);
    bytes.reserve(static_cast<size_t>(left) + 1);
  }
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return platform::SystemError("read", kStandardInput, errno);
    }
    if (got == 0) break;
    // bytes never exceeds max_bytes, so this subtraction cannot wrap. With a cap of 100000 and
    // 65536 held, 34464 more fit and 34465 are refused; this also catches a file that grew after
    // fstat.
    if (static_cast<size_t>(got) > max_bytes - bytes.size()) {
      return platform::TooLargeError("read", kStandardInput, max_bytes);
    }
    bytes.append(chunk, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace tools
