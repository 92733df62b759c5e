// An immutable list shared between its copies: the form in which the model passes long lists around.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace kz {

/// A read-only vector whose copies share one buffer, so that handing a list of 100,000 tracks to a screen,
/// a task or a worker costs one reference count. A list is never changed after it is made; code that needs
/// another list builds a new vector and wraps it. Copies may be read from several threads at once.
template <class T>
class List {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;

  List() = default;
  List(std::vector<T> items) : items_(items.empty() ? nullptr : std::make_shared<std::vector<T>>(std::move(items))) {}
  List(std::initializer_list<T> items) : List(std::vector<T>(items)) {}

  std::size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](std::size_t index) const { return (*items_)[index]; }
  const T& front() const { return items_->front(); }
  const T& back() const { return items_->back(); }
  const_iterator begin() const { return items_ ? items_->begin() : const_iterator(); }
  const_iterator end() const { return items_ ? items_->end() : const_iterator(); }

  /// The items as a vector; the empty list answers a shared empty one.
  const std::vector<T>& vector() const { return items_ ? *items_ : emptyVector(); }

  /// A copy of the items to build a changed list from.
  std::vector<T> toVector() const& { return vector(); }
  /// The items of a list given up: moved out when it was the buffer's only copy (nobody else can see them), else
  /// copied. The list is empty afterwards.
  std::vector<T> toVector() && {
    auto items = std::move(items_);
    if (!items) return {};
    if (items.use_count() != 1) return *items;
    // The count is read without ordering: see every access the other thread made before it let its copy go.
    std::atomic_thread_fence(std::memory_order_acquire);
    return std::move(const_cast<std::vector<T>&>(*items));  // NOLINT: made changeable, and held by nobody else
  }

  /// True when this is the only copy of a list with items: nobody else reads them, and letting go frees them. A copy
  /// taken or dropped on another thread at the same moment may not show yet.
  bool soleCopy() const { return items_ && items_.use_count() == 1; }

  /// True when both lists are the same buffer (a quick test before comparing items).
  bool sameAs(const List& other) const { return items_ == other.items_; }

  friend bool operator==(const List& a, const List& b) { return a.sameAs(b) || a.vector() == b.vector(); }

 private:
  static const std::vector<T>& emptyVector() {
    static const std::vector<T> none;
    return none;
  }

  std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace kz
