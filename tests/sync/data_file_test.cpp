// Tests of the address-book data file reader: lengths, big-endian fields, SyncTime, LineSize, real files.
#include "sync/data_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/data_file_bytes.h"
#include "support/temp_dir.h"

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

}  // namespace
