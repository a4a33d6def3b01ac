// vCard reader: cards cut out of the text, their lines unfolded and parsed, and the properties that
// count made into contact fields.
#include "contact_import/vcard_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <forward_list>
#include <utility>

#include "contact_import/contact_fields.h"
#include "contact_import/source_file.h"
#include "contact_import/text_encoding.h"
#include "contact_import/vcard_lines.h"
#include "contact_import/vcard_value.h"
#include "platform/ascii.h"
#include "platform/decimal.h"
#include "platform/error.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace tools {
namespace {

using vcard::ContentLine;
using vcard::PhysicalLine;

// The rank of a fax that gives no preference (PREF=1 is the best, 100 the least).
constexpr int kNoPreference = 101;

// text without a group prefix ("item1.").
std::string_view WithoutGroup(std::string_view text) {
  const size_t dot = text.find('.');
  const size_t colon = text.find(':');
  if (dot != std::string_view::npos && dot < colon) return text.substr(dot + 1);
  return text;
}

// Whether a line (without blanks at its end) ends with "VCARD" in any case, as every line that
// opens or closes a card does: the quick test that most lines fail.
bool EndsWithVcard(std::string_view line) {
  constexpr std::string_view kVcard = "VCARD";
  return line.size() >= kVcard.size() &&
         platform::TextEqualsIgnoringCase(line.substr(line.size() - kVcard.size()), kVcard);
}

// Whether a physical line opens a card: "BEGIN:VCARD", with a group prefix or, inside a card, as
// the value of 2.1's AGENT ("AGENT:BEGIN:VCARD").
bool OpensCard(std::string_view text, bool inside) {
  if (text.empty() || text[0] == ' ' || text[0] == '\t') return false;
  const std::string_view line = platform::TrimAsciiBlanks(text);
  if (!EndsWithVcard(line)) return false;
  if (platform::TextEqualsIgnoringCase(WithoutGroup(line), "BEGIN:VCARD")) return true;
  if (!inside) return false;
  const std::string_view head = WithoutGroup(line);
  constexpr std::string_view kAgent = "AGENT";
  constexpr std::string_view kValue = ":BEGIN:VCARD";
  return head.size() >= kAgent.size() + kValue.size() &&
         platform::TextEqualsIgnoringCase(head.substr(0, kAgent.size()), kAgent) &&
         platform::TextEqualsIgnoringCase(head.substr(head.size() - kValue.size()), kValue);
}

// Whether a physical line closes a card.
bool ClosesCard(std::string_view text) {
  if (text.empty() || text[0] == ' ' || text[0] == '\t') return false;
  const std::string_view line = platform::TrimAsciiBlanks(text);
  return EndsWithVcard(line) && platform::TextEqualsIgnoringCase(WithoutGroup(line), "END:VCARD");
}

// One card's own lines (those of inner cards left out) and where it stands.
struct CardText {
  int number = 0;
  size_t first_line = 0;
  std::vector<PhysicalLine> lines;
};

// The room a card is read in, kept from card to card so that its vectors grow once: the card's
// logical lines, the content lines of those that count (views of the card's text or of joined),
// and the text of folded lines joined.
struct CardRoom {
  std::vector<vcard::UnfoldedLine> unfolded;
  std::vector<ContentLine> lines;
  std::forward_list<std::string> joined;
};

// name cut to at most 60 bytes at a character's start, for messages.
std::string ShortName(const std::string& name) {
  constexpr size_t kMost = 60;
  if (name.size() <= kMost) return name;
  size_t end = kMost;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end) + "...";
}

// What an error says first: the source and the card, with its FN once it is known.
struct CardPlace {
  std::string_view source;
  int number = 0;
  std::string name;

  std::string Say(const std::string& what) const {
    std::string text = std::string(source) + ": card " + std::to_string(number);
    if (!name.empty()) text += " (" + name + ")";
    return text + ", " + what;
  }
};

// text (valid UTF-8) unescaped and cleaned for a field of the property name; text without a
// backslash that needs no cleaning, the common case, is copied once.
std::optional<std::string> CleanUnescaped(std::string_view text, const std::string& name,
                                          std::string* error) {
  if (text.find('\\') == std::string_view::npos) {
    if (UncleanContactTextAt(text) == std::string_view::npos) return std::string(text);
    return CleanContactText(text, name, error);
  }
  return CleanContactText(vcard::Unescape(text), name, error);
}

