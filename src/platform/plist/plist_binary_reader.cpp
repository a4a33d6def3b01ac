// The binary property-list reader ("bplist00"): a measuring pass over the object graph, then the build.
//
// The first pass visits every reachable object once (containers are memoised by index), checks its
// bounds, detects cycles and computes how deep and how large the expanded tree would be, all before
// a single value is made; so a small file whose shared objects expand into a huge tree is refused at
// the cost of its own size. The second pass builds the tree, copying shared objects where they occur.
#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "platform/plist/plist_reader.h"
#include "platform/utf16.h"
#include "platform/utf8.h"

namespace platform {

namespace {

// Most bytes of string and data contents that one binary property list may expand into.
constexpr uint64_t kMaxExpandedBytes = 256u << 20;
constexpr size_t kHeaderSize = 8;
constexpr size_t kTrailerSize = 32;

// Object kinds, by the high nibble of an object's marker byte.
enum Kind : uint8_t {
  kSimple = 0x0,
  kInteger = 0x1,
  kReal = 0x2,
  kDate = 0x3,
  kData = 0x4,
  kAsciiString = 0x5,
  kUtf16String = 0x6,
  kUid = 0x8,
  kArray = 0xA,
  kDict = 0xD,
};

// Reads width (1..8) bytes big-endian.
uint64_t ReadUnsigned(const uint8_t* at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | at[i];
  return value;
}

// One object located in the file: its kind, marker, element count and where its contents lie.
struct Object {
  Kind kind = kSimple;
  uint8_t marker = 0;
  uint64_t count = 0;  // bytes, characters or elements, by kind
  size_t body = 0;     // offset of the contents
  size_t length = 0;   // bytes of contents
};

// What the expansion of an object would make.
struct Measure {
  uint64_t nodes = 0;  // values
  uint64_t bytes = 0;  // string and data contents
  uint64_t cost = 0;   // memory of the values, as MaxParsedBytes counts it
  int height = 0;      // levels of containers, 0 for a leaf
};

// The most bytes of UTF-8 that a string object's contents become: ASCII stays, UTF-16 takes at
// most 3 bytes for every 2.
uint64_t Utf8Length(const Object& object) {
  return object.kind == kUtf16String ? object.length / 2 * 3 : object.length;
}

// The measures of the containers met so far, by object index: the measures in the order they were
// made (their room reserved at what the budget admits, which takes memory only as it is written)
// and an open-addressing index of their places, at most half full: about 30 bytes a container,
// less than the value each stands for, so measuring never needs more memory than building.
class MeasureMemo {
 public:
  struct Entry {
    uint32_t object = 0;
    uint32_t nodes = 0;
    uint32_t bytes = 0;
    uint32_t cost = 0;
    uint16_t height = 0;
    bool done = false;  // false while the container is being measured: met again, it is a cycle
  };

  // Room for count containers (more may be added).
  explicit MeasureMemo(size_t count) { entries_.reserve(count); }

  // The entry of object, or nullptr.
  Entry* Find(uint64_t object) {
    if (index_.empty()) return nullptr;
    for (size_t slot = Slot(object);; slot = (slot + 1) & (index_.size() - 1)) {
      if (index_[slot] == kEmpty) return nullptr;
      if (entries_[index_[slot]].object == object) return &entries_[index_[slot]];
    }
  }
  // Adds an entry (not done) for object, which has none. Entries may move as the memo grows.
  void Add(uint64_t object) {
    if (2 * (entries_.size() + 1) > index_.size()) Grow();
    entries_.push_back(Entry{.object = static_cast<uint32_t>(object)});
    size_t slot = Slot(object);
    while (index_[slot] != kEmpty) slot = (slot + 1) & (index_.size() - 1);
    index_[slot] = static_cast<uint32_t>(entries_.size() - 1);
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;

  size_t Slot(uint64_t object) const { return (object * 0x9E3779B97F4A7C15ull >> 20) & (index_.size() - 1); }

  void Grow() {
    std::vector<uint32_t> old = std::move(index_);
    index_.assign(std::max<size_t>(64, 2 * old.size()), kEmpty);
    for (size_t i = 0; i < entries_.size(); ++i) {
      size_t slot = Slot(entries_[i].object);
      while (index_[slot] != kEmpty) slot = (slot + 1) & (index_.size() - 1);
      index_[slot] = static_cast<uint32_t>(i);
    }
  }

  std::vector<Entry> entries_;
  std::vector<uint32_t> index_;
};

// Reads one binary property list held in memory.
class BinaryReader {
 public:
  explicit BinaryReader(std::span<const uint8_t> bytes)
      : bytes_(bytes), budget_(MaxParsedBytes(bytes.size())) {}

