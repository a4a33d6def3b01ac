// Tests of the address-book data file reader: lengths, big-endian fields, SyncTime, LineSize, real files.
#include "sync/data_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/data_file_bytes.h"
#include "support/temp_dir.h"

namespace book_sync {

namespace {

// A data file: Version 1, Uncompress 2, LineSize line_size (a valid 80 unless given), SyncTime
// "2024-05-01 12:00:00" (19 bytes, NUL at 51), then payload.
std::vector<uint8_t> MakeFile(const std::string& payload = "PAYLOAD", uint32_t line_size = 80) {
  const std::string bytes = testing_support::DataFileBytes(
      {.version = 1, .uncompress = 2, .line_size = line_size, .sync_time = "2024-05-01 12:00:00"}, payload);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string PayloadText(const AddressBookData& data) {
  return std::string(data.payload().begin(), data.payload().end());
}

TEST(DataFileTest, AcceptsWellFormedFile) {
  auto data = AddressBookData::FromBytes(MakeFile("PAYLOAD"));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->version(), 1u);
  EXPECT_EQ(data->uncompress(), 2u);
  EXPECT_EQ(data->line_size(), 80u);
  EXPECT_EQ(data->sync_time(), "2024-05-01 12:00:00");
  EXPECT_EQ(PayloadText(*data), "PAYLOAD");

  // The views stay valid when the accepted data is moved.
  AddressBookData moved = std::move(*data);
  EXPECT_EQ(moved.sync_time(), "2024-05-01 12:00:00");
  EXPECT_EQ(PayloadText(moved), "PAYLOAD");
}

TEST(DataFileTest, LengthRules) {
  EXPECT_FALSE(AddressBookData::FromBytes({}));
  std::vector<uint8_t> header_only = MakeFile("");
  ASSERT_EQ(header_only.size(), 256u);
  EXPECT_FALSE(AddressBookData::FromBytes(header_only));
  header_only.push_back(0x00);  // 257 bytes: one payload byte, even a NUL
  auto data = AddressBookData::FromBytes(header_only);
  ASSERT_TRUE(data);
  ASSERT_EQ(data->payload().size(), 1u);
  EXPECT_EQ(data->payload()[0], 0x00);
}

TEST(DataFileTest, NumbersAreBigEndianAndUnsigned) {
  std::vector<uint8_t> bytes = MakeFile();
  const uint8_t version[4] = {0x80, 0x00, 0x00, 0x00};
  const uint8_t uncompress[4] = {0x01, 0x02, 0x03, 0x04};
  const uint8_t line_size[4] = {0x00, 0x00, 0x00, 0x50};
  std::copy(version, version + 4, bytes.begin());
  std::copy(uncompress, uncompress + 4, bytes.begin() + 4);
  std::copy(line_size, line_size + 4, bytes.begin() + 8);
  auto data = AddressBookData::FromBytes(bytes);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->version(), 0x80000000u);
  EXPECT_EQ(static_cast<int32_t>(data->version()), -2147483648LL);  // what "%d" prints
  EXPECT_EQ(data->uncompress(), 0x01020304u);
  EXPECT_EQ(data->line_size(), 80u);
}

TEST(DataFileTest, SyncTimeEndsAtFirstNulInsideHeader) {
  std::vector<uint8_t> empty = MakeFile();
  empty[32] = 0;
  auto data = AddressBookData::FromBytes(empty);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->sync_time(), "");

  // Bytes of 0x80 and above are kept as they are.
  std::vector<uint8_t> high = MakeFile();
  high[33] = 0xC3;
  high[34] = 0xA9;
  data = AddressBookData::FromBytes(high);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->sync_time().size(), 19u);
  EXPECT_EQ(static_cast<uint8_t>(data->sync_time()[1]), 0xC3);

  // Longest SyncTime: 223 bytes with the NUL at 255.
  std::vector<uint8_t> longest = MakeFile();
  std::fill(longest.begin() + 32, longest.begin() + 255, 'T');
  longest[255] = 0;
  data = AddressBookData::FromBytes(longest);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->sync_time(), std::string(223, 'T'));

  // No NUL in 32..255: refused, even when the payload starts with a NUL.
  std::vector<uint8_t> unterminated = longest;
  unterminated[255] = 'T';
  unterminated[256] = 0;
  EXPECT_FALSE(AddressBookData::FromBytes(unterminated));
}

