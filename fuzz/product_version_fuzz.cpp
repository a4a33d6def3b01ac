// Fuzz target of the ProductVersion parser and of the system version file it is read from.
//
// The packed result is the fallback or major * 10000 + minor * 100 + patch with a major of 1 to 99
// and the rest 0 to 99, it agrees with a separate reading of the version rules, and the text
// written back from it parses to the same number. The whole input is also read as a system
// version file, which must give the fallback or a number of the same range.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "entry/system_version.h"
#include "fuzz_support.h"

namespace {

// Whether packed lies in the range a version can pack into.
bool InPackedRange(int32_t packed) {
  const int32_t major = packed / 10000;
  return packed > 0 && major >= 1 && major <= 99 && packed % 10000 / 100 <= 99 && packed % 100 <= 99;
}

// The packed version of text by the rules written out again: at most 14 characters, the C text
// (up to a NUL) 4 to 8 characters of the forms DD.M, DD.M., DD.M.P or DD.M.P. with M and P of one
// or two digits and DD not 00; the fallback otherwise.
int32_t ExpectedPackedVersion(const std::string& text) {
  static const std::regex kShape(R"(([0-9]{2})\.([0-9]{1,2})(\.|\.([0-9]{1,2})\.?)?)");
  if (text.size() > 14) return entry::kFallbackOSVersion;
  const std::string c_text(text.c_str());
  std::smatch match;
  if (c_text.size() < 4 || c_text.size() > 8 || !std::regex_match(c_text, match, kShape))
    return entry::kFallbackOSVersion;
  const int major = std::stoi(match[1].str());
  if (major == 0) return entry::kFallbackOSVersion;
  const int minor = std::stoi(match[2].str());
  const int patch = match[4].matched ? std::stoi(match[4].str()) : 0;
  return major * 10000 + minor * 100 + patch;
}

}  // namespace

// One input: a ProductVersion text, and a whole system version file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int32_t packed = entry::PackedVersionFromProductVersion(text);
  fuzz_support::Require(packed == entry::kFallbackOSVersion || InPackedRange(packed),
                        "packed version out of range");
  fuzz_support::Require(packed == ExpectedPackedVersion(text), "packed version disagrees with the rules");
  if (packed != entry::kFallbackOSVersion) {
    char again[32];
    std::snprintf(again, sizeof again, "%02d.%d.%d", packed / 10000, packed % 10000 / 100, packed % 100);
    fuzz_support::Require(entry::PackedVersionFromProductVersion(again) == packed,
                          "packed version not re-derivable");
  }

  const std::string path = fuzz_support::ScratchDirectory() + "/SystemVersion.plist";
  fuzz_support::WriteBytes(path, data, size);
  const int32_t from_file = entry::ReadPackedVersionFile(path);
  fuzz_support::Require(from_file == entry::kFallbackOSVersion || InPackedRange(from_file),
                        "version from the file out of range");
  return 0;
}
