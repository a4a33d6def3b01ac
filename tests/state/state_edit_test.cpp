// Tests of the one locked edit of the state file on real files, a real flock and python3's plistlib.
#include "state/state_edit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "state/state_schema.h"
#include "state_fixture.h"
#include "support/held_lock.h"

namespace state {

namespace {

using state_test::ModeBits;
using state_test::PlistHolds;
using state_test::StateFiles;
using testing_support::HeldLock;
using testing_support::ReadFile;

// A state file with keys of every owner: a top-level key of its own, two entries and a cancel.
constexpr char kState[] =
    "{'Other': [1, 'two', b'3'], 'Cancel': 'no', 'QueueArray': ["
    "{'QueueName': 'fax2', 'JobID': 5}, {'QueueName': 'fax1', 'ABSetNumber': 1, 'Keep': {'x': 1.5}}]}";

// Scratch files holding kState (mode 0640), with its bytes and a copy to compare with; the lock
// is tried once (no wait).
class EditFiles {
 public:
  EditFiles() {
    state_test::WritePlist(files.state(), kState);
    Remember();
    std::filesystem::copy_file(files.state(), before());
    where = files.where();
    where.lock_wait_seconds = 0;
  }
  std::string before() const { return files.Path("before.plist"); }
  // Takes the state file's present bytes (mode set to 0640) as the ones to compare with.
  void Remember() {
    chmod(files.state().c_str(), 0640);
    bytes_ = ReadFile(files.state());
  }
  // Whether the state file is byte for byte and mode for mode as remembered.
  ::testing::AssertionResult Untouched() const {
    if (ReadFile(files.state()) != bytes_) return ::testing::AssertionFailure() << "the file was rewritten";
    if (ModeBits(files.state()) != 0640) return ::testing::AssertionFailure() << "the mode changed";
    return ::testing::AssertionSuccess();
  }

  StateFiles files;
  StateFileLocation where;

