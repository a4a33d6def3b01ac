// Contact records for the contacts tests, built from key/value pairs.
#pragma once

#include <initializer_list>
#include <utility>

#include "platform/plist/plist_value.h"

namespace contacts_test {

// A record made of the given key/value pairs, in order.
inline platform::Dictionary Record(std::initializer_list<std::pair<const char*, platform::Value>> entries) {
  platform::Dictionary record;
  for (const auto& [key, value] : entries) record.Set(key, value);
  return record;
}

}  // namespace contacts_test
