// XML documents read with expat: the events of a well-formed document in order, and nothing unsafe.
//
// The document's bytes go to expat in pieces of 4 MiB, so it holds a piece and the markup token a
// piece cuts, not a copy of the document; the encoding is what expat finds (UTF-8 or UTF-16 by a byte order
// mark or the first '<', else the XML declaration's UTF-8, UTF-16, ISO-8859-1 or US-ASCII, by expat's names
// or Python's, as Python's expat reads them ("latin1"; "utf8" as US-ASCII); any other is refused). What XML
// refuses is refused: text or a second element outside the root element, markup that is not well-formed,
// characters XML does not allow, raw or by reference, a UTF-16 surrogate without its pair (which
// expat would pair with any unit that follows), and references to entities that are not declared. No entity
// is ever expanded: a document that declares one (general or parameter, internal or external, in its internal
// subset) is refused at the declaration, before any reference to it, and no external entity or DTD is ever
// loaded. Elements nested deeper than the reader's max_depth are refused when the first one opens. Every byte
// expat allocates is counted and the parse refused when they would pass the reader's memory cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// What the reader reports of a document; each call returns false to stop the parse (the handler
// keeps why).
class XmlEventHandler {
 public:
  virtual ~XmlEventHandler() = default;
  // An element opens; attributes are expat's name, value, name, value, ..., nullptr (with namespace
  // processing, each name is "URI NAME" for a name in a namespace, else the name alone).
  virtual bool StartElement(std::string_view name, const char** attributes) = 0;
  // The innermost open element closes.
  virtual bool EndElement(std::string_view name) = 0;
  // Characters of the content, as UTF-8, references replaced and line ends made LF; one run of
  // text may come in several pieces (CDATA sections, references and line ends split it). White
  // space is reported as it stands, beside comments, CDATA sections and processing instructions too.
  virtual bool Text(std::string_view text) = 0;
};

// Why a document was not read to its end.
enum class XmlRefusal {
  kNone,                // read to the end, well-formed
  kNotWellFormed,       // expat's reason is in the detail
  kForbiddenReference,  // a character reference to a character XML does not allow
  kEntityDeclaration,   // an entity is declared
  kUndeclaredEntity,    // a reference to an entity that is not declared
  kTooDeep,             // nested deeper than max_depth
  kTooLarge,            // expat's memory would pass the cap
  kStopped,             // the handler stopped the parse
};

struct XmlReadOutcome {
  XmlRefusal refusal = XmlRefusal::kNone;
  std::string detail;     // kNotWellFormed: expat's words and the line ("mismatched tag, line 3")
  size_t peak_bytes = 0;  // the most memory expat held at once
};

struct XmlReadOptions {
  size_t max_depth = 0;
  // The most bytes expat may hold at once.
  size_t max_parser_bytes = 0;
  // Element and attribute names as "URI NAME" (namespace processing, separator ' ').
  bool namespaces = false;
};

// Reads bytes as one XML document, reporting its events to handler.
XmlReadOutcome ReadXml(std::span<const uint8_t> bytes, const XmlReadOptions& options,
                       XmlEventHandler* handler);

}  // namespace platform
