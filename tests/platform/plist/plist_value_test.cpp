// Tests of the property-list value model: ordered dictionaries, deep copies and exact equality.
#include "platform/plist/plist_value.h"

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

namespace platform {
namespace {

// A pointer never becomes a boolean value; a C string stays a string.
static_assert(!std::is_constructible_v<Value, const int*>);
// Any object pointer converts to bool by a standard conversion, so a plain bool constructor would
// silently turn a pointer into true. These assertions make such a call fail to compile instead.
static_assert(!std::is_constructible_v<Value, int*>);
static_assert(!std::is_constructible_v<Value, const void*>);
static_assert(!std::is_constructible_v<Value, void*>);
static_assert(!std::is_constructible_v<Value, const Value*>);
static_assert(!std::is_constructible_v<Value, std::nullptr_t>);
static_assert(!std::is_convertible_v<const double*, Value>);
static_assert(std::is_constructible_v<Value, const char*>);
// char* is a type of its own: a constructor that rejects pointers generically could catch it
// before it converts to const char*, so both forms are checked.
static_assert(std::is_constructible_v<Value, char*>);
static_assert(std::is_constructible_v<Value, bool>);

TEST(PlistValueTest, TextIsAString) {
  char buffer[] = "text";
  // Overload resolution prefers the built-in pointer-to-bool conversion to a user-defined one to
  // std::string, so without its own handling a literal would become a boolean.
  EXPECT_NE(Value("text").AsString(), nullptr);
  EXPECT_EQ(Value("text"), Value(std::string("text")));
  // The cast makes the array a non-const pointer, the form asserted constructible above.
  EXPECT_EQ(Value(static_cast<char*>(buffer)), Value(std::string("text")));
  EXPECT_EQ(Value("").AsBool(), nullptr);
}

// The keys of a dictionary in their order.
std::vector<std::string> Keys(const Dictionary& dictionary) {
  std::vector<std::string> keys;
  for (const auto& entry : dictionary.entries()) keys.push_back(entry.first);
  return keys;
}

TEST(PlistDictionaryTest, SetReplacesInPlaceAndAppendsNewKeys) {
  Dictionary d;
  d.Set("b", 1);
  d.Set("a", 2);
  d.Set("c", 3);
  // Replacing may change the kind of value, here integer to string, while the key keeps its second
  // place.
  d.Set("a", "two");
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"b", "a", "c"}));
  ASSERT_NE(d.Find("a"), nullptr);
  EXPECT_EQ(*d.Find("a"), Value("two"));
  EXPECT_EQ(d.Find("missing"), nullptr);
  // The view is two bytes long, so keys must compare by length; a lookup that stopped at the NUL
  // would find "a".
  EXPECT_EQ(d.Find(std::string_view("a\0", 2)), nullptr);

  EXPECT_TRUE(d.Remove("b"));
  EXPECT_FALSE(d.Remove("b"));
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"a", "c"}));
  *d.Find("c") = Value(true);
  // as_const selects the const overload of Find, which must see the value just assigned through
  // the non-const one.
  EXPECT_EQ(*std::as_const(d).Find("c"), Value(true));
}

TEST(PlistDictionaryTest, BuildingFromEntriesKeepsFirstPlaceAndLastValue) {
  std::vector<Dictionary::Entry> entries;
  entries.emplace_back("a", 1);
  entries.emplace_back("b", 2);
  entries.emplace_back("a", 3);
  entries.emplace_back("c", 4);
  entries.emplace_back("b", 5);
  // Many keys, so the index of kept entries is exercised beyond small sizes.
  for (int i = 0; i < 1000; ++i) entries.emplace_back("k" + std::to_string(i % 500), i);
  const Dictionary d(std::move(entries));
  // The loop adds each of k0 to k499 twice, so 1005 entries come down to 500 keys plus a, b and c.
  ASSERT_EQ(d.size(), 503u);
  EXPECT_EQ(Keys(d)[0], "a");
  EXPECT_EQ(Keys(d)[1], "b");
  EXPECT_EQ(Keys(d)[2], "c");
  EXPECT_EQ(*d.Find("a"), Value(3));
  EXPECT_EQ(*d.Find("b"), Value(5));
  // k7 is given 7 and, 500 rounds later, 507; the later value wins.
  EXPECT_EQ(*d.Find("k7"), Value(507));
  EXPECT_EQ(Keys(d)[3], "k0");
}

TEST(PlistValueTest, CopiesAreDeep) {
  Dictionary inner;
  inner.Set("x", Array{Value(1), Value("s")});
  Dictionary outer;
  outer.Set("inner", inner);
  const Value original(outer);
  Value copy = original;
  // Appends through three levels of the copy; had any level been shared, the original's array
  // would also grow from two items to three.
  copy.AsDictionary()->Find("inner")->AsDictionary()->Find("x")->AsArray()->emplace_back(2);
  EXPECT_EQ(original.AsDictionary()->Find("inner")->AsDictionary()->Find("x")->AsArray()->size(), 2u);
  EXPECT_NE(copy, original);
  Value moved = std::move(copy);
  EXPECT_EQ(moved.AsDictionary()->Find("inner")->AsDictionary()->Find("x")->AsArray()->size(), 3u);
}

TEST(PlistValueTest, EqualityIsExact) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Value a;
    Value b;
    bool equal;
  };
  // Both hold the same pairs and differ just in insertion order, which equality must notice.
  Dictionary ab;
  ab.Set("a", 1);
  ab.Set("b", 2);
  Dictionary ba;
  ba.Set("b", 2);
  ba.Set("a", 1);
  // Reals and dates compare by their bits, unlike ==, which holds zero equal to negative zero and
  // NaN unequal to itself. Integers compare at full width: 2^64-1 and -1 share their low 64 bits
  // and still differ.
  const std::vector<Case> cases = {
      {"zero and negative zero differ", Value(0.0), Value(-0.0), false},
      {"NaN equals the same NaN", Value(nan), Value(nan), true},
      {"NaN and negative NaN differ", Value(nan), Value(-nan), false},
      {"dates by bits", Value(Date{0.0}), Value(Date{-0.0}), false},
      {"same date", Value(Date{-0.5}), Value(Date{-0.5}), true},
      {"unsigned max is not minus one", Value(Integer{static_cast<__int128>(UINT64_MAX)}), Value(-1), false},
      {"integer is not real", Value(1), Value(1.0), false},
      {"integer is not UID", Value(1), Value(Uid{1}), false},
      {"string is not data", Value("a"), Value(Data{'a'}), false},
      {"strings with NUL", Value(std::string("a\0b", 3)), Value(std::string("a\0c", 3)), false},
      {"key order counts", Value(ab), Value(ba), false},
      {"same dictionary", Value(ab), Value(ab), true},
      {"nested difference", Value(Array{Value(Array{Value(1)})}), Value(Array{Value(Array{Value(2)})}),
       false},
      {"nested sameness", Value(Array{Value(Array{Value(nan)})}), Value(Array{Value(Array{Value(nan)})}),
       true},
      {"empty array is not empty dict", Value(Array{}), Value(Dictionary{}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    // Swapping the operands checks that equality is symmetric.
    EXPECT_EQ(c.b == c.a, c.equal) << c.name;
  }
}

}  // namespace
}  // namespace platform