  // Checks the trailer, measures the graph from the top object and builds it.
  Result<Value> Read() {
    if (!ReadTrailer()) return NotAPropertyList(reason_);
    {
      // Each container measured counts ValueCost(0) at least once against the budget.
      MeasureMemo memo(static_cast<size_t>(std::min<uint64_t>(object_count_, budget_ / ValueCost(0) + 1)));
      memo_ = &memo;
      Measure measure;
      const bool measured = MeasureObject(top_object_, 0, &measure);
      memo_ = nullptr;
      if (!measured) return NotAPropertyList(reason_);
    }
    Value value;
    if (!Build(top_object_, &value)) return NotAPropertyList(reason_);
    return value;
  }

 private:
  // Keeps the reason of the refusal; false for the caller's convenience.
  bool Fail(const char* reason) {
    reason_ = reason;
    return false;
  }

  // Takes the sizes and positions from the trailer and checks that they fit the file.
  bool ReadTrailer() {
    const size_t size = bytes_.size();
    if (size < kHeaderSize + 1 + 1 + kTrailerSize) return Fail("too short");
    if (std::memcmp(bytes_.data(), "bplist00", kHeaderSize) != 0) return Fail("not a binary plist");
    const uint8_t* trailer = bytes_.data() + size - kTrailerSize;
    offset_size_ = trailer[6];
    ref_size_ = trailer[7];
    const uint64_t object_count = ReadUnsigned(trailer + 8, 8);
    const uint64_t top_object = ReadUnsigned(trailer + 16, 8);
    const uint64_t table_offset = ReadUnsigned(trailer + 24, 8);
    if (offset_size_ < 1 || offset_size_ > 8 || ref_size_ < 1 || ref_size_ > 8) {
      return Fail("bad trailer sizes");
    }
    const size_t table_end = size - kTrailerSize;
    if (table_offset <= kHeaderSize || table_offset > table_end) return Fail("bad offset table");
    if (object_count == 0 || object_count > (table_end - table_offset) / offset_size_) {
      return Fail("bad object count");
    }
    if (top_object >= object_count) return Fail("bad top object");
    object_count_ = object_count;
    top_object_ = top_object;
    table_offset_ = static_cast<size_t>(table_offset);
    return true;
  }

  // Locates object index and sizes its contents; false when any of it lies outside the objects.
  bool Locate(uint64_t index, Object* object) {
    if (index >= object_count_) return Fail("bad object reference");
    const uint64_t offset = ReadUnsigned(bytes_.data() + table_offset_ + index * offset_size_, offset_size_);
    if (offset < kHeaderSize || offset >= table_offset_) return Fail("bad object offset");
    size_t at = static_cast<size_t>(offset);
    object->marker = bytes_[at++];
    object->kind = static_cast<Kind>(object->marker >> 4);
    const uint8_t low = object->marker & 0x0F;
    object->count = low;
    const bool counted = object->kind == kData || object->kind == kAsciiString ||
                         object->kind == kUtf16String || object->kind == kArray || object->kind == kDict;
    if (counted && low == 0x0F) {
      // The count follows as an integer object of 1, 2, 4 or 8 bytes.
      if (at >= table_offset_) return Fail("truncated count");
      const uint8_t count_marker = bytes_[at++];
      if ((count_marker >> 4) != kInteger || (count_marker & 0x0F) > 3) return Fail("bad count");
      const size_t width = size_t{1} << (count_marker & 0x0F);
      if (table_offset_ - at < width) return Fail("truncated count");
      object->count = ReadUnsigned(bytes_.data() + at, width);
      at += width;
    }
    uint64_t unit = 1;  // bytes per counted element
    switch (object->kind) {
      case kSimple:
        if (low != 0x08 && low != 0x09) return Fail("unsupported simple object");
        object->count = 0;
        break;
      case kInteger:
        if (low > 4) return Fail("bad integer size");
        object->count = uint64_t{1} << low;
        break;
      case kReal:
        if (low != 2 && low != 3) return Fail("bad real size");
        object->count = uint64_t{1} << low;
        break;
      case kDate:
        if (low != 3) return Fail("bad date size");
        object->count = 8;
        break;
      case kData:
      case kAsciiString:
        break;
      case kUtf16String:
        unit = 2;
        break;
      case kUid:
        object->count = low + 1;
        break;
      case kArray:
        unit = ref_size_;
        break;
      case kDict:
        unit = 2 * ref_size_;
        break;
      default:
        return Fail("unsupported object type");
    }
    if (at > table_offset_ || object->count > (table_offset_ - at) / unit) {
      return Fail("object runs past its end");
    }
    object->body = at;
    object->length = static_cast<size_t>(object->count * unit);
    return true;
  }

