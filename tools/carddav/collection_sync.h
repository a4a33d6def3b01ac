// Pulling a CardDAV address book: what changed since the last pull, fetched, the rest kept.
//
// The collection is looked at first (PROPFIND, Depth 0): it must be an address book. When it
// offers sync tokens (RFC 6578) the members that changed since the previous token are listed with
// a sync-collection REPORT (a server that no longer knows the token gets a full listing instead);
// otherwise every member is listed with PROPFIND, Depth 1, and their ETags compared with the
// previous pull's. Only cards that are new or whose ETag changed are then fetched, in batches, with
// an addressbook-multiget REPORT (RFC 6352). Redirects are followed to the same scheme, host and
// port only, at most kMaxRedirects in a row. Only the collection's own members are taken: every
// href of a listing or of the cards fetched must be the collection itself or lie one segment
// below it, as PlaceInCollection places it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "carddav/dav_url.h"
#include "carddav/http_transport.h"
#include "carddav/multistatus.h"

namespace carddav {

inline constexpr int kMaxRedirects = 5;
// Most sync-collection REPORTs one pull sends: a list of changes that the server truncates (507
// on the collection) is continued with the new token at most so often.
inline constexpr int kMaxSyncRounds = 1000;
// Cards asked for in one addressbook-multiget (an answer too large for the transport is asked for
// again in halves).
inline constexpr size_t kMultigetBatch = 100;
// Most cards one collection may hold, and most bytes their vCards may take together: the cap of a
// vCard file (1 GiB, room for well over 2,000,000 cards) and twice as many cards as that holds.
inline constexpr size_t kMaxCards = 4000000;
inline constexpr size_t kMaxCardBytes = size_t{1} << 30;
// The limits of one answer about the collection's members (a listing, a list of changes, a
// multiget), as large as those totals allow: kMaxCards members listed at up to 500 bytes and 32 tags
// each, or every card's vCard text in one answer with room for its markup; responses for every card
// and as many removals. The body's cap stays under 2 GiB, the most the XML reader takes in one
// piece. (A look at one URL keeps the small default limits.)
inline constexpr MultistatusLimits kMemberAnswerLimits{
    .max_bytes = size_t{2000} << 20, .max_markup = kMaxCards * 32, .max_resources = 2 * kMaxCards};
static_assert(kMemberAnswerLimits.max_bytes >= kMaxCards * 500 &&
              kMemberAnswerLimits.max_bytes > kMaxCardBytes + (size_t{512} << 20) &&
              kMemberAnswerLimits.max_bytes < (size_t{1} << 31));

// One card as the last pull left it.
struct Card {
  std::string href;  // as the server names it
  std::string etag;  // empty when the server gave none
  std::string data;  // the vCard text
};

// What a pull leaves for the next one: the collection's sync token (empty when it offers none)
// and its cards, by ComparablePath of their resolved href.
struct CollectionState {
  std::string sync_token;
  std::map<std::string, Card> cards;
};

// The outcome of a pull.
struct PullResult {
  CollectionState state;         // every card the collection holds now, with the new token
  DavUrl collection;             // where the collection was found (after redirects)
  std::string display_name;      // the collection's name, or empty
  bool used_sync_token = false;  // the changes were asked for with the previous token
  bool token_refused = false;    // the server no longer knew the previous token: full listing
  int listed = 0;                // members the listing named as new or changed (or all, without tokens)
  int fetched = 0;               // cards fetched
  int removed = 0;               // cards of the previous state that are gone
  int unchanged = 0;             // cards kept from the previous state without fetching them
  int requests = 0;              // requests sent, redirects included
};

// Why a pull failed.
struct PullError {
  // Names the URL (without credentials), the HTTP status and reason when there was an answer,
  // and what is wrong: "https://host/book/: the server answered 404 Not Found: nothing is there".
  std::string message;
  int http_status = 0;  // the answer's status when an answer was refused, else 0
};

// An address book as a look at it (PROPFIND, Depth 0) showed it.
struct AddressBook {
  DavUrl url;                // where it answered (after redirects)
  std::string display_name;  // its DAV:displayname, or empty
  bool offers_sync = false;  // it offers sync tokens (RFC 6578)
};

// How far a pull has come, for a display of its progress.
struct PullProgress {
  enum class Step { kListing, kFetching };
  Step step = Step::kListing;
  int fetched = 0;   // cards fetched so far (kFetching)
  int to_fetch = 0;  // cards the listing named to be fetched (kFetching)
};
// Told when a step begins and after each batch of cards; none when empty.
using PullProgressReport = std::function<void(const PullProgress&)>;

// Pulls the address book at url through transport, starting from previous (an empty state for a
// first pull; its cards whose keys lie outside the collection are not kept on). nullopt with
// *error when the collection cannot be reached or read, is not an address book, an answer is
// malformed or over a limit, names an href outside the collection (the message names the href),
// the list of changes is still truncated after kMaxSyncRounds REPORTs, or a redirect leads to
// another origin.
std::optional<PullResult> PullCollection(HttpTransport& transport, const DavUrl& url,
                                         const CollectionState& previous, PullError* error);

// Pulls book, already looked at (FindAddressBooks), as PullCollection does after its look: the
// requests counted in the result start at requests_before. progress, when set, is told how far
// the pull has come.
std::optional<PullResult> PullAddressBook(HttpTransport& transport, const AddressBook& book,
                                          const CollectionState& previous, int requests_before,
                                          const PullProgressReport& progress, PullError* error);

}  // namespace carddav
