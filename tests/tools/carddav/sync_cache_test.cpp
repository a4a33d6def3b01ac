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

TEST(SyncCacheTest, TheDirectoryFollowsXdgCacheHomeThenHome) {
  EXPECT_EQ(CacheDirectory("/x/cache", "/home/u").value_or(""), "/x/cache/faxbook");
  EXPECT_EQ(CacheDirectory("relative/cache", "/home/u").value_or(""), "/home/u/.cache/faxbook");
  EXPECT_EQ(CacheDirectory("", "/home/u/").value_or(""), "/home/u/.cache/faxbook");
  EXPECT_EQ(CacheDirectory(nullptr, "/home/u").value_or(""), "/home/u/.cache/faxbook");
  const platform::Result<std::string> none = CacheDirectory(nullptr, "relative");
  ASSERT_FALSE(none);
  EXPECT_NE(platform::Describe(none.error()).find("absolute"), std::string::npos)
      << platform::Describe(none.error());
}

TEST(SyncCacheTest, FileNamesHoldTheHostAndDifferByUrlAndUser) {
  const std::string name = CacheFileName({"https://dav.example.org/u/book/", "alice"});
  EXPECT_EQ(name.rfind("dav.example.org-", 0), 0u) << name;
  EXPECT_EQ(name.size(), std::string("dav.example.org-").size() + 16 + 6) << name;
  EXPECT_NE(name, CacheFileName({"https://dav.example.org/u/book/", "bob"}));
  EXPECT_NE(name, CacheFileName({"https://dav.example.org/u/other/", "alice"}));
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
    state_.cards["/u/book/a b.vcf"] =
        Card{"/u/book/a%20b.vcf", "\"e1\"", "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n"};
    state_.cards["/u/book/c.vcf"] =
        Card{"/u/book/c.vcf", "", std::string("BEGIN:VCARD\nFN:\x01\x7f\nEND:VCARD\n")};
  }
  std::string directory() const { return dir_.Path("cache/faxbook"); }
  std::string path() const { return directory() + "/" + CacheFileName(key_); }

  TempDir dir_;
  CacheKey key_{"https://dav.example.org/u/book/", "alice"};
  CollectionState state_;
};

