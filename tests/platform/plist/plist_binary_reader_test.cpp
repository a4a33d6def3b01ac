// Tests of the binary property-list reader: object forms, trailer and bounds checks, hostile graphs,
// truncated and damaged files.
#include <gtest/gtest.h>

#include "platform/plist/plist_reader.h"
#include "platform/plist/plist_writer.h"
#include "plist_test_util.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using plist_test::BinaryPlistBuilder;
using plist_test::Bytes;
using plist_test::CanonicalForm;
using plist_test::kOracle;  // the value plistlib reads from the same file
using Object = std::vector<uint8_t>;

// Takes the place of a canonical form when the reader returns no value, so refusals and values go
// through the same comparison in Check.
constexpr char kRefused[] = "";

// An object: a marker followed by bytes.
Object Obj(uint8_t marker, const std::vector<uint8_t>& rest = {}) {
  // The parentheses pick the constructor that fills every byte with the marker; the copy then
  // overwrites all but the first byte.
  Object object(1 + rest.size(), marker);
  std::copy(rest.begin(), rest.end(), object.begin() + 1);
  return object;
}

// A short ASCII string object.
Object Ascii(const std::string& text) {
  // The low four bits of the marker carry the length, so "hi" starts with 0x52. Text must stay
  // under 15 characters: 15 announces a separate count, and longer text would spill into the type
  // bits.
  return Obj(static_cast<uint8_t>(0x50 | text.size()), Object(text.begin(), text.end()));
}

// A file of one object.
std::string One(const Object& object) {
  BinaryPlistBuilder builder;
  builder.Add(object);
  return builder.Build();
}

// A file of several objects, the first on top, references one byte wide.
std::string Many(const std::vector<Object>& objects) {
  BinaryPlistBuilder builder;
  // The order of adding sets each object's index, and the reference bytes inside containers are
  // those indexes. In {Obj(0xA2, {1, 2}), Obj(0x09), Ascii("x")} the array at index 0 refers to
  // true and then to "x".
  for (const Object& object : objects) builder.Add(object);
  return builder.Build();
}

// A file whose trailer fields are replaced: offset size, reference size, count, top, table offset.
std::string WithTrailer(std::string file, int offset_size, int ref_size, uint64_t count, uint64_t top,
                        uint64_t table) {
  // Six zero bytes, two one-byte sizes and three 8-byte numbers make up the 32 bytes replaced
  // below.
  std::string trailer(6, '\0');
  trailer.push_back(static_cast<char>(offset_size));
  trailer.push_back(static_cast<char>(ref_size));
  BinaryPlistBuilder::AppendBigEndian(&trailer, count, 8);
  BinaryPlistBuilder::AppendBigEndian(&trailer, top, 8);
  BinaryPlistBuilder::AppendBigEndian(&trailer, table, 8);
  // The file must have at least 32 bytes, or the subtraction wraps and replace throws; the
  // "trailer only" row appends 32 zero bytes for this reason.
  return file.replace(file.size() - 32, 32, trailer);
}

// The file with one byte replaced.
std::string Patched(std::string file, size_t at, uint8_t byte) {
  // The index is not checked, so it must lie inside the file.
  file[at] = static_cast<char>(byte);
  return file;
}

struct Case {
  const char* name;
  std::string file;
  std::string expected;  // canonical form, kRefused or kOracle
};

// Checks every case, asking plistlib once for all oracle rows.
void Check(const std::vector<Case>& cases) {
  // The expected text comes in as an argument instead of being read from c, because for a kOracle
  // row it is what plistlib made of the file.
  plist_test::CheckRows<Case>(cases, &Case::file, [](const Case& c, const std::string& expected) {
    std::string error;
    const platform::Result<Value> value = plist_test::Noted(ParseBinaryPropertyList(Bytes(c.file)), &error);
    EXPECT_EQ(value ? CanonicalForm(*value) : kRefused, expected) << c.name;
    // A refusal must also carry a message, so a reader that fails without saying why does not
    // pass.
    if (!value) {
      EXPECT_FALSE(error.empty()) << c.name;
    }
    // The dispatcher sends the same bytes to the same reader.
    EXPECT_EQ(ParsePropertyList(Bytes(c.file)).has_value(), value.has_value()) << c.name;
  });
}

