// Tests of the sync's progress display: what a terminal and a log get, and a clock that ticks.
#include "faxbook/progress_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using faxbook::ProgressDisplay;
using faxbook::ProgressStyle;

// A display writing into a temporary file, and what it wrote.
class Written {
 public:
  Written() : file_(std::tmpfile(), &std::fclose) {}
  std::FILE* file() const { return file_.get(); }
  std::string Text() const {
    std::fflush(file_.get());
    std::string text;
    std::rewind(file_.get());
    for (int c; (c = std::fgetc(file_.get())) != EOF;) text += static_cast<char>(c);
    return text;
  }
  // The live bar's drawings, each without its leading "\r" and the blanks that pad it.
  std::vector<std::string> Drawings() const {
    std::vector<std::string> drawings;
    const std::string text = Text();
    for (size_t at = text.find('\r'); at != std::string::npos;) {
      const size_t next = text.find_first_of("\r\n", at + 1);
      std::string drawing =
          text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
      drawing.erase(drawing.find_last_not_of(' ') + 1);
      drawings.push_back(drawing);
      at = next == std::string::npos ? next : text.find('\r', next);
    }
    return drawings;
  }

 private:
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file_;
};

// While the counts stand still (the filter waits for the lock, the scheduler stores the lines),
// the live bar is drawn again each tenth of a second with the new time; the same time draws
// nothing new.
TEST(ProgressDisplayTest, TheLiveClockTicksWhileNothingElseMoves) {
  Written out;
  ProgressDisplay display(out.file(), 400, 0, ProgressStyle::kLive);
  display.Update(100, 100, 1.0);
  display.Update(100, 100, 1.04);  // still "1.0 s"
  display.Update(100, 100, 1.1);
  display.Storing(2.0, 0.0);
  display.Storing(2.01, 0.01);  // still "0.0 s" and "2.0 s"
  display.Storing(2.3, 0.3);
  display.Finish();
  EXPECT_EQ(
      out.Drawings(),
      (std::vector<std::string>{
          "[#######.......................] 25%  100/400 data lines  1.0 s",
          "[#######.......................] 25%  100/400 data lines  1.1 s",
          "[#######.......................] 25%  the filter is done; the scheduler is storing the lines "
          "in the PPD (0.0 s)  2.0 s",
          "[#######.......................] 25%  the filter is done; the scheduler is storing the lines "
          "in the PPD (0.3 s)  2.3 s",
      }));
  EXPECT_EQ(out.Text().back(), '\n') << "Finish ends the bar's line";
}

// Without a terminal: a line at each quarter, one when the storing begins and one every 10 s of
// it; the clock is not redrawn and no "\r" is written.
TEST(ProgressDisplayTest, PlainLinesForALog) {
  Written out;
  ProgressDisplay display(out.file(), 400, 20, ProgressStyle::kPlain);
  display.Note("waiting for the filter to take job 7", 0.1);
  display.Update(0, 10, 0.2);
  display.Update(0, 20, 0.3);
  display.Update(100, 120, 0.4);
  display.Update(100, 120, 0.9);
  display.Update(400, 420, 1.0);
  for (double storing : {0.0, 0.5, 9.9, 10.0, 12.0, 21.0}) display.Storing(1.0 + storing, storing);
  display.Say("cancelling: asked the scheduler to cancel job 7");
  display.Finish();
  EXPECT_EQ(out.Text(),
            "progress: 10/20 blanked, 0/400 data lines (2%)\n"
            "progress: 20/20 blanked, 100/400 data lines (28%)\n"
            "progress: 20/20 blanked, 400/400 data lines (100%)\n"
            "storing: the filter is done; the scheduler is storing the lines in the queue's PPD\n"
            "storing: still at it after 10 s\n"
            "storing: still at it after 21 s\n"
            "cancelling: asked the scheduler to cancel job 7\n");
}

// A line said during the live bar ends the bar's line first; the next drawing comes below it.
TEST(ProgressDisplayTest, SayingALineDuringTheLiveBar) {
  Written out;
  ProgressDisplay display(out.file(), 10, 0, ProgressStyle::kLive);
  display.Update(5, 5, 0.5);
  display.Say("cancelling: asked the scheduler to cancel job 3");
  display.Update(5, 5, 0.5);
  display.Finish();
  EXPECT_EQ(out.Text(),
            "\r[###############...............] 50%  5/10 data lines  0.5 s\n"
            "cancelling: asked the scheduler to cancel job 3\n"
            "\r[###############...............] 50%  5/10 data lines  0.5 s\n");
}

// Quiet shows no progress at all, but a line said to the user still comes.
TEST(ProgressDisplayTest, QuietShowsOnlyWhatIsSaid) {
  Written out;
  ProgressDisplay display(out.file(), 10, 0, ProgressStyle::kQuiet);
  display.Update(5, 5, 0.5);
  display.Storing(1.0, 0.0);
  display.Say("a line");
  display.Finish();
  EXPECT_EQ(out.Text(), "a line\n");
}

}  // namespace