 private:
  std::string bytes_;
};

// A change that records that it ran and asks for a write.
struct Recorder {
  bool ran = false;
  StateChange OnTop() {
    return [this](platform::Dictionary&) {
      ran = true;
      return StateDecision::kWrite;
    };
  }
  QueueEntryChange OnEntry() {
    return [this](platform::Dictionary&) {
      ran = true;
      return StateDecision::kWrite;
    };
  }
};

TEST(StateEdit, ChangesAreWrittenBackWithEveryOtherKeyKept) {
  EditFiles f;
  ASSERT_TRUE(EditState(f.where, [](platform::Dictionary& top) {
                top.Set(state_schema::kCancel, platform::Value(state_schema::kCancelValue));
                return StateDecision::kWrite;
              }).ok());
  EXPECT_TRUE(PlistHolds(f.files.state(),
                         "d['Cancel'] == 'Cancel' and same(without(d, ['Cancel']), without(b, ['Cancel']))",
                         f.before()));
  EXPECT_EQ(ModeBits(f.files.state()), 0666);

  // The entry change reaches the named queue's entry, not the first one.
  ASSERT_TRUE(EditQueueEntry(f.where, "fax1", [](platform::Dictionary& entry) {
                entry.Set(state_schema::kJobID, platform::Value(int64_t{77}));
                return StateDecision::kWrite;
              }).ok());
  EXPECT_TRUE(PlistHolds(f.files.state(),
                         "d['QueueArray'][1]['JobID'] == 77 and others_same(without(b, ['Cancel']), "
                         "without(d, ['Cancel']), 1) and d['QueueArray'][1]['Keep'] == {'x': 1.5}",
                         f.before()));
}

TEST(StateEdit, ALookThatDeclinesLeavesTheFileByteForByte) {
  EditFiles f;
  bool looked = false;
  EXPECT_TRUE(EditState(f.where, [&](platform::Dictionary& top) {
                looked = top.Find("Other") != nullptr;
                top.Set(state_schema::kCancel, platform::Value(state_schema::kCancelValue));
                return StateDecision::kLeave;
              }).ok());
  EXPECT_TRUE(looked) << "the change must see the file's dictionary";
  EXPECT_TRUE(f.Untouched());

  looked = false;
  EXPECT_TRUE(EditQueueEntry(f.where, "fax1", [&](platform::Dictionary& entry) {
                looked = entry.Find(state_schema::kABSetNumber) != nullptr;
                entry.Set(state_schema::kJobID, platform::Value(int64_t{1}));
                return StateDecision::kLeave;
              }).ok());
  EXPECT_TRUE(looked);
  EXPECT_TRUE(f.Untouched());
}

TEST(StateEdit, BeforeOpenRunsUnderTheLockAndCanStopTheEdit) {
  EditFiles f;
  std::filesystem::remove(f.files.state());
  bool lock_was_held = false;
  bool looked = false;
  // As faxbook does it: the missing file is created under the lock, then edited.
  const StateEditResult created = EditState(
      f.where,
      [&](platform::Dictionary& top) {
        looked = top.Find("made") != nullptr;
        return StateDecision::kLeave;
      },
      [&] {
        lock_was_held = !HeldLock(f.files.lock(), /*wait=*/false).held();
        state_test::WritePlist(f.files.state(), "{'made': 1}");
        return true;
      });
  EXPECT_TRUE(created.ok());
  EXPECT_TRUE(lock_was_held) << "before_open must run while the edit holds the lock";
  EXPECT_TRUE(looked);

  Recorder change;
  const StateEditResult stopped = EditState(f.where, change.OnTop(), [] { return false; });
  EXPECT_EQ(stopped.failure, StateEditFailure::kBeforeOpen);
  EXPECT_FALSE(change.ran);
}

// Each way an edit cannot get through, with its reason and errno; the change never runs and the
// state file (where one is left to compare) stays as it was.
TEST(StateEdit, EachFailureIsReportedWithItsReason) {
  struct Case {
    const char* name;
    // Breaks the files; returns whether the state file is still there to compare.
    std::function<bool(EditFiles&)> setup;
    StateEditFailure failure;
    int error_number;
    const char* queue = nullptr;  // EditQueueEntry on it when set, else EditState
  };
  const Case cases[] = {
      {"missing file",
       [](EditFiles& f) {
         std::filesystem::remove(f.files.state());
         return false;
       },
       StateEditFailure::kFileMissing, ENOENT},
      {"symbolic link",
       [](EditFiles& f) {
         std::filesystem::rename(f.files.state(), f.files.Path("real.plist"));
         std::filesystem::create_symlink(f.files.Path("real.plist"), f.files.state());
         return false;
       },
       StateEditFailure::kFileUnusable, ELOOP},
      {"hard link",
       [](EditFiles& f) {
         std::filesystem::create_hard_link(f.files.state(), f.files.Path("second name.plist"));
         return true;
       },
       StateEditFailure::kFileUnusable, 0},
      {"not a dictionary",
       [](EditFiles& f) {
         state_test::WritePlist(f.files.state(), "[{'QueueName': 'fax1'}]");
         f.Remember();
         return true;
       },
       StateEditFailure::kNotADictionary, 0},
      {"no queue entry (names match with case)", [](EditFiles&) { return true; },
       StateEditFailure::kNoQueueEntry, 0, "FAX1"},
      {"missing lock file",
       [](EditFiles& f) {
         std::filesystem::remove(f.files.lock());
         return true;
       },
       StateEditFailure::kLockNotTaken, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditFiles f;
    const bool compare = c.setup(f);
    Recorder change;
    const StateEditResult result = c.queue != nullptr ? EditQueueEntry(f.where, c.queue, change.OnEntry())
                                                      : EditState(f.where, change.OnTop());
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(result.cause.error_number, c.error_number);
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(change.ran) << "the change must not run";
    if (compare) {
      EXPECT_TRUE(f.Untouched());
    }
  }
}

TEST(StateEdit, ALockHeldElsewhereIsReportedAndChangesNothing) {
  EditFiles f;
  HeldLock other(f.files.lock(), /*wait=*/false);
  ASSERT_TRUE(other.held());
  Recorder change;
  const StateEditResult result = EditState(f.where, change.OnTop());
  EXPECT_EQ(result.failure, StateEditFailure::kLockNotTaken);
  EXPECT_EQ(result.cause.error_number, EWOULDBLOCK);
  EXPECT_FALSE(change.ran);
  EXPECT_TRUE(f.Untouched());

  other.Release();
  EXPECT_TRUE(EditState(f.where, change.OnTop()).ok());
  EXPECT_TRUE(change.ran);
}

TEST(StateEdit, AWriteThatCannotBeMadeIsReportedAndLeavesTheFile) {
  EditFiles f;
  // XML cannot carry a C0 control character, so the changed dictionary has no form to write.
  const StateEditResult result = EditQueueEntry(f.where, "fax1", [](platform::Dictionary& entry) {
    entry.Set("bell", platform::Value(std::string("\x07")));
    return StateDecision::kWrite;
  });
  EXPECT_EQ(result.failure, StateEditFailure::kWriteFailed);
  EXPECT_EQ(result.cause.error_number, 0);
  EXPECT_TRUE(f.Untouched());
}

// A change that reads the top-level integer "N" (0 when missing), stores N + 1, and records what it read.
StateChange Increment(int64_t* seen) {
  return [seen](platform::Dictionary& top) {
    const platform::Value* n = top.Find("N");
    *seen = n != nullptr && n->AsInteger() != nullptr ? static_cast<int64_t>(n->AsInteger()->value) : 0;
    top.Set("N", platform::Value(*seen + 1));
    return StateDecision::kWrite;
  };
}

// Replaces the first occurrence of from in path's bytes with to (of the same length), in place.
void ReplaceInPlace(const std::string& path, const std::string& from, const std::string& to) {
  ASSERT_EQ(from.size(), to.size());
  std::string bytes = ReadFile(path);
  const size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << bytes;
  bytes.replace(at, from.size(), to);
  testing_support::WriteFile(path, bytes);
}

TEST(StateEdit, ACacheStandsInOnlyForTheBytesOfItsOwnLastWrite) {
  EditFiles f;
  StateDocumentCache cache;
  int64_t seen = -1;
  ASSERT_TRUE(EditState(f.where, cache, Increment(&seen)).ok());
  EXPECT_EQ(seen, 0);
  ASSERT_TRUE(EditState(f.where, cache, Increment(&seen)).ok());
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(cache.reuses(), 1) << "the file held the cache's write, so it needed no parse";

  // Another writer changes one digit: same length, other bytes. The file is parsed again.
  ReplaceInPlace(f.files.state(), "<integer>2</integer>", "<integer>7</integer>");
  ASSERT_TRUE(EditState(f.where, cache, Increment(&seen)).ok());
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(cache.reuses(), 1);

  // Another writer rewrites the file whole; its key survives the next edits through the cache.
  state_test::WritePlist(f.files.state(), "{'N': 20, 'Companion': [1, 2]}", "binary");
  ASSERT_TRUE(EditState(f.where, cache, Increment(&seen)).ok());
  ASSERT_TRUE(EditState(f.where, cache, Increment(&seen)).ok());
  EXPECT_EQ(seen, 21);
  EXPECT_EQ(cache.reuses(), 2);
  EXPECT_TRUE(PlistHolds(f.files.state(), "d == {'N': 22, 'Companion': [1, 2]}"));

  // A change that declines may have altered the document it was given, so nothing stays cached.
  ASSERT_TRUE(EditState(f.where, cache, [](platform::Dictionary& top) {
                top.Set("N", platform::Value(int64_t{99}));
                return StateDecision::kLeave;
              }).ok());
  EXPECT_EQ(cache.reuses(), 3);
  ASSERT_TRUE(EditState(f.where, cache, Increment(&seen)).ok());
  EXPECT_EQ(seen, 22);
  EXPECT_EQ(cache.reuses(), 3);
}

}  // namespace

}  // namespace state
