// Fax entries: building the payload from contact records through the fax accessors, and reading it back.
#include "book/fax_entries.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "contact_import/source_file.h"
#include "contacts/for_fax_ab_file.h"
#include "platform/byte_scan.h"
#include "platform/file_contents.h"
#include "platform/plist/plist_reader.h"
#include "platform/utf8.h"

namespace tools {
namespace {

// Keys of one entry in the payload.
constexpr char kNameKey[] = "Name";
constexpr char kFaxKey[] = "Fax";
constexpr char kCompanyKey[] = "Company";
constexpr char kDepartmentKey[] = "Department";
constexpr char kTitleKey[] = "Title";
constexpr char kSuffixKey[] = "Suffix";
constexpr char kIsCompanyKey[] = "IsCompany";

// Content of the wrong shape: detail follows the subject ("the payload", "the contacts file P"),
// or is the whole sentence when there is none.
platform::Error Malformed(std::string detail) {
  return platform::MakeError(platform::ErrorKind::kMalformed, "take", "", std::move(detail));
}

// Whether text holds what an XML property list cannot carry: a C0 control but tab, LF and CR,
// U+FFFE, U+FFFF, or a byte that is not UTF-8. The plain walk, for naming the field at fault.
bool HoldsUnwritableCharacter(std::string_view text) {
  if (!platform::IsValidUtf8(text)) return true;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return true;
    // In valid UTF-8, U+FFFE and U+FFFF are the only sequences EF BF BE and EF BF BF.
    if (byte == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xBE) {
      return true;
    }
  }
  return false;
}

// The name of the first text field of entry that an XML property list cannot carry, or nullptr.
const char* UnwritableField(const FaxEntry& entry) {
  const std::pair<const char*, const std::optional<std::string>*> fields[] = {
      {kNameKey, &entry.name},   {kCompanyKey, &entry.company}, {kDepartmentKey, &entry.department},
      {kTitleKey, &entry.title}, {kSuffixKey, &entry.suffix},
  };
  if (HoldsUnwritableCharacter(entry.fax)) return kFaxKey;
  for (const auto& [key, field] : fields) {
    if (*field && HoldsUnwritableCharacter(**field)) return key;
  }
  return nullptr;
}

// The document around the entries, as the XML property-list writer opens and closes the payload
// dictionary {"Version": kPayloadVersion, "Entries": [...]}.
constexpr char kDocumentHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>Version</key>\n"
    "\t<integer>1</integer>\n"
    "\t<key>Entries</key>\n";
static_assert(kPayloadVersion == 1, "the document head names the payload version");
constexpr char kDocumentTail[] = "</dict>\n</plist>\n";

// Appends text with &, <, > escaped and CR as a character reference, as the XML writer escapes
// it; false when text holds what HoldsUnwritableCharacter finds, out then holding part of it. A
// word of eight bytes of ASCII without controls and escaped characters is passed over at once, any
// other byte looked at alone, a sequence beyond ASCII checked as IsValidUtf8 checks it; the runs
// between escaped characters are copied whole.
bool AppendEscaped(std::string_view text, std::string* out) {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  size_t plain = 0;  // start of the bytes not yet copied
  size_t at = 0;
  while (at < size) {
    if (size - at >= 8) {
      const uint64_t word = platform::LoadWord(text.data() + at);
      // '<' and '>' are the only bytes that are '>' with bit 1 set.
      if ((word & platform::EveryByte(0x80)) == 0 && !platform::HasByteBelow(word, 0x20) &&
          platform::FirstZeroByteMark(word ^ platform::EveryByte('&')) == 0 &&
          platform::FirstZeroByteMark((word | platform::EveryByte(0x02)) ^ platform::EveryByte('>')) == 0) {
        at += 8;
        continue;
      }
    }
    const uint8_t byte = data[at];
    if (byte >= 0x80) {
      // A run of sequences beyond ASCII is walked to its end.
      do {
        const size_t length = platform::Utf8SequenceLength(data + at, size - at);
        if (length == 0) return false;
        // In valid UTF-8, U+FFFE and U+FFFF are the only sequences EF BF BE and EF BF BF.
        if (data[at] == 0xEF && data[at + 1] == 0xBF && (data[at + 2] & 0xFE) == 0xBE) return false;
        at += length;
      } while (at < size && data[at] >= 0x80);
      continue;
    }
    const char* reference = nullptr;
    switch (byte) {
      case '&':
        reference = "&amp;";
        break;
      case '<':
        reference = "&lt;";
        break;
      case '>':
        reference = "&gt;";
        break;
      case '\r':
        reference = "&#13;";
        break;
      case '\t':
      case '\n':
        ++at;
        continue;
      default:
        if (byte < 0x20) return false;
        ++at;
        continue;
    }
    out->append(text.substr(plain, at - plain)).append(reference);
    plain = ++at;
  }
  out->append(text.substr(plain));
  return true;
}

// What opens a field's string in an entry: its key, at the level of an entry's fields.
constexpr std::string_view kNameOpening = "\t\t\t<key>Name</key>\n\t\t\t<string>";
constexpr std::string_view kFaxOpening = "\t\t\t<key>Fax</key>\n\t\t\t<string>";
constexpr std::string_view kCompanyOpening = "\t\t\t<key>Company</key>\n\t\t\t<string>";
constexpr std::string_view kDepartmentOpening = "\t\t\t<key>Department</key>\n\t\t\t<string>";
constexpr std::string_view kTitleOpening = "\t\t\t<key>Title</key>\n\t\t\t<string>";
constexpr std::string_view kSuffixOpening = "\t\t\t<key>Suffix</key>\n\t\t\t<string>";
constexpr std::string_view kStringClosing = "</string>\n";

// One field's key and string; false as AppendEscaped.
bool AppendField(std::string_view opening, std::string_view text, std::string* out) {
  out->append(opening);
  if (!AppendEscaped(text, out)) return false;
  out->append(kStringClosing);
  return true;
}

// The same for an optional field, left out when it is not given.
bool AppendField(std::string_view opening, const std::optional<std::string>& text, std::string* out) {
  return !text || AppendField(opening, std::string_view(*text), out);
}

// Reads the optional text field key of an entry dictionary into *field; false when it is there but
// not a text.
bool ReadTextField(const platform::Dictionary& dictionary, const char* key,
                   std::optional<std::string>* field) {
  const platform::Value* value = dictionary.Find(key);
  if (value == nullptr) return true;
  const std::string* text = value->AsString();
  if (text == nullptr) return false;
  *field = *text;
  return true;
}

// The entry of one payload dictionary (the index names it), or the Error whose detail follows
// "the payload".
platform::Result<FaxEntry> EntryFromDictionary(const platform::Dictionary& dictionary, size_t index) {
  const std::string where = "holds entry " + std::to_string(index + 1);
  FaxEntry entry;
  const platform::Value* fax = dictionary.Find(kFaxKey);
  if (fax == nullptr) return Malformed(where + " without \"Fax\"");
  if (fax->AsString() == nullptr) return Malformed(where + ", whose \"Fax\" is not a string");
  entry.fax = *fax->AsString();
  const std::pair<const char*, std::optional<std::string>*> fields[] = {
      {kNameKey, &entry.name},   {kCompanyKey, &entry.company}, {kDepartmentKey, &entry.department},
      {kTitleKey, &entry.title}, {kSuffixKey, &entry.suffix},
  };
  for (const auto& [key, field] : fields) {
    if (!ReadTextField(dictionary, key, field)) {
      return Malformed(where + ", whose \"" + key + "\" is not a string");
    }
  }
  if (const platform::Value* is_company = dictionary.Find(kIsCompanyKey)) {
    if (is_company->AsBool() == nullptr) return Malformed(where + ", whose \"IsCompany\" is not a boolean");
    entry.is_company = *is_company->AsBool();
  }
  return entry;
}

}  // namespace

