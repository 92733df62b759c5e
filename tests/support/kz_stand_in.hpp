// A KZ Server for tests, over real HTTPS on loopback with a certificate made for it: capabilities, accounts with
// device tokens, the setup code, invites, reset codes, one-time pairing secrets and the code exchange (the server's
// side written on OpenSSL). It refuses a wrong bearer (401), a wrong password ("auth.wrong", then 429 with
// "retry-after" after `triesBeforeLimit` of them), malformed JSON or members of the wrong type (400) and a wrong
// confirmation, and can renew tokens. Later routes join `route`, under the same checks.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "net/http_server.hpp"
#include "support/kz_certificates.hpp"
#include "support/stand_in_server.hpp"
#include "support/stand_in_socket_server.hpp"

namespace support {

class KzStandIn {
 public:
  struct Options {
    /// Plain HTTP instead of HTTPS.
    bool plain = false;
    /// The certificate to serve; a fresh self-signed one when none.
    std::optional<KzCertificate> certificate;
    /// A path the server lives under ("/music"); its calls are then under "/music/v1/".
    std::string basePath;
    /// The port to listen on, for a server that comes back where it was; 0 picks one.
    int port = 0;
  };

  struct Account {
    std::string password;
    bool owner = false;
    /// Joined asking for a hidden history.
    bool historyHidden = false;
    /// When it joined, as the users answer gives it; none leaves "createdAt" out.
    std::optional<std::string> createdAt;
    /// What it may do and see; null leaves "access" out of the users answer.
    base::Json access;
    /// Until when its reset code works.
    std::optional<std::string> resetExpiresAt;
  };
  /// An invite code, kept under its code (kept form).
  struct Invite {
    base::Json access = base::Json::object();
    /// "i-" and the code when empty.
    std::string id;
    std::optional<std::string> forName;
    std::string madeAt = "2025-03-07T12:00:00Z";
    std::optional<std::string> expiresAt;
    /// Set, with the account it made, once someone joined with it.
    std::optional<std::string> usedAt;
    std::optional<std::string> userId;
  };

  /// The music it holds, in the model's own JSON forms, as the catalogue reads answer them.
  struct Catalogue {
    /// Library id and name, in the server's order.
    std::vector<std::pair<std::string, std::string>> libraries;
    std::vector<base::Json> artists;
    std::vector<base::Json> albums;
    std::vector<base::Json> tracks;
    /// Playlists as "playlists" lists them: id, title and trackCount.
    std::vector<base::Json> playlists;
    /// Track id to the audio file served for it, with ranges.
    std::map<std::string, std::filesystem::path> files;
    /// Picture key to its bytes.
    std::map<std::string, std::string> artwork;
  };

  struct State {
    std::string name = "Home Music";
    bool setUp = true;
    std::set<std::string> features = {"accounts", "code-exchange", "code-check",   "recovery",     "pairing",
                                      "events",   "tag-edits",     "delete-files", "srt-sidecars", "access"};
    std::string setupCode = "ABCD-EFGH-JKLM";
    std::map<std::string, Account> accounts;
    /// Device token to the account it signs in.
    std::map<std::string, std::string> tokens;
    std::map<std::string, Invite> invites;
    /// Reset code (kept form) to the account it resets.
    std::map<std::string, std::string> resetCodes;
    std::set<std::string> pairingSecrets;
    /// The person a pairing secret offered through "pairing-offers" signs in as; others sign in as the owner.
    std::map<std::string, std::string> offeredBy;
    /// Minutes a pairing offer, a reset code and a new invite last.
    int offerMinutes = 10;
    /// The body of every "invites" POST, in order.
    std::vector<base::Json> inviteRequests;
    std::int64_t rightsVersion = 3;
    int triesBeforeLimit = 3;
    int wrongTries = 0;
    int retryAfterSeconds = 120;
    /// When set, the next answer to a bearer request hands out this token in "kz-token" and takes it in the old
    /// one's place.
    std::optional<std::string> renewTo;
    /// Changes the first answer of the code exchange before it is sent, for broken servers.
    std::function<void(base::Json&)> alterExchange;
    /// Fixed answers that take the place of a route's own, by path under "v1/" ("capabilities", "albums"); a
    /// signed-in route checks the bearer first.
    std::map<std::string, net::ServerResponse> overrides;
    /// Every proof handed out, to the kept code it stands for; removed when used.
    std::map<std::string, std::string> proofs;

