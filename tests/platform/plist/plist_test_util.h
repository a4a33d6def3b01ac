// Helpers of the property-list tests: a canonical form of values, the plistlib oracle, a binary plist
// builder.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/plist/plist_value.h"
#include "support/process.h"
#include "support/python.h"
#include "support/temp_dir.h"

namespace plist_test {

// A reader's result, with the reason of a refusal kept in *error for the checks that look at it.
template <typename T>
platform::Result<T> Noted(platform::Result<T> result, std::string* error) {
  if (!result) *error = result.error().detail;
  return result;
}

// Lower-case hex of bytes.
inline std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Decimal text of an integer in -2^63 .. 2^64-1.
inline std::string IntegerText(__int128 value) {
  char buffer[48];
  if (value < 0) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
  } else {
    std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(value));
  }
  return buffer;
}

// The one-line canonical form that plist_oracle.py prints for the same value.
inline std::string CanonicalForm(const platform::Value& value) {
  if (const bool* b = value.AsBool()) return *b ? "true" : "false";
  if (const auto* integer = value.AsInteger()) return "int:" + IntegerText(integer->value);
  if (const double* real = value.AsReal()) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "real:%016llx",
                  static_cast<unsigned long long>(std::bit_cast<uint64_t>(*real)));
    return buffer;
  }
  if (const auto* date = value.AsDate()) {
    return "date:" + IntegerText(static_cast<__int128>(std::llround(date->seconds_since_2001 * 1e6)));
  }
  if (const auto* text = value.AsString()) return "str:" + Hex(*text);
  if (const auto* data = value.AsData()) {
    return "data:" + Hex(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  }
  if (const auto* uid = value.AsUid()) return "uid:" + IntegerText(uid->value);
  if (const auto* array = value.AsArray()) {
    std::string out = "[";
    for (size_t i = 0; i < array->size(); ++i) out += (i ? "," : "") + CanonicalForm((*array)[i]);
    return out + "]";
  }
  std::string out = "{";
  bool first = true;
  for (const auto& [key, item] : value.AsDictionary()->entries()) {
    out += (first ? "" : ",") + Hex(key) + "=" + CanonicalForm(item);
    first = false;
  }
  return out + "}";
}

// The bytes of a string, as the readers take them.
inline std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Runs plist_oracle.py with args and returns its standard output without the final newline.
inline std::string RunOracle(const std::vector<std::string>& args) {
  std::vector<std::string> all = {std::string(TEST_SOURCE_DIR) + "/tests/support/plist_oracle.py"};
  all.insert(all.end(), args.begin(), args.end());
  const testing_support::ProcessResult result = testing_support::RunProcess(testing_support::kPython, all);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  std::string out = result.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// plistlib's canonical form of each document, in order; "refused" where plistlib cannot read one.
inline std::vector<std::string> OracleCanon(const std::vector<std::string>& documents) {
  testing_support::TempDir dir;
  std::vector<std::string> args = {"canon"};
  for (size_t i = 0; i < documents.size(); ++i) {
    args.push_back(dir.Path("document" + std::to_string(i)));
    testing_support::WriteFile(args.back(), documents[i]);
  }
  const std::string out = RunOracle(args);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= out.size() && lines.size() < documents.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(lines.size(), documents.size());
  lines.resize(documents.size());
  return lines;
}

// The expected value of a table row whose expected form is the one plistlib reads from the same bytes.
inline constexpr char kOracle[] = "oracle";

// Runs check(row, expected) on each row in order, expected being the row's own expected form or,
// where that is kOracle, plistlib's canonical form of the row's bytes (the member bytes; plistlib is
// asked once for all such rows). Rows need a name and an expected form. Stops at the first oracle
// row that plistlib refuses, failing the test.
template <typename Row>
void CheckRows(const std::vector<Row>& rows, std::string Row::*bytes,
               const std::function<void(const Row&, const std::string&)>& check) {
  std::vector<std::string> oracle_documents;
  for (const Row& row : rows) {
    if (row.expected == kOracle) oracle_documents.push_back(row.*bytes);
  }
  const std::vector<std::string> oracle = OracleCanon(oracle_documents);
  size_t next_oracle = 0;
  for (const Row& row : rows) {
    std::string expected = row.expected;
    if (expected == kOracle) {
      expected = oracle[next_oracle++];
      ASSERT_NE(expected, "refused") << row.name << ": plistlib refuses it";
    }
    check(row, expected);
  }
}

// Assembles a binary property list from raw objects: header, objects, offset table and trailer.
class BinaryPlistBuilder {
 public:
  // Adds one object's bytes; returns its index.
  size_t Add(std::vector<uint8_t> object) {
    objects_.push_back(std::move(object));
    return objects_.size() - 1;
  }
  // The file with the given top object, reference size and offset size.
  std::string Build(uint64_t top = 0, uint8_t ref_size = 1, uint8_t offset_size = 0) const {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const auto& object : objects_) {
      offsets.push_back(out.size());
      out.append(object.begin(), object.end());
    }
    if (offset_size == 0) offset_size = out.size() < 256 ? 1 : out.size() < 65536 ? 2 : 4;
    const uint64_t table = out.size();
    for (uint64_t offset : offsets) AppendBigEndian(&out, offset, offset_size);
    out.append(6, '\0');
    out.push_back(static_cast<char>(offset_size));
    out.push_back(static_cast<char>(ref_size));
    AppendBigEndian(&out, objects_.size(), 8);
    AppendBigEndian(&out, top, 8);
    AppendBigEndian(&out, table, 8);
    return out;
  }
  // Appends width bytes of value, big-endian.
  static void AppendBigEndian(std::string* out, uint64_t value, size_t width) {
    for (size_t i = width; i-- > 0;) out->push_back(static_cast<char>(value >> (8 * i)));
  }

 private:
  std::vector<std::vector<uint8_t>> objects_;
};

}  // namespace plist_test
