// Fuzz target of the command-file directive reader, over a real file holding the fuzz bytes.
//
// The first directive is either absent or one non-empty word that fits the 1024-byte buffer with
// its terminator: no white space and no NUL. (An escaped "\#" is a plain character, so a directive
// may well begin with "#".)
#include <cstdint>
#include <optional>
#include <string>

#include "entry/command_file.h"
#include "fuzz_support.h"

// One input: the bytes as a command file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_support::ScratchDirectory() + "/job.command";
  fuzz_support::WriteBytes(path, data, size);
  const std::optional<std::string> directive = entry::ReadFirstDirective(path.c_str());
  if (!directive) return 0;
  fuzz_support::Require(!directive->empty(), "an empty directive");
  fuzz_support::Require(directive->size() < 1023, "a directive longer than the read limit");
  for (const char c : *directive) {
    const auto byte = static_cast<unsigned char>(c);
    fuzz_support::Require(byte != 0 && byte != ' ' && byte != '\t' && byte != '\n' && byte != '\r',
                          "white space or NUL in a directive");
  }
  return 0;
}
