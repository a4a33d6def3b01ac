// Progress of a sync for the user: a bar redrawn in place on a terminal, a few plain lines elsewhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace faxbook {

class ProgressDisplay {
 public:
  // Shows progress of a sync that blanks stale_lines old lines and writes data_lines data lines
  // on out; live (a "\r" bar) when out is a terminal, else plain lines at each quarter of the
  // way. Nothing at all when quiet.
  ProgressDisplay(std::FILE* out, int64_t data_lines, int64_t stale_lines, bool quiet);
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // The filter has written data_lines data lines and emitted ratio_count lines in all
  // (blanked lines included); elapsed_seconds since the job was submitted.
  void Update(int64_t data_lines, int64_t ratio_count, double elapsed_seconds);
  // A short note in place of the numbers while the job has not started ("waiting for the scheduler").
  void Note(const std::string& note, double elapsed_seconds);
  // Ends the display: the bar's line is finished so that later output starts on a fresh line.
  void Finish();

  bool live() const { return live_; }

 private:
  // Draws the bar line: "[#####.....] 45%  2,160/4,800 data lines  3.1 s".
  void DrawBar(const std::string& tail, double elapsed_seconds);

  std::FILE* out_;
  int64_t data_total_;
  int64_t stale_total_;
  bool quiet_;
  bool live_;
  int64_t shown_ = -1;      // lines (blanked and data) last shown
  int last_quarter_ = -1;   // quarter last reported in plain lines
  bool drawn_ = false;      // a bar line is on the screen
  size_t last_length_ = 0;  // length of the bar line last drawn
};

}  // namespace faxbook
