// Reading property lists: XML (through pugixml) and binary ("bplist00"), chosen by the content.
//
// Every reader is bounded: nesting deeper than kMaxPlistDepth, a binary object graph that would
// expand into more than kMaxPlistNodes values, cycles, bad offsets, counts or lengths, and files
// over kMaxPlistFileSize are refused. Nothing is thrown; a refusal is an empty optional.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/plist_value.h"

namespace platform {

// Largest property-list file that is read at all.
inline constexpr size_t kMaxPlistFileSize = 64u << 20;
// Most values one property list may expand into (a binary one through its shared objects).
inline constexpr size_t kMaxPlistNodes = 4u << 20;

// Parses bytes as a property list of either encoding. On refusal returns nullopt and, when
// error is given, a short reason.
std::optional<Value> ParsePropertyList(std::span<const uint8_t> bytes, std::string* error = nullptr);
// The XML and binary readers on their own.
std::optional<Value> ParseXmlPropertyList(std::span<const uint8_t> bytes, std::string* error = nullptr);
std::optional<Value> ParseBinaryPropertyList(std::span<const uint8_t> bytes, std::string* error = nullptr);

// Parses bytes as a property list of either encoding whose top level is a dictionary; nullopt when
// they are not a property list or its top level is of another kind.
std::optional<Dictionary> ParseDictionary(std::span<const uint8_t> bytes);
// Reads a file whose top level is a dictionary (dictionaryWithContentsOfFile:); nullopt when the
// file is missing, unreadable, too large, not a property list or not a dictionary.
std::optional<Dictionary> ReadDictionaryFile(const std::string& path);

}  // namespace platform
