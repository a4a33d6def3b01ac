// Property-list values: the ordered dictionary and deep equality.
#include "platform/plist/plist_value.h"

#include <bit>
#include <cstdint>
#include <functional>

namespace platform {

Dictionary::Dictionary(const Dictionary&) = default;
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(const Dictionary&) = default;
Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;
Dictionary::~Dictionary() = default;

namespace {

// Dictionaries with at most this many entries are made without an index: comparing each key with
// the kept ones is cheaper than hashing.
constexpr size_t kSmallDictionary = 8;

}  // namespace

// The entries are kept in their own storage and compacted in place: each entry is moved down to
// the end of the kept ones, or its value into the kept entry of its key. Past kSmallDictionary, an
// open-addressing index of the kept entries' places (four bytes each, at most three quarters full) keeps
// this linear; the keys live in entries_, whose storage does not move while it is built.
Dictionary::Dictionary(std::vector<Entry> entries) : entries_(std::move(entries)) {
  const size_t count = entries_.size();
  constexpr uint32_t kEmpty = UINT32_MAX;
  std::vector<uint32_t> index;
  size_t mask = 0;
  if (count > kSmallDictionary) {
    size_t slots = 16;
    while (3 * slots < 4 * count) slots *= 2;
    index.assign(slots, kEmpty);
    mask = slots - 1;
  }
  const std::hash<std::string_view> hash;
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view key = entries_[i].first;
    size_t found = kept;
    size_t slot = 0;
    if (index.empty()) {
      for (size_t k = 0; k < kept; ++k) {
        if (entries_[k].first == key) {
          found = k;
          break;
        }
      }
    } else {
      for (slot = hash(key) & mask; index[slot] != kEmpty; slot = (slot + 1) & mask) {
        if (entries_[index[slot]].first == key) {
          found = index[slot];
          break;
        }
      }
    }
    if (found < kept) {
      entries_[found].second = std::move(entries_[i].second);
      continue;
    }
    if (kept != i) entries_[kept] = std::move(entries_[i]);
    if (!index.empty()) index[slot] = static_cast<uint32_t>(kept);
    ++kept;
  }
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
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
