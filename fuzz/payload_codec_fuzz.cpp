// Fuzz target of the payload decoder: arbitrary payloads under arbitrary Version and Uncompress.
//
// Input: 1 byte choosing the Version (its low two bits: 0..3), 4 bytes of Uncompress (big-endian),
// the payload. A decode that succeeds yields exactly Uncompress bytes, only for Version 1 or 2, and
// a Version 1 document is the payload itself; whatever Version 2 decodes re-encodes to a stream that
// decodes back to the same document. Memory stays bounded by the decoder's own limits (1,032 times
// the payload at most), which libFuzzer's -rss_limit_mb checks.
#include <cstdint>
#include <string>
#include <vector>

#include "book/payload_codec.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint32_t version = data[0] & 3U;
  const uint32_t uncompress = static_cast<uint32_t>(data[1]) << 24 | static_cast<uint32_t>(data[2]) << 16 |
                              static_cast<uint32_t>(data[3]) << 8 | static_cast<uint32_t>(data[4]);
  const std::span<const uint8_t> payload(data + 5, size - 5);

  const platform::Result<std::vector<uint8_t>> document = tools::DecodePayload(payload, version, uncompress);
  if (!document) {
    fuzz_support::Require(document.error().error_number != 0 || !document.error().detail.empty(),
                          "a refused payload gives no reason");
    return 0;
  }
  fuzz_support::Require(version == tools::kPayloadPlain || version == tools::kPayloadCompressed,
                        "a payload of an unknown Version decoded");
  fuzz_support::Require(document->size() == uncompress, "the document is not Uncompress bytes long");
  if (version == tools::kPayloadPlain) {
    fuzz_support::Require(std::vector<uint8_t>(payload.begin(), payload.end()) == *document,
                          "a Version 1 document differs from its payload");
    return 0;
  }
  const platform::Result<tools::EncodedPayload> again =
      tools::EncodePayload(*document, tools::kPayloadCompressed);
  fuzz_support::Require(again.has_value(), "a decoded document does not encode again: " +
                                               (again ? std::string() : platform::Describe(again.error())));
  const platform::Result<std::vector<uint8_t>> back =
      tools::DecodePayload(again->bytes, again->version, again->uncompress);
  fuzz_support::Require(back.has_value() && *back == *document,
                        "the re-encoded document does not decode back");
  return 0;
}
