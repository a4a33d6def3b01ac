// The characters an XML document's bytes hold: detection of the encoding and conversion to UTF-8.
#include "platform/xml/xml_document_text.h"

#include <cstring>

#include "platform/ascii.h"
#include "platform/utf16.h"

namespace platform {

namespace {

enum class Encoding { kUtf8, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be, kLatin1 };

// Whether c may stand in an XML name: ASCII letters and digits, '_', ':', '-', '.', and every byte
// from 0x80 up.
bool IsNameByte(uint8_t c) {
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == ':' || c == '-' || c == '.';
}

bool IsSpaceByte(uint8_t c) { return IsXmlSpace(static_cast<char>(c)); }

// The value of the encoding pseudo-attribute of an XML declaration at the start of data: the name
// after "encoding", optional white space, '=', optional white space and a quote, up to the same
// quote. Empty when the declaration has none, or holds a '?' before it, or it is not of that form.
std::string_view DeclaredEncoding(std::span<const uint8_t> data) {
  const size_t size = data.size();
  if (size < 6 || std::memcmp(data.data(), "<?xml", 5) != 0 || !IsSpaceByte(data[5])) return {};
  for (size_t i = 6; i + 1 < size; ++i) {
    if (data[i] == '?') return {};
    if (data[i] != 'e' || data[i + 1] != 'n') continue;
    // The version comes first and holds no "en": this is the encoding or the declaration is bad.
    size_t at = i;
    auto take = [&](char c) {
      if (at >= size || data[at] != static_cast<uint8_t>(c)) return false;
      ++at;
      return true;
    };
    auto skip_space = [&] {
      while (at < size && IsSpaceByte(data[at])) ++at;
    };
    for (const char c : std::string_view("encoding")) {
      if (!take(c)) return {};
    }
    skip_space();
    if (!take('=')) return {};
    skip_space();
    const char quote = at < size && data[at] == '"' ? '"' : '\'';
    if (!take(quote)) return {};
    const size_t start = at;
    while (at < size && IsNameByte(data[at])) ++at;
    const size_t end = at;
    if (!take(quote)) return {};
    return {reinterpret_cast<const char*>(data.data()) + start, end - start};
  }
  return {};
}

// c with an ASCII capital turned to lower case; other bytes as OR-ing 0x20 makes them.
char Folded(char c) { return static_cast<char>(c | ' '); }

// Whether the declared name is ISO-8859-1 or latin1, the letters in any case.
bool IsLatin1Name(std::string_view name) {
  if (name.size() == 10) {
    return Folded(name[0]) == 'i' && Folded(name[1]) == 's' && Folded(name[2]) == 'o' &&
           name.substr(3) == "-8859-1";
  }
  if (name.size() == 6) {
    return Folded(name[0]) == 'l' && Folded(name[1]) == 'a' && Folded(name[2]) == 't' &&
           Folded(name[3]) == 'i' && Folded(name[4]) == 'n' && name[5] == '1';
  }
  return false;
}

// The encoding of the document, from its first bytes.
Encoding DetectEncoding(std::span<const uint8_t> data) {
  if (data.size() < 4) return Encoding::kUtf8;
  const uint8_t d0 = data[0];
  const uint8_t d1 = data[1];
  const uint8_t d2 = data[2];
  const uint8_t d3 = data[3];
  if (d0 == 0 && d1 == 0 && d2 == 0xFE && d3 == 0xFF) return Encoding::kUtf32Be;
  if (d0 == 0xFF && d1 == 0xFE && d2 == 0 && d3 == 0) return Encoding::kUtf32Le;
  if (d0 == 0xFE && d1 == 0xFF) return Encoding::kUtf16Be;
  if (d0 == 0xFF && d1 == 0xFE) return Encoding::kUtf16Le;
  if (d0 == 0xEF && d1 == 0xBB && d2 == 0xBF) return Encoding::kUtf8;
  if (d0 == 0 && d1 == 0 && d2 == 0 && d3 == '<') return Encoding::kUtf32Be;
  if (d0 == '<' && d1 == 0 && d2 == 0 && d3 == 0) return Encoding::kUtf32Le;
  if (d0 == 0 && d1 == '<') return Encoding::kUtf16Be;
  if (d0 == '<' && d1 == 0) return Encoding::kUtf16Le;
  if (IsLatin1Name(DeclaredEncoding(data))) return Encoding::kLatin1;
  return Encoding::kUtf8;
}

// Bytes of code point c in UTF-8's pattern (surrogates and values above U+10FFFF included).
size_t PatternLength(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Writes c in UTF-8's pattern at out; above U+10FFFF the lead byte keeps the low eight bits.
char* PutPattern(uint32_t c, char* out) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>((0xF0 | (c >> 18)) & 0xFF);
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Calls emit(code point) for each character of data in encoding (not UTF-8), stopping before the
// first NUL.
template <typename Emit>
void Decode(std::span<const uint8_t> data, Encoding encoding, Emit emit) {
  const uint8_t* at = data.data();
  if (encoding == Encoding::kLatin1) {
    for (const uint8_t byte : data) {
      if (byte == 0) return;
      emit(byte);
    }
    return;
  }
  if (encoding == Encoding::kUtf32Le || encoding == Encoding::kUtf32Be) {
    const bool big = encoding == Encoding::kUtf32Be;
    for (size_t i = 0; i < data.size() / 4; ++i) {
      const uint8_t* u = at + 4 * i;
      const uint32_t c = big ? (uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3])
                             : (uint32_t{u[3]} << 24 | uint32_t{u[2]} << 16 | uint32_t{u[1]} << 8 | u[0]);
      if (c == 0) return;
      emit(c);
    }
    return;
  }
  // Unpaired surrogates and a last odd byte are dropped, as the class promises.
  const Utf16ByteOrder order =
      encoding == Encoding::kUtf16Be ? Utf16ByteOrder::kBigEndian : Utf16ByteOrder::kLittleEndian;
  DecodeUtf16(data, order, Utf16Faults::kDrop, [&emit](char32_t c) {
    if (c == 0) return false;
    emit(static_cast<uint32_t>(c));
    return true;
  });
}

// The text without a UTF-8 byte order mark at its start.
std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

}  // namespace

// UTF-8 is viewed in place up to its first NUL; any other encoding is converted in two passes, the
// first sizing the text, so that it takes no more room than it needs.
XmlDocumentText::XmlDocumentText(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  const Encoding encoding = DetectEncoding(bytes);
  if (encoding == Encoding::kUtf8) {
    const void* nul = std::memchr(bytes.data(), 0, bytes.size());
    const size_t length =
        nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes.data()) : bytes.size();
    text_ = WithoutByteOrderMark({reinterpret_cast<const char*>(bytes.data()), length});
    return;
  }
  size_t length = 0;
  Decode(bytes, encoding, [&length](uint32_t c) { length += PatternLength(c); });
  converted_.resize(length);
  char* out = converted_.data();
  Decode(bytes, encoding, [&out](uint32_t c) { out = PutPattern(c, out); });
  text_ = WithoutByteOrderMark(converted_);
}

}  // namespace platform
