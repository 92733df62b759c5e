/*
 * Listens to GLib's network monitor and calls back only on a change from unavailable to available.
 * The signal handler gets a raw pointer to State, so the destructor disconnects it before State is
 * freed.
 */
#include "scrobble/network_watch.hpp"

#include <gio/gio.h>

namespace scrobble {

struct NetworkWatch::State {
  std::function<void()> back;
  GNetworkMonitor* monitor = nullptr;
  gulong handler = 0;
  bool available = true;
};

NetworkWatch::NetworkWatch(std::function<void()> back) : state_(std::make_unique<State>()) {
  state_->back = std::move(back);
  state_->monitor = g_network_monitor_get_default();
  if (!state_->monitor) return;
  // Read before connecting, so the first signal is compared with the real state: if the network
  // was already up, a signal saying "available" runs nothing.
  state_->available = g_network_monitor_get_network_available(state_->monitor);
  state_->handler = g_signal_connect(state_->monitor, "network-changed",
                                     G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer data) {
                                       auto* state = static_cast<State*>(data);
                                       const bool was = state->available;
                                       state->available = available;
                                       if (available && !was) state->back();
                                     }),
                                     state_.get());
}

NetworkWatch::~NetworkWatch() {
  if (state_->monitor && state_->handler) g_signal_handler_disconnect(state_->monitor, state_->handler);
}

}  // namespace scrobble
