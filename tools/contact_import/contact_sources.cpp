// Contact sources: the extension or the opening text picks the reader.
#include "contact_import/contact_sources.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "contact_import/book_of_contacts.h"
#include "contact_import/source_file.h"
#include "contact_import/text_encoding.h"
#include "contact_import/vcard_reader.h"
#include "platform/error.h"
#include "platform/mapped_file.h"
#include "platform/mapping_fault_guard.h"
#include "platform/text.h"

namespace tools {

namespace {

// The bytes judged when the extension does not tell the format.
constexpr size_t kOpeningBytes = 4096;

// The extension of a path's last component, without its dot; "" when it has none.
std::string_view ExtensionOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Whether text begins with prefix, ignoring ASCII case.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         platform::TextEqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The format that opening text shows.
ContactFormat FormatOfText(std::string_view opening_bytes) {
  if (opening_bytes.starts_with("bplist")) return ContactFormat::kPropertyList;
  // A cut UTF-16 text may end inside a pair: judge what converts.
  std::string ignored;
  std::string_view bytes = opening_bytes;
  std::optional<std::string> text = SourceTextAsUtf8(bytes, &ignored);
  while (!text && bytes.size() > 4) {
    bytes.remove_suffix(2);
    text = SourceTextAsUtf8(bytes, &ignored);
  }
  if (!text) return ContactFormat::kPropertyList;
  std::string_view rest = *text;
  const size_t start = rest.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return ContactFormat::kPropertyList;
  rest.remove_prefix(start);
  if (StartsWithIgnoringCase(rest, "BEGIN:VCARD")) return ContactFormat::kVcard;
  if (rest.starts_with("<")) return ContactFormat::kPropertyList;
  const std::string_view first_line = rest.substr(0, rest.find_first_of("\r\n"));
  if (first_line.find_first_of(",;\t") != std::string_view::npos) return ContactFormat::kCsv;
  return ContactFormat::kPropertyList;
}

}  // namespace

std::optional<ContactFormat> ContactFormatNamed(std::string_view word) {
  if (platform::TextEqualsIgnoringCase(word, "vcard")) return ContactFormat::kVcard;
  if (platform::TextEqualsIgnoringCase(word, "csv")) return ContactFormat::kCsv;
  if (platform::TextEqualsIgnoringCase(word, "plist")) return ContactFormat::kPropertyList;
  return std::nullopt;
}

const char* ContactFormatName(ContactFormat format) {
  switch (format) {
    case ContactFormat::kVcard:
      return "vCard";
    case ContactFormat::kCsv:
      return "CSV";
    case ContactFormat::kPropertyList:
      break;
  }
  return "property list";
}

namespace {

// The format the extension of path names, or nullopt.
std::optional<ContactFormat> FormatOfExtension(std::string_view path) {
  const std::string_view extension = ExtensionOf(path);
  for (const std::string_view vcard : {"vcf", "vcard"}) {
    if (platform::TextEqualsIgnoringCase(extension, vcard)) return ContactFormat::kVcard;
  }
  for (const std::string_view csv : {"csv", "tsv"}) {
    if (platform::TextEqualsIgnoringCase(extension, csv)) return ContactFormat::kCsv;
  }
  for (const std::string_view plist : {"plist", "xml"}) {
    if (platform::TextEqualsIgnoringCase(extension, plist)) return ContactFormat::kPropertyList;
  }
  return std::nullopt;
}

}  // namespace

ContactFormat GuessContactFormat(std::string_view path, std::string_view opening_bytes) {
  if (const std::optional<ContactFormat> named = FormatOfExtension(path)) return *named;
  return FormatOfText(opening_bytes.substr(0, kOpeningBytes));
}

namespace {

// The book of bytes in format, named name in messages; a property list's refusal is worded by
// describe. nullopt with the reader's reason in *error.
std::optional<BookEntries> BookOfBytes(std::string_view bytes, ContactFormat format, const std::string& name,
                                       const ContactSourceOptions& options,
                                       std::string (*describe)(const platform::Error&), std::string* error) {
  BookOfContacts book;
  // A book's document takes at most about twice the text of a vCard or CSV file.
  if (format != ContactFormat::kPropertyList) book.Reserve(bytes.size() * 2 + 4096);
  switch (format) {
    case ContactFormat::kVcard:
      if (!ReadVcards(bytes, name, book.Sink(), error, {}, options.vcard_charset)) return std::nullopt;
      return book.Finish(error);
    case ContactFormat::kCsv:
      if (!ReadCsvContacts(bytes, name, options.csv, book.Sink(), error)) return std::nullopt;
      return book.Finish(error);
    case ContactFormat::kPropertyList:
      break;
  }
  if (bytes.size() > kMaxContactsPlistBytes) {
    *error = name + " is larger than " + platform::SizeText(kMaxContactsPlistBytes) +
             ", more than a property list of contacts may hold";
    return std::nullopt;
  }
  platform::Result<FaxEntryList> list = FaxEntriesFromContactsBytes(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), name);
  if (!list) {
    *error = describe(list.error());
    return std::nullopt;
  }
  platform::Result<BookEntries> entries = BookEntriesOf(*list);
  if (!entries) {
    *error = platform::Describe(entries.error());
    return std::nullopt;
  }
  return std::move(*entries);
}

std::string DescribeText(const platform::Error& error) { return platform::Describe(error); }

}  // namespace

// The file is mapped once, whatever its format: the format is judged from the same bytes that its
// reader then takes. The guard covers every read of the mapping and ends before it is unmapped;
// the book and the error hold copies, never views of it.
std::optional<ContactSource> ReadContactSource(const std::string& path, const ContactSourceOptions& options,
                                               std::string* error) {
  // A format known before the file is read sets its cap; one judged by the text is held to its
  // own cap afterwards.
  const std::optional<ContactFormat> known = options.format ? options.format : FormatOfExtension(path);
  size_t cap = kMaxSourceFileBytes;
  if (known == ContactFormat::kCsv) cap = options.csv.max_text_bytes;
  if (known == ContactFormat::kPropertyList) cap = kMaxContactsPlistBytes;
  std::string reason;
  const std::optional<platform::MappedFile> file = MapSourceFile(path, cap, &reason);
  if (!file) {
    *error = "cannot read the contacts file: " + reason;
    return std::nullopt;
  }
  const std::string_view bytes = file->text();
  const platform::MappingFaultGuard guard(
      bytes, options.cut_short_line.empty() ? "the contacts file " + path + " was cut short while it was read"
                                            : options.cut_short_line);
  ContactSource source;
  source.format = options.format ? *options.format : GuessContactFormat(path, bytes);
  std::optional<BookEntries> book =
      BookOfBytes(bytes, source.format, path, options, ContactsFileErrorText, error);
  if (!book) return std::nullopt;
  source.book = std::move(*book);
  return source;
}

std::optional<ContactSource> ContactSourceOfText(std::string_view bytes, const std::string& name,
                                                 const ContactSourceOptions& options, std::string* error) {
  ContactSource source;
  source.format = options.format ? *options.format : GuessContactFormat("", bytes);
  std::optional<BookEntries> book = BookOfBytes(bytes, source.format, name, options, DescribeText, error);
  if (!book) return std::nullopt;
  source.book = std::move(*book);
  return source;
}

}  // namespace tools
