// The checks of the filter's messages: the lines the scheduler takes as one message each and the
// PPD can hold.
#include "support/message_rules.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace testing_support {
namespace {

// Walks a filter's whole output line by line, takes each line as a status, header or data message,
// and gathers what it holds in a FilterMessages with the first rule broken. CheckFilterMessages
// drives the walk; its Checker writes to the same result through a pointer and undoes the escaping
// of values. A broken rule does not end the walk, so later lines are still collected. Checks that
// need the whole output, such as the announced LineSize and the commit, come after the loop.
constexpr size_t kMaxMessageLine = 2047;
constexpr size_t kMaxPpdLine = 255;
// Most of a line shown in a problem.
constexpr size_t kShownLength = 300;

// The keywords of a set, after "TK0AB" or "TK1AB".
constexpr const char* kKeys[] = {"JobID",     "Version",  "SequenceEnd", "SequenceTop",
                                 "RaioCount", "SyncTime", "LineMaxCnt",  "Uncompress",
                                 "Size",      "LineSize", "LineCount"};

// Whether c is white space as the scheduler's option parser sees it.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether c belongs to the Base64 alphabet (padding included).
bool IsBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

// The start of text with every byte outside printable ASCII written as \xHH.
std::string Printable(std::string_view text) {
  std::string shown;
  for (const char c : text.substr(0, kShownLength)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  if (text.size() > kShownLength) shown += "...";
  return shown;
}

// The value of four base-36 digits, or -1.
int Base36(std::string_view digits) {
  // Exactly four digits keep the value at or below 36^4 - 1 = 1679615, well inside an int. "0010"
  // gives 36; lower-case letters are refused.
  if (digits.size() != 4) return -1;
  int value = 0;
  for (const char c : digits) {
    const int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'Z') ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    value = value * 36 + d;
  }
  return value;
}

// The checks of one output; the first rule broken is kept.
class Checker {
 public:
  explicit Checker(FilterMessages* messages) : m_(messages) {}

  // Notes that the rule why is broken by line, unless one was broken before.
  void Fail(const std::string& why, std::string_view line) {
    if (m_->problem.empty()) m_->problem = why + ": [" + Printable(line) + "]";
  }

  // The value as the scheduler stores it (backslashes removed), after checking the escaping rules.
  std::string StoredValue(std::string_view value, std::string_view line) {
    std::string stored;
    for (size_t i = 0; i < value.size(); ++i) {
      // Unsigned, because a byte above 0x7F in a signed char would be negative and count as a
      // control character below.
      auto c = static_cast<unsigned char>(value[i]);
      if (c == '\\') {
        if (i + 1 == value.size()) {
          Fail("a value ends in a backslash", line);
        } else {
          c = static_cast<unsigned char>(value[++i]);
        }
      } else {
        if (IsSpace(c)) Fail("unescaped white space", line);
        if (i == 0 && (c == '\'' || c == '{')) Fail("a value opens a quote or collection", line);
      }
      if (c == '"' || c < 0x20 || c == 0x7F) Fail("quote or control character in a value", line);
      stored += static_cast<char>(c);
    }
    // Looks at the stored form, so it also catches an escaped space at either end, which the loop
    // lets through.
    if (!stored.empty() && (IsSpace(stored.front()) || IsSpace(stored.back()))) {
      Fail("white space at an end of a value, which the PPD reader trims", line);
    }
    return stored;
  }

 private:
  FilterMessages* m_;
};

}  // namespace

