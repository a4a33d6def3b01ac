// The address book written into the data file from fax entries, with the options that shape it;
// shared by the commands that prepare a book.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book/fax_entries.h"
#include "faxbook/arguments.h"

namespace faxbook {

// The options of the book: --line-size N, --uncompressed, --force, --version N, --uncompress N.
inline constexpr OptionSpec kBookOptions[] = {{"--line-size", true},
                                              {"--uncompressed", false},
                                              {"--version", true},
                                              {"--uncompress", true},
                                              {"--force", false}};

// The lines of a command's usage that describe kBookOptions.
extern const char kBookOptionsUsage[];

// How the book is written.
struct BookSettings {
  uint32_t line_size = 0;
  bool uncompressed = false;
  bool force = false;
  std::optional<uint32_t> version;     // the header's Version field instead of the payload's
  std::optional<uint32_t> uncompress;  // the header's Uncompress field instead of the document's length
};

// The settings that parsed gives to command; nullopt after a usage error (*exit_status 2).
std::optional<BookSettings> BookSettingsOf(const std::string& command, const ParsedArguments& parsed,
                                           int* exit_status);

// Builds the payload of list and writes the data file by settings, first printing what source
// gave (described as source_label: its records, entries and what was left out) and the book's
// size. Returns the exit status: kExitOk when the data file was replaced; kExitFailure after a
// message when the book cannot be built, would be slow without settings.force, cannot be synced
// at all, or cannot be written. The data file is never touched unless it is replaced whole.
int WriteBook(const std::string& source_label, const tools::FaxEntryList& list, const BookSettings& settings);

// The same for a book whose payload document is already made (tools::BookEntries, as a contacts
// file's reader makes it entry by entry).
int WriteBook(const std::string& source_label, const tools::BookEntries& book, const BookSettings& settings);

}  // namespace faxbook
