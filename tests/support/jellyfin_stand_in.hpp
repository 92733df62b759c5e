// A loopback stand-in for a Jellyfin or Emby server, over real HTTP and web sockets: it keeps users, libraries,
// items, playlists, favourites, ratings, pictures and lyrics as state, answers from that state (so an edit shows
// in later reads), refuses wrong credentials and malformed requests, and can be told to fail in the ways real
// servers do.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/completer.hpp"
#include "base/json.hpp"
#include "net/http_server.hpp"
#include "support/stand_in_socket_server.hpp"

namespace support {

class JellyfinStandIn {
 public:
  struct Options {
    bool emby = false;
    /// Served below this path ("/jf"), or at the root when empty.
    std::string basePath;
    std::string serverName = "Stand-in";
    std::string serverId = "srv1";
    /// Whether playlist listings carry entry ids ("PlaylistItemId") of their own.
    bool entryIds = true;
    /// The most items one page of a listing holds, whatever the client asks.
    std::size_t maxPage = 100000;
    /// A certificate and key in PEM form, to serve HTTPS.
    std::string tlsPem;
  };

  /// A failure of one path: a status with a body, a hung request, or a connection cut in the middle.
  struct Fault {
    int status = 500;
    std::string body = "Internal error";
    std::string contentType = "text/plain";
    bool hang = false;
    /// Kept unanswered until `releaseHeld`, then answered as the server would have.
    bool hold = false;
    bool drop = false;
    /// A Location header, for redirects.
    std::string location;
    /// How many requests fail; none for all.
    std::optional<int> times;
    /// Only requests of this method fail; empty for every method.
    std::string method;
  };

  explicit JellyfinStandIn(Options options);
  JellyfinStandIn() : JellyfinStandIn(Options{}) {}
  ~JellyfinStandIn();

  /// The base address ("http://127.0.0.1:PORT/jf").
  std::string url() const;
  bool emby() const { return options_.emby; }

  // ---- state ----
  std::string addUser(const std::string& name, const std::string& password, bool admin = true);
  std::string addLibrary(const std::string& name, const std::string& collectionType = "music");
  /// Items of a library; `fields` are the item's own keys beside Id, Name, Type (for example "Genres").
  std::string addArtist(const std::string& library, const std::string& name, base::Json fields = base::Json::object());
  std::string addAlbum(const std::string& library, const std::string& name, const std::string& artistId,
                       base::Json fields = base::Json::object());
  std::string addTrack(const std::string& albumId, const std::string& name, base::Json fields = base::Json::object());
  std::string addPlaylist(const std::string& name, const std::vector<std::string>& trackIds,
                          const std::string& mediaType = "Audio");
  /// The item as the server keeps it (with the user data of the first user).
  base::Json item(const std::string& id) const;
  bool has(const std::string& id) const { return items_.contains(id); }
  /// Removes an item, as when its file is deleted on the server.
  void remove(const std::string& id);
  /// The track ids of a playlist in order.
  std::vector<std::string> playlistTracks(const std::string& id) const;
  /// Lyrics as "Audio/{id}/Lyrics" answers them (Jellyfin), or as the stream events of a lyric stream (Emby).
  void setLyrics(const std::string& trackId, base::Json answer);
  /// The bytes of a track's file, served by its stream paths.
  std::string fileOf(const std::string& trackId) const;
  const std::vector<std::string>& images(const std::string& id, const std::string& kind) const;

