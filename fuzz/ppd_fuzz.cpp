// Fuzz target of the filter's PPD reading: a PPD parsed without its data lines against ppdOpenFile
// of the whole file.
//
// Input: the bytes of a PPD file. Both readings must refuse the same files; where they open, they
// must give the same sequence of each set, the same set choice and next sequence number, the same
// value for every keyword but the data lines, and the same other attributes in the same order.
// The tools' keyword reader must refuse every file that libcups refuses for a long line.
#include <cups/ppd.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_support.h"
#include "sync/ppd_format.h"
#include "sync/ppd_keyword_lines.h"
#include "sync/ppd_sets.h"

namespace {

using fuzz_support::Require;

// Every attribute of a handle that is not a data line: name, option and value, in array order.
std::vector<std::tuple<std::string, std::string, std::string>> OtherAttributes(ppd_file_t* ppd) {
  std::vector<std::tuple<std::string, std::string, std::string>> attributes;
  for (int i = 0; i < ppd->num_attrs; ++i) {
    const ppd_attr_t* attribute = ppd->attrs[i];
    if (book_sync::ParseDataLineKeyword(attribute->name)) continue;
    attributes.emplace_back(attribute->name, attribute->spec,
                            attribute->value != nullptr ? attribute->value : "(none)");
  }
  return attributes;
}

// Whether ppdFindAttr may take name for a data line: it compares names without regard to case.
bool MayNameADataLine(std::string name) {
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return book_sync::ParseDataLineKeyword(name).has_value();
}

}  // namespace

// libcups's parse leaks a string on some of its refusals (a line too long, among others); that is
// its own, so the leak check passes over it and still sees every other leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:_ppdOpen\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_support::ScratchDirectory() + "/q.ppd";
  fuzz_support::WriteBytes(path, data, size);
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const book_sync::PpdHandle whole(ppdOpenFile(path.c_str()));
  const ppd_status_t whole_status = ppdLastError(nullptr);
  const book_sync::PpdHandle fast(book_sync::OpenPpdWithoutDataLines(path.c_str()));
  Require((whole == nullptr) == (fast == nullptr),
          whole ? "the copy was refused, the whole file opens" : "the copy opens, the whole file was refused",
          input);
  if (!whole) {
    if (whole_status == PPD_LINE_TOO_LONG) {
      Require(!book_sync::ppd_lines::ReadPpdKeywordsFile(path).keywords.has_value(),
              "the keyword reader took a file with a line libcups refuses", input);
    }
    return 0;
  }

  for (int set = 0; set < 2; ++set) {
    Require(book_sync::SetSequence(fast.get(), set) == book_sync::SetSequence(whole.get(), set),
            "a set's sequence differs", input);
  }
  int32_t next_whole = -1;
  int32_t next_fast = -1;
  Require(book_sync::OlderSetNumber(fast.get(), &next_fast) ==
              book_sync::OlderSetNumber(whole.get(), &next_whole),
          "the set choice differs", input);
  Require(next_fast == next_whole, "the next sequence number differs", input);
  Require(OtherAttributes(fast.get()) == OtherAttributes(whole.get()), "the other attributes differ", input);
  for (int i = 0; i < whole->num_attrs; ++i) {
    const char* name = whole->attrs[i]->name;
    if (MayNameADataLine(name)) continue;
    Require(book_sync::PPDValueWithKey(fast.get(), name) == book_sync::PPDValueWithKey(whole.get(), name),
            std::string("the value of ") + name + " differs", input);
  }
  return 0;
}
