// WebDAV response bodies read with pugixml, whose parser does not recurse and expands no entities.
#include "carddav/multistatus.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <string_view>
#include <utility>

#include "platform/ascii.h"
#include "platform/xml/xml_character_reference.h"

namespace carddav {
namespace {

constexpr char kDav[] = "DAV:";
constexpr char kCardDav[] = "urn:ietf:params:xml:ns:carddav";

// pugixml's defaults: references decoded, line ends normalized as XML says, a DOCTYPE skipped and
// no entity of it expanded.
constexpr unsigned kParseOptions = pugi::parse_default;

// The refusal of a body, its sentence as the user reads it (kMalformed, no path).
platform::Error Unreadable(std::string sentence) {
  return platform::MakeError(platform::ErrorKind::kMalformed, "read", "", std::move(sentence));
}

// The prefix of an element's qualified name ("" when it has none).
std::string_view PrefixOf(pugi::xml_node node) {
  const std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

std::string_view LocalNameOf(pugi::xml_node node) {
  const std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace URI of the element: the xmlns declaration of its prefix on the nearest element
// that makes one. The reader only asks of elements a few levels below the root.
std::string_view NamespaceOf(pugi::xml_node node) {
  const std::string_view prefix = PrefixOf(node);
  std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  for (pugi::xml_node at = node; at && at.type() == pugi::node_element; at = at.parent()) {
    const pugi::xml_attribute declared = at.attribute(attribute.c_str());
    if (declared) return declared.value();
  }
  return {};
}

bool Is(pugi::xml_node node, const char* ns, std::string_view local) {
  return node.type() == pugi::node_element && LocalNameOf(node) == local && NamespaceOf(node) == ns;
}

// The text directly inside node (its text and CDATA children joined), white space at either end
// removed.
std::string TextOf(pugi::xml_node node) {
  std::string text;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return std::string(platform::TrimXmlSpace(text));
}

// TextOf(node) when it is no longer than kMaxMultistatusToken, else the Error naming what.
platform::Result<std::string> ShortText(pugi::xml_node node, const char* what) {
  std::string text = TextOf(node);
  if (text.size() > kMaxMultistatusToken) {
    return Unreadable(std::string("the server's ") + what + " is longer than " +
                      std::to_string(kMaxMultistatusToken) + " bytes");
  }
  return text;
}

bool HoldsChild(pugi::xml_node node, const char* ns, std::string_view local) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (Is(child, ns, local)) return true;
  }
  return false;
}

// Whether a DAV:supported-report-set names DAV:sync-collection.
bool ReportsSyncCollection(pugi::xml_node set) {
  for (pugi::xml_node supported = set.first_child(); supported; supported = supported.next_sibling()) {
    if (!Is(supported, kDav, "supported-report")) continue;
    for (pugi::xml_node report = supported.first_child(); report; report = report.next_sibling()) {
      if (Is(report, kDav, "report") && HoldsChild(report, kDav, "sync-collection")) return true;
    }
  }
  return false;
}

// The hrefs a property holds (DAV:href children, as in current-user-principal and
// addressbook-home-set), at most limit of them, or the Error when one is too long.
platform::Result<std::vector<std::string>> HrefsOf(pugi::xml_node property, size_t limit) {
  std::vector<std::string> hrefs;
  for (pugi::xml_node child = property.first_child(); child && hrefs.size() < limit;
       child = child.next_sibling()) {
    if (!Is(child, kDav, "href")) continue;
    platform::Result<std::string> href = ShortText(child, "href");
    if (!href) return std::move(href).error();
    if (!href->empty()) hrefs.push_back(std::move(*href));
  }
  return hrefs;
}

// Takes the properties of one DAV:prop into resource, or gives the Error of one too long.
platform::Status ReadProperties(pugi::xml_node prop, DavResource* resource) {
  for (pugi::xml_node property = prop.first_child(); property; property = property.next_sibling()) {
    if (property.type() != pugi::node_element) continue;
    if (Is(property, kDav, "getetag")) {
      platform::Result<std::string> etag = ShortText(property, "ETag");
      if (!etag) return std::move(etag).error();
      resource->etag = std::move(*etag);
    } else if (Is(property, kCardDav, "address-data")) {
      resource->address_data = TextOf(property);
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
platform::Result<DavResource> ReadResponse(pugi::xml_node response) {
  DavResource resource;
  bool has_href = false;
  for (pugi::xml_node child = response.first_child(); child; child = child.next_sibling()) {
    if (Is(child, kDav, "href")) {
      // A status response may list several hrefs; the first names the resource.
      if (has_href) continue;
      platform::Result<std::string> href = ShortText(child, "href");
      if (!href) return std::move(href).error();
      resource.href = std::move(*href);
      has_href = true;
    } else if (Is(child, kDav, "status")) {
      resource.status = StatusCode(TextOf(child));
      if (resource.status == 0) return Unreadable("a response's status line cannot be read");
    } else if (Is(child, kDav, "propstat")) {
      pugi::xml_node prop;
      int status = 0;
      for (pugi::xml_node part = child.first_child(); part; part = part.next_sibling()) {
        if (Is(part, kDav, "prop")) prop = part;
        if (Is(part, kDav, "status")) status = StatusCode(TextOf(part));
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
  if (status_line.size() < space + 4) return 0;
  int code = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    const char c = status_line[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  if (status_line.size() > space + 4 && status_line[space + 4] != ' ') return 0;
  return code >= 100 ? code : 0;
}

platform::Result<Multistatus> ParseMultistatus(std::span<const char> body) {
  if (body.size() > kMaxMultistatusBytes) {
    return Unreadable("the server's answer is larger than " + std::to_string(kMaxMultistatusBytes >> 20) +
                      " MiB");
  }
  if (static_cast<size_t>(std::count(body.begin(), body.end(), '<')) > kMaxMultistatusMarkup) {
    return Unreadable("the server's answer holds more than " + std::to_string(kMaxMultistatusMarkup) +
                      " tags");
  }
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  if (platform::HoldsForbiddenCharacterReference(bytes)) {
    return Unreadable("the server's answer is not well-formed XML (a reference to a forbidden character)");
  }
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(body.data(), body.size(), kParseOptions, pugi::encoding_auto);
  if (!parsed) {
    return Unreadable(std::string("the server's answer is not well-formed XML (") + parsed.description() +
                      " at byte " + std::to_string(parsed.offset) + ")");
  }
  const pugi::xml_node root = document.document_element();
  if (!Is(root, kDav, "multistatus")) return Unreadable("the server's answer is no WebDAV multistatus");

  Multistatus multistatus;
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (Is(child, kDav, "response")) {
      if (multistatus.resources.size() >= kMaxMultistatusResources) {
        return Unreadable("the server's answer lists more than " + std::to_string(kMaxMultistatusResources) +
                          " resources");
      }
      platform::Result<DavResource> resource = ReadResponse(child);
      if (!resource) return std::move(resource).error();
      multistatus.resources.push_back(std::move(*resource));
    } else if (Is(child, kDav, "sync-token")) {
      platform::Result<std::string> token = ShortText(child, "sync token");
      if (!token) return std::move(token).error();
      multistatus.sync_token = std::move(*token);
    }
  }
  return multistatus;
}

std::optional<std::string> DavErrorCondition(std::span<const char> body) {
  if (body.size() > kMaxMultistatusBytes || body.empty()) return std::nullopt;
  if (static_cast<size_t>(std::count(body.begin(), body.end(), '<')) > kMaxMultistatusMarkup)
    return std::nullopt;
  pugi::xml_document document;
  if (!document.load_buffer(body.data(), body.size(), kParseOptions, pugi::encoding_auto))
    return std::nullopt;
  const pugi::xml_node root = document.document_element();
  if (!Is(root, kDav, "error")) return std::nullopt;
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    // A name such as "e:" has no local part, so it names no condition.
    const std::string_view condition = LocalNameOf(child);
    if (condition.empty()) return std::nullopt;
    return std::string(condition);
  }
  return std::nullopt;
}

}  // namespace carddav
