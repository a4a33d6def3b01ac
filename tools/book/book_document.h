// The property-list document of an address book read out of a PPD: the payload decoded by the
// set's TK?ABVersion and checked against its TK?ABUncompress.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book/ppd_address_book.h"
#include "platform/error.h"

namespace tools {

// The document of a book with the header numbers it was decoded by.
struct BookDocument {
  uint32_t version = 0;
  uint32_t uncompress = 0;
  std::vector<uint8_t> document;
};

// A header number as the filter writes it into the PPD: the 32-bit value as a signed decimal
// ("-1" for 4294967295); nullopt for any other text.
std::optional<uint32_t> HeaderNumber(std::string_view text);

// The document of book, or the Error (without a path; Describe gives the whole sentence) when the
// set lacks TK?ABVersion or TK?ABUncompress, either is no header number (kMalformed), or
// DecodePayload refuses the payload (its Error).
platform::Result<BookDocument> DecodeBookDocument(const PpdAddressBook& book);

}  // namespace tools
