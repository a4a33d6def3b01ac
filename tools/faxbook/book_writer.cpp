// The address book written into the data file: payload, estimate, header, and the replacing write.
#include "faxbook/book_writer.h"

#include <cstdio>
#include <span>

#include "book/data_file_writer.h"
#include "book/line_estimate.h"
#include "book/payload_codec.h"
#include "faxbook/console.h"
#include "faxbook/sharing_model.h"
#include "installed/fixed_paths.h"
#include "platform/decimal.h"
#include "sync/data_file.h"

namespace faxbook {
namespace {

// Reads an unsigned 32-bit option into *value when given; false after a usage error.
bool Unsigned32Option(const std::string& command, const ParsedArguments& parsed, const char* name,
                      uint32_t* value, int* exit_status) {
  const std::optional<std::string> text = parsed.Value(name);
  if (!text) return true;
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

const char kBookOptionsUsage[] =
    "  --line-size N    longest data-line message in bytes, 17 to 259 (default 256)\n"
    "  --uncompressed   write the document as it stands (payload Version 1)\n"
    "  --force          write a slow book anyway after the warning\n"
    "  --version N      write N as the header's Version field, whatever the payload is\n"
    "  --uncompress N   write N as the header's Uncompress field, whatever the payload is\n";

std::optional<BookSettings> BookSettingsOf(const std::string& command, const ParsedArguments& parsed,
                                           int* exit_status) {
  BookSettings settings;
  settings.line_size = tools::kDefaultLineSize;
  if (!Unsigned32Option(command, parsed, "--line-size", &settings.line_size, exit_status))
    return std::nullopt;
  if (settings.line_size < book_sync::kMinLineSize || settings.line_size > book_sync::kMaxLineSize) {
    *exit_status = UsageError(
        command, "--line-size must lie from " + std::to_string(book_sync::kMinLineSize) + " to " +
                     std::to_string(book_sync::kMaxLineSize) + ", not " + std::to_string(settings.line_size));
    return std::nullopt;
  }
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

int WriteBook(const std::string& source_label, const tools::FaxEntryList& list,
              const BookSettings& settings) {
  const platform::Result<tools::BookEntries> book = tools::BookEntriesOf(list);
  if (!book) return Complain(platform::Describe(book.error()));
  return WriteBook(source_label, *book, settings);
}

int WriteBook(const std::string& source_label, const tools::BookEntries& list, const BookSettings& settings) {
  const std::string* document = &list.document;
  const std::span<const uint8_t> document_bytes(reinterpret_cast<const uint8_t*>(document->data()),
                                                document->size());
  const uint32_t payload_version = settings.uncompressed ? tools::kPayloadPlain : tools::kPayloadCompressed;
  const platform::Result<tools::EncodedPayload> encoded =
      tools::EncodePayload(document_bytes, payload_version);
  if (!encoded) return Complain(platform::Describe(encoded.error()));
  const std::span<const uint8_t> payload(encoded->bytes);

  std::printf("%s: %s contact records, %s fax entries", TerminalSafe(source_label).c_str(),
              platform::WithThousands(list.records).c_str(), platform::WithThousands(list.entries).c_str());
  if (list.without_fax > 0)
    std::printf(" (%s without a fax number left out)", platform::WithThousands(list.without_fax).c_str());
  if (list.not_records > 0)
    std::printf(" (%s elements that are not records skipped)",
                platform::WithThousands(list.not_records).c_str());
  std::printf("\n");

  const tools::LineEstimate estimate = tools::EstimateDataLines(payload.size(), settings.line_size);
  const std::string form =
      encoded->version == tools::kPayloadCompressed
          ? "Version 2, compressed from " + platform::WithThousands(static_cast<int64_t>(document->size()))
          : std::string("Version 1, uncompressed");
  std::printf("book: %s bytes (%s), %s Base64 characters, %s data lines at LineSize %u\n",
              platform::WithThousands(static_cast<int64_t>(payload.size())).c_str(), form.c_str(),
              platform::WithThousands(estimate.base64_length).c_str(),
              platform::WithThousands(estimate.data_lines).c_str(), settings.line_size);
  std::fflush(stdout);
  switch (estimate.scale) {
    case tools::LineScale::kFine:
      break;
    case tools::LineScale::kSlow:
      Warn(tools::DescribeLineEstimate(estimate));
      if (!settings.force) {
        return Complain("nothing written; give --force to write this book anyway (or a larger --line-size)");
      }
      break;
    case tools::LineScale::kImpossible:
    case tools::LineScale::kBadLineSize:
      return Complain("refusing to write the book: " + tools::DescribeLineEstimate(estimate));
  }

  tools::DataFileHeader header = tools::HeaderForPayload(*encoded, settings.line_size);
  if (settings.version) header.version = *settings.version;
  if (settings.uncompress) header.uncompress = *settings.uncompress;
  const platform::Result<std::vector<uint8_t>> bytes = tools::BuildDataFile(header, payload);
  if (!bytes) return Complain("cannot build the data file: " + platform::Describe(bytes.error()));
  const std::string path = installed::DataFilePath();
  if (const platform::Status written = tools::WriteFileReplacing(path, *bytes); !written) {
    const std::string why = ExplainRefusedChange(installed::SyncDirectoryPath(), path);
    return Complain("cannot write the data file: " + platform::Describe(written.error()) +
                    (why.empty() ? "" : " (" + why + ")") + "; nothing was changed");
  }
  std::printf("wrote %s: %s bytes, Version %u, Uncompress %u, LineSize %u, SyncTime %s\n", path.c_str(),
              platform::WithThousands(static_cast<int64_t>(bytes->size())).c_str(), header.version,
              header.uncompress, header.line_size, header.sync_time.c_str());
  return kExitOk;
}

}  // namespace faxbook
