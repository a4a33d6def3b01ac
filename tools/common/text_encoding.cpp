// Character encodings of contact files: byte-order marks, UTF-16, and single-byte sets to UTF-8.
#include "common/text_encoding.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/ascii.h"
#include "platform/utf8.h"

namespace tools {
namespace {

// Code points of WINDOWS-1252's bytes 0x80 to 0x9F; 0 marks the five bytes the set leaves unused.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The character sets converted here rather than by iconv.
enum class Charset { kUtf8, kAscii, kLatin1, kWindows1252, kOther };

// The character set a name stands for, compared without case, "-", "_" and spaces.
Charset KnownCharset(std::string_view name) {
  // "Windows-1252" and "windows_1252" both fold to WINDOWS1252. A name not listed below, the empty
  // one included, gives kOther and so goes to iconv in its original spelling.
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
  // "/" is not among the accepted characters, so suffixes such as "//TRANSLIT" or "//IGNORE" never
  // reach iconv_open. A NUL is refused too; c_str() would otherwise cut the name short there.
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    if (!platform::IsAsciiAlnum(c) && c != '.' && c != ':' && c != '_' && c != '-') return false;
  }
  return true;
}

// The byte at offset as "0xHH at byte N" for messages.
std::string ByteAt(std::string_view bytes, size_t offset) {
  // The cast keeps a byte such as 0xE9 from being sign-extended, which would print 0xFFFFFFE9 and
  // overrun the four digits and NUL planned for. offset must lie inside bytes; the message counts
  // from 1.
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(bytes[offset]));
  return std::string(hex) + " at byte " + std::to_string(offset + 1);
}

// A single-byte set's bytes as UTF-8; high_table gives 0x80..0x9F (nullptr: those are themselves).
std::optional<std::string> SingleByteToUtf8(std::string_view bytes, const char* name, bool ascii_only,
                                            const std::array<char32_t, 32>* high_table, std::string* error) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      continue;
    }
    // Without a table the byte is its own code point: 0xE9 becomes U+00E9, written as C3 A9. Zero
    // can serve as the refusal mark because a real NUL byte has already been copied by the ASCII
    // branch.
    char32_t code_point = byte;
    if (ascii_only) code_point = 0;
    // From 0xA0 on WINDOWS-1252 agrees with ISO-8859-1, so the table covers 32 bytes only: 0x80
    // takes entry 0, U+20AC, while 0x81 takes entry 1, which is 0 and refused.
    if (high_table != nullptr && byte < 0xA0) code_point = (*high_table)[byte - 0x80];
    if (code_point == 0) {
      *error = "the byte " + ByteAt(bytes, i) + " is not a character of " + name;
      return std::nullopt;
    }
    platform::AppendUtf8(&out, code_point);
  }
  return out;
}

// An open iconv conversion, closed when it ends.
class IconvHandle {
 public:
  explicit IconvHandle(iconv_t handle) : handle_(handle) {}
  ~IconvHandle() {
    // A failed iconv_open leaves no descriptor to close, only the value -1.
    if (ok()) iconv_close(handle_);
  }
  // A copy would close the same descriptor a second time.
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

// bytes of another set through iconv, in steps into a buffer that grows with the output.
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
  // The extra 16 bytes keep the buffer from being empty for empty input; doubling a size of 0
  // would never make room.
  std::string out(bytes.size() * 2 + 16, '\0');
  // iconv takes a pointer to non-const characters, hence the copy.
  std::string input(bytes);
  char* in = input.data();
  size_t in_left = input.size();
  size_t done = 0;
  for (;;) {
    // Worked out afresh each round from done, since a resize may have moved the buffer. in and
    // in_left carry over, so conversion resumes where it stopped.
    char* at = out.data() + done;
    size_t out_left = out.size() - done;
    const size_t result = iconv(handle.get(), &in, &in_left, &at, &out_left);
    done = static_cast<size_t>(at - out.data());
    if (result != static_cast<size_t>(-1)) {
      if (in_left == 0) break;
      continue;
    }
    // The output was full: what has been written up to done stays, and the rest goes on in a
    // buffer twice as large.
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // iconv stops at the start of the sequence it could not convert, so the bytes consumed give
    // its offset. EINVAL means an incomplete sequence at the end of the input.
    const size_t offset = input.size() - in_left;
    *error = errno == EINVAL ? "the text ends inside a character of " + name
                             : "the byte " + ByteAt(bytes, offset) + " is not a character of " + name;
    return std::nullopt;
  }
  out.resize(done);
  // Upholds the promise of valid UTF-8 without relying on the system's converter.
  if (!platform::IsValidUtf8(out)) {
    *error = "the conversion from " + name + " gave no valid UTF-8";
    return std::nullopt;
  }
  return out;
}

