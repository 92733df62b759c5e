#include "app/sleep_watch.hpp"

namespace app {

namespace {

constexpr const char* kLoginManager = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";

}  // namespace

base::Subscription onWake(const std::shared_ptr<net::DBusConnection>& systemBus, std::function<void()> woke) {
  return systemBus->listenSignal(kLoginManager, kManagerPath, kManagerInterface, "PrepareForSleep",
                                 [woke = std::move(woke)](const net::DBusSignal& signal) {
                                   const auto& args = signal.args.items();
                                   // True announces the sleep; false says the computer is back.
                                   if (!args.empty() && args.front().asBool() == false) woke();
                                 });
}

}  // namespace app
