// Temporary directories and small file helpers for tests.
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

// When mkdtemp fails, path_ stays empty, which tells the destructor that there is nothing to
// remove.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/cf-test-XXXXXX";
  // mkdtemp writes into its argument, so it gets a NUL-terminated copy and pattern stays whole for
  // the failure message.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return;
  }
  path_ = buffer.data();
  // mkdtemp creates the directory with mode 0700, hence the separate chmod.
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

std::string TempDir::Path(const std::string& name) const { return path_ + "/" + name; }

void MakeDirectories(const std::string& path, unsigned mode) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  ASSERT_FALSE(error) << "cannot create " << path << ": " << error.message();
  // Only the last directory gets mode, even if it existed before; parents created on the way keep
  // the default permissions under the umask.
  chmod(path.c_str(), mode);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // An existing parent keeps its mode (the staged cache directory's 2775 among them).
  auto parent = std::filesystem::path(path).parent_path();
  // The check is needed because MakeDirectories would change an existing parent's mode. A bare
  // file name has an empty parent and needs no directory.
  if (!parent.empty() && !std::filesystem::is_directory(parent)) MakeDirectories(parent.string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out) << "cannot write " << path;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "short write to " << path;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream content;
  // An empty file sets the failbit of content, but str() still gives the right empty string.
  content << in.rdbuf();
  return content.str();
}

std::optional<std::string> ReadFileIfPresent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> found;
  std::error_code error;
  // The error_code form makes a missing directory an empty result instead of an exception.
  if (!std::filesystem::is_directory(directory, error)) return found;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) found.push_back(entry.path());
  return found;
}

}  // namespace testing_support
