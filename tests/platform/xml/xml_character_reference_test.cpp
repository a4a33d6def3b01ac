// Tests of the search for character references to characters XML does not allow.
#include "platform/xml/xml_character_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace platform {
namespace {

// text in UTF-32LE, one unit a byte.
std::string Utf32(const std::string& text) {
  std::string out;
  for (const char c : text) out += std::string{c, '\0', '\0', '\0'};
  return out;
}

bool Holds(const std::string& document) {
  return HoldsForbiddenCharacterReference(
      {reinterpret_cast<const uint8_t*>(document.data()), document.size()});
}

// A document of single bytes takes a faster path than one of wider units; both must find the same
// references. Random documents of markup pieces, each also written in UTF-32 (whose leading '<'
// makes it taken as such), must give the same answer both ways.
TEST(XmlCharacterReferenceTest, SingleBytesAndWideUnitsAgree) {
  const std::string pieces[] = {"<",   "!",    "--",    "-->",    "<!--",     "<![CDATA[",
                                "]]>", "<?",   "?>",    "&",      "#",        "&#",
                                "x",   "0",    "1",     ";",      "F",        " ",
                                "a",   "&#0;", "&#32;", "&#x1F;", "&#xD7FF;", std::string(1, '\0')};
  std::mt19937 random(15);
  size_t found = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string document = "<a";
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) document += pieces[random() % std::size(pieces)];
    const bool holds = Holds(document);
    found += holds ? 1 : 0;
    ASSERT_EQ(holds, Holds(Utf32(document))) << document;
  }
  // Both answers come up often.
  EXPECT_GT(found, 10000u);
  EXPECT_LT(found, 90000u);
}

}  // namespace
}  // namespace platform