// The decoded, unescaped and cleaned text of a one-text property.
std::optional<std::string> PlainText(const ContentLine& line, std::string* error) {
  const std::optional<vcard::DecodedText> decoded = vcard::DecodedValue(line, error);
  if (!decoded) return std::nullopt;
  return CleanUnescaped(decoded->text(), line.name, error);
}

// The character set charset given to line when it names none itself (and charset is not empty).
void WithCharset(std::string_view charset, ContentLine* line) {
  if (charset.empty() || line->FirstValue("CHARSET")) return;
  line->parameters.push_back({"CHARSET", {charset}});
}

// The FN of a card that cannot be read whole, for its messages: the first FN line as it stands
// (read in charset when it names no CHARSET)
// (unfolded lines are not joined), or "" when there is none or it does not decode.
std::string NameFromLines(const std::vector<PhysicalLine>& lines, std::string_view charset) {
  for (const PhysicalLine& line : lines) {
    const std::string_view text = WithoutGroup(line.text);
    if (text.size() < 3 || !platform::TextEqualsIgnoringCase(text.substr(0, 2), "FN") ||
        (text[2] != ':' && text[2] != ';')) {
      continue;
    }
    std::string ignored;
    std::optional<ContentLine> content = vcard::ParseContentLine({line.text, line.number}, &ignored);
    if (!content) return {};
    WithCharset(charset, &*content);
    const std::optional<std::string> name = PlainText(*content, &ignored);
    return name ? ShortName(*name) : std::string();
  }
  return {};
}

// Where the piece of text that starts at start ends: at the first separator that no backslash
// escapes, or at the end (npos), as vcard::SplitUnescaped cuts it.
size_t PieceEnd(std::string_view text, size_t start, char separator) {
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == separator) return i;
  }
  return std::string_view::npos;
}

