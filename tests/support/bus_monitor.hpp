// Watches the test's private session bus for method calls, as dbus-monitor does: a connection of its own that
// becomes a monitor for the given match rules and counts the calls by member. Needs PrivateSessionBus.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

struct _GDBusConnection;
struct _GDBusMessage;

namespace support {

class BusMonitor {
 public:
  /// `rules`: D-Bus match rules ("type='method_call',interface='org.freedesktop.Secret.Prompt'").
  explicit BusMonitor(const std::vector<std::string>& rules);
  ~BusMonitor();
  BusMonitor(const BusMonitor&) = delete;
  BusMonitor& operator=(const BusMonitor&) = delete;

  /// How many calls of the member were seen so far. Safe from any thread.
  int calls(const std::string& member) const;

 private:
  static _GDBusMessage* filter(_GDBusConnection*, _GDBusMessage* message, int incoming, void* data);

  _GDBusConnection* connection_ = nullptr;
  unsigned filter_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, int> calls_;
};

}  // namespace support
