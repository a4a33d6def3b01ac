// The contacts on standard input: refused from a terminal, read in chunks up to the cap.
#include "contact_import/standard_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tools {

std::optional<std::string> ReadContactsInput(int fd, size_t max_bytes, std::string* error) {
  if (isatty(fd) == 1) {
    *error =
        "standard input is a terminal; give the contacts through a pipe or a redirection "
        "(faxbook prepare - --format csv < contacts.csv)";
    return std::nullopt;
  }
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = std::string("cannot read standard input: ") + std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    if (static_cast<size_t>(got) > max_bytes - bytes.size()) {
      *error = "standard input holds more than " + std::to_string(max_bytes >> 20) +
               " MiB, more than a contacts file may hold";
      return std::nullopt;
    }
    bytes.append(chunk, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace tools
