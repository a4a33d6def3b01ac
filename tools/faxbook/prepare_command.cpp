// faxbook prepare: the data file built from a contacts property list.
#include <cstdio>
#include <span>
#include <vector>

#include "common/data_file_writer.h"
#include "common/fax_entries.h"
#include "common/line_estimate.h"
#include "common/payload_codec.h"
#include "faxbook/arguments.h"
#include "faxbook/commands.h"
#include "faxbook/console.h"
#include "faxbook/sharing_model.h"
#include "installed/fixed_paths.h"
#include "platform/decimal.h"
#include "sync/data_file.h"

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
    "(payload Version 2) unless --uncompressed is given. The book is shared by everyone who faxes\n"
    "through the queue: only root and the members of the scheduler's administrators' group\n"
    "(lpadmin on Debian) may prepare it.\n"
    "\n"
    "  --line-size N    longest data-line message in bytes, 17 to 259 (default 256)\n"
    "  --uncompressed   write the document as it stands (payload Version 1)\n"
    "  --force          write a slow book anyway after the warning\n"
    "  --version N      write N as the header's Version field, whatever the payload is\n"
    "  --uncompress N   write N as the header's Uncompress field, whatever the payload is\n";

constexpr OptionSpec kOptions[] = {{"--line-size", true},
                                   {"--uncompressed", false},
                                   {"--version", true},
                                   {"--uncompress", true},
                                   {"--force", false}};

// Reads an unsigned 32-bit option into *value when given; false after a usage error.
bool Unsigned32Option(const ParsedArguments& parsed, const char* name, uint32_t* value, int* exit_status) {
  const std::optional<std::string> text = parsed.Value(name);
  if (!text) return true;
  const std::optional<uint64_t> number = platform::ParseDecimal(*text, UINT32_MAX);
  if (!number) {
    *exit_status = UsageError(
        "prepare", std::string(name) + " takes a number from 0 to 4294967295, not \"" + *text + "\"");
    return false;
  }
  *value = static_cast<uint32_t>(*number);
  return true;
}

}  // namespace

int RunPrepare(std::span<const std::string> args) {
  int status = kExitOk;
  const std::optional<ParsedArguments> parsed =
      ParseCommandLine("prepare", kUsage, args, kOptions, 1, &status);
  if (!parsed) return status;

  uint32_t line_size = tools::kDefaultLineSize;
  std::optional<uint32_t> version;
  std::optional<uint32_t> uncompress;
  uint32_t number = 0;
  if (!Unsigned32Option(*parsed, "--line-size", &line_size, &status)) return status;
  if (line_size < kMinLineSize || line_size > kMaxLineSize) {
    return UsageError("prepare", "--line-size must lie from " + std::to_string(kMinLineSize) + " to " +
                                     std::to_string(kMaxLineSize) + ", not " + std::to_string(line_size));
  }
  if (parsed->Value("--version")) {
    if (!Unsigned32Option(*parsed, "--version", &number, &status)) return status;
    version = number;
  }
  if (parsed->Value("--uncompress")) {
    if (!Unsigned32Option(*parsed, "--uncompress", &number, &status)) return status;
    uncompress = number;
  }

  const std::string& contacts_path = parsed->positional[0];
  std::string error;
  // Changing the shared book is an administrator's act: refused before anything is read or written.
  const std::string directory = installed::SyncDirectoryPath();
  if (!MayChangeBook(directory, {}, &error)) return Complain(error);
  const std::optional<tools::FaxEntryList> list = tools::ReadContactsFile(contacts_path, &error);
  if (!list) return Complain(error);
  const std::optional<std::string> document = tools::BuildPayload(list->entries, &error);
  if (!document) return Complain(error);
  const std::span<const uint8_t> document_bytes(reinterpret_cast<const uint8_t*>(document->data()),
                                                document->size());
  const uint32_t payload_version =
      parsed->Flag("--uncompressed") ? tools::kPayloadPlain : tools::kPayloadCompressed;
  const std::optional<tools::EncodedPayload> encoded =
      tools::EncodePayload(document_bytes, payload_version, &error);
  if (!encoded) return Complain(error);
  const std::span<const uint8_t> payload(encoded->bytes);

  std::printf("%s: %s contact records, %s fax entries", TerminalSafe(contacts_path).c_str(),
              platform::WithThousands(list->records).c_str(),
              platform::WithThousands(static_cast<int64_t>(list->entries.size())).c_str());
  if (list->without_fax > 0)
    std::printf(" (%s without a fax number left out)", platform::WithThousands(list->without_fax).c_str());
  if (list->not_records > 0)
    std::printf(" (%s elements that are not records skipped)",
                platform::WithThousands(list->not_records).c_str());
  std::printf("\n");

  const tools::LineEstimate estimate = tools::EstimateDataLines(payload.size(), line_size);
  const std::string form =
      encoded->version == tools::kPayloadCompressed
          ? "Version 2, compressed from " + platform::WithThousands(static_cast<int64_t>(document->size()))
          : std::string("Version 1, uncompressed");
  std::printf("book: %s bytes (%s), %s Base64 characters, %s data lines at LineSize %u\n",
              platform::WithThousands(static_cast<int64_t>(payload.size())).c_str(), form.c_str(),
              platform::WithThousands(estimate.base64_length).c_str(),
              platform::WithThousands(estimate.data_lines).c_str(), line_size);
  std::fflush(stdout);
  switch (estimate.scale) {
    case tools::LineScale::kFine:
      break;
    case tools::LineScale::kSlow:
      Warn(tools::DescribeLineEstimate(estimate));
      if (!parsed->Flag("--force")) {
        return Complain("nothing written; give --force to write this book anyway (or a larger --line-size)");
      }
      break;
    case tools::LineScale::kImpossible:
    case tools::LineScale::kBadLineSize:
      return Complain("refusing to write the book: " + tools::DescribeLineEstimate(estimate));
  }

  tools::DataFileHeader header = tools::HeaderForPayload(*encoded, line_size);
  if (version) header.version = *version;
  if (uncompress) header.uncompress = *uncompress;
  const std::optional<std::vector<uint8_t>> bytes = tools::BuildDataFile(header, payload, &error);
  if (!bytes) return Complain("cannot build the data file: " + error);
  const std::string path = installed::DataFilePath();
  if (!tools::WriteFileReplacing(path, *bytes, &error)) {
    const std::string why = ExplainRefusedChange(directory, path);
    return Complain("cannot write the data file: " + error + (why.empty() ? "" : " (" + why + ")") +
                    "; nothing was changed");
  }
  std::printf("wrote %s: %s bytes, Version %u, Uncompress %u, LineSize %u, SyncTime %s\n", path.c_str(),
              platform::WithThousands(static_cast<int64_t>(bytes->size())).c_str(), header.version,
              header.uncompress, header.line_size, header.sync_time.c_str());
  return kExitOk;
}

}  // namespace faxbook
