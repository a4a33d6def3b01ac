// Tests of what a pull shows while it runs: the words for each step, the line redrawn in place on
// a terminal, and nothing at all elsewhere.
#include "faxbook/pull_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using carddav::PullProgress;
using faxbook::CardProgressText;
using faxbook::PullProgressLine;

// What was written into a temporary file.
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

 private:
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file_;
};

TEST(PullProgressTest, EachStepIsPutInWords) {
  struct Case {
    PullProgress progress;
    const char* text;
  };
  const Case cases[] = {
      {{PullProgress::Step::kListing, 0, 0}, "listing the cards"},
      {{PullProgress::Step::kFetching, 0, 2000}, "fetching cards: 0 of 2,000 (0%)"},
      {{PullProgress::Step::kFetching, 300, 2000}, "fetching cards: 300 of 2,000 (15%)"},
      {{PullProgress::Step::kFetching, 1999, 2000}, "fetching cards: 1,999 of 2,000 (99%)"},
      {{PullProgress::Step::kFetching, 2000, 2000}, "fetching cards: 2,000 of 2,000 (100%)"},
      {{PullProgress::Step::kFetching, 0, 0}, "fetching cards: 0 of 0 (100%)"},
  };
  for (const Case& c : cases) EXPECT_EQ(CardProgressText(c.progress), c.text);
}

// On a terminal each new text takes the place of the one before, a shorter one blanking what is
// left of the longer; the same text is not drawn again; the end leaves a blank line to write on.
TEST(PullProgressTest, ALiveLineIsRedrawnInPlaceAndClearedAtTheEnd) {
  Written out;
  {
    PullProgressLine line(out.file(), /*live=*/true);
    line.Show("listing the cards");
    line.Show("fetching cards: 100 of 250 (40%)");
    line.Show("fetching cards: 100 of 250 (40%)");
    line.Show("done");
    line.Finish();
    line.Finish();
  }
  EXPECT_EQ(out.Text(),
            "\rlisting the cards"
            "\rfetching cards: 100 of 250 (40%)"
            "\rdone                            "
            "\r    \r");
}

// Into a file or a pipe nothing is written, so a pull there prints only its summary and errors.
TEST(PullProgressTest, ALineThatIsNotLiveWritesNothing) {
  Written out;
  {
    PullProgressLine line(out.file(), /*live=*/false);
    line.Show("listing the cards");
    line.Show("fetching cards: 1 of 2 (50%)");
    line.Finish();
  }
  EXPECT_EQ(out.Text(), "");
  EXPECT_FALSE(faxbook::IsLiveTerminal(out.file()));
}

}  // namespace
