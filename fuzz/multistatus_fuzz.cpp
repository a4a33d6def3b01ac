// Fuzz target of the WebDAV response reader: arbitrary bytes as a multistatus and as a DAV:error.
//
// A body is either refused with a reason or read into resources that each name an href without
// white space at either end, no longer than the reader's limit, as are ETags, tokens and display
// names; a status is 0 or a three-digit code; the count of resources stays within its limit.
// Reading never recurses, so deep nesting must not overflow the stack (ASan would tell).
#include <cstdint>
#include <string>

#include "carddav/multistatus.h"
#include "fuzz_support.h"

namespace {

bool Trimmed(const std::string& text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return text.empty() || (!space(text.front()) && !space(text.back()));
}

void CheckShort(const std::optional<std::string>& text, const char* what) {
  if (!text) return;
  fuzz_support::Require(text->size() <= carddav::kMaxMultistatusToken, what, *text);
  fuzz_support::Require(Trimmed(*text), "white space kept at an end", *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const char> body(reinterpret_cast<const char*>(data), size);
  const platform::Result<carddav::Multistatus> read = carddav::ParseMultistatus(body);
  if (!read) {
    const platform::Error& error = read.error();
    fuzz_support::Require(error.kind == platform::ErrorKind::kMalformed && error.path.empty(),
                          "a refusal that is not kMalformed without a path", error.path);
    fuzz_support::Require(!platform::Describe(error).empty(), "a refused body gives no reason");
  } else {
    fuzz_support::Require(read->resources.size() <= carddav::kMaxMultistatusResources, "too many resources");
    CheckShort(read->sync_token, "a sync token over the limit");
    for (const carddav::DavResource& resource : read->resources) {
      fuzz_support::Require(!resource.href.empty(), "a resource without href");
      CheckShort(resource.href, "an href over the limit");
      CheckShort(resource.etag, "an ETag over the limit");
      CheckShort(resource.sync_token, "a sync token over the limit");
      CheckShort(resource.display_name, "a display name over the limit");
      fuzz_support::Require(resource.status == 0 || (resource.status >= 100 && resource.status <= 999),
                            "a status that is no code", resource.href);
      if (resource.address_data)
        fuzz_support::Require(Trimmed(*resource.address_data), "address data untrimmed");
    }
  }
  const std::optional<std::string> condition = carddav::DavErrorCondition(body);
  if (condition) fuzz_support::Require(!condition->empty(), "an empty error condition");
  return 0;
}
