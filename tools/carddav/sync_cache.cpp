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

// A cache file that is kept but not the state of a pull of this format: detail follows the path.
platform::Error NotACache(const std::string& path) {
  return platform::MakeError(platform::ErrorKind::kMalformed, "read", path,
                             "is not the state of a pull in format " + std::to_string(kCacheFormat));
}

// FNV-1a, 64 bits: names a file, needs no secrecy; the file itself says which URL it is for.
uint64_t Hash64(const std::string& text) {
  // The product below wraps modulo 2^64, which unsigned arithmetic defines and this hash expects.
  uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) {
    // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed and
    // would flip the upper bits too, giving another file name.
    hash ^= static_cast<uint8_t>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

// A mode's permission bits as chmod takes them ("0644").
std::string OctalMode(mode_t mode) {
  // The mask leaves at most four octal digits, so the text and its terminating null fit.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Null stands both for a key that is absent and for a value that is no string, so callers need a
// single test.
const std::string* StringAt(const platform::Dictionary& dictionary, const char* key) {
  const platform::Value* value = dictionary.Find(key);
  return value != nullptr ? value->AsString() : nullptr;
}

// Makes directory path with mode 0700 (its parents too); an existing one of this user is
// tightened to 0700, one of another user refused.
platform::Status MakePrivateDirectory(const std::string& path) {
  using platform::SystemError;
  // The search starts at index 1 to skip the root's slash: "/home/u/.cache/faxbook" makes "/home",
  // "/home/u" and "/home/u/.cache" in turn, and the last component follows after the loop.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string parent = path.substr(0, slash);
    // An existing parent is left as it is, with its own mode and owner; only the last directory is
    // checked and tightened below.
    if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
      return SystemError("make the directory", parent, errno);
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return SystemError("make the directory", path, errno);
  struct stat info {};
  // mkdir's EEXIST does not tell what exists there. lstat looks at the entry itself, so a symbolic
  // link is refused as not a directory, even one that leads to a directory.
  if (lstat(path.c_str(), &info) != 0) return SystemError("reach", path, errno);
  if (!S_ISDIR(info.st_mode)) {
    return platform::MakeError(platform::ErrorKind::kMalformed, "use", path, "is not a directory");
  }
  if (info.st_uid != geteuid()) {
    return platform::MakeError(platform::ErrorKind::kNotPrivate, "use", path, "belongs to another user");
  }
  // Needed for a directory that was there before, whose mode mkdir leaves alone: 0755 has the bits
  // 055 for others and is changed, 0700 has none and is not.
  if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
    return SystemError("give mode 0700 to", path, errno);
  }
  return platform::Done();
}

}  // namespace

platform::Result<std::string> CacheDirectory(const char* xdg_cache_home, const char* home) {
  // An empty or relative value is passed over as if unset, and the home directory decides.
  if (xdg_cache_home != nullptr && xdg_cache_home[0] == '/') return std::string(xdg_cache_home) + "/faxbook";
  std::string base = home != nullptr ? home : "";
  if (base.empty()) {
    // An empty HOME is treated like a missing one. The lookup uses the effective user, the same
    // one that the ownership checks of the directory and the file compare with.
    const passwd* entry = getpwuid(geteuid());
    if (entry != nullptr && entry->pw_dir != nullptr) base = entry->pw_dir;
  }
  if (base.empty() || base[0] != '/') {
    return platform::MakeError(
        platform::ErrorKind::kMalformed, "find", "",
        "no cache directory: neither XDG_CACHE_HOME nor HOME names an absolute directory");
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/.cache/faxbook";
}

// The host part only makes the name readable, and collections on one host share it; the hash tells
// them apart.
std::string CacheFileName(const CacheKey& key) {
  std::string host;
  const size_t scheme_end = key.url.find("://");
  // A URL without "://" is read from its first character.
  const size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  for (size_t i = host_start;
       i < key.url.size() && key.url[i] != '/' && key.url[i] != ':' && host.size() < 64; ++i) {
    const char c = key.url[i];
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    // Replacing each other character keeps the host part to characters that are plain in a file
    // name, with no slash among them.
    host += plain ? c : '_';
  }
  if (host.empty()) host = "collection";
  // Sixteen hex digits, zero-padded, and the terminating null.
  char hash[17];
  // The whole URL is hashed, so a port or path left out of the host part still changes the name.
  // The newline keeps the pair apart: without it, "ab" with "c" and "a" with "bc" would hash
  // alike.
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(Hash64(key.url + "\n" + key.user)));
  return host + "-" + hash + ".plist";
}

