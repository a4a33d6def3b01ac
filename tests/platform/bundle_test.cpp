// Tests of the bundle: lookup by identifier, the language picked from the environment, and the
// localized strings, on real bundle directories; also checks the project's own strings tables.
#include "platform/bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "installed/fixed_paths.h"
#include "platform/plist/plist_reader.h"
#include "support/process.h"
#include "support/python.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::MakeDirectories;
using testing_support::TempDir;
using testing_support::WriteFile;

// Builds real bundle directories in a temporary directory, sets the locale variables and checks
// which bundle, language and text a lookup gives. The fixture writes an Info.plist and a directory
// per language; many tables hold the single key Which with the language's own name as its value,
// so the text that comes back shows which table was read. Tests that depend on the language set
// the variables before the lookup and look the bundle up anew after each change. The last test
// puts the project's own Info.plist and tables through the same lookup.
constexpr char kIdentifier[] = "com.example.test.filter";

// An XML property-list dictionary of string values, in the order given.
std::string XmlStringDictionary(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  // Keys and values go in as they are, without XML escaping, so callers must pass text free of &
  // and <.
  for (const auto& [key, value] : entries)
    xml += "\t<key>" + key + "</key>\n\t<string>" + value + "</string>\n";
  return xml + "</dict>\n</plist>\n";
}

