// One value that tells its listeners when it changes (a gap's progress, a measured height, a flag). UI thread.
#pragma once

#include <utility>

#include "base/signal.hpp"

namespace fx {

template <class T>
class ValueNotifier final : public base::ChangeNotifier {
 public:
  explicit ValueNotifier(T value = T()) : value_(value) {}
  const T& value() const { return value_; }
  /// Stores `value` and tells the listeners, unless it equals the value held.
  void set(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    notifyListeners();
  }

 private:
  T value_;
};

}  // namespace fx
