// The frame of faxbook's end-to-end suites: the build's staged root, no data, state or update lock
// file at the start and end of every test, a private scheduler, and faxbook run as its client.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "installed/fixed_paths.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/staged_root.h"

namespace faxbook_test {

// A vCard 3.0 file of count people, each with a company, a title and a work fax: 220,000 of them
// make a payload document larger than the property-list reader takes.
inline std::string LongCards(int count) {
  std::string text;
  text.reserve(static_cast<size_t>(count) * 200);
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person" + n + ";Test;;;\r\nFN:Test Person" + n +
            "\r\nORG:The company of person " + n +
            " and partners\r\nTITLE:Head of the department of long titles\r\nTEL;TYPE=FAX,WORK:+1 555 01" +
            n + "\r\nEND:VCARD\r\n";
  }
  return text;
}

// The faxbook program of this build.
inline const std::string kFaxbook = std::string(TEST_BINARY_DIR) + "/faxbook";

class FaxbookSuite : public ::testing::Test {
 protected:
  using Env = std::map<std::string, std::optional<std::string>>;

  // Lays out the build's staged root (bundle, lock file, cache directory) once for the suite, as
  // the stage target does.
  static void SetUpTestSuite() {
    if (installed::kFilterRoot[0] != '\0') staged_ = testing_support::StageBuildRoot();
  }

  // Skips a build without a FILTER_ROOT (faxbook would work on the machine's real paths), else
  // removes the data and state files. A suite's own SetUp calls this first and returns when the
  // test was skipped or failed.
  void SetUp() override {
    if (installed::kFilterRoot[0] == '\0') {
      GTEST_SKIP() << "this build has no FILTER_ROOT: the tool would work on the machine's real paths";
    }
    ASSERT_TRUE(staged_) << "could not stage the build's root " << installed::kFilterRoot;
    ASSERT_EQ(access(kFaxbook.c_str(), X_OK), 0) << "build the faxbook target first: " << kFaxbook;
    RemoveBook();
  }

  void TearDown() override {
    if (installed::kFilterRoot[0] != '\0') RemoveBook();
  }

  // Runs faxbook with args as a client of the private scheduler (when it runs), with faxbook_env_
  // and then env added to (or, for nullopt, removed from) its environment.
  testing_support::ProcessResult Faxbook(const std::vector<std::string>& args, const Env& env = {}) {
    testing_support::ProcessOptions options;
    if (cupsd_.running()) options.env = cupsd_.ClientEnv();
    for (const auto& [name, value] : faxbook_env_) options.env[name] = value;
    for (const auto& [name, value] : env) options.env[name] = value;
    options.timeout_seconds = 120;
    return testing_support::RunProcess(kFaxbook, args, options);
  }

  // Runs faxbook and expects exit status 0.
  testing_support::ProcessResult FaxbookOk(const std::vector<std::string>& args) {
    testing_support::ProcessResult result = Faxbook(args);
    EXPECT_EQ(result.exit_status, 0) << "faxbook " << ::testing::PrintToString(args) << "\n"
                                     << result.out << result.err << cupsd_.ErrorLog();
    return result;
  }

  static inline bool staged_ = false;
  // Environment every run of faxbook in the test gets.
  Env faxbook_env_;
  testing_support::PrivateCupsd cupsd_;

 private:
  static void RemoveBook() {
    std::filesystem::remove(installed::StateFilePath());
    std::filesystem::remove(installed::DataFilePath());
    std::filesystem::remove(installed::SyncDirectoryPath() + "/faxbook-update.lock");
  }
};

}  // namespace faxbook_test
