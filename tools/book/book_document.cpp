// The document of a book from a PPD: its two header numbers found and the payload decoded by them.
#include "book/book_document.h"

#include <cstdint>

#include "book/payload_codec.h"
#include "platform/decimal.h"
#include "sync/ppd_format.h"

namespace tools {
namespace {

// The header number of key in book's set, or the kMalformed Error that names the keyword.
platform::Result<uint32_t> BookNumber(const PpdAddressBook& book, book_sync::AddrBookKey key) {
  const std::string_view name = book_sync::AddrBookKeyword(key, book.set);
  const std::string set = "set " + std::to_string(book.set);
  for (const auto& [keyword, value] : book.header) {
    if (keyword != name) continue;
    const std::optional<uint32_t> number = HeaderNumber(value);
    if (!number) {
      return platform::MakeError(platform::ErrorKind::kMalformed, "decode", "",
                                 set + " has no usable " + std::string(name));
    }
    return *number;
  }
  return platform::MakeError(platform::ErrorKind::kMalformed, "decode", "",
                             set + " has no " + std::string(name));
}

}  // namespace

std::optional<uint32_t> HeaderNumber(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // Eleven characters are the most a 32-bit value needs, as in "-2147483648".
  if (text.size() > 10) return std::nullopt;
  const std::optional<uint64_t> magnitude =
      platform::ParseDecimal(text, negative ? uint64_t{1} << 31 : uint64_t{INT32_MAX});
  if (!magnitude || (negative && *magnitude == 0)) return std::nullopt;
  // The filter prints the unsigned field as a signed 32-bit number: two's complement back.
  return negative ? static_cast<uint32_t>((uint64_t{1} << 32) - *magnitude)
                  : static_cast<uint32_t>(*magnitude);
}

platform::Result<BookDocument> DecodeBookDocument(const PpdAddressBook& book) {
  BookDocument result;
  const platform::Result<uint32_t> version = BookNumber(book, book_sync::AddrBookKey::kVersion);
  if (!version) return version.error();
  const platform::Result<uint32_t> uncompress = BookNumber(book, book_sync::AddrBookKey::kUncompress);
  if (!uncompress) return uncompress.error();
  platform::Result<std::vector<uint8_t>> document = DecodePayload(book.payload, *version, *uncompress);
  if (!document) return std::move(document).error();
  result.version = *version;
  result.uncompress = *uncompress;
  result.document = std::move(*document);
  return result;
}

}  // namespace tools
