// The address book's payload: the property-list document as it travels in the data file and the
// PPD, in Version 1 (the document as it stands) or Version 2 (the document compressed into one zlib
// stream).
//
// Beside the payload the data file's header, and after a sync the set's TK?ABVersion and
// TK?ABUncompress keywords, hold two numbers: Version, which of the two forms the payload has, and
// Uncompress, the document's length in bytes. A reader decodes the payload by Version and checks
// the document it gets against Uncompress (docs/payload-format.md).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace tools {

// The payload is the document itself; Uncompress is its length.
inline constexpr uint32_t kPayloadPlain = 1;
// The payload is the document as one zlib stream; Uncompress is the document's length before
// compression.
inline constexpr uint32_t kPayloadCompressed = 2;
// Longest document that a Version 2 payload may hold: the most a reader allocates for one.
inline constexpr uint32_t kMaxDocumentSize = 1U << 30;

// A payload with the two header numbers that describe it.
struct EncodedPayload {
  uint32_t version = kPayloadPlain;
  uint32_t uncompress = 0;
  std::vector<uint8_t> bytes;
};

// The payload of document in the given Version (kPayloadPlain or kPayloadCompressed), or the
// Error (without a path; Describe gives the whole sentence) for another Version, a document longer
// than a 32-bit Uncompress can state, or, for Version 2, a document longer than kMaxDocumentSize
// (kOutOfRange), or the compressor failing (ENOMEM when it cannot be made, else kMalformed).
platform::Result<EncodedPayload> EncodePayload(std::span<const uint8_t> document, uint32_t version);

// The document of a payload of Version version whose header says Uncompress uncompress, or the
// Error (without a path; Describe gives the whole sentence: kOutOfRange for a header number out of
// range, kMalformed for a payload that does not match them, ENOMEM when zlib runs out of memory)
// when the Version is neither 1 nor 2, a Version 1 payload is not
// Uncompress bytes long, or a Version 2 payload is not one whole zlib stream of exactly
// Uncompress bytes followed by nothing (Uncompress 0 or above kMaxDocumentSize, or more than the
// payload can inflate to, is refused before anything is allocated). Never holds more than
// Uncompress bytes of output.
platform::Result<std::vector<uint8_t>> DecodePayload(std::span<const uint8_t> payload, uint32_t version,
                                                     uint32_t uncompress);

}  // namespace tools
