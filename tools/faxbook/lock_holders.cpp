// The holders of a lock, read from the kernel's table of locks.
#include "faxbook/lock_holders.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include "faxbook/console.h"

namespace faxbook {
namespace {

// The whitespace-separated fields of line.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    // A line that ends in blanks leaves start at its end, and this test keeps that from adding an
    // empty field.
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

// The whole of text as a number in base, or false.
template <typename T>
bool Number(std::string_view text, int base, T* value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value, base);
  // from_chars stops at the first character that is no digit of the base, so ptr must have reached
  // the end: "12x" is refused although 12 was read.
  return ec == std::errc() && ptr == end && !text.empty();
}

// Whether "MAJOR:MINOR:INODE" names device and inode.
bool NamesFile(std::string_view id, dev_t device, ino_t inode) {
  const size_t first = id.find(':');
  // Without a first colon, second becomes npos too, so the one test below covers both missing
  // separators.
  const size_t second = first == std::string_view::npos ? first : id.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  unsigned major_number = 0;
  unsigned minor_number = 0;
  unsigned long long inode_number = 0;
  // The device parts are hexadecimal and the inode decimal: "08:01:5678" gives major 8, minor 1,
  // inode 5678, and a major of "fd" is 253.
  if (!Number(id.substr(0, first), 16, &major_number) ||
      !Number(id.substr(first + 1, second - first - 1), 16, &minor_number) ||
      !Number(id.substr(second + 1), 10, &inode_number)) {
    return false;
  }
  return major_number == major(device) && minor_number == minor(device) && inode_number == inode;
}

// The command name of pid, or "" when it cannot be read.
std::string CommandOf(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::vector<pid_t> LockHoldersIn(std::string_view locks, dev_t device, ino_t inode) {
  std::vector<pid_t> holders;
  size_t at = 0;
  while (at < locks.size()) {
    size_t end = locks.find('\n', at);
    if (end == std::string_view::npos) end = locks.size();
    const std::vector<std::string_view> fields = Fields(locks.substr(at, end - at));
    // Moves on before the tests below, whose continue would otherwise loop on the same line for
    // ever.
    at = end + 1;
    // "1:" "FLOCK" "ADVISORY" "WRITE" "1234" "08:01:5678" "0" "EOF"; a waiter has "->" second.
    if (fields.size() < 6 || fields[1] == "->") continue;
    pid_t pid = 0;
    // The pid is parsed as a signed number, so "-1" reads well and is then dropped by the range
    // test.
    if (!Number(fields[4], 10, &pid) || pid <= 0 || !NamesFile(fields[5], device, inode)) continue;
    // A process that locks several ranges of the file has a line for each.
    if (std::find(holders.begin(), holders.end(), pid) == holders.end()) holders.push_back(pid);
  }
  return holders;
}

std::vector<pid_t> LockHolders(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so the locks looked up are those of the link's target.
  if (stat(path.c_str(), &info) != 0) return {};
  std::ifstream table("/proc/locks");
  if (!table) return {};
  const std::string locks{std::istreambuf_iterator<char>(table), std::istreambuf_iterator<char>()};
  return LockHoldersIn(locks, info.st_dev, info.st_ino);
}

std::string LockHoldersText(const std::string& path) {
  const std::vector<pid_t> holders = LockHolders(path);
  if (holders.empty()) return "";
  std::string text = holders.size() == 1 ? ": process " : ": processes ";
  for (size_t i = 0; i < holders.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(holders[i]);
    // The process may have ended since the table was read; its name is then empty and the pid
    // stands alone.
    const std::string name = CommandOf(holders[i]);
    if (!name.empty()) text += " (" + TerminalSafe(name) + ")";
  }
  return text;
}

}  // namespace faxbook
