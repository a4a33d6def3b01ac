// Tests of the data file the companion tool writes: header bytes, refusals, and the safe replacement.
#include "book/data_file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/result_text.h"
#include "support/temp_dir.h"
#include "sync/data_file.h"
#include "sync/ppd_text.h"

namespace {

using testing_support::Holds;
using testing_support::Why;

using tools::DataFileHeader;

// The payload bytes of a text.
std::vector<uint8_t> Payload(const std::string& text) { return {text.begin(), text.end()}; }

// Compares the whole file byte for byte with one laid out by hand, then reads it back. The first
// half would catch an error that writer and reader share.
TEST(BuildDataFile, LaysOutTheHeaderBigEndianWithZerosAround) {
  const std::vector<uint8_t> payload = Payload("<plist/>");
  // The values are picked to show the byte order: 0x01020304 has four different bytes, 0x80000000
  // uses the top bit, and 259 is 0x0103, which needs two bytes.
  const DataFileHeader header{0x01020304u, 0x80000000u, 259, "2026-12-22T17:43:09Z"};
  std::string error;
  platform::Result<std::vector<uint8_t>> bytes = tools::BuildDataFile(header, payload);
  error = Why(bytes);
  ASSERT_TRUE(bytes) << error;
  ASSERT_EQ(bytes->size(), 256u + payload.size());

  // The header is 256 bytes: three 4-byte numbers at offsets 0, 4 and 8, the sync time at offset
  // 32, and zeros everywhere else. The payload starts right after it.
  std::vector<uint8_t> expected(256, 0);
  // Version, uncompress and line size, most significant byte first; 259 becomes 0, 0, 1, 3.
  const uint8_t numbers[] = {1, 2, 3, 4, 0x80, 0, 0, 0, 0, 0, 1, 3};
  std::copy(std::begin(numbers), std::end(numbers), expected.begin());
  const std::string sync_time = "2026-12-22T17:43:09Z";
  // From offset 32 the header has 256 - 32 = 224 bytes left. These 20 characters are followed by
  // zeros, which mark the end of the text.
  std::copy(sync_time.begin(), sync_time.end(), expected.begin() + 32);
  expected.insert(expected.end(), payload.begin(), payload.end());
  EXPECT_EQ(*bytes, expected);

  // The filter's own reader takes back what was written.
  platform::Result<book_sync::AddressBookData> read = book_sync::AddressBookData::FromBytes(*bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->version(), 0x01020304u);
  EXPECT_EQ(read->uncompress(), 0x80000000u);
  EXPECT_EQ(read->line_size(), 259u);
  EXPECT_EQ(read->sync_time(), sync_time);
  EXPECT_EQ(std::vector<uint8_t>(read->payload().begin(), read->payload().end()), payload);
}

// Each case has one bad value among good ones, and the reason must name that value. The second
// half takes the limits themselves, so a check that is off by one fails on one side or the other.
TEST(BuildDataFile, RefusesWhatTheFilterCouldNotCarry) {
  // One byte is enough for a payload; only the case flagged as empty replaces it with no bytes at
  // all.
  const std::vector<uint8_t> payload = Payload("x");
  // The text with a NUL is built with an explicit length of 3, since a plain literal would end at
  // the NUL and pass as "a". The newline case carries text that would begin a line of its own
  // after the break.
  const struct {
    const char* what;
    DataFileHeader header;
    bool empty_payload;
    const char* reason_part;
  } cases[] = {
      {"empty payload", {1, 1, 259, "t"}, true, "empty"},
      {"LineSize 16", {1, 1, 16, "t"}, false, "LineSize 16"},
      {"LineSize 260", {1, 1, 260, "t"}, false, "LineSize 260"},
      {"SyncTime 224 bytes", {1, 1, 259, std::string(224, 'a')}, false, "longer than 223"},
      {"SyncTime with a space", {1, 1, 259, "2026-12-22 17:43:09"}, false, "white space"},
      {"SyncTime with a quote", {1, 1, 259, "a\"b"}, false, "quotes"},
      {"SyncTime with a backslash", {1, 1, 259, "a\\b"}, false, "backslash"},
      {"SyncTime with a NUL", {1, 1, 259, std::string("a\0b", 3)}, false, "control"},
      {"SyncTime with a newline", {1, 1, 259, "a\nPPD: x=y"}, false, "control"},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::vector<uint8_t> bytes = c.empty_payload ? std::vector<uint8_t>() : payload;
    EXPECT_FALSE(Holds(tools::BuildDataFile(c.header, bytes), &error)) << c.what;
    EXPECT_NE(error.find(c.reason_part), std::string::npos) << c.what << ": " << error;
  }

  // The limits themselves are accepted.
  for (const DataFileHeader& header :
       {DataFileHeader{1, 1, 17, ""}, DataFileHeader{1, 1, 259, std::string(223, 'z')}}) {
    // The line sizes 17 and 259 are accepted where 16 and 260 were refused. The sync time may be
    // empty or 223 bytes long, which leaves one zero byte of the 224 in the header.
    platform::Result<std::vector<uint8_t>> bytes = tools::BuildDataFile(header, payload);
    ASSERT_TRUE(bytes) << header.line_size;
    platform::Result<book_sync::AddressBookData> read = book_sync::AddressBookData::FromBytes(*bytes);
    ASSERT_TRUE(read);
    // A sync time of full length must come back uncut and without any payload byte behind it.
    EXPECT_EQ(read->sync_time(), header.sync_time);
  }
}

TEST(SyncTime, IsUtcInTheFixedFormAndNeedsNoEscaping) {
  // The moments are the epoch, an ordinary date, the leap day of 2000, and the last second of
  // 2099, which is beyond what a signed 32-bit time can hold.
  const struct {
    std::time_t moment;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1797961389, "2026-12-22T17:43:09Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {4102444799, "2099-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tools::FormatSyncTime(c.moment), c.text);
  }

