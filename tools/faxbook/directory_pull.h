// faxbook pull of a directory: the data file built from the entries of an LDAP search, read whole.
#pragma once

#include <span>
#include <string>

#include "faxbook/arguments.h"
#include "faxbook/book_sources.h"

namespace faxbook {

// Whether the pull's command line (parsed by options) names an LDAP URL (ldap://, ldaps://,
// ldapi://) rather than a CardDAV one; false for a command line that does not parse, which the
// CardDAV pull then reports.
bool NamesDirectory(std::span<const std::string> args, std::span<const OptionSpec> options);

// Runs "faxbook pull LDAP-URL": the command line (usage and options shared with the CardDAV pull),
// the administrator's right to change the book, the password of --user DN, the directory read whole,
// its entries as contact records, then sink (which writes the data file for pull). Plain LDAP goes to this
// machine only (a host that is not loopback gets StartTLS, unless --allow-plain or --allow-http is given); on
// any failure nothing changes. Returns the exit status.
int RunDirectoryPull(std::span<const std::string> args, const char* usage,
                     std::span<const OptionSpec> options, const BookSink& sink);

}  // namespace faxbook
