// A map and a set that remember the order in which keys were first inserted, for data whose order shows (JSON
// objects, play logs, menus). Lookup is by hash; iteration is in insertion order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace base {

/// The default hash: transparent for strings, so that a std::string_view finds a std::string key without a copy.
template <class K>
struct OrderedHash : std::hash<K> {};

template <>
struct OrderedHash<std::string> {
  using is_transparent = void;
  size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

template <class K>
struct OrderedEqual : std::equal_to<K> {};

template <>
struct OrderedEqual<std::string> : std::equal_to<> {
  using is_transparent = void;
};

/// An insertion-ordered map. Assigning to a key that exists keeps its place; erasing and inserting again moves it
/// to the end. Iterators and references stay valid until their element is erased.
template <class K, class V, class Hash = OrderedHash<K>, class Equal = OrderedEqual<K>>
class OrderedMap {
 public:
  using value_type = std::pair<const K, V>;
  using iterator = typename std::list<value_type>::iterator;
  using const_iterator = typename std::list<value_type>::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> items) {
    for (const auto& item : items) insert_or_assign(item.first, item.second);
  }
  OrderedMap(const OrderedMap& other) : items_(other.items_) { reindex(); }
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) {
      items_ = other.items_;
      reindex();
    }
    return *this;
  }
  OrderedMap& operator=(OrderedMap&&) noexcept = default;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  /// The oldest and the newest element; the map must not be empty.
  value_type& front() { return items_.front(); }
  value_type& back() { return items_.back(); }
  const value_type& front() const { return items_.front(); }
  const value_type& back() const { return items_.back(); }

  template <class Key>
  iterator find(const Key& key) {
    auto found = index_.find(key);
    return found == index_.end() ? items_.end() : found->second;
  }
  template <class Key>
  const_iterator find(const Key& key) const {
    auto found = index_.find(key);
    return found == index_.end() ? items_.end() : const_iterator(found->second);
  }
  template <class Key>
  bool contains(const Key& key) const {
    return index_.find(key) != index_.end();
  }

  /// The value of a key, or nullptr when it is absent.
  template <class Key>
  V* get(const Key& key) {
    auto found = find(key);
    return found == end() ? nullptr : &found->second;
  }
  template <class Key>
  const V* get(const Key& key) const {
    auto found = find(key);
    return found == end() ? nullptr : &found->second;
  }

  /// The value of a key; throws std::out_of_range when it is absent.
  template <class Key>
  const V& at(const Key& key) const {
    if (const V* value = get(key)) return *value;
    throw std::out_of_range("OrderedMap::at: no such key");
  }

  /// The value of a key, inserted at the end with a default value when absent.
  V& operator[](const K& key) { return try_emplace(key).first->second; }

  /// Inserts at the end unless the key exists; returns the element and whether it was inserted.
  template <class... Args>
  std::pair<iterator, bool> try_emplace(const K& key, Args&&... args) {
    if (auto found = find(key); found != end()) return {found, false};
    items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple(std::forward<Args>(args)...));
    auto last = std::prev(items_.end());
    index_.emplace(last->first, last);
    return {last, true};
  }

  /// Sets the value of a key, keeping its place when it exists.
  template <class Value>
  std::pair<iterator, bool> insert_or_assign(const K& key, Value&& value) {
    auto [at, inserted] = try_emplace(key, std::forward<Value>(value));
    if (!inserted) at->second = std::forward<Value>(value);
    return {at, inserted};
  }

  /// Removes a key; returns whether it was there.
  template <class Key>
  bool erase(const Key& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return false;
    auto item = found->second;
    index_.erase(found);
    items_.erase(item);
    return true;
  }

  /// Removes the element at `at`; returns the element after it.
  iterator erase(const_iterator at) {
    index_.erase(at->first);
    return items_.erase(at);
  }
  iterator erase(iterator at) { return erase(const_iterator(at)); }

  void clear() {
    index_.clear();
    items_.clear();
  }

  /// Equal when both hold the same keys with equal values, in any order.
  friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
      const V* other = b.get(key);
      if (other == nullptr || !(*other == value)) return false;
    }
    return true;
  }

 private:
  void reindex() {
    index_.clear();
    for (auto it = items_.begin(); it != items_.end(); ++it) index_.emplace(it->first, it);
  }

  std::list<value_type> items_;
  std::unordered_map<K, iterator, Hash, Equal> index_;
};

/// An insertion-ordered set, with the same rules as OrderedMap.
template <class K, class Hash = OrderedHash<K>, class Equal = OrderedEqual<K>>
class OrderedSet {
 public:
  using iterator = typename std::list<K>::const_iterator;

  OrderedSet() = default;
  OrderedSet(std::initializer_list<K> items) {
    for (const auto& item : items) insert(item);
  }
  template <class Iterator>
  OrderedSet(Iterator first, Iterator last) {
    for (; first != last; ++first) insert(*first);
  }
  OrderedSet(const OrderedSet& other) : items_(other.items_) { reindex(); }
  OrderedSet(OrderedSet&&) noexcept = default;
  OrderedSet& operator=(const OrderedSet& other) {
    if (this != &other) {
      items_ = other.items_;
      reindex();
    }
    return *this;
  }
  OrderedSet& operator=(OrderedSet&&) noexcept = default;

  iterator begin() const { return items_.begin(); }
  iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const K& front() const { return items_.front(); }
  const K& back() const { return items_.back(); }

  template <class Key>
  bool contains(const Key& key) const {
    return index_.find(key) != index_.end();
  }

  /// Adds a key at the end unless it is there; returns whether it was added.
  bool insert(const K& key) {
    if (contains(key)) return false;
    items_.push_back(key);
    index_.emplace(items_.back(), std::prev(items_.end()));
    return true;
  }

  template <class Key>
  bool erase(const Key& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return false;
    auto item = found->second;
    index_.erase(found);
    items_.erase(item);
    return true;
  }

  void clear() {
    index_.clear();
    items_.clear();
  }

  /// Equal when both hold the same keys, in any order.
  friend bool operator==(const OrderedSet& a, const OrderedSet& b) {
    return a.size() == b.size() && std::all_of(a.begin(), a.end(), [&](const K& key) { return b.contains(key); });
  }

 private:
  void reindex() {
    index_.clear();
    for (auto it = items_.begin(); it != items_.end(); ++it) index_.emplace(*it, it);
  }

  std::list<K> items_;
  std::unordered_map<K, typename std::list<K>::iterator, Hash, Equal> index_;
};

}  // namespace base
