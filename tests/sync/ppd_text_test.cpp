// Tests of the transport form of PPD text values, checked against the scheduler's own option parser.
#include "sync/ppd_text.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace book_sync {

namespace {

struct Case {
  const char* name;
  std::string value;
  std::optional<std::string> form;  // nullopt: refused
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"plain", "Contacts", "Contacts"},
      {"empty", "", ""},
      {"spaces inside", "Office  Fax 2", "Office\\ \\ Fax\\ 2"},
      {"backslash", "C:\\dir\\", "C:\\\\dir\\\\"},
      {"lone backslash", "\\", "\\\\"},
      {"leading single quote", "'quoted'", "\\'quoted\\'"},
      {"leading brace", "{a b}", "\\{a\\ b\\}"},
      {"inner quote and brace", "it's a{b}", "it\\'s\\ a\\{b\\}"},
      {"closing brace", "}x", "\\}x"},
      // After leading commas the parser still opens a quoted string or a collection.
      {"commas then a quote", ",'a b", ",\\'a\\ b"},
      {"commas then a brace", ",,{x}", ",,\\{x\\}"},
      {"comma, quote, comma", ",',',", ",\\',\\',"},
      {"injected option", "x NickName=Evil", "x\\ NickName=Evil"},
      {"equals inside", "a=b=c", "a=b=c"},
      {"commas", "a,b,,c", "a,b,,c"},
      {"utf-8", "M\xC3\xBCller \xE2\x80\x93 \xC2\xA0ok", "M\xC3\xBCller\\ \xE2\x80\x93\\ \xC2\xA0ok"},
      {"high byte at end", "x\xFF", "x\xFF"},
      {"newline", "a\nb", std::nullopt},
      {"carriage return", "a\rb", std::nullopt},
      {"tab inside", "a\tb", std::nullopt},
      {"tab at end", "ab\t", std::nullopt},
      {"leading space", " ab", std::nullopt},
      {"trailing space", "ab ", std::nullopt},
      {"only a space", " ", std::nullopt},
      {"double quote", "say \"hi\"", std::nullopt},
      {"leading double quote", "\"x", std::nullopt},
      {"delete", "a\x7F", std::nullopt},
      {"escape", "a\x1B[0m", std::nullopt},
      {"nul", std::string("a\0b", 3), std::nullopt},
  };
  return cases;
}

TEST(PpdTextTest, TransportForms) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(PpdTextTransportForm(c.value), c.form) << c.name;
  }
}

// What the scheduler does with "PPD: K=<form>": it runs cupsParseOptions on the rest of the line.
// Every accepted value must come out as exactly one option K holding the original bytes.
TEST(PpdTextTest, SchedulerParserRecoversEveryAcceptedValue) {
  int accepted = 0;
  for (const Case& c : Cases()) {
    const auto form = PpdTextTransportForm(c.value);
    if (!form) continue;
    ++accepted;
    const std::string line = "K=" + *form;
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(line.c_str(), 0, &options);
    ASSERT_EQ(count, 1) << c.name << ": " << line;
    EXPECT_STREQ(options[0].name, "K") << c.name;
    EXPECT_EQ(std::string(options[0].value), c.value) << c.name;
    cupsFreeOptions(count, options);
  }
  EXPECT_GT(accepted, 10);
}

// The unescaped forms of the same values do go wrong in the parser, so the check above can fail.
TEST(PpdTextTest, SchedulerParserManglesUnescapedValues) {
  const std::string values[] = {"x NickName=Evil", "C:\\dir", "'quoted'", "a b", ",'a b", ",,'x'"};
  for (const std::string& value : values) {
    const std::string line = "K=" + value;
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(line.c_str(), 0, &options);
    const bool intact = count == 1 && std::string(options[0].value) == value;
    EXPECT_FALSE(intact) << value;
    cupsFreeOptions(count, options);
  }
}

// Every single byte as a whole value: refused exactly for controls, the double quote and space;
// otherwise the parser gives the byte back.
TEST(PpdTextTest, EverySingleByte) {
  for (int b = 1; b < 256; ++b) {
    const std::string value(1, static_cast<char>(b));
    const auto form = PpdTextTransportForm(value);
    const bool refused = b < 0x20 || b == 0x7F || b == '"' || b == ' ';
    ASSERT_EQ(!form.has_value(), refused) << b;
    if (!form) continue;
    const std::string line = "K=" + *form;
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(line.c_str(), 0, &options);
    ASSERT_EQ(count, 1) << b;
    EXPECT_EQ(std::string(options[0].value), value) << b;
    cupsFreeOptions(count, options);
  }
}

// Random values over the bytes that matter to the parser (commas, quotes, braces, backslashes,
// white space, equals signs) and some others: each is refused, or comes back from the parser as
// exactly one option holding its bytes. The seed is fixed, so a failure repeats.
TEST(PpdTextTest, RandomValuesComeBackFromTheSchedulerParser) {
  const std::string alphabet = std::string(",,,''{{}}\\\\  \t=\"aZ9") + "\xC3\xA9\xFF\x7F";
  std::mt19937 random(20240501);
  int accepted = 0;
  for (int run = 0; run < 20000; ++run) {
    std::string value(random() % 12, ' ');
    for (char& c : value) c = alphabet[random() % alphabet.size()];
    const auto form = PpdTextTransportForm(value);
    if (!form) continue;
    ++accepted;
    const std::string line = "K=" + *form;
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(line.c_str(), 0, &options);
    ASSERT_EQ(count, 1) << line;
    ASSERT_STREQ(options[0].name, "K") << line;
    ASSERT_EQ(std::string(options[0].value), value) << line;
    cupsFreeOptions(count, options);
  }
  EXPECT_GT(accepted, 2000);
}

}  // namespace

}  // namespace book_sync
