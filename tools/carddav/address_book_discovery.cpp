// Finding the address books: a look at the URL, the home set by its principal or the well-known
// URL, and a listing of each home set.
#include "carddav/address_book_discovery.h"

#include <map>
#include <set>
#include <utility>

#include "carddav/dav_exchange.h"
#include "carddav/multistatus.h"

namespace carddav {
namespace {

constexpr char kWellKnown[] = "/.well-known/carddav";

std::string LookBody() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<d:propfind xmlns:d=\"DAV:\" "
         "xmlns:card=\"urn:ietf:params:xml:ns:carddav\"><d:prop><d:resourcetype/>"
         "<d:displayname/><d:sync-token/><d:supported-report-set/><d:current-user-principal/>"
         "<card:addressbook-home-set/></d:prop></d:propfind>\n";
}

std::string ListingBody() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:displayname/></d:prop></d:propfind>\n";
}

// What a look at one URL showed.
struct Look {
  DavUrl url;                         // where it answered
  std::optional<DavResource> itself;  // none when the answer was no multistatus describing it
};

// The address book a resource describes at url.
AddressBook BookOf(const DavUrl& url, const DavResource& resource) {
  return AddressBook{url, resource.display_name.value_or(""),
                     resource.reports_sync_collection || resource.sync_token.has_value()};
}

class Finder {
 public:
  Finder(HttpTransport& transport, PullError* error) : transport_(transport), error_(error) {}

  std::optional<FoundAddressBooks> Run(const DavUrl& start) {
    const bool root = start.path == "/";
    std::optional<Look> first = LookAt(start, /*soft=*/root);
    if (!first) return std::nullopt;
    if (first->itself && first->itself->address_book) {
      found_.books.push_back(BookOf(first->url, *first->itself));
      return std::move(found_);
    }
    found_.discovered = true;
    std::vector<DavUrl> homes;
    if (!HomeSetsOf(*first, &homes)) return std::nullopt;
    if (homes.empty() && ComparablePath(first->url.path) != kWellKnown &&
        ComparablePath(start.path) != kWellKnown) {
      DavUrl well_known = start;
      well_known.path = kWellKnown;
      well_known.query.clear();
      std::optional<Look> known = LookAt(well_known, /*soft=*/true);
      if (!known) return std::nullopt;
      if (known->itself && known->itself->address_book) {
        found_.books.push_back(BookOf(known->url, *known->itself));
        return std::move(found_);
      }
      if (!HomeSetsOf(*known, &homes)) return std::nullopt;
    }
    if (homes.empty() && first->itself && first->itself->collection) homes.push_back(first->url);

    std::vector<DavUrl> books;
    std::set<std::string> listed;
    for (const DavUrl& home : homes) {
      if (!listed.insert(ComparablePath(home.path)).second) continue;
      if (!ListHomeSet(home, &books)) return std::nullopt;
    }
    if (books.size() == 1) {
      // The one found is looked at itself: where it answers, and whether it offers sync tokens.
      std::optional<Look> book = LookAt(books[0], /*soft=*/false);
      if (!book) return std::nullopt;
      if (book->itself && book->itself->address_book)
        found_.books.push_back(BookOf(book->url, *book->itself));
      return std::move(found_);
    }
    for (const DavUrl& url : books) found_.books.push_back(AddressBook{url, names_[url.Text()], false});
    return std::move(found_);
  }

 private:
  std::nullopt_t Refuse(const DavUrl& url, const std::string& what) {
    error_->message = url.Text() + ": " + what;
    error_->http_status = 0;
    return std::nullopt;
  }

  // reference (an href in the answer from base) resolved, on base's origin; nullopt with *error
  // otherwise, what naming what the server names.
  std::optional<DavUrl> Resolve(const DavUrl& base, const std::string& reference, const std::string& what) {
    std::string why;
    std::optional<DavUrl> resolved = ResolveReference(base, reference, &why);
    if (!resolved) return Refuse(base, "the server names " + what + " that cannot be used: " + why);
    if (!SameOrigin(base, *resolved)) {
      return Refuse(base, "the server names " + what + " on another scheme, host or port, " +
                              resolved->Text() + "; it is not followed (pull from that URL if you trust it)");
    }
    return resolved;
  }

