// A household of Sonos players for tests, since no real one can be had: a zone player on port 1400 of each of
// several addresses, answering zone-player searches, its model page, the zone-group topology, an AV transport that
// keeps time and a group volume; it records every action and has each URI it is given fetched. A decoy beside it
// answers every search as another kind of device. Its sockets live in the network of the thread that makes it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "net/http_server.hpp"

namespace support {

class SonosStandIn {
 public:
  struct Player {
    std::string address;
    /// What its model page names.
    std::string model = "Sonos One";
    /// When false, its model page is taken and never answered.
    bool answersModel = true;
  };
  struct Options {
    std::vector<Player> players;
    /// The zone-group state document as a player keeps it (attribute values escaped once); the topology answer
    /// escapes it once more, as a player does.
    std::string topology;
    /// An address that answers every search as a media server, before any player does; none when empty.
    std::string decoy;
    /// Fetches a URI the transport was given, as the player at `from` would.
    std::function<void(const std::string& from, const std::string& uri)> fetch;
  };
  /// One action a player took.
  struct Action {
    std::string address;
    /// The control path it came to.
    std::string path;
    std::string name;
    std::vector<std::pair<std::string, std::string>> arguments;
    /// The value of that argument, or an empty text.
    std::string argument(const std::string& key) const;
  };

  explicit SonosStandIn(Options options);
  ~SonosStandIn();
  SonosStandIn(const SonosStandIn&) = delete;
  SonosStandIn& operator=(const SonosStandIn&) = delete;

  const std::vector<Action>& actions() const;
  /// The searches that reached the first player.
  int searches() const;
  /// Every request to any player, by path, also those of no service.
  int requestsTo(const std::string& path) const;

  /// What the transport reports from now on: another source, as when a group is switched to the radio.
  void switchSource(std::string uri);
  /// Takes every later request and never answers it, as a player that has stopped.
  void stall();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace support
