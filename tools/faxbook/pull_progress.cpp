// What a pull shows while it runs: the words for its progress and the line redrawn in place.
#include "faxbook/pull_progress.h"

#include <unistd.h>

#include <cstdint>

#include "platform/decimal.h"

namespace faxbook {

std::string CardProgressText(const carddav::PullProgress& progress) {
  if (progress.step == carddav::PullProgress::Step::kListing) return "listing the cards";
  const int percent =
      progress.to_fetch > 0 ? static_cast<int>(int64_t{progress.fetched} * 100 / progress.to_fetch) : 100;
  return "fetching cards: " + platform::WithThousands(progress.fetched) + " of " +
         platform::WithThousands(progress.to_fetch) + " (" + std::to_string(percent) + "%)";
}

void PullProgressLine::Show(const std::string& text) {
  if (!live_ || text == shown_) return;
  std::string line = "\r" + text;
  if (text.size() < shown_.size()) line.append(shown_.size() - text.size(), ' ');
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
  shown_ = text;
}

void PullProgressLine::Finish() {
  if (!live_ || shown_.empty()) return;
  // Blanked with spaces rather than an escape sequence, which not every terminal knows.
  std::fputs(("\r" + std::string(shown_.size(), ' ') + "\r").c_str(), out_);
  std::fflush(out_);
  shown_.clear();
}

bool IsLiveTerminal(std::FILE* out) { return isatty(fileno(out)) == 1; }

}  // namespace faxbook
