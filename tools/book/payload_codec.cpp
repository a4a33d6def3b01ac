// The payload's two Versions: the document as it stands, or compressed into a zlib stream
// (written by libdeflate, read by zlib).
#include "book/payload_codec.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <new>

namespace tools {
namespace {

// The compression level of Version 2 books: libdeflate's level 6 (of 1..12). Measured on books of
// 50,000 contacts (docs/performance.md), it gives 5 % more bytes than zlib's best level in a sixth
// of the time; the higher levels save fewer data lines than their time would cost the sync.
constexpr int kCompressionLevel = 6;

// Owner of a libdeflate compressor.
class Compressor {
 public:
  explicit Compressor(int level) : compressor_(libdeflate_alloc_compressor(level)) {}
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() {
    if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
  }
  libdeflate_compressor* get() const { return compressor_; }

 private:
  libdeflate_compressor* compressor_;
};

// No deflate stream inflates to more than this many times its own length.
constexpr uint64_t kMostInflateRatio = 1032;

// A payload that is not what its header numbers say (Describe gives detail as the sentence).
platform::Error Refused(std::string step, std::string detail) {
  return platform::MakeError(platform::ErrorKind::kMalformed, std::move(step), "", std::move(detail));
}

// A header number or a document length outside what a payload may state.
platform::Error OutOfRange(std::string step, std::string detail) {
  return platform::MakeError(platform::ErrorKind::kOutOfRange, std::move(step), "", std::move(detail));
}

// zlib out of memory at step.
platform::Error OutOfMemory(std::string step) { return platform::SystemError(std::move(step), "", ENOMEM); }

// Owner of an inflate stream: ends it, whatever path the decode takes.
class InflateStream {
 public:
  InflateStream() = default;
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  // Ends the stream when it was started.
  ~InflateStream() {
    if (started_) inflateEnd(&stream_);
  }

  // Starts the stream for a zlib-wrapped input; false when zlib cannot (out of memory).
  bool Start() {
    started_ = inflateInit(&stream_) == Z_OK;
    return started_;
  }
  z_stream& get() { return stream_; }

