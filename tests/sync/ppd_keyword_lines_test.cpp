// Differential tests of the PPD reading without libcups's parse of the data lines: the filter's copy
// (OpenPpdWithoutDataLines) and the tools' keyword reader against ppdOpenFile of the whole file.
#include "sync/ppd_keyword_lines.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/temp_dir.h"
#include "sync/ppd_format.h"
#include "sync/ppd_sets.h"

namespace book_sync {

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Eighteen bytes with the newline, and the same text as the first line of TwoSets(). The "long
// comment" case cuts that line off with substr(kHeader.size()) to put a comment behind the header,
// so the two must stay alike.
const std::string kHeader = "*PPD-Adobe: \"4.3\"\n";
const std::string kTail = "*NickName: \"Test Fax\"\n";
// Longer than the 255 characters a line may have, so a line that holds it is refused whatever else
// stands on it.
const std::string kLong(300, 'Q');

// Every attribute of a handle that is not a data line: name, option and value, in array order.
using Attributes = std::vector<std::tuple<std::string, std::string, std::string>>;
// Skips what ParseDataLineKeyword accepts, the very names DataAttributes keeps, so an attribute
// shows up in one of the two lists and not in both. A null value becomes "(none)" here, which
// keeps it apart from an empty one.
Attributes OtherAttributes(ppd_file_t* ppd) {
  Attributes attributes;
  for (int i = 0; i < ppd->num_attrs; ++i) {
    const ppd_attr_t* attribute = ppd->attrs[i];
    if (ParseDataLineKeyword(attribute->name)) continue;
    attributes.emplace_back(attribute->name, attribute->spec,
                            attribute->value != nullptr ? attribute->value : "(none)");
  }
  return attributes;
}

// The data-line attributes of a handle, name and value in array order.
std::vector<std::pair<std::string, std::string>> DataAttributes(ppd_file_t* ppd) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (int i = 0; i < ppd->num_attrs; ++i) {
    const ppd_attr_t* attribute = ppd->attrs[i];
    if (ParseDataLineKeyword(attribute->name)) {
      // A null value becomes the empty string, because the list is compared with the reader's
      // records, whose values are plain strings.
      lines.emplace_back(attribute->name, attribute->value != nullptr ? attribute->value : "");
    }
  }
  return lines;
}

