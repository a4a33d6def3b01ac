// Tests of the UTF-8 check and walk: shortest forms only, no surrogates, nothing above U+10FFFF,
// every answer checked against Python's strict decoder as well as the table.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/python.h"

namespace platform {
namespace {

struct Case {
  const char* what;
  const char* hex;  // the bytes, as hexadecimal pairs
  bool valid;
};

const Case kCases[] = {
    // Boundaries of every sequence length.
    {"U+0000", "00", true},
    {"U+007F", "7f", true},
    {"U+0080", "c280", true},
    {"U+07FF", "dfbf", true},
    {"U+0800", "e0a080", true},
    {"U+D7FF, below the surrogates", "ed9fbf", true},
    {"U+E000, above the surrogates", "ee8080", true},
    {"U+FFFE", "efbfbe", true},
    {"U+FFFF", "efbfbf", true},
    {"U+10000", "f0908080", true},
    {"U+10FFFF", "f48fbfbf", true},
    {"mixed text", "41c3a9e4b8adf09f9880", true},
    {"empty", "", true},
    // Overlong forms.
    {"overlong U+0000 in two", "c080", false},
    {"overlong U+007F in two", "c1bf", false},
    {"overlong U+0000 in three", "e08080", false},
    {"overlong U+07FF in three", "e09fbf", false},
    {"overlong U+0000 in four", "f0808080", false},
    {"overlong U+FFFF in four", "f08fbfbf", false},
    // Surrogates.
    {"U+D800", "eda080", false},
    {"U+DBFF", "edafbf", false},
    {"U+DC00", "edb080", false},
    {"U+DFFF", "edbfbf", false},
    {"surrogate pair in six bytes", "eda0bdedb880", false},
    // Above U+10FFFF and lead bytes that never start a sequence.
    {"U+110000", "f4908080", false},
    {"lead F5", "f5808080", false},
    {"lead F7", "f7bfbfbf", false},
    {"lead F8 (five bytes)", "f888808080", false},
    {"lead FC (six bytes)", "fc8480808080", false},
    {"lead FE", "fe", false},
    {"lead FF", "ff", false},
    // Continuation bytes out of place.
    {"lone continuation 80", "80", false},
    {"lone continuation BF", "bf", false},
    {"continuation after ASCII", "4180", false},
    {"two-byte lead then ASCII", "c241", false},
    {"three-byte lead then ASCII", "e0a041", false},
    {"four-byte lead, third byte ASCII", "f09041", false},
    // Truncated sequences.
    {"two-byte lead at the end", "c2", false},
    {"three-byte sequence cut after two", "e0a0", false},
    {"four-byte sequence cut after three", "f09080", false},
    {"cut after valid text", "41c3a9e282", false},
    {"cut before more text", "e28241", false},
};

// The bytes of a hexadecimal text.
std::string Bytes(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The code points of text as the walk gives them, in hexadecimal separated by spaces, or
// "invalid" at the first step that is not well-formed.
std::string Walk(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = NextCodePoint(text, at);
    if (!step.valid) return "invalid";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(step.code_point));
    if (!out.empty()) out += ' ';
    out += buffer;
    at += step.length;
  }
  return out;
}

// Python's strict decoding of each hexadecimal argument, one line per argument, in the form of Walk.
std::vector<std::string> PythonAnswers(const std::vector<std::string>& hexes) {
  const testing_support::ProcessResult python = testing_support::RunPython(
      "import sys\n"
      "for h in sys.argv[1:]:\n"
      "    try:\n"
      "        text = bytes.fromhex(h).decode('utf-8', 'strict')\n"
      "        print(' '.join('%x' % ord(c) for c in text))\n"
      "    except UnicodeDecodeError:\n"
      "        print('invalid')\n",
      hexes);
  EXPECT_EQ(python.exit_status, 0) << python.err;
  std::vector<std::string> answers;
  std::istringstream lines(python.out);
  for (std::string line; std::getline(lines, line);) answers.push_back(line);
  return answers;
}

TEST(Utf8Test, ShortestFormsOnlyAsPythonDecodes) {
  std::vector<std::string> hexes;
  for (const Case& c : kCases) hexes.push_back(c.hex);
  const std::vector<std::string> python = PythonAnswers(hexes);
  ASSERT_EQ(python.size(), hexes.size());
  for (size_t i = 0; i < hexes.size(); ++i) {
    const Case& c = kCases[i];
    const std::string text = Bytes(c.hex);
    EXPECT_EQ(python[i] != "invalid", c.valid) << c.what << ": the table disagrees with Python";
    EXPECT_EQ(IsValidUtf8(text), c.valid) << c.what;
    EXPECT_EQ(Walk(text), python[i]) << c.what;
  }
}

// Whether a walk of NextCodePoint steps finds every step valid.
bool EveryStepValid(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = NextCodePoint(text, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

// The whole-text check agrees with the step by step walk: for every sequence of two bytes, every
// three-byte sequence with a lead of three or four bytes, the four-byte leads with every second
// byte and the edges of the continuation range after it, each alone and behind 7, 8 and 9 ASCII
// bytes (where the check passes ASCII over eight bytes at a time) and before an ASCII byte.
TEST(Utf8Test, TheWholeTextCheckAgreesWithTheSteps) {
  const std::string_view prefixes[] = {"", "abcdefg", "abcdefgh", "abcdefghi"};
  size_t checked = 0;
  const auto check = [&](const std::string& sequence) {
    for (const std::string_view prefix : prefixes) {
      for (const std::string_view suffix : {"", "z"}) {
        const std::string text = std::string(prefix) + sequence + std::string(suffix);
        ASSERT_EQ(IsValidUtf8(text), EveryStepValid(text)) << testing::PrintToString(text);
        ++checked;
      }
    }
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) check({static_cast<char>(a), static_cast<char>(b)});
  }
  const int edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int a = 0xE0; a < 0x100; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (const int c : edges) {
        check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        if (a >= 0xF0) {
          for (const int d : edges) {
            check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 1000000u);
}

// A step that is not well-formed takes one byte, so a walk can go on past it.
TEST(Utf8Test, AnInvalidStepTakesOneByte) {
  const std::string text = Bytes("eda080");
  const Utf8Step step = NextCodePoint(text, 0);
  EXPECT_FALSE(step.valid);
  EXPECT_EQ(step.length, 1u);
  const Utf8Step truncated = NextCodePoint(Bytes("41f09080"), 1);
  EXPECT_FALSE(truncated.valid);
  EXPECT_EQ(truncated.length, 1u);
}

// AppendUtf8 writes the forms the check accepts, at each boundary of the sequence lengths.
TEST(Utf8Test, AppendWritesShortestForms) {
  const std::pair<char32_t, const char*> cases[] = {
      {0x7F, "7f"},       {0x80, "c280"},        {0x7FF, "dfbf"},        {0x800, "e0a080"},
      {0xFFFF, "efbfbf"}, {0x10000, "f0908080"}, {0x10FFFF, "f48fbfbf"},
  };
  for (const auto& [code_point, hex] : cases) {
    std::string out;
    AppendUtf8(&out, code_point);
    EXPECT_EQ(out, Bytes(hex)) << std::hex << static_cast<unsigned>(code_point);
    EXPECT_TRUE(IsValidUtf8(out));
  }
}

}  // namespace
}  // namespace platform
