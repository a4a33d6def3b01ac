// The book made of contacts as they come.
#include "contact_import/book_of_contacts.h"

#include <utility>

#include "platform/error.h"

namespace tools {

void BookOfContacts::Take(ContactFields&& fields) {
  ++book_.records;
  const std::optional<FaxEntry> entry = FaxEntryOfFields(std::move(fields));
  if (!entry) {
    ++book_.without_fax;
    return;
  }
  // Counting above goes on after a fault; only adding stops, so fault_ keeps the first refusal for
  // Finish to report.
  if (!fault_.empty()) return;
  if (const platform::Status added = document_.Add(*entry); !added)
    fault_ = platform::Describe(added.error());
}

std::optional<BookEntries> BookOfContacts::Finish(std::string* error) {
  if (!fault_.empty()) {
    *error = fault_;
    return std::nullopt;
  }
  book_.entries = static_cast<int64_t>(document_.entries());
  book_.document = document_.Finish();
  BookEntries book = std::move(book_);
  // Moving from book_ need not zero its counts; without this reset a later book would start from
  // the old totals.
  book_ = BookEntries{};
  return book;
}

}  // namespace tools
