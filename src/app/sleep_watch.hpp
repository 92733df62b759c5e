// Hearing that the computer woke from sleep: the login manager's PrepareForSleep signal on the system bus, sent
// with false when the computer resumes. Servers may have changed, or gone, while it slept.
#pragma once

#include <functional>
#include <memory>

#include "base/signal.hpp"
#include "net/dbus.hpp"

namespace app {

/// Calls `woke` on the UI thread each time the computer resumes, while the subscription lasts. Only the login
/// manager's own signals count.
base::Subscription onWake(const std::shared_ptr<net::DBusConnection>& systemBus, std::function<void()> woke);

}  // namespace app
