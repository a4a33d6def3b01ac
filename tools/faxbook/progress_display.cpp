// Progress of a sync: a live bar on a terminal, a few plain lines otherwise.
#include "faxbook/progress_display.h"

#include <unistd.h>

#include <algorithm>

#include "platform/decimal.h"

namespace faxbook {
namespace {

// Turns line counts and times into progress output on one stream, in the style given to the
// constructor. Live, Update, Note and Storing hand a text to DrawBar, which redraws one line in
// place; plain, Update and Storing print whole lines and remember how far they have reported, so
// that frequent calls do not repeat them. Finish ends the bar's line and forgets what was drawn,
// and Say calls it first so that its text does not land on the bar.
constexpr int kBarWidth = 30;
// Seconds between two plain "storing:" lines.
constexpr int kStoringReportSeconds = 10;

// The percentage of done in total, 0..100 (100 for an empty total).
int Percent(int64_t done, int64_t total) {
  if (total <= 0) return 100;
  // Multiplying first keeps the fraction: 1200 of 5000 gives 24. The clamp holds 100 when more
  // lines are emitted than planned; DrawBar relies on this range to size both parts of the bar.
  return static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 100));
}

// Seconds to a tenth, "3.1 s".
std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

}  // namespace

ProgressStyle ProgressStyleFor(std::FILE* out, bool quiet) {
  if (quiet) return ProgressStyle::kQuiet;
  return isatty(fileno(out)) == 1 ? ProgressStyle::kLive : ProgressStyle::kPlain;
}

ProgressDisplay::ProgressDisplay(std::FILE* out, int64_t data_lines, int64_t stale_lines, ProgressStyle style)
    : out_(out), data_total_(data_lines), stale_total_(stale_lines), style_(style) {}

void ProgressDisplay::Update(int64_t data_lines, int64_t ratio_count, double elapsed_seconds) {
  if (style_ == ProgressStyle::kQuiet) return;
  // The larger count is taken so that a ratio_count lagging behind data_lines cannot make the
  // blanked share, done less data_lines, negative.
  const int64_t done = std::max(ratio_count, data_lines);
  const int percent = Percent(done, data_total_ + stale_total_);
  std::string counts;
  if (stale_total_ > 0) {
    counts = platform::WithThousands(std::min(done - data_lines, stale_total_)) + "/" +
             platform::WithThousands(stale_total_) + " blanked, ";
  }
  counts += platform::WithThousands(data_lines) + "/" + platform::WithThousands(data_total_) + " data lines";
  if (live()) {
    shown_ = done;
    DrawBar(counts, elapsed_seconds);
    return;
  }
  // last_quarter_ starts at -1, so the first call prints even at 0%. 24% is quarter 0 and 25%
  // quarter 1; a jump from 20% to 80% prints one line.
  const int quarter = percent / 25;
  if (quarter == last_quarter_) return;
  last_quarter_ = quarter;
  std::fprintf(out_, "progress: %s (%d%%)\n", counts.c_str(), percent);
  std::fflush(out_);
}

void ProgressDisplay::Note(const std::string& note, double elapsed_seconds) {
  if (live()) DrawBar(note, elapsed_seconds);
}

void ProgressDisplay::Storing(double elapsed_seconds, double storing_seconds) {
  if (style_ == ProgressStyle::kQuiet) return;
  if (live()) {
    DrawBar("the filter is done; the scheduler is storing the lines in the PPD (" +
                SecondsText(storing_seconds) + ")",
            elapsed_seconds);
    return;
  }
  // One report is due at once and one more per 10 s: 25 s gives 3. Reports missed between calls
  // are skipped, because storing_reports_ is then set to due.
  const int due = 1 + static_cast<int>(storing_seconds) / kStoringReportSeconds;
  if (storing_reports_ >= due) return;
  if (storing_reports_ == 0) {
    std::fprintf(out_,
                 "storing: the filter is done; the scheduler is storing the lines in the queue's PPD\n");
  } else {
    std::fprintf(out_, "storing: still at it after %d s\n", static_cast<int>(storing_seconds));
  }
  storing_reports_ = due;
  std::fflush(out_);
}

void ProgressDisplay::Say(const std::string& line) {
  Finish();
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

void ProgressDisplay::Finish() {
  if (live() && drawn_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  drawn_ = false;
  last_line_.clear();
  last_length_ = 0;
}

void ProgressDisplay::DrawBar(const std::string& tail, double elapsed_seconds) {
  const int percent = Percent(std::max<int64_t>(shown_, 0), data_total_ + stale_total_);
  const int filled = percent * kBarWidth / 100;
  std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] " +
                     std::to_string(percent) + "%  " + tail + "  " + SecondsText(elapsed_seconds);
  if (drawn_ && line == last_line_) return;
  // Kept before the padding is added, because the next call compares its own unpadded line with
  // it.
  last_line_ = line;
  const size_t length = line.size();
  // Blank out what is left of a longer line drawn before.
  if (length < last_length_) line.append(last_length_ - length, ' ');
  last_length_ = length;
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
  drawn_ = true;
}

}  // namespace faxbook
