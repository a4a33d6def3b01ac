// The fixed paths of the installed system, each defined once here, with the build's FILTER_ROOT
// prefix in front (empty in an installed build). Nothing at run time changes them.
#pragma once

#include <string>

#include "build_settings.h"

namespace installed {

inline constexpr const char kFilterRoot[] = FILTER_ROOT_PREFIX;
inline constexpr const char kBundleIdentifier[] = FILTER_BUNDLE_IDENTIFIER;

// The two directories come from the build (cmake/FixedPaths.cmake), which stages and installs them.
inline constexpr const char kSyncDirectorySuffix[] = FILTER_CACHE_DIRECTORY;
inline constexpr const char kDataFileSuffix[] = FILTER_CACHE_DIRECTORY "/ABData.data";
inline constexpr const char kStateFileSuffix[] = FILTER_CACHE_DIRECTORY "/commandFilter.xml";
inline constexpr const char kBundleDirectorySuffix[] = FILTER_BUNDLE_DIRECTORY;
inline constexpr const char kLockFileSuffix[] =
    FILTER_BUNDLE_DIRECTORY "/Contents/Resources/commandFilterKey1.plist";
inline constexpr const char kSystemVersionFileSuffix[] = "/System/Library/CoreServices/SystemVersion.plist";

// The scheduler's own file settings (its SystemGroup names the administrators' groups), read where
// the scheduler keeps them: FILTER_ROOT does not apply.
inline constexpr const char kCupsFilesConfPath[] = FILTER_CUPS_FILES_CONF;
// The administrators' group when SystemGroup names none that the cache directory can belong to.
inline constexpr const char kDefaultAdministratorGroup[] = FILTER_ADMIN_GROUP_DEFAULT;
// The configuration file of 'faxbook update' under the installation's sysconfdir: FILTER_ROOT does
// not apply (--config names another).
inline constexpr const char kUpdateConfigPath[] = FILTER_UPDATE_CONFIG;

// The directory that holds the data file and the state file.
inline std::string SyncDirectoryPath() { return std::string(kFilterRoot) + kSyncDirectorySuffix; }
// The address-book data file written by the companion application.
inline std::string DataFilePath() { return std::string(kFilterRoot) + kDataFileSuffix; }
// The state file shared with the companion application.
inline std::string StateFilePath() { return std::string(kFilterRoot) + kStateFileSuffix; }
// The filter's own bundle directory.
inline std::string BundleDirectoryPath() { return std::string(kFilterRoot) + kBundleDirectorySuffix; }
// The lock file inside the bundle.
inline std::string LockFilePath() { return std::string(kFilterRoot) + kLockFileSuffix; }
// The host's system version file.
inline std::string SystemVersionFilePath() { return std::string(kFilterRoot) + kSystemVersionFileSuffix; }

}  // namespace installed
