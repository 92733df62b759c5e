// A loopback stand-in for the Plex account service and one media server: PINs that the test approves or lets
// expire, one account token, a resource list the test sets, "/identity" with a machine identifier, and a media
// server that keeps sections, artists, albums, tracks, tags, playlists, ratings, play places and lyrics as state
// (so an edit shows in later reads), pages its listings, and sends notices on its web socket. It refuses wrong
// tokens (401), requests without the client's headers (400) and listings without a type (400).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/completer.hpp"
#include "base/json.hpp"
#include "net/http_server.hpp"
#include "support/stand_in_server.hpp"
#include "support/stand_in_socket_server.hpp"

namespace support {

class PlexStandIn {
 public:
  struct State {
    std::string accountToken = "account-token-1";
    std::string username = "listener";
    /// Answered by "/api/v2/resources" as it stands.
    std::string resourcesJson = "[]";
    std::string machineId = "machine-1";
    /// The token "/identity" accepts; the account token when empty.
    std::string serverToken;
    std::int64_t nextPin = 7001;
    /// PIN id to the token handed out for it, empty while it waits.
    std::map<std::int64_t, std::string> pins;
    /// Fixed answers that take the place of a route's own ("/api/v2/user", "/identity"), for faulty services.
    std::map<std::string, net::ServerResponse> overrides;
    /// While set, "/identity" answers nothing until `releaseIdentity`.
    bool holdIdentity = false;
    std::vector<std::pair<net::ServerRequest, base::Completer<net::ServerResponse>>> heldIdentity;

    // ---- the media server ----
    bool allowDeletion = true;
    /// Section entries as "/library/sections" lists them ("key", "title", "type", "updatedAt", "refreshing").
    std::vector<base::Json> sections;
    /// Metadata items by id, and their ids in the order they were made.
    std::map<std::string, base::Json> items;
    std::vector<std::string> order;
    struct Playlist {
      base::Json meta;
      /// Entry id and track id, in order.
      std::vector<std::pair<std::string, std::string>> entries;
    };
    std::map<std::string, Playlist> playlists;
    /// Documents served at lyrics stream keys ("/library/streams/5").
    std::map<std::string, std::string> lyrics;
    /// Path prefixes that answer with a fixed status, for faulty servers.
    std::map<std::string, int> faults;
    /// The most items one page of a listing holds, whatever the client asks.
    std::size_t maxPage = 100000;
    std::int64_t nextId = 1000;
    /// Pictures uploaded, by request path.
    std::map<std::string, int> uploads;
    /// The candidates ".../matches" answers for an album, and the artist a match's guid moves an album to.
    std::map<std::string, base::Json> matches;
    std::map<std::string, std::string> matchArtists;
    /// The ids ".../nearest" answers for an item.
    std::map<std::string, std::vector<std::string>> nearest;
  };

  PlexStandIn();
  ~PlexStandIn();

  /// The base address of the account service, ending in "/".
  std::string base() const { return server_.url("/"); }
  std::string url(std::string_view pathAndQuery) const { return server_.url(pathAndQuery); }
  State& state() { return *state_; }
  /// Answers every request of the route with `response` from now on.
  void override(std::string route, net::ServerResponse response) { state_->overrides[route] = std::move(response); }
  StandInServer& server() { return server_; }

  /// Hands out the account token for the PIN at its next check.
  void approve(std::int64_t pin) { state_->pins[pin] = state_->accountToken; }
  void expire(std::int64_t pin) { state_->pins.erase(pin); }
  /// Answers the held "/identity" requests as it would have; returns how many there were.
  std::size_t releaseIdentity();

  // ---- the media server's state ----
  /// The server's address ("http://127.0.0.1:PORT").
  std::string mediaUrl() const { return server_.url(""); }
  std::string addSection(const std::string& title, const std::string& type = "artist");
  /// Items of a section; `fields` are the item's own keys beside the ones made here (for example "Genre").
  std::string addArtist(const std::string& section, const std::string& name, base::Json fields = base::Json::object());
  std::string addAlbum(const std::string& artistId, const std::string& title, base::Json fields = base::Json::object());
  std::string addTrack(const std::string& albumId, const std::string& title, base::Json fields = base::Json::object());
  std::string addPlaylist(const std::string& title, const std::vector<std::string>& trackIds);
  base::Json& item(const std::string& id) { return state_->items.at(id); }
  bool has(const std::string& id) const { return state_->items.contains(id); }
  /// The track ids of a playlist in order.
  std::vector<std::string> playlistTracks(const std::string& id) const;
  /// The requests that reached the media server with this method and path.
  std::vector<net::ServerRequest> requestsTo(const std::string& method, const std::string& path) const;
  StandInSocketServer& notifications() { return *notifications_; }

 private:
  void route(std::string prefix, std::function<net::ServerResponse(State&, const net::ServerRequest&)> make);
  void routeMedia();

  std::shared_ptr<State> state_;
  StandInServer server_;
  std::unique_ptr<StandInSocketServer> notifications_;
};

}  // namespace support