TEST(DataFileTest, UnreadBytesDoNotChangeTheResult) {
  std::vector<uint8_t> noisy = MakeFile();
  for (size_t i = 12; i < 32; ++i) noisy[i] = static_cast<uint8_t>(0xA0 + i);
  for (size_t i = 52; i < 256; ++i) noisy[i] = static_cast<uint8_t>(i);
  noisy[100] = 0;  // a second NUL after the first one
  auto plain = AddressBookData::FromBytes(MakeFile());
  auto data = AddressBookData::FromBytes(noisy);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->version(), plain->version());
  EXPECT_EQ(data->uncompress(), plain->uncompress());
  EXPECT_EQ(data->line_size(), plain->line_size());
  EXPECT_EQ(data->sync_time(), plain->sync_time());
  EXPECT_EQ(PayloadText(*data), PayloadText(*plain));
}

TEST(DataFileTest, LineSizeRange) {
  const std::pair<uint32_t, bool> cases[] = {
      {0, false},           {16, false},         {17, true},           {18, true},
      {259, true},          {260, false},        {2147483614u, false}, {4294967263u, false},
      {0xFFFFFFFFu, false}, {0x00000100u, true}, {0x11000000u, false},  // byte order matters
  };
  for (const auto& [line_size, accepted] : cases) {
    auto data = AddressBookData::FromBytes(MakeFile("PAYLOAD", line_size));
    EXPECT_EQ(data.has_value(), accepted) << line_size;
    if (data) {
      EXPECT_EQ(data->line_size(), line_size);
    }
  }
}

TEST(DataFileTest, ReadsRealFiles) {
  testing_support::TempDir dir;
  const std::vector<uint8_t> bytes = MakeFile(std::string(5000, 'x') + "end");
  testing_support::WriteFile(dir.Path("ABData.data"), bytes);
  auto data = AddressBookData::ReadFile(dir.Path("ABData.data"));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->sync_time(), "2024-05-01 12:00:00");
  EXPECT_EQ(data->payload().size(), 5003u);
  EXPECT_EQ(PayloadText(*data).substr(5000), "end");

  EXPECT_FALSE(AddressBookData::ReadFile(dir.Path("missing.data")));
  EXPECT_FALSE(AddressBookData::ReadFile(dir.path()));  // a directory
  testing_support::WriteFile(dir.Path("short.data"), MakeFile(""));
  EXPECT_FALSE(AddressBookData::ReadFile(dir.Path("short.data")));
}

// Files that are not what the data file must be are refused, by both readers; the file they lead
// to is still read when named directly.
TEST(DataFileTest, RefusesWhatIsNotARegularFileOfOneLink) {
  testing_support::TempDir dir;
  const std::vector<uint8_t> bytes = MakeFile("SECRET");
  const std::string target = dir.Path("private.data");
  testing_support::WriteFile(target, bytes);
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  const std::string path = dir.Path("ABData.data");
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a symbolic link to a readable data file",
       [&] { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); }},
      {"a dangling symbolic link", [&] { ASSERT_EQ(symlink(dir.Path("gone").c_str(), path.c_str()), 0); }},
      {"a second hard link of a data file", [&] { ASSERT_EQ(link(target.c_str(), path.c_str()), 0); }},
      {"a FIFO (no reader waits on it)", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
      {"a directory", [&] { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }},
      {"a character device",
       [&] {
         if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
         ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);  // a zero device
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path.c_str());
    rmdir(path.c_str());
    c.make();
    if (testing::Test::IsSkipped()) continue;
    EXPECT_FALSE(AddressBookData::ReadFile(path));
    EXPECT_FALSE(AddressBookData::ReadSendableFile(path));
  }
  unlink(path.c_str());
  rmdir(path.c_str());
  // The same bytes as the one file of their name are accepted.
  ASSERT_TRUE(AddressBookData::ReadSendableFile(target));
  EXPECT_EQ(PayloadText(*AddressBookData::ReadSendableFile(target)), "SECRET");
}

