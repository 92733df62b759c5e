// A Google Cast device of the tests' own, on one address: it answers the cast service's multicast DNS queries by
// unicast, takes TLS connections (a self-signed certificate) speaking the channel's framing, runs the default
// media receiver (loads fetch their URL, time runs while playing, queued items follow by themselves) and keeps a
// volume. On command another application takes it over, it closes every connection, stops answering, or sends an
// oversized or malformed frame. It runs on a thread of its own, optionally moved into another network first.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace support {

class GoogleCastStandIn {
 public:
  struct Options {
    std::string address = "127.0.0.1";
    int port = 8009;
    /// Whether the DNS answer names the port (else the device is found at the usual 8009).
    bool announcePort = true;
    std::string id = "stand-in-1";
    std::string name = "Stand-in Speaker";
    std::string model = "Stand-in Audio";
    double level = 0.5;
    /// Run on the stand-in's thread before it opens its sockets.
    std::function<void()> enter;
  };

  /// One message the device received.
  struct Received {
    std::string destination;
    std::string nameSpace;
    base::Json payload;
  };

  explicit GoogleCastStandIn(Options options);
  ~GoogleCastStandIn();
  GoogleCastStandIn(const GoogleCastStandIn&) = delete;
  GoogleCastStandIn& operator=(const GoogleCastStandIn&) = delete;

  bool listening() const;
  int queries() const;
  /// The time-to-live the last query arrived with (0 before any).
  int queryHops() const;
  int connections() const;
  std::vector<Received> received() const;
  /// Each fetch of a loaded or queued URL: the URL, a space and the HTTP status (0 when it failed).
  std::vector<std::string> fetched() const;
  /// The media receiver's player state and the URL it plays ("" with none).
  std::string playerState() const;
  std::string playing() const;
  double position() const;
  double level() const;

  /// Another application takes the device: the receiver's status shows it and our transport closes.
  void takeOver();
  /// Closes every connection at once.
  void closeAll();
  /// From now on reads nothing and answers nothing, holding its connections open.
  void hang();
  /// Sends a frame announcing more than 64 KiB.
  void sendOversized();
  /// Sends a frame whose fields run past its end and one whose payload is not JSON.
  void sendMalformed();
  /// Presents this certificate (followed by its key, in PEM form) to the connections made from now on, as a
  /// device reset or replaced under the same id would.
  void changeCertificate(std::string pem);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace support
