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

// An index from each key to its place among the kept entries keeps this linear.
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

// A linear scan: the dictionaries of the system hold few keys.
const Value* Dictionary::Find(std::string_view key) const {
  for (const Entry& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

// The same scan as the const Find.
Value* Dictionary::Find(std::string_view key) {
  for (Entry& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

void Dictionary::Set(std::string key, Value value) {
  if (Value* existing = Find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

bool Dictionary::Remove(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

// Entry by entry, in order.
bool operator==(const Dictionary& a, const Dictionary& b) { return a.entries_ == b.entries_; }

namespace {

// Compares two doubles by their bits, so -0.0 differs from 0.0 and a NaN equals the same NaN.
bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

}  // namespace

// Reals and dates by their bits; every other kind by the variant's own comparison.
bool operator==(const Value& a, const Value& b) {
  if (a.storage_.index() != b.storage_.index()) return false;
  if (const double* real = a.AsReal()) return SameBits(*real, *b.AsReal());
  if (const Date* date = a.AsDate()) {
    return SameBits(date->seconds_since_2001, b.AsDate()->seconds_since_2001);
  }
  return a.storage_ == b.storage_;
}

}  // namespace platform
