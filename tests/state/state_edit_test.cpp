// Tests of the one locked edit of the state file on real files, a real flock and python3's plistlib.
#include "state/state_edit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "state/queue_entry.h"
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

// Sets each text in entry, as an edit of the whole document does.
QueueEntryChange SetTexts(const EntryTexts& texts) {
  return [texts](platform::Dictionary& entry) {
    for (const auto& [key, text] : texts) entry.Set(key, platform::Value(text));
    return StateDecision::kWrite;
  };
}

// A run of text edits through one cache leaves, after every edit, exactly the bytes that an edit of
// the whole document leaves in a copy of the file; from the second edit on it rewrites only what
// changed, unless a key is new to the entry or a text cannot be written.
TEST(EditQueueTexts, ARunOfEditsLeavesWhatAWholeRewriteLeaves) {
  EditFiles f;
  const std::string reference = f.files.Path("reference.plist");
  std::filesystem::copy_file(f.files.state(), reference);
  StateFileLocation reference_where = f.where;
  reference_where.state_file = reference;
  struct Step {
    const char* what;
    EntryTexts texts;
    bool partial;  // written from what changed
    bool ok = true;
  };
  const std::vector<Step> steps = {
      {"keys new to the entry", {{"LineIndex", "0"}, {"RatioCount", "0"}}, false},
      {"a longer count", {{"LineIndex", "0"}, {"RatioCount", "50"}}, true},
      {"the same length", {{"LineIndex", "0"}, {"RatioCount", "90"}}, true},
      {"both change, one longer", {{"LineIndex", "7"}, {"RatioCount", "100"}}, true},
      {"a shorter count", {{"LineIndex", "7"}, {"RatioCount", "9"}}, true},
      {"nothing changes", {{"LineIndex", "7"}, {"RatioCount", "9"}}, true},
      {"text that needs escaping", {{"RatioCount", "a<b&c>\r"}, {"LineIndex", "7"}}, true},
      {"a key of the companion's", {{"ABSetNumber", "x"}}, true},
      {"a value after a longer one", {{"RatioCount", "5"}, {"LineIndex", "66"}}, true},
      {"a third key, new", {{"LineIndex", "8"}, {"LastReply", "LastReply"}}, false},
      {"a key named twice", {{"RatioCount", "1"}, {"RatioCount", "22"}}, true},
      {"a text XML cannot hold", {{"RatioCount", std::string("a\x01b")}}, false, false},
      {"after a failed write", {{"RatioCount", "3"}}, false},
      {"and on", {{"RatioCount", "4444"}}, true},
  };
  StateDocumentCache cache;
  int64_t partial = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    int looks = 0;
    const StateEditResult result =
        EditQueueTexts(f.where, cache, "fax1", [&](const platform::Dictionary& top) {
          ++looks;
          EXPECT_NE(top.Find("Other"), nullptr);
          return step.texts;
        });
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(result.ok(), step.ok) << platform::Describe(result.cause);
    EXPECT_EQ(EditQueueEntry(reference_where, "fax1", SetTexts(step.texts)).ok(), step.ok);
    if (step.partial) ++partial;
    EXPECT_EQ(cache.partial_writes(), partial);
    EXPECT_EQ(ReadFile(f.files.state()), ReadFile(reference));
    EXPECT_EQ(ModeBits(f.files.state()), 0666);
  }
  EXPECT_TRUE(PlistHolds(
      f.files.state(),
      "d['QueueArray'][1] == {'QueueName': 'fax1', 'ABSetNumber': 'x', 'Keep': {'x': 1.5}, "
      "'LineIndex': '8', 'RatioCount': '4444', 'LastReply': 'LastReply'} and "
      "d['QueueArray'][0] == {'QueueName': 'fax2', 'JobID': 5} and d['Other'] == [1, 'two', b'3']"));

  // A queue without an entry: the change still looks, nothing is written.
  const std::string bytes = ReadFile(f.files.state());
  int looks = 0;
  const StateEditResult none = EditQueueTexts(f.where, cache, "fax9", [&](const platform::Dictionary&) {
    ++looks;
    return EntryTexts{{"LineIndex", "1"}};
  });
  EXPECT_EQ(none.failure, StateEditFailure::kNoQueueEntry);
  EXPECT_EQ(looks, 1);
  EXPECT_EQ(ReadFile(f.files.state()), bytes);
}

