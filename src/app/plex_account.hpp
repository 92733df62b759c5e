// The Plex account of the application state: its kept token and name, the PIN sign-in, the account's servers as
// listed and adding them, signing out, and reopening saved Plex servers through one listing of the account's servers.
// Part of AppState, which owns it and whose listeners hear its changes. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "backends/plex/plex_auth.hpp"
#include "backends/plex/plex_resources.hpp"
#include "base/clock.hpp"
#include "base/task.hpp"

namespace app {

/// How long a Plex PIN is waited for, and how often it is asked about.
inline constexpr base::Duration kPinWait = std::chrono::seconds(300);
inline constexpr base::Duration kPinPoll = std::chrono::seconds(2);

class PlexAccount : public StatePart {
 public:
  using StatePart::StatePart;

  /// The PIN being waited for and the page where the user approves it; none outside a PIN sign-in.
  const std::optional<backends::plex::PlexPin>& pin() const { return pin_; }
  const std::optional<std::string>& authUrl() const { return authUrl_; }
  /// Whether the PIN is being asked about.
  bool polling() const { return polling_; }
  /// The servers of the Plex account as last listed; empty until then and after signing out.
  const std::vector<backends::plex::PlexServer>& plexServers() const { return plexServers_; }
  /// The client identifier of the Plex server being added, or none.
  const std::optional<std::string>& openingPlexId() const { return openingPlexId_; }
  /// Whether the account's servers are being listed again.
  bool refreshing() const { return refreshing_; }
  const std::optional<std::string>& plexAccount() const { return plexAccount_; }
  bool hasPlexToken() const { return plexToken_ && !plexToken_->empty(); }

  /// Starts a PIN sign-in: stage `awaitingPin` while the user approves it in the browser, then the account's
  /// servers, with one added at once or the picker shown (`pickServer`).
  base::Task<> startSignIn();
  /// Ends a PIN sign-in or the picker; the same as `leaveSetup`.
  void cancelSignIn();
  /// Lists the account's servers with the kept token, else starts a PIN sign-in.
  base::Task<> continueWithPlex();
  base::Task<> refreshPlexServers();
  /// The outcome is in the state's `addError`.
  base::Task<> addPlexServer(backends::plex::PlexServer server);
  /// One after another, stopping at the first that fails.
  base::Task<> addPlexServers(std::vector<backends::plex::PlexServer> servers);
  /// Whether a saved source for the server exists and is connected.
  bool hasPlexServer(const backends::plex::PlexServer& server) const;
  /// The saved source of the server, or null.
  std::shared_ptr<ServerSource> plexSource(const backends::plex::PlexServer& server) const;
  /// Stops asking about the PIN, drops it, and shows the library when there is one, else the sources.
  void leaveSetup();
  /// Signs out of the Plex account: forgets its token and removes every Plex server.
  base::Task<> signOut();

 private:
  friend class AppState;
  friend class ServerReopening;

  /// Reads the kept token and account name; the account's services are made when first needed.
  base::Task<> load();
  /// Asks the account's name for the kept token, when it is not known yet.
  base::Task<> refreshPlexAccount();
  /// Reopens saved Plex servers through one listing of the account's servers.
  base::Task<> reconnectPlex(std::vector<std::shared_ptr<ServerSource>> group);
  void dispose() { polling_ = false; }

  base::Task<> plexReady();
  base::Task<> preparePlex();
  base::Task<> pollPin(backends::plex::PlexPin pin);
  /// Ends a PIN sign-in that failed, with the failure where the screen left for shows it.
  void signInFailed(std::string failure);
  base::Task<> loadServers(bool signedIn);
  base::Task<OpenedServer> openPlex(backends::plex::PlexServer server);
  base::Task<OpenedServer> connectPlexSource(std::shared_ptr<ServerSource> source, bool complete);
  void setPlexAccount(const std::string& name);
  void forgetPlexToken();
  bool everyPlexServerConnected() const;

  std::optional<base::Task<>> plexPreparing_;
  std::shared_ptr<backends::plex::PlexAuth> plexAuth_;
  std::shared_ptr<backends::plex::PlexResources> plexResources_;
  std::optional<backends::plex::PlexIdentity> plexIdentity_;
  std::optional<std::string> plexToken_;
  std::optional<std::string> plexAccount_;
  std::optional<backends::plex::PlexPin> pin_;
  std::optional<std::string> authUrl_;
  bool polling_ = false;
  std::vector<backends::plex::PlexServer> plexServers_;
  std::optional<std::string> openingPlexId_;
  bool refreshing_ = false;
};

}  // namespace app
