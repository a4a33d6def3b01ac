// The XML property-list reader as it was before the pull parser (pugixml's DOM), the oracle of the
// differential tests of platform::ParseXmlPropertyList.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/plist/plist_value.h"

namespace testing_support {

// The earlier reader, unchanged: the same contract as platform::ParseXmlPropertyList.
std::optional<platform::Value> ParseXmlPropertyListWithPugixml(std::span<const uint8_t> bytes,
                                                               std::string* error = nullptr);

// Whether pugixml, parsing bytes as the earlier reader did, decodes a character reference to a
// character XML does not allow (XmlAllowsCharacter) in character data or an attribute value: one
// that HoldsForbiddenCharacterReference did not find (its skipping of comments, CDATA and
// processing instructions, or its detection of the encoding, took it for something else). The
// earlier reader then read on with the wrong text (a string cut at &#0;, for one); the pull parser
// refuses such a document.
bool PugixmlDecodesForbiddenReference(std::span<const uint8_t> bytes);

// What the pull parser must give for bytes: the earlier reader's value, or a refusal where it
// refuses or where PugixmlDecodesForbiddenReference.
std::optional<platform::Value> ExpectedXmlPropertyList(std::span<const uint8_t> bytes);

}  // namespace testing_support