// The components of N, each its cleaned items (3.0 and 4.0 split them at unescaped commas; 2.1 has
// no lists) joined by a space, the suffix's (the fifth) by ", "; every item of every component is
// cleaned, so that a fault anywhere is told.
std::optional<std::vector<std::string>> NameComponents(const ContentLine& line, bool version21,
                                                       std::string* error) {
  const std::optional<vcard::DecodedText> decoded = vcard::DecodedValue(line, error);
  if (!decoded) return std::nullopt;
  const std::string_view text = decoded->text();
  std::vector<std::string> components;
  components.reserve(5);
  for (size_t start = 0;;) {
    const size_t end = PieceEnd(text, start, ';');
    const std::string_view component = text.substr(start, end == std::string_view::npos ? end : end - start);
    const std::string_view separator = components.size() == 4 ? ", " : " ";
    std::string joined;
    for (size_t item_start = 0;;) {
      const size_t item_end = version21 ? std::string_view::npos : PieceEnd(component, item_start, ',');
      const std::string_view piece =
          component.substr(item_start, item_end == std::string_view::npos ? item_end : item_end - item_start);
      std::optional<std::string> item = CleanUnescaped(piece, line.name, error);
      if (!item) return std::nullopt;
      if (!item->empty()) {
        if (!joined.empty()) joined += separator;
        joined += *item;
      }
      if (item_end == std::string_view::npos) break;
      item_start = item_end + 1;
    }
    components.push_back(std::move(joined));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return components;
}

// Component index of N moved out of *components, empty when there is no such component.
std::string Component(std::vector<std::string>* components, size_t index) {
  return index < components->size() ? std::move((*components)[index]) : std::string();
}

// The number of a "tel:" or "fax:" URI, without its parameters; other text as it is.
std::string NumberOfUri(std::string text) {
  for (const std::string_view scheme : {"tel:", "fax:"}) {
    if (text.size() >= scheme.size() &&
        platform::TextEqualsIgnoringCase(text.substr(0, scheme.size()), scheme)) {
      text.erase(0, scheme.size());
      const size_t parameters = text.find(';');
      if (parameters != std::string::npos) text.erase(parameters);
      break;
    }
  }
  return std::string(platform::TrimAsciiBlanks(text));
}

// The preference rank of a TEL line: PREF=n (1..100), TYPE=pref as 1, else kNoPreference.
int PreferenceRank(const ContentLine& line) {
  if (const std::optional<std::string_view> pref = line.FirstValue("PREF")) {
    const std::optional<uint64_t> rank = platform::ParseDecimal(*pref, 100);
    if (rank && *rank >= 1) return static_cast<int>(*rank);
  }
  return line.HasType("PREF") ? 1 : kNoPreference;
}

// A fax number with what orders it among the card's faxes.
struct RankedFax {
  FaxNumber fax;
  int rank = kNoPreference;
};

// The card's VERSION ("2.1", "3.0", "4.0"; "3.0" when it has none), read from its physical lines;
// nullopt with *error for any other.
std::optional<std::string> CardVersion(const CardText& card, std::string* error) {
  for (const PhysicalLine& line : card.lines) {
    const std::string_view text = WithoutGroup(line.text);
    if (text.size() < 8 || !platform::TextEqualsIgnoringCase(text.substr(0, 8), "VERSION:")) continue;
    const std::string version(platform::TrimAsciiBlanks(text.substr(8)));
    if (version == "2.1" || version == "3.0" || version == "4.0") return version;
    *error = "line " + std::to_string(line.number) + ": VERSION \"" + version.substr(0, 20) +
             "\" is none of 2.1, 3.0 and 4.0";
    return std::nullopt;
  }
  return std::string("3.0");
}

// What the properties that count say, before they are made into fields.
struct CardProperties {
  std::optional<std::string> full_name;
  std::optional<std::vector<std::string>> name;  // the components of N, their items joined
  std::optional<std::string> organization;
  std::optional<std::string> title;
  std::optional<std::string> kind;
  std::vector<RankedFax> faxes;
};

// Whether text holds needle (not empty), ignoring ASCII case: a candidate is looked at only where
// its first letter stands.
bool ContainsIgnoringCase(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  const char first = platform::AsciiToLower(needle[0]);
  for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (platform::AsciiToLower(text[i]) != first) continue;
    if (platform::TextEqualsIgnoringCase(text.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

// Whether a content line's text may be read for the card's fields: a property that counts, a TEL
// only when "FAX" stands in it (in its types), as it must for a fax.
bool CountsForFields(std::string_view text) {
  const std::string_view name = vcard::PropertyName(text);
  if (platform::TextEqualsIgnoringCase(name, "TEL")) {
    return ContainsIgnoringCase(text, "FAX");
  }
  for (const std::string_view counted : {"N", "FN", "ORG", "TITLE", "KIND"}) {
    if (platform::TextEqualsIgnoringCase(name, counted)) return true;
  }
  return false;
}

// The content lines of a card in its version's rules (those of the properties that count) into
// room->lines, with *version21 and the card's FN in place->name; false with *error naming the card.
// Every line is parsed before the first fault is told, so that the message can name the card by
// its FN.
bool CardLines(const CardText& card, const VcardLimits& limits, std::string_view charset, CardPlace* place,
               bool* version21, std::optional<std::string>* full_name, CardRoom* room, std::string* error) {
  std::string reason;
  const std::optional<std::string> version = CardVersion(card, &reason);
  if (!version) {
    *error = place->Say(reason);
    return false;
  }
  *version21 = *version == "2.1";
  room->joined.clear();
  room->lines.clear();
  if (!vcard::Unfold(card.lines, *version21, limits.max_line_bytes, &room->unfolded, &room->joined,
                     &reason)) {
    *error = place->Say(reason);
    return false;
  }
  std::vector<ContentLine>& lines = room->lines;
  std::string parse_fault;
  for (const vcard::UnfoldedLine& text : room->unfolded) {
    // A line of a property that does not count is only held to the grammar.
    if (!CountsForFields(text.text) && vcard::IsContentLine(text.text)) continue;
    std::optional<ContentLine> line = vcard::ParseContentLine(text, &reason);
    if (!line) {
      if (parse_fault.empty()) parse_fault = reason;
      continue;
    }
    WithCharset(charset, &*line);
    lines.push_back(std::move(*line));
  }
  for (const ContentLine& line : lines) {
    if (line.name != "FN") continue;
    *full_name = PlainText(line, &reason);
    if (!*full_name) {
      *error = place->Say("line " + std::to_string(line.number) + ": " + reason);
      return false;
    }
    place->name = ShortName(**full_name);
    break;
  }
  if (!parse_fault.empty()) {
    *error = place->Say(parse_fault);
    return false;
  }
  return true;
}

// Decodes the first N, ORG, TITLE and KIND and every fax TEL of lines into *properties; false with
// *reason (naming the line) for the first that does not decode.
bool ReadProperties(const std::vector<ContentLine>& lines, bool version21, CardProperties* properties,
                    std::string* reason) {
  for (const ContentLine& line : lines) {
    bool ok = true;
    if (line.name == "N" && !properties->name) {
      properties->name = NameComponents(line, version21, reason);
      ok = properties->name.has_value();
    } else if (line.name == "ORG" && !properties->organization) {
      const std::optional<vcard::DecodedText> decoded = vcard::DecodedValue(line, reason);
      if (decoded) {
        // The organization's name, the first of its components.
        const std::string_view text = decoded->text();
        const size_t end = PieceEnd(text, 0, ';');
        properties->organization =
            CleanUnescaped(end == std::string_view::npos ? text : text.substr(0, end), "ORG", reason);
      }
      ok = properties->organization.has_value();
    } else if (line.name == "TITLE" && !properties->title) {
      properties->title = PlainText(line, reason);
      ok = properties->title.has_value();
    } else if (line.name == "KIND" && !properties->kind) {
      properties->kind = PlainText(line, reason);
      ok = properties->kind.has_value();
    } else if (line.name == "TEL" && line.HasType("FAX")) {
      const std::optional<std::string> number = PlainText(line, reason);
      ok = number.has_value();
      std::string plain = ok ? NumberOfUri(*number) : std::string();
      if (!plain.empty()) {
        properties->faxes.push_back(
            {{std::move(plain), line.HasType("WORK"), line.HasType("HOME")}, PreferenceRank(line)});
      }
    }
    if (!ok) {
      *reason = "line " + std::to_string(line.number) + ": " + *reason;
      return false;
    }
  }
  return true;
}

// The contact fields of a card's properties: the names, the company rule and the faxes by rank.
ContactFields FieldsOfCard(CardProperties properties) {
  ContactFields fields;
  std::string company = std::move(properties.organization).value_or("");
  const std::optional<std::string>& full_name = properties.full_name;
  if (properties.name) {
    fields.last_name = Component(&*properties.name, 0);
    fields.first_name = Component(&*properties.name, 1);
    fields.prefix = Component(&*properties.name, 3);
    fields.suffix = Component(&*properties.name, 4);
  }
  const bool personal_name = !fields.first_name.empty() || !fields.last_name.empty() ||
                             (!properties.name && full_name && !full_name->empty() && *full_name != company);
  const bool kind_org = properties.kind && platform::TextEqualsIgnoringCase(*properties.kind, "org");
  const bool kind_individual =
      properties.kind && platform::TextEqualsIgnoringCase(*properties.kind, "individual");
  fields.is_company = kind_org || (!kind_individual && !company.empty() && !personal_name);
  if (fields.is_company && company.empty() && full_name) {
    fields.organization = *full_name;
  } else {
    fields.organization = std::move(company);
  }
  if (!fields.is_company && fields.first_name.empty() && fields.last_name.empty() && full_name) {
    fields.first_name = *full_name;
  }
  if (full_name) fields.first_name_first = FirstNameFirst(*full_name, fields.first_name, fields.last_name);
  fields.job_title = std::move(properties.title).value_or("");
  std::stable_sort(properties.faxes.begin(), properties.faxes.end(),
                   [](const RankedFax& a, const RankedFax& b) { return a.rank < b.rank; });
  fields.faxes.reserve(properties.faxes.size());
  for (RankedFax& fax : properties.faxes) fields.faxes.push_back(std::move(fax.fax));
  return fields;
}

// The contact fields of one card, or nullopt with *error naming the card: name, else its FN once
// that is read.
std::optional<ContactFields> CardFieldsNamed(const CardText& card, std::string_view source,
                                             const VcardLimits& limits, std::string_view charset,
                                             std::string name, CardRoom* room, std::string* error) {
  CardPlace place{source, card.number, std::move(name)};
  bool version21 = false;
  CardProperties properties;
  if (!CardLines(card, limits, charset, &place, &version21, &properties.full_name, room, error)) {
    return std::nullopt;
  }
  std::string reason;
  if (!ReadProperties(room->lines, version21, &properties, &reason)) {
    *error = place.Say(reason);
    return std::nullopt;
  }
  return FieldsOfCard(std::move(properties));
}

// The contact fields of one card, or nullopt with *error naming the card (by its FN as its first
// FN line gives it until the card's own FN is read). The name is looked for only for a card that
// cannot be read, which is then read again for the message.
std::optional<ContactFields> CardFields(const CardText& card, std::string_view source,
                                        const VcardLimits& limits, std::string_view charset, CardRoom* room,
                                        std::string* error) {
  std::optional<ContactFields> fields = CardFieldsNamed(card, source, limits, charset, {}, room, error);
  if (fields) return fields;
  return CardFieldsNamed(card, source, limits, charset, NameFromLines(card.lines, charset), room, error);
}

// The first 40 bytes of a line for messages.
std::string Opening(std::string_view text) {
  return std::string(text.substr(0, 40)) + (text.size() > 40 ? "..." : "");
}

}  // namespace

// Cards are cut out line by line; only a card's own lines are kept, and each card becomes its
// record before the next is read.
bool ReadVcards(std::string_view text, std::string_view source, const RecordSink& sink, std::string* error,
                const VcardLimits& limits, std::string_view charset) {
  const std::string where(source);
  if (text.size() > limits.max_text_bytes) {
    *error = where + " is larger than " + platform::SizeText(limits.max_text_bytes) +
             ", more than a vCard text may hold";
    return false;
  }
  std::string reason;
  std::string converted;
  const std::optional<std::string_view> utf8 = SourceTextAsUtf8(text, &converted, &reason);
  if (!utf8) {
    *error = where + ": " + reason;
    return false;
  }
  vcard::LineWalker walker(*utf8);
  PhysicalLine line;
  CardText card;
  CardRoom room;
  int cards = 0;
  while (walker.Next(&line)) {
    if (platform::TrimAsciiBlanks(line.text).empty()) continue;
    if (!OpensCard(line.text, false)) {
      *error = where + ": line " + std::to_string(line.number) + ": \"" + Opening(line.text) +
               "\" stands outside a card (a card begins with BEGIN:VCARD)";
      return false;
    }
    // The card's lines reuse the room of the card before.
    card.number = ++cards;
    card.first_line = line.number;
    card.lines.clear();
    CardPlace place{source, card.number, {}};
    int depth = 0;
    size_t count = 0;
    bool closed = false;
    while (walker.Next(&line)) {
      if (++count > limits.max_card_lines) {
        place.name = NameFromLines(card.lines, charset);
        *error = place.Say("begun at line " + std::to_string(card.first_line) + ", has more than " +
                           std::to_string(limits.max_card_lines) + " lines");
        return false;
      }
      if (ClosesCard(line.text)) {
        if (depth == 0) {
          closed = true;
          break;
        }
        --depth;
        continue;
      }
      if (OpensCard(line.text, true)) {
        if (++depth > limits.max_nesting) {
          place.name = NameFromLines(card.lines, charset);
          *error = place.Say("line " + std::to_string(line.number) + ": cards nested more than " +
                             std::to_string(limits.max_nesting) + " deep");
          return false;
        }
        continue;
      }
      if (depth == 0) card.lines.push_back(line);
    }
    if (!closed) {
      place.name = NameFromLines(card.lines, charset);
      *error = place.Say("begun at line " + std::to_string(card.first_line) + ", has no END:VCARD");
      return false;
    }
    std::optional<ContactFields> record = CardFields(card, source, limits, charset, &room, error);
    if (!record) return false;
    sink(std::move(*record));
  }
  return true;
}

std::optional<std::vector<platform::Dictionary>> ParseVcards(std::string_view text, std::string_view source,
                                                             std::string* error, const VcardLimits& limits,
                                                             std::string_view charset) {
  std::vector<platform::Dictionary> records;
  if (!ReadVcards(
          text, source, [&records](ContactFields&& fields) { records.push_back(ContactRecord(fields)); },
          error, limits, charset)) {
    return std::nullopt;
  }
  return records;
}

std::optional<std::vector<platform::Dictionary>> ReadVcardFile(const std::string& path, std::string* error,
                                                               const VcardLimits& limits) {
  const std::optional<std::string> bytes = ReadSourceFile(path, limits.max_text_bytes, error);
  if (!bytes) return std::nullopt;
  return ParseVcards(*bytes, path, error, limits);
}

}  // namespace tools
