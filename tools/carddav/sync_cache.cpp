// The pull cache: its directory, its file name, and its property list read and written.
#include "carddav/sync_cache.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "book/data_file_writer.h"
#include "platform/file_contents.h"
#include "platform/file_descriptor.h"
#include "platform/plist/plist_reader.h"
#include "platform/plist/plist_writer.h"

namespace carddav {
namespace {

bool Fail(std::string* error, const std::string& reason) {
  if (error != nullptr) *error = reason;
  return false;
}

std::string ErrnoText() { return std::strerror(errno); }

// FNV-1a, 64 bits: names a file, needs no secrecy; the file itself says which URL it is for.
uint64_t Hash64(const std::string& text) {
  uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

const std::string* StringAt(const platform::Dictionary& dictionary, const char* key) {
  const platform::Value* value = dictionary.Find(key);
  return value != nullptr ? value->AsString() : nullptr;
}

// Makes directory path with mode 0700 (its parents too); an existing one of this user is
// tightened to 0700, one of another user refused.
bool MakePrivateDirectory(const std::string& path, std::string* error) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string parent = path.substr(0, slash);
    if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
      return Fail(error, "cannot make the directory " + parent + ": " + ErrnoText());
    }
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Fail(error, "cannot make the directory " + path + ": " + ErrnoText());
  }
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return Fail(error, "cannot reach " + path + ": " + ErrnoText());
  if (!S_ISDIR(info.st_mode)) return Fail(error, path + " is not a directory");
  if (info.st_uid != geteuid()) return Fail(error, path + " belongs to another user");
  if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
    return Fail(error, "cannot make " + path + " private (mode 0700): " + ErrnoText());
  }
  return true;
}

}  // namespace

std::optional<std::string> CacheDirectory(const char* xdg_cache_home, const char* home, std::string* error) {
  if (xdg_cache_home != nullptr && xdg_cache_home[0] == '/') return std::string(xdg_cache_home) + "/faxbook";
  std::string base = home != nullptr ? home : "";
  if (base.empty()) {
    const passwd* entry = getpwuid(geteuid());
    if (entry != nullptr && entry->pw_dir != nullptr) base = entry->pw_dir;
  }
  if (base.empty() || base[0] != '/') {
    Fail(error, "no cache directory: neither XDG_CACHE_HOME nor HOME names an absolute directory");
    return std::nullopt;
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/.cache/faxbook";
}

std::string CacheFileName(const CacheKey& key) {
  std::string host;
  const size_t scheme_end = key.url.find("://");
  const size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  for (size_t i = host_start;
       i < key.url.size() && key.url[i] != '/' && key.url[i] != ':' && host.size() < 64; ++i) {
    const char c = key.url[i];
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    host += plain ? c : '_';
  }
  if (host.empty()) host = "collection";
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(Hash64(key.url + "\n" + key.user)));
  return host + "-" + hash + ".plist";
}

std::optional<CollectionState> LoadCollectionState(const std::string& path, const CacheKey& key,
                                                   std::string* warning) {
  const platform::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno != ENOENT) Fail(warning, "cannot read the cache file " + path + ": " + ErrnoText());
    return std::nullopt;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    Fail(warning, "the cache file " + path + " is not a regular file; it is not used");
    return std::nullopt;
  }
  if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    Fail(warning, "the cache file " + path + " is not private to this user; it is not used");
    return std::nullopt;
  }
  platform::Result<std::vector<uint8_t>> bytes =
      platform::ReadFromStart(fd.get(), platform::kMaxPlistFileSize);
  const std::string unusable = "the cache file " + path + " cannot be read; every card is fetched again";
  if (!bytes) {
    Fail(warning, "the cache file " + path + " cannot be read (" + platform::CauseText(bytes.error()) +
                      "); every card is fetched again");
    return std::nullopt;
  }
  const platform::Result<platform::Dictionary> top = platform::ParseDictionary(*bytes);
  if (!top) {
    Fail(warning, "the cache file " + path + " cannot be read (" + platform::CauseText(top.error()) +
                      "); every card is fetched again");
    return std::nullopt;
  }
  const platform::Value* format = top->Find("Format");
  const std::string* url = StringAt(*top, "URL");
  const std::string* user = StringAt(*top, "User");
  const std::string* token = StringAt(*top, "SyncToken");
  const platform::Value* cards = top->Find("Cards");
  if (format == nullptr || format->AsInteger() == nullptr || format->AsInteger()->value != kCacheFormat ||
      url == nullptr || user == nullptr || token == nullptr || cards == nullptr ||
      cards->AsArray() == nullptr) {
    Fail(warning, unusable);
    return std::nullopt;
  }
  // Another URL or user whose name hashes alike: not this collection's state.
  if (*url != key.url || *user != key.user) return std::nullopt;

  CollectionState state;
  state.sync_token = *token;
  for (const platform::Value& entry : *cards->AsArray()) {
    const platform::Dictionary* card = entry.AsDictionary();
    const std::string* href = card != nullptr ? StringAt(*card, "Href") : nullptr;
    const std::string* etag = card != nullptr ? StringAt(*card, "ETag") : nullptr;
    const std::string* key_path = card != nullptr ? StringAt(*card, "Key") : nullptr;
    const platform::Value* data = card != nullptr ? card->Find("Data") : nullptr;
    if (href == nullptr || etag == nullptr || key_path == nullptr || data == nullptr ||
        data->AsData() == nullptr) {
      Fail(warning, unusable);
      return std::nullopt;
    }
    state.cards.insert_or_assign(
        *key_path, Card{*href, *etag, std::string(data->AsData()->begin(), data->AsData()->end())});
  }
  return state;
}

bool SaveCollectionState(const std::string& directory, const std::string& path, const CacheKey& key,
                         const CollectionState& state, std::string* error) {
  platform::Array cards;
  cards.reserve(state.cards.size());
  for (const auto& [key_path, card] : state.cards) {
    cards.emplace_back(platform::Dictionary(
        {{"Key", platform::Value(key_path)},
         {"Href", platform::Value(card.href)},
         {"ETag", platform::Value(card.etag)},
         {"Data", platform::Value(platform::Data(card.data.begin(), card.data.end()))}}));
  }
  const platform::Value top(platform::Dictionary({{"Format", platform::Value(kCacheFormat)},
                                                  {"URL", platform::Value(key.url)},
                                                  {"User", platform::Value(key.user)},
                                                  {"SyncToken", platform::Value(state.sync_token)},
                                                  {"Cards", platform::Value(std::move(cards))}}));
  platform::XmlWriteFailure failure = platform::XmlWriteFailure::kNone;
  const std::optional<std::string> document =
      platform::WriteXmlPropertyList(top, platform::kMaxPlistFileSize, &failure);
  if (!document) {
    return Fail(error, failure == platform::XmlWriteFailure::kTooLarge
                           ? "the cache would be larger than " +
                                 std::to_string(platform::kMaxPlistFileSize >> 20) + " MiB"
                           : "the server's names or sync token hold characters a cache file cannot keep");
  }
  if (!MakePrivateDirectory(directory, error)) return false;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(document->data()), document->size());
  return tools::WriteFileReplacing(path, bytes, error, 0600);
}

}  // namespace carddav
