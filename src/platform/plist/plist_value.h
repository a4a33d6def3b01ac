// Property-list values: the value model that the plist reader builds and the plist writer writes.
//
// A Value is one of: boolean, integer (-2^63 .. 2^64-1), real, date, string (UTF-8, may hold NUL),
// data, UID, array or dictionary. Dictionaries keep the order of their keys; setting a key that is
// already there replaces its value in place. Values own their children; copies are deep.
// Trees built by the readers are at most kMaxPlistDepth levels deep, so destroying, copying and
// writing them recurse to a bounded depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

// Deepest nesting of arrays and dictionaries that the readers accept.
inline constexpr int kMaxPlistDepth = 512;

class Value;

// An integer of a property list; the readers keep it within -2^63 .. 2^64-1.
struct Integer {
  __int128 value = 0;
  friend bool operator==(const Integer&, const Integer&) = default;
};

// A date: seconds since 2001-01-01T00:00:00Z.
struct Date {
  double seconds_since_2001 = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

// A keyed-archiver UID.
struct Uid {
  uint64_t value = 0;
  friend bool operator==(const Uid&, const Uid&) = default;
};

using Data = std::vector<uint8_t>;
using Array = std::vector<Value>;

// A dictionary with string keys that keeps insertion order.
class Dictionary {
 public:
  using Entry = std::pair<std::string, Value>;

  Dictionary() = default;
  Dictionary(const Dictionary&);
  Dictionary(Dictionary&&) noexcept;
  Dictionary& operator=(const Dictionary&);
  Dictionary& operator=(Dictionary&&) noexcept;
  ~Dictionary();
  // Builds a dictionary from entries in their order; a key that comes again keeps its first place
  // and takes its last value. Linear in the number of entries.
  explicit Dictionary(std::vector<Entry> entries);

  // The value for a key, or nullptr when the key is missing.
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // Sets a key's value: replaces it in place when the key exists, else appends it.
  void Set(std::string key, Value value);
  // Removes a key; returns whether it was there.
  bool Remove(std::string_view key);

  // Defined after Value, which they need complete.
  size_t size() const;
  bool empty() const;
  const std::vector<Entry>& entries() const { return entries_; }

  friend bool operator==(const Dictionary&, const Dictionary&);

 private:
  std::vector<Entry> entries_;
};

// One property-list value.
class Value {
 public:
  using Storage = std::variant<bool, Integer, double, Date, std::string, Data, Uid, Array, Dictionary>;

  Value() : storage_(std::string()) {}
  Value(bool b) : storage_(b) {}
  Value(Integer i) : storage_(i) {}
  Value(int64_t i) : storage_(Integer{i}) {}
  Value(int i) : storage_(Integer{i}) {}
  Value(double d) : storage_(d) {}
  Value(Date d) : storage_(d) {}
  Value(std::string s) : storage_(std::move(s)) {}
  Value(const char* s) : storage_(std::string(s)) {}
  // Any other pointer would become a boolean through Value(bool); it is refused instead.
  Value(const void*) = delete;
  Value(std::nullptr_t) = delete;
  Value(Data d) : storage_(std::move(d)) {}
  Value(Uid u) : storage_(u) {}
  Value(Array a) : storage_(std::move(a)) {}
  Value(Dictionary d) : storage_(std::move(d)) {}

  // Typed views: a pointer to the held value, or nullptr when the value is of another kind.
  const bool* AsBool() const { return std::get_if<bool>(&storage_); }
  const Integer* AsInteger() const { return std::get_if<Integer>(&storage_); }
  const double* AsReal() const { return std::get_if<double>(&storage_); }
  const Date* AsDate() const { return std::get_if<Date>(&storage_); }
  const std::string* AsString() const { return std::get_if<std::string>(&storage_); }
  const Data* AsData() const { return std::get_if<Data>(&storage_); }
  const Uid* AsUid() const { return std::get_if<Uid>(&storage_); }
  const Array* AsArray() const { return std::get_if<Array>(&storage_); }
  Array* AsArray() { return std::get_if<Array>(&storage_); }
  const Dictionary* AsDictionary() const { return std::get_if<Dictionary>(&storage_); }
  Dictionary* AsDictionary() { return std::get_if<Dictionary>(&storage_); }

  const Storage& storage() const { return storage_; }

  // Deep equality; reals and dates compare by bit pattern, so -0.0 and NaN payloads are told apart.
  friend bool operator==(const Value&, const Value&);

 private:
  Storage storage_;
};

// The number of entries.
inline size_t Dictionary::size() const { return entries_.size(); }
// Whether there are no entries.
inline bool Dictionary::empty() const { return entries_.empty(); }

}  // namespace platform
