// Listening and notifying: Subscription (ends with its holder), Signal<Args...>, ChangeNotifier for state holders, and
// Broadcast<T> streams of values. All on the UI thread. Notifying is safe when listeners are added or removed during
// a notification, when a listener notifies again, and when the notifier itself is destroyed by a listener.
// A listener keeps what it captures alive until its subscription ends: one that holds its subscriber's shared_ptr
// while the subscriber holds the subscription is a cycle; capture `this` or a weak_ptr instead.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace base {

/// Ends a listening (or any other registration) when destroyed or reset. Move-only.
class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  /// `end` runs once, when the subscription ends.
  explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
  Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
  }
  ~Subscription() { reset(); }

  void reset() {
    if (auto end = std::exchange(end_, nullptr)) end();
  }
  explicit operator bool() const noexcept { return static_cast<bool>(end_); }

 private:
  std::function<void()> end_;
};

namespace detail {

/// The listeners of one Signal, shared with the subscriptions (weakly) and with running emissions (strongly), so that
/// either side may go first.
template <class... Args>
class Listeners {
 public:
  using Fn = std::function<void(const Args&...)>;

  std::uint64_t add(Fn fn) {
    const auto id = nextId_++;
    slots_.push_back(std::make_shared<Slot>(Slot{id, std::move(fn)}));
    return id;
  }

  void remove(std::uint64_t id) {
    for (auto& slot : slots_) {
      if (slot && slot->id == id) {
        // Clearing the pointer, not erasing, keeps running emissions' positions valid; a listener that is running
        // keeps its own function alive through the emission's copy.
        slot.reset();
        dirty_ = true;
      }
    }
    compact();
  }

  void emit(const Args&... args) {
    struct Depth {
      Listeners& self;
      explicit Depth(Listeners& self) : self(self) { ++self.depth_; }
      ~Depth() {
        --self.depth_;
        self.compact();
      }
    } depth(*this);
    // Listeners added during this emission are called from the next one.
    const std::size_t count = slots_.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (auto slot = slots_[i]) slot->fn(args...);
    }
  }

  bool empty() const {
    for (const auto& slot : slots_)
      if (slot) return false;
    return true;
  }

 private:
  struct Slot {
    std::uint64_t id;
    Fn fn;
  };

  void compact() {
    if (depth_ > 0 || !dirty_) return;
    std::erase(slots_, nullptr);
    dirty_ = false;
  }

  std::vector<std::shared_ptr<Slot>> slots_;
  std::uint64_t nextId_ = 0;
  int depth_ = 0;
  bool dirty_ = false;
};

}  // namespace detail

/// Calls its listeners, in the order they came, with the arguments of each `emit`.
template <class... Args>
class Signal {
 public:
  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  /// Listening does not change what the signal's owner shows, so it is allowed through a const owner.
  Subscription listen(std::function<void(const Args&...)> fn) const {
    const auto id = listeners_->add(std::move(fn));
    return Subscription([weak = std::weak_ptr(listeners_), id] {
      if (auto listeners = weak.lock()) listeners->remove(id);
    });
  }

  void emit(const Args&... args) const {
    auto keep = listeners_;  // a listener may destroy this signal
    keep->emit(args...);
  }

  bool hasListeners() const { return !listeners_->empty(); }

 private:
  std::shared_ptr<detail::Listeners<Args...>> listeners_ = std::make_shared<detail::Listeners<Args...>>();
};

/// A state holder that tells its listeners when it changed; they read the new state themselves.
class ChangeNotifier {
 public:
  Subscription listen(std::function<void()> fn) const { return changed_.listen(std::move(fn)); }

 protected:
  ChangeNotifier() = default;
  ~ChangeNotifier() = default;
  void notifyListeners() const { changed_.emit(); }

 private:
  Signal<> changed_;
};

/// A stream of values. Unlike a Signal, a value added while listeners are being told of an earlier one waits until
/// every listener has seen the earlier one, so all listeners see the values in the order they were added.
template <class T>
class Broadcast {
 public:
  Subscription listen(std::function<void(const T&)> fn) const { return shared_->values.listen(std::move(fn)); }

  void add(T value) {
    auto shared = shared_;  // a listener may destroy this stream
    shared->queue.push_back(std::move(value));
    if (shared->delivering) return;
    struct Delivering {
      Shared& shared;
      explicit Delivering(Shared& shared) : shared(shared) { shared.delivering = true; }
      ~Delivering() { shared.delivering = false; }
    } delivering(*shared);
    while (!shared->queue.empty()) {
      T next = std::move(shared->queue.front());
      shared->queue.pop_front();
      shared->values.emit(next);
    }
  }

 private:
  struct Shared {
    Signal<T> values;
    std::deque<T> queue;
    bool delivering = false;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace base
