// Tests of the pull cache: where it lives, its file name, a state written and read back, and the
// files it does not trust.
#include "carddav/sync_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "support/temp_dir.h"

namespace carddav {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Pins down the path rules of the pull cache with plain string checks, then saves and loads real
// files under a temporary directory. The fixture supplies one key and one state, and its path is
// the directory plus CacheFileName of that key, so a save and a later load meet at the same file.
// A load gives an empty optional for a file it cannot use, with a warning text in the cases that
// deserve one; a refused save returns false and fills an error text. The later tests save a good
// state first and then alter its mode, bytes or key, so the order of their steps matters.
TEST(SyncCacheTest, TheDirectoryFollowsXdgCacheHomeThenHome) {
  std::string error;
  EXPECT_EQ(CacheDirectory("/x/cache", "/home/u", &error), "/x/cache/faxbook");
  // A relative cache path is passed over just like an empty or null one, not reported as an error.
  EXPECT_EQ(CacheDirectory("relative/cache", "/home/u", &error), "/home/u/.cache/faxbook");
  EXPECT_EQ(CacheDirectory("", "/home/u/", &error), "/home/u/.cache/faxbook");
  EXPECT_EQ(CacheDirectory(nullptr, "/home/u", &error), "/home/u/.cache/faxbook");
  // Here no fallback is left: home itself is relative, so there is no result and the error must
  // say why.
  EXPECT_FALSE(CacheDirectory(nullptr, "relative", &error));
  EXPECT_NE(error.find("absolute"), std::string::npos) << error;
}

TEST(SyncCacheTest, FileNamesHoldTheHostAndDifferByUrlAndUser) {
  const std::string name = CacheFileName({"https://dav.example.org/u/book/", "alice"});
  EXPECT_EQ(name.rfind("dav.example.org-", 0), 0u) << name;
  // The host and its dash take 16 characters, the hex digits 16 and ".plist" 6, so the whole name
  // is 38 long.
  EXPECT_EQ(name.size(), std::string("dav.example.org-").size() + 16 + 6) << name;
  EXPECT_NE(name, CacheFileName({"https://dav.example.org/u/book/", "bob"}));
  EXPECT_NE(name, CacheFileName({"https://dav.example.org/u/other/", "alice"}));
  // Brackets, an encoded slash and a missing host must still end up as one plain file name.
  for (const char* url : {"https://[::1]:8443/b/", "https://d%2F..%2F/x", "https:///"}) {
    EXPECT_TRUE(
        std::regex_match(CacheFileName({url, ""}), std::regex(R"([A-Za-z0-9._-]+-[0-9a-f]{16}\.plist)")))
        << url << ": " << CacheFileName({url, ""});
  }
}

class SyncCacheFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.sync_token = "http://radicale.org/ns/sync/1 & <2>";
    // The map key holds the decoded path while href keeps its %20, so both must survive
    // separately. The CRLF line ends matter too: an XML parser turns raw ones into a single LF.
    state_.cards["/u/book/a b.vcf"] =
        Card{"/u/book/a%20b.vcf", "\"e1\"", "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n"};
    // An empty etag is valid. Byte 0x01 may not stand in XML 1.0 text, yet card data holding it
    // has to come back.
    state_.cards["/u/book/c.vcf"] =
        Card{"/u/book/c.vcf", "", std::string("BEGIN:VCARD\nFN:\x01\x7f\nEND:VCARD\n")};
  }
  // Two levels that the fixture does not create, so the save has to make both.
  std::string directory() const { return dir_.Path("cache/faxbook"); }
  std::string path() const { return directory() + "/" + CacheFileName(key_); }

  TempDir dir_;
  CacheKey key_{"https://dav.example.org/u/book/", "alice"};
  CollectionState state_;
};

