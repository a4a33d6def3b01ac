// The address book waiting in the data file.
#include "faxbook/prepared_book.h"

#include <vector>

#include "book/line_estimate.h"
#include "book/payload_codec.h"
#include "installed/fixed_paths.h"
#include "platform/error.h"
#include "sync/data_file.h"

namespace faxbook {

// Reads the data file through the filter's own reader, decodes it and counts its data lines.
std::optional<PreparedBook> ReadPreparedBook(std::string* error) {
  PreparedBook book;
  book.path = installed::DataFilePath();
  platform::Result<book_sync::AddressBookData> data = book_sync::AddressBookData::ReadFile(book.path);
  if (!data) {
    if (data.error().kind == platform::ErrorKind::kNotFound) {
      *error = "there is no data file " + book.path + " ('faxbook prepare CONTACTS' writes it)";
    } else if (data.error().kind == platform::ErrorKind::kPermission ||
               data.error().kind == platform::ErrorKind::kIo) {
      *error = platform::Describe(data.error(), "the data file");  // the user's, not the filter's, failure
    } else {
      *error = platform::Describe(data.error(), "the data file") +
               ", so the filter would refuse it (run 'faxbook prepare CONTACTS' again)";
    }
    return std::nullopt;
  }
  // A book that no reader could decode is refused before it reaches the PPD.
  const platform::Result<std::vector<uint8_t>> document =
      tools::DecodePayload(data->payload(), data->version(), data->uncompress());
  if (!document) {
    *error = "the data file " + book.path +
             " holds a book that cannot be read: " + platform::Describe(document.error()) +
             " (run 'faxbook prepare CONTACTS' again)";
    return std::nullopt;
  }
  book.payload_bytes = data->payload().size();
  book.version = data->version();
  book.document_bytes = document->size();
  book.line_size = data->line_size();
  book.sync_time = std::string(data->sync_time());
  const tools::LineEstimate estimate = tools::EstimateDataLines(book.payload_bytes, book.line_size);
  if (estimate.scale == tools::LineScale::kImpossible || estimate.scale == tools::LineScale::kBadLineSize) {
    *error = "the data file " + book.path + " cannot be synced: " + tools::DescribeLineEstimate(estimate);
    return std::nullopt;
  }
  book.base64_length = estimate.base64_length;
  book.data_lines = estimate.data_lines;
  return book;
}

}  // namespace faxbook
