// Tests of the administrators' group: the SystemGroup line read as the scheduler reads it, the group
// chosen from it, and the process's own groups.
#include "faxbook/administrators.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using faxbook::AdministratorGroup;
using faxbook::AdministratorsSettings;
using faxbook::FindAdministratorGroup;
using faxbook::SystemGroupNames;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(SystemGroupNames, TakesTheLastLineItsNamesAndNothingOfComments) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"", {}},
      {"LogLevel warn\n", {}},
      {"SystemGroup lpadmin\n", {"lpadmin"}},
      {"SystemGroup root lpadmin", {"root", "lpadmin"}},
      {"  systemgroup\tsys,root  wheel\r\n", {"sys", "root", "wheel"}},
      {"SYSTEMGROUP \"print admins\" 'ops'\n", {"print admins", "ops"}},
      {"SystemGroup first\nSystemGroup second third\n", {"second", "third"}},
      {"SystemGroup kept\n#SystemGroup commented\n# SystemGroup also\n", {"kept"}},
      {"SystemGroup lpadmin # and a remark\n", {"lpadmin"}},
      {"SystemGroupX other\nSystemGroup\nSystemGroup, ,\n", {}},
      {"SystemGroupLeft lpadmin\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SystemGroupNames(c.text), c.names);
  }
}

// Writes text as a settings file and finds the group by it, with default the default group.
AdministratorGroup GroupFor(const TempDir& dir, const std::string& text, const std::string& fallback) {
  const std::string path = dir.Path("cups-files.conf");
  WriteFile(path, text);
  AdministratorsSettings settings;
  settings.cups_files_conf = path;
  settings.default_group = fallback;
  return FindAdministratorGroup(settings);
}

// Groups every Debian system has: root (gid 0), daemon and bin.
TEST(FindAdministratorGroup, TakesTheFirstGroupThatExistsOtherThanRootsElseTheDefault) {
  // getgrnam answers in one static buffer: each number is taken before the next call.
  const group* daemon = getgrnam("daemon");
  ASSERT_NE(daemon, nullptr);
  const gid_t daemon_gid = daemon->gr_gid;
  const group* bin = getgrnam("bin");
  ASSERT_NE(bin, nullptr);
  const gid_t bin_gid = bin->gr_gid;
  const TempDir dir;
  struct Case {
    const char* text;
    const char* fallback;
    std::string name;
    std::optional<gid_t> gid;
  };
  const Case cases[] = {
      // Debian's own line: root needs no group, so the book's group is the next one.
      {"SystemGroup root daemon\n", "bin", "daemon", daemon_gid},
      {"SystemGroup no-such-group-cf bin daemon\n", "daemon", "bin", bin_gid},
      {"SystemGroup root\n", "daemon", "daemon", daemon_gid},
      {"SystemGroup no-such-group-cf\n", "bin", "bin", bin_gid},
      {"LogLevel warn\n", "daemon", "daemon", daemon_gid},
      {"SystemGroup daemon\n", "no-such-default-cf", "daemon", daemon_gid},
      {"SystemGroup root\n", "no-such-default-cf", "no-such-default-cf", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const AdministratorGroup found = GroupFor(dir, c.text, c.fallback);
    EXPECT_EQ(found.name, c.name);
    EXPECT_EQ(found.gid, c.gid);
  }

  // No settings file at all counts as one without SystemGroup.
  AdministratorsSettings missing;
  missing.cups_files_conf = dir.Path("absent.conf");
  missing.default_group = "daemon";
  EXPECT_EQ(FindAdministratorGroup(missing).name, "daemon");
}

TEST(InGroup, KnowsTheEffectiveAndSupplementaryGroupsOnly) {
  EXPECT_TRUE(faxbook::InGroup(getegid()));
  const int count = getgroups(0, nullptr);
  ASSERT_GE(count, 0);
  std::vector<gid_t> groups(static_cast<size_t>(count));
  ASSERT_EQ(getgroups(count, groups.data()), count);
  for (const gid_t gid : groups) EXPECT_TRUE(faxbook::InGroup(gid)) << gid;
  // A group number no process here has.
  gid_t outside = 64999;
  while (outside == getegid() || std::find(groups.begin(), groups.end(), outside) != groups.end()) ++outside;
  EXPECT_FALSE(faxbook::InGroup(outside));
}

}  // namespace
