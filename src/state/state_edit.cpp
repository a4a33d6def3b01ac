// The locked read-modify-write of the state file, built on the lock guard, StateFile and
// FindQueueEntry.
#include "state/state_edit.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The result of a state file that StateFile::Open refused with error: kFileMissing when there is
// none, else kFileUnusable.
StateEditResult FailedOpen(platform::Error error) {
  const StateEditFailure failure = error.kind == platform::ErrorKind::kNotFound
                                       ? StateEditFailure::kFileMissing
                                       : StateEditFailure::kFileUnusable;
  return Failed(failure, std::move(error));
}

// Failed(failure, cause) of the state file opened as opened.
StateEditResult FailedOpened(const OpenedStateFile& opened, StateEditFailure failure, platform::Error cause) {
  StateEditResult result = Failed(failure, std::move(cause));
  result.opened = opened;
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
  if (!file) return FailedOpen(std::move(file).error());
  const OpenedStateFile opened{file->owner(), file->mode()};
  const auto failed = [&opened](StateEditFailure failure, platform::Error cause) {
    return FailedOpened(opened, failure, std::move(cause));
  };
  std::optional<platform::Dictionary> top;
  if (cache != nullptr) {
    if (std::optional<StateDocumentCache::Kept> kept = cache->TakeIfHeldBy(*file))
      top = std::move(kept->document);
  }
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
  if (cache != nullptr) {
    cache->Keep(StateDocumentCache::Kept{.document = std::move(*top), .written = std::move(written)}, *file);
  }
  return StateEditResult{};
}

// New lines for the value of one marked span.
struct Replacement {
  size_t span_index = 0;  // index into the kept spans
  std::string lines;
};

// The new lines of each value that texts change in kept's marked entry, as replacements of its
// span; false when a key named has no span (or a text has no XML form: *no_xml_form is set).
bool PlanReplacements(const StateDocumentCache::Kept& kept, const EntryTexts& texts,
                      std::vector<Replacement>* replacements, bool* no_xml_form) {
  for (const auto& [key, text] : texts) {
    size_t index = kept.spans.size();
    for (size_t i = 0; i < kept.spans.size(); ++i) {
      if (kept.spans[i].first == key) index = i;
    }
    if (index == kept.spans.size()) return false;
    std::optional<std::string> lines =
        platform::WriteXmlValueLines(platform::Value(text), kept.spans[index].second.depth);
    if (!lines) {
      *no_xml_form = true;
      return false;
    }
    replacements->push_back(Replacement{.span_index = index, .lines = std::move(*lines)});
  }
  return true;
}

// Puts the replacements into kept.written (in document order), moves the later spans by the change
// in length, and gives the ranges a write must cover: within each value, the bytes that differ,
// when no value changes its length; else one range from the first changed byte to the end.
std::vector<ByteRange> ApplyReplacements(StateDocumentCache::Kept& kept,
                                         std::vector<Replacement>& replacements) {
  std::stable_sort(replacements.begin(), replacements.end(),
                   [](const Replacement& a, const Replacement& b) { return a.span_index < b.span_index; });
  std::vector<ByteRange> ranges;
  bool length_changed = false;
  size_t first_changed = kept.written.size();
  ptrdiff_t shift = 0;
  size_t next = 0;
  for (size_t i = 0; i < kept.spans.size(); ++i) {
    platform::XmlValueSpan& span = kept.spans[i].second;
    span.offset = static_cast<size_t>(static_cast<ptrdiff_t>(span.offset) + shift);
    // A key named twice takes its last text, as Set would.
    const Replacement* replacement = nullptr;
    for (; next < replacements.size() && replacements[next].span_index == i; ++next)
      replacement = &replacements[next];
    if (replacement == nullptr) continue;
    const std::string& lines = replacement->lines;
    const std::string_view old_lines = std::string_view(kept.written).substr(span.offset, span.length);
    if (old_lines == lines) continue;
    if (lines.size() == span.length) {
      size_t from = 0;
      while (old_lines[from] == lines[from]) ++from;
      size_t to = lines.size();
      while (old_lines[to - 1] == lines[to - 1]) --to;
      kept.written.replace(span.offset + from, to - from, lines, from, to - from);
      ranges.push_back(ByteRange{.offset = span.offset + from, .length = to - from});
      first_changed = std::min(first_changed, span.offset + from);
    } else {
      kept.written.replace(span.offset, span.length, lines);
      first_changed = std::min(first_changed, span.offset);
      shift += static_cast<ptrdiff_t>(lines.size()) - static_cast<ptrdiff_t>(span.length);
      span.length = lines.size();
      length_changed = true;
    }
  }
  if (length_changed)
    return {ByteRange{.offset = first_changed, .length = kept.written.size() - first_changed}};
  return ranges;
}