// The 16-bit unit at offset, in the given byte order.
char32_t Utf16Unit(std::string_view bytes, size_t offset, bool big_endian) {
  // Needs offset + 1 inside bytes. The bytes 3D D8 give 0xD83D in little-endian order and 0x3DD8
  // in big-endian.
  const auto first = static_cast<unsigned char>(bytes[offset]);
  const auto second = static_cast<unsigned char>(bytes[offset + 1]);
  return big_endian ? static_cast<char32_t>(first << 8 | second) : static_cast<char32_t>(second << 8 | first);
}

// UTF-16 text after its byte-order mark as UTF-8.
std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool big_endian, std::string* error) {
  // An even length lets the loop below read two bytes at every i without a further check.
  if (bytes.size() % 2 != 0) {
    *error = "the UTF-16 text has an odd number of bytes";
    return std::nullopt;
  }
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); i += 2) {
    char32_t unit = Utf16Unit(bytes, i, big_endian);
    // The low half of a proper pair is skipped together with its high half, so one met here has no
    // partner. The i + 3 in the messages counts from 1 and includes the two-byte mark already
    // removed.
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      *error = "the UTF-16 text has a lone low surrogate at byte " + std::to_string(i + 3);
      return std::nullopt;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // At the end of the text 0 stands in for the missing unit; it lies outside the low range, so
      // a cut-off pair fails like a mismatched one.
      const char32_t low = i + 3 < bytes.size() ? Utf16Unit(bytes, i + 2, big_endian) : 0;
      if (low < 0xDC00 || low > 0xDFFF) {
        *error = "the UTF-16 text has a lone high surrogate at byte " + std::to_string(i + 3);
        return std::nullopt;
      }
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      // With the loop's own step this passes all four bytes of the pair.
      i += 2;
    }
    platform::AppendUtf8(&out, unit);
  }
  return out;
}

}  // namespace

std::optional<std::string> SourceTextAsUtf8(std::string_view bytes, std::string* error) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  // FF FE is U+FEFF with its low byte first, hence little-endian; FF FE 41 00 gives "A".
  if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), false, error);
  if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), true, error);
  return std::string(bytes);
}

std::optional<std::string> ConvertToUtf8(std::string_view bytes, std::string_view charset,
                                         std::string* error) {
  switch (KnownCharset(charset)) {
    case Charset::kUtf8:
      // Text already in UTF-8 is only checked, one code point at a time, so the message can name
      // the first bad byte; valid text is returned unchanged.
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
      // ascii_only refuses every byte from 0x80 up.
      return SingleByteToUtf8(bytes, "US-ASCII", true, nullptr, error);
    case Charset::kLatin1:
      // With no table, 0x80 to 0x9F become the control characters U+0080 to U+009F.
      return SingleByteToUtf8(bytes, "ISO-8859-1", false, nullptr, error);
    case Charset::kWindows1252:
      return SingleByteToUtf8(bytes, "WINDOWS-1252", false, &kWindows1252High, error);
    case Charset::kOther:
      break;
  }
  return IconvToUtf8(bytes, charset, error);
}

}  // namespace tools
