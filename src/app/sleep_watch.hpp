// Hearing that the computer woke from sleep: the login manager's PrepareForSleep signal on the system bus, sent
// with false when the computer resumes. Servers may have changed, or gone, while it slept.
#pragma once

#include <functional>
#include <memory>

#include "base/signal.hpp"
#include "base/task.hpp"
#include "net/dbus.hpp"

namespace app {

/// Calls `woke` on the UI thread each time the computer resumes, while the subscription lasts. Only the login
/// manager's own signals count.
base::Subscription onWake(const std::shared_ptr<net::DBusConnection>& systemBus, std::function<void()> woke);

/// The same over a system bus that may still be connecting: the listening starts once the bus is there, and never
/// when there is none (the task fails or gives none).
base::Subscription onWake(base::Task<std::shared_ptr<net::DBusConnection>> systemBus, std::function<void()> woke);

}  // namespace app
