// A platform::Result in a test's words: the sentence of its Error, for assertions' messages.
#pragma once

#include <string>

#include "platform/error.h"

namespace testing_support {

// The sentence of a result that holds no value, else "".
template <typename T>
std::string Why(const platform::Result<T>& result) {
  return result ? std::string() : platform::Describe(result.error());
}

// Whether result holds a value; its sentence (Why) in *error.
template <typename T>
bool Holds(const platform::Result<T>& result, std::string* error) {
  *error = Why(result);
  return result.has_value();
}

}  // namespace testing_support