 private:
  z_stream stream_{};
  bool started_ = false;
};

// What zlib says of a failed inflate, for the user.
std::string InflateMessage(const z_stream& stream, int status) {
  if (stream.msg != nullptr) return stream.msg;
  return "zlib status " + std::to_string(status);
}

// The Version 2 document, inflated into a buffer of exactly uncompress bytes.
platform::Result<std::vector<uint8_t>> Inflate(std::span<const uint8_t> payload, uint32_t uncompress) {
  const std::string stated = "Uncompress " + std::to_string(uncompress);
  if (uncompress == 0) return OutOfRange("decode", stated + ": a compressed book is never empty");
  if (uncompress > kMaxDocumentSize) {
    return OutOfRange("decode", stated + " is more than the " + std::to_string(kMaxDocumentSize) +
                                    " bytes a book may hold");
  }
  if (payload.size() > std::numeric_limits<uInt>::max() ||
      static_cast<uint64_t>(uncompress) > payload.size() * kMostInflateRatio) {
    return OutOfRange("decode", stated + " is more than a compressed payload of " +
                                    std::to_string(payload.size()) + " bytes can hold");
  }

  std::vector<uint8_t> document(uncompress);
  InflateStream inflater;
  if (!inflater.Start()) return OutOfMemory("start to decompress the book");
  z_stream& stream = inflater.get();
  // zlib reads through a non-const pointer but does not write the input.
  stream.next_in = const_cast<Bytef*>(payload.data());
  stream.avail_in = static_cast<uInt>(payload.size());
  stream.next_out = document.data();
  stream.avail_out = uncompress;
  const int status = inflate(&stream, Z_FINISH);

  if (status == Z_STREAM_END) {
    if (stream.total_out != uncompress) {
      return Refused("decode", "the compressed book inflates to " + std::to_string(stream.total_out) +
                                   " bytes, but Uncompress says " + std::to_string(uncompress));
    }
    if (stream.avail_in != 0) {
      return Refused("decode", "the compressed book is followed by " + std::to_string(stream.avail_in) +
                                   " bytes that are not part of it");
    }
    return document;
  }
  if (status == Z_DATA_ERROR || status == Z_NEED_DICT) {
    return Refused("decode", "the book is not a valid zlib stream: " + InflateMessage(stream, status));
  }
  if (status == Z_MEM_ERROR) return OutOfMemory("decompress the book");
  if (stream.avail_out == 0) {
    // The buffer is full and the stream goes on: one more byte tells a longer document from a
    // stream cut off just after its last byte.
    uint8_t probe = 0;
    stream.next_out = &probe;
    stream.avail_out = 1;
    const int more = inflate(&stream, Z_FINISH);
    if (stream.avail_out == 0) {
      return Refused("decode", "the compressed book inflates to more than the " + std::to_string(uncompress) +
                                   " bytes that Uncompress says");
    }
    if (more == Z_DATA_ERROR) {
      return Refused("decode", "the book is not a valid zlib stream: " + InflateMessage(stream, more));
    }
    if (more == Z_STREAM_END) {
      // Only the stream's check value was left to read.
      if (stream.avail_in == 0) return document;
      return Refused("decode", "the compressed book is followed by " + std::to_string(stream.avail_in) +
                                   " bytes that are not part of it");
    }
  }
  return Refused("decode",
                 "the compressed book is cut off after " + std::to_string(payload.size()) + " bytes");
}

}  // namespace

platform::Result<EncodedPayload> EncodePayload(std::span<const uint8_t> document, uint32_t version) {
  if (document.size() > std::numeric_limits<uint32_t>::max()) {
    return OutOfRange("encode", "the book of " + std::to_string(document.size()) +
                                    " bytes is longer than Uncompress can state");
  }
  EncodedPayload encoded;
  encoded.version = version;
  encoded.uncompress = static_cast<uint32_t>(document.size());
  if (version == kPayloadPlain) {
    encoded.bytes.assign(document.begin(), document.end());
    return encoded;
  }
  if (version != kPayloadCompressed) {
    return OutOfRange("encode", "payload Version " + std::to_string(version) + " is unknown (1 or 2)");
  }
  if (document.size() > kMaxDocumentSize) {
    return OutOfRange("encode", "the book of " + std::to_string(document.size()) +
                                    " bytes is longer than the " + std::to_string(kMaxDocumentSize) +
                                    " bytes a compressed book may hold");
  }
  const Compressor compressor(kCompressionLevel);
  if (compressor.get() == nullptr) return OutOfMemory("compress the book");
  // The stream is written into room of the largest size it can take, left as it is (not cleared),
  // and copied out at its own length.
  const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), document.size());
  const std::unique_ptr<uint8_t[]> room(new (std::nothrow) uint8_t[bound]);
  if (room == nullptr) return OutOfMemory("compress the book");
  const size_t length =
      libdeflate_zlib_compress(compressor.get(), document.data(), document.size(), room.get(), bound);
  // The bound is the most any input of that length takes, so 0 (no room) cannot happen.
  if (length == 0) return Refused("encode", "cannot compress the book (no room for the stream)");
  encoded.bytes.assign(room.get(), room.get() + length);
  return encoded;
}

platform::Result<std::vector<uint8_t>> DecodePayload(std::span<const uint8_t> payload, uint32_t version,
                                                     uint32_t uncompress) {
  if (version == kPayloadCompressed) return Inflate(payload, uncompress);
  if (version != kPayloadPlain) {
    return OutOfRange("decode",
                      "payload Version " + std::to_string(version) + " is unknown (this tool reads 1 and 2)");
  }
  if (payload.size() != uncompress) {
    return Refused("decode", "the book holds " + std::to_string(payload.size()) +
                                 " bytes, but Uncompress says " + std::to_string(uncompress));
  }
  return std::vector<uint8_t>(payload.begin(), payload.end());
}

}  // namespace tools
