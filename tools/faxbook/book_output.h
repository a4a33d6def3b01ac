// The data file written from fax entries, as every source of contacts ends: the options that
// shape it, the counts and the size reported, the slow-book warning, the file replaced whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/data_file_writer.h"
#include "common/fax_entries.h"
#include "faxbook/arguments.h"

namespace faxbook {

// How the book is written: --line-size, --uncompressed, --force, --version, --uncompress.
struct BookOptions {
  uint32_t line_size = tools::kDefaultLineSize;
  bool uncompressed = false;
  bool force = false;
  std::optional<uint32_t> version;
  std::optional<uint32_t> uncompress;
};

// The options above, for a command's option table.
inline constexpr OptionSpec kBookOptionSpecs[] = {{"--line-size", true},
                                                  {"--uncompressed", false},
                                                  {"--version", true},
                                                  {"--uncompress", true},
                                                  {"--force", false}};

// The book options of parsed; nullopt after a usage error of command (*exit_status 2).
std::optional<BookOptions> ReadBookOptions(const std::string& command, const ParsedArguments& parsed,
                                           int* exit_status);

// Builds the payload of list, reports "SOURCE: N contact records, M fax entries ..." and the
// book's size on standard output, and replaces the data file with it; returns the exit status.
// Nothing is written when the book cannot be built, would be slow to sync (unless force), or
// could not be synced at all: the previous data file then stays as it was.
int WriteBook(const tools::FaxEntryList& list, const std::string& source, const BookOptions& options);

}  // namespace faxbook
