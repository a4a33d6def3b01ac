// Property-list input: the choice between the XML and binary readers, and dictionary files.
#include "platform/plist/plist_reader.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/file_contents.h"

namespace platform {

namespace {

constexpr char kBinaryMagic[] = "bplist";

}  // namespace

Error NotAPropertyList(std::string reason) {
  return MakeError(ErrorKind::kNotPropertyList, "read", std::string(), std::move(reason));
}

// Bytes that begin "bplist" go to the binary reader (which accepts version 00 only), the rest to XML.
Result<Value> ParsePropertyList(std::span<const uint8_t> bytes) {
  const size_t magic_size = sizeof(kBinaryMagic) - 1;
  if (bytes.size() >= magic_size && std::memcmp(bytes.data(), kBinaryMagic, magic_size) == 0) {
    return ParseBinaryPropertyList(bytes);
  }
  return ParseXmlPropertyList(bytes);
}

// Parses bytes and keeps the result only when its top level is a dictionary.
Result<Dictionary> ParseDictionary(std::span<const uint8_t> bytes) {
  Result<Value> value = ParsePropertyList(bytes);
  if (!value) return std::move(value).error();
  Dictionary* dictionary = value->AsDictionary();
  if (!dictionary) {
    return MakeError(ErrorKind::kMalformed, "read", std::string(),
                     std::string("is not a property-list dictionary: its top level is ") +
                         (value->AsArray() != nullptr ? "an array" : "a single value"));
  }
  return std::move(*dictionary);
}

// Reads the file with the size cap and parses it as a dictionary.
Result<Dictionary> ReadDictionaryFile(const std::string& path) {
  Result<std::vector<uint8_t>> bytes = ReadWholeFile(path, kMaxPlistFileSize);
  if (!bytes) return std::move(bytes).error();
  Result<Dictionary> dictionary = ParseDictionary(*bytes);
  if (!dictionary) dictionary.error().path = path;
  return dictionary;
}

}  // namespace platform
