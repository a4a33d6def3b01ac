// Property-list input: the choice between the XML and binary readers, and dictionary files.
#include "platform/plist_reader.h"

#include <cstring>

#include "platform/file_contents.h"

namespace platform {

namespace {

constexpr char kBinaryMagic[] = "bplist";

}  // namespace

// Bytes that begin "bplist" go to the binary reader (which accepts version 00 only), the rest to XML.
std::optional<Value> ParsePropertyList(std::span<const uint8_t> bytes, std::string* error) {
  const size_t magic_size = sizeof(kBinaryMagic) - 1;
  if (bytes.size() >= magic_size && std::memcmp(bytes.data(), kBinaryMagic, magic_size) == 0) {
    return ParseBinaryPropertyList(bytes, error);
  }
  return ParseXmlPropertyList(bytes, error);
}

// Parses bytes and keeps the result only when its top level is a dictionary.
std::optional<Dictionary> ParseDictionary(std::span<const uint8_t> bytes) {
  std::optional<Value> value = ParsePropertyList(bytes);
  if (!value) return std::nullopt;
  Dictionary* dictionary = value->AsDictionary();
  if (!dictionary) return std::nullopt;
  return std::move(*dictionary);
}

// Reads the file with the size cap and parses it as a dictionary.
std::optional<Dictionary> ReadDictionaryFile(const std::string& path) {
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, kMaxPlistFileSize);
  if (!bytes) return std::nullopt;
  return ParseDictionary(*bytes);
}

}  // namespace platform
