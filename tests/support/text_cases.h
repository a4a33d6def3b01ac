// Texts for tests that hold a fast path to its plain walk: pieces put in at every offset of a text.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace testing_support {

// Every prefix of each base (of each length from 0 to the base's own), alone and with each piece
// put in at each of its offsets: texts whose interesting bytes fall on every edge of a word or a
// block that a fast path reads at once.
std::vector<std::string> WithPiecesAtEveryOffset(std::span<const std::string> bases,
                                                 std::span<const std::string> pieces);

}  // namespace testing_support
