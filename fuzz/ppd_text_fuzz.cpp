// Differential fuzz target of the PPD text rule against the scheduler's own option parser.
//
// The input is a text value. Its transport form, when there is one, goes through cupsParseOptions
// as the scheduler parses the rest of a "PPD:" line, and must come back as exactly one option of
// the keyword's name holding the value's bytes. A refusal must have its cause: a control byte or
// a double quote in the value, or white space at either end.
#include <cups/cups.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "sync/ppd_text.h"

namespace {

// The keyword the value is sent for, as a sync sends its SyncTime.
constexpr char kKeyword[] = "TK0ABSyncTime";

// The white space at which the parser splits options.
bool IsWhiteSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether the rule has a reason to refuse value.
bool MustBeRefused(std::string_view value) {
  if (value.empty()) return false;
  if (IsWhiteSpace(static_cast<unsigned char>(value.front())) ||
      IsWhiteSpace(static_cast<unsigned char>(value.back()))) {
    return true;
  }
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == '"') return true;
  }
  return false;
}

// Parses "KEYWORD=form" with the scheduler's parser and checks that it gives value back whole.
void CheckThroughTheParser(std::string_view value, const std::string& form) {
  const std::string line = std::string(kKeyword) + "=" + form;
  cups_option_t* options = nullptr;
  const int count = cupsParseOptions(line.c_str(), 0, &options);
  const bool one = count == 1 && options != nullptr;
  const bool named = one && std::string_view(options[0].name) == kKeyword;
  const bool intact = named && options[0].value != nullptr && std::string_view(options[0].value) == value;
  const std::string got = one && options[0].value != nullptr ? std::string(options[0].value) : std::string();
  cupsFreeOptions(count, options);
  if (!one) fuzz_support::Fail("not one option: " + fuzz_support::Printable(line));
  if (!named) fuzz_support::Fail("another option name: " + fuzz_support::Printable(line));
  if (!intact) {
    fuzz_support::Fail("value " + fuzz_support::Printable(value) + " came back as " +
                       fuzz_support::Printable(got) + " from " + fuzz_support::Printable(line));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> form = book_sync::PpdTextTransportForm(value);
  if (!form) {
    if (!MustBeRefused(value))
      fuzz_support::Fail("refused without a cause: " + fuzz_support::Printable(value));
    return 0;
  }
  if (MustBeRefused(value)) fuzz_support::Fail("accepted: " + fuzz_support::Printable(value));
  CheckThroughTheParser(value, *form);
  return 0;
}
