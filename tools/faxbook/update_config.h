// The configuration of 'faxbook update': one section per book, naming its source, the queues it
// feeds and the options of prepare or pull by their long names.
//
//   # the office's fax book
//   [book office]
//   source = ldap://ldap.example.org/ou=people,dc=example,dc=org
//   user = cn=faxbook,dc=example,dc=org
//   password-file = /etc/faxbook/office.password
//   queues = fax-1st-floor fax-2nd-floor
//
// Blank lines and lines whose first non-blank character is "#" are ignored; white space around
// keys and values is not part of them. A flag (uncompressed, allow-plain) stands alone or takes
// yes/no (true/false, on/off, 1/0).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace faxbook {

// What feeds a book.
enum class SourceKind {
  kFile,     // a contacts file, read as prepare reads it
  kCardDav,  // an http:// or https:// URL, pulled
  kLdap,     // an ldap://, ldaps:// or ldapi:// URL, pulled
};

// One [book NAME] section.
struct BookConfig {
  std::string name;
  int line = 0;  // the line of its [book NAME]
  std::string source;
  SourceKind kind = SourceKind::kFile;
  std::vector<std::string> queues;  // in the order given, each once
  // The section's other keys as the command line of prepare (kFile) or pull gives them, in the
  // order of the file: {"--user", "cn=faxbook,...", "--uncompressed", ...}.
  std::vector<std::string> options;
};

struct UpdateConfig {
  std::vector<BookConfig> books;  // in the order of the file
};

// The configuration in text (read from the file named file). nullopt with *error
// "FILE: line N: WHAT" for the first error: a line that is neither a section, KEY = VALUE, a
// comment nor blank; a section other than [book NAME], or a name given twice; a key before the
// first section, unknown, given twice in a section, or with an empty or wrong value (format,
// line-size, timeout, a flag's value, columns); a key of files (format, columns, charset) for a URL
// source or one of servers (user, password-file, ca-file, allow-plain, timeout) for a file; a
// source of standard input ("-"); a queue that a book names twice or two books name; a section
// without source or queues (named by the line of its [book NAME]). A file of comments alone (as the
// installed sample is) holds no book.
std::optional<UpdateConfig> ParseUpdateConfig(std::string_view text, const std::string& file,
                                              std::string* error);

}  // namespace faxbook
