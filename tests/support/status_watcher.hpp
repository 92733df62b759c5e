// A stand-in for the desktop's StatusNotifier watcher (the panel that shows tray icons), reduced to what an item asks
// of it: it owns the watcher's name on the session bus and records the items that register. The watcher and the
// host that draws the icons are the desktop's; tests of the icon and the desktop tests use this one. UI thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/signal.hpp"
#include "net/dbus.hpp"

namespace support {

class StandInWatcher {
 public:
  StandInWatcher();
  /// Takes the name (again, after `stop`).
  void start();
  /// Lets the name go, as a panel that quits.
  void stop();
  /// A call on the bus, answered within 5 s.
  net::DBusValue call(const std::string& destination, const std::string& path, const std::string& interface,
                      const std::string& method, net::DBusValue args);

  std::vector<std::string> registered;

 private:
  std::shared_ptr<net::DBusConnection> bus_;
  base::Subscription object_, name_;
};

}  // namespace support
