// Pulling a CardDAV address book: the requests, the redirect rule and the bookkeeping of changes.
#include "carddav/collection_sync.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "carddav/dav_exchange.h"
#include "carddav/multistatus.h"
#include "contact_import/source_file.h"
#include "platform/error.h"

namespace carddav {

static_assert(kMaxCardBytes == tools::kMaxSourceFileBytes, "a pull's cards are held to a vCard file's cap");

namespace {

constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

std::string CollectionPropfindBody() {
  return std::string(kXmlDeclaration) +
         "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:displayname/><d:sync-token/>"
         "<d:supported-report-set/></d:prop></d:propfind>\n";
}

std::string MembersPropfindBody() {
  return std::string(kXmlDeclaration) +
         "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getetag/></d:prop></d:propfind>\n";
}

// An empty token asks for everything, a set one for what changed since it was given out. The token
// is the server's own text and may hold characters XML reserves, hence the escaping.
std::string SyncCollectionBody(const std::string& token) {
  return std::string(kXmlDeclaration) + "<d:sync-collection xmlns:d=\"DAV:\">" +
         (token.empty() ? std::string("<d:sync-token/>")
                        : "<d:sync-token>" + XmlEscaped(token) + "</d:sync-token>") +
         "<d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>\n";
}

std::string MultigetBody(const std::vector<std::string>& hrefs) {
  std::string body =
      std::string(kXmlDeclaration) +
      "<card:addressbook-multiget xmlns:d=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\">"
      "<d:prop><d:getetag/><card:address-data/></d:prop>";
  // The hrefs go back as the server spelled them, not as keys. An unescaped ampersand in one would
  // break the request's XML.
  for (const std::string& href : hrefs) body += "<d:href>" + XmlEscaped(href) + "</d:href>";
  return body + "</card:addressbook-multiget>\n";
}

// Whether key (as PathPlacement's normalized form) names a member directly inside the collection
// whose key is collection.
bool IsMemberKey(std::string_view collection, std::string_view key) {
  const size_t start = collection.size() == 1 ? 1 : collection.size() + 1;  // where the name begins
  if (key.size() <= start || !key.starts_with(collection) || key[start - 1] != '/') return false;
  const std::string_view name = key.substr(start);
  return name.find('/') == std::string_view::npos && name != "." && name != "..";
}

// A member to fetch: its key, the href to ask for, and the ETag the listing gave.
struct Wanted {
  // Made by KeyOf. ListChanges empties it to mark an entry as dropped without shifting the entries
  // behind it.
  std::string key;
  std::string href;
  std::string etag;
};

class Puller {
 public:
  Puller(HttpTransport& transport, const DavUrl& url, const CollectionState& previous,
         const PullProgressReport& progress, PullError* error)
      : transport_(transport), previous_(previous), progress_(progress), error_(error) {
    result_.collection = url;
  }

  // Looks at the collection first: it must be an address book.
  std::optional<PullResult> Run() {
    bool offers_sync = false;
    if (!InspectCollection(&offers_sync)) return std::nullopt;
    return Pull(offers_sync);
  }

  // Pulls book, looked at before by someone else.
  std::optional<PullResult> Run(const AddressBook& book, int requests_before) {
    result_.display_name = book.display_name;
    result_.requests = requests_before;
    return Pull(book.offers_sync);
  }

 private:
  std::optional<PullResult> Pull(bool offers_sync) {
    Report({PullProgress::Step::kListing, 0, 0});
    std::vector<Wanted> wanted;
    std::set<std::string> gone;  // keys of members the server says are removed
    bool complete = false;       // the listing named every member, not only the changes
    if (offers_sync) {
      if (!ListChanges(&wanted, &gone, &complete)) return std::nullopt;
    } else {
      if (!ListMembers(&wanted)) return std::nullopt;
      complete = true;
    }
    result_.listed = static_cast<int>(wanted.size());

    // Start from the previous cards, less those that are gone (and any that an earlier pull kept
    // from outside the collection).
    std::set<std::string> listed;
    for (const Wanted& member : wanted) listed.insert(member.key);
    const PathPlacement collection = PlaceInCollection(result_.collection.path, result_.collection.path);
    for (const auto& [key, card] : previous_.cards) {
      const bool removed = gone.count(key) != 0 || (complete && listed.count(key) == 0) ||
                           !IsMemberKey(collection.normalized, key);
      if (removed) {
        ++result_.removed;
      } else {
        result_.state.cards.emplace(key, card);
      }
    }
    // Fetch what is new or changed; a listed member whose ETag is the one kept needs no fetch.
    std::vector<Wanted> to_fetch;
    for (Wanted& member : wanted) {
      const auto kept = result_.state.cards.find(member.key);
      if (kept != result_.state.cards.end() && !member.etag.empty() && kept->second.etag == member.etag)
        continue;
      to_fetch.push_back(std::move(member));
    }
    Report({PullProgress::Step::kFetching, 0, static_cast<int>(to_fetch.size())});
    if (!Fetch(to_fetch)) return std::nullopt;
    for (const auto& [key, card] : result_.state.cards) {
      (void)card;
      if (previous_.cards.count(key) != 0 && fetched_keys_.count(key) == 0) ++result_.unchanged;
    }
    if (result_.state.cards.size() > kMaxCards) {
      return Refuse(result_.collection,
                    "the collection holds more than " + std::to_string(kMaxCards) + " cards");
    }
    return std::move(result_);
  }

