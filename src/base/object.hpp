// The one shared base of services, sources and view states: always owned by a shared_ptr, so that its member
// coroutines can keep it alive until they end (see task.hpp).
#pragma once

#include <memory>
#include <utility>

namespace base {

/// Derive from it publicly; make instances with `base::make<T>(...)` or std::make_shared. Neither copied nor moved:
/// its identity is its address, which callbacks and coroutines hold. Its member coroutines cannot start in its
/// constructor, before a shared_ptr owns it (they throw std::bad_weak_ptr).
class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;
};

/// Makes an Object (or anything else) owned by a shared_ptr.
template <class T, class... Args>
std::shared_ptr<T> make(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}

/// `self` (an Object) as a shared_ptr of its own type, for callbacks that keep it alive.
template <class T>
std::shared_ptr<T> sharedFrom(T* self) {
  return std::static_pointer_cast<T>(self->shared_from_this());
}

/// `self` (an Object) as a weak_ptr of its own type, for callbacks that must not keep it alive.
template <class T>
std::weak_ptr<T> weakFrom(T* self) {
  return sharedFrom(self);
}

}  // namespace base
