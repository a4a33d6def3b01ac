// Tests of the contact fields' text checks: the one-walk judgement of a field's bytes against the
// plain walks it stands for, with what matters at every offset of a word.
#include "contact_import/contact_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"
#include "support/text_cases.h"

namespace {

using tools::FieldBytes;

// What a field's bytes are by the plain walks: UTF-8 first, then whether they need cleaning.
FieldBytes PlainJudgement(std::string_view bytes) {
  if (!platform::IsValidUtf8(bytes)) return FieldBytes::kNotUtf8;
  return tools::UncleanContactTextAt(bytes) == std::string_view::npos ? FieldBytes::kFit
                                                                      : FieldBytes::kUnclean;
}

// Texts of printable ASCII (without spaces, and with a space every third byte) of every length up
// to 20, with one of the pieces that matter at each offset, and with two spaces at each pair of
// offsets of the first two words.
std::vector<std::string> TrickyFields() {
  using namespace std::string_literals;
  const std::string pieces[] = {" ",
                                "  ",
                                "\t",
                                "\n",
                                "\r",
                                "\x01",
                                "\x1f",
                                "\0"s,
                                "\x7f",
                                "!",
                                "~",
                                "\xC3\xA9",
                                "\xD0\xAF",
                                "\xE5\xB1\xB1",
                                "\xF0\x9F\x98\x80",
                                "\xEF\xBF\xBE",
                                "\xEF\xBF\xBF",
                                "\xEF\xBF\xBD",
                                "\xEF\xBE\xBF",
                                "\xFF",
                                "\x80",
                                "\xC3",
                                "\xC0\xAF",
                                "\xE0\x80\x80",
                                "\xED\xA0\x80",
                                "\xF4\x90\x80\x80",
                                "\xEF\xBF",
                                "\xE5\xB1",
                                "\xD0\xAF\xEF\xBF\xBE",
                                "\xD0\xAF\xFF",
                                "\xD0\xAF\xC3",
                                "\xE5\xB1\xB1\xED\xA0\x80",
                                "&",
                                "<",
                                ">"};
  const std::string bases[] = {std::string(20, 'x'), "ab cd ef gh ij kl mn"};
  std::vector<std::string> fields = testing_support::WithPiecesAtEveryOffset(bases, pieces);
  for (size_t first = 0; first < 17; ++first) {
    for (size_t second = first + 1; second < 18; ++second) {
      std::string text(18, 'y');
      text[first] = ' ';
      text[second] = ' ';
      fields.push_back(text);
    }
  }
  return fields;
}

TEST(ContactFields, JudgeFieldBytesGivesWhatThePlainWalksGive) {
  size_t of_each[3] = {0, 0, 0};
  for (const std::string& field : TrickyFields()) {
    const FieldBytes expected = PlainJudgement(field);
    EXPECT_EQ(tools::JudgeFieldBytes(field), expected)
        << "\"" << field << "\" (" << field.size() << " bytes)";
    ++of_each[static_cast<int>(expected)];
  }
  // The table reaches every answer many times.
  for (const size_t count : of_each) EXPECT_GT(count, 500u);
}

}  // namespace