// Integer, real and date markers give their size as a power of two in the low four bits, so 0x13
// is followed by 8 bytes. Data and ASCII strings count bytes there, UTF-16 strings count two-byte
// units, and UIDs store their byte count minus one, so 0x82 has three bytes.
TEST(PlistBinaryReaderTest, Scalars) {
  // These serve as halves of 16-byte integers. Zeros then ones is 2^64 - 1, the largest value
  // accepted; ones followed by 0x80 and zeros is -2^63, the smallest. Rows beyond either end must
  // be refused and not cut down to 64 bits.
  const std::vector<uint8_t> zeros8(8, 0x00), ones8(8, 0xFF);
  auto concat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Some expected texts are worked out by hand. The 4-byte real 3F C0 00 00 is 1.5, which widened
  // to a double has the bits 3ff8000000000000. The date BF E0 and six zeros is -0.5 seconds, shown
  // in microseconds as -500000. The units D83D DE00 0041 are one surrogate pair and "A", giving
  // the UTF-8 bytes f0 9f 98 80 41.
  Check({
      {"true", One(Obj(0x09)), "true"},
      {"false", One(Obj(0x08)), "false"},
      {"null", One(Obj(0x00)), kRefused},
      {"fill", One(Obj(0x0F)), kRefused},
      {"1-byte integer is unsigned", One(Obj(0x10, {0xFF})), "int:255"},
      {"2-byte integer", One(Obj(0x11, {0xFF, 0xFE})), kOracle},
      {"4-byte integer is unsigned", One(Obj(0x12, {0xFF, 0xFF, 0xFF, 0xFF})), "int:4294967295"},
      {"8-byte integer is signed", One(Obj(0x13, ones8)), "int:-1"},
      {"16-byte unsigned maximum", One(Obj(0x14, concat(zeros8, ones8))), "int:18446744073709551615"},
      {"16-byte 2^63 agrees with plistlib", One(Obj(0x14, concat(zeros8, {0x80, 0, 0, 0, 0, 0, 0, 0}))),
       kOracle},
      {"16-byte minus one", One(Obj(0x14, concat(ones8, ones8))), "int:-1"},
      {"16-byte signed minimum", One(Obj(0x14, concat(ones8, {0x80, 0, 0, 0, 0, 0, 0, 0}))),
       "int:-9223372036854775808"},
      {"16-byte 2^64", One(Obj(0x14, concat({0, 0, 0, 0, 0, 0, 0, 1}, zeros8))), kRefused},
      {"16-byte below -2^63", One(Obj(0x14, concat(ones8, {0x7F, 0, 0, 0, 0, 0, 0, 0}))), kRefused},
      {"32-byte integer", One(Obj(0x15, std::vector<uint8_t>(32, 0))), kRefused},
      {"integer cut short", One(Obj(0x13, {1, 2, 3})), kRefused},
      {"4-byte real", One(Obj(0x22, {0x3F, 0xC0, 0x00, 0x00})), "real:3ff8000000000000"},
      {"4-byte real agrees with plistlib", One(Obj(0x22, {0xC1, 0x48, 0x00, 0x01})), kOracle},
      {"8-byte real negative zero", One(Obj(0x23, {0x80, 0, 0, 0, 0, 0, 0, 0})), "real:8000000000000000"},
      {"2-byte real", One(Obj(0x21, {0, 0})), kRefused},
      {"date before 2001 with a fraction", One(Obj(0x33, {0xBF, 0xE0, 0, 0, 0, 0, 0, 0})), "date:-500000"},
      {"date agrees with plistlib", One(Obj(0x33, {0xC1, 0xCD, 0x27, 0xE4, 0x40, 0x00, 0x00, 0x00})),
       kOracle},
      {"4-byte date", One(Obj(0x32, {0, 0, 0, 0})), kRefused},
      {"data", One(Obj(0x43, {1, 2, 3})), "data:010203"},
      {"data with a 1-byte count", One(Obj(0x4F, {0x10, 0x02, 0xAB, 0xCD})), "data:abcd"},
      {"data longer than the file", One(Obj(0x4F, {0x11, 0x10, 0x00, 0xAB})), kRefused},
      {"data count not an integer", One(Obj(0x4F, {0x50, 0x02, 0xAB, 0xCD})), kRefused},
      {"data count of 16 bytes", One(Obj(0x4F, concat({0x14}, std::vector<uint8_t>(16, 0)))), kRefused},
      {"data count near 2^64", One(Obj(0x4F, concat({0x13}, ones8))), kRefused},
      {"ASCII string", One(Ascii("hi")), "str:6869"},
      {"ASCII string with a 2-byte count", One(Obj(0x5F, {0x11, 0x00, 0x03, 'a', 'b', 'c'})), "str:616263"},
      {"ASCII string with a high byte", One(Obj(0x51, {0xE9})), kRefused},
      {"ASCII string cut short", One(Obj(0x55, {'a', 'b'})), kRefused},
      {"UTF-16 with a surrogate pair", One(Obj(0x63, {0xD8, 0x3D, 0xDE, 0x00, 0x00, 'A'})), "str:f09f988041"},
      {"UTF-16 agrees with plistlib", One(Obj(0x64, {0x00, 0xE9, 0x65, 0xE5, 0xD8, 0x34, 0xDD, 0x1E})),
       kOracle},
      {"UTF-16 keeps NUL", One(Obj(0x62, {0x00, 0x00, 0x00, 'x'})), "str:0078"},
      {"UTF-16 high surrogate at the end", One(Obj(0x62, {0x00, 'A', 0xD8, 0x3D})), kRefused},
      {"UTF-16 lone low surrogate", One(Obj(0x61, {0xDE, 0x00})), kRefused},
      {"UTF-16 high surrogate then a letter", One(Obj(0x62, {0xD8, 0x3D, 0x00, 'A'})), kRefused},
      {"UTF-16 odd byte count", One(Obj(0x62, {0x00, 'A', 0x00})), kRefused},
      {"UID of one byte", One(Obj(0x80, {5})), "uid:5"},
      {"UID of three bytes", One(Obj(0x82, {1, 2, 3})), kOracle},
      {"UID of eight bytes", One(Obj(0x87, ones8)), "uid:18446744073709551615"},
      {"UID of sixteen bytes", One(Obj(0x8F, concat(zeros8, {0, 0, 0, 0, 0, 0, 1, 0}))), "uid:256"},
      {"UID above 2^64", One(Obj(0x8F, concat({0, 0, 0, 0, 0, 0, 0, 1}, zeros8))), kRefused},
      {"set", One(Obj(0xC0)), kRefused},
      {"unknown type 7", One(Obj(0x70)), kRefused},
      {"unknown type F", One(Obj(0xF0)), kRefused},
  });
}

