// The scheduler watch's thread: questions at an interval, a cancel on request, a bounded stop.
#include "faxbook/scheduler_watch.h"

#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace faxbook {

// What the thread and its owner share; the thread holds it too, so that a thread left behind at
// the end never touches freed memory.
struct SchedulerWatch::Shared {
  Query query;
  Cancel cancel;
  mutable std::mutex mutex;
  std::condition_variable wake;        // the thread's: a change of interval, a question, a cancel, the stop
  std::condition_variable ended_wake;  // the owner's: the thread has ended
  std::chrono::milliseconds interval;
  bool ask_now = false;
  bool cancel_wanted = false;
  bool stop = false;
  bool ended = false;
  Answer latest;
  std::optional<std::string> cancel_answer;
};

namespace {

// How long the owner waits for a thread that is still waiting for the scheduler.
constexpr std::chrono::milliseconds kStopWait{500};

}  // namespace

void SchedulerWatch::Run(const std::shared_ptr<Shared>& shared) {
  // The interrupt key is the main thread's to answer.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);

  std::unique_lock<std::mutex> hold(shared->mutex);
  while (!shared->stop) {
    if (shared->cancel_wanted && !shared->cancel_answer) {
      hold.unlock();
      std::string reason = shared->cancel();
      hold.lock();
      shared->cancel_answer = std::move(reason);
    }
    hold.unlock();
    JobStatus status = shared->query();
    hold.lock();
    shared->latest.status = std::move(status);
    ++shared->latest.number;
    shared->ask_now = false;
    shared->wake.wait_for(hold, shared->interval, [&] {
      return shared->stop || shared->ask_now || (shared->cancel_wanted && !shared->cancel_answer);
    });
  }
  shared->ended = true;
  shared->ended_wake.notify_all();
}

SchedulerWatch::SchedulerWatch(Query query, Cancel cancel, std::chrono::milliseconds interval)
    : shared_(std::make_shared<Shared>()) {
  shared_->query = std::move(query);
  shared_->cancel = std::move(cancel);
  shared_->interval = interval;
  std::thread(Run, shared_).detach();
}

SchedulerWatch::~SchedulerWatch() {
  std::unique_lock<std::mutex> hold(shared_->mutex);
  shared_->stop = true;
  shared_->wake.notify_all();
  shared_->ended_wake.wait_for(hold, kStopWait, [&] { return shared_->ended; });
}

SchedulerWatch::Answer SchedulerWatch::Latest() const {
  const std::lock_guard<std::mutex> hold(shared_->mutex);
  return shared_->latest;
}

void SchedulerWatch::SetInterval(std::chrono::milliseconds interval) {
  const std::lock_guard<std::mutex> hold(shared_->mutex);
  shared_->interval = interval;
}

void SchedulerWatch::AskNow() {
  const std::lock_guard<std::mutex> hold(shared_->mutex);
  shared_->ask_now = true;
  shared_->wake.notify_all();
}

void SchedulerWatch::RequestCancel() {
  const std::lock_guard<std::mutex> hold(shared_->mutex);
  shared_->cancel_wanted = true;
  shared_->wake.notify_all();
}

std::optional<std::string> SchedulerWatch::CancelAnswer() const {
  const std::lock_guard<std::mutex> hold(shared_->mutex);
  return shared_->cancel_answer;
}

}  // namespace faxbook