  // PROPFIND, Depth 0, of url. An answer that asks for a login, or that tells of a busy or failing
  // server, always ends the search; any other answer that is not a multistatus does too unless
  // soft, when it is only noted (the look then shows nothing).
  std::optional<Look> LookAt(const DavUrl& url, bool soft) {
    std::optional<DavAnswer> answer = SendFollowingRedirects(transport_, "PROPFIND", url, "0", LookBody(),
                                                             &found_.requests, error_, nullptr);
    if (!answer) return std::nullopt;
    const HttpResponse& response = answer->response;
    std::string noted = url.Text();
    if (ComparablePath(answer->url.path) != ComparablePath(url.path))
      noted += " (redirected to " + answer->url.Text() + ")";
    Look look{answer->url, std::nullopt};
    if (response.status != 207) {
      const bool fatal = response.status == 401 || response.status == 407 || response.status == 429 ||
                         response.status >= 500;
      if (fatal || !soft) return RefuseAnswer(answer->url, response, "cannot look at the collection", error_);
      noted +=
          ": " + std::to_string(response.status) + (response.reason.empty() ? "" : " " + response.reason);
      found_.looked_at.push_back(noted);
      return look;
    }
    found_.looked_at.push_back(noted);
    platform::Result<Multistatus> multistatus = ParseMultistatus(response.body);
    if (!multistatus) {
      return Refuse(answer->url, "cannot look at the collection: " + platform::Describe(multistatus.error()));
    }
    for (DavResource& resource : multistatus->resources) {
      std::optional<DavUrl> at = Resolve(answer->url, resource.href, "a resource");
      if (!at) return std::nullopt;
      if (ComparablePath(at->path) == ComparablePath(answer->url.path)) look.itself = std::move(resource);
    }
    if (!look.itself && multistatus->resources.size() == 1)
      look.itself = std::move(multistatus->resources[0]);
    return look;
  }

  // The home sets a look names, or those of the principal it names (looked at in turn); false
  // with *error when an href cannot be followed or the principal cannot be looked at.
  bool HomeSetsOf(const Look& look, std::vector<DavUrl>* homes) {
    if (!look.itself) return true;
    const DavResource& resource = *look.itself;
    for (const std::string& href : resource.address_book_home_set) {
      std::optional<DavUrl> home = Resolve(look.url, href, "its address-book home set");
      if (!home) return false;
      homes->push_back(std::move(*home));
    }
    if (!homes->empty() || !resource.current_user_principal) return true;
    std::optional<DavUrl> principal =
        Resolve(look.url, *resource.current_user_principal, "the user's principal");
    if (!principal) return false;
    if (ComparablePath(principal->path) == ComparablePath(look.url.path)) return true;  // looked at already
    std::optional<Look> of_principal = LookAt(*principal, /*soft=*/false);
    if (!of_principal) return false;
    if (!of_principal->itself) return true;
    for (const std::string& href : of_principal->itself->address_book_home_set) {
      std::optional<DavUrl> home = Resolve(of_principal->url, href, "its address-book home set");
      if (!home) return false;
      homes->push_back(std::move(*home));
    }
    return true;
  }

  // PROPFIND, Depth 1, of a home set: the address books in it, added to *books (each once).
  bool ListHomeSet(const DavUrl& home, std::vector<DavUrl>* books) {
    std::optional<DavAnswer> answer = SendFollowingRedirects(transport_, "PROPFIND", home, "1", ListingBody(),
                                                             &found_.requests, error_, nullptr);
    if (!answer) return false;
    found_.looked_at.push_back(home.Text());
    if (answer->response.status != 207) {
      RefuseAnswer(answer->url, answer->response, "cannot list the address books", error_);
      return false;
    }
    const platform::Result<Multistatus> multistatus = ParseMultistatus(answer->response.body);
    if (!multistatus) {
      Refuse(answer->url, "cannot list the address books: " + platform::Describe(multistatus.error()));
      return false;
    }
    for (const DavResource& resource : multistatus->resources) {
      if (!resource.address_book) continue;
      std::optional<DavUrl> book = Resolve(answer->url, resource.href, "an address book");
      if (!book) return false;
      if (!seen_.insert(ComparablePath(book->path)).second) continue;
      names_[book->Text()] = resource.display_name.value_or("");
      books->push_back(std::move(*book));
    }
    return true;
  }

  HttpTransport& transport_;
  PullError* error_;
  FoundAddressBooks found_;
  std::set<std::string> seen_;                // ComparablePath of the address books found
  std::map<std::string, std::string> names_;  // their display names, by URL
};

}  // namespace

std::optional<FoundAddressBooks> FindAddressBooks(HttpTransport& transport, const DavUrl& url,
                                                  PullError* error) {
  Finder finder(transport, error);
  return finder.Run(url);
}

}  // namespace carddav
