/*
 * hold() asks the login manager for an inhibitor and keeps the descriptor from its answer;
 * release() closes it, and held_ and turn_ tie the two together across the awaits.
 */
#include "cast/keep_awake.hpp"

#include "base/log.hpp"

namespace cast {

KeepAwake::KeepAwake(BusOpener bus) : bus_(std::move(bus)) {
  if (!bus_) bus_ = [] { return net::DBusConnection::system(); };
}

KeepAwake::~KeepAwake() { descriptor_.close(); }

base::Task<> KeepAwake::hold() {
  const auto self = base::sharedFrom(this);
  if (held_) co_return;
  // Set before the first await, so a second hold() during the call returns at once and asks for no
  // second inhibitor.
  held_ = true;
  const int turn = ++turn_;
  try {
    auto bus = co_await bus_();
    auto reply = co_await bus->callTakingDescriptors(
        {.destination = "org.freedesktop.login1",
         .path = "/org/freedesktop/login1",
         .interface = "org.freedesktop.login1.Manager",
         .method = "Inhibit",
         .args =
             net::DBusValue::tuple({net::DBusValue::string("idle:sleep"), net::DBusValue::string("Kestrune"),
                                    net::DBusValue::string("Casting to a speaker"), net::DBusValue::string("block")}),
         .replySignature = "(h)"});
    if (reply.descriptors.empty()) throw std::runtime_error("the login manager gave no inhibitor");
    // Released while the call ran: the descriptor closes as the reply goes.
    if (turn != turn_) co_return;
    descriptor_ = reply.descriptors.front();
  } catch (const std::exception& error) {
    base::log("keep awake: {}", error.what());
  }
}

void KeepAwake::release() {
  if (!held_) return;
  held_ = false;
  // Makes a call still in flight stale: if hold() took turn 1, this moves turn_ to 2 and the late
  // answer is not stored.
  ++turn_;
  descriptor_.close();
}

}  // namespace cast
