// Tests of "faxbook pull" (PullBook, in this process) against a real CardDAV server (radicale on
// loopback) when the pull's state is too large for its cache file: the book is still handed on,
// one warning says the cache is not kept, no cache file is left, and the next pull fetches every
// card. The cache's cap is lowered through PullSettings; the book goes to a sink of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "faxbook/book_sources.h"
#include "support/radicale_server.h"
#include "support/temp_dir.h"

namespace faxbook {
namespace {

using testing_support::RadicaleServer;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "Tr0ub4dor&3-horse";
constexpr char kBook[] = "/alice/book/";

std::string FaxCard(const std::string& uid, const std::string& fax) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nN:" + uid + ";;;;\r\nFN:" + uid +
         "\r\nTEL;TYPE=FAX:" + fax + "\r\nEND:VCARD\r\n";
}

// XDG_CACHE_HOME set to a directory of the test for as long as it lives, then as it was.
class CacheHome {
 public:
  explicit CacheHome(const std::string& directory) {
    if (const char* was = getenv("XDG_CACHE_HOME")) was_ = was;
    setenv("XDG_CACHE_HOME", directory.c_str(), 1);
  }
  ~CacheHome() {
    if (was_) {
      setenv("XDG_CACHE_HOME", was_->c_str(), 1);
    } else {
      unsetenv("XDG_CACHE_HOME");
    }
  }
  CacheHome(const CacheHome&) = delete;
  CacheHome& operator=(const CacheHome&) = delete;

 private:
  std::optional<std::string> was_;
};

// What one pull gave: its status, the entries the sink got (-1: the sink was not called), and
// what it printed.
struct Pulled {
  int status = -1;
  int64_t entries = -1;
  std::string out;
  std::string err;
};

class PullCacheCap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(kUser, kPassword));
    ASSERT_TRUE(server_.MakeAddressBook(kBook, "Fax contacts")) << server_.Log();
    for (int i = 0; i < 3; ++i) {
      const std::string uid = "c" + std::to_string(i);
      ASSERT_TRUE(server_.PutCard(kBook + uid + ".vcf", FaxCard(uid, "+1 555 010" + std::to_string(i))));
    }
    password_file_ = files_.Path("password");
    WriteFile(password_file_, std::string(kPassword) + "\n");
    ASSERT_EQ(chmod(password_file_.c_str(), 0600), 0);
  }

  Pulled Pull(const PullSettings& settings) {
    const std::vector<std::string> args = {server_.BaseUrl() + kBook, "--user", kUser, "--password-file",
                                           password_file_};
    Pulled pulled;
    const BookSink sink = [&pulled](const std::string&, const tools::BookEntries& book, const BookSettings&) {
      pulled.entries = book.entries;
      return tools::kExitOk;
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    pulled.status = PullBook(args, sink, settings);
    pulled.out = testing::internal::GetCapturedStdout();
    pulled.err = testing::internal::GetCapturedStderr();
    return pulled;
  }

  // The cache files the pulls left.
  std::vector<std::string> CacheFiles() const {
    return testing_support::FilesIn(files_.Path("cache") + "/faxbook");
  }

  TempDir files_;
  RadicaleServer server_;
  std::string password_file_;
};

TEST_F(PullCacheCap, AStateTooLargeForTheCacheStillGivesTheBookAndLeavesNoCache) {
  const CacheHome home(files_.Path("cache"));
  const Pulled first = Pull({});
  ASSERT_EQ(first.status, tools::kExitOk) << first.out << first.err;
  EXPECT_EQ(first.entries, 3);
  EXPECT_EQ(first.err, "");
  ASSERT_EQ(CacheFiles().size(), 1u);

  // A card added; the pull by the kept state fetches that one, and its state of four cards is
  // past a cache file of 1000 bytes.
  ASSERT_TRUE(server_.PutCard(std::string(kBook) + "c3.vcf", FaxCard("c3", "+1 555 0103")));
  const Pulled capped = Pull({.cache = {.max_file_bytes = 1000}});
  ASSERT_EQ(capped.status, tools::kExitOk) << capped.out << capped.err;
  EXPECT_EQ(capped.entries, 4);
  EXPECT_NE(capped.out.find(": 4 cards; 1 fetched, 0 removed, 3 unchanged"), std::string::npos) << capped.out;
  EXPECT_EQ(capped.err,
            "faxbook: warning: the pull cache of 4 cards would be larger than 1000 bytes; it is not kept, so "
            "the next pull fetches every card again\n");
  EXPECT_TRUE(CacheFiles().empty());

  // As said: the next pull starts from nothing.
  const Pulled next = Pull({});
  ASSERT_EQ(next.status, tools::kExitOk) << next.out << next.err;
  EXPECT_EQ(next.entries, 4);
  EXPECT_NE(next.out.find(": 4 cards; 4 fetched, 0 removed, 0 unchanged"), std::string::npos) << next.out;
  EXPECT_EQ(CacheFiles().size(), 1u);
}

}  // namespace
}  // namespace faxbook
