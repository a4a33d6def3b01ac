// A PPD's lines and "*Keyword: value" records as the CUPS PPD reader splits them, without its parse.
#include "sync/ppd_keyword_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ascii.h"
#include "platform/file_descriptor.h"
#include "platform/utf8.h"
#include "sync/ppd_format.h"

namespace book_sync {

namespace ppd_lines {
namespace {

constexpr char kSubstitute = 0x1A;
// The longest main keyword the PPD reader takes.
constexpr size_t kMaxKeywordLength = 40;

// ASCII lower case of text, the key under which PpdKeywords finds a keyword.
std::string LowerKey(std::string_view text) {
  std::string key(text);
  for (char& c : key) c = platform::AsciiToLower(c);
  return key;
}

// White space as the PPD reader trims it around a value.
bool IsValueSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The value after a record's ':' as the PPD reader gives it: without leading blanks and trailing
// white space, and without its first and last character when it then ends in '"'.
std::string RecordValue(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  size_t end = text.size();
  while (end > start && IsValueSpace(text[end - 1])) --end;
  std::string_view value = text.substr(start, end - start);
  if (!value.empty() && value.back() == '"') {
    value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string_view();
  }
  return std::string(value);
}

// Reads the records of a PPD one after the other into keywords, refusing what the PPD reader refuses.
class RecordParser {
 public:
  explicit RecordParser(PpdKeywords& keywords) : keywords_(keywords) {}

  // Takes one whole record that began on line; "" when it is fine, else why the file is refused.
  std::string Take(std::string_view record, int64_t line) {
    // The PPD reader holds a record as a C string: it ends at a NUL.
    record = record.substr(0, record.find('\0'));
    if (record.empty() || record[0] != '*') {
      if (!header_seen_) return MissingHeader(line);
      if (record.find_first_not_of(" \t\n") != std::string_view::npos) {
        return "line " + std::to_string(line) + " does not begin with '*'";
      }
      return {};
    }
    if (!header_seen_ && record.substr(0, 10) != "*PPD-Adobe") return MissingHeader(line);
    if (record.size() >= 2 && record[1] == '%') return {};  // a comment
    size_t end = 1;
    while (end < record.size() && record[end] != ':' && !IsValueSpace(record[end])) {
      const auto byte = static_cast<unsigned char>(record[end]);
      if (byte <= ' ' || byte > '~' || byte == '/' || end > kMaxKeywordLength) {
        return "line " + std::to_string(line) + " has an illegal keyword";
      }
      ++end;
    }
    const std::string_view keyword = record.substr(1, end - 1);
    const size_t colon = record.find(':', end);
    std::optional<std::string> value;
    if (colon != std::string_view::npos) value = RecordValue(record.substr(colon + 1));
    if (!header_seen_) {
      if (keyword != "PPD-Adobe" || !value || value->empty() || (*value)[0] != '4')
        return MissingHeader(line);
      header_seen_ = true;
    }
    if (value) keywords_.Add(PpdKeyword{std::string(keyword), std::move(*value)});
    return {};
  }

 private:
  static std::string MissingHeader(int64_t line) {
    return "line " + std::to_string(line) + " is not the PPD-Adobe 4 header";
  }

