// Decimal numbers as people and files write them: the strict parse of a count and its printing
// with thousands separated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of text when the whole of it is decimal digits (at least one; no sign, no white space,
// leading zeros allowed) and the value is at most max; nullopt otherwise.
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max = UINT64_MAX);

// n in decimal with its thousands separated by commas ("1,679,616", "-12,000").
std::string WithThousands(int64_t n);

}  // namespace platform
