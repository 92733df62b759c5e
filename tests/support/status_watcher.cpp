/*
 * Exports a one-method object on the session bus and then takes the watcher's well-known name, so
 * that tray items find it and register. Each registration is appended to `registered`, which
 * `stop` and a new `start` leave as it is. The two subscriptions stand for the object and the
 * name, and dropping them withdraws both. Waiting is done by running the main loop, so `start` and
 * `call` return only when the bus has answered or time is up.
 */
#include "support/status_watcher.hpp"

#include <chrono>
#include <stdexcept>

#include "base/async.hpp"
#include "base/loop.hpp"

namespace support {

namespace {

using namespace std::chrono_literals;

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

}  // namespace

StandInWatcher::StandInWatcher() : bus_(base::runSync(net::DBusConnection::session(), 20s)) { start(); }

void StandInWatcher::start() {
  // Exported before the name is taken, so an item that reacts to the name at once already finds
  // the method.
  object_ =
      bus_->exportObject("/StatusNotifierWatcher",
                         net::DBusObject{.introspectionXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
            <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
            </interface></node>)",
                                         .onCall =
                                             [this](net::DBusCall call) {
                                               // An argument that is not a string is recorded as an
                                               // empty text.
                                               registered.push_back(call.args.items().at(0).asString().value_or(""));
                                               return base::completed(net::DBusValue::tuple({}));
                                             },
                                         .getProperty = nullptr,
                                         .setProperty = nullptr});
  bool owned = false;
  name_ = bus_->ownName(kWatcher, [&owned] { owned = true; }, [] {});
  // The name is granted through a callback, which can run only while the loop does.
  if (!base::runUntil([&] { return owned; })) throw std::runtime_error("the watcher's name could not be taken");
}

void StandInWatcher::stop() {
  // The reverse order of `start`: while the name is held, the object is there to answer.
  name_.reset();
  object_.reset();
}

net::DBusValue StandInWatcher::call(const std::string& destination, const std::string& path,
                                    const std::string& interface, const std::string& method, net::DBusValue args) {
  // The call's own limit of 5 s comes well before the outer 20 s, so a silent peer ends as a
  // failed call and not as a stuck wait.
  return base::runSync(bus_->call({.destination = destination,
                                   .path = path,
                                   .interface = interface,
                                   .method = method,
                                   .args = std::move(args),
                                   .timeout = 5s}),
                       20s);
}

}  // namespace support
