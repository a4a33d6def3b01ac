// Progress of a sync: a live bar on a terminal, a few plain lines otherwise.
#include "faxbook/progress_display.h"

#include <unistd.h>

#include <algorithm>

#include "platform/decimal.h"

namespace faxbook {
namespace {

constexpr int kBarWidth = 30;

// The percentage of done in total, 0..100 (100 for an empty total).
int Percent(int64_t done, int64_t total) {
  if (total <= 0) return 100;
  return static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 100));
}

}  // namespace

ProgressDisplay::ProgressDisplay(std::FILE* out, int64_t data_lines, int64_t stale_lines, bool quiet)
    : out_(out),
      data_total_(data_lines),
      stale_total_(stale_lines),
      quiet_(quiet),
      live_(!quiet && isatty(fileno(out)) == 1) {}

void ProgressDisplay::Update(int64_t data_lines, int64_t ratio_count, double elapsed_seconds) {
  if (quiet_) return;
  const int64_t done = std::max(ratio_count, data_lines);
  const int percent = Percent(done, data_total_ + stale_total_);
  std::string counts;
  if (stale_total_ > 0) {
    counts = platform::WithThousands(std::min(done - data_lines, stale_total_)) + "/" +
             platform::WithThousands(stale_total_) + " blanked, ";
  }
  counts += platform::WithThousands(data_lines) + "/" + platform::WithThousands(data_total_) + " data lines";
  if (live_) {
    if (done == shown_ && drawn_) return;
    shown_ = done;
    DrawBar(counts, elapsed_seconds);
    return;
  }
  const int quarter = percent / 25;
  if (quarter == last_quarter_) return;
  last_quarter_ = quarter;
  std::fprintf(out_, "progress: %s (%d%%)\n", counts.c_str(), percent);
  std::fflush(out_);
}

void ProgressDisplay::Note(const std::string& note, double elapsed_seconds) {
  if (quiet_ || !live_) return;
  DrawBar(note, elapsed_seconds);
}

void ProgressDisplay::Finish() {
  if (live_ && drawn_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  drawn_ = false;
}

void ProgressDisplay::DrawBar(const std::string& tail, double elapsed_seconds) {
  const int percent = Percent(std::max<int64_t>(shown_, 0), data_total_ + stale_total_);
  const int filled = percent * kBarWidth / 100;
  char time_text[32];
  std::snprintf(time_text, sizeof time_text, "%.1f s", elapsed_seconds);
  std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] " +
                     std::to_string(percent) + "%  " + tail + "  " + time_text;
  const size_t length = line.size();
  // Blank out what is left of a longer line drawn before.
  if (length < last_length_) line.append(last_length_ - length, ' ');
  last_length_ = length;
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
  drawn_ = true;
}

}  // namespace faxbook