  // HeaderForPayload takes version and uncompress from the payload and the line size from its
  // argument. The sync time is made during the call, so the test can check its form but not its
  // value.
  const tools::EncodedPayload payload{.version = 2, .uncompress = 1000, .bytes = Payload("abc")};
  const DataFileHeader header = tools::HeaderForPayload(payload, 80);
  EXPECT_EQ(header.version, 2u);
  EXPECT_EQ(header.uncompress, 1000u);
  EXPECT_EQ(header.line_size, 80u);
  EXPECT_TRUE(std::regex_match(header.sync_time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << header.sync_time;
  // The transport form equals the text itself, so the time stamp passes through a PPD file
  // unchanged and can be compared as it stands.
  EXPECT_EQ(book_sync::PpdTextTransportForm(header.sync_time), header.sync_time);
}

// The names in a directory.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(directory))
    names.push_back(item.path().filename());
  // The order of a directory iterator is unspecified, so the names are sorted before they are
  // compared with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileReplacing, WritesAndReplacesWholeWithMode0644) {
  testing_support::TempDir dir;
  const std::string path = dir.Path("ABData.data");
  // Under this mask a file created with mode 0644 would end up as 0600, so the writer has to set
  // the mode explicitly.
  const mode_t old_mask = umask(077);  // the mode must not depend on the caller's umask
  std::string error;
  const std::vector<uint8_t> first = Payload(std::string(5000, 'a'));
  ASSERT_TRUE(Holds(tools::WriteFileReplacing(path, first), &error)) << error;
  EXPECT_EQ(testing_support::ReadFile(path), std::string(5000, 'a'));

  // The second text is much shorter than the 5000 bytes before it, so any rest of the old content
  // would show.
  const std::vector<uint8_t> second = Payload("short");
  ASSERT_TRUE(Holds(tools::WriteFileReplacing(path, second), &error)) << error;
  // The mask belongs to the whole process, so it is put back for the tests that follow.
  umask(old_mask);
  EXPECT_EQ(testing_support::ReadFile(path), "short");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  // The new file is the only name left, which also shows that no temporary file remains.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"ABData.data"});
}

// The link's name is given to the new file. Writing through the link instead would overwrite
// "target", which must keep its content.
TEST(WriteFileReplacing, ReplacesALinkNotItsTarget) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.Path("target"), std::string("keep"));
  ASSERT_EQ(symlink(dir.Path("target").c_str(), dir.Path("ABData.data").c_str()), 0);
  std::string error;
  ASSERT_TRUE(Holds(tools::WriteFileReplacing(dir.Path("ABData.data"), Payload("new")), &error)) << error;
  EXPECT_EQ(testing_support::ReadFile(dir.Path("target")), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.Path("ABData.data")));
  EXPECT_EQ(testing_support::ReadFile(dir.Path("ABData.data")), "new");
}

// The four paths fail for different reasons, and each message is compared whole, the system's
// error text included. The directory is examined afterwards, because a refusal must neither leave
// a temporary file nor create the missing directory.
TEST(WriteFileReplacing, RefusesWithAClearReasonAndLeavesNothingBehind) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.Path("plain"), std::string("x"));
  testing_support::MakeDirectories(dir.Path("taken"));
  const struct {
    const char* what;
    std::string path;
    std::string reason;
  } cases[] = {
      {"missing directory", dir.Path("missing/ABData.data"),
       "cannot reach the directory " + dir.Path("missing") + ": No such file or directory"},
      {"directory is a file", dir.Path("plain/ABData.data"), dir.Path("plain") + " is not a directory"},
      {"path is a directory", dir.Path("taken"), "cannot replace " + dir.Path("taken") + ": Is a directory"},
      {"no file name", dir.Path("taken/"), "\"" + dir.Path("taken/") + "\" does not name a file"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Holds(tools::WriteFileReplacing(c.path, Payload("data")), &error)) << c.what;
    EXPECT_EQ(error, c.reason) << c.what;
  }
  // The listing covers the directory of the cases, and the next check looks inside "taken", where
  // the path ending in a slash could have left a file.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"plain", "taken"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path("taken")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("missing")));
}

TEST(WriteFileReplacing, RefusesAnUnwritableDirectoryAndKeepsTheOldFile) {
  // Root passes the permission check that this test depends on, so the write would succeed.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any directory";
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.Path("ABData.data"), std::string("old"));
  // Mode 0555 allows reading and entering the directory but not creating names in it.
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  std::string error;
  EXPECT_FALSE(Holds(tools::WriteFileReplacing(dir.Path("ABData.data"), Payload("new")), &error));
  // Write permission comes back before the checks, so the directory's files can be removed again
  // even when one of them fails.
  chmod(dir.path().c_str(), 0755);
  // The failure comes while the temporary file is being created, before the old file is touched.
  EXPECT_EQ(error, "cannot create a temporary file in " + dir.path() + ": Permission denied");
  EXPECT_EQ(testing_support::ReadFile(dir.Path("ABData.data")), "old");
}

}  // namespace
