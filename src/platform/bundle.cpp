// A bundle: found by identifier, its language picked from the environment, and the localized
// strings of that language's default table.
#include "platform/bundle.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "platform/ascii.h"
#include "platform/plist/plist_reader.h"

namespace platform {

namespace {

// Development region used when the Info.plist names none.
constexpr char kDefaultDevelopmentRegion[] = "en";
// Longest language name that is considered at all.
constexpr size_t kMaxLanguageLength = 64;

// Whether path names an existing directory.
bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether name can be a language directory's name: letters, digits, "_" and "-" only, so that a
// value from the environment can never reach outside the bundle's resources.
bool IsPlainLanguageName(const std::string& name) {
  if (name.empty() || name.size() > kMaxLanguageLength) return false;
  for (char c : name) {
    if (!IsAsciiAlnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

// The locale name that governs messages: the first of LC_ALL, LC_MESSAGES and LANG that is set
// and not empty; empty when none is.
std::string MessagesLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// Appends name, and then its language part alone when it names a region too ("ja_JP" adds
// "ja_JP" and "ja"; "pt-BR" adds "pt-BR", "pt_BR" and "pt"), to candidates.
void AddLanguageCandidates(const std::string& name, std::vector<std::string>& candidates) {
  if (!IsPlainLanguageName(name)) return;
  candidates.push_back(name);
  size_t separator = name.find_first_of("_-");
  if (separator == std::string::npos) return;
  std::string other_form = name;
  other_form[separator] = name[separator] == '_' ? '-' : '_';
  candidates.push_back(other_form);
  if (separator > 0) candidates.push_back(name.substr(0, separator));
}

// The languages to try, best first: those of the messages locale (without codeset or modifier;
// none for "C" and "POSIX"), then the development region.
std::vector<std::string> LanguageCandidates(const std::string& development_region) {
  std::vector<std::string> candidates;
  std::string locale = MessagesLocaleName();
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale != "C" && locale != "POSIX") AddLanguageCandidates(locale, candidates);
  AddLanguageCandidates(development_region, candidates);
  return candidates;
}

}  // namespace

// The Info.plist decides whether this is the bundle; the first candidate language with a
// Contents/Resources/<language>.lproj directory is chosen, and its table read once here.
std::optional<Bundle> Bundle::WithIdentifier(const std::string& bundle_dir, const std::string& identifier) {
  Result<Dictionary> info = ReadDictionaryFile(bundle_dir + "/Contents/Info.plist");
  if (!info) return std::nullopt;
  const Value* found_identifier = info->Find("CFBundleIdentifier");
  if (found_identifier == nullptr || found_identifier->AsString() == nullptr ||
      *found_identifier->AsString() != identifier) {
    return std::nullopt;
  }

  std::string development_region = kDefaultDevelopmentRegion;
  if (const Value* region = info->Find("CFBundleDevelopmentRegion");
      region != nullptr && region->AsString()) {
    development_region = *region->AsString();
  }

  Bundle bundle;
  bundle.directory_ = bundle_dir;
  const std::string resources = bundle_dir + "/Contents/Resources/";
  for (const std::string& candidate : LanguageCandidates(development_region)) {
    if (IsDirectory(resources + candidate + ".lproj")) {
      bundle.language_ = candidate;
      break;
    }
  }
  if (!bundle.language_.empty()) {
    Result<Dictionary> table =
        ReadDictionaryFile(resources + bundle.language_ + ".lproj/Localizable.strings");
    if (table) bundle.table_ = std::move(*table);
  }
  return bundle;
}

std::string Bundle::LocalizedString(const std::string& key, const std::string& value_if_missing) const {
  const Value* translation = table_.Find(key);
  if (translation == nullptr || translation->AsString() == nullptr) return value_if_missing;
  return *translation->AsString();
}

}  // namespace platform
