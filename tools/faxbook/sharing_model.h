// Who may change a queue's address book, asked before a change is tried, and why a change was refused.
//
// A queue's address book is shared by everyone who faxes through the queue, so changing it
// (prepare, register) is an administrator's act: root, the owner of the cache directory (root where
// the package is installed; whoever staged a build's own root) and the members of the
// administrators' group (administrators.h) may; everyone else may read (show, status), sync the book
// that is there and request a cancel (cancel, allow), through the state file of mode 0666. The
// cache directory is root:GROUP with mode 2775: members replace each other's files (the data file is
// written and renamed into place), no one else creates, replaces or removes one, and user lp, as
// whom the scheduler runs the filter, reads them. The kernel's refusal is the real guard; this check
// only refuses early, with words and before anything is changed, what the kernel would refuse.
#pragma once

#include <sys/types.h>

#include <string>

#include "faxbook/administrators.h"

namespace faxbook {

// Whether the effective user may change the files of the cache directory at directory by the model;
// false with the refusal in *refusal when the directory is missing (nothing is installed), the
// administrators' group does not exist, or the user is neither root, nor the directory's owner, nor
// a member of that group. The refusal names the group and what to do.
bool MayChangeBook(const std::string& directory, const AdministratorsSettings& settings,
                   std::string* refusal);

// Why the effective user cannot create, replace or remove file in directory, found by looking at
// both now: the directory missing, a sticky directory whose file belongs to another user, or a
// directory the user may not write, with its owner, group and mode and what to do; "" when they
// show no such cause.
std::string ExplainRefusedChange(const std::string& directory, const std::string& file,
                                 const AdministratorsSettings& settings = {});

// What is wrong with the cache directory at directory, in a sentence: missing (nothing is installed
// or, for a build with a FILTER_ROOT, staged; and how to lay it out), out of reach, or not a
// directory; "" when it is a directory the user reaches.
std::string CacheDirectoryProblem(const std::string& directory);

// A mode's permission bits with the set-id and sticky bits, as chmod takes them ("2775").
std::string ModeText(mode_t mode);

}  // namespace faxbook
