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
#include <vector>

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

// Where the lines of one value lie in a written document: the bytes from offset on, length long,
// from its indentation to its last newline, at nesting depth (the containers open around it).
struct XmlValueSpan {
  size_t offset = 0;
  size_t length = 0;
  int depth = 0;
};

// Values of dictionaries whose spans a writer notes: values[i] is the address of an item of a
// dictionary in the written tree, and spans[i] receives its span (nullopt when the writer did not
// reach it).
struct XmlValueMarks {
  std::vector<const Value*> values;
  std::vector<std::optional<XmlValueSpan>> spans;
};

// The same for a top-level dictionary, written without a copy of it; size_hint (the length the
// caller expects, such as the file's present size) is reserved up front. marks, when given, receives
// the spans of its values (for a document that is returned).
std::optional<std::string> WriteXmlPropertyList(const Dictionary& dictionary, size_t max_size,
                                                size_t size_hint, XmlWriteFailure* failure,
                                                XmlValueMarks* marks = nullptr);

// The lines the writer writes for value as an item at depth (1 or more), exactly as they stand in
// a document, indentation and last newline included; nullopt when value has no XML form at that
// depth. A document in which one value's lines are replaced by those of another at the same depth
// is the document of the tree in which that value is replaced.
std::optional<std::string> WriteXmlValueLines(const Value& value, int depth);

}  // namespace platform
