#include "base/ordered_map.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

template <class Map>
std::vector<std::string> keysOf(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& item : map) {
    if constexpr (requires { item.first; })
      keys.push_back(item.first);
    else
      keys.push_back(item);
  }
  return keys;
}

TEST(OrderedMap, KeepsInsertionOrderThroughAssignEraseAndCopy) {
  OrderedMap<std::string, int> map{{"zeta", 1}, {"alpha", 2}};
  map["mid"] = 3;
  map.insert_or_assign("zeta", 10);  // keeps its place
  EXPECT_EQ(keysOf(map), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(map.at("zeta"), 10);

  EXPECT_TRUE(map.erase(std::string_view("zeta")));
  map["zeta"] = 11;  // inserted again: now last
  EXPECT_EQ(keysOf(map), (std::vector<std::string>{"alpha", "mid", "zeta"}));

  OrderedMap<std::string, int> copy = map;
  map.erase(std::string_view("alpha"));
  copy["new"] = 4;  // the copy's index is its own
  EXPECT_EQ(keysOf(copy), (std::vector<std::string>{"alpha", "mid", "zeta", "new"}));
  EXPECT_EQ(copy.get(std::string_view("mid")), &copy.find(std::string_view("mid"))->second);
  EXPECT_EQ(map.get(std::string_view("alpha")), nullptr);

  // Assigning over a map that holds other keys takes the other's keys, order and an index of its own.
  map = copy;
  copy.erase(std::string_view("mid"));
  EXPECT_EQ(keysOf(map), (std::vector<std::string>{"alpha", "mid", "zeta", "new"}));
  EXPECT_EQ(map.get(std::string_view("mid")), &map.find(std::string_view("mid"))->second);

  // Trimming the oldest entries, as a capped log does.
  while (copy.size() > 2) copy.erase(copy.begin());
  EXPECT_EQ(keysOf(copy), (std::vector<std::string>{"zeta", "new"}));
  EXPECT_THROW(copy.at("gone"), std::out_of_range);
}

TEST(OrderedMap, EqualityIgnoresOrder) {
  OrderedMap<std::string, int> a{{"x", 1}, {"y", 2}}, b{{"y", 2}, {"x", 1}}, c{{"x", 1}, {"y", 3}};
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a == c);
}

TEST(OrderedSet, AddsOnceAndKeepsOrder) {
  OrderedSet<std::string> set{"b", "a", "b"};
  EXPECT_FALSE(set.insert("a"));
  EXPECT_TRUE(set.insert("c"));
  EXPECT_TRUE(set.contains(std::string_view("c")));
  EXPECT_EQ(keysOf(set), (std::vector<std::string>{"b", "a", "c"}));
  set.erase(std::string_view("b"));
  const OrderedSet<std::string> copy = set;
  set.clear();
  EXPECT_EQ(keysOf(copy), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(copy.contains(std::string_view("a")));
}

}  // namespace
}  // namespace base