// A state written is read back exactly, from a private file in a private directory.
TEST_F(SyncCacheFiles, WritesPrivatelyAndReadsBackExactly) {
  const platform::Status saved = SaveCollectionState(directory(), path(), key_, state_);
  ASSERT_TRUE(saved) << platform::Describe(saved.error());
  struct stat info {};
  ASSERT_EQ(stat(path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(directory().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(dir_.Path("cache").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  const platform::Result<std::optional<CollectionState>> loaded = LoadCollectionState(path(), key_);
  ASSERT_TRUE(loaded) << CacheFileErrorText(loaded.error());
  ASSERT_TRUE(*loaded);
  const CollectionState* read = &**loaded;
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
  ASSERT_TRUE(SaveCollectionState(directory(), path(), key_, state_));
  ASSERT_EQ(stat(directory().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// Files that are no cache of this collection: not read, and for all but a missing one or one of
// another URL, a warning.
TEST_F(SyncCacheFiles, DoesNotTrustFilesItCannotUse) {
  // No file, and the state of another user: no cache, and nothing to warn of.
  const platform::Result<std::optional<CollectionState>> missing = LoadCollectionState(path(), key_);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  ASSERT_TRUE(SaveCollectionState(directory(), path(), key_, state_));
  const platform::Result<std::optional<CollectionState>> other =
      LoadCollectionState(path(), CacheKey{key_.url, "bob"});
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);

  // Each file that cannot be used gives the warning that names its cause.
  const std::string written = ReadFile(path());
  const std::string link = directory() + "/link.plist";
  ASSERT_EQ(symlink(path().c_str(), link.c_str()), 0);
  const std::string not_a_dictionary = "<plist><array/></plist>";
  const struct {
    const char* what;
    std::string file;     // the file read
    std::string bytes;    // written to path() first, unless empty
    unsigned mode;        // of path()
    std::string message;  // what the warning must say
  } cases[] = {
      {"readable by others", path(), "", 0644,
       "the cache file " + path() + " can be read or written by other users (mode 0644); it is not used"},
      {"a symbolic link", link, "", 0600,
       "the cache file " + link + " is a symbolic link, which is not followed"},
      {"a directory", directory(), "", 0600,
       "the cache file " + directory() + " is not a regular file but a directory"},
      {"not a property list", path(), "garbage", 0600,
       "the cache file " + path() + " is not a property list: "},
      {"cut short", path(), written.substr(0, written.size() / 2), 0600,
       "the cache file " + path() + " is not a property list: "},
      {"not a dictionary", path(), not_a_dictionary, 0600,
       "the cache file " + path() + " is not a property-list dictionary"},
      {"another format", path(), "<plist><dict><key>Format</key><integer>2</integer></dict></plist>", 0600,
       "the cache file " + path() +
           " is not the state of a pull in format 1; it is not used, and every card is "
           "fetched again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.bytes.empty()) WriteFile(path(), c.bytes);
    ASSERT_EQ(chmod(path().c_str(), c.mode), 0);
    const platform::Result<std::optional<CollectionState>> read = LoadCollectionState(c.file, key_);
    ASSERT_FALSE(read);
    const std::string warning = CacheFileErrorText(read.error());
    EXPECT_NE(warning.find(c.message), std::string::npos) << warning;
  }
}

// A state the cache cannot hold is refused and the file before it stays.
TEST_F(SyncCacheFiles, AStateThatCannotBeWrittenLeavesTheOldFile) {
  ASSERT_TRUE(SaveCollectionState(directory(), path(), key_, state_));
  const std::string before = ReadFile(path());
  CollectionState bad = state_;
  bad.sync_token = std::string("tok\x01", 4);
  const platform::Status saved = SaveCollectionState(directory(), path(), key_, bad);
  ASSERT_FALSE(saved);
  EXPECT_EQ(platform::Describe(saved.error()),
            "the server's names or sync token hold characters a cache file cannot keep");
  EXPECT_EQ(ReadFile(path()), before);
}

// The file's cap holds at its value; a state past it (by its whole document, or by its cards'
// data alone) is refused as too large, and the file of the state before is removed, so that no
// later pull starts from it.
TEST_F(SyncCacheFiles, AStateTooLargeForItsFileLeavesNoFile) {
  ASSERT_TRUE(SaveCollectionState(directory(), path(), key_, state_));
  const std::string written = ReadFile(path());
  CollectionState grown = state_;
  grown.cards["/u/book/d.vcf"] = Card{"/u/book/d.vcf", "\"e4\"", std::string(3000, 'x')};
  struct Case {
    const char* what;
    CollectionState state;
    size_t cap;
    bool file_before;  // the state before was kept
    bool kept;
  };
  const Case cases[] = {
      {"the document at the cap", state_, written.size(), true, true},
      {"the document a byte past the cap", state_, written.size() - 1, true, false},
      {"the cards' data alone past the cap", grown, 2000, true, false},
      {"no file before it", grown, 2000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file_before) {
      ASSERT_TRUE(SaveCollectionState(directory(), path(), key_, state_));
    }
    const platform::Status saved = SaveCollectionState(directory(), path(), key_, c.state, {c.cap});
    if (c.kept) {
      ASSERT_TRUE(saved) << platform::Describe(saved.error());
      EXPECT_EQ(ReadFile(path()), written);
      continue;
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, platform::ErrorKind::kTooLarge);
    EXPECT_EQ(saved.error().path, path());
    EXPECT_EQ(platform::Describe(saved.error()),
              path() + " is larger than " + std::to_string(c.cap) + " bytes");
    EXPECT_NE(access(path().c_str(), F_OK), 0) << "the older state's file is still there";
  }
}

}  // namespace
}  // namespace carddav
