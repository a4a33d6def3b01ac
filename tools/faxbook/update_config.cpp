// The configuration of 'faxbook update': read line by line into sections, each checked whole.
#include "faxbook/update_config.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>

#include "contact_import/contact_sources.h"
#include "contact_import/csv_reader.h"
#include "ldap/ldap_url.h"
#include "platform/decimal.h"
#include "sync/data_file.h"

namespace faxbook {
namespace {

// Which sources a key applies to.
enum class Applies { kAll, kFiles, kServers };

// A key of a section other than source and queues: its option, whether it takes a value, and where
// it applies.
struct KeySpec {
  // Doubles as the long option name: Key puts "--" in front of it and hands it on unchanged.
  const char* key;
  // False marks a flag, whose yes or no decides whether the option is given at all; the word
  // itself is not passed on.
  bool takes_value;
  // Tested in Close and not when the key is read, because source may stand below the key in its
  // section.
  Applies applies;
};

// Source and queues are absent because Key handles them before it looks here. A new row also needs
// its name in the list of known keys that Key prints, and a test in ValueProblem if its value has
// rules.
constexpr KeySpec kKeys[] = {
    {"user", true, Applies::kServers},    {"password-file", true, Applies::kServers},
    {"ca-file", true, Applies::kServers}, {"allow-plain", false, Applies::kServers},
    {"timeout", true, Applies::kServers}, {"format", true, Applies::kFiles},
    {"columns", true, Applies::kFiles},   {"charset", true, Applies::kFiles},
    {"line-size", true, Applies::kAll},   {"uncompressed", false, Applies::kAll},
};

// text without the blanks (space, tab, CR) at both ends.
std::string_view Trimmed(std::string_view text) {
  // CR counts as a blank so that a file with CRLF line ends reads the same as one with LF. The
  // result is a view into text, not a copy.
  const size_t first = text.find_first_not_of(" \t\r");
  // Text of blanks alone has no first character to keep, and substr would throw on npos.
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  // For "  a b \r" first is 2 and last is 4, so three characters stay: "a b", with the inner blank
  // kept.
  return text.substr(first, last - first + 1);
}

// The words of text apart by blanks.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    // No blank after the word gives npos, which min turns into the end of the text. In "book
    // office" the words span 0 to 4 and 5 to 11.
    const size_t end = std::min(text.find_first_of(" \t", start), text.size());
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

// The value of a flag: true or false, nullopt for a word that is neither.
std::optional<bool> FlagValue(std::string_view value) {
  std::string word(value);
  // The parameter is unsigned char because tolower is undefined for the negative values a plain
  // char can have.
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  // The empty word counts as yes, so "uncompressed" alone and "uncompressed =" both switch the
  // flag on.
  if (word.empty() || word == "yes" || word == "true" || word == "on" || word == "1") return true;
  if (word == "no" || word == "false" || word == "off" || word == "0") return false;
  return std::nullopt;
}

// The kind of source text names.
SourceKind KindOf(std::string_view source) {
  // Whatever matches no URL form is taken as a file path, without a look at whether the file
  // exists.
  if (ldap_client::IsLdapUrl(source)) return SourceKind::kLdap;
  if (source.starts_with("http://") || source.starts_with("https://")) return SourceKind::kCardDav;
  return SourceKind::kFile;
}

// Checks a key's value where the key alone can tell; "" when it is fine, else what is wrong.
std::string ValueProblem(std::string_view key, std::string_view value) {
  // Each test names its own key, so a key without a rule, such as charset, falls through to the
  // empty answer at the end.
  if (key == "format" && !tools::ContactFormatNamed(value)) {
    return "format takes vcard, csv or plist, not \"" + std::string(value) + "\"";
  }
  if (key == "line-size") {
    const std::optional<uint64_t> size = platform::ParseDecimal(value, UINT32_MAX);
    // A value that gives no number and a number outside the two limits get the same message; both
    // limits themselves are allowed.
    if (!size || *size < book_sync::kMinLineSize || *size > book_sync::kMaxLineSize) {
      return "line-size takes a number from " + std::to_string(book_sync::kMinLineSize) + " to " +
             std::to_string(book_sync::kMaxLineSize) + ", not \"" + std::string(value) + "\"";
    }
  }
  if (key == "timeout") {
    const std::optional<uint64_t> seconds = platform::ParseDecimal(value, 3600);
    // Zero needs its own test, since the parse is given just the upper bound.
    if (!seconds || *seconds == 0) {
      return "timeout takes a number of seconds from 1 to 3600, not \"" + std::string(value) + "\"";
    }
  }
  if (key == "columns") {
    std::string error;
    // Parsed for its error alone: the columns found are dropped, and the option later carries the
    // text as written.
    if (!tools::ParseCsvColumns(value, &error)) return "columns: " + error;
  }
  return "";
}

// A section being read: its book and the line of each key met so far.
struct OpenSection {
  BookConfig book;
  // Holds source and queues too, so that these cannot be repeated either. The transparent
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, int, std::less<>> key_lines;
  std::vector<std::pair<int, const KeySpec*>> applied;  // keys of kKeys with their lines, for the check
};

// Works through the file with at most one section open. Line sorts each line, Section closes the
// open book and starts the next, Key fills it, and Close checks it and moves it into config_. Each
// step returns false after Fail, and the callers pass that straight up, so the first error ends
// the reading and is the one reported.
class Reader {
 public:
  Reader(const std::string& file, std::string* error) : file_(file), error_(error) {}

