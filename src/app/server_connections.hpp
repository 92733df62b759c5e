// Connecting the application state to servers: adding a Subsonic, Jellyfin or Emby server (or editing a saved one's
// connection) with a password or Jellyfin's Quick Connect, what was typed for an add that failed, and renaming and
// removing saved servers, ending their sessions on the server. Part of AppState, which owns it and whose listeners
// hear its changes. UI thread only.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/kzserver/door.hpp"
#include "base/task.hpp"

namespace app {

/// A Quick Connect that was started, or why it could not be.
struct QuickConnectStart {
  std::shared_ptr<backends::jellyfin::JellyfinQuickConnect> quickConnect;
  std::optional<std::string> error;
};

/// A door to a KZ Server before this device has a token there, or why there is none.
struct KzDoorFor {
  std::shared_ptr<backends::kzserver::KzServerDoor> door;
  std::optional<std::string> error;
};

class ServerConnections : public StatePart {
 public:
  using StatePart::StatePart;

  /// The address being added while a library is open, or none.
  const std::optional<std::string>& adding() const { return adding_; }

  base::Task<> connectSubsonic(std::string address, std::string user, std::string password,
                               std::shared_ptr<ServerSource> replaced = nullptr);
  base::Task<> connectJellyfin(std::string address, std::string user, std::string password,
                               std::shared_ptr<ServerSource> replaced = nullptr);
  /// Clears the add error.
  void clearAddError();
  /// Starts Jellyfin Quick Connect at the address; the caller asks it whether it was approved and then calls
  /// `finishJellyfinQuickConnect`, or `cancelJellyfinQuickConnect`.
  base::Task<QuickConnectStart> startJellyfinQuickConnect(std::string address,
                                                          std::shared_ptr<ServerSource> replaced = nullptr);
  /// Signs in with an approved Quick Connect and saves the server, as `connectJellyfin` does.
  base::Task<> finishJellyfinQuickConnect(std::shared_ptr<backends::jellyfin::JellyfinQuickConnect> quickConnect,
                                          std::shared_ptr<ServerSource> replaced = nullptr);
  /// Ends a Quick Connect that will not be finished.
  void cancelJellyfinQuickConnect(const std::shared_ptr<backends::jellyfin::JellyfinQuickConnect>& quickConnect);

  /// A door for the typed address, pinned to `key`, else to the key of a server saved at that address.
  KzDoorFor kzServerDoor(const std::string& address, std::optional<std::string> key) const;
  /// The key a saved KZ Server is pinned to (its secret's, else the one its source id is formed from), or none.
  base::Task<std::optional<std::string>> savedKzServerKey(std::shared_ptr<ServerSource> source) const;
  /// A KZ Server failure's own message, else the connection wording for the address.
  static std::string kzServerFailure(const std::exception& failure, const std::string& address);
  /// Opens the KZ Server with the token a door gave (or the setup code of a server without accounts) and saves
  /// it, or signs in again in place of `replaced`. A key other than the one kept for that server is refused first.
  base::Task<> connectKzServer(std::string address, std::string token, std::shared_ptr<ServerSource> replaced = nullptr,
                               std::optional<std::string> key = std::nullopt,
                               std::optional<std::string> user = std::nullopt);
  /// Ends this device's sign-in on the server and keeps the source, signed out; the refusal, or none.
  base::Task<std::optional<std::string>> signOutKzServer(std::shared_ptr<ServerSource> source);
  /// Renames the signed-in person on the server; the failure, or none.
  base::Task<std::optional<std::string>> renameKzAccount(std::shared_ptr<ServerSource> source, std::string name);

  base::Task<> removeServer(std::shared_ptr<ServerSource> source);
  base::Task<> renameServer(std::shared_ptr<ServerSource> source, std::string name);

 private:
  friend class AppState;
  friend class PlexAccount;
  friend class ServerReopening;

  struct JellyfinProbe {
    std::optional<backends::jellyfin::JellyfinServerInfo> info;
    std::optional<std::string> error;
  };
  /// A Jellyfin or Emby server signed in to and loaded, or why not.
  struct JellyfinOpened {
    std::shared_ptr<backends::jellyfin::JellyfinBackend> backend;
    std::optional<std::string> error;
  };

  /// Opens a saved server again from its record and the secret kept for it.
  base::Task<OpenedServer> reopen(std::shared_ptr<ServerSource> source);
  /// This program's device id on Jellyfin servers: kept, else made and kept.
  base::Task<std::string> jellyfinDevice();
  /// Saves an opened server (one with a backend) as new or in place of `replaced`, with its secret; the failure,
  /// or none.
  base::Task<std::optional<std::string>> addServer(OpenedServer opened, std::string kind, std::string id,
                                                   std::shared_ptr<ServerSource> replaced,
                                                   std::optional<std::map<std::string, std::string>> secret,
                                                   std::optional<std::string> url, std::optional<std::string> user,
                                                   std::optional<std::string> userId);
  /// Takes the source out of the list, ends its session and forgets its secret; the list is not saved here.
  void remove(const std::shared_ptr<ServerSource>& source);
  /// Ends the session of a server removed while offline, when enough of it is kept.
  base::Task<> endOfflineSession(state::SavedServer saved, backends::jellyfin::JellyfinFlavor flavor);

  base::Task<JellyfinProbe> probeJellyfin(std::string address, std::shared_ptr<ServerSource> replaced);
  base::Task<JellyfinOpened> openJellyfin(backends::jellyfin::JellyfinFlavor flavor, std::string who,
                                          std::string refused,
                                          base::Task<std::shared_ptr<backends::jellyfin::JellyfinBackend>> signingIn);
  base::Task<> finishJellyfinAdd(JellyfinOpened opened, std::string typedUser, std::shared_ptr<ServerSource> replaced);
  void beginAdd(const std::string& address);
  void endAdd(std::optional<std::string> error);
  std::shared_ptr<ServerSource> connectedWithId(const std::string& id, const ServerSource* besides) const;
  /// Ends the session of a source that no saved server holds, unless another one signed in with the same token.
  void dropUnused(const std::shared_ptr<kz::MusicBackend>& backend);

  std::optional<std::string> adding_;
  bool addingInPlace_ = false;
  std::optional<std::string> jellyfinDevice_;
};

/// "Can't reach " and the host for connection failures, else "Could not connect: " and the failure.
std::string couldNot(const std::exception& error, const std::string& address);

}  // namespace app
