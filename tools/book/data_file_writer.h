// The address-book data file as the companion tool writes it: header bytes, payload, safe replacement.
//
// Layout: a 256-byte header (Version, Uncompress and LineSize as big-endian unsigned 32-bit numbers
// at offsets 0, 4 and 8; the SyncTime text at offset 32 ended by a NUL; every other byte zero), then
// the payload. Version and Uncompress say how the payload holds the document and how long the
// document is (common/payload_codec.h), so a reader can decode it and check what it decoded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "book/payload_codec.h"
#include "platform/error.h"

namespace tools {

// The LineSize the tools write unless told otherwise.
inline constexpr uint32_t kDefaultLineSize = 256;
// Longest SyncTime text that the header can hold with its NUL.
inline constexpr size_t kMaxSyncTimeLength = 223;

// The header fields of a data file.
struct DataFileHeader {
  uint32_t version = kPayloadPlain;
  uint32_t uncompress = 0;
  uint32_t line_size = kDefaultLineSize;
  std::string sync_time;
};

// The SyncTime text of a moment, in UTC: "2026-12-22T17:43:09Z".
std::string FormatSyncTime(std::time_t moment);
// The header that the tool writes for payload now: the payload's Version and Uncompress, the given
// LineSize and the current time as SyncTime.
DataFileHeader HeaderForPayload(const EncodedPayload& payload, uint32_t line_size = kDefaultLineSize);

// The bytes of a data file, or the Error (without a path; Describe gives the whole sentence) when
// the filter would refuse it or could not carry its SyncTime: an empty payload (kMalformed) or one
// over the encoding limit, a LineSize outside the usable range, a SyncTime longer than
// kMaxSyncTimeLength (kOutOfRange) or one that cannot reach the PPD unchanged (white space at
// either end, quotes or control bytes: kMalformed).
platform::Result<std::vector<uint8_t>> BuildDataFile(const DataFileHeader& header,
                                                     std::span<const uint8_t> payload);

// Replaces the file at path with bytes: writes a temporary file in the same directory (made with
// mode 0600), flushes it to disk, gives it mode and renames it over path, so a reader sees the old
// file or the whole new one. The Error (the temporary file removed; Describe words it without a
// role) when path names no file, the directory cannot be reached ("reach the directory") or is
// not one, or a step fails: the temporary file's creation in the directory, its write, mode, flush
// or close, the rename over path ("replace"), each with its errno.
platform::Status WriteFileReplacing(const std::string& path, std::span<const uint8_t> bytes,
                                    mode_t mode = 0644);

}  // namespace tools
