// The XML event reader over expat: its settings, its counted memory and the handler's calls.
#include "platform/xml/xml_event_reader.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace platform {

namespace {

// The memory of the parse under way on this thread (expat's allocator takes no context).
struct MemoryCount {
  size_t cap = 0;
  size_t used = 0;
  size_t peak = 0;
  bool refused = false;
};
thread_local MemoryCount* current_count = nullptr;

// Each block carries its size in front of it, in a header that keeps malloc's alignment.
constexpr size_t kHeader = alignof(std::max_align_t);

size_t BlockSize(void* user) {
  size_t size = 0;
  std::memcpy(&size, static_cast<char*>(user) - kHeader, sizeof(size));
  return size;
}

// Whether size more bytes fit under the cap; notes the refusal when they do not.
bool Admit(MemoryCount* count, size_t size) {
  if (size > count->cap - count->used) {
    count->refused = true;
    return false;
  }
  return true;
}

void* CountedMalloc(size_t size) {
  MemoryCount* count = current_count;
  if (size > SIZE_MAX - kHeader || !Admit(count, size)) return nullptr;
  char* block = static_cast<char*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof(size));
  count->used += size;
  if (count->used > count->peak) count->peak = count->used;
  return block + kHeader;
}

void CountedFree(void* user) {
  if (user == nullptr) return;
  current_count->used -= BlockSize(user);
  std::free(static_cast<char*>(user) - kHeader);
}

void* CountedRealloc(void* user, size_t size) {
  if (user == nullptr) return CountedMalloc(size);
  MemoryCount* count = current_count;
  const size_t old_size = BlockSize(user);
  if (size > SIZE_MAX - kHeader || (size > old_size && !Admit(count, size - old_size))) return nullptr;
  char* block = static_cast<char*>(std::realloc(static_cast<char*>(user) - kHeader, size + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof(size));
  count->used = count->used - old_size + size;
  if (count->used > count->peak) count->peak = count->used;
  return block + kHeader;
}

const XML_Memory_Handling_Suite kCountedMemory = {CountedMalloc, CountedRealloc, CountedFree};

// The bytes given to expat at a time. It keeps only a markup token that a piece cuts and the next
// piece in its buffer, and scans such a token again from its start with each piece: a token as
// long as the document (a 64 MiB comment) is scanned about size / kPieceBytes times over, half of
// it each time on average.
constexpr size_t kPieceBytes = 4u << 20;

// The state of one parse that expat's callbacks reach through its user data.
struct Parse {
  XML_Parser parser = nullptr;
  XmlEventHandler* handler = nullptr;
  size_t max_depth = 0;
  size_t depth = 0;
  XmlRefusal refusal = XmlRefusal::kNone;
};

// Ends the parse with refusal (the first one stands).
void Stop(Parse* parse, XmlRefusal refusal) {
  if (parse->refusal == XmlRefusal::kNone) parse->refusal = refusal;
  XML_StopParser(parse->parser, XML_FALSE);
}

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  Parse* parse = static_cast<Parse*>(user);
  if (++parse->depth > parse->max_depth) return Stop(parse, XmlRefusal::kTooDeep);
  if (!parse->handler->StartElement(name, attributes)) Stop(parse, XmlRefusal::kStopped);
}

void XMLCALL OnEnd(void* user, const XML_Char* name) {
  Parse* parse = static_cast<Parse*>(user);
  --parse->depth;
  if (!parse->handler->EndElement(name)) Stop(parse, XmlRefusal::kStopped);
}

void XMLCALL OnText(void* user, const XML_Char* text, int length) {
  Parse* parse = static_cast<Parse*>(user);
  if (!parse->handler->Text(std::string_view(text, static_cast<size_t>(length)))) {
    Stop(parse, XmlRefusal::kStopped);
  }
}

void XMLCALL OnEntityDeclaration(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
  Stop(static_cast<Parse*>(user), XmlRefusal::kEntityDeclaration);
}

// An undeclared entity that expat would let pass (in a document with an external subset, which is
// never read) is refused like any other.
void XMLCALL OnSkippedEntity(void* user, const XML_Char*, int) {
  Stop(static_cast<Parse*>(user), XmlRefusal::kUndeclaredEntity);
}

// Encodings expat does not know by itself that Python's expat reads (with Python's single-byte
// codecs): other names of ISO-8859-1, of US-ASCII and of UTF-8, as Python normalises them (lower
// case, every run of characters other than letters, digits and '.' made one '_'). The names of
// UTF-8 read as US-ASCII, as they do in Python, whose codec decodes no byte from 0x80 on alone.
constexpr std::string_view kLatin1Names[] = {
    "latin_1",         "latin1",     "latin", "l1",    "iso8859", "iso8859_1",  "iso_8859_1",
    "iso_8859_1_1987", "iso_ir_100", "8859",  "cp819", "ibm819",  "csisolatin1"};
constexpr std::string_view kAsciiNames[] = {
    "ascii",    "646",     "ansi_x3.4_1968", "ansi_x3_4_1968", "ansi_x3.4_1986",
    "cp367",    "csascii", "ibm367",         "iso646_us",      "iso_646.irv_1991",
    "iso_ir_6", "us",      "us_ascii",       "utf_8",          "utf8",
    "u8",       "utf",     "cp65001",        "utf8_ucs2",      "utf8_ucs4"};

