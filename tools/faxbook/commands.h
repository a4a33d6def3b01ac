// The commands of faxbook. Each takes the arguments after its name and returns the exit status.
#pragma once

#include <span>
#include <string>

namespace faxbook {

// prepare CONTACTS: builds the data file from a contacts file (vCard, CSV or property list).
int RunPrepare(std::span<const std::string> args);
// pull URL: builds the data file from a CardDAV address book (fetching only what changed) or an LDAP
// directory (read whole).
int RunPull(std::span<const std::string> args);
// register QUEUE: creates the state file if needed and adds or updates the queue's entry.
int RunRegister(std::span<const std::string> args);
// sync QUEUE: submits the sync job and follows it to its end.
int RunSync(std::span<const std::string> args);
// cancel: requests a cancel of every sync in the state file.
int RunCancel(std::span<const std::string> args);
// allow: removes the cancel request.
int RunAllow(std::span<const std::string> args);
// show QUEUE: prints the address book that the queue's PPD holds.
int RunShow(std::span<const std::string> args);
// update [--config FILE] [--force] [--lock-wait S] [BOOK...]: each configured book read from its
// source and synced into the queues whose book differs.
int RunUpdate(std::span<const std::string> args);
// status QUEUE [--raw]: says how the queue's last sync stands, or prints its entry as stored.
int RunStatus(std::span<const std::string> args);

}  // namespace faxbook
