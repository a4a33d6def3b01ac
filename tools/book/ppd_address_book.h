// Reading the address book back out of a queue's PPD: the newest whole attribute set, decoded.
#pragma once

#include <cups/ppd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sync/ppd_keyword_lines.h"

namespace tools {

// The address book of one whole attribute set.
struct PpdAddressBook {
  int set = 0;           // 0 or 1
  int32_t sequence = 0;  // the set's sequence number
  // The set's header keywords present in the PPD, in keyword-table order: name and value.
  std::vector<std::pair<std::string, std::string>> header;
  std::vector<uint8_t> payload;  // the decoded data lines
};

// What a read gives: the address book, or ok false and a message that says what is wrong.
struct PpdAddressBookResult {
  bool ok = false;
  PpdAddressBook book;
  std::string error;
};

// Reads the newest whole set of an open PPD: the valid set with the higher sequence number (set 1
// on a tie, the one a writer would not overwrite). Fails when no set is whole, LineCount or Size
// is unusable, a data line is missing, the concatenated lines are not Size characters long or do
// not decode.
PpdAddressBookResult ReadPpdAddressBook(ppd_file_t* ppd);
// The same for keyword records read without libcups.
PpdAddressBookResult ReadPpdAddressBook(const book_sync::ppd_lines::PpdKeywords& keywords);
// The same for the PPD file at path, read with book_sync::ppd_lines::ReadPpdKeywordsFile (a PPD that libcups
// would refuse for a line longer than 255 characters is refused).
PpdAddressBookResult ReadPpdAddressBookFile(const std::string& path);
// The same for the PPD of a CUPS queue, fetched with cupsGetPPD (its temporary copy is removed).
PpdAddressBookResult ReadQueueAddressBook(const std::string& queue);

}  // namespace tools
