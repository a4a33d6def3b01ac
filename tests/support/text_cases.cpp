// Texts with pieces at every offset.
#include "support/text_cases.h"

namespace testing_support {

// For base "ab" and piece "X" the result is "", "X", "a", "Xa", "aX", "ab", "Xab", "aXb", "abX".
// Duplicates are kept, so bases that share a prefix repeat its texts.
std::vector<std::string> WithPiecesAtEveryOffset(std::span<const std::string> bases,
                                                 std::span<const std::string> pieces) {
  std::vector<std::string> texts;
  for (const std::string& base : bases) {
    for (size_t size = 0; size <= base.size(); ++size) {
      const std::string plain = base.substr(0, size);
      texts.push_back(plain);
      for (size_t at = 0; at <= size; ++at) {
        for (const std::string& piece : pieces)
          texts.push_back(plain.substr(0, at) + piece + plain.substr(at));
      }
    }
  }
  return texts;
}

}  // namespace testing_support
