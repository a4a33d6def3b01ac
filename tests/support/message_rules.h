// The rules the filter's standard error must keep, checked line by line, and what its lines set.
// Used by the tests and by a fuzz target, so it depends on no test framework.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace testing_support {

// What the filter wrote on standard error, as the checks read it.
struct FilterMessages {
  std::string problem;     // the first rule broken; empty when all hold
  bool committed = false;  // the last line makes the set whole
  int status_lines = 0;
  int header_lines = 0;                         // JobID .. LineSize
  std::map<int, std::string> data;              // data-line index -> last value carried
  int blanked = 0;                              // data lines with the value "0"
  std::map<std::string, std::string> keywords;  // key (after TK?AB) -> last value
  std::string last_line;
};

// Checks every line of output: whole lines only; the status line first ("INFO: ", at most 2047
// bytes, no control characters); then "PPD: KEY=VALUE" lines of at most 2047 bytes, of one set
// ("TK0" or "TK1"), with printable keys that are known "AB" keywords or "DH" data lines with a
// four-digit base-36 index. Values hold no quote, no control character, no unescaped white space,
// no trailing backslash, no unescaped leading ' or {, and no (escaped) white space at either end;
// the PPD form "*KEY: VALUE" has at most 255 characters. Data lines carry Base64 text, come after
// the set's LineSize line and are no longer than it states, nor than data_line_limit when given.
FilterMessages CheckFilterMessages(const std::string& output,
                                   std::optional<size_t> data_line_limit = std::nullopt);

}  // namespace testing_support
