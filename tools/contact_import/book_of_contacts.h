// The book made of contacts as a reader gives them: each one's entry written into the payload
// document as it comes, nothing else of it kept.
#pragma once

#include <optional>
#include <string>

#include "book/fax_entries.h"
#include "contact_import/contact_fields.h"

namespace tools {

class BookOfContacts {
 public:
  // Room for a document of about bytes (PayloadDocument::Reserve).
  void Reserve(size_t bytes) { document_.Reserve(bytes); }
  // Takes one contact: counted as a record; its entry (FaxEntryOfFields) added to the document,
  // or counted among those without a fax. The first entry the document refuses is kept as the
  // book's fault, and nothing more is added.
  void Take(ContactFields&& fields);
  // A sink for a reader that hands its contacts to this book (which must outlive it).
  RecordSink Sink() {
    return [this](ContactFields&& fields) { Take(std::move(fields)); };
  }
  // The book, or nullopt with the first entry's fault (Describe's sentence) in *error. The
  // builder is left empty.
  std::optional<BookEntries> Finish(std::string* error);

 private:
  PayloadDocument document_;
  BookEntries book_;
  std::string fault_;
};

}  // namespace tools