// The number of open descriptors of this process.
size_t OpenDescriptors() {
  // The iterator holds a descriptor of its own while it walks the directory, and that one is
  // counted too. Both calls in the test include it, so compare two counts and do not read one as
  // exact.
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// For a refused case lines_left_out is not read. Otherwise only true is checked, by an empty
// DataAttributes; with false the copy may keep data lines, and those it keeps must have the values
// of the whole parse.
struct PpdCase {
  const char* name;
  std::string text;
  bool refused;         // ppdOpenFile refuses it
  bool lines_left_out;  // the filter's copy holds none of its data lines
};

// Two whole sets with data lines, set 1 first as the scheduler writes the newer set.
std::string TwoSets(const std::string& end = "\n") {
  std::string text = "*PPD-Adobe: \"4.3\"" + end;
  for (const char* line : {"*TK1ABSequenceTop: 13", "*TK1ABSequenceEnd: 13", "*TK1ABLineCount: 2",
                           "*TK1DH0000: QUJD", "*TK1DH0001: RUZH", "*TK0ABSequenceTop: 12",
                           "*TK0ABSequenceEnd: 12", "*TK0DH0000: SElK", "*TK0DH0001: TE1O"}) {
    text += line + end;
  }
  return text + "*NickName: \"Test Fax\"" + end;
}

// The length cases sit on both sides of the limit. "*TK0DH0000: " is 12 characters, so 243 more
// make 255 and pass, while 244 make 256 and are refused. The 0x1A case has 257 bytes before its
// newline and is still expected to load, so those two bytes do not count towards the limit.
std::vector<PpdCase> Cases() {
  // Two literals depend on how they are spelled. The NUL case gives std::string the length 17, 12
  // for "*TK0DH0000: " and 5 for the rest with its newline, because without it the string would
  // end at the NUL. The odd characters case splits its literal after \x01, as the b that follows
  // would otherwise be read as another hex digit.
  return {
      {"fresh PPD", kHeader + kTail, false, true},
      {"set 1 first", TwoSets(), false, true},
      {"set 0 first",
       kHeader +
           "*TK0ABSequenceTop: 20\n*TK0ABSequenceEnd: 20\n*TK0DH0000: QUJD\n*TK1ABSequenceTop: 21\n"
           "*TK1ABSequenceEnd: 21\n*TK1DH0000: RUZH\n" +
           kTail,
       false, true},
      {"CRLF", TwoSets("\r\n"), false, true},
      {"CR alone", TwoSets("\r"), false, true},
      {"no line end at the end", kHeader + "*TK0ABSequenceTop: 12\n*TK0ABSequenceEnd: 12\n*TK0DH0000: QUJD",
       false, true},
      {"duplicates",
       kHeader +
           "*TK0ABSequenceTop: 12\n*TK0DH0000: QUJD\n*TK0ABSequenceTop: 14\n*TK0ABSequenceEnd: 12\n"
           "*TK0DH0000: RUZH\n*TK0ABSequenceEnd: 14\n" +
           kTail,
       false, true},
      {"case differences",
       kHeader +
           "*tk0absequencetop: 15\n*TK0ABSEQUENCEEND: 15\n*tk0dh0000: QUJD\n*TK1ABSequenceTop: 16\n"
           "*tk1absequenceend: 16\n*TK1dh0000: QUJD\n" +
           kTail,
       false, true},
      {"quoted values",
       kHeader +
           "*TK0ABSequenceTop: \"15\"\n*TK0ABSequenceEnd: \"15\"\n*TK0DH0000: \"QUJD\"\n"
           "*TK1ABSequenceTop: \"  16 \"\n*TK1ABSequenceEnd: 16\n*TK0ABSyncTime: \"a b\"\n" +
           kTail,
       false, false},
      {"unquoted values with blanks",
       kHeader +
           "*TK0ABSequenceTop:17   \n*TK0ABSequenceEnd: \t17\t\n*TK0DH0000:QUJD\n*TK0DH0001:\n"
           "*TK0DH0002: 0\n*TK0ABJobID: 3 4\n" +
           kTail,
       false, true},
      {"missing set", kHeader + "*TK1ABSequenceTop: 21\n*TK1DH0000: QUJD\n" + kTail, false, true},
      {"broken set",
       kHeader +
           "*TK0ABSequenceTop: 15\n*TK0ABSequenceEnd: 15\n*TK1ABSequenceTop: 16\n*TK1ABSequenceEnd: 0\n"
           "*TK1DH0000: QUJD\n*TK1ABSequenceEnd: \n" +
           kTail,
       false, true},
      {"long data line", TwoSets() + "*TK0DH0002: " + kLong + "\n", true, true},
      {"long comment", kHeader + "*% " + kLong + "\n" + TwoSets().substr(kHeader.size()), true, true},
      {"long line inside a quoted value", kHeader + "*Foo: \"a\n" + kLong + "\n\"\n" + kTail, true, true},
      {"data line of 255 characters",
       kHeader + "*TK0ABSequenceTop: 12\n*TK0ABSequenceEnd: 12\n*TK0DH0000: " + std::string(243, 'A') + "\n" +
           kTail,
       false, true},
      {"data line of 256 characters", kHeader + "*TK0DH0000: " + std::string(244, 'A') + "\n" + kTail, true,
       true},
      {"0x1A bytes stretch no line", kHeader + "*TK0DH0000: " + std::string(243, 'A') + "\x1A\x1A\n" + kTail,
       false, false},
      {"data line opens a quote over the sequence lines",
       kHeader +
           "*TK0ABSequenceTop: 12\n*TK0ABSequenceEnd: 12\n*TK0DH0000: QU\"JD\n*TK0ABSequenceTop: 30\n"
           "*TK0ABSequenceEnd: 30\n*TK0DH0001: x\"\n*TK1ABSequenceTop: 40\n*TK1ABSequenceEnd: 40\n" +
           kTail,
       false, false},
      {"data lines inside another keyword's quoted value",
       kHeader +
           "*Foo: \"x\n*TK0DH0000: y\n*TK0ABSequenceTop: 99\n\"\n*TK0ABSequenceTop: 12\n"
           "*TK0ABSequenceEnd: 12\n" +
           kTail,
       false, false},
      {"odd characters in data lines",
       kHeader +
           "*TK0ABSequenceTop: 12\n*TK0ABSequenceEnd: 12\n*TK0DH0000: a\tb\n*TK0DH0001: caf\xC3\xA9\n"
           "*TK0DH0002: \xFF\xFE\n*TK0DH0003: a\x01"
           "b\x7F\n*TK0DH0004: a=b/c:d*e%f\n" +
           kTail,
       false, false},
      {"NUL in a data line",
       kHeader + "*TK0ABSequenceTop: 12\n*TK0ABSequenceEnd: 12\n" + std::string("*TK0DH0000: a\0b\"\n", 17) +
           "*TK0ABSequenceEnd: 13\n\"\n" + kTail,
       false, false},
      {"names like data lines",
       kHeader + "*TK0DH00000: x\n*TK0DHabcd: x\n*TK2DH0000: x\n*TK0DH0000 opt: x\n*TK0DH0000 : y\n" + kTail,
       false, false},
      {"data line before the header", "*TK0DH0000: QUJD\n" + kHeader + kTail, true, true},
      {"comment before the header", "*% made by hand\n" + TwoSets(), true, true},
      {"line without an asterisk", TwoSets() + "TK0DH0009: x\n", true, true},
      {"keyword longer than 40", TwoSets() + "*" + std::string(41, 'K') + ": 1\n", true, true},
      {"not UTF-8", kHeader + "*TK0ABSyncTime: caf\xE9\n*TK0ABSequenceTop: 1\xE9\n" + kTail, false, true},
  };
}

// The keywords the comparison reads through every path.
std::vector<std::string> LookedUpKeywords(ppd_file_t* whole) {
  // "Foo" stands in only a few cases, so elsewhere it checks that a missing keyword gives the same
  // on each path. The lower-case name checks that the paths treat case alike.
  std::vector<std::string> names = {"NickName", "Foo", "tk0absequencetop"};
  for (int set = 0; set < 2; ++set) {
    // Casts 0 to 10 to AddrBookKey, which gives 22 names for the two sets. A key with a higher
    // number would be looked up only where the PPD itself holds it.
    for (int key = 0; key < 11; ++key)
      names.emplace_back(AddrBookKeyword(static_cast<AddrBookKey>(key), set));
  }
  // Adds the names as the PPD spells them, data lines included. A repeated keyword is added again,
  // which merely repeats its check.
  for (int i = 0; i < whole->num_attrs; ++i) names.emplace_back(whole->attrs[i]->name);
  return names;
}

// Reads each case three ways and takes ppdOpenFile of the whole file as the reference. The
// filter's copy and the tools' reader are each compared with that reference, so a mistake common
// to both still shows.
TEST(PpdWithoutDataLines, GivesWhatTheWholeParseGivesForEveryTableCase) {
  TempDir dir;
  // Taken before the first PPD is opened. The handles live inside the loop body and are gone again
  // by the second count.
  const size_t descriptors = OpenDescriptors();
  for (const PpdCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The cases overwrite one and the same file, which is why exactly one directory entry is
    // expected at the end.
    const std::string path = dir.Path("q.ppd");
    WriteFile(path, c.text);
    const PpdHandle whole(ppdOpenFile(path.c_str()));
    PpdDataLines fast_lines;
    const PpdHandle fast(OpenPpdWithoutDataLines(path.c_str(), &fast_lines));
    const book_sync::ppd_lines::PpdKeywordsResult read = book_sync::ppd_lines::ReadPpdKeywordsFile(path);
    // This one is an ASSERT because a wrong expectation of libcups leaves the comparisons below
    // without a reference. The two readers get EXPECT, so both can report.
    ASSERT_EQ(whole == nullptr, c.refused) << "the table's expectation of libcups";
    EXPECT_EQ(fast == nullptr, c.refused);
    EXPECT_EQ(!read.keywords.has_value(), c.refused) << read.error;
    // Refused cases end here. So does a case where one reader alone refused: that has failed
    // above, and its empty result must not be used below.
    if (!whole || !fast || !read.keywords) continue;
    const book_sync::ppd_lines::PpdKeywords& keywords = *read.keywords;

    for (int set = 0; set < 2; ++set) {
      EXPECT_EQ(SetSequence(fast.get(), set), SetSequence(whole.get(), set)) << set;
      EXPECT_EQ(SetSequence(keywords, set), SetSequence(whole.get(), set)) << set;
    }
    // The start value -1 makes a path that leaves its number unwritten differ from a path that
    // writes one.
    int32_t next_whole = -1, next_fast = -1, next_read = -1;
    EXPECT_EQ(OlderSetNumber(fast.get(), &next_fast), OlderSetNumber(whole.get(), &next_whole));
    EXPECT_EQ(OlderSetNumber(keywords, &next_read), OlderSetNumber(whole.get(), nullptr));
    EXPECT_EQ(next_fast, next_whole);
    EXPECT_EQ(next_read, next_whole);

    // The data lines the filter notes: every one of the whole parse, left out of the copy or not,
    // and every one the tools' reader finds (keywords compared with ASCII case ignored).
    const PpdDataLines whole_lines = DataLinesOfParse(whole.get());
    PpdDataLines found_lines;
    for (const book_sync::ppd_lines::PpdKeyword& record : keywords.records()) {
      std::string upper = record.keyword;
      // The cast matters because toupper is undefined for negative values other than EOF, which a
      // plain char can hold.
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (const std::optional<DataLineName> line = ParseDataLineKeyword(upper))
        found_lines.Add(line->set, line->index);
    }
    for (int set = 0; set < 2; ++set) {
      // The extents are compared first because the index loop stops at the reference's extent and
      // would not see a line noted beyond it.
      EXPECT_EQ(fast_lines.Extent(set), whole_lines.Extent(set)) << set;
      EXPECT_EQ(found_lines.Extent(set), whole_lines.Extent(set)) << set;
      for (int32_t index = 0; index < whole_lines.Extent(set); ++index) {
        EXPECT_EQ(fast_lines.Holds(set, index), whole_lines.Holds(set, index)) << set << " " << index;
        EXPECT_EQ(found_lines.Holds(set, index), whole_lines.Holds(set, index)) << set << " " << index;
      }
    }

    // The filter's copy: every other attribute as in the whole parse; the data lines left out.
    EXPECT_EQ(OtherAttributes(fast.get()), OtherAttributes(whole.get()));
    if (c.lines_left_out) {
      EXPECT_TRUE(DataAttributes(fast.get()).empty());
    }
    // The tools' reader: every value the whole parse gives, and every data line in order.
    for (const std::string& name : LookedUpKeywords(whole.get())) {
      // A data line the copy keeps gives the same value; one it leaves out gives none.
      const std::optional<std::string> fast_value = PPDValueWithKey(fast.get(), name.c_str());
      // Header keywords such as TK0ABSequenceTop are not data lines, so the copy has to give them
      // correctly in each case, even when it holds no data line.
      if (!ParseDataLineKeyword(name) || fast_value) {
        EXPECT_EQ(fast_value, PPDValueWithKey(whole.get(), name.c_str())) << name;
      }
      EXPECT_EQ(keywords.Value(name), PPDValueWithKey(whole.get(), name.c_str())) << name;
    }
    std::vector<std::pair<std::string, std::string>> read_lines;
    for (const book_sync::ppd_lines::PpdKeyword& record : keywords.records()) {
      // The spelling is left as it is here, since DataAttributes puts the parse's own names
      // through the same test. Order and repeats count as well: the "duplicates" case has
      // TK0DH0000 twice.
      if (ParseDataLineKeyword(record.keyword)) read_lines.emplace_back(record.keyword, record.value);
    }
    EXPECT_EQ(read_lines, DataAttributes(whole.get()));
  }
  EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor of a copy was left open";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a copy was left";
}

TEST(PpdKeywordsFile, SaysWhyItRefusesAFile) {
  TempDir dir;
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {TwoSets() + "*TK0DH0002: " + kLong + "\n", "line 12 is longer than 255 characters"},
      {"*TK0DH0000: QUJD\n" + kHeader, "line 1 is not the PPD-Adobe 4 header"},
      {"", "it holds no PPD-Adobe 4 header"},
      {kHeader + " x\n", "line 2 does not begin with '*'"},
      {kHeader + "*K/x: 1\n", "line 2 has an illegal keyword"},
  };
  for (const auto& c : cases) {
    WriteFile(dir.Path("q.ppd"), c.text);
    const book_sync::ppd_lines::PpdKeywordsResult read =
        book_sync::ppd_lines::ReadPpdKeywordsFile(dir.Path("q.ppd"));
    EXPECT_FALSE(read.keywords.has_value()) << c.message;
    EXPECT_EQ(read.error, c.message);
    // libcups must refuse the same text, so no row stands for a rule that the reader alone has.
    EXPECT_EQ(PpdHandle(ppdOpenFile(dir.Path("q.ppd").c_str())), nullptr) << c.message;
  }
  // No file of this name was written, so opening it fails and the message ends with the system's
  // text for that error.
  const book_sync::ppd_lines::PpdKeywordsResult missing =
      book_sync::ppd_lines::ReadPpdKeywordsFile(dir.Path("none.ppd"));
  EXPECT_EQ(missing.error, "cannot open it: No such file or directory");
}

}  // namespace

}  // namespace book_sync
