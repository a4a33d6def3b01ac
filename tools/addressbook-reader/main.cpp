// addressbook-reader: writes the address book of a queue's PPD (its newest whole set) to a file or stdout.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ppd_address_book.h"

namespace {

constexpr const char kUsage[] =
    "usage: addressbook-reader (--queue NAME | --ppd FILE) [--output FILE] [--header]\n"
    "\n"
    "Reads the address book from the newest whole attribute set of a fax queue's PPD.\n"
    "  --queue NAME   the PPD of the CUPS queue NAME (fetched from the scheduler)\n"
    "  --ppd FILE     the PPD file FILE\n"
    "  --output FILE  write the address book to FILE instead of standard output\n"
    "  --header       print the set's header keywords (NAME=VALUE, one a line) on standard output\n"
    "                 instead of the address book (with --output the book still goes to FILE)\n"
    "  --help         show this text\n";

// Tells the user what is wrong and how to call the tool; returns the exit status 1.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "addressbook-reader: %s\n%s", message.c_str(), kUsage);
  return 1;
}

// Writes size bytes to file; false when the write fails.
bool WriteBytes(std::FILE* file, const void* bytes, size_t size) {
  return std::fwrite(bytes, 1, size, file) == size;
}

}  // namespace

// Parses the arguments, reads the address book and writes it out; 0 on success, 1 otherwise.
int main(int argc, char** argv) {
  std::string queue;
  std::string ppd;
  std::string output;
  bool header = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--header") {
      header = true;
      continue;
    }
    if (argument == "--queue" || argument == "--ppd" || argument == "--output") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        return UsageError(argument + " needs a value");
      }
      std::string& target = argument == "--queue" ? queue : argument == "--ppd" ? ppd : output;
      target = argv[++i];
      continue;
    }
    return UsageError("unknown argument: " + argument);
  }
  if (queue.empty() == ppd.empty()) {
    return UsageError("give exactly one of --queue NAME and --ppd FILE");
  }

  const tools::PpdAddressBookResult result =
      queue.empty() ? tools::ReadPpdAddressBookFile(ppd) : tools::ReadQueueAddressBook(queue);
  if (!result.ok) {
    std::fprintf(stderr, "addressbook-reader: %s\n", result.error.c_str());
    return 1;
  }

  if (header) {
    for (const auto& [name, value] : result.book.header) {
      std::printf("%s=%s\n", name.c_str(), value.c_str());
    }
    if (std::fflush(stdout) != 0) {
      std::fprintf(stderr, "addressbook-reader: cannot write to standard output: %s\n", std::strerror(errno));
      return 1;
    }
  }
  if (!output.empty()) {
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) {
      std::fprintf(stderr, "addressbook-reader: cannot create %s: %s\n", output.c_str(),
                   std::strerror(errno));
      return 1;
    }
    const bool written = WriteBytes(file, result.book.payload.data(), result.book.payload.size());
    if (std::fclose(file) != 0 || !written) {
      std::fprintf(stderr, "addressbook-reader: cannot write %s\n", output.c_str());
      return 1;
    }
  } else if (!header) {
    if (!WriteBytes(stdout, result.book.payload.data(), result.book.payload.size()) ||
        std::fflush(stdout) != 0) {
      std::fprintf(stderr, "addressbook-reader: cannot write to standard output: %s\n", std::strerror(errno));
      return 1;
    }
  }
  return 0;
}