TEST(PlistBinaryReaderTest, Containers) {
  // A dictionary lists all its key references before its value references. {1, 2, 1, 3, 4, 5}
  // under 0xD3 pairs keys a, b, a with 1, 2, 3, so the later a replaces the value but keeps the
  // first position. Naming one object several times is allowed; an object that contains itself,
  // directly or through others, is refused even though each of its references is in range.
  Check({
      {"array", Many({Obj(0xA2, {1, 2}), Obj(0x09), Ascii("x")}), "[true,str:78]"},
      {"shared objects", Many({Obj(0xA3, {1, 1, 1}), Ascii("x")}), "[str:78,str:78,str:78]"},
      {"empty array", One(Obj(0xA0)), "[]"},
      {"empty dict", One(Obj(0xD0)), "{}"},
      {"dict keeps key order", Many({Obj(0xD2, {1, 2, 3, 3}), Ascii("z"), Ascii("a"), Obj(0x08)}),
       "{7a=false,61=false}"},
      {"dict with UTF-16 key", Many({Obj(0xD1, {1, 2}), Obj(0x61, {0x00, 0xE9}), Obj(0x09)}), "{c3a9=true}"},
      {"duplicate keys",
       Many({Obj(0xD3, {1, 2, 1, 3, 4, 5}), Ascii("a"), Ascii("b"), Obj(0x10, {1}), Obj(0x10, {2}),
             Obj(0x10, {3})}),
       "{61=int:3,62=int:2}"},
      {"duplicate keys agree with plistlib",
       Many({Obj(0xD3, {1, 2, 1, 3, 4, 5}), Ascii("a"), Ascii("b"), Obj(0x10, {1}), Obj(0x10, {2}),
             Obj(0x10, {3})}),
       kOracle},
      {"dict key is an integer", Many({Obj(0xD1, {1, 2}), Obj(0x10, {1}), Ascii("a")}), kRefused},
      {"dict key is an array", Many({Obj(0xD1, {1, 2}), Obj(0xA0), Ascii("a")}), kRefused},
      {"array with a 1-byte count", Many({Obj(0xAF, {0x10, 0x02, 1, 1}), Obj(0x09)}), "[true,true]"},
      {"reference out of range", Many({Obj(0xA1, {5}), Obj(0x09)}), kRefused},
      {"array cut short", Many({Obj(0xA4, {1}), Obj(0x09)}), kRefused},
      {"array includes itself", One(Obj(0xA1, {0})), kRefused},
      {"two arrays include each other", Many({Obj(0xA1, {1}), Obj(0xA1, {0})}), kRefused},
      {"dict holds itself", Many({Obj(0xD1, {1, 0}), Ascii("k")}), kRefused},
      {"key refers back to its dict", Many({Obj(0xD1, {0, 1}), Obj(0x09)}), kRefused},
      {"cycle deeper down", Many({Obj(0xA2, {1, 2}), Obj(0x09), Obj(0xA1, {3}), Obj(0xA1, {2})}), kRefused},
  });
}

