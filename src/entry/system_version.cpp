// The host's OS version as a packed number, read once from the system version file and cached.
#include "entry/system_version.h"

#include <cstring>
#include <optional>

#include "entry/system_version_testing.h"
#include "installed/fixed_paths.h"
#include "platform/ascii.h"
#include "platform/plist/plist_reader.h"

namespace entry {

namespace {

// The cached packed version; 0 until the first OSVersion call fills it.
int32_t gPrivateOSVersion = 0;
// The file OSVersion reads; empty means the installed system version file.
std::string gPrivateVersionFilePath;

// Size of the buffer that the ProductVersion text is copied into, its terminator included.
constexpr size_t kVersionBufferSize = 15;

}  // namespace

// At most two digits are read; the character after them decides where the cursor goes.
int convPP(const char** cursor) {
  if (cursor == nullptr || *cursor == nullptr) return -1;
  const char* at = *cursor;
  if (!platform::IsAsciiDigit(*at)) return -1;
  int value = *at - '0';
  ++at;
  if (platform::IsAsciiDigit(*at)) {
    value = value * 10 + (*at - '0');
    ++at;
  }
  if (*at == '.') {
    *cursor = at + 1;
    return value;
  }
  if (*at == '\0') {
    *cursor = at;
    return value;
  }
  *cursor = nullptr;
  return -1;
}

// The text is copied into a zeroed 15-byte buffer and read from there as a C string, so that an
// embedded NUL ends it; the shape is checked first, then the components are read with convPP.
int32_t PackedVersionFromProductVersion(const std::string& product_version) {
  char buffer[kVersionBufferSize] = {};
  if (product_version.size() + 1 > sizeof buffer) return kFallbackOSVersion;
  std::memcpy(buffer, product_version.c_str(), product_version.size() + 1);

  // The text ends at its first NUL, as a C string does.
  size_t length = std::strlen(buffer);
  if (length < 4 || length > 8) return kFallbackOSVersion;
  if (!platform::IsAsciiDigit(buffer[0]) || !platform::IsAsciiDigit(buffer[1]) || buffer[2] != '.' ||
      !platform::IsAsciiDigit(buffer[3])) {
    return kFallbackOSVersion;
  }

  const char* cursor = buffer;
  int major = convPP(&cursor);
  if (major <= 0) return kFallbackOSVersion;
  int minor = convPP(&cursor);
  if (minor == -1) return kFallbackOSVersion;
  int patch = 0;
  if (*cursor != '\0') {
    patch = convPP(&cursor);
    if (patch == -1 || *cursor != '\0') return kFallbackOSVersion;
  }
  return major * 10000 + minor * 100 + patch;
}

// The file is read whole through the platform's dictionary reader, either encoding.
int32_t ReadPackedVersionFile(const std::string& path) {
  const platform::Result<platform::Dictionary> top = platform::ReadDictionaryFile(path);
  if (!top) return kFallbackOSVersion;
  const platform::Value* entry = top->Find("ProductVersion");
  if (entry == nullptr || entry->AsString() == nullptr) return kFallbackOSVersion;
  return PackedVersionFromProductVersion(*entry->AsString());
}

// 0 marks the empty cache; no answer is 0, the fallback included.
int32_t OSVersion() {
  if (gPrivateOSVersion != 0) return gPrivateOSVersion;
  std::string path =
      gPrivateVersionFilePath.empty() ? installed::SystemVersionFilePath() : gPrivateVersionFilePath;
  gPrivateOSVersion = ReadPackedVersionFile(path);
  return gPrivateOSVersion;
}

void ResetOSVersionForTesting(const std::string& path) {
  gPrivateOSVersion = 0;
  gPrivateVersionFilePath = path;
}

}  // namespace entry
