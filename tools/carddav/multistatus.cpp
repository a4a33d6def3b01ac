// WebDAV response bodies read with expat (namespaces resolved, no entity expanded) into a small tree.
#include "carddav/multistatus.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "platform/ascii.h"
#include "platform/xml/xml_event_reader.h"

namespace carddav {
namespace {

constexpr char kDav[] = "DAV:";
constexpr char kCardDav[] = "urn:ietf:params:xml:ns:carddav";
// The deepest element of a body that is read; WebDAV answers are a few levels deep.
constexpr size_t kMaxDepth = 256;

// The refusal of a body, its sentence as the user reads it (kMalformed, no path).
platform::Error Unreadable(std::string sentence) {
  return platform::MakeError(platform::ErrorKind::kMalformed, "read", "", std::move(sentence));
}

// One element of a body: its namespace and local name, the text directly inside it (its text and
// CDATA children joined) and its first child and next sibling.
struct Element {
  std::string_view ns;
  std::string_view local;
  std::string text;
  const Element* first_child = nullptr;
  const Element* next_sibling = nullptr;
};

bool Is(const Element* element, const char* ns, std::string_view local) {
  return element != nullptr && element->local == local && element->ns == ns;
}

// A body's elements, built from expat's events (with namespaces) without recursion. When the tree
// has a taker, each child of a DAV:multistatus root is handed to it as soon as it ends, then let
// go with its own children (the root's text is not kept either): the tree then holds the root
// and the one child being read.
class ElementTree : public platform::XmlEventHandler {
 public:
  using Taker = std::function<void(const Element&)>;
  ElementTree() = default;
  explicit ElementTree(Taker taker) : taker_(std::move(taker)) {}

  // The root, or nullptr when the body had no element.
  const Element* Root() const { return elements_.empty() ? nullptr : &elements_.front(); }

  bool StartElement(std::string_view name, const char**) override {
    // With namespaces, expat names an element "URI LOCAL", or "LOCAL" outside every namespace.
    const size_t space = name.rfind(' ');
    Element& element = elements_.emplace_back();
    if (space != std::string_view::npos) {
      element.ns = Intern(name.substr(0, space));
      element.local = Intern(name.substr(space + 1));
    } else {
      element.local = Intern(name);
    }
    if (!open_.empty()) {
      Level& parent = open_.back();
      (parent.last_child == nullptr ? parent.element->first_child : parent.last_child->next_sibling) =
          &element;
      parent.last_child = &element;
    }
    open_.push_back(Level{&element, nullptr});
    return true;
  }

  bool EndElement(std::string_view) override {
    const Element* ended = open_.back().element;
    open_.pop_back();
    if (open_.size() == 1 && Taking()) {
      taker_(*ended);
      // The child and its elements are the last ones made: let them go, and the root's link.
      while (&elements_.back() != ended) elements_.pop_back();
      elements_.pop_back();
      open_.front().element->first_child = nullptr;
      open_.front().last_child = nullptr;
    }
    return true;
  }

  bool Text(std::string_view text) override {
    if (open_.empty() || (open_.size() == 1 && Taking())) return true;
    open_.back().element->text.append(text);
    return true;
  }

 private:
  struct Level {
    Element* element;
    Element* last_child;  // its last child so far
  };

  // Whether the root's children go to the taker.
  bool Taking() const { return taker_ && Is(&elements_.front(), kDav, "multistatus"); }

  std::string_view Intern(std::string_view name) { return *names_.emplace(name).first; }