  void Report(const PullProgress& progress) const {
    if (progress_) progress_(progress);
  }

  // The nullopt_t result lets functions that return an optional fail in one statement; those that
  // return bool call this and then return false. status stays 0 where no HTTP status is to blame,
  // as for a failed send or a malformed body.
  std::nullopt_t Refuse(const DavUrl& url, const std::string& what, int status = 0) {
    error_->message = url.Text() + ": " + what;
    error_->http_status = status;
    return std::nullopt;
  }

  std::nullopt_t RefuseAnswer(const DavUrl& url, const HttpResponse& response, const std::string& what) {
    return carddav::RefuseAnswer(url, response, what, error_);
  }

  // Sends method to url with depth and body, following redirects to the same origin. When
  // moves_collection, the collection's URL becomes the one the redirects lead to. An answer about
  // the members may be as large as kMemberAnswerLimits allows, any other takes the transport's limit.
  std::optional<HttpResponse> Exchange(const std::string& method, const DavUrl& url, const char* depth,
                                       const std::string& body, bool moves_collection,
                                       bool about_members = true) {
    std::optional<DavAnswer> answer =
        SendFollowingRedirects(transport_, method, url, depth, body, &result_.requests, error_,
                               &last_too_large_, about_members ? kMemberAnswerLimits.max_bytes : 0);
    if (!answer) return std::nullopt;
    if (moves_collection) result_.collection = answer->url;
    return std::move(answer->response);
  }

  // The multistatus of a 207 answer read within limits, or nullopt with an error for any other answer.
  std::optional<Multistatus> ReadMultistatus(const HttpResponse& response, const std::string& what,
                                             const MultistatusLimits& limits = kMemberAnswerLimits) {
    if (response.status != 207) return RefuseAnswer(result_.collection, response, what);
    platform::Result<Multistatus> multistatus = ParseMultistatus(response.body, limits);
    if (!multistatus)
      return Refuse(result_.collection, what + ": " + platform::Describe(multistatus.error()));
    return std::move(*multistatus);
  }

  // href in an answer resolved against the collection, on its origin (nullopt once refused).
  std::optional<DavUrl> Resolved(const std::string& href) {
    std::string why;
    std::optional<DavUrl> resolved = ResolveReference(result_.collection, href, &why);
    if (!resolved)
      return Refuse(result_.collection, "the server names a resource that cannot be used: " + why);
    if (!SameOrigin(result_.collection, *resolved)) {
      return Refuse(result_.collection, "the server names a member on another host: " + resolved->Text());
    }
    return resolved;
  }

  // The key of an href that a listing or a fetch names, when it is a member directly inside the
  // collection or (*itself then set) the collection itself; anything else is refused, naming the
  // href as the server wrote it.
  std::optional<std::string> MemberKeyOf(const std::string& href, bool* itself) {
    const std::optional<DavUrl> resolved = Resolved(href);
    if (!resolved) return std::nullopt;
    const PathPlacement placed = PlaceInCollection(result_.collection.path, resolved->path);
    switch (placed.placement) {
      case Placement::kItself:
      case Placement::kMember:
        *itself = placed.placement == Placement::kItself;
        return placed.normalized;
      case Placement::kEncodedSlash:
        return Refuse(result_.collection, "the server names \"" + href +
                                              "\", whose name holds an encoded slash (%2F) that servers "
                                              "read as one segment or as two; nothing is taken from an "
                                              "answer that names one");
      case Placement::kOutside:
        break;
    }
    return Refuse(result_.collection, "the server names \"" + href + "\" (" + placed.normalized +
                                          "), which is not a member directly inside the address book; "
                                          "nothing is taken from an answer that names one");
  }

