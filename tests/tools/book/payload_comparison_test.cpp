// Tests of payloads counted by their XML events and compared by bytes before entries, with books
// beyond the property-list reader's cap.
#include "book/payload_comparison.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/fax_entries.h"
#include "platform/plist/plist_reader.h"
#include "support/python.h"
#include "support/temp_dir.h"

namespace {

using tools::FaxEntry;

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// count entries with every field, numbered from first; the last one's name is last_name when given.
std::vector<FaxEntry> Entries(int count, int first = 0) {
  std::vector<FaxEntry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (int i = first; i < first + count; ++i) {
    const std::string n = std::to_string(i);
    entries.push_back({.name = "Person " + n,
                       .fax = "+1 555 01" + n,
                       .company = "The company of person " + n + " and partners",
                       .department = "The department of long names " + n,
                       .title = "Dr.",
                       .suffix = std::nullopt,
                       .is_company = i % 7 == 0});
  }
  return entries;
}

std::string Document(const std::vector<FaxEntry>& entries) {
  platform::Result<std::string> document = tools::BuildPayload(entries);
  EXPECT_TRUE(document.has_value());
  return document ? *document : std::string();
}

// Payloads by their shape: what is counted and what is refused, with the kind of the refusal.
TEST(CountPayloadEntries, CountsTheEntriesArrayOfTheTopDictionaryOnly) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  const struct {
    const char* name;
    std::string payload;
    std::optional<int64_t> count;  // nullopt: refused
    platform::ErrorKind kind = platform::ErrorKind::kMalformed;
  } cases[] = {
      {"our writer, none", Document({}), 0},
      {"our writer, three", Document(Entries(3)), 3},
      {"keys in another order, an unknown key with nested Entries",
       head + "<dict><key>Other</key><dict><key>Entries</key><array><dict/><dict/></array></dict>"
              "<key>Entries</key><array><dict><key>Fax</key><string>1</string></dict></array>"
              "<key>Version</key><integer>1</integer></dict></plist>",
       1},
      {"Entries inside an entry are not entries",
       head + "<dict><key>Entries</key><array><dict><key>Entries</key><array><dict/><dict/></array></dict>"
              "</array></dict></plist>",
       1},
      {"no Entries", head + "<dict><key>Version</key><integer>1</integer></dict></plist>", std::nullopt},
      {"Entries not an array", head + "<dict><key>Entries</key><dict/></dict></plist>", std::nullopt},
      {"top is an array", head + "<array><dict/></array></plist>", std::nullopt},
      {"not a plist element", "<?xml version=\"1.0\"?><dict/>", std::nullopt},
      {"not well-formed", head + "<dict><key>Entries</key><array><dict></array></dict></plist>", std::nullopt,
       platform::ErrorKind::kNotPropertyList},
      {"not XML at all", "Version 2 of nothing", std::nullopt, platform::ErrorKind::kNotPropertyList},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::Result<int64_t> counted = tools::CountPayloadEntries(Bytes(c.payload));
    if (c.count) {
      ASSERT_TRUE(counted.has_value()) << platform::Describe(counted.error(), "the payload");
      EXPECT_EQ(*counted, *c.count);
    } else {
      ASSERT_FALSE(counted.has_value()) << *counted;
      EXPECT_EQ(counted.error().kind, c.kind) << platform::Describe(counted.error(), "the payload");
    }
  }
}

// A binary payload (as plistlib writes one) is counted too.
TEST(CountPayloadEntries, CountsABinaryPayload) {
  testing_support::TempDir dir;
  const std::string path = dir.Path("binary.plist");
  const testing_support::ProcessResult written = testing_support::RunPython(
      "import plistlib, sys\n"
      "entries = [{'Name': 'N%d' % i, 'Fax': '%d' % i, 'IsCompany': False} for i in range(5)]\n"
      "open(sys.argv[1], 'wb').write(plistlib.dumps({'Version': 1, 'Entries': entries}, "
      "fmt=plistlib.FMT_BINARY))\n",
      {path});
  ASSERT_EQ(written.exit_status, 0) << written.err;
  const std::string bytes = testing_support::ReadFile(path);
  ASSERT_TRUE(bytes.starts_with("bplist00"));
  const platform::Result<int64_t> counted = tools::CountPayloadEntries(Bytes(bytes));
  ASSERT_TRUE(counted.has_value()) << platform::Describe(counted.error(), "the payload");
  EXPECT_EQ(*counted, 5);
}

// The same entries in other bytes are the same book; one field changed, an entry more or the order
// changed is another.
TEST(SamePayloadEntries, ComparesTheEntriesWhereTheBytesDiffer) {
  const std::vector<FaxEntry> entries = Entries(4);
  const std::string ours = Document(entries);
  // The same entries as plistlib writes them: other indentation, keys sorted.
  testing_support::TempDir dir;
  const std::string path = dir.Path("theirs.plist");
  const testing_support::ProcessResult rewritten = testing_support::RunPython(
      "import plistlib, sys\n"
      "open(sys.argv[2], 'wb').write(plistlib.dumps(plistlib.loads(sys.argv[1].encode()), sort_keys=True))\n",
      {ours, path});
  ASSERT_EQ(rewritten.exit_status, 0) << rewritten.err;
  const std::string theirs = testing_support::ReadFile(path);
  ASSERT_NE(theirs, ours);

  std::vector<FaxEntry> changed = entries;
  changed[2].fax = "+1 555 0999";
  std::vector<FaxEntry> reordered = entries;
  std::swap(reordered[0], reordered[1]);
  std::vector<FaxEntry> more = entries;
  more.push_back(Entries(1, 9)[0]);
  EXPECT_TRUE(tools::SamePayloadEntries(Bytes(ours), Bytes(ours)));
  EXPECT_TRUE(tools::SamePayloadEntries(Bytes(ours), Bytes(theirs)));
  EXPECT_FALSE(tools::SamePayloadEntries(Bytes(ours), Bytes(Document(changed))));
  EXPECT_FALSE(tools::SamePayloadEntries(Bytes(ours), Bytes(Document(reordered))));
  EXPECT_FALSE(tools::SamePayloadEntries(Bytes(ours), Bytes(Document(more))));
  EXPECT_FALSE(tools::SamePayloadEntries(Bytes(ours), Bytes("not a payload")));
}

// A book whose document is larger than the property-list reader takes: ParsePayload refuses it,
// yet it is counted exactly, and compared as the same or another book.
TEST(PayloadComparison, ABookBeyondThePropertyListCapIsCountedAndCompared) {
  constexpr int kCount = 230000;
  const std::vector<FaxEntry> entries = Entries(kCount);
  const std::string big = Document(entries);
  ASSERT_GT(big.size(), platform::kMaxPlistFileSize);
  ASSERT_FALSE(tools::ParsePayload(Bytes(big)).has_value());

  const platform::Result<int64_t> counted = tools::CountPayloadEntries(Bytes(big));
  ASSERT_TRUE(counted.has_value()) << platform::Describe(counted.error(), "the payload");
  EXPECT_EQ(*counted, kCount);

  const std::string copy = big;
  EXPECT_TRUE(tools::SamePayloadEntries(Bytes(big), Bytes(copy)));
  std::vector<FaxEntry> changed = entries;
  changed[kCount - 1].name = "Somebody else";
  EXPECT_FALSE(tools::SamePayloadEntries(Bytes(big), Bytes(Document(changed))));
}

}  // namespace
