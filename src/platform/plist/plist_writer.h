// Writing property lists in the XML layout (the layout plistlib writes).
//
// Header, DOCTYPE and <plist version="1.0">, one tab per level, <true/>/<false/>, empty <dict/> and
// <array/>, &amp; &lt; &gt; escaped, CR as &#13;, reals in shortest exact form (-0.0 kept), dates
// floored to the second with four-digit years, UIDs as a CF$UID dictionary. XML 1.0 cannot hold
// NUL or the other C0 control characters (tab and LF aside), so a value whose strings or keys
// hold one is not written at all: the caller then leaves the file as it was. The same holds for
// strings that are not UTF-8 or hold U+FFFE or U+FFFF, for dates that are not finite or fall
// outside the years 0000..9999, and for integers outside -2^63 .. 2^64-1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/plist/plist_value.h"

namespace platform {

// Why WriteXmlPropertyList gave no document.
enum class XmlWriteFailure {
  kNone,
  kNoXmlForm,  // the value cannot be expressed in XML (a control character, as above, or too deep)
  kTooLarge,   // the document would be longer than the limit given
};

// The XML property-list document of a value, or nullopt when the value cannot be expressed in XML
// (a control character, as above, or nesting deeper than kMaxPlistDepth) or the document would
// be longer than max_size bytes. The size is checked while the document is built, so a value
// whose indentation would blow up past max_size costs at most about max_size bytes of memory.
// *failure, when given, says which (kNone on success).
std::optional<std::string> WriteXmlPropertyList(const Value& value, size_t max_size = SIZE_MAX,
                                                XmlWriteFailure* failure = nullptr);

// The same for a top-level dictionary, written without a copy of it; size_hint (the length the
// caller expects, such as the file's present size) is reserved up front.
std::optional<std::string> WriteXmlPropertyList(const Dictionary& dictionary, size_t max_size,
                                                size_t size_hint, XmlWriteFailure* failure);

}  // namespace platform
