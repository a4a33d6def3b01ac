// The address book written into the data file from fax entries, with the options that shape it;
// shared by the commands that prepare a book.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book/data_file_writer.h"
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

// A data file built from a book's entries, not yet written.
struct BuiltBook {
  tools::DataFileHeader header;
  std::vector<uint8_t> bytes;  // the whole data file
  int64_t entries = 0;         // fax entries the book holds
};

// The settings that parsed gives to command; nullopt after a usage error (*exit_status 2).
std::optional<BookSettings> BookSettingsOf(const std::string& command, const ParsedArguments& parsed,
                                           int* exit_status);

// Builds the data file of list's payload document by settings; with tell, first prints what source
// gave (described as source_label: its records, entries and what was left out) and the book's
// size. nullopt after a message, with kExitFailure in *status, when the book cannot be built,
// would be slow without settings.force, or cannot be synced at all.
std::optional<BuiltBook> BuildBook(const std::string& source_label, const tools::BookEntries& list,
                                   const BookSettings& settings, bool tell, int* status);

// Replaces the data file whole with book (with tell, says so with its header's fields). Returns
// kExitOk, or kExitFailure after a message when it cannot be written (nothing changed then).
int ReplaceDataFile(const BuiltBook& book, bool tell);

// Why a book of current entries may not be replaced by one of replacement entries without
// --force: "" when it may (current is 0, or replacement is at least half of it), else a sentence
// that names both counts ("... 4,632 entries ... 0 entries ...").
std::string ShrinkRefusal(int64_t current, int64_t replacement);

// The number of fax entries of the book in the data file; nullopt when there is none that reads
// (missing, refused by the filter's reader, or a payload that does not decode to entries).
std::optional<int64_t> EntriesOfDataFile();

// BuildBook with tell, then, while no update runs (an update's lock held by another process stops
// it with a message that says so), and unless settings.force, ShrinkRefusal against the book of
// the data file; then ReplaceDataFile. Returns the exit status: kExitOk when the data file was
// replaced; kExitFailure after a message otherwise. The data file is never touched unless it is
// replaced whole.
int WriteBook(const std::string& source_label, const tools::BookEntries& list, const BookSettings& settings);

}  // namespace faxbook
