// A bundle found by identifier and its localized strings (bundleWithIdentifier:, localizedStringForKey:).
//
// A bundle is a directory "<name>.app" holding Contents/Info.plist and
// Contents/Resources/<lang>.lproj/Localizable.strings. It is found by identifier: the Info.plist's
// CFBundleIdentifier must equal the one asked for. The language is picked from LC_ALL, LC_MESSAGES
// or LANG ("ja_JP.UTF-8" tries ja_JP, then ja; "en.UTF-8" tries en), falling back to the
// development region (CFBundleDevelopmentRegion). Strings tables are property-list dictionaries of
// string to string, read with the platform plist reader.
#pragma once

#include <optional>
#include <string>

#include "platform/plist/plist_value.h"

namespace platform {

class Bundle {
 public:
  // The bundle at bundle_dir if its CFBundleIdentifier equals identifier, else nullopt. A language
  // whose strings table is missing or unreadable gives an empty table.
  static std::optional<Bundle> WithIdentifier(const std::string& bundle_dir, const std::string& identifier);

  // The translation of key in the default table (Localizable.strings) of the chosen language,
  // or value_if_missing when the table has none or holds something other than a string there (the
  // key itself, as callers pass it).
  std::string LocalizedString(const std::string& key, const std::string& value_if_missing) const;

  const std::string& directory() const { return directory_; }
  // The language directory chosen (for example "ja"), empty when none exists.
  const std::string& language() const { return language_; }

 private:
  std::string directory_;
  std::string language_;
  Dictionary table_;
};

}  // namespace platform
