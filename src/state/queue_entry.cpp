// Finding a queue's entry and the cancel request in the state file's top level.
#include "state/queue_entry.h"

#include <utility>

#include "platform/text.h"
#include "state/state_schema.h"

namespace state {

// Walks the array in order; elements that are not dictionaries are passed over.
const platform::Dictionary* FindQueueEntry(const platform::Dictionary& top, std::string_view queueName) {
  const platform::Value* queues = top.Find(state_schema::kQueueArray);
  if (queues == nullptr || queues->AsArray() == nullptr) return nullptr;
  for (const platform::Value& element : *queues->AsArray()) {
    const platform::Dictionary* entry = element.AsDictionary();
    if (entry == nullptr) continue;
    const platform::Value* name = entry->Find(state_schema::kQueueName);
    if (name == nullptr) continue;
    const std::string* text = name->AsString();
    if (text != nullptr && platform::TextEquals(*text, queueName)) return entry;
  }
  return nullptr;
}

platform::Dictionary* FindQueueEntry(platform::Dictionary& top, std::string_view queueName) {
  return const_cast<platform::Dictionary*>(FindQueueEntry(std::as_const(top), queueName));
}

bool HoldsCancelRequest(const platform::Dictionary& top) {
  const platform::Value* cancel = top.Find(state_schema::kCancel);
  if (cancel == nullptr) return false;
  const std::string* text = cancel->AsString();
  return text != nullptr && platform::TextEqualsIgnoringCase(*text, state_schema::kCancelValue);
}

}  // namespace state
