// Tests of the contact files' character encodings: a source file's byte-order mark and UTF-16
// (whose faults are refused and placed), and values of the named sets converted through iconv.
#include "contact_import/text_encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

struct Case {
  const char* what;
  std::string bytes;
  std::optional<std::string> text;  // the UTF-8, or nullopt when refused ...
  const char* error;                // ... with this reason
};

TEST(TextEncodingTest, SourceTextAsUtf8) {
  const Case cases[] = {
      {"plain bytes stay as they are", "A\xFF\x00"s, "A\xFF\x00"s, ""},
      {"a UTF-8 byte-order mark is dropped", "\xEF\xBB\xBF\x41", "A", ""},
      {"UTF-16LE", "\xFF\xFE\x41\x00\xE9\x00\x3D\xD8\x00\xDE"s, "A\xC3\xA9\xF0\x9F\x98\x80", ""},
      {"UTF-16BE", "\xFE\xFF\x00\x41\x00\xE9\xD8\x3D\xDE\x00"s, "A\xC3\xA9\xF0\x9F\x98\x80", ""},
      {"UTF-16 keeps NUL", "\xFE\xFF\x00\x00\x00\x41"s, "\x00\x41"s, ""},
      {"a lone high surrogate at the end", "\xFE\xFF\x00\x41\xD8\x3D"s, std::nullopt,
       "the UTF-16 text has a lone high surrogate at byte 5"},
      {"a high surrogate before a letter", "\xFF\xFE\x3D\xD8\x41\x00"s, std::nullopt,
       "the UTF-16 text has a lone high surrogate at byte 3"},
      {"a lone low surrogate", "\xFF\xFE\x41\x00\x42\x00\x00\xDE"s, std::nullopt,
       "the UTF-16 text has a lone low surrogate at byte 7"},
      {"an odd number of bytes", "\xFE\xFF\x00\x41\x00"s, std::nullopt,
       "the UTF-16 text has an odd number of bytes"},
      {"an odd number of bytes before a surrogate's fault", "\xFE\xFF\xDE\x00\x00"s, std::nullopt,
       "the UTF-16 text has an odd number of bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_EQ(tools::SourceTextAsUtf8(c.bytes, &error), c.text);
    EXPECT_EQ(error, c.error);
  }
}

struct CharsetCase {
  const char* charset;
  std::string bytes;
  std::optional<std::string> text;
  const char* error;
};

// The named sets convert through iconv under one name each: an alias iconv does not know works,
// and a refused byte is named with its place and the set's one name.
TEST(TextEncodingTest, ConvertToUtf8) {
  const CharsetCase cases[] = {
      {"UTF-8", "A\xC3\xA9", "A\xC3\xA9", ""},
      {"utf_8", "A\xC3", std::nullopt, "the byte 0xC3 at byte 2 is not UTF-8"},
      {"US-ASCII", "Ab\x00~"s, "Ab\x00~"s, ""},
      {"ascii", "Ab\x80", std::nullopt, "the byte 0x80 at byte 3 is not a character of US-ASCII"},
      {"ISO-8859-1", "\x80\x9F\xA0\xE9\xFF", "\xC2\x80\xC2\x9F\xC2\xA0\xC3\xA9\xC3\xBF", ""},
      {"iso latin 1", "M\xFC", "M\xC3\xBC", ""},
      {"l1", "\xE9", "\xC3\xA9", ""},
      {"WINDOWS-1252", "\x80\x93x\x94\x9F\xE9", "\xE2\x82\xAC\xE2\x80\x9Cx\xE2\x80\x9D\xC5\xB8\xC3\xA9", ""},
      {"cp1252", "A\x81", std::nullopt, "the byte 0x81 at byte 2 is not a character of WINDOWS-1252"},
      {"MS_ANSI", "AB\x8D", std::nullopt, "the byte 0x8D at byte 3 is not a character of WINDOWS-1252"},
      {"Windows-1252", "\x8F", std::nullopt, "the byte 0x8F at byte 1 is not a character of WINDOWS-1252"},
      {"windows1252", "\x90", std::nullopt, "the byte 0x90 at byte 1 is not a character of WINDOWS-1252"},
      {"WINDOWS 1252", "\x9D", std::nullopt, "the byte 0x9D at byte 1 is not a character of WINDOWS-1252"},
      {"ISO-8859-15", "\xA4", "\xE2\x82\xAC", ""},
      {"SHIFT_JIS", "\x82", std::nullopt, "the text ends inside a character of SHIFT_JIS"},
      {"KOI9-X", "A", std::nullopt, "the character set KOI9-X is not one this system converts"},
      {"UTF-8//IGNORE", "A", std::nullopt, "\"UTF-8//IGNORE\" is not the name of a character set"},
  };
  for (const CharsetCase& c : cases) {
    SCOPED_TRACE(c.charset);
    std::string error;
    EXPECT_EQ(tools::ConvertToUtf8(c.bytes, c.charset, &error), c.text);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
