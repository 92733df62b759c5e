// The speakers on the network that the random-event driver's program can find and cast to: a UPnP renderer
// (Debian's gmediarender), a Sonos household and a Google Cast device, all in a second network reached over a veth
// pair, so that the program's searches meet them and nothing outside the machine. They go away and come back on
// command, as speakers that are switched off and on.
#pragma once

#include <memory>
#include <string>

namespace support {
class PulseServer;
}

namespace fuzz {

class Renderers {
 public:
  /// Makes the second network; the speakers appear with `start`.
  explicit Renderers(const support::PulseServer& pulse);
  ~Renderers();
  Renderers(const Renderers&) = delete;
  Renderers& operator=(const Renderers&) = delete;

  /// Every speaker answers (again); false when one of them could not be started.
  bool start();
  /// Every speaker goes away at once: the renderer's process ends and the stand-ins close their sockets.
  void stop();
  bool running() const { return running_; }

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  bool running_ = false;
};

}  // namespace fuzz
