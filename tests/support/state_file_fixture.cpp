// State files for tests: the companion application's XML and plistlib's reading of an entry.
#include "support/state_file_fixture.h"

#include <gtest/gtest.h>

#include "support/python.h"

namespace testing_support {

// Queue names and the cancel text go in without XML escaping, so a name such as "a&b" would make
// the file malformed.
std::string StateFileXml(const std::vector<StateQueueEntry>& entries,
                         const std::optional<std::string>& cancel) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  if (cancel) xml += "\t<key>Cancel</key>\n\t<string>" + *cancel + "</string>\n";
  xml += "\t<key>QueueArray</key>\n\t<array>\n";
  for (const StateQueueEntry& entry : entries) {
    xml += "\t\t<dict>\n\t\t\t<key>QueueName</key>\n\t\t\t<string>" + entry.queue + "</string>\n";
    // Presence is tested, not the value: a set number of 0 is still written.
    if (entry.set_number) {
      xml += "\t\t\t<key>ABSetNumber</key>\n\t\t\t<integer>" + std::to_string(*entry.set_number) +
             "</integer>\n";
    }
    if (entry.line_max_count) {
      xml += "\t\t\t<key>LineMaxCount</key>\n\t\t\t<integer>" + std::to_string(*entry.line_max_count) +
             "</integer>\n";
    }
    if (!entry.delete_lines.empty()) {
      xml += "\t\t\t<key>DeleteLineInfo</key>\n\t\t\t<array>\n";
      for (int line : entry.delete_lines) xml += "\t\t\t\t<integer>" + std::to_string(line) + "</integer>\n";
      xml += "\t\t\t</array>\n";
    }
    xml += "\t\t</dict>\n";
  }
  xml += "\t</array>\n</dict>\n</plist>\n";
  return xml;
}

// Runs the oracle and turns its lines into a map. A failed run is only an EXPECT, so whatever was
// printed is still parsed and returned.
std::map<std::string, std::string> StateEntryKeys(const std::string& path, const std::string& queue,
                                                  const std::vector<std::string>& only,
                                                  const std::string& lock_file) {
  // The arguments are positional: an empty lock_file is still passed, so that queue and the key
  // names keep their places.
  std::vector<std::string> args = {path, lock_file, queue};
  args.insert(args.end(), only.begin(), only.end());
  const ProcessResult result = RunPlistOracle("entry-keys", args);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  std::map<std::string, std::string> keys;
  size_t start = 0;
  while (start < result.out.size()) {
    size_t end = result.out.find('\n', start);
    // A last line without a newline ends at the end of the output; start then passes the size and
    // the loop stops.
    if (end == std::string::npos) end = result.out.size();
    const std::string line = result.out.substr(start, end - start);
    // Only the first space separates, so "LineIndex str:3 4" gives LineIndex the value "str:3 4".
    // A repeated key keeps its last value.
    const size_t space = line.find(' ');
    if (space != std::string::npos) keys[line.substr(0, space)] = line.substr(space + 1);
    start = end + 1;
  }
  return keys;
}

}  // namespace testing_support
