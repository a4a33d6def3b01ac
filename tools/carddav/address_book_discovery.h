// Finding the address books from what the user knows of a CardDAV server (RFC 6764, RFC 6352):
// the address book's own URL, the user's principal, the home set, or only the server's root.
//
// The URL is looked at first (PROPFIND, Depth 0): an address book is taken as it is. Otherwise
// the address-book home set comes from the answer's CARDDAV:addressbook-home-set, else from that
// of the DAV:current-user-principal it names, else from /.well-known/carddav on the same origin
// (and the principal it names), else the URL itself is taken as a home set when it is a
// collection. Each home set is listed (PROPFIND, Depth 1) for the collections whose resource type
// is CARDDAV:addressbook. Redirects are followed on the same origin only; a principal, home set
// or address book that the server names on another origin is refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "carddav/collection_sync.h"
#include "carddav/dav_url.h"
#include "carddav/http_transport.h"

namespace carddav {

// What the search found.
struct FoundAddressBooks {
  // The address books: when there is one, as a look at it showed it, ready for PullAddressBook;
  // when there are several, as the home set's listing named them, in the listing's order.
  std::vector<AddressBook> books;
  bool discovered = false;  // books were found from the URL, not at it
  std::vector<std::string>
      looked_at;     // the URLs asked, in order, with what each answered when that was not 207
  int requests = 0;  // requests sent, redirects included
};

// Finds the address books from url as described above. nullopt with *error when a request gets
// no answer, the server asks for a login (401, 407) or is unwell (429, 5xx), an answer is
// malformed or over a limit, a redirect or an href leads to another origin, a home set cannot be
// listed, or url itself cannot be looked at (but for the server's root, "/", where the search goes
// on at /.well-known/carddav). Finding none is no error: books is empty.
std::optional<FoundAddressBooks> FindAddressBooks(HttpTransport& transport, const DavUrl& url,
                                                  PullError* error);

}  // namespace carddav
