// Keeps the computer from idling or sleeping while a cast runs: an inhibitor of the login manager on the system
// bus, held as the descriptor it hands out. Releasing closes it; so does the kernel when the program ends in any
// way, a crash included, so sleep is never blocked by a program that is gone. UI thread only.
#pragma once

#include <functional>
#include <memory>

#include "base/object.hpp"
#include "base/task.hpp"
#include "net/dbus.hpp"

namespace cast {

class KeepAwake : public base::Object {
 public:
  using BusOpener = std::function<base::Task<std::shared_ptr<net::DBusConnection>>()>;

  /// `bus` opens the system bus; the default is the system's own.
  explicit KeepAwake(BusOpener bus = {});
  ~KeepAwake() override;

  /// Takes the inhibitor unless it is held already. A failure is only logged, and no second attempt is made until
  /// a release.
  base::Task<> hold();
  /// Lets the inhibitor go; nothing when none is held.
  void release();
  /// Whether a hold was asked for and not released.
  bool held() const { return held_; }
  /// Whether the login manager's descriptor is in hand.
  bool holding() const { return descriptor_.fd() >= 0; }

 private:
  BusOpener bus_;
  bool held_ = false;
  /// Counts holds and releases, so that a hold answered after its release lets its descriptor go.
  int turn_ = 0;
  net::DBusDescriptor descriptor_;
};

}  // namespace cast
