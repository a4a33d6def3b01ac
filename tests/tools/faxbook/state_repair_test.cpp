// Tests of the repair of a broken state file: the kept file's name, the repair under the lock, and
// what it leaves alone.
#include "faxbook/state_repair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/plist/plist_reader.h"
#include "state/queue_entry.h"
#include "state/state_schema.h"
#include "support/held_lock.h"
#include "support/temp_dir.h"

namespace {

using faxbook::RepairOutcome;
using faxbook::StateRepair;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// 2026-12-23T19:00:00Z.
constexpr std::time_t kMoment = 1798052400;

TEST(BrokenFileName, IsTheStateFileDatedInUtc) {
  EXPECT_EQ(faxbook::BrokenFileName("/x/commandFilter.xml", kMoment),
            "/x/commandFilter.xml.broken-20261223T190000Z");
  EXPECT_EQ(faxbook::BrokenFileName("s.xml", 0), "s.xml.broken-19700101T000000Z");
}

class StateRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.Path("lock.plist"), "");
    where_ = state::StateFileLocation{dir_.Path("commandFilter.xml"), dir_.Path("lock.plist"), 0};
  }

  // Adds an entry for queue "fax" with a marker key: what register's edit does.
  static bool AddFax(platform::Dictionary& state, std::string*) {
    platform::Dictionary entry;
    entry.Set(state_schema::kQueueName, platform::Value(std::string("fax")));
    entry.Set("Marker", platform::Value(std::string("new")));
    state.Find(state_schema::kQueueArray)->AsArray()->push_back(platform::Value(std::move(entry)));
    return true;
  }

  StateRepair Repair(std::string* error) {
    return faxbook::RepairBrokenStateFile(where_, AddFax, kMoment, error);
  }

  // The state file as a dictionary, or nullopt when it is not one.
  std::optional<platform::Dictionary> StateNow() const {
    const std::string bytes = ReadFile(where_.state_file);
    platform::Result<platform::Dictionary> top =
        platform::ParseDictionary(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (!top) return std::nullopt;
    return std::move(*top);
  }

  TempDir dir_;
  state::StateFileLocation where_;
};

// Every broken form is kept byte for byte under a dated name, never over an earlier one, and a new
// file of mode 0666 with the edit's entry takes its place.
TEST_F(StateRepairTest, KeepsEachBrokenFileAsideAndWritesANewOne) {
  const std::string broken[] = {"", "garbage", "<?xml version=\"1.0\"?><plist><dict><key>Q",
                                "<plist><array/></plist>"};
  std::vector<std::string> kept;
  for (const std::string& bytes : broken) {
    SCOPED_TRACE(bytes);
    WriteFile(where_.state_file, bytes);
    std::string error;
    const StateRepair repair = Repair(&error);
    ASSERT_EQ(repair.outcome, RepairOutcome::kRepaired) << error;
    EXPECT_EQ(ReadFile(repair.kept_as), bytes);
    kept.push_back(repair.kept_as);

    const std::optional<platform::Dictionary> state = StateNow();
    ASSERT_TRUE(state);
    const platform::Dictionary* entry = state::FindQueueEntry(*state, "fax");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(*entry->Find("Marker")->AsString(), "new");
    struct stat info {};
    ASSERT_EQ(stat(where_.state_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
  }
  const std::string first = where_.state_file + ".broken-20261223T190000Z";
  EXPECT_EQ(kept, (std::vector<std::string>{first, first + "-2", first + "-3", first + "-4"}));
}

// A file that reads as a dictionary, or no file, is left as it is: another repair came first.
TEST_F(StateRepairTest, LeavesAReadableOrMissingFileAlone) {
  std::string error;
  EXPECT_EQ(Repair(&error).outcome, RepairOutcome::kNotBroken);
  EXPECT_FALSE(std::filesystem::exists(where_.state_file));

  const std::string good = "<plist><dict><key>QueueArray</key><array/></dict></plist>";
  WriteFile(where_.state_file, good);
  EXPECT_EQ(Repair(&error).outcome, RepairOutcome::kNotBroken);
  EXPECT_EQ(ReadFile(where_.state_file), good);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2);
}

// Without the lock, and when the edit declines, nothing is changed and the reason is given.
TEST_F(StateRepairTest, ChangesNothingWithoutTheLockOrWhenTheEditDeclines) {
  WriteFile(where_.state_file, "");
  {
    testing_support::HeldLock lock(where_.lock_file);
    std::string error;
    EXPECT_EQ(Repair(&error).outcome, RepairOutcome::kFailed);
    EXPECT_NE(error.find("could not take the state file's lock"), std::string::npos) << error;
  }
  std::string error;
  const StateRepair declined = faxbook::RepairBrokenStateFile(
      where_,
      [](platform::Dictionary&, std::string* reason) {
        *reason = "declined";
        return false;
      },
      kMoment, &error);
  EXPECT_EQ(declined.outcome, RepairOutcome::kFailed);
  EXPECT_EQ(error, "declined");
  EXPECT_EQ(ReadFile(where_.state_file), "");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2);
}

}  // namespace