// The edit of EditQueueTexts.
StateEditResult RunTextsEdit(const StateFileLocation& where, StateDocumentCache& cache,
                             std::string_view queue, const EntryTextsChange& change) {
  const CommandFilterLockGuard lock(where.lock_wait_seconds, where.lock_file);
  if (!lock.held()) {
    return Failed(StateEditFailure::kLockNotTaken,
                  platform::SystemError("open", where.lock_file, lock.error_number()));
  }
  platform::Result<StateFile> file = StateFile::Open(where.state_file);
  if (!file) return FailedOpen(std::move(file).error());
  const OpenedStateFile opened{file->owner(), file->mode()};
  const auto failed = [&opened](StateEditFailure failure, platform::Error cause) {
    return FailedOpened(opened, failure, std::move(cause));
  };
  std::optional<StateDocumentCache::Kept> kept = cache.TakeIfHeldBy(*file);
  const bool from_cache = kept.has_value();
  if (!kept) {
    platform::Result<platform::Dictionary> read = file->ReadDictionary();
    if (!read) return failed(StateEditFailure::kNotADictionary, std::move(read).error());
    kept = StateDocumentCache::Kept{.document = std::move(*read)};
  }

  // The change does not alter the document, so an edit that writes nothing can keep it.
  const EntryTexts texts = change(kept->document);
  platform::Dictionary* entry = FindQueueEntry(kept->document, queue);
  if (entry == nullptr || !file->writable()) {
    if (from_cache) cache.Keep(std::move(*kept), *file);
    if (entry == nullptr) return Failed(StateEditFailure::kNoQueueEntry);
    return failed(StateEditFailure::kFileUnusable,
                  platform::SystemError("open for writing", where.state_file, file->write_error()));
  }

  const auto write_failed = [&](int cause) {
    return failed(file->written_whole() ? StateEditFailure::kModeNotSet : StateEditFailure::kWriteFailed,
                  platform::SystemError(file->written_whole() ? "change the mode of" : "rewrite",
                                        where.state_file, cause));
  };
  std::vector<Replacement> replacements;
  bool no_xml_form = false;
  if (from_cache && kept->queue == queue && PlanReplacements(*kept, texts, &replacements, &no_xml_form)) {
    std::vector<ByteRange> ranges = ApplyReplacements(*kept, replacements);
    if (!file->WriteChanges(kept->written, ranges)) return write_failed(errno);
    for (const auto& [key, text] : texts) entry->Set(key, platform::Value(text));
    cache.CountPartialWrite();
    cache.Keep(std::move(*kept), *file);
    return StateEditResult{};
  }
  if (no_xml_form) {
    errno = 0;
    return failed(StateEditFailure::kWriteFailed, platform::SystemError("rewrite", where.state_file, 0));
  }

  // The whole document, with the spans of the entry's values noted for the next edit.
  for (const auto& [key, text] : texts) entry->Set(key, platform::Value(text));
  platform::XmlValueMarks marks;
  for (const auto& [key, value] : entry->entries()) marks.values.push_back(&value);
  std::string written;
  if (!file->WriteDictionary(kept->document, &written, &marks)) return write_failed(errno);
  kept->written = std::move(written);
  kept->queue = std::string(queue);
  kept->spans.clear();
  for (size_t i = 0; i < marks.values.size(); ++i) {
    if (marks.spans[i]) kept->spans.emplace_back(entry->entries()[i].first, *marks.spans[i]);
  }
  cache.Keep(std::move(*kept), *file);
  return StateEditResult{};
}

}  // namespace

// Reuse is sound because the written document reads back as one the change sees alike and the
// writer writes alike: a parse of the bytes would give the same result. The watch's word is taken
// when it noted the last write; without it, the bytes are compared.
std::optional<StateDocumentCache::Kept> StateDocumentCache::TakeIfHeldBy(const StateFile& file) {
  std::optional<Kept> taken;
  if (kept_) {
    const bool held = watched_ ? watch_.Unchanged(file) : file.HoldsExactly(kept_->written);
    if (held) {
      taken = std::move(kept_);
      ++reuses_;
    }
  }
  Clear();
  return taken;
}

void StateDocumentCache::Keep(Kept kept, const StateFile& file) {
  kept_ = std::move(kept);
  watched_ = watch_enabled_ && watch_.Note(file);
}

void StateDocumentCache::Clear() {
  kept_.reset();
  watched_ = false;
}

StateEditResult EditState(const StateFileLocation& where, const StateChange& change,
                          const BeforeOpen& before_open) {
  return RunEdit(where, change, before_open, nullptr);
}

StateEditResult EditState(const StateFileLocation& where, StateDocumentCache& cache,
                          const StateChange& change) {
  return RunEdit(where, change, {}, &cache);
}

StateEditResult EditQueueTexts(const StateFileLocation& where, StateDocumentCache& cache,
                               std::string_view queue, const EntryTextsChange& change) {
  return RunTextsEdit(where, cache, queue, change);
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
