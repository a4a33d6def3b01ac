// Finding a queue's entry and the cancel request in the state file's top level.
#include "state/queue_entry.h"

#include <utility>

#include "platform/text.h"

// Walks "QueueArray" in order and returns the first dictionary whose "QueueName" matches.
const platform::Dictionary* FindQueueEntry(const platform::Dictionary& top, std::string_view queueName) {
  const platform::Value* queues = top.Find("QueueArray");
  if (queues == nullptr || queues->AsArray() == nullptr) return nullptr;
  for (const platform::Value& element : *queues->AsArray()) {
    const platform::Dictionary* entry = element.AsDictionary();
    if (entry == nullptr) continue;
    const platform::Value* name = entry->Find("QueueName");
    if (name == nullptr) continue;
    const std::string* text = name->AsString();
    if (text != nullptr && platform::TextEquals(*text, queueName)) return entry;
  }
  return nullptr;
}

// The same entry, for changing it.
platform::Dictionary* FindQueueEntry(platform::Dictionary& top, std::string_view queueName) {
  return const_cast<platform::Dictionary*>(FindQueueEntry(std::as_const(top), queueName));
}

// Whether "Cancel" is a string equal to "Cancel" with case ignored.
bool HoldsCancelRequest(const platform::Dictionary& top) {
  const platform::Value* cancel = top.Find("Cancel");
  if (cancel == nullptr) return false;
  const std::string* text = cancel->AsString();
  return text != nullptr && platform::TextEqualsIgnoringCase(*text, "Cancel");
}