TEST(PlistBinaryReaderTest, TrailerAndOffsets) {
  // The two table bytes, at 11 and 12, hold the offsets 8 and 10, and the trailer starts at 13.
  // The patched rows below overwrite those table bytes.
  const std::string good = Many({Obj(0xA1, {1}), Obj(0x09)});  // objects at 8 and 10, table at 11
  BinaryPlistBuilder wide;
  // Each reference is two bytes here, so {0, 1, 0, 1} names object 1 twice. Build must be given a
  // reference size of 2 to match.
  wide.Add(Obj(0xA2, {0, 1, 0, 1}));
  wide.Add(Obj(0x10, {7}));
  // The rows vary good's own trailer values 1, 1, 2, 0, 11. The huge ones would wrap in 64-bit
  // arithmetic: UINT64_MAX entries of 8 bytes after offset 11 would seem to end at 3, and two
  // one-byte entries from UINT64_MAX - 1 at 0. With the table at 10 the top object would start at
  // 9, in the middle of the array.
  Check({
      {"good", good, "[true]"},
      {"two-byte references and offsets", wide.Build(0, 2, 2), "[int:7,int:7]"},
      {"eight-byte offsets", wide.Build(0, 2, 8), "[int:7,int:7]"},
      {"top object elsewhere", WithTrailer(good, 1, 1, 2, 1, 11), "true"},
      {"offset size 0", WithTrailer(good, 0, 1, 2, 0, 11), kRefused},
      {"offset size 9", WithTrailer(good, 9, 1, 2, 0, 11), kRefused},
      {"reference size 0", WithTrailer(good, 1, 0, 2, 0, 11), kRefused},
      {"no objects", WithTrailer(good, 1, 1, 0, 0, 11), kRefused},
      {"top beyond the objects", WithTrailer(good, 1, 1, 2, 2, 11), kRefused},
      {"count beyond the table", WithTrailer(good, 1, 1, 3, 0, 11), kRefused},
      {"count near 2^64", WithTrailer(good, 8, 1, UINT64_MAX, 0, 11), kRefused},
      {"table in the header", WithTrailer(good, 1, 1, 2, 0, 4), kRefused},
      {"table past the trailer", WithTrailer(good, 1, 1, 2, 0, 1000), kRefused},
      {"table offset near 2^64", WithTrailer(good, 1, 1, 2, 0, UINT64_MAX - 1), kRefused},
      {"table offset inside the objects", WithTrailer(good, 1, 1, 2, 0, 10), kRefused},
      {"object offset into the header", Patched(good, 11, 3), kRefused},
      {"object offset at the table", Patched(good, 12, 11), kRefused},
      {"header only", "bplist00", kRefused},
      {"trailer only", WithTrailer("bplist00" + std::string(32, '\0'), 1, 1, 1, 0, 8), kRefused},
      {"other version", "bplist01" + good.substr(8), kRefused},
  });
}