  Taker taker_;
  std::deque<Element> elements_;  // in document order; a deque keeps their addresses
  std::vector<Level> open_;       // the open elements, innermost last
  std::set<std::string, std::less<>> names_;
};

// Reads body into tree (its taker, when it has one, told of the root's children as they end); the
// Error "the server's answer is not well-formed XML (REASON)" when it cannot be read.
platform::Status ReadTree(std::span<const char> body, ElementTree* tree) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  const platform::XmlReadOptions options{
      .max_depth = kMaxDepth, .max_parser_bytes = 3 * body.size() + (8u << 20), .namespaces = true};
  const platform::XmlReadOutcome outcome = platform::ReadXml(bytes, options, tree);
  std::string reason;
  switch (outcome.refusal) {
    case platform::XmlRefusal::kNone:
    case platform::XmlRefusal::kStopped:
      return platform::Done();
    case platform::XmlRefusal::kForbiddenReference:
      reason = "a reference to a forbidden character";
      break;
    case platform::XmlRefusal::kEntityDeclaration:
      reason = "an entity declaration";
      break;
    case platform::XmlRefusal::kUndeclaredEntity:
      reason = "a reference to an undeclared entity";
      break;
    case platform::XmlRefusal::kTooDeep:
      reason = "nested more than " + std::to_string(kMaxDepth) + " deep";
      break;
    case platform::XmlRefusal::kTooLarge:
      reason = "too much markup for its size";
      break;
    case platform::XmlRefusal::kNotWellFormed:
      reason = outcome.detail;
      break;
  }
  return Unreadable("the server's answer is not well-formed XML (" + reason + ")");
}

// The text directly inside element, white space at either end removed.
std::string TextOf(const Element& element) { return std::string(platform::TrimXmlSpace(element.text)); }

// TextOf(node) when it is no longer than kMaxMultistatusToken, else the Error naming what.
platform::Result<std::string> ShortText(const Element* node, const char* what) {
  std::string text = TextOf(*node);
  if (text.size() > kMaxMultistatusToken) {
    return Unreadable(std::string("the server's ") + what + " is longer than " +
                      std::to_string(kMaxMultistatusToken) + " bytes");
  }
  return text;
}

bool HoldsChild(const Element* node, const char* ns, std::string_view local) {
  for (const Element* child = node->first_child; child; child = child->next_sibling) {
    if (Is(child, ns, local)) return true;
  }
  return false;
}

// Whether a DAV:supported-report-set names DAV:sync-collection.
bool ReportsSyncCollection(const Element* set) {
  for (const Element* supported = set->first_child; supported; supported = supported->next_sibling) {
    if (!Is(supported, kDav, "supported-report")) continue;
    for (const Element* report = supported->first_child; report; report = report->next_sibling) {
      if (Is(report, kDav, "report") && HoldsChild(report, kDav, "sync-collection")) return true;
    }
  }
  return false;
}

// The hrefs a property holds (DAV:href children, as in current-user-principal and
// addressbook-home-set), at most limit of them, or the Error when one is too long.
platform::Result<std::vector<std::string>> HrefsOf(const Element* property, size_t limit) {
  std::vector<std::string> hrefs;
  for (const Element* child = property->first_child; child && hrefs.size() < limit;
       child = child->next_sibling) {
    if (!Is(child, kDav, "href")) continue;
    platform::Result<std::string> href = ShortText(child, "href");
    if (!href) return std::move(href).error();
    if (!href->empty()) hrefs.push_back(std::move(*href));
  }
  return hrefs;
}

// Takes the properties of one DAV:prop into resource, or gives the Error of one too long.
platform::Status ReadProperties(const Element* prop, DavResource* resource) {
  for (const Element* property = prop->first_child; property; property = property->next_sibling) {
    if (Is(property, kDav, "getetag")) {
      platform::Result<std::string> etag = ShortText(property, "ETag");
      if (!etag) return std::move(etag).error();
      resource->etag = std::move(*etag);
    } else if (Is(property, kCardDav, "address-data")) {
      resource->address_data = TextOf(*property);
    } else if (Is(property, kDav, "sync-token")) {
      platform::Result<std::string> token = ShortText(property, "sync token");
      if (!token) return std::move(token).error();
      resource->sync_token = std::move(*token);
    } else if (Is(property, kDav, "displayname")) {
      platform::Result<std::string> name = ShortText(property, "display name");
      if (!name) return std::move(name).error();
      resource->display_name = std::move(*name);
    } else if (Is(property, kDav, "resourcetype")) {
      resource->collection = HoldsChild(property, kDav, "collection");
      resource->address_book = HoldsChild(property, kCardDav, "addressbook");
    } else if (Is(property, kDav, "supported-report-set")) {
      resource->reports_sync_collection = ReportsSyncCollection(property);
    } else if (Is(property, kDav, "current-user-principal")) {
      platform::Result<std::vector<std::string>> hrefs = HrefsOf(property, 1);
      if (!hrefs) return std::move(hrefs).error();
      if (!hrefs->empty()) resource->current_user_principal = std::move(hrefs->front());
    } else if (Is(property, kCardDav, "addressbook-home-set")) {
      platform::Result<std::vector<std::string>> hrefs = HrefsOf(property, kMaxMultistatusHomeSets);
      if (!hrefs) return std::move(hrefs).error();
      resource->address_book_home_set = std::move(*hrefs);
    }
  }
  return platform::Done();
}

// One DAV:response, or the Error that refuses it.
platform::Result<DavResource> ReadResponse(const Element* response) {
  DavResource resource;
  bool has_href = false;
  for (const Element* child = response->first_child; child; child = child->next_sibling) {
    if (Is(child, kDav, "href")) {
      // A status response may list several hrefs; the first names the resource.
      if (has_href) continue;
      platform::Result<std::string> href = ShortText(child, "href");
      if (!href) return std::move(href).error();
      resource.href = std::move(*href);
      has_href = true;
    } else if (Is(child, kDav, "status")) {
      resource.status = StatusCode(TextOf(*child));
      if (resource.status == 0) return Unreadable("a response's status line cannot be read");
    } else if (Is(child, kDav, "propstat")) {
      const Element* prop = nullptr;
      int status = 0;
      for (const Element* part = child->first_child; part; part = part->next_sibling) {
        if (Is(part, kDav, "prop")) prop = part;
        if (Is(part, kDav, "status")) status = StatusCode(TextOf(*part));
      }
      if (prop && status >= 200 && status < 300) {
        platform::Status taken = ReadProperties(prop, &resource);
        if (!taken) return std::move(taken).error();
      }
    }
  }
  if (!has_href || resource.href.empty()) return Unreadable("a response names no resource (no href)");
  return resource;
}

}  // namespace

