#include "app/sleep_watch.hpp"

namespace app {

namespace {

constexpr const char* kLoginManager = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";

/// A listening that begins once the bus is there; ended before that, it never begins.
struct PendingWatch {
  base::Subscription listening;
  bool ended = false;
};

base::Task<> watchOnceConnected(base::Task<std::shared_ptr<net::DBusConnection>> systemBus,
                                std::shared_ptr<PendingWatch> pending, std::function<void()> woke) {
  std::shared_ptr<net::DBusConnection> bus;
  try {
    bus = co_await std::move(systemBus);
  } catch (...) {
    co_return;  // no system bus: there is nothing to hear
  }
  if (!bus || pending->ended) co_return;
  pending->listening = onWake(bus, std::move(woke));
}

}  // namespace

base::Subscription onWake(const std::shared_ptr<net::DBusConnection>& systemBus, std::function<void()> woke) {
  return systemBus->listenSignal(kLoginManager, kManagerPath, kManagerInterface, "PrepareForSleep",
                                 [woke = std::move(woke)](const net::DBusSignal& signal) {
                                   const auto& args = signal.args.items();
                                   // True announces the sleep; false says the computer is back.
                                   if (!args.empty() && args.front().asBool() == false) woke();
                                 });
}

base::Subscription onWake(base::Task<std::shared_ptr<net::DBusConnection>> systemBus, std::function<void()> woke) {
  auto pending = std::make_shared<PendingWatch>();
  base::spawn(watchOnceConnected(std::move(systemBus), pending, std::move(woke)));
  return base::Subscription([pending] {
    pending->ended = true;
    pending->listening.reset();
  });
}

}  // namespace app