  // PROPFIND, Depth 0: the collection is an address book; whether it offers sync tokens.
  bool InspectCollection(bool* offers_sync) {
    const std::optional<HttpResponse> response =
        Exchange("PROPFIND", result_.collection, "0", CollectionPropfindBody(), true, false);
    if (!response) return false;
    const std::optional<Multistatus> multistatus =
        ReadMultistatus(*response, "cannot look at the collection", MultistatusLimits{});
    if (!multistatus) return false;
    const DavResource* itself = nullptr;
    for (const DavResource& resource : multistatus->resources) {
      const std::optional<DavUrl> at = Resolved(resource.href);
      if (!at) return false;
      if (PlaceInCollection(result_.collection.path, at->path).placement == Placement::kItself)
        itself = &resource;
    }
    if (itself == nullptr && multistatus->resources.size() == 1) itself = &multistatus->resources[0];
    if (itself == nullptr) {
      Refuse(result_.collection, "the server's answer does not describe the collection");
      return false;
    }
    if (!itself->address_book) {
      Refuse(result_.collection, std::string(itself->collection ? "this collection" : "this resource") +
                                     " is not a CardDAV address book; give the URL of an address book");
      return false;
    }
    result_.display_name = itself->display_name.value_or("");
    *offers_sync = itself->reports_sync_collection || itself->sync_token.has_value();
    return true;
  }

  // sync-collection REPORTs from the previous token (or from none): the changed members in
  // *wanted, the removed ones in *gone; *complete when the listing started from no token.
  bool ListChanges(std::vector<Wanted>* wanted, std::set<std::string>* gone, bool* complete) {
    std::string token = previous_.sync_token;
    result_.used_sync_token = !token.empty();
    *complete = token.empty();
    std::map<std::string, size_t> at;  // key -> index in *wanted
    for (int round = 1;; ++round) {
      const std::optional<HttpResponse> response =
          Exchange("REPORT", result_.collection, "0", SyncCollectionBody(token), false);
      if (!response) return false;
      if (!token.empty() && (response->status == 403 || response->status == 409 || response->status == 400) &&
          DavErrorCondition(response->body) == "valid-sync-token") {
        // The server has forgotten the token: list everything again, and take what is not listed
        // as removed.
        result_.token_refused = true;
        token.clear();
        *complete = true;
        wanted->clear();
        gone->clear();
        at.clear();
        continue;
      }
      const std::optional<Multistatus> multistatus = ReadMultistatus(*response, "cannot list the changes");
      if (!multistatus) return false;
      if (!multistatus->sync_token || multistatus->sync_token->empty()) {
        Refuse(result_.collection, "the server's list of changes carries no sync token");
        return false;
      }
      bool truncated = false;
      for (const DavResource& resource : multistatus->resources) {
        bool itself = false;
        const std::optional<std::string> key = MemberKeyOf(resource.href, &itself);
        if (!key) return false;
        if (itself) {
          truncated = truncated || resource.status == 507;
          continue;
        }
        if (resource.status == 404) {
          gone->insert(*key);
          const auto listed = at.find(*key);
          if (listed != at.end()) (*wanted)[listed->second].key.clear();  // added, then removed
          continue;
        }
        if (resource.status != 0 && (resource.status < 200 || resource.status >= 300)) continue;
        if (resource.collection) continue;
        gone->erase(*key);
        const auto listed = at.find(*key);
        Wanted member{*key, resource.href, resource.etag.value_or("")};
        if (listed != at.end()) {
          (*wanted)[listed->second] = std::move(member);
        } else {
          at.emplace(*key, wanted->size());
          wanted->push_back(std::move(member));
        }
        if (wanted->size() > kMaxCards) {
          Refuse(result_.collection,
                 "the collection lists more than " + std::to_string(kMaxCards) + " cards");
          return false;
        }
      }
      const bool moved = *multistatus->sync_token != token;
      token = *multistatus->sync_token;
      if (!truncated) break;
      if (!moved) {
        Refuse(result_.collection, "the server truncates its list of changes without moving its sync token");
        return false;
      }
      if (round == kMaxSyncRounds) {
        Refuse(result_.collection, "the server's list of changes is still truncated (507) after " +
                                       std::to_string(kMaxSyncRounds) +
                                       " sync rounds, the most one pull takes");
        return false;
      }
    }
    std::erase_if(*wanted, [](const Wanted& member) { return member.key.empty(); });
    result_.state.sync_token = token;
    return true;
  }

