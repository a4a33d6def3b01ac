// Payloads counted and compared without building their entries: what the book-size guard and
// 'faxbook update' need of books far larger than the property-list reader takes.
#pragma once

#include <cstdint>
#include <span>

#include "platform/error.h"

namespace tools {

// The number of elements in the "Entries" array of a payload's top dictionary. An XML payload is
// read as a stream of events, so a payload of any size up to the compressed book's cap is counted
// in little memory; a binary one is read whole (ParsePayload, under its cap). The Error (without a
// path; Describe words it after "the payload") when the bytes are not a property list (XML that is
// not well-formed: kNotPropertyList) or its top is not a dictionary with an "Entries" array
// (kMalformed).
platform::Result<int64_t> CountPayloadEntries(std::span<const uint8_t> payload);

// Whether two payloads hold the same entries in the same order: the same bytes, or, where the bytes
// differ, the same entries as ParsePayload reads them. false when either cannot be read (which a
// payload too large for ParsePayload is): such a book is taken as another one.
bool SamePayloadEntries(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace tools
