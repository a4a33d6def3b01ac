// The sources of a book as prepare and pull read them, with what becomes of the entries left to the
// caller: prepare and pull write the data file, an update compares the entries with its queues' first.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "book/fax_entries.h"
#include "carddav/sync_cache.h"
#include "faxbook/book_writer.h"

namespace faxbook {

// What is done with the book (its payload document and counts) a source gave (described as source_label)
// under the settings of the command line, which the sink may keep; returns the exit status. WriteBook
// is the sink of prepare and pull.
using BookSink = std::function<int(const std::string& source_label, tools::BookEntries&& book,
                                   const BookSettings& settings)>;

// "faxbook prepare" with args (its command line after the name), the data file's write replaced by
// sink: the command line checked, the administrator's right, the contacts read, then sink. Returns
// the exit status (sink's once it is called).
int PrepareBook(std::span<const std::string> args, const BookSink& sink);

// What a CardDAV pull keeps beside the command line: how its cache is kept.
struct PullSettings {
  carddav::CacheSettings cache;
};

// "faxbook pull" with args, the data file's write replaced by sink: the CardDAV address book (whose
// state is kept for the next pull, under settings.cache, only once sink returned kExitOk) or the
// LDAP directory read, then sink. A state too large for its cache file is not kept, with a warning
// once on standard error, and the old file is removed. Returns the exit status.
int PullBook(std::span<const std::string> args, const BookSink& sink, const PullSettings& settings = {});

}  // namespace faxbook