  PpdKeywords& keywords_;
  bool header_seen_ = false;
};

}  // namespace

int PpdLineReader::PeekByte() {
  if (position_ == filled_) {
    if (at_end_) return -1;
    ssize_t got = 0;
    do {
      got = read(fd_, buffer_, sizeof buffer_);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      error_number_ = errno;
      status_ = Status::kReadError;
      at_end_ = true;
      return -1;
    }
    position_ = 0;
    filled_ = static_cast<size_t>(got);
    if (got == 0) {
      at_end_ = true;
      return -1;
    }
  }
  return static_cast<unsigned char>(buffer_[position_]);
}

// Only the record's first two characters are looked at one by one; after them the first ':' and
// then every '"' are found with find (memchr), which keeps a long file cheap to pass over.
bool PpdLineReader::Append(std::string_view run) {
  if (line_.text.size() + run.size() > kMaxLineLength) return false;
  line_.text += run;
  size_t taken = 0;
  for (; taken < run.size() && record_start_.size() < 2; ++taken) {
    const char c = run[taken];
    record_start_ += c;
    if (c == ':' && record_start_ != "*%") colon_seen_ = true;
    if (c == '"' && colon_seen_) quote_open_ = !quote_open_;
  }
  std::string_view rest = run.substr(taken);
  if (!colon_seen_) {
    const size_t colon = record_start_ == "*%" ? std::string_view::npos : rest.find(':');
    if (colon == std::string_view::npos) return true;
    colon_seen_ = true;
    rest.remove_prefix(colon + 1);
  }
  for (size_t quote = rest.find('"'); quote != std::string_view::npos; quote = rest.find('"', quote + 1)) {
    quote_open_ = !quote_open_;
  }
  return true;
}

// The bytes up to the next line end or 0x1A are taken as one run, straight from the buffer.
PpdLineReader::Status PpdLineReader::Next() {
  if (status_ != Status::kLine) return status_;
  line_.text.clear();
  line_.end = "";
  ++line_.number;
  line_.starts_record = !quote_open_;
  if (line_.starts_record) {
    colon_seen_ = false;
    record_start_.clear();
  }
  bool any = false;
  for (;;) {
    if (PeekByte() < 0) {
      if (status_ == Status::kReadError) return status_;
      if (!any) return status_ = Status::kEnd;
      break;
    }
    any = true;
    const char* const run = buffer_ + position_;
    const char* const stop = buffer_ + filled_;
    const std::string_view rest(run, static_cast<size_t>(stop - run));
    size_t length = rest.find('\n');
    if (length == std::string_view::npos) length = rest.size();
    length = std::min({length, rest.substr(0, length).find('\r'), rest.substr(0, length).find(kSubstitute)});
    const char* const next = run + length;
    if (!Append(std::string_view(run, static_cast<size_t>(next - run)))) return status_ = Status::kTooLong;
    position_ += static_cast<size_t>(next - run);
    if (next == stop) continue;
    ++position_;
    if (*next == kSubstitute) {
      dropped_substitutes_ = true;
      continue;
    }
    if (*next == '\n') {
      line_.end = "\n";
      break;
    }
    if (PeekByte() == '\n') {
      ++position_;
      line_.end = "\r\n";
    } else {
      line_.end = "\r";
    }
    break;
  }
  // A read error after the line's last byte still ends the file here, as the PPD reader sees it.
  if (status_ == Status::kReadError) return status_;
  line_.ends_record = !quote_open_;
  return Status::kLine;
}

bool IsSelfContainedDataLine(const PpdLine& line) {
  constexpr size_t kKeywordLength = 9;  // "TK0DH" and four digits
  const std::string& text = line.text;
  if (!line.starts_record || !line.ends_record || text.size() < kKeywordLength + 2 || text[0] != '*' ||
      text[kKeywordLength + 1] != ':') {
    return false;
  }
  if (!ParseDataLineKeyword(std::string_view(text).substr(1, kKeywordLength))) return false;
  // Without early exits, so that the loop compiles to vector code.
  unsigned odd = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    odd |= static_cast<unsigned>(byte == '"') |
           (static_cast<unsigned>(byte < 0x20) & static_cast<unsigned>(byte != '\t')) |
           static_cast<unsigned>(byte == 0x7F);
  }
  return odd == 0;
}

const std::string* PpdKeywords::Find(std::string_view keyword) const {
  const auto found = first_.find(LowerKey(keyword));
  return found == first_.end() ? nullptr : &records_[found->second].value;
}

std::optional<std::string> PpdKeywords::Value(std::string_view keyword) const {
  const std::string* value = Find(keyword);
  if (value == nullptr || value->empty() || !platform::IsValidUtf8(*value)) return std::nullopt;
  return *value;
}

void PpdKeywords::Add(PpdKeyword record) {
  first_.try_emplace(LowerKey(record.keyword), records_.size());
  records_.push_back(std::move(record));
}

// Records are joined from their lines with '\n', as the PPD reader keeps the line ends inside a
// quoted value.
PpdKeywordsResult ReadPpdKeywords(int fd) {
  PpdKeywordsResult result;
  PpdKeywords keywords;
  RecordParser parser(keywords);
  PpdLineReader reader(fd);
  std::string record;
  int64_t record_line = 0;
  bool record_open = false;
  for (;;) {
    const PpdLineReader::Status status = reader.Next();
    if (status == PpdLineReader::Status::kTooLong) {
      result.error = "line " + std::to_string(reader.line().number) + " is longer than " +
                     std::to_string(kMaxLineLength) + " characters";
      return result;
    }
    if (status == PpdLineReader::Status::kReadError) {
      result.error = std::string("cannot read it: ") + std::strerror(reader.error_number());
      return result;
    }
    if (status == PpdLineReader::Status::kEnd) break;
    const PpdLine& line = reader.line();
    if (line.starts_record) {
      record = line.text;
      record_line = line.number;
    } else {
      record += '\n';
      record += line.text;
    }
    record_open = true;
    if (record.size() > kMaxRecordLength) {
      result.error = "the value that begins on line " + std::to_string(record_line) + " is longer than " +
                     std::to_string(kMaxRecordLength) + " characters";
      return result;
    }
    if (line.ends_record) {
      record_open = false;
      result.error = parser.Take(record, record_line);
      if (!result.error.empty()) return result;
    }
  }
  if (record_open) {
    result.error = parser.Take(record, record_line);
    if (!result.error.empty()) return result;
  }
  // An empty file has no header either.
  if (keywords.records().empty()) {
    result.error = "it holds no PPD-Adobe 4 header";
    return result;
  }
  result.keywords = std::move(keywords);
  return result;
}

PpdKeywordsResult ReadPpdKeywordsFile(const std::string& path) {
  const platform::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  PpdKeywordsResult result;
  if (fd.get() < 0) {
    result.error = std::string("cannot open it: ") + std::strerror(errno);
    return result;
  }
  unsigned char magic[2] = {0, 0};
  if (pread(fd.get(), magic, sizeof magic, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B) {
    result.error = "it is compressed (gzip), which this reader does not read";
    return result;
  }
  return ReadPpdKeywords(fd.get());
}

}  // namespace ppd_lines

}  // namespace book_sync
