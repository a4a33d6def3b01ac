// The scheduler's word on one job, asked for by a thread of its own. A scheduler that stores a large
// book's keywords answers no one for seconds or minutes; the tool's display, its clock and its
// answer to the interrupt key must not wait for it meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "faxbook/cups_jobs.h"

namespace faxbook {

class SchedulerWatch {
 public:
  // How the job's state is asked for, and how its cancel (the reason it failed, "" when done).
  using Query = std::function<JobStatus()>;
  using Cancel = std::function<std::string()>;

  // Starts the thread, which asks query at once and then every interval.
  SchedulerWatch(Query query, Cancel cancel, std::chrono::milliseconds interval);
  // Stops the thread: joins it, or leaves it to end with the process when it still waits for the
  // scheduler's answer after a short while.
  ~SchedulerWatch();
  SchedulerWatch(const SchedulerWatch&) = delete;
  SchedulerWatch& operator=(const SchedulerWatch&) = delete;

  // The latest answer, numbered from 1 in the order they came (0 and kUnknown before the first).
  struct Answer {
    JobStatus status;
    uint64_t number = 0;
  };
  Answer Latest() const;

  // The pause between two questions from the next one on (AskNow for one at once).
  void SetInterval(std::chrono::milliseconds interval);
  // Asks again at once (when no question is under way).
  void AskNow();
  // Asks the scheduler to cancel the job, once, before the next question of the state.
  void RequestCancel();
  // nullopt until the scheduler has answered the cancel; then "" when it took it, else its reason.
  std::optional<std::string> CancelAnswer() const;

 private:
  struct Shared;
  // The thread: a cancel when asked, then a question, then a pause until the next one is due.
  static void Run(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace faxbook