FilterMessages CheckFilterMessages(const std::string& output, std::optional<size_t> data_line_limit) {
  FilterMessages m;
  Checker check(&m);
  if (!output.empty() && output.back() != '\n') {
    check.Fail("output ends inside a line",
               std::string_view(output).substr(output.size() > 80 ? output.size() - 80 : 0));
  }
  char set = 0;
  bool first = true;
  std::vector<std::pair<size_t, std::string>> data_lines;  // length with its newline, the line
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // A last line without its newline is still checked as a line; start then passes the size and
    // ends the loop.
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    m.last_line = line;
    // Only the very first line may be a status line; a later "INFO: " line is reported as not a
    // PPD message.
    if (first && line.rfind("INFO: ", 0) == 0) {
      first = false;
      ++m.status_lines;
      if (line.size() + 1 > kMaxMessageLine) check.Fail("status line too long", line);
      for (const unsigned char c : line) {
        if (c < 0x20 || c == 0x7F) check.Fail("control character in the status line", line);
      }
      continue;
    }
    first = false;
    if (line.rfind("PPD: TK", 0) != 0 || line.size() < 13) {
      check.Fail("not a PPD message", line);
      continue;
    }
    if (line.size() + 1 > kMaxMessageLine) check.Fail("message longer than the scheduler reads", line);
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      check.Fail("no '='", line);
      continue;
    }
    const std::string key = line.substr(5, equals - 5);
    // At least five characters make key[2], compare(3, 2) and substr(5) below stay in range.
    if (key.size() < 5 || key.size() > 40) {
      check.Fail("keyword of a wrong length", line);
      continue;
    }
    for (const char c : key) {
      if (c <= 0x20 || c >= 0x7F) check.Fail("keyword not printable", line);
    }
    // The first usable keyword fixes the set for the whole output.
    if (set == 0) set = key[2];
    if (key[2] != set || (set != '0' && set != '1')) check.Fail("keywords of both sets", line);
    const std::string stored = check.StoredValue(std::string_view(line).substr(equals + 1), line);
    // For a nine-character data keyword, 1 + 9 + 2 = 12 leaves room for 243 stored characters.
    // Escaping backslashes do not count here, but they do in the message length above.
    if (1 + key.size() + 2 + stored.size() > kMaxPpdLine) check.Fail("PPD line over 255 characters", line);
    if (key.compare(3, 2, "DH") == 0) {
      const int index = Base36(std::string_view(key).substr(5));
      if (index < 0) check.Fail("bad data-line index", line);
      for (const char c : stored) {
        if (!IsBase64(c)) check.Fail("data line outside the Base64 alphabet", line);
      }
      if (data_line_limit && line.size() + 1 > *data_line_limit) {
        check.Fail("data line longer than the data file's LineSize", line);
      }
      if (stored == "0") ++m.blanked;
      m.data[index] = stored;
      // Kept apart from m.data, where a repeated index overwrites the earlier line, so that each
      // line's length can be checked after the loop.
      data_lines.emplace_back(line.size() + 1, line);
      continue;
    }
    const std::string name = key.compare(3, 2, "AB") == 0 ? key.substr(5) : "";
    bool known = false;
    for (const char* k : kKeys) known = known || name == k;
    if (!known) check.Fail("unknown keyword", line);
    // Counted before the keyword is stored, so the first LineSize line is itself included and
    // header lines after it are not.
    if (m.keywords.count("LineSize") == 0) ++m.header_lines;
    m.keywords[name] = stored;
  }
  const auto line_size = m.keywords.find("LineSize");
  if (line_size != m.keywords.end()) {
    char* number_end = nullptr;
    const long limit = std::strtol(line_size->second.c_str(), &number_end, 10);
    // The empty text needs its own test, since strtol would stop at its terminating NUL as if all
    // had been read.
    if (line_size->second.empty() || *number_end != '\0') {
      check.Fail("LineSize is no number", line_size->second);
    } else {
      for (const auto& [length, line] : data_lines) {
        // The length includes the newline: a LineSize of 80 allows 79 characters.
        if (static_cast<long>(length) > limit) check.Fail("data line longer than LineSize", line);
      }
    }
  } else if (!data_lines.empty()) {
    check.Fail("data lines without a header", data_lines.front().second);
  }
  // The counts come first so that operator[] adds no empty keywords. Equal, nonzero sequence
  // values are not enough: SequenceEnd must also be the last line, so anything after it leaves the
  // output uncommitted.
  m.committed = m.keywords.count("SequenceTop") != 0 && m.keywords.count("SequenceEnd") != 0 &&
                m.keywords["SequenceEnd"] != "0" && m.keywords["SequenceEnd"] == m.keywords["SequenceTop"] &&
                m.last_line.rfind(std::string("PPD: TK") + set + "ABSequenceEnd=", 0) == 0;
  return m;
}

}  // namespace testing_support
