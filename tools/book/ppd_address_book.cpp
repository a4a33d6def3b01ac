// Reading the address book back out of a PPD: choose the newest whole set, join and decode its lines.
#include "book/ppd_address_book.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "codec/convert_base64.h"
#include "platform/decimal.h"
#include "sync/ppd_format.h"
#include "sync/ppd_keyword_lines.h"
#include "sync/ppd_sets.h"

namespace tools {
namespace {

// Frees a buffer of the C heap.
struct FreeDeleter {
  void operator()(uint8_t* buffer) const { std::free(buffer); }
};

// The header keys, in keyword-table order.
constexpr book_sync::AddrBookKey kHeaderKeys[] = {
    book_sync::AddrBookKey::kSequenceTop, book_sync::AddrBookKey::kSequenceEnd,
    book_sync::AddrBookKey::kVersion,     book_sync::AddrBookKey::kJobID,
    book_sync::AddrBookKey::kLineCount,   book_sync::AddrBookKey::kRaioCount,
    book_sync::AddrBookKey::kLineMaxCnt,  book_sync::AddrBookKey::kUncompress,
    book_sync::AddrBookKey::kSize,        book_sync::AddrBookKey::kLineSize,
    book_sync::AddrBookKey::kSyncTime,
};

// A failed read with message.
PpdAddressBookResult Failure(std::string message) {
  PpdAddressBookResult result;
  result.error = std::move(message);
  return result;
}

// A count from the whole of text: decimal digits only, at most ten of them, at most INT32_MAX;
// nullopt otherwise. (The ten-character bound keeps refusing counts padded with zeros beyond what a
// 32-bit value needs, as this reader always has.)
std::optional<int32_t> Count(const std::optional<std::string>& text) {
  if (!text || text->size() > 10) {
    return std::nullopt;
  }
  const std::optional<uint64_t> value = platform::ParseDecimal(*text, INT32_MAX);
  if (!value) {
    return std::nullopt;
  }
  return static_cast<int32_t>(*value);
}

// A keyword's value as PPDValueWithKey gives it, from whichever reading of the PPD.
using ValueOfKeyword = std::function<std::optional<std::string>(const char* keyword)>;

// Reads the newest whole set through value_of and decodes its data lines.
PpdAddressBookResult ReadBook(const ValueOfKeyword& value_of) {
  const int32_t sequence0 =
      book_sync::ValidSequence(value_of(book_sync::AddrBookKeyword(book_sync::AddrBookKey::kSequenceTop, 0)),
                               value_of(book_sync::AddrBookKeyword(book_sync::AddrBookKey::kSequenceEnd, 0)));
  const int32_t sequence1 =
      book_sync::ValidSequence(value_of(book_sync::AddrBookKeyword(book_sync::AddrBookKey::kSequenceTop, 1)),
                               value_of(book_sync::AddrBookKeyword(book_sync::AddrBookKey::kSequenceEnd, 1)));
  const std::optional<int> newest = book_sync::NewestWholeSet(sequence0, sequence1);
  if (!newest) {
    return Failure("the PPD holds no whole address-book set");
  }
  PpdAddressBookResult result;
  PpdAddressBook& book = result.book;
  book.set = *newest;
  book.sequence = book.set == 0 ? sequence0 : sequence1;
  const int set = book.set;

  for (const book_sync::AddrBookKey key : kHeaderKeys) {
    const char* name = book_sync::AddrBookKeyword(key, set);
    if (const std::optional<std::string> value = value_of(name)) {
      book.header.emplace_back(name, *value);
    }
  }

  const std::optional<int32_t> line_count =
      Count(value_of(book_sync::AddrBookKeyword(book_sync::AddrBookKey::kLineCount, set)));
  if (!line_count || *line_count < 1 || *line_count > book_sync::kMaxDataLines) {
    return Failure(std::string("set ") + std::to_string(set) + " has no usable " +
                   book_sync::AddrBookKeyword(book_sync::AddrBookKey::kLineCount, set));
  }
  const std::optional<int32_t> size =
      Count(value_of(book_sync::AddrBookKeyword(book_sync::AddrBookKey::kSize, set)));
  if (!size || *size < 1) {
    return Failure(std::string("set ") + std::to_string(set) + " has no usable " +
                   book_sync::AddrBookKeyword(book_sync::AddrBookKey::kSize, set));
  }

  std::string base64;
  base64.reserve(static_cast<size_t>(*size));
  char keyword[16];
  for (int32_t index = 0; index < *line_count; ++index) {
    book_sync::snprintf_DataHeader(keyword, sizeof keyword,
                                   book_sync::AddrBookKeyword(book_sync::AddrBookKey::kDataLine, set), index);
    const std::optional<std::string> value = value_of(keyword);
    if (!value) {
      return Failure(std::string("data line ") + keyword + " of set " + std::to_string(set) + " is missing");
    }
    base64 += *value;
    if (base64.size() > static_cast<size_t>(*size)) {
      break;
    }
  }
  if (base64.size() != static_cast<size_t>(*size)) {
    return Failure(std::string("the data lines of set ") + std::to_string(set) + " hold " +
                   (base64.size() > static_cast<size_t>(*size) ? "more than " : "") +
                   std::to_string(base64.size()) + " characters, but " +
                   book_sync::AddrBookKeyword(book_sync::AddrBookKey::kSize, set) + " is " +
                   std::to_string(*size));
  }
  int32_t decoded_size = 0;
  const std::unique_ptr<uint8_t, FreeDeleter> decoded(
      codec::ConvertBase64::decodeCreateBinary(base64.c_str(), &decoded_size));
  if (!decoded || decoded_size <= 0) {
    return Failure(std::string("the data lines of set ") + std::to_string(set) + " are not valid Base64");
  }
  book.payload.assign(decoded.get(), decoded.get() + decoded_size);
  result.ok = true;
  return result;
}

}  // namespace

PpdAddressBookResult ReadPpdAddressBook(ppd_file_t* ppd) {
  if (ppd == nullptr) {
    return Failure("no PPD");
  }
  return ReadBook([ppd](const char* keyword) { return book_sync::PPDValueWithKey(ppd, keyword); });
}

PpdAddressBookResult ReadPpdAddressBook(const book_sync::ppd_lines::PpdKeywords& keywords) {
  return ReadBook([&keywords](const char* keyword) { return keywords.Value(keyword); });
}

// Reads the keyword lines of the PPD file at path (not libcups's parse, whose cost grows faster
// than the data lines it holds) and its newest whole set.
PpdAddressBookResult ReadPpdAddressBookFile(const std::string& path) {
  const book_sync::ppd_lines::PpdKeywordsResult read = book_sync::ppd_lines::ReadPpdKeywordsFile(path);
  if (!read.keywords) {
    return Failure("cannot open the PPD " + path + ": " + read.error);
  }
  return ReadPpdAddressBook(*read.keywords);
}

// Fetches the PPD of queue and reads its newest whole set.
PpdAddressBookResult ReadQueueAddressBook(const std::string& queue) {
  if (queue.empty()) {
    return Failure("no queue name given");
  }
  const char* path = cupsGetPPD(queue.c_str());
  if (path == nullptr || path[0] == '\0') {
    const char* reason = cupsLastErrorString();
    return Failure("no PPD for the queue " + queue + " (unknown queue, or the scheduler cannot be reached)" +
                   (reason != nullptr && reason[0] != '\0' ? std::string(": ") + reason : std::string()));
  }
  const std::string copy(path);
  PpdAddressBookResult result = ReadPpdAddressBookFile(copy);
  unlink(copy.c_str());
  return result;
}

}  // namespace tools
