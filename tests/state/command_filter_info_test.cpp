// Tests of job registration, the stale-line list and the progress save on real state files,
// written and checked with python3's plistlib.
#include "state/command_filter_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "state_fixture.h"

namespace state {

namespace {

using state_test::ModeBits;
using state_test::PlistHolds;
using state_test::StateFiles;
using testing_support::ReadFile;

// A state file prepared from a Python value, with a copy of its bytes and mode to compare with.
class PreparedState {
 public:
  // The default mode 0640 differs from the 0666 a write sets, so in tests that keep the default
  // the mode alone tells whether the file was written. chmod sets it explicitly because file
  // creation is subject to the umask and chmod is not.
  PreparedState(const std::string& expr, const std::string& format = "xml", unsigned mode = 0640) {
    state_test::WritePlist(files_.state(), expr, format);
    chmod(files_.state().c_str(), mode);
    // The copy is taken once, before any call under test, so a test that writes the state several
    // times still compares with the prepared value.
    std::filesystem::copy_file(files_.state(), before());
    bytes_ = ReadFile(files_.state());
    mode_ = static_cast<int>(mode);
  }
  const StateFileLocation& where() const { return files_.where(); }
  const std::string& state() const { return files_.state(); }
  std::string before() const { return files_.Path("before.plist"); }

  // Whether the file is byte for byte and mode for mode as it was prepared.
  ::testing::AssertionResult Untouched() const {
    // Comparing bytes, not parsed values, also catches a rewrite that keeps the content but
    // formats it differently; the mode check after it catches one that reproduces the bytes and
    // only sets 0666.
    if (ReadFile(state()) != bytes_) return ::testing::AssertionFailure() << "the file was rewritten";
    if (ModeBits(state()) != mode_) return ::testing::AssertionFailure() << "the mode changed";
    return ::testing::AssertionSuccess();
  }
  // Whether the file was rewritten with mode 0666 and check holds for it (d) and the original (b).
  ::testing::AssertionResult WrittenWith(const std::string& check) const {
    if (ModeBits(state()) != 0666) {
      return ::testing::AssertionFailure() << "mode is 0" << std::oct << ModeBits(state()) << ", not 0666";
    }
    return PlistHolds(state(), check, before());
  }