platform::Result<std::optional<CollectionState>> LoadCollectionState(const std::string& path,
                                                                     const CacheKey& key) {
  // O_NOFOLLOW makes open fail when the last component of path is a symbolic link.
  const platform::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<CollectionState>();
    return platform::SystemError("read", path, errno);
  }
  struct stat info {};
  // The checks examine the open descriptor rather than the path, so they hold for the very file
  // that is read below, even if the path is replaced meanwhile.
  if (fstat(fd.get(), &info) != 0) return platform::SystemError("examine", path, errno);
  if (!S_ISREG(info.st_mode)) return platform::NotRegularFileError("read", path, info.st_mode);
  if (info.st_uid != geteuid()) {
    return platform::MakeError(platform::ErrorKind::kNotPrivate, "read", path, "belongs to another user");
  }
  // Any permission bit for group or others is enough to refuse: 0640 leaves 040 and fails, 0600
  // leaves 0.
  if ((info.st_mode & 077) != 0) {
    return platform::MakeError(
        platform::ErrorKind::kNotPrivate, "read", path,
        "can be read or written by other users (mode " + OctalMode(info.st_mode) + ")");
  }
  platform::Result<std::vector<uint8_t>> bytes =
      platform::ReadFromStart(fd.get(), platform::kMaxPlistFileSize);
  if (!bytes) {
    // The reader was given only a descriptor, so the path is filled in here for the message; the
    // parser's Error below is treated the same way.
    bytes.error().path = path;
    return std::move(bytes).error();
  }
  platform::Result<platform::Dictionary> top = platform::ParseDictionary(*bytes);
  if (!top) {
    top.error().path = path;
    return std::move(top).error();
  }
  const platform::Value* format = top->Find("Format");
  const std::string* url = StringAt(*top, "URL");
  const std::string* user = StringAt(*top, "User");
  const std::string* token = StringAt(*top, "SyncToken");
  const platform::Value* cards = top->Find("Cards");
  // The null tests come before each dereference, and the order of the conditions matters for that.
  if (format == nullptr || format->AsInteger() == nullptr || format->AsInteger()->value != kCacheFormat ||
      url == nullptr || user == nullptr || token == nullptr || cards == nullptr ||
      cards->AsArray() == nullptr) {
    return NotACache(path);
  }
  // Another URL or user whose name hashes alike: not this collection's state.
  if (*url != key.url || *user != key.user) return std::optional<CollectionState>();

  CollectionState state;
  state.sync_token = *token;
  for (const platform::Value& entry : *cards->AsArray()) {
    const platform::Dictionary* card = entry.AsDictionary();
    const std::string* href = card != nullptr ? StringAt(*card, "Href") : nullptr;
    const std::string* etag = card != nullptr ? StringAt(*card, "ETag") : nullptr;
    const std::string* key_path = card != nullptr ? StringAt(*card, "Key") : nullptr;
    const platform::Value* data = card != nullptr ? card->Find("Data") : nullptr;
    // One bad entry refuses the whole file. Loading the rest beside the sync token would lose that
    // card, as the server reports only what changed since the token.
    if (href == nullptr || etag == nullptr || key_path == nullptr || data == nullptr ||
        data->AsData() == nullptr) {
      return NotACache(path);
    }
    // If a Key occurs twice, the later entry wins.
    state.cards.insert_or_assign(
        *key_path, Card{*href, *etag, std::string(data->AsData()->begin(), data->AsData()->end())});
  }
  return std::optional<CollectionState>(std::move(state));
}

std::string CacheFileErrorText(const platform::Error& error) {
  return platform::Describe(error, "the cache file") + "; it is not used, and every card is fetched again";
}

platform::Status SaveCollectionState(const std::string& directory, const std::string& path,
                                     const CacheKey& key, const CollectionState& state,
                                     const CacheSettings& settings) {
  // Both size checks end here, the estimate below and the writer's own limit.
  const auto too_large = [&]() -> platform::Status {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return platform::SystemError("remove", path, errno);
    return platform::TooLargeError("write", path, settings.max_file_bytes);
  };
  // The cards' data alone, in base64, past the cap: the document is not even built.
  size_t data_bytes = 0;
  // Base64 turns each started group of 3 bytes into 4 characters: 100 bytes give 102 / 3 * 4 =
  // 136. Tags and names come on top, so this sum refuses no document that would have fitted.
  for (const auto& [key_path, card] : state.cards) data_bytes += (card.data.size() + 2) / 3 * 4;
  if (data_bytes > settings.max_file_bytes) return too_large();

  platform::Array cards;
  cards.reserve(state.cards.size());
  for (const auto& [key_path, card] : state.cards) {
    cards.emplace_back(platform::Dictionary(
        {{"Key", platform::Value(key_path)},
         {"Href", platform::Value(card.href)},
         {"ETag", platform::Value(card.etag)},
         {"Data", platform::Value(platform::Data(card.data.begin(), card.data.end()))}}));
  }
  // These keys and value types are the ones LoadCollectionState requires; a change of either must
  // be made on both sides.
  const platform::Value top(platform::Dictionary({{"Format", platform::Value(kCacheFormat)},
                                                  {"URL", platform::Value(key.url)},
                                                  {"User", platform::Value(key.user)},
                                                  {"SyncToken", platform::Value(state.sync_token)},
                                                  {"Cards", platform::Value(std::move(cards))}}));
  platform::XmlWriteFailure failure = platform::XmlWriteFailure::kNone;
  const std::optional<std::string> document =
      platform::WriteXmlPropertyList(top, settings.max_file_bytes, &failure);
  // The writer gives no document for two reasons, and only the size one removes the old file.
  if (!document) {
    if (failure == platform::XmlWriteFailure::kTooLarge) return too_large();
    return platform::MakeError(platform::ErrorKind::kMalformed, "write", "",
                               "the server's names or sync token hold characters a cache file cannot keep");
  }
  // The directory is touched only once the document is complete, so a state that cannot be written
  // creates nothing.
  if (platform::Status made = MakePrivateDirectory(directory); !made) return made;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(document->data()), document->size());
  // Mode 0600 is what lets the next LoadCollectionState accept the file. The bytes are a view into
  // document, which lives until the return.
  return tools::WriteFileReplacing(path, bytes, 0600);
}

}  // namespace carddav
