// What every reader of the state file finds in it the same way: a queue's entry and the cancel
// request.
#pragma once

#include <string_view>

#include "platform/plist/plist_value.h"

namespace state {

// The first element of the top level's "QueueArray" that is a dictionary whose "QueueName" is a
// string equal to queueName (exactly, with case); nullptr when there is no array, it is empty, or
// no element matches.
const platform::Dictionary* FindQueueEntry(const platform::Dictionary& top, std::string_view queueName);
platform::Dictionary* FindQueueEntry(platform::Dictionary& top, std::string_view queueName);

// Whether the top level holds a cancel request: "Cancel" a string equal to "Cancel" with case
// ignored.
bool HoldsCancelRequest(const platform::Dictionary& top);

}  // namespace state