// An encoding expat does not know by itself: one of the names above, or refused.
int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  std::string normal;
  for (const char* at = name; *at != '\0'; ++at) {
    const char c = *at;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.') {
      normal += c;
    } else if (c >= 'A' && c <= 'Z') {
      normal += static_cast<char>(c - 'A' + 'a');
    } else if (normal.empty() || normal.back() != '_') {
      normal += '_';
    }
  }
  int last = -1;  // the last byte that stands for itself
  for (const std::string_view latin1 : kLatin1Names) {
    if (normal == latin1) last = 255;
  }
  for (const std::string_view ascii : kAsciiNames) {
    if (normal == ascii) last = 127;
  }
  if (last < 0) return XML_STATUS_ERROR;
  for (int byte = 0; byte < 256; ++byte) info->map[byte] = byte <= last ? byte : -1;
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

// Whether bytes are UTF-16 as expat takes them (a byte order mark, or a first '<' of two bytes) and
// hold a high surrogate that no low one follows: expat takes any unit after a high surrogate as
// its pair, so such a document is refused before it is parsed.
bool HoldsUnpairedSurrogate(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2) return false;
  bool big = false;
  if ((bytes[0] == 0xfe && bytes[1] == 0xff) || (bytes[0] == 0x00 && bytes[1] == 0x3c)) {
    big = true;
  } else if (!((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0x3c && bytes[1] == 0x00))) {
    return false;
  }
  const auto unit = [&](size_t at) {
    return big ? static_cast<unsigned>(bytes[at] << 8 | bytes[at + 1])
               : static_cast<unsigned>(bytes[at + 1] << 8 | bytes[at]);
  };
  bool after_high = false;
  for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
    const unsigned u = unit(at);
    const bool low = u >= 0xdc00 && u <= 0xdfff;
    if (after_high != low) return true;
    after_high = u >= 0xd800 && u <= 0xdbff;
  }
  return after_high;
}

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

// One parser for the whole document, fed in pieces; the outcome is the first refusal.
XmlReadOutcome ReadXml(std::span<const uint8_t> bytes, const XmlReadOptions& options,
                       XmlEventHandler* handler) {
  XmlReadOutcome outcome;
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    outcome.refusal = XmlRefusal::kTooLarge;
    return outcome;
  }
  if (HoldsUnpairedSurrogate(bytes)) {
    outcome.refusal = XmlRefusal::kNotWellFormed;
    outcome.detail = "unpaired UTF-16 surrogate";
    return outcome;
  }
  MemoryCount count{.cap = options.max_parser_bytes, .used = 0, .peak = 0, .refused = false};
  MemoryCount* const outer = current_count;
  current_count = &count;
  {
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(
        XML_ParserCreate_MM(nullptr, &kCountedMemory, options.namespaces ? " " : nullptr));
    if (!parser) {
      current_count = outer;
      outcome.refusal = XmlRefusal::kTooLarge;
      outcome.peak_bytes = count.peak;
      return outcome;
    }
    Parse parse{.parser = parser.get(),
                .handler = handler,
                .max_depth = options.max_depth,
                .depth = 0,
                .refusal = XmlRefusal::kNone};
    XML_SetUserData(parser.get(), &parse);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    XML_SetEntityDeclHandler(parser.get(), OnEntityDeclaration);
    XML_SetSkippedEntityHandler(parser.get(), OnSkippedEntity);
    XML_SetUnknownEncodingHandler(parser.get(), OnUnknownEncoding, nullptr);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_Status status = XML_STATUS_OK;
    size_t at = 0;
    do {
      const size_t piece = std::min(kPieceBytes, bytes.size() - at);
      status = XML_Parse(parser.get(), reinterpret_cast<const char*>(bytes.data() + at),
                         static_cast<int>(piece), at + piece == bytes.size() ? 1 : 0);
      at += piece;
    } while (status == XML_STATUS_OK && at < bytes.size());
    if (status != XML_STATUS_OK) {
      const XML_Error error = XML_GetErrorCode(parser.get());
      if (parse.refusal != XmlRefusal::kNone) {
        outcome.refusal = parse.refusal;
      } else if (count.refused || error == XML_ERROR_NO_MEMORY) {
        outcome.refusal = XmlRefusal::kTooLarge;
      } else if (error == XML_ERROR_BAD_CHAR_REF) {
        outcome.refusal = XmlRefusal::kForbiddenReference;
      } else if (error == XML_ERROR_UNDEFINED_ENTITY) {
        outcome.refusal = XmlRefusal::kUndeclaredEntity;
      } else {
        outcome.refusal = XmlRefusal::kNotWellFormed;
        outcome.detail = std::string(XML_ErrorString(error)) + ", line " +
                         std::to_string(XML_GetCurrentLineNumber(parser.get()));
      }
    }
  }
  current_count = outer;
  outcome.peak_bytes = count.peak;
  return outcome;
}

}  // namespace platform
