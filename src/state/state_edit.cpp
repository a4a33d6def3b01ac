// The locked read-modify-write of the state file, built on the lock guard, StateFile and
// FindQueueEntry.
#include "state/state_edit.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "state/command_filter_lock.h"
#include "state/queue_entry.h"
#include "state/state_file.h"

namespace state {

namespace {

// A failed edit for cause.
StateEditResult Failed(StateEditFailure failure, platform::Error cause = {}) {
  StateEditResult result;
  result.failure = failure;
  result.cause = std::move(cause);
  return result;
}

// The sequence with the cache, when given, in place of the parse of the file's bytes.
StateEditResult RunEdit(const StateFileLocation& where, const StateChange& change,
                        const BeforeOpen& before_open, StateDocumentCache* cache) {
  const CommandFilterLockGuard lock(where.lock_wait_seconds, where.lock_file);
  if (!lock.held()) {
    return Failed(StateEditFailure::kLockNotTaken,
                  platform::SystemError("open", where.lock_file, lock.error_number()));
  }
  if (before_open && !before_open()) return Failed(StateEditFailure::kBeforeOpen);

  platform::Result<StateFile> file = StateFile::Open(where.state_file);
  if (!file) {
    const StateEditFailure failure = file.error().kind == platform::ErrorKind::kNotFound
                                         ? StateEditFailure::kFileMissing
                                         : StateEditFailure::kFileUnusable;
    return Failed(failure, std::move(file).error());
  }
  const OpenedStateFile opened{file->owner(), file->mode()};
  const auto failed = [&opened](StateEditFailure failure, platform::Error cause) {
    StateEditResult result = Failed(failure, std::move(cause));
    result.opened = opened;
    return result;
  };
  std::optional<platform::Dictionary> top;
  if (cache != nullptr) top = cache->TakeIfHeldBy(*file);
  if (!top) {
    platform::Result<platform::Dictionary> read = file->ReadDictionary();
    if (!read) return failed(StateEditFailure::kNotADictionary, std::move(read).error());
    top = std::move(*read);
  }

  if (change(*top) == StateDecision::kLeave) return StateEditResult{};
  if (!file->writable()) {
    return failed(StateEditFailure::kFileUnusable,
                  platform::SystemError("open for writing", where.state_file, file->write_error()));
  }
  std::string written;
  if (!file->WriteDictionary(*top, cache != nullptr ? &written : nullptr)) {
    const int cause = errno;
    return failed(file->written_whole() ? StateEditFailure::kModeNotSet : StateEditFailure::kWriteFailed,
                  platform::SystemError(file->written_whole() ? "change the mode of" : "rewrite",
                                        where.state_file, cause));
  }
  if (cache != nullptr) cache->Keep(std::move(written), std::move(*top));
  return StateEditResult{};
}

}  // namespace

// Reuse is sound because the written document reads back as one the change sees alike and the
// writer writes alike: a parse of the bytes would give the same result.
std::optional<platform::Dictionary> StateDocumentCache::TakeIfHeldBy(const StateFile& file) {
  std::optional<platform::Dictionary> taken;
  if (document_ && file.HoldsExactly(written_)) {
    taken = std::move(document_);
    ++reuses_;
  }
  Clear();
  return taken;
}

void StateDocumentCache::Keep(std::string written, platform::Dictionary document) {
  written_ = std::move(written);
  document_ = std::move(document);
}

void StateDocumentCache::Clear() {
  written_.clear();
  document_.reset();
}

StateEditResult EditState(const StateFileLocation& where, const StateChange& change,
                          const BeforeOpen& before_open) {
  return RunEdit(where, change, before_open, nullptr);
}

StateEditResult EditState(const StateFileLocation& where, StateDocumentCache& cache,
                          const StateChange& change) {
  return RunEdit(where, change, {}, &cache);
}

StateEditResult EditQueueEntry(const StateFileLocation& where, std::string_view queue,
                               const QueueEntryChange& change) {
  bool found = true;
  StateEditResult result = EditState(where, [&](platform::Dictionary& top) {
    platform::Dictionary* entry = FindQueueEntry(top, queue);
    found = entry != nullptr;
    return found ? change(*entry) : StateDecision::kLeave;
  });
  if (result.ok() && !found) result = Failed(StateEditFailure::kNoQueueEntry);
  return result;
}

}  // namespace state