// A state written is read back exactly, from a private file in a private directory.
TEST_F(SyncCacheFiles, WritesPrivatelyAndReadsBackExactly) {
  std::string error;
  ASSERT_TRUE(SaveCollectionState(directory(), path(), key_, state_, &error)) << error;
  struct stat info {};
  ASSERT_EQ(stat(path().c_str(), &info), 0);
  // The mask 07777 also covers the setuid, setgid and sticky bits, so a stray one fails the check.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(directory().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(dir_.Path("cache").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  std::string warning;
  const std::optional<CollectionState> read = LoadCollectionState(path(), key_, &warning);
  ASSERT_TRUE(read) << warning;
  EXPECT_TRUE(warning.empty());
  EXPECT_EQ(read->sync_token, state_.sync_token);
  ASSERT_EQ(read->cards.size(), 2u);
  for (const auto& [key, card] : state_.cards) {
    ASSERT_EQ(read->cards.count(key), 1u) << key;
    EXPECT_EQ(read->cards.at(key).href, card.href);
    EXPECT_EQ(read->cards.at(key).etag, card.etag);
    EXPECT_EQ(read->cards.at(key).data, card.data);
  }
  // A directory of this user that others could enter is made private.
  ASSERT_EQ(chmod(directory().c_str(), 0755), 0);
  ASSERT_TRUE(SaveCollectionState(directory(), path(), key_, state_, &error)) << error;
  ASSERT_EQ(stat(directory().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// Files that are no cache of this collection: not read, and for all but a missing one or one of
// another URL, a warning.
TEST_F(SyncCacheFiles, DoesNotTrustFilesItCannotUse) {
  std::string error;
  std::string warning;
  EXPECT_FALSE(LoadCollectionState(path(), key_, &warning));
  EXPECT_TRUE(warning.empty());

  ASSERT_TRUE(SaveCollectionState(directory(), path(), key_, state_, &error)) << error;
  // The path is still the one made for alice, so only the key stored inside the file can give the
  // mismatch away.
  EXPECT_FALSE(LoadCollectionState(path(), CacheKey{key_.url, "bob"}, &warning));
  EXPECT_TRUE(warning.empty()) << warning;

  const std::string written = ReadFile(path());
  ASSERT_EQ(chmod(path().c_str(), 0644), 0);
  EXPECT_FALSE(LoadCollectionState(path(), key_, &warning));
  EXPECT_NE(warning.find("not private"), std::string::npos) << warning;

  const std::string link = directory() + "/link.plist";
  // The mode goes back to 0600 first, so that the refusal below comes from the link and not from
  // the permissions of its target.
  ASSERT_EQ(chmod(path().c_str(), 0600), 0);
  ASSERT_EQ(symlink(path().c_str(), link.c_str()), 0);
  warning.clear();
  EXPECT_FALSE(LoadCollectionState(link, key_, &warning));
  EXPECT_FALSE(warning.empty());

  for (const std::string& bytes :
       {std::string("garbage"), written.substr(0, written.size() / 2),
        std::string("<plist><dict><key>Format</key><integer>2</integer></dict></plist>")}) {
    WriteFile(path(), bytes);
    // Without a private mode the load would stop at the permission check and never reach the
    // bytes.
    ASSERT_EQ(chmod(path().c_str(), 0600), 0);
    warning.clear();
    EXPECT_FALSE(LoadCollectionState(path(), key_, &warning));
    EXPECT_NE(warning.find("cannot be read"), std::string::npos) << warning;
  }
}

// A state the cache cannot hold is refused and the file before it stays.
TEST_F(SyncCacheFiles, AStateThatCannotBeWrittenLeavesTheOldFile) {
  std::string error;
  ASSERT_TRUE(SaveCollectionState(directory(), path(), key_, state_, &error)) << error;
  const std::string before = ReadFile(path());
  CollectionState bad = state_;
  // Only the token differs from the good state, ending in a control byte that is counted in the
  // length of 4.
  bad.sync_token = std::string("tok\x01", 4);
  EXPECT_FALSE(SaveCollectionState(directory(), path(), key_, bad, &error));
  EXPECT_NE(error.find("cannot keep"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(path()), before);
}

}  // namespace
}  // namespace carddav