// Sets or removes the three locale variables for one test and puts the old values back after it.
class LocaleEnvironment {
 public:
  // Saves the current values.
  LocaleEnvironment() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // An unset variable is kept as nullopt, apart from one set to an empty string, so that the
      // destructor removes it again. The text is copied because a later setenv may invalidate the
      // pointer getenv returned.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  // Puts the saved values back.
  ~LocaleEnvironment() {
    // As part of the fixture this runs even when an ASSERT ends a test early, so no locale leaks
    // into the next test of the process.
    for (const auto& [name, value] : saved_) Put(name, value);
  }
  // Sets LC_ALL, LC_MESSAGES and LANG; nullopt removes one.
  void Set(std::optional<std::string> lc_all, std::optional<std::string> lc_messages,
           std::optional<std::string> lang) {
    // All three are written on each call, so nothing of an earlier case or of the machine's own
    // locale stays behind.
    Put("LC_ALL", lc_all);
    Put("LC_MESSAGES", lc_messages);
    Put("LANG", lang);
  }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  // Sets name to value, or removes it for nullopt.
  static void Put(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      // The 1 overwrites an existing value; with 0 a variable that is already set would keep its
      // old one. An empty string is set as such, which is a different case from removing the
      // variable.
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// GoogleTest makes a new fixture object for each test, so tests can reuse a name such as
// Filter.app without meeting each other's files.
class BundleTest : public ::testing::Test {
 protected:
  // A bundle with the given Info.plist text and one strings table per language (a language with
  // an empty table text gets the directory only).
  std::string MakeBundle(const std::string& name, const std::string& info_plist,
                         const std::map<std::string, std::string>& tables) {
    std::string bundle = dir_.Path(name);
    WriteFile(bundle + "/Contents/Info.plist", info_plist);
    for (const auto& [language, table] : tables) {
      std::string lproj = bundle + "/Contents/Resources/" + language + ".lproj";
      MakeDirectories(lproj);
      // Empty text leaves out the file altogether rather than writing an empty one, so a test can
      // check a missing table or write its own there.
      if (!table.empty()) WriteFile(lproj + "/Localizable.strings", table);
    }
    return bundle;
  }

  // The Info.plist of a bundle with kIdentifier and, when given, a development region.
  static std::string Info(std::optional<std::string> region = std::nullopt) {
    std::vector<std::pair<std::string, std::string>> entries = {{"CFBundleIdentifier", kIdentifier},
                                                                {"CFBundleName", "commandFilter"}};
    // Without a region the key is absent from the dictionary, not present with an empty value.
    if (region) entries.emplace_back("CFBundleDevelopmentRegion", *region);
    return XmlStringDictionary(entries);
  }

  // A table whose one entry tells which language it belongs to.
  static std::string Table(const std::string& language) { return XmlStringDictionary({{"Which", language}}); }

  TempDir dir_;
  // Saves the variables before the test body runs and restores them after it, so a test may call
  // Set as often as it likes.
  LocaleEnvironment environment_;
};

TEST_F(BundleTest, FoundOnlyByItsOwnIdentifier) {
  std::string bundle = MakeBundle("Filter.app", Info("en"), {{"en", Table("en")}});
  EXPECT_TRUE(Bundle::WithIdentifier(bundle, kIdentifier).has_value());
  EXPECT_EQ(Bundle::WithIdentifier(bundle, "com.example.other"), std::nullopt);
  // Identifiers are compared with regard to case, and the empty one below matches nothing.
  EXPECT_EQ(Bundle::WithIdentifier(bundle, "COM.EXAMPLE.TEST.FILTER"), std::nullopt);
  EXPECT_EQ(Bundle::WithIdentifier(bundle, ""), std::nullopt);
  EXPECT_EQ(Bundle::WithIdentifier(dir_.Path("Missing.app"), kIdentifier), std::nullopt);

  std::string no_identifier = MakeBundle("NoId.app", XmlStringDictionary({{"CFBundleName", "x"}}), {});
  EXPECT_EQ(Bundle::WithIdentifier(no_identifier, kIdentifier), std::nullopt);

  // The key is present but holds an integer, which counts as having no identifier.
  std::string wrong_kind = MakeBundle("Kind.app",
                                      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                      "<key>CFBundleIdentifier</key><integer>7</integer></dict></plist>",
                                      {});
  EXPECT_EQ(Bundle::WithIdentifier(wrong_kind, kIdentifier), std::nullopt);

  // The right identifier stands in this text, but not in a property list, so a lookup that merely
  // searched the file for it would wrongly succeed.
  std::string not_plist = MakeBundle("Broken.app", "CFBundleIdentifier = com.example.test.filter", {});
  EXPECT_EQ(Bundle::WithIdentifier(not_plist, kIdentifier), std::nullopt);
}

TEST_F(BundleTest, PicksTheLanguageOfTheMessagesLocale) {
  // The set covers each shape of match: ja with and without a region, de only without one, and
  // pt_BR only with one.
  std::string bundle = MakeBundle("Filter.app", Info("en"),
                                  {{"en", Table("en")},
                                   {"ja", Table("ja")},
                                   {"ja_JP", Table("ja_JP")},
                                   {"de", Table("de")},
                                   {"pt_BR", Table("pt_BR")}});
  // A directory beside the resources that a crafted locale name could point at.
  MakeDirectories(bundle + "/Contents/outside.lproj");
  using Opt = std::optional<std::string>;
  // In the first three members nullopt means unset and "" means set but empty. An empty
  // LC_MESSAGES is passed over, so LANG=de_DE.UTF-8 gives de, whereas LC_ALL=C is a real choice
  // and ends the search.
  struct Case {
    Opt lc_all, lc_messages, lang;
    std::string expected;
  };
  // The charset and modifier are ignored, then the full name is tried before the bare language:
  // ja_XX.UTF-8 finds no ja_XX and gives ja. pt-BR matches pt_BR, but pt_PT does not settle for
  // that sibling and falls to the region en. Seen from Resources, both names with dots lead to the
  // existing outside.lproj, so en there shows that the name itself was refused, not that a
  // directory was missing.
  const Case cases[] = {
      {{}, {}, "en.UTF-8", "en"},  // what the scheduler sets
      {{}, {}, "ja_JP.UTF-8", "ja_JP"},
      {{}, {}, "ja_XX.UTF-8", "ja"},
      {{}, {}, "ja.UTF-8", "ja"},
      {{}, {}, "de_DE.ISO-8859-15@euro", "de"},
      {{}, {}, "de_AT", "de"},
      {{}, {}, "pt-BR", "pt_BR"},
      {{}, {}, "pt_PT.UTF-8", "en"},
      {{}, {}, "xx_YY.UTF-8", "en"},
      {{}, {}, "C", "en"},
      {{}, {}, "C.UTF-8", "en"},
      {{}, {}, "POSIX", "en"},
      {{}, {}, "", "en"},
      {{}, {}, {}, "en"},
      {{}, {}, "../outside", "en"},
      {{}, {}, "../../Contents/outside", "en"},
      {{}, "ja_JP.UTF-8", "de_DE.UTF-8", "ja_JP"},
      {{}, "", "de_DE.UTF-8", "de"},
      {"de_DE.UTF-8", "ja_JP.UTF-8", "en.UTF-8", "de"},
      {"C", {}, "ja_JP.UTF-8", "en"},  // LC_ALL overrides LANG, even when it names no language
  };
  for (const Case& c : cases) {
    environment_.Set(c.lc_all, c.lc_messages, c.lang);
    std::optional<Bundle> found = Bundle::WithIdentifier(bundle, kIdentifier);
    ASSERT_TRUE(found.has_value());
    std::string description = "LC_ALL=" + c.lc_all.value_or("(unset)") +
                              " LC_MESSAGES=" + c.lc_messages.value_or("(unset)") +
                              " LANG=" + c.lang.value_or("(unset)");
    EXPECT_EQ(found->language(), c.expected) << description;
    // The language's name alone could be right while another table was read; the text proves the
    // table. The fallback Which equals no expected language, so a missing table fails too.
    EXPECT_EQ(found->LocalizedString("Which", "Which"), c.expected) << description;
  }
}

TEST_F(BundleTest, FallsBackToTheDevelopmentRegion) {
  // None of the three bundles below has a French directory, so each result comes from the
  // fallback.
  environment_.Set({}, {}, "fr_FR.UTF-8");
  // English is there as well, so de shows that the region goes before en.
  std::string german = MakeBundle("German.app", Info("de"), {{"en", Table("en")}, {"de", Table("de")}});
  EXPECT_EQ(Bundle::WithIdentifier(german, kIdentifier)->language(), "de");

  // With no region named, en is taken although de is also present.
  std::string unnamed = MakeBundle("Unnamed.app", Info(), {{"en", Table("en")}, {"de", Table("de")}});
  EXPECT_EQ(Bundle::WithIdentifier(unnamed, kIdentifier)->language(), "en");

  // No language directory fits: the bundle is still found and every key gives itself.
  std::string bare = MakeBundle("Bare.app", Info("en"), {{"ko", Table("ko")}});
  std::optional<Bundle> found = Bundle::WithIdentifier(bare, kIdentifier);
  ASSERT_TRUE(found.has_value());
  // The empty name means that no language was chosen; ko is not taken just for being the only one
  // there.
  EXPECT_EQ(found->language(), "");
  EXPECT_EQ(found->LocalizedString("Which", "Which"), "Which");
}

TEST_F(BundleTest, UntranslatedKeysGiveTheKey) {
  environment_.Set({}, {}, "en.UTF-8");
  std::string bundle = MakeBundle("Filter.app", Info("en"),
                                  {{"en",
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                                    "<key>Str_FaxContacts</key><string>Contacts</string>"
                                    "<key>Str_Number</key><integer>5</integer>"
                                    "<key>Str_Empty</key><string></string>"
                                    "</dict></plist>"},
                                   {"fr", ""}});
  std::optional<Bundle> found = Bundle::WithIdentifier(bundle, kIdentifier);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->directory(), bundle);
  EXPECT_EQ(found->LocalizedString("Str_FaxContacts", "Str_FaxContacts"), "Contacts");
  EXPECT_EQ(found->LocalizedString("Str_Missing", "Str_Missing"), "Str_Missing");
  // A value that is not a string counts as missing, so the second argument comes back.
  EXPECT_EQ(found->LocalizedString("Str_Number", "Str_Number"), "Str_Number");
  // An empty string is a translation like any other and does not give way to the key.
  EXPECT_EQ(found->LocalizedString("Str_Empty", "Str_Empty"), "");
  EXPECT_EQ(found->LocalizedString("str_faxcontacts", "str_faxcontacts"), "str_faxcontacts");

  // A language directory without a table: every key gives itself.
  environment_.Set({}, {}, "fr_FR.UTF-8");
  found = Bundle::WithIdentifier(bundle, kIdentifier);
  ASSERT_TRUE(found.has_value());
  // The directory alone is enough for fr to be chosen. Its missing texts are not borrowed from en,
  // or the next check would give Contacts.
  EXPECT_EQ(found->language(), "fr");
  EXPECT_EQ(found->LocalizedString("Str_FaxContacts", "Str_FaxContacts"), "Str_FaxContacts");
}

TEST_F(BundleTest, ReadsBinaryTables) {
  environment_.Set({}, {}, "ja_JP.UTF-8");
  std::string bundle = MakeBundle("Filter.app", Info("en"), {{"en", Table("en")}, {"ja", ""}});
  std::string table = bundle + "/Contents/Resources/ja.lproj/Localizable.strings";
  testing_support::ProcessResult python = testing_support::RunPlistOracle(
      "write", {table, "binary", "{'Str_FaxContacts': '\\u9023\\u7d61\\u5148'}"});
  ASSERT_EQ(python.exit_status, 0) << python.err;
  std::optional<Bundle> found = Bundle::WithIdentifier(bundle, kIdentifier);
  ASSERT_TRUE(found.has_value());
  // These are the same characters in UTF-8: U+9023 is e9 80 a3, U+7D61 is e7 b5 a1 and U+5148 is
  // e5 85 88.
  EXPECT_EQ(found->LocalizedString("Str_FaxContacts", "Str_FaxContacts"),
            "\xe9\x80\xa3\xe7\xb5\xa1\xe5\x85\x88");
}

// The project's own bundle: its Info.plist carries the build's identifier, and every strings
// table holds the three texts of the status line as one-line strings, the sentence with "%@".
TEST_F(BundleTest, ProjectBundleHasEveryText) {
  std::string bundle = dir_.Path("commandFilter.app");
  // copy_file creates no directories, so Contents must exist before the Info.plist is copied.
  std::filesystem::create_directories(bundle + "/Contents/Resources");
  std::filesystem::copy_file(std::string(TEST_BINARY_DIR) + "/bundle/Info.plist",
                             bundle + "/Contents/Info.plist");
  std::vector<std::string> languages;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TEST_SOURCE_DIR) + "/resources")) {
    if (entry.path().extension() != ".lproj") continue;
    languages.push_back(entry.path().stem().string());
    // Without the recursive option this copies the files directly inside the language directory,
    // which is where the table lies.
    std::filesystem::copy(entry.path(), bundle + "/Contents/Resources/" + entry.path().filename().string());
  }
  // Keeps the loop over the languages from passing with nothing to check when no tables are found.
  ASSERT_GE(languages.size(), 4u);
  for (const char* needed : {"en", "ja", "de", "fr"}) {
    EXPECT_NE(std::find(languages.begin(), languages.end(), needed), languages.end()) << needed;
  }

  for (const std::string& language : languages) {
    environment_.Set({}, {}, language + ".UTF-8");
    std::optional<Bundle> found = Bundle::WithIdentifier(bundle, installed::kBundleIdentifier);
    ASSERT_TRUE(found.has_value());
    // Stops here on a mismatch, as the texts of a fallback language would otherwise be checked
    // under the wrong name.
    ASSERT_EQ(found->language(), language);
    for (const char* key : {"Str_FaxSyncContacts_Sync", "Str_FaxAddressBook", "Str_FaxContacts"}) {
      // The key serves as its own fallback, so a text equal to the key means the table lacks it.
      std::string text = found->LocalizedString(key, key);
      EXPECT_NE(text, key) << language << " lacks " << key;
      EXPECT_FALSE(text.empty()) << language << " " << key;
      // Refuses control bytes such as newline (0x0A) and tab (0x09), while the bytes of UTF-8
      // sequences, 0x80 and above, pass.
      for (char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << language << " " << key;
      // Wrapped in a string so that the characters are compared and not the pointers.
      if (std::string(key) == "Str_FaxSyncContacts_Sync") {
        EXPECT_NE(text.find("%@"), std::string::npos) << language;
      } else {
        EXPECT_EQ(text.find('%'), std::string::npos) << language << " " << key;
      }
    }
  }
  environment_.Set({}, {}, "en.UTF-8");
  // The fallback is empty here, so only a text really read from the English table can match.
  EXPECT_EQ(
      Bundle::WithIdentifier(bundle, installed::kBundleIdentifier)->LocalizedString("Str_FaxContacts", ""),
      "Contacts");
}

}  // namespace
}  // namespace platform
