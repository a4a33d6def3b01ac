// Small helpers the fuzz targets share: a scratch directory per process, whole-file I/O and checks
// that stop the run with a message (libFuzzer then saves the input that broke it).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_contents.h"
#include "platform/file_descriptor.h"
#include "platform/plist/plist_value.h"

namespace fuzz_support {

// Prints what went wrong and aborts, so the fuzzer records the input as a crash.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// text with every byte outside printable ASCII written as \xHH, for messages.
inline std::string Printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

// Fails unless ok, with what and (shown with Printable) the context it concerns. The message is
// built only on failure, so checks cost nothing on the way.
inline void Require(bool ok, std::string_view what, std::string_view context = {}) {
  if (ok) return;
  std::string message(what);
  if (!context.empty()) message += ":\n" + Printable(context);
  Fail(message);
}

// The path of this process's scratch directory (made on first use under $TMPDIR or /tmp and
// removed when the process exits normally).
inline const std::string& ScratchDirectory() {
  static const std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/cf-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) Fail("mkdtemp " + pattern);
    std::string made = buffer.data();
    static std::string removal = made;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removal, ignored);
    });
    return made;
  }();
  return path;
}

// Replaces the file at path with size bytes of data (mode 0644 when it is made).
inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  const platform::FileDescriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) Fail("cannot write " + path);
  if (!platform::WriteAllAt(fd.get(), std::string_view(reinterpret_cast<const char*>(data), size))) {
    Fail("short write to " + path);
  }
}

// Replaces the file at path with text.
inline void WriteText(const std::string& path, std::string_view text) {
  WriteBytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The whole content of the file at path, or nullopt when it cannot be read.
inline std::optional<std::string> ReadBytes(const std::string& path) {
  const platform::Result<std::vector<uint8_t>> bytes = platform::ReadWholeFile(path, SIZE_MAX);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Creates path and its parents.
inline void MakeDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) Fail("cannot create " + path);
}

// The index in "QueueArray" of the first dictionary whose "QueueName" is the string name, or -1.
inline int FirstQueueEntry(const platform::Dictionary& top, std::string_view name) {
  const platform::Value* queues = top.Find("QueueArray");
  if (queues == nullptr || queues->AsArray() == nullptr) return -1;
  const platform::Array& array = *queues->AsArray();
  for (size_t i = 0; i < array.size(); ++i) {
    const platform::Dictionary* entry = array[i].AsDictionary();
    if (entry == nullptr) continue;
    const platform::Value* queue_name = entry->Find("QueueName");
    if (queue_name != nullptr && queue_name->AsString() != nullptr && *queue_name->AsString() == name) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace fuzz_support
