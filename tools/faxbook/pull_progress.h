// What a pull shows while it runs: one line redrawn in place on a terminal, nothing elsewhere.
#pragma once

#include <cstdio>
#include <string>

#include "carddav/collection_sync.h"

namespace faxbook {

// The words for how far a CardDAV pull has come: "listing the cards" while the server lists
// them, "fetching cards: 300 of 2,000 (15%)" while they come.
std::string CardProgressText(const carddav::PullProgress& progress);

// A status line on out, redrawn in place, when live (out a terminal, as IsLiveTerminal says);
// when not live every call does nothing, so that a pull into a file or a pipe prints only its
// summary and its errors.
class PullProgressLine {
 public:
  PullProgressLine(std::FILE* out, bool live) : out_(out), live_(live) {}
  // Ends the line (Finish) so that what follows starts on a fresh one.
  ~PullProgressLine() { Finish(); }
  PullProgressLine(const PullProgressLine&) = delete;
  PullProgressLine& operator=(const PullProgressLine&) = delete;

  // Draws text in place of the line shown before (blanking what is left of a longer one), unless
  // it is that line already.
  void Show(const std::string& text);
  // Clears the line from the screen, so that the summary or an error takes its place.
  void Finish();

  bool live() const { return live_; }

 private:
  std::FILE* out_;
  bool live_;
  std::string shown_;  // the text on the screen, empty when none
};

// Whether out is a terminal: where a line may be redrawn in place.
bool IsLiveTerminal(std::FILE* out);

}  // namespace faxbook