  // Reads every line; false once *error_ holds the first error.
  bool Read(std::string_view text) {
    int number = 0;
    size_t at = 0;
    // The test allows at to equal the size: empty text, or text ending in a newline, yields one
    // last empty line, which Line ignores. For "a\n" the second pass has at 2 and size 2.
    while (at <= text.size()) {
      const size_t end = std::min(text.find('\n', at), text.size());
      ++number;
      if (!Line(number, Trimmed(text.substr(at, end - at)))) return false;
      if (end == text.size()) break;
      at = end + 1;
    }
    // No header follows the last section, so it is checked here.
    return Close();
  }

  // Moves the books out, so it is good for one call, after Read has returned true.
  UpdateConfig Take() { return std::move(config_); }

 private:
  // Records the error of line number; false.
  bool Fail(int number, const std::string& what) {
    *error_ = file_ + ": line " + std::to_string(number) + ": " + what;
    return false;
  }

  bool Line(int number, std::string_view line) {
    // A "#" counts as a comment sign just at the start of a line; further on it is part of the
    // value.
    if (line.empty() || line.front() == '#') return true;
    if (line.front() == '[') return Section(number, line);
    // The first "=" splits the line, so a value may hold more of them: "user =
    // cn=faxbook,dc=example" gives the key user and the value "cn=faxbook,dc=example". Without any
    // "=" the whole line is the key.
    const size_t equals = line.find('=');
    const std::string_view key = Trimmed(line.substr(0, equals));
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : Trimmed(line.substr(equals + 1));
    // Also catches a flag written without its "=", as in "allow-plain yes", because the key would
    // then hold a blank.
    if (key.empty() || key.find_first_of(" \t") != std::string_view::npos) {
      return Fail(number, "\"" + std::string(line) + "\" is neither [book NAME], KEY = VALUE nor a comment");
    }
    if (!section_) return Fail(number, "\"" + std::string(key) + "\" comes before the first [book NAME]");
    return Key(number, key, value, equals != std::string_view::npos);
  }

  bool Section(int number, std::string_view line) {
    // Line passes on no empty text, so back() is valid. A lone "[" fails here, which keeps size()
    // - 2 below from wrapping around.
    if (line.back() != ']') return Fail(number, "a section line ends with \"]\"");
    const std::vector<std::string> words = Words(line.substr(1, line.size() - 2));
    // A book name is one word: "[book first floor]" gives three words and is refused.
    if (words.size() != 2 || words[0] != "book") {
      return Fail(number, "a section is [book NAME], not \"" + std::string(line) + "\"");
    }
    // The previous book is closed before the new name is looked at, so its error, which lies
    // higher in the file, is told first.
    if (!Close()) return false;
    if (const auto seen = book_lines_.find(words[1]); seen != book_lines_.end()) {
      return Fail(number, "the book \"" + words[1] + "\" has a section at line " +
                              std::to_string(seen->second) + " already");
    }
    book_lines_[words[1]] = number;
    // A fresh OpenSection starts with no key lines, which lets each book give the same keys again.
    section_.emplace();
    section_->book.name = words[1];
    section_->book.line = number;
    return true;
  }

