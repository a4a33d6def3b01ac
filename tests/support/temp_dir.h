// A fresh temporary directory for one test, removed with everything in it when the owner ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  // Creates a directory under $TMPDIR (or /tmp) with mode 0755, so other users can reach into it.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string Path(const std::string& name) const;

 private:
  std::string path_;
};

// Writes bytes to path (creating missing parent directories, 0755; an existing parent is left as
// it is); aborts the test on failure.
void WriteFile(const std::string& path, const std::string& bytes);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// The whole content of path; fails the test when it cannot be read.
std::string ReadFile(const std::string& path);
// The whole content of path, or nullopt when it cannot be read (the test goes on quietly).
std::optional<std::string> ReadFileIfPresent(const std::string& path);
// The paths of the entries of directory, in no order; empty when it is not a directory.
std::vector<std::string> FilesIn(const std::string& directory);
// Creates path and its parents like mkdir -p.
void MakeDirectories(const std::string& path, unsigned mode = 0755);

}  // namespace testing_support