  // ---- behaviour ----
  /// Makes requests whose path (below the base, without query; the leading slash is optional) begins with `prefix`
  /// fail.
  void fail(const std::string& prefix, Fault fault);
  void heal() { faults_.clear(); }
  /// Heals, and answers every held request; returns how many there were.
  std::size_t releaseHeld();
  /// Stops listening, as a server that was switched off; `start` listens again on the same port with the same
  /// state, so saved sign-ins still work.
  void stop();
  void start();
  /// Answers the public info path with a redirect.
  void redirectInfo(int status, const std::string& location) { redirect_ = {status, location}; }
  void setQuickConnect(bool enabled) { quickConnect_ = enabled; }
  /// Approves every started Quick Connect code for the user.
  void approveQuickConnect(const std::string& userId);
  /// Moves keep the order but the server ignores them (a server whose order drifts).
  void ignoreMoves(bool ignore) { ignoreMoves_ = ignore; }
  /// Deletes of playlist entries leave this many entries in place.
  void keepEntriesOnDelete(std::size_t count) { keepOnDelete_ = count; }
  /// Adds to playlists fail with 500 after this many more.
  void failAddsAfter(std::optional<int> adds) { addsLeft_ = adds; }

  /// Tells every socket client that libraries changed (all when `folders` is empty).
  void announceLibraryChange(const std::vector<std::string>& folders = {});
  StandInSocketServer& socket() { return *socket_; }

  /// Every request that reached the server: method, path below the base, query text, body.
  struct Seen {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
    std::string body;
    net::Headers headers;
    std::optional<std::string> param(std::string_view name) const;
  };
  const std::vector<Seen>& requests() const { return requests_; }
  std::vector<Seen> requestsTo(const std::string& method, const std::string& path) const;
  void clearRequests() { requests_.clear(); }
  const std::set<std::string>& tokens() const { return tokens_; }

 private:
  struct User {
    std::string id;
    std::string name;
    std::string password;
    bool admin = false;
  };
  struct Entry {
    std::string entryId;
    std::string trackId;
  };

  base::Task<net::ServerResponse> handle(net::ServerRequest request);
  net::ServerResponse answer(const net::ServerRequest& request, const std::vector<std::string>& path);
  net::ServerResponse signedIn(const net::ServerRequest& request, const std::vector<std::string>& path,
                               const User& user);
  std::optional<std::string> tokenOf(const net::ServerRequest& request) const;
  const User* userOfToken(const std::string& token) const;
  net::ServerResponse authAnswer(const User& user);
  net::ServerResponse listItems(const net::ServerRequest& request, const User& user);
  net::ServerResponse listArtists(const net::ServerRequest& request, const std::string& type, const User& user);
  net::ServerResponse playlistItems(const net::ServerRequest& request, const std::string& id, const User& user);
  net::ServerResponse images(const net::ServerRequest& request, const std::vector<std::string>& path, const User& user);
  base::Json served(const std::string& id, const User& user) const;
  base::Json& userData(const std::string& userId, const std::string& itemId);
  std::string newId(const std::string& kind);

  Options options_;
  std::shared_ptr<net::HttpServer> server_;
  std::unique_ptr<StandInSocketServer> socket_;
  std::vector<User> users_;
  std::map<std::string, std::string> tokenUsers_;
  std::set<std::string> tokens_;
  std::vector<base::Json> libraries_;
  std::vector<std::string> order_;
  std::map<std::string, base::Json> items_;
  std::map<std::string, std::string> libraryOf_;
  std::map<std::string, std::vector<Entry>> playlists_;
  std::map<std::string, std::map<std::string, base::Json>> userData_;
  std::map<std::string, base::Json> lyrics_;
  std::map<std::string, std::map<std::string, std::vector<std::string>>> images_;
  std::map<std::string, Fault> faults_;
  std::optional<std::pair<int, std::string>> redirect_;
  bool quickConnect_ = true;
  std::map<std::string, std::optional<std::string>> quickConnects_;  // secret -> approving user
  bool ignoreMoves_ = false;
  std::size_t keepOnDelete_ = 0;
  std::optional<int> addsLeft_;
  std::vector<Seen> requests_;
  std::vector<base::Completer<net::ServerResponse>> hung_;
  std::vector<std::pair<net::ServerRequest, base::Completer<net::ServerResponse>>> held_;
  int nextId_ = 1;
};

}  // namespace support