  bool Key(int number, std::string_view key, std::string_view value, bool has_equals) {
    // Comes before every other test, so a repeated key is refused even if its second value is the
    // same as the first.
    if (const auto seen = section_->key_lines.find(key); seen != section_->key_lines.end()) {
      return Fail(number, std::string(key) + " is given at line " + std::to_string(seen->second) +
                              " of this book already");
    }
    section_->key_lines.emplace(std::string(key), number);
    BookConfig& book = section_->book;
    if (key == "source") {
      if (value.empty()) return Fail(number, "source needs a value");
      if (value == "-") return Fail(number, "source cannot be standard input (\"-\")");
      book.source = std::string(value);
      book.kind = KindOf(value);
      return true;
    }
    if (key == "queues") {
      const std::vector<std::string> queues = Words(value);
      if (queues.empty()) return Fail(number, "queues needs one queue or more");
      for (const std::string& queue : queues) {
        // The map spans the whole file and already holds the earlier words of this line, so
        // "queues = a a" fails on its second word, naming this same book.
        if (const auto seen = queue_books_.find(queue); seen != queue_books_.end()) {
          return Fail(number, "the queue " + queue + " is fed by the book \"" + seen->second +
                                  "\" already (a queue has one book)");
        }
        queue_books_[queue] = book.name;
        book.queues.push_back(queue);
      }
      return true;
    }
    const KeySpec* known_key = nullptr;
    for (const KeySpec& known : kKeys) {
      if (key == known.key) known_key = &known;
    }
    if (known_key == nullptr) {
      return Fail(number, "unknown key \"" + std::string(key) +
                              "\" (known: source, queues, user, password-file, ca-file, allow-plain, "
                              "timeout, format, columns, charset, line-size, uncompressed)");
    }
    if (known_key->takes_value) {
      if (!has_equals || value.empty()) return Fail(number, std::string(key) + " needs a value");
      if (const std::string problem = ValueProblem(key, value); !problem.empty())
        return Fail(number, problem);
      // Name and value become two elements, so a value with blanks stays one argument: "user =
      // cn=fax book" gives "--user" and "cn=fax book".
      book.options.push_back("--" + std::string(key));
      book.options.emplace_back(value);
    } else {
      const std::optional<bool> on = FlagValue(value);
      if (!on) return Fail(number, std::string(key) + " takes yes or no, not \"" + std::string(value) + "\"");
      // A flag set to no leaves no trace in the options, just as if it were not written.
      if (*on) book.options.push_back("--" + std::string(key));
    }
    // Recorded even for a flag set to no, so "allow-plain = no" for a file source is still refused
    // by Close. The pointer stays good because kKeys has static storage.
    section_->applied.emplace_back(number, known_key);
    return true;
  }

  // Ends the open section: it must have a source and queues, and its keys must apply to its source.
  bool Close() {
    // True with nothing open: this is the case at the first header and for a file of comments
    // alone.
    if (!section_) return true;
    // Moved out and reset before the checks, so that no section is left open whichever way they
    // end.
    OpenSection section = std::move(*section_);
    section_.reset();
    const BookConfig& book = section.book;
    // Something that is absent has no line of its own, so the error points at the header.
    if (book.source.empty()) return Fail(book.line, "the book \"" + book.name + "\" has no source");
    if (book.queues.empty()) return Fail(book.line, "the book \"" + book.name + "\" names no queues");
    // Goes through the keys in file order and reports the line of the key itself. By now the kind
    // is settled, wherever source stood.
    for (const auto& [number, known_key] : section.applied) {
      if (known_key->applies == Applies::kFiles && book.kind != SourceKind::kFile) {
        return Fail(number,
                    std::string(known_key->key) + " applies to a contacts file, and the source is a URL");
      }
      if (known_key->applies == Applies::kServers && book.kind == SourceKind::kFile) {
        return Fail(number, std::string(known_key->key) +
                                " applies to a CardDAV or LDAP source, and the source is a file");
      }
    }
    config_.books.push_back(std::move(section.book));
    return true;
  }

  // A reference, like the error pointer: both belong to the caller and must outlive the Reader.
  const std::string& file_;
  std::string* error_;
  UpdateConfig config_;
  std::optional<OpenSection> section_;
  std::map<std::string, int> book_lines_;
  // From each queue to the name of the book that feeds it, over all sections.
  std::map<std::string, std::string> queue_books_;
};

}  // namespace

std::optional<UpdateConfig> ParseUpdateConfig(std::string_view text, const std::string& file,
                                              std::string* error) {
  // Books read before an error are dropped with the reader, so a caller gets the whole
  // configuration or none. *error is written on failure alone.
  Reader reader(file, error);
  if (!reader.Read(text)) return std::nullopt;
  return reader.Take();
}

}  // namespace faxbook
