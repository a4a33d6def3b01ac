// Tests of the payload's two Versions: round trips checked against python3's zlib, and every way a
// payload and its Version and Uncompress can disagree.
#include "book/payload_codec.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "book/book_document.h"
#include "support/python.h"
#include "support/result_text.h"
#include "support/temp_dir.h"

namespace {

using testing_support::Holds;
using testing_support::Why;

using tools::DecodePayload;
using tools::EncodePayload;
using tools::kPayloadCompressed;
using tools::kPayloadPlain;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A document that compresses as a property list does: repeated markup around varying texts.
std::vector<uint8_t> Document(int entries) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
  for (int i = 0; i < entries; ++i) {
    // The step of 7919 gives each entry its own number, 1000000, 1007919 and so on, so the
    // compressor meets repeated markup but not one identical block.
    text += "\t<dict>\n\t\t<key>Fax</key>\n\t\t<string>+1 555 " + std::to_string(1000000 + i * 7919) +
            "</string>\n\t</dict>\n";
  }
  return Bytes(text + "</array>\n</plist>\n");
}

// Pseudo-random bytes, which do not compress.
std::vector<uint8_t> RandomBytes(size_t n) {
  // The fixed seed yields the same bytes in each run, so a failure can be repeated.
  std::mt19937 generator(7);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

// The Version 2 payload of document, which must encode.
tools::EncodedPayload Compressed(const std::vector<uint8_t>& document) {
  std::string error;
  platform::Result<tools::EncodedPayload> encoded = EncodePayload(document, kPayloadCompressed);
  error = Why(encoded);
  // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot stand in
  // a function that returns one. After a failure the caller gets an empty payload and goes on.
  EXPECT_TRUE(encoded) << error;
  return encoded.value_or(tools::EncodedPayload{});
}

// What DecodePayload says: the document, or "error: REASON".
std::string Decoded(const std::vector<uint8_t>& payload, uint32_t version, uint32_t uncompress) {
  // Folding both outcomes into one string lets a test compare a decoded document or look for a
  // reason with the same call. Refusals are told apart by the "error: " prefix, so a test document
  // should not begin with it.
  std::string error;
  const platform::Result<std::vector<uint8_t>> document = DecodePayload(payload, version, uncompress);
  error = Why(document);
  if (!document) return "error: " + error;
  return std::string(document->begin(), document->end());
}

TEST(PayloadCodec, BothVersionsRoundTripAndVersionTwoIsAZlibStreamOfTheDocument) {
  // One byte, a short list, a long list and bytes that do not compress: the last must survive
  // Version 2 even though deflate gains nothing on it.
  const std::vector<uint8_t> documents[] = {Bytes("x"), Document(1), Document(2000), RandomBytes(5000)};
  testing_support::TempDir dir;
  for (const std::vector<uint8_t>& document : documents) {
    SCOPED_TRACE(document.size());
    const std::string text(document.begin(), document.end());
    std::string error;
    const platform::Result<tools::EncodedPayload> plain = EncodePayload(document, kPayloadPlain);
    error = Why(plain);
    ASSERT_TRUE(plain) << error;
    EXPECT_EQ(plain->version, kPayloadPlain);
    // Uncompress is the document's size in both Versions, also in Version 1 where the payload is
    // the document itself.
    EXPECT_EQ(plain->uncompress, document.size());
    EXPECT_EQ(plain->bytes, document);
    EXPECT_EQ(Decoded(plain->bytes, kPayloadPlain, plain->uncompress), text);

    const tools::EncodedPayload compressed = Compressed(document);
    EXPECT_EQ(compressed.version, kPayloadCompressed);
    EXPECT_EQ(compressed.uncompress, document.size());
    EXPECT_EQ(Decoded(compressed.bytes, kPayloadCompressed, compressed.uncompress), text);

    // python3's zlib reads the payload as the document.
    const std::string path = dir.Path("payload.z");
    // Each round writes to the same name, so the file must hold this round's payload alone when
    // python3 reads it.
    testing_support::WriteFile(path, std::string(compressed.bytes.begin(), compressed.bytes.end()));
    const testing_support::ProcessResult read = testing_support::RunPython(
        "import sys, zlib\nsys.stdout.buffer.write(zlib.decompress(open(sys.argv[1], 'rb').read()))\n",
        {path});
    // Stops here with python3's own message when zlib rejects the stream, instead of reporting a
    // mere difference in the output.
    ASSERT_EQ(read.exit_status, 0) << read.err;
    EXPECT_EQ(read.out, text);
  }
  // A property list shrinks several times over.
  const std::vector<uint8_t> large = Document(2000);
  // Multiplying the compressed size by five, rather than dividing the document's, keeps integer
  // rounding out of the comparison.
  EXPECT_LT(Compressed(large).bytes.size() * 5, large.size());
}

TEST(PayloadCodec, AStreamThatAnotherZlibWroteDecodes) {
  const testing_support::ProcessResult written = testing_support::RunPython(
      "import sys, zlib\n"
      "sys.stdout.buffer.write(zlib.compress(b'<plist>' + b'entry ' * 3000 + b'</plist>', 1))\n");
  ASSERT_EQ(written.exit_status, 0) << written.err;
  // Must spell exactly what the Python expression above compresses: 7 characters, 3000 times 6,
  // and 8, in all 18,015, which is also the Uncompress handed to the decoder. Python compresses at
  // level 1, so the decoder may not depend on the settings our own encoder uses.
  const std::string document = "<plist>" + [] {
    std::string entries;
    for (int i = 0; i < 3000; ++i) entries += "entry ";
    return entries;
  }() + "</plist>";
  EXPECT_EQ(Decoded(Bytes(written.out), kPayloadCompressed, static_cast<uint32_t>(document.size())),
            document);
}

TEST(PayloadCodec, AVersionOtherThanOneOrTwoIsRefused) {
  const std::vector<uint8_t> document = Document(3);
  // 0 and 3 are the nearest neighbours of the two known Versions, and 0xFFFFFFFF is what a header
  // text of -1 turns into.
  for (const uint32_t version : {0U, 3U, 7U, 0xFFFFFFFFU}) {
    SCOPED_TRACE(version);
    std::string error;
    EXPECT_FALSE(Holds(EncodePayload(document, version), &error));
    EXPECT_NE(error.find("Version " + std::to_string(version) + " is unknown"), std::string::npos) << error;
    // The size given is the document's true one, so the Version is the only thing left to refuse.
    const std::string decoded = Decoded(document, version, static_cast<uint32_t>(document.size()));
    EXPECT_EQ(decoded.rfind("error: payload Version " + std::to_string(version) + " is unknown", 0), 0u)
        << decoded;
  }
}

TEST(PayloadCodec, APayloadThatDisagreesWithUncompressIsRefused) {
  const std::vector<uint8_t> document = Document(50);
  const auto size = static_cast<uint32_t>(document.size());
  const std::vector<uint8_t> stream = Compressed(document).bytes;
  // A zlib stream ends with a four-byte Adler-32 of the document. Without the last byte the
  // compressed data is still whole, so the decoder must notice the incomplete check value and not
  // settle for having all the output.
  std::vector<uint8_t> cut_short(stream.begin(), stream.end() - 1);
  std::vector<uint8_t> cut_half(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
  std::vector<uint8_t> trailing = stream;
  trailing.push_back('x');
  std::vector<uint8_t> flipped = stream;
  // Changes a byte in the middle, which lies in the compressed data, away from the header and the
  // check value.
  flipped[stream.size() / 2] ^= 0x55;
  std::vector<uint8_t> bad_check = stream;
  // Changes only the final byte of the check value: the data still inflates to the right size, and
  // nothing but the comparison of the checksum can tell.
  bad_check.back() ^= 1;
  // Each row departs in one respect from a payload, Version and Uncompress that agree, and names
  // the part of the reason that belongs to it. Deflate cannot expand data much beyond 1032 times,
  // so an Uncompress of 1100 times the stream is out of reach for any content. The plain document
  // fails as Version 2 at its first byte: '<' is 0x3C, whose low four bits are 12, where zlib's
  // header needs 8 for deflate.
  const struct {
    const char* what;
    std::vector<uint8_t> payload;
    uint32_t version;
    uint32_t uncompress;
    std::string reason_part;
  } cases[] = {
      {"Version 1, Uncompress one more", document, 1, size + 1, "Uncompress says"},
      {"Version 1, Uncompress one less", document, 1, size - 1, "Uncompress says"},
      {"Version 2, Uncompress one more", stream, 2, size + 1,
       "inflates to " + std::to_string(size) + " bytes, but Uncompress says " + std::to_string(size + 1)},
      {"Version 2, Uncompress one less", stream, 2, size - 1, "more than the"},
      {"Version 2, Uncompress 0", stream, 2, 0, "never empty"},
      {"Version 2, Uncompress above the bound", stream, 2, tools::kMaxDocumentSize + 1, "a book may hold"},
      {"Version 2, Uncompress beyond what the stream can hold", stream, 2,
       static_cast<uint32_t>(stream.size() * 1100), "can hold"},
      {"the stream cut off before its check value", cut_short, 2, size, "cut off"},
      {"the stream cut off in the middle", cut_half, 2, size, "cut off"},
      {"the stream's first ten bytes", {stream.begin(), stream.begin() + 10}, 2, size, "cut off"},
      {"bytes after the stream", trailing, 2, size, "followed by 1 bytes"},
      {"a damaged stream", flipped, 2, size, "not a valid zlib stream"},
      {"a wrong check value", bad_check, 2, size, "not a valid zlib stream"},
      {"the document itself as Version 2", document, 2, size, "not a valid zlib stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string decoded = Decoded(c.payload, c.version, c.uncompress);
    // Two checks, since a refusal for another reason would leave the row's own rule untested. The
    // messages are cut because a decode that wrongly succeeds returns the whole document.
    EXPECT_EQ(decoded.rfind("error: ", 0), 0u) << decoded.substr(0, 80);
    EXPECT_NE(decoded.find(c.reason_part), std::string::npos) << decoded.substr(0, 200);
  }
}

// A small stream of a huge document, announced as small, is refused without its output being held:
// under an address-space limit far below the document the decode still answers.
TEST(PayloadCodec, AStreamThatInflatesPastUncompressIsRefusedInBoundedMemory) {
  const std::vector<uint8_t> zeros(std::vector<uint8_t>::size_type{96} << 20, 0);
  const std::vector<uint8_t> stream = Compressed(zeros).bytes;
  // Makes sure the premise holds: 96 MiB must have shrunk below 1 MiB, or the stream itself would
  // weigh in the limit set below.
  ASSERT_LT(stream.size(), size_t{1} << 20);
  // The block runs in a child process, so the lowered limit ends with it and the other tests keep
  // their memory. VmSize is given in KiB, hence the shift by 10 to bytes. Only a refusal with the
  // expected reason exits with 0. Another answer exits with 1, and an allocation failure that
  // nobody catches ends the child by a signal, so both fail the test.
  EXPECT_EXIT(
      {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        // What the process maps now, and 32 MiB more: the 96 MiB document cannot fit.
        std::string status = testing_support::ReadFile("/proc/self/status");
        const size_t at = status.find("VmSize:");
        const size_t mapped_kib = std::strtoull(status.c_str() + at + 7, nullptr, 10);
        limit.rlim_cur = (mapped_kib << 10) + (rlim_t{32} << 20);
        setrlimit(RLIMIT_AS, &limit);
        const std::string decoded = Decoded(stream, kPayloadCompressed, 1000);
        std::exit(decoded.find("more than the 1000 bytes") != std::string::npos ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BookDocument, HeaderNumbersAreTheFiltersSigned32BitText) {
  // Negative texts map to the unsigned number with the same 32 bits, so -1 is 0xFFFFFFFF and
  // -2147483648 is 0x80000000. One step outside the signed range is refused on either side,
  // although 2147483648 would fit the unsigned result. Signs without digits, a plus, spaces,
  // trailing letters, -0 and the zero-padded 1 are refused too.
  const struct {
    const char* text;
    std::optional<uint32_t> number;
  } cases[] = {
      {"1", 1},
      {"2", 2},
      {"0", 0},
      {"2147483647", 2147483647U},
      {"-1", 0xFFFFFFFFU},
      {"-2147483648", 0x80000000U},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"-0", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1x", std::nullopt},
      {"00000000001", std::nullopt},
  };
  for (const auto& c : cases) {
    // Comparing optionals checks a refusal and a value alike; a refused text must not come back as
    // 0, which is a number of its own.
    EXPECT_EQ(tools::HeaderNumber(c.text), c.number) << c.text;
  }
}

TEST(BookDocument, DecodesByTheSetsVersionAndUncompress) {
  const std::vector<uint8_t> document = Document(10);
  const tools::EncodedPayload compressed = Compressed(document);
  tools::PpdAddressBook book;
  // The set's number picks the header keys: set 1 reads TK1ABVersion and TK1ABUncompress, and the
  // TK0 keys of another set do not count for it.
  book.set = 1;
  book.payload = compressed.bytes;
  book.header = {{"TK1ABVersion", "2"}, {"TK1ABUncompress", std::to_string(document.size())}};
  std::string error;
  platform::Result<tools::BookDocument> read = tools::DecodeBookDocument(book);
  error = Why(read);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->version, 2u);
  EXPECT_EQ(read->document, document);

  // The Uncompress of 5 does not fit the payload either, so the rows about the Version also show
  // that it is judged first. The last row shows -1 accepted as a number, 4294967295, and then
  // refused as a size.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> header;
    const char* reason_part;
  } cases[] = {
      {"no Version", {{"TK1ABUncompress", "5"}}, "set 1 has no TK1ABVersion"},
      {"no Uncompress", {{"TK1ABVersion", "2"}}, "set 1 has no TK1ABUncompress"},
      {"Version of the other set only", {{"TK0ABVersion", "2"}, {"TK1ABUncompress", "5"}}, "no TK1ABVersion"},
      {"Version no number", {{"TK1ABVersion", "two"}, {"TK1ABUncompress", "5"}}, "no usable TK1ABVersion"},
      {"Version 3", {{"TK1ABVersion", "3"}, {"TK1ABUncompress", "5"}}, "Version 3 is unknown"},
      {"Uncompress -1", {{"TK1ABVersion", "2"}, {"TK1ABUncompress", "-1"}}, "Uncompress 4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the header is exchanged; the payload stays the valid stream from above, so each refusal
    // stems from the header.
    book.header = c.header;
    EXPECT_FALSE(Holds(tools::DecodeBookDocument(book), &error));
    EXPECT_NE(error.find(c.reason_part), std::string::npos) << error;
  }
}

}  // namespace
