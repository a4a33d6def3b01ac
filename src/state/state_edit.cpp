// The locked read-modify-write of the state file, built on the lock guard, StateFile and
// FindQueueEntry.
#include "state/state_edit.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "state/command_filter_lock.h"
#include "state/queue_entry.h"
#include "state/state_file.h"

namespace {

StateEditResult Failed(StateEditFailure failure, int error_number = 0) {
  return StateEditResult{failure, error_number};
}

// The sequence with the cache, when given, in place of the parse of the file's bytes.
StateEditResult RunEdit(const StateFileLocation& where, const StateChange& change,
                        const BeforeOpen& before_open, StateDocumentCache* cache) {
  const CommandFilterLockGuard lock(where.lock_wait_seconds, where.lock_file);
  if (!lock.held()) return Failed(StateEditFailure::kLockNotTaken, lock.error_number());
  if (before_open && !before_open()) return Failed(StateEditFailure::kBeforeOpen);

  int open_error = 0;
  std::optional<StateFile> file = StateFile::Open(where.state_file, &open_error);
  if (!file) {
    return Failed(open_error == ENOENT ? StateEditFailure::kFileMissing : StateEditFailure::kFileUnusable,
                  open_error);
  }
  std::optional<platform::Dictionary> top;
  if (cache != nullptr) top = cache->TakeIfHeldBy(*file);
  if (!top) top = file->ReadDictionary();
  if (!top) return Failed(StateEditFailure::kNotADictionary);

  if (change(*top) == StateDecision::kLeave) return StateEditResult{};
  if (!file->writable()) return Failed(StateEditFailure::kFileUnusable, file->write_error());
  std::string written;
  if (!file->WriteDictionary(*top, cache != nullptr ? &written : nullptr)) {
    return Failed(StateEditFailure::kWriteFailed, errno);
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
