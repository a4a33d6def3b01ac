// Contact sources: which reader a contacts file takes (vCard, CSV or property list) and the fax
// entries it gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "book/fax_entries.h"
#include "contact_import/csv_reader.h"

namespace tools {

enum class ContactFormat { kPropertyList, kVcard, kCsv };

// The format a --format word names: "vcard", "csv" or "plist" (any case); nullopt for another.
std::optional<ContactFormat> ContactFormatNamed(std::string_view word);

// How a format is called in messages: "vCard", "CSV", "property list".
const char* ContactFormatName(ContactFormat format);

// The format of the file at path judged by its extension (any case): .vcf and .vcard are vCard,
// .csv and .tsv CSV, .plist and .xml property lists. Another extension, or none, is judged by the
// text that opens the file (opening_bytes, any byte-order mark allowed): "BEGIN:VCARD" is vCard;
// "bplist", "<?xml", "<plist" or "<!DOCTYPE" a property list; a first line that holds a comma, a
// semicolon or a tab CSV; anything else a property list (whose reader then tells what is wrong).
ContactFormat GuessContactFormat(std::string_view path, std::string_view opening_bytes);

// How a contacts file is read.
struct ContactSourceOptions {
  std::optional<ContactFormat> format;  // none: GuessContactFormat decides
  CsvOptions csv;                       // for a CSV file
  // The character set of a vCard file's values that name none (empty for UTF-8); a CSV file's is
  // csv.charset.
  std::string vcard_charset;
  // ReadContactSource: the line written to standard error, before the process ends with status 1,
  // when another process shortens the file while it is read (whose mapping would then fault);
  // empty: "the contacts file PATH was cut short while it was read".
  std::string cut_short_line;
};

// The book of a contacts file (its payload document and counts) and the format it was read as.
struct ContactSource {
  ContactFormat format = ContactFormat::kPropertyList;
  BookEntries book;
};

// Reads the contacts file at path in its format (options.format, else guessed) and makes the book
// of its entries (as FaxEntriesFromRecords takes them, for a property list ReadContactsFile): a
// vCard or CSV file's records go into the document one by one as they are read, so that only the
// file's text (mapped, not copied: at most kMaxSourceFileBytes; a property list at most
// kMaxContactsPlistBytes) and the document are held. nullopt with the reader's reason in *error,
// which names the file (for one over its cap "cannot read the contacts file: PATH is larger than
// 1 GiB, more than a contacts file may hold"). A file that another process shortens while it is
// read ends the process: options.cut_short_line on standard error and exit status 1, with nothing
// written meanwhile (platform::MappingFaultGuard).
std::optional<ContactSource> ReadContactSource(const std::string& path, const ContactSourceOptions& options,
                                               std::string* error);

// The entries of bytes, a contacts text named name in messages ("standard input"), read in
// options.format, else in the format its opening text shows (GuessContactFormat without a path),
// as ReadContactSource reads a file; nullopt with the reader's reason in *error.
std::optional<ContactSource> ContactSourceOfText(std::string_view bytes, const std::string& name,
                                                 const ContactSourceOptions& options, std::string* error);

}  // namespace tools
