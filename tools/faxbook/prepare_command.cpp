// faxbook prepare: the data file built from a contacts property list.
#include <span>

#include "common/fax_entries.h"
#include "faxbook/arguments.h"
#include "faxbook/book_output.h"
#include "faxbook/commands.h"
#include "faxbook/console.h"

namespace faxbook {
namespace {

constexpr char kUsage[] =
    "usage: faxbook prepare CONTACTS [--line-size N] [--uncompressed] [--force] [--version N]\n"
    "                                [--uncompress N]\n"
    "\n"
    "Builds the address-book data file that the next sync carries into a fax queue's PPD, from\n"
    "CONTACTS, a property list (XML or binary) of contact records. Records without a fax number\n"
    "are left out. Says how many entries, bytes and data lines the book needs; when that many\n"
    "lines would keep the scheduler busy for long it warns and writes nothing unless --force is\n"
    "given, and it refuses a book of more than 1,679,616 data lines. The book is compressed\n"
    "(payload Version 2) unless --uncompressed is given.\n"
    "\n"
    "  --line-size N    longest data-line message in bytes, 17 to 259 (default 256)\n"
    "  --uncompressed   write the document as it stands (payload Version 1)\n"
    "  --force          write a slow book anyway after the warning\n"
    "  --version N      write N as the header's Version field, whatever the payload is\n"
    "  --uncompress N   write N as the header's Uncompress field, whatever the payload is\n";

}  // namespace

int RunPrepare(std::span<const std::string> args) {
  int status = kExitOk;
  const std::optional<ParsedArguments> parsed =
      ParseCommandLine("prepare", kUsage, args, kBookOptionSpecs, 1, &status);
  if (!parsed) return status;
  const std::optional<BookOptions> options = ReadBookOptions("prepare", *parsed, &status);
  if (!options) return status;

  const std::string& contacts_path = parsed->positional[0];
  std::string error;
  const std::optional<tools::FaxEntryList> list = tools::ReadContactsFile(contacts_path, &error);
  if (!list) return Complain(error);
  return WriteBook(*list, contacts_path, *options);
}

}  // namespace faxbook