// n arrays nested in a chain of objects, object i holding object i+1, the last holding true.
std::string Chain(size_t n) {
  BinaryPlistBuilder builder;
  for (size_t i = 0; i < n; ++i) {
    const size_t next = i + 1;
    // Three big-endian bytes are needed because 200000 does not fit in two; it is written 03 0D
    // 40.
    builder.Add(Obj(0xA1, {static_cast<uint8_t>(next >> 16), static_cast<uint8_t>(next >> 8),
                           static_cast<uint8_t>(next)}));
  }
  // This object gets index n, the one the last array refers to.
  builder.Add(Obj(0x09));
  // The reference size of 3 must match the bytes written above. Offsets take 4 bytes because at 4
  // bytes an array the longest chain fills about 800 KB.
  return builder.Build(0, 3, 4);
}

TEST(PlistBinaryReaderTest, NestingIsCapped) {
  std::string error;
  // A chain of exactly kMaxPlistDepth arrays is still read, so the true at its end does not count
  // as a further level.
  EXPECT_TRUE(plist_test::Noted(ParseBinaryPropertyList(Bytes(Chain(kMaxPlistDepth))), &error).has_value())
      << error;
  EXPECT_FALSE(
      plist_test::Noted(ParseBinaryPropertyList(Bytes(Chain(kMaxPlistDepth + 1))), &error).has_value());
  EXPECT_EQ(error, "nested too deeply");
  // Far past the cap the answer must be the same orderly refusal, not an exhausted stack.
  EXPECT_FALSE(plist_test::Noted(ParseBinaryPropertyList(Bytes(Chain(200000))), &error).has_value());
  EXPECT_EQ(error, "nested too deeply");
}

TEST(PlistBinaryReaderTest, SharedObjectsCannotExpandWithoutBound) {
  // Object i is the array [i+1, i+1]: 139 bytes that would expand into 2^25 - 1 values.
  BinaryPlistBuilder dag;
  // The index i + 1 is always the next object added, so the last array, object 23, points at the
  // integer added after the loop.
  for (uint8_t i = 0; i < 24; ++i)
    dag.Add(Obj(0xA2, {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 1)}));
  dag.Add(Obj(0x10, {0}));
  const std::string file = dag.Build();
  // 8 header bytes, 24 arrays of 3, an integer of 2, 25 one-byte offsets and the 32-byte trailer.
  ASSERT_EQ(file.size(), 139u);
  std::string error;
  EXPECT_FALSE(plist_test::Noted(ParseBinaryPropertyList(Bytes(file)), &error).has_value());
  // The budget by the file's size refuses it long before the cap on values.
  EXPECT_EQ(error, "values too large for the document's size");

  // Fifteen levels (2^16 - 1 values, 3 MB) stay within the budget and are expanded in full.
  BinaryPlistBuilder small;
  for (uint8_t i = 0; i < 15; ++i)
    small.Add(Obj(0xA2, {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 1)}));
  small.Add(Obj(0x10, {0}));
  const platform::Result<Value> value = ParseBinaryPropertyList(Bytes(small.Build()));
  ASSERT_TRUE(value.has_value());
  // Points into value, which must outlive the walk. Following the last element at each level
  // reaches the integer after 15 steps.
  const Value* leaf = &*value;
  for (int i = 0; i < 15; ++i) {
    // The assertion ends the test before a null array is dereferenced.
    ASSERT_NE(leaf->AsArray(), nullptr);
    ASSERT_EQ(leaf->AsArray()->size(), 2u);
    leaf = &leaf->AsArray()->back();
  }
  EXPECT_EQ(*leaf, Value(0));

  // One megabyte of data referenced 300 times would expand into 300 MB.
  BinaryPlistBuilder wide;
  // An array whose count follows as a 2-byte integer, 0x012C, which is 300.
  Object refs{0xAF, 0x11, 0x01, 0x2C};
  for (int i = 0; i < 300; ++i) refs.push_back(1);
  wide.Add(refs);
  // Data whose count follows as a 4-byte integer, 0x00100000, the same 2^20 bytes that the resize
  // appends after these six.
  Object data{0x4F, 0x12, 0x00, 0x10, 0x00, 0x00};
  data.resize(data.size() + (1u << 20), 0xAB);
  wide.Add(data);
  EXPECT_FALSE(plist_test::Noted(ParseBinaryPropertyList(Bytes(wide.Build())), &error).has_value());
  // Refused by the budget by the file's size (12 MB here) before the content cap (256 MiB).
  EXPECT_EQ(error, "values too large for the document's size");
}

