// Reading property lists: XML (expat, through platform/xml/xml_event_reader.h) and binary
// ("bplist00"), chosen by the content.
//
// Every reader is bounded: nesting deeper than kMaxPlistDepth, a binary object graph that would
// expand into more than kMaxPlistNodes values, a document whose values would take more than
// MaxParsedBytes of its size (counted while it is parsed, before the values are made), an XML
// document whose markup would take expat more than 3 bytes a byte plus 8 MiB, cycles, bad offsets,
// counts or lengths, and files over kMaxPlistFileSize are refused.
// Nothing is thrown; a refusal is an Error of kind kNotPropertyList whose detail is a short reason. The
// values made take the memory MaxParsedBytes counts: arrays and dictionaries are made at their final size.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/error.h"
#include "platform/plist/plist_value.h"

namespace platform {

// Largest property-list file that is read at all.
inline constexpr size_t kMaxPlistFileSize = 64u << 20;
// Most values one property list may expand into (a binary one through its shared objects).
inline constexpr size_t kMaxPlistNodes = 4u << 20;

// Most bytes the values of a document of file_size bytes may take: 4 bytes for each of its bytes
// plus 4 MiB, for either encoding. Each value counts sizeof(Value), each dictionary entry its key,
// each string or data its contents beyond the inline buffer, each heap block 16 bytes. The largest
// legitimate state file, every data line listed for blanking, takes about 1.6 bytes a byte as XML
// and 3.7 as binary.
constexpr size_t MaxParsedBytes(size_t file_size) { return 4 * file_size + (4u << 20); }
// What MaxParsedBytes counts for one value whose string or data holds length bytes (0 for other
// kinds), and for one dictionary entry's key of length bytes.
constexpr size_t ValueCost(size_t length) { return sizeof(Value) + (length > 15 ? length + 1 + 16 : 0); }
constexpr size_t KeyCost(size_t length) { return sizeof(std::string) + (length > 15 ? length + 1 + 16 : 0); }

// The refusal of bytes as a property list, for reason (kNotPropertyList, no path).
Error NotAPropertyList(std::string reason);

// Parses bytes as a property list of either encoding; the refusal carries a short reason.
Result<Value> ParsePropertyList(std::span<const uint8_t> bytes);
// The XML and binary readers on their own.
Result<Value> ParseXmlPropertyList(std::span<const uint8_t> bytes);
Result<Value> ParseBinaryPropertyList(std::span<const uint8_t> bytes);

// Parses bytes as a property list of either encoding whose top level is a dictionary; the refusal
// when they are not a property list, or kMalformed ("is not a property-list
// dictionary: its top level is an array") when its top level is of another kind.
Result<Dictionary> ParseDictionary(std::span<const uint8_t> bytes);
// Reads a file whose top level is a dictionary (dictionaryWithContentsOfFile:); the error, naming
// the path, when the file cannot be read (ReadWholeFile, capped at kMaxPlistFileSize), is not a
// property list or not a dictionary.
Result<Dictionary> ReadDictionaryFile(const std::string& path);

}  // namespace platform
