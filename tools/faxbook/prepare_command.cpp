// faxbook prepare: the data file built from a contacts file (vCard, CSV or property list).
#include <unistd.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "contact_import/contact_sources.h"
#include "contact_import/source_file.h"
#include "contact_import/standard_input.h"
#include "faxbook/arguments.h"
#include "faxbook/book_sources.h"
#include "faxbook/book_writer.h"
#include "faxbook/commands.h"
#include "faxbook/console.h"
#include "faxbook/sharing_model.h"
#include "installed/fixed_paths.h"

namespace faxbook {
namespace {

// Turns one contacts file, or standard input, into a book and hands it to a sink; RunPrepare
// passes WriteBook as that sink, and another caller of PrepareBook can pass its own. Control runs
// straight down PrepareBook: parse the arguments, check what they alone can show, check the right
// to change the book, read the source, check the options against the format found, call the sink.
// Each failing step returns its exit status at once, so the sink runs only after every check has
// passed.
constexpr char kUsageHead[] =
    "usage: faxbook prepare CONTACTS|- [--format vcard|csv|plist] [--columns MAP] [--charset NAME]\n"
    "                                [--line-size N] [--uncompressed] [--force] [--version N]\n"
    "                                [--uncompress N]\n"
    "\n"
    "Builds the address-book data file that the next sync carries into a fax queue's PPD, from\n"
    "CONTACTS: a vCard file (versions 2.1, 3.0 and 4.0; named .vcf or .vcard), a CSV export with a\n"
    "header row (.csv), or a property list (XML or binary) of contact records (.plist); a file of\n"
    "another name is read as what its content shows; \"-\" reads them from standard input (a pipe\n"
    "or a file, not a terminal) in the format --format names. A company's work fax and a person's\n"
    "home fax are taken, another fax when there is none; contacts without a fax number are left\n"
    "out. Says how many entries, bytes and data lines the book needs; when that many lines would\n"
    "keep the scheduler busy for long it warns and writes nothing unless --force is given, and it\n"
    "refuses a book of more than 1,679,616 data lines. The book is compressed (payload Version 2)\n"
    "unless --uncompressed is given. A file that cannot be read changes nothing. The book is\n"
    "shared by everyone who faxes through the queue: only root and the members of the scheduler's\n"
    "administrators' group (lpadmin on Debian) may prepare it.\n"
    "\n"
    "  --format F       read CONTACTS as vcard, csv or plist, whatever its name says\n"
    "  --columns MAP    CSV: the columns of other names than the known ones (English, German,\n"
    "                   French, Spanish, Italian and Dutch exports' names are known), as KEY=NAME\n"
    "                   pairs apart by commas, KEY one of first, last, name, company, department,\n"
    "                   job-title, prefix, suffix, work-fax, home-fax, other-fax; a NAME with a\n"
    "                   comma in double quotes (--columns 'work-fax=\"Fax, Büro\",last=Zuname')\n"
    "  --charset NAME   CSV and vCard: the character set of a file that is not UTF-8\n"
    "                   (WINDOWS-1252, ISO-8859-1, ...); a vCard's CHARSET parameter wins\n";

// The options of prepare: its own and those of the book.
std::vector<OptionSpec> PrepareOptions() {
  // The flag beside each name says that the option takes a value, as all three here do.
  std::vector<OptionSpec> options = {{"--format", true}, {"--columns", true}, {"--charset", true}};
  options.insert(options.end(), std::begin(kBookOptions), std::end(kBookOptions));
  return options;
}

}  // namespace

int RunPrepare(std::span<const std::string> args) { return PrepareBook(args, WriteBook); }

// Returns the sink's own status when it gets that far, else the status of the step that stopped
// it. The sink is called at most once, as the last step.
int PrepareBook(std::span<const std::string> args, const BookSink& sink) {
  // Kept in a named string because the parser gets a bare pointer into it, which has to stay valid
  // throughout the call.
  const std::string usage = std::string(kUsageHead) + kBookOptionsUsage;
  const std::vector<OptionSpec> options = PrepareOptions();
  int status = kExitOk;
  const std::optional<ParsedArguments> parsed =
      ParseCommandLine("prepare", usage.c_str(), args, options, 1, &status);
  // The parser reports through status why there is nothing to go on with, so nothing more is
  // printed here. Past this point positional[0] is read without a check, which relies on a
  // successful parse having found CONTACTS.
  if (!parsed) return status;
  const std::optional<BookSettings> settings = BookSettingsOf("prepare", *parsed, &status);
  if (!settings) return status;

  tools::ContactSourceOptions source_options;
  // Without --format the field stays empty, and the format is known only once the file has been
  // read.
  if (const std::optional<std::string> format = parsed->Value("--format")) {
    source_options.format = tools::ContactFormatNamed(*format);
    if (!source_options.format) {
      return UsageError("prepare",
                        "--format takes vcard, csv or plist, not \"" + TerminalSafe(*format) + "\"");
    }
  }
  // Both stay optional to the end: whether they were given is asked again after reading, when the
  // format is certain.
  const std::optional<std::string> columns = parsed->Value("--columns");
  const std::optional<std::string> charset = parsed->Value("--charset");
  std::string error;
  if (columns) {
    std::optional<tools::CsvColumns> named = tools::ParseCsvColumns(*columns, &error);
    if (!named) return UsageError("prepare", TerminalSafe(error));
    source_options.csv.columns = std::move(*named);
  }
  // Set for both readers, since the format may still be unknown here.
  if (charset) {
    source_options.csv.charset = *charset;
    source_options.vcard_charset = *charset;
  }
  // A reference to the field, not a copy. It is empty when --format was not given, so it must be
  // tested before it is dereferenced.
  const std::optional<tools::ContactFormat>& format = source_options.format;
  // Catches only a contradiction within the command line: --columns with --format vcard stops
  // here, while --columns with a vCard file and no --format passes and is refused after reading.
  if (columns && format && *format != tools::ContactFormat::kCsv) {
    return UsageError("prepare", "--columns applies to CSV files only");
  }
  // Needs no test for an empty format, because an empty optional never equals a value; the !=
  // above would be true for one, hence its guard.
  if (charset && format == tools::ContactFormat::kPropertyList) {
    return UsageError("prepare", "--charset applies to CSV and vCard files only");
  }
  const std::string& contacts_path = parsed->positional[0];
  const bool from_input = contacts_path == "-";
  // From here on, reading standard input implies that format is set, which the *format tests
  // further down depend on.
  if (from_input && !format) {
    return UsageError("prepare",
                      "reading the contacts from standard input (\"-\") needs --format vcard, csv or plist");
  }

  // Changing the shared book is an administrator's act: refused before anything is read or written.
  if (!MayChangeBook(installed::SyncDirectoryPath(), {}, &error)) return Complain(error);
  const std::string name = from_input ? std::string("standard input") : contacts_path;
  std::optional<tools::ContactSource> source;
  if (from_input) {
    // The general limit stands for vCard; CSV and property lists replace it with their own.
    size_t cap = tools::kMaxSourceFileBytes;
    if (*format == tools::ContactFormat::kCsv) cap = source_options.csv.max_text_bytes;
    if (*format == tools::ContactFormat::kPropertyList) cap = tools::kMaxContactsPlistBytes;
    const platform::Result<std::string> bytes = tools::ReadContactsInput(STDIN_FILENO, cap);
    if (!bytes) return Complain(tools::SourceFileErrorText(bytes.error()));
    source = tools::ContactSourceOfText(*bytes, name, source_options, &error);
  } else {
    // Nothing is written before the file is read through: one cut short changes nothing.
    source_options.cut_short_line = "faxbook: the contacts file " + TerminalSafe(contacts_path) +
                                    " was cut short while it was read; nothing was changed";
    source = tools::ReadContactSource(contacts_path, source_options, &error);
  }
  // Serves both branches, as each leaves its reason in error when source stays empty.
  if (!source) return Complain(TerminalSafe(error));
  // Judges by the format actually read, which covers the runs without --format that the earlier
  // check let through.
  if (columns && source->format != tools::ContactFormat::kCsv) {
    return UsageError("prepare", "--columns applies to CSV files only, and " + TerminalSafe(contacts_path) +
                                     " reads as " + tools::ContactFormatName(source->format));
  }
  if (charset && source->format == tools::ContactFormat::kPropertyList) {
    return UsageError("prepare", "--charset applies to CSV and vCard files only, and " +
                                     TerminalSafe(contacts_path) + " reads as a property list");
  }
  const std::string label = name + " (" + tools::ContactFormatName(source->format) + ")";
  // Only the book is moved out, and source is not used afterwards.
  return sink(label, std::move(source->book), *settings);
}

}  // namespace faxbook
