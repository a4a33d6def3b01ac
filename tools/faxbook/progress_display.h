// Progress of a sync for the user: a bar redrawn in place on a terminal, a few plain lines elsewhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace faxbook {

// How progress is shown: not at all, as plain lines (a file, a pipe), or as a bar redrawn in place.
enum class ProgressStyle { kQuiet, kPlain, kLive };

// kQuiet when quiet, kLive when out is a terminal, else kPlain.
ProgressStyle ProgressStyleFor(std::FILE* out, bool quiet);

class ProgressDisplay {
 public:
  // Shows on out the progress of a sync that blanks stale_lines old lines and writes data_lines
  // data lines. A live bar ends with the time since the job was submitted, and is redrawn whenever
  // that time (to a tenth of a second) or the counts change, so its clock ticks while nothing else
  // moves; plain lines come at each quarter of the way.
  ProgressDisplay(std::FILE* out, int64_t data_lines, int64_t stale_lines, ProgressStyle style);
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // The filter has written data_lines data lines and emitted ratio_count lines in all
  // (blanked lines included); elapsed_seconds since the job was submitted.
  void Update(int64_t data_lines, int64_t ratio_count, double elapsed_seconds);
  // A short note in place of the numbers while the job has not started ("waiting for the filter");
  // live only.
  void Note(const std::string& note, double elapsed_seconds);
  // The filter is done and the scheduler is storing its lines in the PPD, which the job waits for:
  // live, the bar says so with its clock ticking; plain, a line "storing: ..." when the phase
  // begins and one every 10 s of it. storing_seconds since the phase began.
  void Storing(double elapsed_seconds, double storing_seconds);
  // A line of its own for the user (a cancel asked, for one), in every style: a live bar is
  // ended first and drawn again below it at the next update.
  void Say(const std::string& line);
  // Ends the display: the bar's line is finished so that later output starts on a fresh line.
  void Finish();

  bool live() const { return style_ == ProgressStyle::kLive; }

 private:
  // Draws the bar line: "[#####.....] 45%  2,160/4,800 data lines  3.1 s", unless it would be the
  // line already on the screen.
  void DrawBar(const std::string& tail, double elapsed_seconds);

  std::FILE* out_;
  int64_t data_total_;
  int64_t stale_total_;
  ProgressStyle style_;
  int64_t shown_ = -1;       // lines (blanked and data) last shown
  int last_quarter_ = -1;    // quarter last reported in plain lines
  int storing_reports_ = 0;  // plain "storing:" lines printed
  bool drawn_ = false;       // a bar line is on the screen
  std::string last_line_;    // the bar line last drawn
  size_t last_length_ = 0;   // its length
};

}  // namespace faxbook