// Each refusal keeps its cause, with the path: what the file is, or what is wrong in it.
TEST(DataFileTest, EachRefusalNamesItsCause) {
  testing_support::TempDir dir;
  const std::string target = dir.Path("real.data");
  testing_support::WriteFile(target, MakeFile("SECRET"));
  const std::string path = dir.Path("ABData.data");
  std::vector<uint8_t> unterminated = MakeFile();
  std::fill(unterminated.begin() + kSyncTimeOffset, unterminated.begin() + kDataFileHeaderSize, 'x');
  struct Case {
    const char* what;
    std::function<void()> make;
    platform::ErrorKind kind;
    int error_number;
    std::string message;
  };
  const Case cases[] = {
      {"missing", [] {}, platform::ErrorKind::kNotFound, ENOENT,
       "cannot open " + path + ": No such file or directory"},
      {"a symbolic link", [&] { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); },
       platform::ErrorKind::kSymbolicLink, ELOOP, path + " is a symbolic link, which is not followed"},
      {"a second hard link", [&] { ASSERT_EQ(link(target.c_str(), path.c_str()), 0); },
       platform::ErrorKind::kHardLinked, 0,
       path + " has more than one name (a hard link), so it is not used"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }, platform::ErrorKind::kNotRegularFile, 0,
       path + " is not a regular file but a FIFO"},
      {"a short header", [&] { testing_support::WriteFile(path, std::string(100, '\0')); },
       platform::ErrorKind::kMalformed, 0,
       path + " is 100 bytes long, shorter than its 256-byte header and a payload"},
      {"a LineSize out of range", [&] { testing_support::WriteFile(path, MakeFile("PAYLOAD", 5)); },
       platform::ErrorKind::kOutOfRange, 0, path + " has the LineSize 5, outside 17..259"},
      {"no NUL after the SyncTime", [&] { testing_support::WriteFile(path, unterminated); },
       platform::ErrorKind::kMalformed, 0,
       path + " has no NUL ending its SyncTime within the 256-byte header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path.c_str());
    c.make();
    for (const bool sendable : {false, true}) {
      const platform::Result<AddressBookData> read =
          sendable ? AddressBookData::ReadSendableFile(path) : AddressBookData::ReadFile(path);
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().kind, c.kind);
      EXPECT_EQ(read.error().error_number, c.error_number);
      EXPECT_EQ(platform::Describe(read.error()), c.message);
    }
  }
}

// A payload is refused for a sync exactly when its Base64 text needs more than kMaxDataLines data
// lines at its LineSize; the size alone decides, so the files are sparse (nothing is written).
TEST(DataFileTest, SendableSizeFollowsFromLineSize) {
  testing_support::TempDir dir;
  const std::string path = dir.Path("ABData.data");
  struct Case {
    uint32_t line_size;
    uint64_t payload_size;
    bool sendable;
  };
  // At LineSize L a line carries L - 16 characters; kMaxDataLines lines carry 1679616 * (L - 16)
  // characters, i.e. (that / 4) * 3 payload bytes.
  // (Accepted sizes are read whole, so only the smallest LineSize's is tried.)
  const Case cases[] = {
      {17, 1259712, true},      {17, 1259713, false},  // 1679616 characters
      {80, 80621569, false},                           // one byte over 64 characters a line
      {259, 306110017, false},                         // one byte over 243 characters a line
      {259, 1600000000, false},                        // the sparse 1.6 GB book
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line_size) + " / " + std::to_string(c.payload_size));
    unlink(path.c_str());
    testing_support::WriteFile(path, MakeFile("", c.line_size));
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kDataFileHeaderSize + c.payload_size)), 0);
    if (c.sendable) {
      const auto data = AddressBookData::ReadSendableFile(path);
      ASSERT_TRUE(data);
      EXPECT_EQ(data->payload().size(), c.payload_size);
    } else {
      EXPECT_FALSE(AddressBookData::ReadSendableFile(path));
    }
  }
  // Over the codec's limit: refused by both readers.
  unlink(path.c_str());
  testing_support::WriteFile(path, MakeFile("", 259));
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kDataFileHeaderSize + kMaxPayloadSize + 1)), 0);
  EXPECT_FALSE(AddressBookData::ReadFile(path));
  EXPECT_FALSE(AddressBookData::ReadSendableFile(path));
}

// The peak memory of a child process that reads path for a sync, in KiB; the read must refuse it.
long PeakKibOfRefusedRead(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    _exit(AddressBookData::ReadSendableFile(path) ? 1 : 0);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child) return -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the sparse data file was accepted";
  return usage.ru_maxrss;
}

// A sparse data file of 1.6 GB is refused by its size: the refusal costs no more memory than the
// process had, rather than the file's size.
TEST(DataFileTest, SparseBookIsRefusedUnread) {
  testing_support::TempDir dir;
  const std::string path = dir.Path("ABData.data");
  testing_support::WriteFile(path, MakeFile("", 259));
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kDataFileHeaderSize + 1600000000)), 0);
  const long peak_kib = PeakKibOfRefusedRead(path);
  ASSERT_GT(peak_kib, 0);
  // Far below the 1.6 GB a read would take, with room for a sanitizer's own memory.
  EXPECT_LT(peak_kib, 256 * 1024) << "peak RSS of the refusal: " << peak_kib << " KiB";
}

}  // namespace

}  // namespace book_sync