std::optional<FaxEntry> FaxEntryFromRecord(const platform::Dictionary& record) {
  std::optional<std::string> fax = contacts::ForFaxABFile::faxNumberForFaxABFile(record);
  if (!fax) return std::nullopt;
  FaxEntry entry;
  entry.name = contacts::ForFaxABFile::fullNameForFaxABFile(record);
  entry.fax = std::move(*fax);
  entry.company = contacts::ForFaxABFile::companyForFaxABFile(record);
  entry.department = contacts::ForFaxABFile::divisionForFaxABFile(record);
  entry.title = contacts::ForFaxABFile::titleForFaxABFile(record);
  entry.suffix = contacts::ForFaxABFile::suffixForFaxABFile(record);
  entry.is_company = contacts::ForFaxABFile::isCompanyForFaxABFile(record);
  return entry;
}

FaxEntryList FaxEntriesFromRecords(const std::vector<platform::Dictionary>& records) {
  FaxEntryList list;
  for (const platform::Dictionary& record : records) {
    ++list.records;
    std::optional<FaxEntry> entry = FaxEntryFromRecord(record);
    if (!entry) {
      ++list.without_fax;
      continue;
    }
    list.entries.push_back(std::move(*entry));
  }
  return list;
}

platform::Result<FaxEntryList> FaxEntriesFromContacts(const platform::Value& contacts) {
  const platform::Array* records = contacts.AsArray();
  if (const platform::Dictionary* top = contacts.AsDictionary()) {
    const platform::Value* list = top->Find("contacts");
    if (list == nullptr) return Malformed("is a dictionary without a \"contacts\" key");
    records = list->AsArray();
    if (records == nullptr) return Malformed("holds \"contacts\" that is not an array of contact records");
  }
  if (records == nullptr) {
    return Malformed("is neither an array of contact records nor a dictionary holding one");
  }
  FaxEntryList list;
  for (const platform::Value& element : *records) {
    const platform::Dictionary* record = element.AsDictionary();
    if (record == nullptr) {
      ++list.not_records;
      continue;
    }
    ++list.records;
    std::optional<FaxEntry> entry = FaxEntryFromRecord(*record);
    if (!entry) {
      ++list.without_fax;
      continue;
    }
    list.entries.push_back(std::move(*entry));
  }
  return list;
}

