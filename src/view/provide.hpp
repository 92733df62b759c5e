// Inherited values and services, notifications that bubble up, off-stage subtrees, and views that rebuild
// when a change notifier fires.
#pragma once

#include <type_traits>

#include "base/signal.hpp"
#include "view/core.hpp"

namespace view {

/// Gives `value` to every view below; those that `watch` it rebuild when a new, different value is provided.
template <class T>
struct Provide {
  T value;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// Gives a shared service to every view below (`context.service<T>()`). When T is a base::ChangeNotifier, views
/// that `watchService` or `selectService` it rebuild when it notifies.
template <class T>
struct ProvideService {
  std::shared_ptr<T> service;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// Receives the notifications of type N that views below dispatch; return true to stop them here.
template <class N>
struct OnNotification {
  std::function<bool(const N&)> onNotification;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// Keeps its child (and its state) alive but hides it: no size, no paint, no input, and its tickers rest.
struct Offstage {
  bool offstage = true;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// Rebuilds from `builder` whenever `notifier` notifies (an animation, a scroll position, a model).
struct Listen {
  std::shared_ptr<const base::ChangeNotifier> notifier;
  std::function<View(Context&)> builder;
  std::unique_ptr<Element> createElement() const;
};

// ---- implementation ----

namespace detail {

template <class T>
class ProvideElement final : public ProviderElement {
 public:
  explicit ProvideElement(const Provide<T>& p) : ProviderElement(typeid(T), std::make_shared<const T>(p.value)) {}

 protected:
  void rebuild() override { updateChild(child_, description<Provide<T>>().child); }
  void didUpdate(const View& previous) override {
    const T& now = description<Provide<T>>().value;
    bool same = false;
    if constexpr (std::equality_comparable<T>) same = *static_cast<const T*>(value()) == now;
    replaceValue(std::make_shared<const T>(now), same);
  }
};

template <class T>
class ServiceElement final : public ProviderElement {
 public:
  explicit ServiceElement(const ProvideService<T>& p)
      : ProviderElement(typeid(ServiceBox<T>), std::make_shared<const ServiceBox<T>>(ServiceBox<T>{p.service})) {
    listen(p.service);
  }

 protected:
  void rebuild() override { updateChild(child_, description<ProvideService<T>>().child); }
  void didUpdate(const View& previous) override {
    const auto& now = description<ProvideService<T>>().service;
    const bool same = static_cast<const ServiceBox<T>*>(value())->service == now;
    if (!same) listen(now);
    replaceValue(std::make_shared<const ServiceBox<T>>(ServiceBox<T>{now}), same);
  }

 private:
  void listen(const std::shared_ptr<T>& s) {
    if constexpr (std::is_base_of_v<base::ChangeNotifier, T>) {
      subscription_ = s ? s->listen([this] { notifyDependents(); }) : base::Subscription();
    }
  }
  base::Subscription subscription_;
};

template <class N>
class OnNotificationElement final : public NotificationElement {
 public:
  std::type_index notificationType() const override { return typeid(N); }
  bool receive(const void* n) override {
    const auto& fn = description<OnNotification<N>>().onNotification;
    return fn && fn(*static_cast<const N*>(n));
  }

 protected:
  void rebuild() override { updateChild(child_, description<OnNotification<N>>().child); }
  bool paintsItself() const override { return false; }
};

}  // namespace detail

template <class T>
std::unique_ptr<Element> Provide<T>::createElement() const {
  return std::make_unique<detail::ProvideElement<T>>(*this);
}

template <class T>
std::unique_ptr<Element> ProvideService<T>::createElement() const {
  return std::make_unique<detail::ServiceElement<T>>(*this);
}

template <class N>
std::unique_ptr<Element> OnNotification<N>::createElement() const {
  return std::make_unique<detail::OnNotificationElement<N>>();
}

}  // namespace view
