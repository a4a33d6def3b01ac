// The characters an XML document's bytes hold, as UTF-8: the encoding detected, converted, cut at NUL.
//
// The encoding is taken from the first bytes (with fewer than four bytes, UTF-8): a byte order mark
// of UTF-32 (00 00 FE FF, FF FE 00 00), of UTF-16 (FE FF, FF FE) or of UTF-8; else a '<' of the
// width and order of UTF-32 (00 00 00 3C, 3C 00 00 00) or UTF-16 (00 3C, 3C 00); else, for a
// document that opens with an XML declaration whose encoding is ISO-8859-1 or latin1 (in any case),
// Latin-1; else UTF-8. UTF-8 is taken as it stands, invalid bytes included. UTF-16 drops unpaired
// surrogates and a last odd byte; UTF-32 drops the last incomplete unit and writes every unit in
// UTF-8's pattern (surrogates as three bytes, values above U+10FFFF as four bytes cut to eight bits
// each). The text ends before the first NUL character, and a UTF-8 byte order mark at its start
// is no part of it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class XmlDocumentText {
 public:
  // The text of bytes, which must outlive this object: a UTF-8 document is not copied.
  explicit XmlDocumentText(std::span<const uint8_t> bytes);
  XmlDocumentText(const XmlDocumentText&) = delete;
  XmlDocumentText& operator=(const XmlDocumentText&) = delete;

  // The document's text, without NUL.
  std::string_view text() const { return text_; }

 private:
  std::string converted_;  // the text of a document in another encoding than UTF-8
  std::string_view text_;
};

}  // namespace platform
