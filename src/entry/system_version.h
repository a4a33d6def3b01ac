// The host's OS version, probed once from the system version file and cached for the process.
#pragma once

#include <cstdint>
#include <string>

namespace entry {

// Version used whenever the real one cannot be determined (10.9.0).
inline constexpr int32_t kFallbackOSVersion = 100900;

// The packed OS version, major * 10000 + minor * 100 + patch, from the "ProductVersion" of the
// system version file (XML or binary property list); kFallbackOSVersion when it cannot be read.
// The first answer is cached and returned by every later call.
int32_t OSVersion();

// The packed version of a ProductVersion text, or kFallbackOSVersion. The text must be at most 14
// bytes long (NULs included); read up to its first NUL, it must have 4 to 8 characters and start
// with two digits, "." and a digit; it is read as major (not 0), minor and an optional patch, each one or
// two digits, separated by "." ("10.15." is 10.15.0, "10.9.1." is 10.9.1). Pure: reads no file
// and touches no cache.
int32_t PackedVersionFromProductVersion(const std::string& product_version);

// The packed version read from a system version file at path, uncached (for tests and OSVersion).
int32_t ReadPackedVersionFile(const std::string& path);

}  // namespace entry
