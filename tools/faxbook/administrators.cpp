// The scheduler's administrators' group, read from its SystemGroup line, and the process's groups.
#include "faxbook/administrators.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/file_contents.h"
#include "platform/text.h"

namespace faxbook {
namespace {

// Largest settings file read; the scheduler's own is a few kilobytes.
constexpr size_t kMaxSettingsFileSize = size_t{1} << 20;

// The carriage return counts as blank so that lines ending in CRLF lose it in Significant; the
// line feed is already gone, as SystemGroupNames cuts the text there.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// line without its comment (from the first '#', as the scheduler's reader cuts it) and without
// white space at either end.
std::string_view Significant(std::string_view line) {
  line = line.substr(0, line.find('#'));
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return line;
}

// The names of a SystemGroup value: separated by white space or commas, quotes taken off.
std::vector<std::string> SplitNames(std::string_view value) {
  // The value root, "print admins" gives the two names root and print admins: blanks and commas
  // separate names outside quotes but belong to a name inside them.
  std::vector<std::string> names;
  size_t at = 0;
  while (at < value.size()) {
    if (IsBlank(value[at]) || value[at] == ',') {
      ++at;
      continue;
    }
    size_t end = at;
    if (value[at] == '"' || value[at] == '\'') {
      const char quote = value[at++];
      end = value.find(quote, at);
      // A quote that is not closed takes the rest of the value as its name.
      if (end == std::string_view::npos) end = value.size();
      if (end > at) names.emplace_back(value.substr(at, end - at));
      // This may lie one past the end of the value, which ends the loop as well.
      at = end + 1;
      continue;
    }
    while (end < value.size() && !IsBlank(value[end]) && value[end] != ',') ++end;
    names.emplace_back(value.substr(at, end - at));
    at = end;
  }
  return names;
}

}  // namespace

std::vector<std::string> SystemGroupNames(std::string_view settings_text) {
  constexpr std::string_view kDirective = "SystemGroup";
  std::vector<std::string> names;
  size_t start = 0;
  // With "<=" the text after the last line feed is read too, even when it is empty; start then
  // becomes size + 1 and the loop ends.
  while (start <= settings_text.size()) {
    size_t end = settings_text.find('\n', start);
    if (end == std::string_view::npos) end = settings_text.size();
    const std::string_view line = Significant(settings_text.substr(start, end - start));
    start = end + 1;
    // A blank must follow the directive, so a longer word that begins with it does not match. A
    // bare directive without a value is passed over too and leaves the names of an earlier line in
    // force.
    if (line.size() <= kDirective.size() || !IsBlank(line[kDirective.size()])) continue;
    if (!platform::TextEqualsIgnoringCase(line.substr(0, kDirective.size()), kDirective)) continue;
    // Assigned rather than appended, so that a later line replaces the names of an earlier one.
    names = SplitNames(line.substr(kDirective.size()));
  }
  return names;
}

AdministratorGroup FindAdministratorGroup(const AdministratorsSettings& settings) {
  const platform::Result<std::vector<uint8_t>> bytes =
      platform::ReadWholeFile(settings.cups_files_conf, kMaxSettingsFileSize);
  if (bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    for (const std::string& name : SystemGroupNames(text)) {
      // getgrnam returns storage that its next call may overwrite, so the gid is copied out before
      // another lookup. A name unknown to the system gives null and the search goes on: "root
      // lpadmin" passes over root for its gid 0 and ends at lpadmin.
      const group* found = getgrnam(name.c_str());
      if (found != nullptr && found->gr_gid != 0) return AdministratorGroup{name, found->gr_gid};
    }
  }
  const group* fallback = getgrnam(settings.default_group.c_str());
  return AdministratorGroup{settings.default_group,
                            fallback != nullptr ? std::optional<gid_t>(fallback->gr_gid) : std::nullopt};
}

bool InGroup(gid_t gid) {
  // Asked separately because POSIX leaves open whether getgroups lists the effective group.
  if (getegid() == gid) return true;
  const int count = getgroups(0, nullptr);
  // A count of 0 has to stop here: a second call with size 0 would only count again and fill
  // nothing.
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int listed = getgroups(count, groups.data());
  if (listed < 0) return false;
  // The second call may list fewer groups than the first counted; the unused zeros at the end
  // would otherwise match gid 0.
  groups.resize(static_cast<size_t>(listed));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

std::string UserName(uid_t uid) {
  // The entry is in storage shared between calls, so the name is returned as a string of its own.
  const passwd* entry = getpwuid(uid);
  return entry != nullptr ? std::string(entry->pw_name) : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry != nullptr ? std::string(entry->gr_name) : std::to_string(gid);
}

}  // namespace faxbook