// Reads bytes; whatever is accepted must survive writing and reading again unchanged.
bool ReadAndRoundTrip(const std::string& bytes) {
  const platform::Result<Value> value = ParsePropertyList(Bytes(bytes));
  // False means only that reading was refused. A value that reads but that the XML writer declines
  // still counts as accepted, without a round trip.
  if (!value) return false;
  const std::optional<std::string> written = WriteXmlPropertyList(*value);
  if (written) {
    const platform::Result<Value> again = ParseXmlPropertyList(Bytes(*written));
    EXPECT_TRUE(again.has_value());
    if (again) {
      // The texts are compared, not the values, because XML drops the fraction of a date: one of
      // -0.5 seconds from a binary file comes back as -1, yet writes the same text again.
      EXPECT_EQ(WriteXmlPropertyList(*again), written);
    }
  }
  return true;
}

TEST(PlistDamagedFileTest, TruncatedAndBitFlippedFilesAreRefusedCleanly) {
  for (const std::string format : {"binary", "xml"}) {
    SCOPED_TRACE(format);
    testing_support::TempDir dir;
    plist_test::RunOracle({"fixture", format, dir.Path("fixture.plist")});
    const std::string file = testing_support::ReadFile(dir.Path("fixture.plist"));
    // The intact file must be read first, or the refusals below would prove nothing.
    ASSERT_TRUE(ReadAndRoundTrip(file));
    // Every shorter prefix is refused, until only the XML document's final newline is missing.
    const size_t complete = format == "xml" ? file.size() - 1 : file.size();
    // Starts at 0, so the empty input is among the prefixes.
    for (size_t length = 0; length < complete; ++length) {
      ASSERT_FALSE(ReadAndRoundTrip(file.substr(0, length))) << "prefix of " << length << " bytes";
    }
    // Damaged bytes anywhere: no crash, and whatever is still accepted writes and reads back alike.
    size_t refused = 0;
    // Every byte of the binary file; every fifth of the (mostly textual, thrice larger) XML one.
    static constexpr uint8_t kMasks[] = {0x01, 0x80, 0x10, 0xFF, 0x20, 0x04, 0x40};
    // The step of 5 shares no factor with the seven masks, so the XML run still goes through all
    // of them, in the order 0, 5, 3, 1, 6, 4, 2.
    const size_t step = format == "xml" ? 5 : 1;
    for (size_t at = 0; at < file.size(); at += step) {
      std::string damaged = file;
      // No mask is zero, so the byte always changes. The choice depends on the position alone, so
      // a failure repeats on the next run: at 0, the "b" of a binary file becomes "c".
      damaged[at] = static_cast<char>(damaged[at] ^ kMasks[at % 7]);
      if (!ReadAndRoundTrip(damaged)) ++refused;
    }
    // More than about a tenth of the damaged copies must be refused, which catches a reader that
    // accepts nearly anything. For an XML file of 6000 bytes that is over 120 of 1200 copies.
    EXPECT_GT(refused, file.size() / step / 10);
  }
}

}  // namespace
}  // namespace platform
