// Character encodings of contact files: byte-order marks, UTF-16, and named character sets to UTF-8.
#include "contact_import/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/ascii.h"
#include "platform/utf16.h"
#include "platform/utf8.h"

namespace tools {
namespace {

// The character sets known here by their common names, which go to iconv under one name each (so
// that aliases iconv lacks, such as "ISO LATIN 1", are converted too, and messages name the set
// one way); every other name goes to iconv as given.
enum class Charset { kUtf8, kAscii, kLatin1, kWindows1252, kOther };

// The character set a name stands for, compared without case, "-", "_" and spaces.
Charset KnownCharset(std::string_view name) {
  std::string key;
  for (const char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    key += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  if (key == "UTF8") return Charset::kUtf8;
  if (key == "USASCII" || key == "ASCII") return Charset::kAscii;
  if (key == "ISO88591" || key == "LATIN1" || key == "ISOLATIN1" || key == "L1") return Charset::kLatin1;
  if (key == "WINDOWS1252" || key == "CP1252" || key == "MSANSI") return Charset::kWindows1252;
  return Charset::kOther;
}

// Whether name may be given to iconv: letters, digits and ".:_-", 1 to 64 of them.
bool PlausibleCharsetName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    if (!platform::IsAsciiAlnum(c) && c != '.' && c != ':' && c != '_' && c != '-') return false;
  }
  return true;
}

// The byte at offset as "0xHH at byte N" for messages.
std::string ByteAt(std::string_view bytes, size_t offset) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(bytes[offset]));
  return std::string(hex) + " at byte " + std::to_string(offset + 1);
}

// An open iconv conversion, closed when it ends.
class IconvHandle {
 public:
  explicit IconvHandle(iconv_t handle) : handle_(handle) {}
  ~IconvHandle() {
    if (ok()) iconv_close(handle_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

// bytes of the set named charset (as iconv knows it) through iconv, in steps into a buffer that
// grows with the output.
std::optional<std::string> IconvToUtf8(std::string_view bytes, std::string_view charset, std::string* error) {
  const std::string name(charset);
  if (!PlausibleCharsetName(charset)) {
    *error = "\"" + name + "\" is not the name of a character set";
    return std::nullopt;
  }
  const IconvHandle handle(iconv_open("UTF-8", name.c_str()));
  if (!handle.ok()) {
    *error = "the character set " + name + " is not one this system converts";
    return std::nullopt;
  }
  std::string out(bytes.size() * 2 + 16, '\0');
  std::string input(bytes);
  char* in = input.data();
  size_t in_left = input.size();
  size_t done = 0;
  for (;;) {
    char* at = out.data() + done;
    size_t out_left = out.size() - done;
    const size_t result = iconv(handle.get(), &in, &in_left, &at, &out_left);
    done = static_cast<size_t>(at - out.data());
    if (result != static_cast<size_t>(-1)) {
      if (in_left == 0) break;
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    const size_t offset = input.size() - in_left;
    *error = errno == EINVAL ? "the text ends inside a character of " + name
                             : "the byte " + ByteAt(bytes, offset) + " is not a character of " + name;
    return std::nullopt;
  }
  out.resize(done);
  if (!platform::IsValidUtf8(out)) {
    *error = "the conversion from " + name + " gave no valid UTF-8";
    return std::nullopt;
  }
  return out;
}

// UTF-16 text after its byte-order mark (offset bytes into the file) as UTF-8; a lone surrogate
// or an odd number of bytes is refused, with the byte of the file where it stands.
std::optional<std::string> Utf16SourceToUtf8(std::string_view bytes, platform::Utf16ByteOrder order,
                                             size_t offset, std::string* error) {
  platform::Utf16Fault fault;
  std::optional<std::string> text =
      platform::Utf16ToUtf8({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, order,
                            platform::Utf16Faults::kRefuse, &fault);
  if (text) return text;
  const std::string at = " at byte " + std::to_string(offset + fault.offset + 1);
  switch (fault.kind) {
    case platform::Utf16Fault::Kind::kOddLength:
      *error = "the UTF-16 text has an odd number of bytes";
      break;
    case platform::Utf16Fault::Kind::kLoneHighSurrogate:
      *error = "the UTF-16 text has a lone high surrogate" + at;
      break;
    case platform::Utf16Fault::Kind::kLoneLowSurrogate:
      *error = "the UTF-16 text has a lone low surrogate" + at;
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> SourceTextAsUtf8(std::string_view bytes, std::string* error) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) {
    return Utf16SourceToUtf8(bytes.substr(2), platform::Utf16ByteOrder::kLittleEndian, 2, error);
  }
  if (bytes.starts_with("\xFE\xFF")) {
    return Utf16SourceToUtf8(bytes.substr(2), platform::Utf16ByteOrder::kBigEndian, 2, error);
  }
  return std::string(bytes);
}

std::optional<std::string_view> SourceTextAsUtf8(std::string_view bytes, std::string* converted,
                                                 std::string* error) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return bytes.substr(3);
  if (!bytes.starts_with("\xFF\xFE") && !bytes.starts_with("\xFE\xFF")) return bytes;
  std::optional<std::string> text = SourceTextAsUtf8(bytes, error);
  if (!text) return std::nullopt;
  *converted = std::move(*text);
  return std::string_view(*converted);
}

std::optional<std::string> ConvertToUtf8(std::string_view bytes, std::string_view charset,
                                         std::string* error) {
  switch (KnownCharset(charset)) {
    case Charset::kUtf8:
      if (platform::IsValidUtf8(bytes)) return std::string(bytes);
      for (size_t at = 0; at < bytes.size();) {
        const platform::Utf8Step step = platform::NextCodePoint(bytes, at);
        if (!step.valid) {
          *error = "the byte " + ByteAt(bytes, at) + " is not UTF-8";
          return std::nullopt;
        }
        at += step.length;
      }
      return std::string(bytes);
    case Charset::kAscii:
      return IconvToUtf8(bytes, "US-ASCII", error);
    case Charset::kLatin1:
      return IconvToUtf8(bytes, "ISO-8859-1", error);
    case Charset::kWindows1252:
      return IconvToUtf8(bytes, "WINDOWS-1252", error);
    case Charset::kOther:
      break;
  }
  return IconvToUtf8(bytes, charset, error);
}

}  // namespace tools
