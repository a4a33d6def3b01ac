// Property-list values: the ordered dictionary and deep equality.
#include "platform/plist_value.h"

#include <bit>
#include <unordered_map>

namespace platform {

Dictionary::Dictionary(const Dictionary&) = default;
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(const Dictionary&) = default;
Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;
Dictionary::~Dictionary() = default;

// Keeps the first place of every key and its last value, using an index of the kept entries.
Dictionary::Dictionary(std::vector<Entry> entries) {
  entries_.reserve(entries.size());
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(entries.size());
  for (Entry& entry : entries) {
    auto found = index.find(entry.first);
    if (found != index.end()) {
      entries_[found->second].second = std::move(entry.second);
      continue;
    }
    entries_.push_back(std::move(entry));
    // The key's characters live in entries_, whose reserved storage does not move.
    index.emplace(entries_.back().first, entries_.size() - 1);
  }
}

// Returns the value stored under key, or nullptr.
const Value* Dictionary::Find(std::string_view key) const {
  for (const Entry& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

// Returns the value stored under key, or nullptr.
Value* Dictionary::Find(std::string_view key) {
  for (Entry& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

// Replaces the value of an existing key in place, or appends the key.
void Dictionary::Set(std::string key, Value value) {
  if (Value* existing = Find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

// Erases key, keeping the order of the others; returns whether it was present.
bool Dictionary::Remove(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

// Equal when both hold the same keys in the same order with equal values.
bool operator==(const Dictionary& a, const Dictionary& b) { return a.entries_ == b.entries_; }

namespace {

// Compares two doubles by their bits, so -0.0 differs from 0.0 and a NaN equals the same NaN.
bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

}  // namespace

// Equal when both hold the same kind and equal contents; reals and dates compare by bit pattern.
bool operator==(const Value& a, const Value& b) {
  if (a.storage_.index() != b.storage_.index()) return false;
  if (const double* real = a.AsReal()) return SameBits(*real, *b.AsReal());
  if (const Date* date = a.AsDate()) {
    return SameBits(date->seconds_since_2001, b.AsDate()->seconds_since_2001);
  }
  return a.storage_ == b.storage_;
}

}  // namespace platform
