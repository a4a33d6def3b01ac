// addressbook-reader: writes the address book of a queue's PPD (its newest whole set) to a file or stdout.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "book/book_document.h"
#include "book/ppd_address_book.h"
#include "common/command_line.h"
#include "common/exit_status.h"
#include "common/tool_version.h"

namespace {

// Reads one address book out of a PPD and writes it as raw bytes, optionally with its header
// keywords as text. Control runs straight down main: parse, settle help and version, check that
// one source is named, read, decode if asked, then output. The bytes to write are tracked as a
// span that first views the stored payload and later, if decoded, the document. Nothing is printed
// or created until reading and decoding have succeeded, so those failures leave an existing output
// file untouched.
constexpr const char kUsage[] =
    "usage: addressbook-reader (--queue NAME | --ppd FILE) [--document] [--output FILE] [--header]\n"
    "\n"
    "Reads the address book from the newest whole attribute set of a fax queue's PPD: the payload\n"
    "as the data lines carry it, or with --document the property-list document it holds.\n"
    "  --queue NAME   the PPD of the CUPS queue NAME (fetched from the scheduler)\n"
    "  --ppd FILE     the PPD file FILE\n"
    "  --document     decode the payload by the set's Version (1 as it stands, 2 compressed) and\n"
    "                 write the document, checked against the set's Uncompress\n"
    "  --output FILE  write the address book to FILE instead of standard output\n"
    "  --header       print the set's header keywords (NAME=VALUE, one a line) on standard output\n"
    "                 instead of the address book (with --output the book still goes to FILE)\n"
    "  --help         show this text\n"
    "  --version      print the version of addressbook-reader\n";

// The flag says whether the option takes a value. --help has no row because the parser reports it
// through its own help member.
constexpr tools::OptionSpec kOptions[] = {
    {"--queue", true},   {"--ppd", true},       {"--output", true},
    {"--header", false}, {"--document", false}, {"--version", false},
};

// Tells the user what is wrong and how to call the tool; returns tools::kExitUsage.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "addressbook-reader: %s\n%s", message.c_str(), kUsage);
  return tools::kExitUsage;
}

// Writes size bytes to file; false when the write fails.
bool WriteBytes(std::FILE* file, const void* bytes, size_t size) {
  // With an item size of 1 the return value counts bytes, so a short write shows as a mismatch;
  // zero bytes count as success.
  return std::fwrite(bytes, 1, size, file) == size;
}

}  // namespace

// Parses the arguments, reads the address book and writes it out; returns the exit status.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const std::optional<tools::ParsedArguments> parsed = tools::ParseArguments(args, kOptions, 0, &error);
  if (!parsed) return UsageError(error);
  // Help and version are settled before the source check, so both work without --queue or --ppd.
  if (parsed->help) {
    std::fputs(kUsage, stdout);
    return tools::kExitOk;
  }
  if (parsed->Flag("--version")) return tools::PrintVersion("addressbook-reader");
  const std::string queue = parsed->Value("--queue").value_or("");
  const std::string ppd = parsed->Value("--ppd").value_or("");
  const std::string output = parsed->Value("--output").value_or("");
  const bool header = parsed->Flag("--header");
  // Equal emptiness means both or neither were given: with neither it is true == true, with both
  // false == false. An empty value, as in --queue "", counts as not given.
  if (queue.empty() == ppd.empty()) {
    return UsageError("give exactly one of --queue NAME and --ppd FILE");
  }

  const tools::PpdAddressBookResult result =
      queue.empty() ? tools::ReadPpdAddressBookFile(ppd) : tools::ReadQueueAddressBook(queue);
  if (!result.ok) {
    std::fprintf(stderr, "addressbook-reader: %s\n", result.error.c_str());
    return tools::kExitFailure;
  }
  std::span<const uint8_t> book = result.book.payload;
  // Declared outside the block below because book may point into it until the last write.
  std::optional<tools::BookDocument> document;
  if (parsed->Flag("--document")) {
    platform::Result<tools::BookDocument> decoded = tools::DecodeBookDocument(result.book);
    if (!decoded) {
      std::fprintf(stderr, "addressbook-reader: the address book cannot be decoded: %s\n",
                   platform::Describe(decoded.error()).c_str());
      return tools::kExitFailure;
    }
    document = std::move(*decoded);
    book = document->document;
  }

  if (header) {
    for (const auto& [name, value] : result.book.header) {
      std::printf("%s=%s\n", name.c_str(), value.c_str());
    }
    // Buffered output may fail only when flushed, so the result is checked here before the book is
    // written.
    if (std::fflush(stdout) != 0) {
      std::fprintf(stderr, "addressbook-reader: cannot write to standard output: %s\n", std::strerror(errno));
      return tools::kExitFailure;
    }
  }
  if (!output.empty()) {
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) {
      std::fprintf(stderr, "addressbook-reader: cannot create %s: %s\n", output.c_str(),
                   std::strerror(errno));
      return tools::kExitFailure;
    }
    const bool written = WriteBytes(file, book.data(), book.size());
    // fclose stands first so that the file is closed even after a short write; it can also report
    // a failure of bytes still buffered.
    if (std::fclose(file) != 0 || !written) {
      std::fprintf(stderr, "addressbook-reader: cannot write %s\n", output.c_str());
      return tools::kExitFailure;
    }
  } else if (!header) {
    // Reached only without --output and --header; the bytes go out as they are, with no newline
    // added.
    if (!WriteBytes(stdout, book.data(), book.size()) || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "addressbook-reader: cannot write to standard output: %s\n", std::strerror(errno));
      return tools::kExitFailure;
    }
  }
  return tools::kExitOk;
}
