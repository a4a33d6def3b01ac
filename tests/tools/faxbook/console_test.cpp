// Tests of faxbook's terminal-safe text: what is read from files cannot steer the terminal.
#include "faxbook/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using faxbook::TerminalSafe;

// Checks how TerminalSafe rewrites text that may hold control characters or broken UTF-8. A table
// pins exact results: each control, including a two-byte C1 one, becomes a single question mark,
// while each malformed byte becomes its own U+FFFD. A sweep over byte pairs then checks only that
// no control is left in the result.
TEST(TerminalSafeTest, ControlsBecomeQuestionMarksAndMalformedBytesReplacementCharacters) {
  struct Case {
    const char* name;
    // A std::string, because the C0 case holds a NUL and needs its explicit length of 9.
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain ASCII", "Fax 03-1234", "Fax 03-1234"},
      {"C0 controls", std::string("a\tb\nc\rd\0e", 9), "a?b?c?d?e"},
      {"DEL", "x\x7Fy", "x?y"},
      {"C1 controls (NEL, CSI)",
       "a\xC2\x85"
       "b\xC2\x9B"
       "c",
       "a?b?c"},
      {"an ESC sequence loses its ESC", "\x1B[2J\x1B]0;title\x07", "?[2J?]0;title?"},
      {"valid multi-byte is kept", "Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x93\xA0",
       "Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x93\xA0"},
      {"U+00A0 just above C1 is kept", "\xC2\xA0", "\xC2\xA0"},
      {"a lone continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
      {"a cut sequence, one U+FFFD a byte", "\xE6\x9D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"an overlong ESC", "\xC0\x9B[2J", "\xEF\xBF\xBD\xEF\xBF\xBD[2J"},
      {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"Latin-1 text", "caf\xE9", "caf\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TerminalSafe(c.text), c.expected);
  }
}

// Whatever the bytes, the result holds no control character, raw or encoded as C1.
TEST(TerminalSafeTest, NoByteValueLetsAControlThrough) {
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; second += 17) {
      // The closing ESC lands where a lead byte still expects a continuation, as after E6 99, so a
      // decoder that swallowed it would be caught.
      const std::string text = {static_cast<char>(first), static_cast<char>(second), '\x1B'};
      const std::string safe = TerminalSafe(text);
      for (size_t i = 0; i < safe.size(); ++i) {
        const auto byte = static_cast<unsigned char>(safe[i]);
        ASSERT_FALSE(byte < 0x20 || byte == 0x7F) << first << " " << second;
        // Bytes 80 to 9F also occur inside valid characters, so they count as C1 only after C2.
        if (byte == 0xC2 && i + 1 < safe.size()) {
          const auto next = static_cast<unsigned char>(safe[i + 1]);
          ASSERT_FALSE(next >= 0x80 && next <= 0x9F) << first << " " << second;
        }
      }
    }
  }
}

}  // namespace
