// Tests of the ASCII character classes that readers share: hex digits, blanks, XML white space,
// and text trimmed by them; every byte is checked against the class's own list.
#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace platform {
namespace {

TEST(AsciiTest, ClassesOfEveryByte) {
  const std::string_view hex = "0123456789abcdef";
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const char c = static_cast<char>(byte);
    const size_t lower = hex.find(c);
    const size_t upper =
        byte >= 'A' && byte <= 'F' ? static_cast<size_t>(byte - 'A' + 10) : std::string_view::npos;
    const int value = lower != std::string_view::npos   ? static_cast<int>(lower)
                      : upper != std::string_view::npos ? static_cast<int>(upper)
                                                        : -1;
    EXPECT_EQ(AsciiHexValue(c), value);
    EXPECT_EQ(IsAsciiBlank(c), byte == ' ' || byte == '\t');
    EXPECT_EQ(IsXmlSpace(c), byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r');
  }
}

TEST(AsciiTest, Trimming) {
  struct Case {
    std::string_view text;
    std::string_view without_blanks;
    std::string_view without_xml_space;
  };
  const Case cases[] = {
      {"", "", ""},
      {" \t ", "", ""},
      {"a", "a", "a"},
      {" \ta b\t ", "a b", "a b"},
      {"\r\n a \n", "\r\n a \n", "a"},
      {"\v a \f", "\v a \f", "\v a \f"},
      {"\ta\t\n", "a\t\n", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(TrimAsciiBlanks(c.text), c.without_blanks);
    EXPECT_EQ(TrimXmlSpace(c.text), c.without_xml_space);
  }
}

}  // namespace
}  // namespace platform
