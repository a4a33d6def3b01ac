// faxbook show: the fax entries of the newest whole address book in a queue's PPD, as a table.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "book/book_document.h"
#include "book/fax_entries.h"
#include "book/ppd_address_book.h"
#include "faxbook/arguments.h"
#include "faxbook/commands.h"
#include "faxbook/console.h"
#include "faxbook/display_width.h"
#include "platform/decimal.h"
#include "sync/ppd_format.h"

namespace faxbook {
namespace {

// Reads one address book from a queue's PPD and prints a summary line, then its entries as a
// padded table. RunShow settles the command line before it touches the PPD, then reads the book,
// decodes its document and parses the entries out of that. A failed decode or parse is held back
// in an error text until the summary is out, so the set and sequence are shown even for a book
// whose entries cannot be read. Header texts and cells are made terminal-safe before they are
// measured or printed.
constexpr char kUsage[] =
    "usage: faxbook show QUEUE [--limit N]\n"
    "\n"
    "Reads the newest whole address book from the PPD of the fax queue QUEUE and prints a line\n"
    "about it (set, sequence number, data lines, bytes as carried, payload Version and bytes\n"
    "uncompressed, sync time) and its fax entries as a table:\n"
    "name, fax number, company, department, title.\n"
    "\n"
    "  --limit N  print only the first N entries\n";

constexpr OptionSpec kOptions[] = {{"--limit", true}};

// Widest a column may grow before its texts are cut.
constexpr int kMaxColumnWidth = 32;
// Ties together the arrays built by Cells, the heading row and the widths in RunShow; a new column
// needs a change in each, since a missing initializer would only leave an empty cell.
constexpr int kColumns = 5;

// The value of header keyword key of the book's set, or "?".
std::string HeaderValue(const tools::PpdAddressBook& book, book_sync::AddrBookKey key) {
  // The keyword is built for the book's own set number, and the first header record with that name
  // wins.
  const std::string_view name = book_sync::AddrBookKeyword(key, book.set);
  for (const auto& [keyword, value] : book.header) {
    if (keyword == name) return value;
  }
  return "?";
}

// A line count from the PPD with its thousands separated, or the text as it stands when it is no count.
std::string LineCountText(const std::string& text) {
  // The INT32_MAX bound keeps the cast below in range. The "?" that HeaderValue gives for a
  // missing keyword is no decimal, so it takes the text branch.
  const std::optional<uint64_t> count = platform::ParseDecimal(text, INT32_MAX);
  return count ? platform::WithThousands(static_cast<int64_t>(*count)) : TerminalSafe(text);
}

// The five cells of an entry, safe for the terminal and cut to the widest column.
std::array<std::string, kColumns> Cells(const tools::FaxEntry& entry) {
  const auto cell = [](const std::optional<std::string>& text) {
    // Made safe first and cut second, so the width is measured on the text that is really printed.
    // An absent field becomes an empty cell.
    return FitToWidth(TerminalSafe(text.value_or("")), kMaxColumnWidth);
  };
  return {cell(entry.name), cell(entry.fax), cell(entry.company), cell(entry.department), cell(entry.title)};
}

}  // namespace

int RunShow(std::span<const std::string> args) {
  int status = kExitOk;
  const std::optional<ParsedArguments> parsed = ParseCommandLine("show", kUsage, args, kOptions, 1, &status);
  if (!parsed) return status;
  // Stands for no limit: the std::min below then yields the full entry count.
  size_t limit = SIZE_MAX;
  if (const std::optional<std::string> text = parsed->Value("--limit")) {
    const std::optional<uint64_t> number = platform::ParseDecimal(*text, 100000000);
    if (!number || *number == 0)
      return UsageError("show", "--limit takes a number above 0, not \"" + *text + "\"");
    limit = static_cast<size_t>(*number);
  }
  const std::string& queue = parsed->positional[0];

  const tools::PpdAddressBookResult read = tools::ReadQueueAddressBook(queue);
  if (!read.ok) return Complain(read.error);
  const tools::PpdAddressBook& book = read.book;
  const platform::Result<tools::BookDocument> document = tools::DecodeBookDocument(book);
  // Stays empty when either the decoding or the parsing fails; error then holds the reason of the
  // step that failed.
  std::optional<std::vector<tools::FaxEntry>> entries;
  std::string error = document ? std::string() : platform::Describe(document.error());
  if (document) {
    platform::Result<std::vector<tools::FaxEntry>> parsed_entries = tools::ParsePayload(document->document);
    if (parsed_entries) {
      entries = std::move(*parsed_entries);
    } else {
      error = platform::Describe(parsed_entries.error(), "the payload");
    }
  }

  std::printf("set %d, sequence %d, %s data lines, %s bytes", book.set, book.sequence,
              LineCountText(HeaderValue(book, book_sync::AddrBookKey::kLineCount)).c_str(),
              platform::WithThousands(static_cast<int64_t>(book.payload.size())).c_str());
  if (document) {
    std::printf(" (Version %u, %s bytes uncompressed)", document->version,
                platform::WithThousands(static_cast<int64_t>(document->document.size())).c_str());
  }
  std::printf(", synced %s", TerminalSafe(HeaderValue(book, book_sync::AddrBookKey::kSyncTime)).c_str());
  // This is the book's full count, whatever --limit says.
  if (entries)
    std::printf(", %s entries", platform::WithThousands(static_cast<int64_t>(entries->size())).c_str());
  std::printf("\n");
  if (!entries) return Complain("the address book holds no fax entries that can be read: " + error);

  const size_t shown = std::min(limit, entries->size());
  std::vector<std::array<std::string, kColumns>> rows;
  // The headings are an ordinary row, so they take part in the widths (COMPANY keeps its column at
  // least 7 wide) and still appear when the book has no entries.
  rows.push_back({"NAME", "FAX", "COMPANY", "DEPARTMENT", "TITLE"});
  for (size_t i = 0; i < shown; ++i) rows.push_back(Cells((*entries)[i]));
  std::array<int, kColumns> widths{};
  for (const auto& row : rows) {
    // Widths are measured in terminal columns, not bytes, to match what PadToWidth fills.
    for (int c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (int c = 0; c < kColumns; ++c) {
      // With a width of 4, "Al" gets two spaces of padding and two of separator. The last column
      // is not padded, but empty cells at the end still leave spaces, which the next loop strips.
      line += c + 1 < kColumns ? PadToWidth(row[c], widths[c]) + "  " : row[c];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
  // With 25 entries and --limit 10, ten rows are followed by "... 15 more entries".
  if (shown < entries->size()) {
    std::printf("... %s more entries\n",
                platform::WithThousands(static_cast<int64_t>(entries->size() - shown)).c_str());
  }
  return kExitOk;
}

}  // namespace faxbook