// Whatever another writer does to the file between two edits of a run (under the lock, as every
// writer must), the next edit sees it and keeps it: told by the kernel's watch, or, without one,
// by comparing the bytes. A change of one digit in place leaves the size and, within a clock tick,
// the times as they were, so only the watch or the bytes can tell.
TEST(EditQueueTexts, AnotherWritersChangeBetweenEditsIsSeen) {
  struct Change {
    const char* what;
    std::function<void(const std::string& path)> make;
    const char* seen;  // what the next edit's change must find, in python over d
  };
  const std::vector<Change> changes = {
      {"one digit in place",
       [](const std::string& path) { ReplaceInPlace(path, "<integer>5</integer>", "<integer>6</integer>"); },
       "d['QueueArray'][0]['JobID'] == 6"},
      {"a cancel request, rewritten by plistlib",
       [](const std::string& path) {
         std::string bytes = ReadFile(path);
         bytes.replace(bytes.find("<string>no</string>"), 19, "<string>Cancel</string>");
         testing_support::WriteFile(path, bytes);
       },
       "d['Cancel'] == 'Cancel'"},
      {"replaced by another file (binary)",
       [](const std::string& path) {
         const std::string other = path + ".new";
         state_test::WritePlist(other, "{'Cancel': 'CANCEL', 'QueueArray': [{'QueueName': 'fax1'}]}",
                                "binary");
         ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
       },
       "d['Cancel'] == 'CANCEL' and len(d['QueueArray']) == 1"},
      {"cut and written again with another entry first",
       [](const std::string& path) {
         state_test::WritePlist(
             path, "{'QueueArray': [{'QueueName': 'fax0'}, {'QueueName': 'fax1', 'LineIndex': '5'}]}");
       },
       "d['QueueArray'][0] == {'QueueName': 'fax0'}"},
  };
  for (const bool watch : {true, false}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(change.what) + (watch ? ", watched" : ", bytes compared"));
      EditFiles f;
      StateDocumentCache cache(watch);
      const auto save = [&](const std::string& count, bool* cancel) {
        return EditQueueTexts(f.where, cache, "fax1", [&, count](const platform::Dictionary& top) {
          if (cancel != nullptr) *cancel = HoldsCancelRequest(top);
          return EntryTexts{{"LineIndex", "0"}, {"RatioCount", count}};
        });
      };
      ASSERT_TRUE(save("10", nullptr).ok());
      ASSERT_TRUE(save("20", nullptr).ok());
      const int64_t reuses = cache.reuses();
      change.make(f.files.state());
      bool cancel = false;
      ASSERT_TRUE(save("30", &cancel).ok());
      EXPECT_EQ(cache.reuses(), reuses) << "the kept document stood in for a changed file";
      EXPECT_EQ(cancel, std::string(change.what).find("cancel") != std::string::npos ||
                            std::string(change.what).find("replaced") != std::string::npos);
      EXPECT_TRUE(PlistHolds(f.files.state(), std::string(change.seen) +
                                                  " and [e for e in d['QueueArray'] if e['QueueName'] == "
                                                  "'fax1'][0]['RatioCount'] == '30'"));
      // And the run goes on through the cache from there.
      ASSERT_TRUE(save("40", nullptr).ok());
      EXPECT_EQ(cache.reuses(), reuses + 1);
      EXPECT_TRUE(PlistHolds(f.files.state(), change.seen));
    }
  }
}

// A change of one byte that lands in the same clock tick as the edit before it leaves the file's
// size and times as they were: only the watch (or the bytes) can tell. The change is made right
// after an edit until one lands so (the times have a granularity of milliseconds here); a file
// system with finer times skips the case.
TEST(EditQueueTexts, AChangeTheFilesTimesCannotShowIsSeen) {
  for (const bool watch : {true, false}) {
    SCOPED_TRACE(watch ? "watched" : "bytes compared");
    EditFiles f;
    StateDocumentCache cache(watch);
    int64_t job = 5;
    bool blind = false;
    for (int attempt = 0; attempt < 200 && !blind; ++attempt) {
      int64_t seen = -1;
      ASSERT_TRUE(EditQueueTexts(f.where, cache, "fax1", [&](const platform::Dictionary& top) {
                    seen =
                        static_cast<int64_t>(FindQueueEntry(top, "fax2")->Find("JobID")->AsInteger()->value);
                    return EntryTexts{{"RatioCount", std::to_string(attempt)}};
                  }).ok());
      EXPECT_EQ(seen, job) << "an earlier change was not seen";
      // Flip fax2's JobID between 5 and 6 in place, at once.
      const std::string bytes = ReadFile(f.files.state());
      const std::string from = "<integer>" + std::to_string(job) + "</integer>";
      const size_t at = bytes.find(from);
      ASSERT_NE(at, std::string::npos);
      struct stat before {};
      struct stat after {};
      const int fd = open(f.files.state().c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(fstat(fd, &before), 0);
      job = 11 - job;
      const char digit = static_cast<char>('0' + job);
      ASSERT_EQ(pwrite(fd, &digit, 1, static_cast<off_t>(at + 9)), 1);
      ASSERT_EQ(fstat(fd, &after), 0);
      close(fd);
      blind = before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
              before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
              before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
              before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
    }
    if (!blind) GTEST_SKIP() << "no change landed within the tick of the edit before it";
    int64_t seen = -1;
    ASSERT_TRUE(EditQueueTexts(f.where, cache, "fax1", [&](const platform::Dictionary& top) {
                  seen = static_cast<int64_t>(FindQueueEntry(top, "fax2")->Find("JobID")->AsInteger()->value);
                  return EntryTexts{{"RatioCount", "x"}};
                }).ok());
    EXPECT_EQ(seen, job) << "a change of the same size within the tick was not seen";
    EXPECT_TRUE(PlistHolds(f.files.state(), "d['QueueArray'][0]['JobID'] == " + std::to_string(job)));
  }
}

}  // namespace

}  // namespace state
