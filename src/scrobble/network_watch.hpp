// Tells when the desktop's network comes back, so that plays waiting after a failed send go at once rather than at
// the end of their back-off. UI thread only.
#pragma once

#include <functional>
#include <memory>

namespace scrobble {

class NetworkWatch {
 public:
  /// `back` runs each time the network turns available after being unavailable.
  explicit NetworkWatch(std::function<void()> back);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace scrobble
