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

namespace detail {

/// The elements in a list, in insertion order, and an index from each key to its element. `keyOf` gives an
/// element's key. The index is rebuilt on copy, since it points into the list.
template <class K, class Item, auto keyOf, class Hash, class Equal>
class IndexedList {
 public:
  using iterator = typename std::list<Item>::iterator;
  using const_iterator = typename std::list<Item>::const_iterator;

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  template <class Key>
  bool contains(const Key& key) const {
    return index_.find(key) != index_.end();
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
    index_.erase(keyOf(*at));
    return items_.erase(at);
  }
  iterator erase(iterator at) { return erase(const_iterator(at)); }

  void clear() {
    index_.clear();
    items_.clear();
  }

 protected:
  IndexedList() = default;
  IndexedList(const IndexedList& other) : items_(other.items_) { reindex(); }
  IndexedList(IndexedList&&) noexcept = default;
  // Elements hold a const key, so the list cannot be assigned element by element: a fresh copy moves in whole.
  IndexedList& operator=(const IndexedList& other) {
    if (this != &other) {
      items_ = std::list<Item>(other.items_);
      reindex();
    }
    return *this;
  }
  IndexedList& operator=(IndexedList&&) noexcept = default;
  ~IndexedList() = default;

  template <class Key>
  iterator findItem(const Key& key) {
    auto found = index_.find(key);
    return found == index_.end() ? items_.end() : found->second;
  }
  template <class Key>
  const_iterator findItem(const Key& key) const {
    auto found = index_.find(key);
    return found == index_.end() ? items_.end() : const_iterator(found->second);
  }

  /// Appends an element whose key is not there yet.
  template <class... Args>
  iterator append(Args&&... args) {
    items_.emplace_back(std::forward<Args>(args)...);
    auto last = std::prev(items_.end());
    index_.emplace(keyOf(*last), last);
    return last;
  }

  std::list<Item> items_;

 private:
  void reindex() {
    index_.clear();
    for (auto it = items_.begin(); it != items_.end(); ++it) index_.emplace(keyOf(*it), it);
  }

  std::unordered_map<K, iterator, Hash, Equal> index_;
};

template <class Pair>
const auto& firstOf(const Pair& pair) {
  return pair.first;
}

/// The key of a set's element is the element itself, which the set holds.
template <class K>
const K& itself(const K& key) {
  return key;  // NOLINT(bugprone-return-const-ref-from-parameter): never a temporary, see above
}

}  // namespace detail

/// An insertion-ordered map. Assigning to a key that exists keeps its place; erasing and inserting again moves it
/// to the end. Iterators and references stay valid until their element is erased.
template <class K, class V, class Hash = OrderedHash<K>, class Equal = OrderedEqual<K>>
class OrderedMap
    : public detail::IndexedList<K, std::pair<const K, V>, &detail::firstOf<std::pair<const K, V>>, Hash, Equal> {
  using Base = detail::IndexedList<K, std::pair<const K, V>, &detail::firstOf<std::pair<const K, V>>, Hash, Equal>;

 public:
  using value_type = std::pair<const K, V>;
  using typename Base::const_iterator;
  using typename Base::iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> items) {
    for (const auto& item : items) insert_or_assign(item.first, item.second);
  }

  iterator begin() { return this->items_.begin(); }
  iterator end() { return this->items_.end(); }
  const_iterator begin() const { return this->items_.begin(); }
  const_iterator end() const { return this->items_.end(); }

  /// The oldest and the newest element; the map must not be empty.
  value_type& front() { return this->items_.front(); }
  value_type& back() { return this->items_.back(); }
  const value_type& front() const { return this->items_.front(); }
  const value_type& back() const { return this->items_.back(); }

  template <class Key>
  iterator find(const Key& key) {
    return this->findItem(key);
  }
  template <class Key>
  const_iterator find(const Key& key) const {
    return this->findItem(key);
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
    return {this->append(std::piecewise_construct, std::forward_as_tuple(key),
                         std::forward_as_tuple(std::forward<Args>(args)...)),
            true};
  }

  /// Sets the value of a key, keeping its place when it exists.
  template <class Value>
  std::pair<iterator, bool> insert_or_assign(const K& key, Value&& value) {
    auto [at, inserted] = try_emplace(key, std::forward<Value>(value));
    if (!inserted) at->second = std::forward<Value>(value);
    return {at, inserted};
  }

  /// Equal when both hold the same keys with equal values, in any order.
  friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
    if (a.size() != b.size()) return false;
    return std::all_of(a.begin(), a.end(), [&](const value_type& item) {
      const V* other = b.get(item.first);
      return other != nullptr && *other == item.second;
    });
  }
};

/// An insertion-ordered set, with the same rules as OrderedMap.
template <class K, class Hash = OrderedHash<K>, class Equal = OrderedEqual<K>>
class OrderedSet : public detail::IndexedList<K, K, &detail::itself<K>, Hash, Equal> {
 public:
  using iterator = typename std::list<K>::const_iterator;

  OrderedSet() = default;
  OrderedSet(std::initializer_list<K> items) : OrderedSet(items.begin(), items.end()) {}
  template <class Iterator>
  OrderedSet(Iterator first, Iterator last) {
    for (; first != last; ++first) insert(*first);
  }

  iterator begin() const { return this->items_.begin(); }
  iterator end() const { return this->items_.end(); }
  const K& front() const { return this->items_.front(); }
  const K& back() const { return this->items_.back(); }

  /// Adds a key at the end unless it is there; returns whether it was added.
  bool insert(const K& key) {
    if (this->contains(key)) return false;
    this->append(key);
    return true;
  }

  /// Equal when both hold the same keys, in any order.
  friend bool operator==(const OrderedSet& a, const OrderedSet& b) {
    return a.size() == b.size() && std::all_of(a.begin(), a.end(), [&](const K& key) { return b.contains(key); });
  }
};

}  // namespace base
