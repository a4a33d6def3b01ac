// The address book written into the data file: payload, estimate, header, and the replacing write.
#include "faxbook/book_writer.h"

#include <cstdio>
#include <span>

#include "book/data_file_writer.h"
#include "book/line_estimate.h"
#include "book/payload_codec.h"
#include "book/payload_comparison.h"
#include "faxbook/console.h"
#include "faxbook/sharing_model.h"
#include "faxbook/update_lock.h"
#include "installed/fixed_paths.h"
#include "platform/decimal.h"
#include "sync/data_file.h"

namespace faxbook {
namespace {

// Reads an unsigned 32-bit option into *value when given; false after a usage error.
bool Unsigned32Option(const std::string& command, const ParsedArguments& parsed, const char* name,
                      uint32_t* value, int* exit_status) {
  // An option that is not given returns true and leaves *value alone, so a default put there
  // beforehand stands. True therefore does not tell that the option was present.
  const std::optional<std::string> text = parsed.Value(name);
  if (!text) return true;
  // The upper bound makes the narrowing cast below lossless: 4294967296 is refused instead of
  // wrapping to 0.
  const std::optional<uint64_t> number = platform::ParseDecimal(*text, UINT32_MAX);
  if (!number) {
    *exit_status = UsageError(
        command, std::string(name) + " takes a number from 0 to 4294967295, not \"" + *text + "\"");
    return false;
  }
  *value = static_cast<uint32_t>(*number);
  return true;
}

}  // namespace

// The range and the default of --line-size are written out in this text, while BookSettingsOf
// takes them from constants; a change to those has to be repeated here.
const char kBookOptionsUsage[] =
    "  --line-size N    longest data-line message in bytes, 17 to 259 (default 256)\n"
    "  --uncompressed   write the document as it stands (payload Version 1)\n"
    "  --force          write a slow book anyway after the warning, and replace a book of\n"
    "                   entries with an empty one or one of fewer than half as many entries\n"
    "  --version N      write N as the header's Version field, whatever the payload is\n"
    "  --uncompress N   write N as the header's Uncompress field, whatever the payload is\n";

// Turns the parsed options into settings and stops at the first wrong one, with its usage error
// already told and *exit_status set. *exit_status is left alone on success.
std::optional<BookSettings> BookSettingsOf(const std::string& command, const ParsedArguments& parsed,
                                           int* exit_status) {
  BookSettings settings;
  settings.line_size = tools::kDefaultLineSize;
  if (!Unsigned32Option(command, parsed, "--line-size", &settings.line_size, exit_status))
    return std::nullopt;
  // The default passes through this check as well, so it has to stay within the range.
  if (settings.line_size < book_sync::kMinLineSize || settings.line_size > book_sync::kMaxLineSize) {
    *exit_status = UsageError(
        command, "--line-size must lie from " + std::to_string(book_sync::kMinLineSize) + " to " +
                     std::to_string(book_sync::kMaxLineSize) + ", not " + std::to_string(settings.line_size));
    return std::nullopt;
  }
  // The two header overrides are read through a plain number, and their optionals are filled only
  // when the option is present. That keeps "--version 0", which writes a 0, apart from no
  // --version, which leaves the field to the payload.
  uint32_t number = 0;
  if (parsed.Value("--version")) {
    if (!Unsigned32Option(command, parsed, "--version", &number, exit_status)) return std::nullopt;
    settings.version = number;
  }
  if (parsed.Value("--uncompress")) {
    if (!Unsigned32Option(command, parsed, "--uncompress", &number, exit_status)) return std::nullopt;
    settings.uncompress = number;
  }
  settings.uncompressed = parsed.Flag("--uncompressed");
  settings.force = parsed.Flag("--force");
  return settings;
}

// Encodes the document, estimates its data lines, and wraps the payload in a header, all in
// memory; ReplaceDataFile does the writing. *status is set to failure at the start and to kExitOk
// only at the end, so each early return reports a failure. tell silences only the counts and
// sizes, not warnings and refusals.
std::optional<BuiltBook> BuildBook(const std::string& source_label, const tools::BookEntries& list,
                                   const BookSettings& settings, bool tell, int* status) {
  *status = kExitFailure;
  const std::string* document = &list.document;
  // A view of the caller's document, not a copy; likewise payload below views encoded, which has
  // to live until BuildDataFile has run.
  const std::span<const uint8_t> document_bytes(reinterpret_cast<const uint8_t*>(document->data()),
                                                document->size());
  const uint32_t payload_version = settings.uncompressed ? tools::kPayloadPlain : tools::kPayloadCompressed;
  const platform::Result<tools::EncodedPayload> encoded =
      tools::EncodePayload(document_bytes, payload_version);
  if (!encoded) {
    Complain(platform::Describe(encoded.error()));
    return std::nullopt;
  }
  const std::span<const uint8_t> payload(encoded->bytes);

  // The estimate is made from the encoded payload, so compression can bring a large document back
  // under the limit for slow books.
  const tools::LineEstimate estimate = tools::EstimateDataLines(payload.size(), settings.line_size);
  if (tell) {
    std::printf("%s: %s contact records, %s fax entries", TerminalSafe(source_label).c_str(),
                platform::WithThousands(list.records).c_str(), platform::WithThousands(list.entries).c_str());
    if (list.without_fax > 0)
      std::printf(" (%s without a fax number left out)", platform::WithThousands(list.without_fax).c_str());
    if (list.not_records > 0)
      std::printf(" (%s elements that are not records skipped)",
                  platform::WithThousands(list.not_records).c_str());
    std::printf("\n");
    const std::string form =
        encoded->version == tools::kPayloadCompressed
            ? "Version 2, compressed from " + platform::WithThousands(static_cast<int64_t>(document->size()))
            : std::string("Version 1, uncompressed");
    std::printf("book: %s bytes (%s), %s Base64 characters, %s data lines at LineSize %u\n",
                platform::WithThousands(static_cast<int64_t>(payload.size())).c_str(), form.c_str(),
                platform::WithThousands(estimate.base64_length).c_str(),
                platform::WithThousands(estimate.data_lines).c_str(), settings.line_size);
    // Standard output may be buffered; flushing brings the counts out before a warning or refusal
    // that follows.
    std::fflush(stdout);
  }
  switch (estimate.scale) {
    case tools::LineScale::kFine:
      break;
    // The warning is given with --force too; the option only lifts the refusal.
    case tools::LineScale::kSlow:
      Warn(tools::DescribeLineEstimate(estimate));
      if (!settings.force) {
        Complain("nothing written; give --force to write this book anyway (or a larger --line-size)");
        return std::nullopt;
      }
      break;
    // --force is not consulted here: these two scales are refused in any case.
    case tools::LineScale::kImpossible:
    case tools::LineScale::kBadLineSize:
      Complain("refusing to write the book: " + tools::DescribeLineEstimate(estimate));
      return std::nullopt;
  }

  BuiltBook book;
  book.header = tools::HeaderForPayload(*encoded, settings.line_size);
  // The overrides change the header fields alone and leave the payload as it was encoded, so the
  // two may disagree. With --version 1 and no --uncompressed, the header says 1 over a compressed
  // payload.
  if (settings.version) book.header.version = *settings.version;
  if (settings.uncompress) book.header.uncompress = *settings.uncompress;
  platform::Result<std::vector<uint8_t>> bytes = tools::BuildDataFile(book.header, payload);
  if (!bytes) {
    Complain("cannot build the data file: " + platform::Describe(bytes.error()));
    return std::nullopt;
  }
  book.bytes = std::move(*bytes);
  book.entries = list.entries;
  *status = kExitOk;
  return book;
}

// Replaces the file without taking the update lock or comparing entry counts; a caller that needs
// either does it first, as WriteBook does.
int ReplaceDataFile(const BuiltBook& book, bool tell) {
  const std::string path = installed::DataFilePath();
  if (const platform::Status written = tools::WriteFileReplacing(path, book.bytes); !written) {
    // Empty when there is no explanation to add, and the parentheses are then left out of the
    // message.
    const std::string why = ExplainRefusedChange(installed::SyncDirectoryPath(), path);
    return Complain("cannot write the data file: " + platform::Describe(written.error()) +
                    (why.empty() ? "" : " (" + why + ")") + "; nothing was changed");
  }
  if (tell) {
    std::printf("wrote %s: %s bytes, Version %u, Uncompress %u, LineSize %u, SyncTime %s\n", path.c_str(),
                platform::WithThousands(static_cast<int64_t>(book.bytes.size())).c_str(), book.header.version,
                book.header.uncompress, book.header.line_size, book.header.sync_time.c_str());
  }
  return kExitOk;
}

// Returns the refusal, or an empty string when the replacement may go ahead. A book of 1,000
// entries may be replaced by one of 500 but not of 499, and a current count of 0 refuses nothing.
// Doubling the new count avoids the rounding of a halved one: for 3 entries, 3 / 2 = 1 would let a
// single entry pass, while 1 * 2 < 3 refuses it.
std::string ShrinkRefusal(int64_t current, int64_t replacement) {
  if (current <= 0 || (replacement > 0 && replacement * 2 >= current)) return "";
  const auto entries = [](int64_t count) {
    return platform::WithThousands(count) + (count == 1 ? " entry" : " entries");
  };
  return "refusing to replace a book of " + entries(current) + " with one of " + entries(replacement) +
         (replacement == 0 ? "" : ", fewer than half as many") +
         " (a failed export or a wrong source?); give --force to replace it anyway";
}

// Counts by decoding the installed file's payload as its own header describes it. A file that
// cannot be read, decoded or counted gives nullopt, not an error message; WriteBook takes that as
// 0 entries, so a missing or unreadable book does not stop a new one from being written.
std::optional<int64_t> EntriesOfDataFile() {
  const platform::Result<book_sync::AddressBookData> data =
      book_sync::AddressBookData::ReadFile(installed::DataFilePath());
  if (!data) return std::nullopt;
  const platform::Result<std::vector<uint8_t>> document =
      tools::DecodePayload(data->payload(), data->version(), data->uncompress());
  if (!document) return std::nullopt;
  const platform::Result<int64_t> entries = tools::CountPayloadEntries(*document);
  if (!entries) return std::nullopt;
  return *entries;
}

// Builds the book before taking the lock, so that encoding does not hold up an update and a
// refused book never touches the lock. The lock lives until the function returns, which keeps the
// count of the old entries and the write that relies on it under one hold.
int WriteBook(const std::string& source_label, const tools::BookEntries& list, const BookSettings& settings) {
  int status = kExitOk;
  const std::optional<BuiltBook> book = BuildBook(source_label, list, settings, true, &status);
  if (!book) return status;
  // Held while the data file is checked and replaced, so that no update writes it meanwhile. A lock
  // file that cannot be opened at all is no update's: the write below then says what stops it.
  const platform::Result<UpdateLock> lock = UpdateLock::Take(0);
  // Only a lock held by another process ends the command; after other lock errors it goes on
  // without the lock.
  if (!lock && HeldByAnother(lock.error())) {
    return Complain("an update ('faxbook update') is running and holds " + UpdateLock::Path() +
                    " until its queues have read the data file; nothing was changed (try again when it "
                    "has ended)");
  }
  // With --force the old file is not even read, since its count would decide nothing.
  if (!settings.force) {
    const std::string refusal = ShrinkRefusal(EntriesOfDataFile().value_or(0), book->entries);
    if (!refusal.empty()) {
      return Complain("the data file " + installed::DataFilePath() + ": " + refusal +
                      "; nothing was changed");
    }
  }
  return ReplaceDataFile(*book, true);
}

}  // namespace faxbook