  // The i-th object reference stored at the start of a container's contents.
  uint64_t Reference(size_t body, uint64_t i) const {
    return ReadUnsigned(bytes_.data() + body + i * ref_size_, ref_size_);
  }

  // Adds a child's measure to a container's, refusing once the totals pass their caps.
  bool AddMeasure(const Measure& child, Measure* total) {
    total->nodes += child.nodes;
    total->bytes += child.bytes;
    total->cost += child.cost;
    total->height = std::max(total->height, child.height + 1);
    if (total->nodes > kMaxPlistNodes) return Fail("too many values");
    if (total->bytes > kMaxExpandedBytes) return Fail("too much content");
    if (total->cost > budget_) return Fail("values too large for the document's size");
    if (total->height > kMaxPlistDepth) return Fail("nested too deeply");
    return true;
  }

  // Measures the expansion of object index, met inside depth open containers. Recursion is bounded
  // by kMaxPlistDepth; each container is measured once and remembered.
  bool MeasureObject(uint64_t index, int depth, Measure* out) {
    Object object;
    if (!Locate(index, &object)) return false;
    if (object.kind != kArray && object.kind != kDict) {
      const bool has_content =
          object.kind == kData || object.kind == kAsciiString || object.kind == kUtf16String;
      const uint64_t content = has_content ? object.length : 0;
      const uint64_t utf8 = has_content ? Utf8Length(object) : 0;
      *out = Measure{.nodes = 1, .bytes = content, .cost = ValueCost(static_cast<size_t>(utf8)), .height = 0};
      return true;
    }
    if (const MeasureMemo::Entry* known = memo_->Find(index)) {
      if (!known->done) return Fail("object graph has a cycle");
      *out =
          Measure{.nodes = known->nodes, .bytes = known->bytes, .cost = known->cost, .height = known->height};
      return true;
    }
    memo_->Add(index);
    if (depth >= kMaxPlistDepth) return Fail("nested too deeply");
    Measure total{.nodes = 1, .bytes = 0, .cost = ValueCost(0), .height = 1};
    const uint64_t references = object.kind == kDict ? 2 * object.count : object.count;
    for (uint64_t i = 0; i < references; ++i) {
      const uint64_t child = Reference(object.body, i);
      if (object.kind == kDict && i < object.count) {
        Object key;
        if (!Locate(child, &key)) return false;
        if (key.kind != kAsciiString && key.kind != kUtf16String) return Fail("key is not a string");
        total.cost += KeyCost(static_cast<size_t>(Utf8Length(key)));
        if (total.cost > budget_) return Fail("values too large for the document's size");
      }
      Measure child_measure;
      if (!MeasureObject(child, depth + 1, &child_measure)) return false;
      if (!AddMeasure(child_measure, &total)) return false;
    }
    // The memo may have grown meanwhile; look the entry up again. The totals are within the caps
    // (AddMeasure), which fit its fields.
    MeasureMemo::Entry* memo = memo_->Find(index);
    memo->done = true;
    memo->nodes = static_cast<uint32_t>(total.nodes);
    memo->bytes = static_cast<uint32_t>(total.bytes);
    memo->cost = static_cast<uint32_t>(total.cost);
    memo->height = static_cast<uint16_t>(total.height);
    *out = total;
    return true;
  }

