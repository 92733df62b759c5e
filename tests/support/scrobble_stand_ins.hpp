// Loopback stand-ins of the two scrobbling services, each on a threaded server of its own so that they answer while
// a test waits for a child process: ListenBrainz (token check, listen rules, one listen kept per time, user and
// recording, rate-limit headers) and Last.fm (api_key, sk and api_sig checked, the browser sign-in, per-play ignore
// codes). On command either hangs, answers 500, an HTML page or broken JSON. Their state is read from the test's
// thread under a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "net/threaded_server.hpp"

namespace support {

/// How a stand-in answers the requests that carry plays.
enum class StandInMode {
  normal,
  hang,          // takes the request and never answers
  keepThenHang,  // ListenBrainz: keeps the listens, then never answers
  error500,      // 500 with a plain body
  html,          // 200 with a proxy's HTML page
  badJson,       // 200 with a broken body
  tooMany,       // 429 (ListenBrainz: with X-RateLimit-Reset-In)
};

/// One request as it arrived.
struct SeenRequest {
  std::string method;
  std::string path;
  net::Headers headers;
  std::string body;
  std::vector<std::pair<std::string, std::string>> query;
};

class ListenBrainzStandIn {
 public:
  /// One listen as the service keeps it.
  struct Listen {
    std::int64_t listenedAt = 0;
    std::string artist;
    std::string track;
    std::string release;
  };

  ListenBrainzStandIn(std::string token, std::string user);
  ~ListenBrainzStandIn();

  /// The API address ("http://127.0.0.1:port").
  std::string address() const;

  void setMode(StandInMode mode);
  /// The token it takes from now on (a refused token is any other).
  void setToken(std::string token);
  /// Listens of this track name are refused with 400, as the service refuses what breaks its rules.
  void refuseTrack(std::string name);
  /// The rate limit it announces: `remaining` requests in the window, the window ending in `resetIn` seconds.
  void setRateLimit(int remaining, int resetIn);

  /// Artists the radio gives as like the artist of `artistId`: (id, name), most alike first.
  void addSimilar(std::string artistId, std::vector<std::pair<std::string, std::string>> similar);
  /// How many listens the popularity figures give a release group.
  void setPopularity(std::string releaseGroupId, std::int64_t listens);

  /// The listens kept, each once.
  std::vector<Listen> listens() const;
  /// How many listens came again for a time, user and recording already kept.
  int duplicates() const;
  /// The sizes of the imports it took, in order.
  std::vector<std::size_t> imports() const;
  /// Every request, in order.
  std::vector<SeenRequest> requests() const;
  /// How many requests that carry listens arrived (answered or not).
  int submissions() const;

 private:
  net::ServerResponse submit(const net::ServerRequest& request);
  net::ServerResponse validate(const net::ServerRequest& request);
  net::ServerResponse radio(const net::ServerRequest& request);
  net::ServerResponse popularity(const net::ServerRequest& request);

  mutable std::mutex mutex_;
  std::string token_;
  std::string user_;
  StandInMode mode_ = StandInMode::normal;
  std::set<std::string> refused_;
  int remaining_ = 100;
  int resetIn_ = 10;
  std::vector<Listen> listens_;
  std::set<std::tuple<std::int64_t, std::string, std::string>> seen_;
  int duplicates_ = 0;
  std::vector<std::size_t> imports_;
  std::vector<SeenRequest> requests_;
  int submissions_ = 0;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> similar_;
  std::map<std::string, std::int64_t> popularity_;
  std::unique_ptr<net::ThreadedServer> server_;
};

class LastFmStandIn {
 public:
  struct Scrobble {
    std::string artist;
    std::string track;
    std::int64_t timestamp = 0;
  };

  LastFmStandIn(std::string apiKey, std::string secret, std::string session, std::string user);
  ~LastFmStandIn();

  /// The API address ("http://127.0.0.1:port/2.0/").
  std::string address() const;

  void setMode(StandInMode mode);
  /// Answers every signed call with this error code from now on (0: none).
  void failWith(int code);
  /// Request tokens are allowed from now on (until then auth.getSession answers 14).
  void allow();
  /// Plays of this track name get the ignore code (1 to 5) in the answer.
  void ignoreTrack(std::string name, int code);

  std::vector<Scrobble> scrobbles() const;
  /// The sizes of the track.scrobble requests it took, in order.
  std::vector<std::size_t> batches() const;
  std::vector<SeenRequest> requests() const;
  /// How many requests came with a signature that did not match.
  int badSignatures() const;
  int submissions() const;

 private:
  net::ServerResponse handle(const net::ServerRequest& request);

  mutable std::mutex mutex_;
  std::string apiKey_;
  std::string secret_;
  std::string session_;
  std::string user_;
  StandInMode mode_ = StandInMode::normal;
  int failCode_ = 0;
  bool allowed_ = false;
  int tokens_ = 0;
  std::map<std::string, int> ignored_;
  std::vector<Scrobble> scrobbles_;
  std::vector<std::size_t> batches_;
  std::vector<SeenRequest> requests_;
  int badSignatures_ = 0;
  int submissions_ = 0;
  std::unique_ptr<net::ThreadedServer> server_;
};

}  // namespace support
