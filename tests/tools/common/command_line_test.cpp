// Tests of the tools' command-line parser and of faxbook's usage handling on top of it.
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "faxbook/arguments.h"

namespace {

using tools::OptionSpec;
using tools::ParseArguments;
using tools::ParsedArguments;

// The bool tells whether an option takes a value (true) or is a bare flag (false). -h and --help
// are not listed here, yet the parser accepts them, so a table need not declare them.
constexpr OptionSpec kKnown[] = {{"--size", true}, {"--name", true}, {"--force", false}};

TEST(ParseArgumentsTest, AcceptsBothSpellingsOfValuesFlagsHelpAndTheEndOfOptions) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // The exact number of positional arguments required: fewer gives "missing argument", and the
    // first one too many is named as unexpected. A request for help lifts the requirement, as the
    // --help case with a count of 2 and no positional shows.
    size_t positional_count;
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    bool help;
  };
  const std::vector<Case> cases = {
      {"value after a space", {"q", "--size", "7"}, 1, {"q"}, {{"--size", "7"}}, {}, false},
      {"value after =", {"--size=7", "q"}, 1, {"q"}, {{"--size", "7"}}, {}, false},
      {"= inside the value", {"--name=a=b"}, 0, {}, {{"--name", "a=b"}}, {}, false},
      {"a value that looks like an option", {"--name", "--force"}, 0, {}, {{"--name", "--force"}}, {}, false},
      {"the last value counts", {"--size", "1", "--size=2"}, 0, {}, {{"--size", "2"}}, {}, false},
      {"a flag", {"--force", "q"}, 1, {"q"}, {}, {"--force"}, false},
      {"after --, options are positional", {"--", "--force", "-h"}, 2, {"--force", "-h"}, {}, {}, false},
      {"a lone - is positional", {"-"}, 1, {"-"}, {}, {}, false},
      {"-h", {"-h"}, 0, {}, {}, {}, true},
      {"--help needs no positional argument", {"--help"}, 2, {}, {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::optional<ParsedArguments> parsed = ParseArguments(c.args, kKnown, c.positional_count, &error);
    // ASSERT ends the whole test at the first case refused, since the lines below dereference
    // parsed.
    ASSERT_TRUE(parsed.has_value()) << error;
    // All four results are compared in each case, so a word that lands in the wrong place is
    // caught. For --name --force, values must hold "--force" under --name while flags stays empty.
    EXPECT_EQ(parsed->positional, c.positional);
    EXPECT_EQ(parsed->values, c.values);
    EXPECT_EQ(parsed->flags, c.flags);
    EXPECT_EQ(parsed->help, c.help);
  }
}

TEST(ParseArgumentsTest, ValueAndFlagAnswerWhatWasGiven) {
  std::string error;
  const std::optional<ParsedArguments> parsed =
      ParseArguments(std::vector<std::string>{"--force", "--size=3"}, kKnown, 0, &error);
  ASSERT_TRUE(parsed.has_value()) << error;
  EXPECT_EQ(parsed->Value("--size"), "3");
  EXPECT_EQ(parsed->Value("--name"), std::nullopt);
  EXPECT_TRUE(parsed->Flag("--force"));
  // --size was given, but with a value, so it counts as a value and not as a flag.
  EXPECT_FALSE(parsed->Flag("--size"));
}

TEST(ParseArgumentsTest, RefusesWrongCommandLinesWithTheirReason) {
  struct Case {
    std::vector<std::string> args;
    size_t positional_count;
    std::string error;
  };
  // An unknown option is named without its =value part, and an option cut short such as --siz is
  // not completed to --size. An empty value counts as none, in either spelling.
  const std::vector<Case> cases = {
      {{"--bogus"}, 0, "unknown option --bogus"},
      {{"--bogus=1"}, 0, "unknown option --bogus"},
      {{"-x"}, 0, "unknown option -x"},
      {{"--siz", "1"}, 0, "unknown option --siz"},
      {{"--size"}, 0, "--size needs a value"},
      {{"--size="}, 0, "--size needs a value"},
      {{"--size", ""}, 0, "--size needs a value"},
      {{"--force=yes"}, 0, "--force takes no value"},
      {{}, 1, "missing argument"},
      {{"a", "b"}, 1, "unexpected argument \"b\""},
      {{"--", "--size"}, 0, "unexpected argument \"--size\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::string error;
    EXPECT_EQ(ParseArguments(c.args, kKnown, c.positional_count, &error), std::nullopt);
    EXPECT_EQ(error, c.error);
  }
}

// faxbook's layer: the exit status of each outcome, with usage on --help.
TEST(ParseCommandLineTest, ExitStatusTellsHelpFromUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    bool parsed;
    // Compared only when parsed is false; the loop moves on before that check for a command line
    // that parses.
    int exit_status;
  };
  const std::vector<Case> cases = {
      {{"fax", "--size", "2"}, true, tools::kExitOk},   {{"--help"}, false, tools::kExitOk},
      {{"fax", "--bogus"}, false, tools::kExitUsage},   {{"fax", "--size"}, false, tools::kExitUsage},
      {{"fax", "--force=1"}, false, tools::kExitUsage}, {{}, false, tools::kExitUsage},
      {{"fax", "extra"}, false, tools::kExitUsage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    int exit_status = -1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::optional<ParsedArguments> parsed =
        faxbook::ParseCommandLine("try", "usage: faxbook try QUEUE\n", c.args, kKnown, 1, &exit_status);
    // Both captures are collected before any check or continue, because GoogleTest allows only one
    // capture of a stream at a time and the next case starts new ones.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(parsed.has_value(), c.parsed);
    if (c.parsed) continue;
    EXPECT_EQ(exit_status, c.exit_status);
    // Help asked for prints the usage, exactly, to stdout. A wrong command line leaves stdout
    // empty and points to the help on stderr.
    if (c.exit_status == tools::kExitOk) {
      EXPECT_EQ(out, "usage: faxbook try QUEUE\n");
    } else {
      EXPECT_EQ(out, "");
      EXPECT_NE(err.find("faxbook try --help"), std::string::npos) << err;
    }
  }
}

TEST(LockWaitOptionTest, TakesSecondsUpToAnHour) {
  // Runs the parser and then LockWaitOption, as two steps; the captured stderr is dropped, so the
  // refusals expected below do not clutter the test's output.
  const auto lock_wait = [](std::vector<std::string> args, int* exit_status) {
    std::string error;
    const std::optional<ParsedArguments> parsed =
        ParseArguments(args, std::vector<OptionSpec>{faxbook::kLockWaitOption}, 0, &error);
    EXPECT_TRUE(parsed.has_value()) << error;
    testing::internal::CaptureStderr();
    const std::optional<int> seconds = faxbook::LockWaitOption("try", *parsed, exit_status);
    testing::internal::GetCapturedStderr();
    return seconds;
  };
  int exit_status = -1;
  EXPECT_EQ(lock_wait({}, &exit_status), 10);
  EXPECT_EQ(lock_wait({"--lock-wait", "0"}, &exit_status), 0);
  EXPECT_EQ(lock_wait({"--lock-wait=3600"}, &exit_status), 3600);
  // The three accepted calls share this variable, so the untouched -1 shows that success writes no
  // status.
  EXPECT_EQ(exit_status, -1);
  // One past the upper bound, below zero, a fraction and a leading space. The parser takes each as
  // the value, even -1 with its dash, so the refusal comes from LockWaitOption.
  for (const char* bad : {"3601", "-1", "1.5", " 5"}) {
    SCOPED_TRACE(bad);
    // Reset for each value, so that a status left by the one before cannot pass for this one's.
    exit_status = -1;
    EXPECT_EQ(lock_wait({"--lock-wait", bad}, &exit_status), std::nullopt);
    EXPECT_EQ(exit_status, tools::kExitUsage);
  }
}

}  // namespace