int StatusCode(const std::string& status_line) {
  // "HTTP/1.1 200 OK": the three digits after the first space.
  const size_t space = status_line.find(' ');
  if (space == std::string::npos || status_line.compare(0, 5, "HTTP/") != 0) return 0;
  // Three characters must follow the space. "HTTP/1.1 200" has its space at 8 and a size of 12,
  // which is just enough, so a line without reason text is read.
  if (status_line.size() < space + 4) return 0;
  int code = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    const char c = status_line[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  // The code must end after three digits: "HTTP/1.1 2000 X" gives 0, not 200.
  if (status_line.size() > space + 4 && status_line[space + 4] != ' ') return 0;
  // Codes below 100, such as 099, also give 0, so 0 can stand for "unreadable" wherever this is
  // called.
  return code >= 100 ? code : 0;
}

platform::Result<Multistatus> ParseMultistatus(std::span<const char> body, const MultistatusLimits& limits) {
  if (body.size() > limits.max_bytes) {
    return Unreadable("the server's answer is larger than " + platform::SizeText(limits.max_bytes));
  }
  if (static_cast<size_t>(std::count(body.begin(), body.end(), '<')) > limits.max_markup) {
    return Unreadable("the server's answer holds more than " + std::to_string(limits.max_markup) + " tags");
  }
  Multistatus multistatus;
  std::optional<platform::Error> refused;  // the first child of the root refused
  ElementTree tree([&](const Element& child) {
    if (refused) return;
    if (Is(&child, kDav, "response")) {
      if (multistatus.resources.size() >= limits.max_resources) {
        refused = Unreadable("the server's answer lists more than " + std::to_string(limits.max_resources) +
                             " resources");
        return;
      }
      platform::Result<DavResource> resource = ReadResponse(&child);
      if (!resource) {
        refused = std::move(resource).error();
        return;
      }
      multistatus.resources.push_back(std::move(*resource));
    } else if (Is(&child, kDav, "sync-token")) {
      platform::Result<std::string> token = ShortText(&child, "sync token");
      if (!token) {
        refused = std::move(token).error();
        return;
      }
      multistatus.sync_token = std::move(*token);
    }
  });
  if (platform::Status read = ReadTree(body, &tree); !read) return std::move(read).error();
  if (!Is(tree.Root(), kDav, "multistatus"))
    return Unreadable("the server's answer is no WebDAV multistatus");
  if (refused) return std::move(*refused);
  return multistatus;
}

std::optional<std::string> DavErrorCondition(std::span<const char> body) {
  if (body.size() > kMaxMultistatusBytes || body.empty()) return std::nullopt;
  if (static_cast<size_t>(std::count(body.begin(), body.end(), '<')) > kMaxMultistatusMarkup)
    return std::nullopt;
  ElementTree tree;
  if (!ReadTree(body, &tree)) return std::nullopt;
  const Element* root = tree.Root();
  if (!Is(root, kDav, "error")) return std::nullopt;
  for (const Element* child = root->first_child; child; child = child->next_sibling) {
    // A name such as "e:" has no local part, so it names no condition.
    const std::string_view condition = child->local;
    if (condition.empty()) return std::nullopt;
    return std::string(condition);
  }
  return std::nullopt;
}

}  // namespace carddav