platform::Result<FaxEntryList> FaxEntriesFromContactsBytes(std::span<const uint8_t> bytes,
                                                           const std::string& path) {
  platform::Result<platform::Value> contacts = platform::ParsePropertyList(bytes);
  if (!contacts) {
    contacts.error().path = path;
    return std::move(contacts).error();
  }
  platform::Result<FaxEntryList> list = FaxEntriesFromContacts(*contacts);
  if (!list) list.error().path = path;
  return list;
}

platform::Result<FaxEntryList> ReadContactsFile(const std::string& path) {
  const platform::Result<std::string> bytes = platform::ReadWholeTextFile(path, kMaxSourceFileBytes);
  if (!bytes) return bytes.error();
  return FaxEntriesFromContactsBytes(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), path);
}

std::string ContactsFileErrorText(const platform::Error& error) {
  if (error.kind == platform::ErrorKind::kNotPropertyList || error.kind == platform::ErrorKind::kMalformed) {
    return platform::Describe(error, "the contacts file");
  }
  return "cannot read the contacts file: " + SourceFileErrorText(error);
}

PayloadDocument::PayloadDocument() : text_(kDocumentHead) {}

// The entry is written as it is checked; one that cannot be written is taken out again, and the
// field named is the first in UnwritableField's order, whatever the order of the document.
platform::Status PayloadDocument::Add(const FaxEntry& entry) {
  const size_t before = text_.size();
  if (entries_ == 0) text_ += std::string_view("\t<array>\n");
  text_ += std::string_view("\t\t<dict>\n");
  const bool written = AppendField(kNameOpening, entry.name, &text_) &&
                       AppendField(kFaxOpening, std::string_view(entry.fax), &text_) &&
                       AppendField(kCompanyOpening, entry.company, &text_) &&
                       AppendField(kDepartmentOpening, entry.department, &text_) &&
                       AppendField(kTitleOpening, entry.title, &text_) &&
                       AppendField(kSuffixOpening, entry.suffix, &text_);
  if (!written) {
    text_.resize(before);
    const char* field = UnwritableField(entry);
    return Malformed("entry " + std::to_string(entries_ + 1) + ": \"" + (field != nullptr ? field : kFaxKey) +
                     "\" holds a character that the payload cannot carry (a control character, U+FFFE, "
                     "U+FFFF or a byte that is not UTF-8)");
  }
  text_ += entry.is_company ? std::string_view("\t\t\t<key>IsCompany</key>\n\t\t\t<true/>\n\t\t</dict>\n")
                            : std::string_view("\t\t\t<key>IsCompany</key>\n\t\t\t<false/>\n\t\t</dict>\n");
  ++entries_;
  return platform::Done();
}

std::string PayloadDocument::Finish() {
  text_ += entries_ == 0 ? "\t<array/>\n" : "\t</array>\n";
  text_ += kDocumentTail;
  entries_ = 0;
  std::string document = std::move(text_);
  text_ = kDocumentHead;
  return document;
}

platform::Result<std::string> BuildPayload(const std::vector<FaxEntry>& entries) {
  PayloadDocument document;
  for (const FaxEntry& entry : entries) {
    if (platform::Status added = document.Add(entry); !added) return std::move(added).error();
  }
  return document.Finish();
}

platform::Result<BookEntries> BookEntriesOf(const FaxEntryList& list) {
  platform::Result<std::string> document = BuildPayload(list.entries);
  if (!document) return std::move(document).error();
  BookEntries book;
  book.document = std::move(*document);
  book.entries = static_cast<int64_t>(list.entries.size());
  book.records = list.records;
  book.without_fax = list.without_fax;
  book.not_records = list.not_records;
  return book;
}

platform::Result<std::vector<FaxEntry>> ParsePayload(std::span<const uint8_t> payload) {
  platform::Result<platform::Value> document = platform::ParsePropertyList(payload);
  if (!document) return std::move(document).error();
  const platform::Dictionary* top = document->AsDictionary();
  if (top == nullptr) return Malformed("is not a dictionary at its top level");
  const platform::Value* version = top->Find("Version");
  if (version == nullptr || version->AsInteger() == nullptr) return Malformed("has no integer \"Version\"");
  if (version->AsInteger()->value != kPayloadVersion) {
    return Malformed("has version " + std::to_string(static_cast<long long>(version->AsInteger()->value)) +
                     ", which is not supported (only " + std::to_string(kPayloadVersion) + ")");
  }
  const platform::Value* list = top->Find("Entries");
  if (list == nullptr || list->AsArray() == nullptr) return Malformed("has no \"Entries\" array");

  std::vector<FaxEntry> entries;
  entries.reserve(list->AsArray()->size());
  for (size_t i = 0; i < list->AsArray()->size(); ++i) {
    const platform::Dictionary* dictionary = (*list->AsArray())[i].AsDictionary();
    if (dictionary == nullptr) {
      return Malformed("holds entry " + std::to_string(i + 1) + ", which is not a dictionary");
    }
    platform::Result<FaxEntry> entry = EntryFromDictionary(*dictionary, i);
    if (!entry) return std::move(entry).error();
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace tools