    Catalogue catalogue;
    /// Track id to the code its tag edits and file deletions fail with ("file.in-use").
    std::map<std::string, std::string> refusedTracks;
    /// The body of every tag edit request, in order.
    std::vector<base::Json> tagRequests;
    /// Track id to the SRT text stored beside it.
    std::map<std::string, std::string> srt;
    /// Tracks whose file was deleted (and not restored).
    std::set<std::string> deleted;
    /// Libraries asked to rescan, in order.
    std::vector<std::string> scans;

    /// The shared turned-off state: item key to its last operation's value (null once deleted) and revision.
    struct StateItem {
      base::Json value;
      std::int64_t rev = 0;
    };
    std::map<std::string, StateItem> turnedOff;
    std::int64_t stateRev = 0;
    /// Items per answer of "state/turned-off".
    std::size_t statePage = 1000;
    /// Item keys a batch is refused for, naming the first such operation ("state.operation").
    std::set<std::string> refusedStateKeys;
    /// The operations of every batch taken or refused, in order.
    std::vector<std::vector<base::Json>> stateBatches;
    /// How many times the state was read.
    int stateReads = 0;

    /// The access templates in the server's order: id, name and the access exactly as it was last sent.
    std::vector<base::Json> accessTemplates;
  };

  KzStandIn();
  explicit KzStandIn(Options options);
  ~KzStandIn();

  /// The port it listens on.
  int port() const;
  /// The address a client is given: "https://127.0.0.1:PORT" and the base path.
  std::string base() const;
  /// The server's key: SHA-256 of its certificate's public key, as openssl computes it.
  const std::string& key() const { return key_; }
  const KzCertificate& certificate() const { return certificate_; }
  State& state() { return *state_; }
  /// Every request that reached the server, in order.
  const std::vector<net::ServerRequest>& requests() const { return server_->requests(); }

  /// Adds an account with a device token; answers the token.
  std::string addAccount(const std::string& name, const std::string& password, bool owner = false);
  /// The id of a device signed in with that token, as "me" and "devices/" name it.
  static std::string deviceOf(const std::string& token) { return "d-" + token.substr(0, 8); }

  /// Adds to the catalogue; each answers the new item's id. `more` adds or replaces members of its JSON form.
  std::string addLibrary(const std::string& name);
  std::string addArtist(const std::string& library, const std::string& name);
  std::string addAlbum(const std::string& library, const std::string& title, const std::string& artist,
                       base::Json more = base::Json::object());
  /// A track of the album (in the album's library, by its artist), served from `file` when one is given.
  std::string addTrack(const std::string& album, const std::string& title, base::Json more = base::Json::object(),
                       std::optional<std::filesystem::path> file = std::nullopt);

  /// A playlist of the catalogue; answers its id. `more` adds or replaces members of its JSON form.
  std::string addPlaylist(const std::string& title, base::Json more = base::Json::object());
  /// An access template kept as if the owner had saved it; answers its id.
  std::string addAccessTemplate(const std::string& name, const base::Json& access);

  /// The events socket at "v1/events", beside the routes.
  StandInSocketServer& events() { return *events_; }
  /// Sends an event to every open events socket.
  void sendEvent(const base::Json& event);

  /// A route under "v1/" for signed-in calls: the bearer is checked first (401), and renewals are handed out.
  void route(const std::string& path,
             std::function<net::ServerResponse(const net::ServerRequest&, const std::string& user)> handle);

  /// The code exchange's shared texts, as this server has them.
  static constexpr std::string_view kContext = "KZ Server code exchange v1";
  static constexpr std::string_view kClientIdentity = "Kestrune";

 private:
  struct Exchange;
  std::string v1(const std::string& path) const { return basePath_ + "/v1/" + path; }
  void routes();
  void catalogueRoutes();
  void writeRoutes();
  void fileRoutes();
  void stateRoutes();
  void accessRoutes();
  void peopleRoutes();

  KzCertificate certificate_;
  std::string key_;
  std::string basePath_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::shared_ptr<std::map<std::string, std::shared_ptr<Exchange>>> exchanges_;
  std::unique_ptr<StandInServer> server_;
  std::unique_ptr<StandInSocketServer> events_;
  int made_ = 0;
};

/// A JSON refusal as the server sends it: {"code", "title"} with the status.
net::ServerResponse kzRefusal(int status, const std::string& code, const std::string& title = "Refused");

}  // namespace support