  // PROPFIND, Depth 1: every member with its ETag.
  bool ListMembers(std::vector<Wanted>* wanted) {
    const std::optional<HttpResponse> response =
        Exchange("PROPFIND", result_.collection, "1", MembersPropfindBody(), false);
    if (!response) return false;
    const std::optional<Multistatus> multistatus = ReadMultistatus(*response, "cannot list the cards");
    if (!multistatus) return false;
    std::set<std::string> seen;
    for (const DavResource& resource : multistatus->resources) {
      bool itself = false;
      const std::optional<std::string> key = MemberKeyOf(resource.href, &itself);
      if (!key) return false;
      if (itself || resource.collection || resource.status == 404) continue;
      if (!seen.insert(*key).second) continue;
      wanted->push_back(Wanted{*key, resource.href, resource.etag.value_or("")});
      if (wanted->size() > kMaxCards) {
        Refuse(result_.collection, "the collection lists more than " + std::to_string(kMaxCards) + " cards");
        return false;
      }
    }
    return true;
  }

  // addressbook-multiget of members, in batches; each card fetched replaces the one kept.
  bool Fetch(const std::vector<Wanted>& members) {
    // Ranges still to ask for, last first; one whose answer is too large is split in halves.
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t begin = 0; begin < members.size(); begin += kMultigetBatch) {
      ranges.emplace_back(begin, std::min(members.size(), begin + kMultigetBatch));
    }
    std::reverse(ranges.begin(), ranges.end());
    while (!ranges.empty()) {
      const auto [begin, end] = ranges.back();
      ranges.pop_back();
      std::vector<std::string> hrefs;
      std::map<std::string, const Wanted*> batch;
      for (size_t i = begin; i < end; ++i) {
        hrefs.push_back(members[i].href);
        batch.emplace(members[i].key, &members[i]);
      }
      last_too_large_ = false;
      const std::optional<HttpResponse> response =
          Exchange("REPORT", result_.collection, "1", MultigetBody(hrefs), false);
      if (!response) {
        if (last_too_large_ && end - begin > 1) {
          const size_t middle = begin + (end - begin) / 2;
          ranges.emplace_back(middle, end);
          ranges.emplace_back(begin, middle);
          continue;
        }
        return false;
      }
      const std::optional<Multistatus> multistatus = ReadMultistatus(*response, "cannot fetch the cards");
      if (!multistatus) return false;
      std::set<std::string> answered;
      for (const DavResource& resource : multistatus->resources) {
        bool itself = false;
        const std::optional<std::string> key = MemberKeyOf(resource.href, &itself);
        if (!key) return false;
        const auto asked = batch.find(*key);
        if (asked == batch.end()) continue;  // not asked for: left alone
        answered.insert(*key);
        if (resource.status == 404) {
          // Removed between the listing and the fetch.
          if (result_.state.cards.erase(*key) != 0) ++result_.removed;
          continue;
        }
        if (!resource.address_data) {
          Refuse(result_.collection, "the server gave no vCard for " + asked->second->href);
          return false;
        }
        card_bytes_ += resource.address_data->size();
        if (card_bytes_ > kMaxCardBytes) {
          Refuse(result_.collection,
                 "the collection's cards take more than " + platform::SizeText(kMaxCardBytes));
          return false;
        }
        Card card{asked->second->href, resource.etag.value_or(asked->second->etag), *resource.address_data};
        result_.state.cards.insert_or_assign(*key, std::move(card));
        fetched_keys_.insert(*key);
        ++result_.fetched;
      }
      Report({PullProgress::Step::kFetching, static_cast<int>(fetched_keys_.size()),
              static_cast<int>(members.size())});
      for (const auto& [key, member] : batch) {
        if (answered.count(key) == 0) {
          Refuse(result_.collection, "the server did not answer for the card " + member->href);
          return false;
        }
      }
    }
    return true;
  }

  HttpTransport& transport_;
  const CollectionState& previous_;
  const PullProgressReport& progress_;
  PullError* error_;
  PullResult result_;
  std::set<std::string> fetched_keys_;
  size_t card_bytes_ = 0;
  bool last_too_large_ = false;
};

}  // namespace

std::optional<PullResult> PullCollection(HttpTransport& transport, const DavUrl& url,
                                         const CollectionState& previous, PullError* error) {
  const PullProgressReport none;
  Puller puller(transport, url, previous, none, error);
  return puller.Run();
}

std::optional<PullResult> PullAddressBook(HttpTransport& transport, const AddressBook& book,
                                          const CollectionState& previous, int requests_before,
                                          const PullProgressReport& progress, PullError* error) {
  Puller puller(transport, book.url, previous, progress, error);
  return puller.Run(book, requests_before);
}

}  // namespace carddav
