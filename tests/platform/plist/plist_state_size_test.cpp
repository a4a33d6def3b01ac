// Tests that the property-list readers' memory budget admits the state files the system really
// writes: a realistic one of eight queues and the largest legitimate one, each as plistlib writes
// it in XML and in binary.
#include <gtest/gtest.h>

#include <string>

#include "platform/plist/plist_reader.h"
#include "plist_test_util.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

// The stale lines plistlib wrote for queue q: lines q, q + stride, ... (count of them).
void ExpectStaleLines(const Value& top, size_t queues, size_t count, int stride) {
  const Dictionary* dictionary = top.AsDictionary();
  ASSERT_NE(dictionary, nullptr);
  const Value* queue_array = dictionary->Find("QueueArray");
  ASSERT_NE(queue_array, nullptr);
  ASSERT_NE(queue_array->AsArray(), nullptr);
  ASSERT_EQ(queue_array->AsArray()->size(), queues);
  for (size_t q = 0; q < queues; ++q) {
    const Dictionary* entry = (*queue_array->AsArray())[q].AsDictionary();
    ASSERT_NE(entry, nullptr);
    const Value* lines = entry->Find("DeleteLineInfo");
    ASSERT_NE(lines, nullptr);
    ASSERT_NE(lines->AsArray(), nullptr);
    ASSERT_EQ(lines->AsArray()->size(), count);
    EXPECT_EQ(lines->AsArray()->back(), Value(static_cast<int64_t>(q + (count - 1) * stride)));
  }
}

// Writes the document of a Python expression with plistlib in both encodings and reads each back.
void ExpectReadInBothEncodings(const std::string& expression, size_t queues, size_t count, int stride) {
  for (const std::string encoding : {"xml", "binary"}) {
    SCOPED_TRACE(encoding);
    testing_support::TempDir dir;
    const std::string path = dir.Path("state.plist");
    plist_test::RunOracle({"write", path, encoding, expression});
    const std::string bytes = testing_support::ReadFile(path);
    std::string error;
    const platform::Result<Value> value =
        plist_test::Noted(ParsePropertyList(plist_test::Bytes(bytes)), &error);
    ASSERT_TRUE(value.has_value()) << bytes.size() << " bytes: " << error;
    ExpectStaleLines(*value, queues, count, stride);
  }
}

// Eight queues, each listing 100,000 stale lines, with keys of the companion beside ours.
TEST(PlistStateSizeTest, RealisticStateFileIsRead) {
  ExpectReadInBothEncodings(
      "{'QueueArray': [{'QueueName': 'fax%d' % q, 'ABSetNumber': q, 'LineMaxCount': 1679616, "
      "'DeleteLineInfo': list(range(q, q + 16 * 100000, 16)), 'LastReply': 'LastReply', "
      "'SyncTime': '2024-05-01 10:00:00', 'CompanionFlags': {'k': [1, 2.5, True]}} for q in range(8)], "
      "'Version': 3, 'CompanionPreferences': {'Window': [0, 0, 800, 600]}}",
      8, 100000, 16);
}

// Every one of the 1,679,616 data lines listed for blanking: about 1.6 bytes of values a byte of
// XML, and 3.7 a byte of binary, within the budget of 4 (and 4 MiB).
TEST(PlistStateSizeTest, LargestLegitimateStateFileIsRead) {
  ExpectReadInBothEncodings("{'QueueArray': [{'QueueName': 'fax', 'DeleteLineInfo': list(range(1679616))}]}",
                            1, 1679616, 1);
}

}  // namespace
}  // namespace platform