 private:
  StateFiles files_;
  std::string bytes_;
  int mode_ = 0;
};

// The Python check that registration stored jobID in the entry at index and changed nothing else.
std::string RegisteredCheck(int index, const std::string& jobID) {
  // Index and job ID are spliced in as Python literals: index 2 and jobID 37 give
  // d['QueueArray'][2]['JobID'] == 37, an integer and not the text '37'.
  std::string i = std::to_string(index);
  // Registration runs in the test process itself, so the pid it stores has to be this one.
  std::string pid = std::to_string(getpid());
  // is_int is asked besides ==, since Python also finds 37 == 37.0 true. JobID and pid are taken
  // out of both entries before the last comparison, so it holds whether or not the old entry had
  // them, while another key that is lost, added or changed fails it.
  return "others_same(b, d, " + i + ") and is_int(d['QueueArray'][" + i + "]['JobID']) and d['QueueArray'][" +
         i + "]['JobID'] == " + jobID + " and is_int(d['QueueArray'][" + i +
         "]['pid']) and d['QueueArray'][" + i + "]['pid'] == " + pid + " and same(without(d['QueueArray'][" +
         i + "], ('JobID', 'pid')), without(b['QueueArray'][" + i + "], ('JobID', 'pid')))";
}

// One row of the registration table. The two expected outputs are compared only when entry_index
// is 0 or more; in the rows with result -1 they are not looked at.
struct RegisterCase {
  const char* name;
  const char* state;  // Python value of the file
  int result;
  // The value of ABSetNumber when it reads as 0 or 1; the rows with another number, no number or
  // an unusable kind expect -1.
  int32_t set_number;
  // Follows LineMaxCount only when the entry has a readable ABSetNumber: set 2 with 500 gives -1
  // and 500, but no set with 500 gives -1 and 0.
  int32_t line_max_count;
  int entry_index;  // index of the entry that is updated; -1 when nothing may be written
};

TEST(RegisterJob, TableOfEntriesAndValues) {
  // The name has to match exactly in case, length and kind, and the first match wins. Numbers may
  // be stored as text or reals, so ' 300' gives 300 and 1.9 gives 1. Elements that are no
  // dictionary are passed over but still count for the index, which is why the entry after 'junk',
  // 5 and two other dictionaries has index 4.
  const RegisterCase cases[] = {
      {"empty QueueArray", "{'QueueArray': [], 'Other': 1}", -1, 0, 0, -1},
      {"no QueueArray", "{'Other': [1, 2]}", -1, 0, 0, -1},
      {"QueueArray not an array", "{'QueueArray': {'QueueName': 'fax1'}}", -1, 0, 0, -1},
      {"only other queues",
       "{'QueueArray': [{'QueueName': 'fax2'}, {'QueueName': 'fax10'}, {'QueueName': 'fax'}]}", -1, 0, 0, -1},
      {"name differs in case", "{'QueueArray': [{'QueueName': 'FAX1', 'ABSetNumber': 0}]}", -1, 0, 0, -1},
      {"name longer", "{'QueueArray': [{'QueueName': 'fax1 '}]}", -1, 0, 0, -1},
      {"names of the wrong kind", "{'QueueArray': [{'QueueName': b'fax1'}, {'QueueName': ['fax1']}, 'fax1']}",
       -1, 0, 0, -1},
      {"set 1, no line maximum", "{'QueueArray': [{'QueueName': 'fax1', 'ABSetNumber': 1}]}", 0, 1, 0, 0},
      {"set 0 with 250", "{'QueueArray': [{'QueueName': 'fax1', 'ABSetNumber': 0, 'LineMaxCount': 250}]}", 0,
       0, 250, 0},
      {"set 2 with 500", "{'QueueArray': [{'QueueName': 'fax1', 'ABSetNumber': 2, 'LineMaxCount': 500}]}", 0,
       -1, 500, 0},
      {"set -1 with 7", "{'QueueArray': [{'QueueName': 'fax1', 'ABSetNumber': -1, 'LineMaxCount': 7}]}", 0,
       -1, 7, 0},
      {"no set with 500", "{'QueueArray': [{'QueueName': 'fax1', 'LineMaxCount': 500}]}", 0, -1, 0, 0},
      {"set and maximum as strings",
       "{'QueueArray': [{'QueueName': 'fax1', 'ABSetNumber': '1', 'LineMaxCount': ' 300'}]}", 0, 1, 300, 0},
      {"set as a real", "{'QueueArray': [{'QueueName': 'fax1', 'ABSetNumber': 1.9, 'LineMaxCount': 3}]}", 0,
       1, 3, 0},
      {"set of the wrong kind counts as absent",
       "{'QueueArray': [{'QueueName': 'fax1', 'ABSetNumber': b'\\x01', 'LineMaxCount': 500}]}", 0, -1, 0, 0},
      {"maximum of the wrong kind counts as absent",
       "{'QueueArray': [{'QueueName': 'fax1', 'ABSetNumber': 0, 'LineMaxCount': [500]}]}", 0, 0, 0, 0},
      {"negative maximum is not checked",
       "{'QueueArray': [{'QueueName': 'fax1', 'ABSetNumber': 0, 'LineMaxCount': -4}]}", 0, 0, -4, 0},
      {"entry after junk and other queues",
       "{'Top': {'a': 1}, 'QueueArray': ['junk', 5, {'QueueName': 7}, {'QueueName': 'fax2', 'ABSetNumber': "
       "0}, "
       "{'QueueName': 'fax1', 'ABSetNumber': 1, 'LineMaxCount': 9, 'Keep': 'me'}]}",
       0, 1, 9, 4},
      {"first of two entries with the name",
       "{'QueueArray': [{'QueueName': 'fax1', 'ABSetNumber': 0, 'LineMaxCount': 1}, "
       "{'QueueName': 'fax1', 'ABSetNumber': 1, 'LineMaxCount': 2}]}",
       0, 0, 1, 0},
      {"previous job's progress stays",
       "{'QueueArray': [{'QueueName': 'fax1', 'JobID': 'old', 'pid': 'x', 'LineIndex': '5', 'RatioCount': "
       "'6', "
       "'LastReply': 'LastReply'}]}",
       0, -1, 0, 0},
  };
  for (const RegisterCase& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedState state(c.state);
    // No row expects 99, so an output the call leaves unset shows up as a mismatch.
    int32_t set = 99, lineMax = 99;
    int result = registerJobToCommandFilterInfo("fax1", "37", &set, &lineMax, state.where());
    EXPECT_EQ(result, c.result);
    if (c.entry_index < 0) {
      EXPECT_TRUE(state.Untouched());
      continue;
    }
    EXPECT_EQ(set, c.set_number);
    EXPECT_EQ(lineMax, c.line_max_count);
    // In the row with old progress, JobID 'old' and pid 'x' are replaced, while LineIndex,
    // RatioCount and LastReply must come back as they were.
    EXPECT_TRUE(state.WrittenWith(RegisteredCheck(c.entry_index, "37")));
  }
}

TEST(RegisterJob, JobIdIsStoredAsItsIntegerValue) {
  // Pairs of the ID passed in and the Python integer expected in the file. Leading digits count
  // and the rest is dropped, so 12abc gives 12 and abc gives 0. The expected text is separate
  // because 0042 is no valid Python 3 literal.
  const std::pair<const char*, const char*> cases[] = {
      {"37", "37"}, {"abc", "0"}, {"0042", "42"}, {"12abc", "12"}};
  for (const auto& [jobID, stored] : cases) {
    SCOPED_TRACE(jobID);
    PreparedState state("{'QueueArray': [{'QueueName': 'fax1', 'JobID': 'text'}]}");
    int32_t set = 0, lineMax = 0;
    ASSERT_EQ(registerJobToCommandFilterInfo("fax1", jobID, &set, &lineMax, state.where()), 0);
    EXPECT_TRUE(state.WrittenWith(RegisteredCheck(0, stored)));
  }
}

TEST(RegisterJob, MissingFileGivesFailureAndIsNotCreated) {
  // No state file is prepared, so the three calls below meet a missing file, and each has its own
  // answer to that: -1, an empty list and false.
  StateFiles files;
  int32_t set = 5, lineMax = 5;
  EXPECT_EQ(registerJobToCommandFilterInfo("fax1", "37", &set, &lineMax, files.where()), -1);
  EXPECT_FALSE(state_test::Exists(files.state()));
  EXPECT_TRUE(loadDeleteLineInfoFromCommandFilterInfo("fax1", files.where()).empty());
  EXPECT_FALSE(saveRatioCountToCommandFilterInfo("fax1", 1, 1, true, files.where()));
  EXPECT_FALSE(state_test::Exists(files.state()));
}

TEST(StateFileWrite, ModeIsSetTo0666WhateverItWas) {
  for (unsigned mode : {0600u, 0444u, 0000u, 04755u, 01777u, 0666u}) {
    SCOPED_TRACE(mode);
    PreparedState registered("{'QueueArray': [{'QueueName': 'fax1'}]}", "xml", mode);
    int32_t set = 0, lineMax = 0;
    ASSERT_EQ(registerJobToCommandFilterInfo("fax1", "1", &set, &lineMax, registered.where()), 0);
    EXPECT_EQ(ModeBits(registered.state()), 0666);

    // A second fresh file is needed: the registered one already has 0666, so a save on it would
    // prove nothing about the save's own mode change.
    PreparedState saved("{'QueueArray': [{'QueueName': 'fax1'}]}", "xml", mode);
    // false means that there is no cancel request, not that the save failed.
    EXPECT_FALSE(saveRatioCountToCommandFilterInfo("fax1", 1, 2, false, saved.where()));
    EXPECT_EQ(ModeBits(saved.state()), 0666);
  }
}

// One row of the save table. entry_index and cancel are independent: a cancel request is reported
// whether or not an entry exists to take the progress.
struct SaveCase {
  const char* name;
  const char* state;
  int32_t line_index;
  int32_t ratio_count;
  bool last_reply;
  bool cancel;
  int entry_index;    // -1: nothing may be written
  // May be null only when entry_index is -1, since the loop then moves on before it joins check
  // into a string.
  const char* check;  // about e, the updated entry, and be, the entry before
};

TEST(SaveRatioCount, TableOfProgressAndCancelRequests) {
  // The closing brace is left out so that the lambda below can append top-level keys before it;
  // fax1 is the second element, hence entry_index 1 in the rows built from it.
  const char* entry =
      "{'QueueArray': [{'QueueName': 'fax2'}, {'QueueName': 'fax1', 'Keep': [1, {'x': b'y'}]}]";
  auto with = [entry](const std::string& top) { return std::string(entry) + top + "}"; };
  // These strings have to be named variables that outlive cases, because SaveCase keeps only the
  // c_str pointers.
  const std::string plain = with("");
  const std::string cancelLower = with(", 'Cancel': 'cancel'");
  const std::string cancelUpper = with(", 'Cancel': 'CANCEL'");
  const std::string cancelMixed = with(", 'Cancel': 'cAnCeL'");
  const std::string cancelLonger = with(", 'Cancel': 'Cancellation'");
  const std::string cancelShorter = with(", 'Cancel': 'Cance'");
  const std::string cancelSpaced = with(", 'Cancel': ' Cancel'");
  const std::string cancelData = with(", 'Cancel': b'Cancel'");
  const std::string cancelNumber = with(", 'Cancel': 1");
  const std::string cancelArray = with(", 'Cancel': ['Cancel']");
  // Progress numbers are stored as decimal text, so 120 is checked as '120'. An end mark is
  // written when last_reply is true, but false leaves an old one in place. In rows with both an
  // entry and a cancel request the progress is still saved. A request is a top-level string equal
  // to cancel in full, with only case ignored.
  const SaveCase cases[] = {
      {"progress without end mark", plain.c_str(), 120, 130, false, false, 1,
       "e['LineIndex'] == '120' and e['RatioCount'] == '130' and 'LastReply' not in e"},
      {"progress with end mark", plain.c_str(), 120, 130, true, false, 1,
       "e['LineIndex'] == '120' and e['RatioCount'] == '130' and e['LastReply'] == 'LastReply'"},
      {"negative index", plain.c_str(), -1, 0, false, false, 1,
       "e['LineIndex'] == '-1' and e['RatioCount'] == '0'"},
      {"extremes", plain.c_str(), INT32_MIN, INT32_MAX, false, false, 1,
       "e['LineIndex'] == '-2147483648' and e['RatioCount'] == '2147483647'"},
      {"old values replaced, old end mark kept",
       "{'QueueArray': [{'QueueName': 'fax1', 'LineIndex': 5, 'RatioCount': [6], 'LastReply': 'LastReply'}]}",
       7, 8, false, false, 0,
       "e['LineIndex'] == '7' and e['RatioCount'] == '8' and e['LastReply'] == 'LastReply'"},
      {"end mark of the wrong kind replaced", "{'QueueArray': [{'QueueName': 'fax1', 'LastReply': 3}]}", 0, 0,
       true, false, 0, "e['LastReply'] == 'LastReply'"},
      {"only the first entry with the name",
       "{'QueueArray': [{'QueueName': 'fax1', 'n': 1}, {'QueueName': 'fax1', 'n': 2}]}", 3, 4, true, false, 0,
       "e['LineIndex'] == '3' and e['n'] == 1"},
      {"cancel in lower case", cancelLower.c_str(), 1, 2, false, true, 1, "e['LineIndex'] == '1'"},
      {"cancel in upper case", cancelUpper.c_str(), 1, 2, true, true, 1, "e['LastReply'] == 'LastReply'"},
      {"cancel in mixed case", cancelMixed.c_str(), 1, 2, false, true, 1, "e['RatioCount'] == '2'"},
      {"longer value is no cancel", cancelLonger.c_str(), 1, 2, false, false, 1, "e['LineIndex'] == '1'"},
      {"shorter value is no cancel", cancelShorter.c_str(), 1, 2, false, false, 1, "e['LineIndex'] == '1'"},
      {"spaced value is no cancel", cancelSpaced.c_str(), 1, 2, false, false, 1, "e['LineIndex'] == '1'"},
      {"data is no cancel", cancelData.c_str(), 1, 2, false, false, 1, "e['LineIndex'] == '1'"},
      {"number is no cancel", cancelNumber.c_str(), 1, 2, false, false, 1, "e['LineIndex'] == '1'"},
      {"array is no cancel", cancelArray.c_str(), 1, 2, false, false, 1, "e['LineIndex'] == '1'"},
      {"cancel inside the entry is no cancel", "{'QueueArray': [{'QueueName': 'fax1', 'Cancel': 'Cancel'}]}",
       1, 2, false, false, 0, "e['LineIndex'] == '1'"},
      {"cancel without an entry", "{'Cancel': 'Cancel', 'QueueArray': [{'QueueName': 'fax2'}]}", 1, 2, true,
       true, -1, nullptr},
      {"cancel with an empty QueueArray", "{'Cancel': 'cancel', 'QueueArray': []}", 1, 2, true, true, -1,
       nullptr},
      {"cancel without QueueArray", "{'Cancel': 'CANCEL'}", 1, 2, true, true, -1, nullptr},
      {"no cancel and no entry", "{'QueueArray': [{'QueueName': 'FAX1'}]}", 1, 2, true, false, -1, nullptr},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedState state(c.state);
    EXPECT_EQ(
        saveRatioCountToCommandFilterInfo("fax1", c.line_index, c.ratio_count, c.last_reply, state.where()),
        c.cancel);
    if (c.entry_index < 0) {
      EXPECT_TRUE(state.Untouched());
      continue;
    }
    // The check below is a lambda called at once with both entries: for index 1, e is
    // d['QueueArray'][1] and be is b['QueueArray'][1], which lets the rows use short names.
    std::string i = std::to_string(c.entry_index);
    // Besides the checked values only the three progress keys may differ from before.
    std::string check = "others_same(b, d, " + i + ") and (lambda e, be: (" + c.check +
                        ") and same(without(e, ('LineIndex', 'RatioCount', 'LastReply')), "
                        "without(be, ('LineIndex', 'RatioCount', 'LastReply'))))(d['QueueArray'][" +
                        i + "], b['QueueArray'][" + i + "])";
    EXPECT_TRUE(state.WrittenWith(check));
  }
}

TEST(SaveRatioCount, EmptyOrNullQueueNameDoesNothing) {
  // The entry named '' and the valid Cancel are bait: without an early exit the save could match
  // the entry or return true, and the file or the result would show it.
  PreparedState state("{'Cancel': 'Cancel', 'QueueArray': [{'QueueName': ''}]}");
  EXPECT_FALSE(saveRatioCountToCommandFilterInfo("", 1, 2, true, state.where()));
  EXPECT_FALSE(saveRatioCountToCommandFilterInfo(nullptr, 1, 2, true, state.where()));
  EXPECT_TRUE(loadDeleteLineInfoFromCommandFilterInfo("", state.where()).empty());
  EXPECT_TRUE(state.Untouched());
}

struct LoadCase {
  const char* name;
  const char* state;
  std::vector<int32_t> lines;
};

TEST(LoadDeleteLineInfo, TableOfListsAndElements) {
  // Text and numbers are converted, so ' 12' gives 12, 2.9 gives 2, True gives 1 and 'x' gives 0,
  // while data, dates, arrays and dictionaries are left out: 12 elements become 8. Order and
  // duplicates are kept, and a first entry without the list gives an empty result even if a second
  // one has it.
  const LoadCase cases[] = {
      {"numbers, numeric strings and junk",
       "{'QueueArray': [{'QueueName': 'fax1', 'DeleteLineInfo': [3, '7', ' 12', -4, 2.9, True, 'x', b'1', "
       "datetime.datetime(2020, 1, 1), [1], {'a': 1}, 0]}]}",
       {3, 7, 12, -4, 2, 1, 0, 0}},
      {"stored order kept",
       "{'QueueArray': [{'QueueName': 'fax1', 'DeleteLineInfo': [9, 1, 5, 1]}]}",
       {9, 1, 5, 1}},
      {"absent", "{'QueueArray': [{'QueueName': 'fax1'}]}", {}},
      {"empty", "{'QueueArray': [{'QueueName': 'fax1', 'DeleteLineInfo': []}]}", {}},
      {"not an array", "{'QueueArray': [{'QueueName': 'fax1', 'DeleteLineInfo': '1,2'}]}", {}},
      {"no entry", "{'QueueArray': [{'QueueName': 'fax2', 'DeleteLineInfo': [1]}]}", {}},
      {"no QueueArray", "{'DeleteLineInfo': [1]}", {}},
      {"first entry with the name only",
       "{'QueueArray': [{'QueueName': 'fax1'}, {'QueueName': 'fax1', 'DeleteLineInfo': [1]}]}",
       {}},
      {"top level not a dictionary", "[{'QueueName': 'fax1', 'DeleteLineInfo': [1]}]", {}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedState state(c.state);
    EXPECT_EQ(loadDeleteLineInfoFromCommandFilterInfo("fax1", state.where()), c.lines);
    EXPECT_TRUE(state.Untouched()) << "the list read must write nothing";
  }
}

// The exotic file: unknown keys of every kind at the top level and in every entry, the queue's
// entry at index 2 between another queue, junk and a second entry with the same name.
std::string ExoticState(bool withUid) {
  std::string x = withUid ? "exotic(True)" : "exotic(False)";
  // Keys written after ** replace unpacked ones of the same name, so the queue keys the test
  // relies on come out as given. The last element is an array, which has to survive although it is
  // no entry.
  return "{**" + x + ", 'Cancel': 'nope', 'QueueArray': [{**" + x + ", 'QueueName': 'other'}, 'junk', {**" +
         x + ", 'QueueName': 'fax1', 'ABSetNumber': 0, 'LineMaxCount': 3, 'DeleteLineInfo': [5, '6']}, {**" +
         x + ", 'QueueName': 'fax1', 'JobID': 'x'}, [" + x + "]]}";
}

TEST(StateFileRoundTrip, UnknownKeysAndExoticValuesComeBackExactly) {
  for (const char* format : {"xml", "binary"}) {
    SCOPED_TRACE(format);
    PreparedState state(ExoticState(std::string(format) == "binary"), format);
    int32_t set = 9, lineMax = 9;
    ASSERT_EQ(registerJobToCommandFilterInfo("fax1", "37", &set, &lineMax, state.where()), 0);
    EXPECT_EQ(set, 0);
    EXPECT_EQ(lineMax, 3);
    // Binary input has to come back as XML as well, so the same prefix is expected in both rounds.
    EXPECT_TRUE(state.WrittenWith("raw.startswith(b'<?xml') and " + RegisteredCheck(2, "37")));

    EXPECT_EQ(loadDeleteLineInfoFromCommandFilterInfo("fax1", state.where()), (std::vector<int32_t>{5, 6}));
    EXPECT_FALSE(saveRatioCountToCommandFilterInfo("fax1", 120, 130, true, state.where()));
    // b is still the file as first prepared, so this covers both writes together: JobID 37 must be
    // left standing by the save, and the second fax1 entry at index 3 falls under others_same.
    EXPECT_TRUE(state.WrittenWith(
        "others_same(b, d, 2) and d['QueueArray'][2]['JobID'] == 37 and d['QueueArray'][2]['LineIndex'] == "
        "'120' "
        "and d['QueueArray'][2]['RatioCount'] == '130' and d['QueueArray'][2]['LastReply'] == 'LastReply'"));
  }
}

}  // namespace

}  // namespace state