  // Decodes a string object into UTF-8.
  bool ReadString(const Object& object, std::string* out) {
    const uint8_t* at = bytes_.data() + object.body;
    out->clear();
    if (object.kind == kAsciiString) {
      for (size_t i = 0; i < object.length; ++i) {
        if (at[i] >= 0x80) return Fail("non-ASCII byte in an ASCII string");
      }
      out->assign(reinterpret_cast<const char*>(at), object.length);
      return true;
    }
    out->reserve(object.length * 3 / 2);
    // Big-endian UTF-16, whose lone surrogates are refused.
    const std::optional<Utf16Fault> fault =
        DecodeUtf16(std::span<const uint8_t>(at, static_cast<size_t>(2 * object.count)),
                    Utf16ByteOrder::kBigEndian, Utf16Faults::kRefuse, [out](char32_t code_point) {
                      AppendUtf8(out, code_point);
                      return true;
                    });
    return !fault || Fail("unpaired surrogate");
  }

  // Reads an integer object of 1, 2 or 4 bytes (unsigned), 8 bytes (signed) or 16 bytes (signed,
  // kept only within -2^63 .. 2^64-1).
  bool ReadInteger(const Object& object, Integer* out) {
    const uint8_t* at = bytes_.data() + object.body;
    if (object.length < 8) {
      out->value = ReadUnsigned(at, object.length);
    } else if (object.length == 8) {
      out->value = static_cast<int64_t>(ReadUnsigned(at, 8));
    } else {
      const uint64_t high = ReadUnsigned(at, 8);
      const uint64_t low = ReadUnsigned(at + 8, 8);
      if (high == 0) {
        out->value = low;
      } else if (high == UINT64_MAX && low >= (uint64_t{1} << 63)) {
        out->value = static_cast<int64_t>(low);
      } else {
        return Fail("integer out of range");
      }
    }
    return true;
  }

  // Builds the value of object index; the measuring pass has bounded its depth and size.
  bool Build(uint64_t index, Value* out) {
    Object object;
    if (!Locate(index, &object)) return false;
    const uint8_t* at = bytes_.data() + object.body;
    switch (object.kind) {
      case kSimple:
        *out = Value((object.marker & 0x0F) == 0x09);
        return true;
      case kInteger: {
        Integer integer;
        if (!ReadInteger(object, &integer)) return false;
        *out = Value(integer);
        return true;
      }
      case kReal:
        if (object.length == 4) {
          *out = Value(static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(ReadUnsigned(at, 4)))));
        } else {
          *out = Value(std::bit_cast<double>(ReadUnsigned(at, 8)));
        }
        return true;
      case kDate:
        *out = Value(Date{std::bit_cast<double>(ReadUnsigned(at, 8))});
        return true;
      case kData:
        *out = Value(Data(at, at + object.length));
        return true;
      case kAsciiString:
      case kUtf16String: {
        std::string text;
        if (!ReadString(object, &text)) return false;
        *out = Value(std::move(text));
        return true;
      }
      case kUid: {
        for (size_t i = 0; i + 8 < object.length; ++i) {
          if (at[i] != 0) return Fail("UID out of range");
        }
        const size_t width = std::min<size_t>(object.length, 8);
        *out = Value(Uid{ReadUnsigned(at + object.length - width, width)});
        return true;
      }
      case kArray: {
        Array items(object.count);
        for (uint64_t i = 0; i < object.count; ++i) {
          if (!Build(Reference(object.body, i), &items[i])) return false;
        }
        *out = Value(std::move(items));
        return true;
      }
      case kDict: {
        std::vector<Dictionary::Entry> entries(object.count);
        for (uint64_t i = 0; i < object.count; ++i) {
          Object key;
          if (!Locate(Reference(object.body, i), &key) || !ReadString(key, &entries[i].first)) return false;
          if (!Build(Reference(object.body, object.count + i), &entries[i].second)) return false;
        }
        *out = Value(Dictionary(std::move(entries)));
        return true;
      }
    }
    return Fail("unsupported object type");
  }

  std::span<const uint8_t> bytes_;
  const char* reason_ = "";  // why the reading stopped
  uint64_t budget_;          // MaxParsedBytes of the file's size
  size_t offset_size_ = 0;
  size_t ref_size_ = 0;
  uint64_t object_count_ = 0;
  uint64_t top_object_ = 0;
  size_t table_offset_ = 0;
  MeasureMemo* memo_ = nullptr;  // while measuring
};

}  // namespace

// Header and trailer first, then the object graph from the top object with an explicit stack.
Result<Value> ParseBinaryPropertyList(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxPlistFileSize) return NotAPropertyList("too large");
  return BinaryReader(bytes).Read();
}

}  // namespace platform
