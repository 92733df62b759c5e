// The user's music sources while the program runs: the saved servers with their opened backends and errors, and the
// combined library composed from them, with the stage the root view routes by. It opens everything at start
// (reopening servers with a 10 s cap), composes the library whenever a source changes, and owns the parts that
// change the sources: the local folders, the Plex account, connecting to and removing servers, and reopening
// servers that stop answering. Every failure ends as a text on the state, never as an exception to the caller.
// UI thread only; one for the run, made with base::make.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/secret_store.hpp"
#include "app/server_source.hpp"
#include "backends/plex/plex_hosts.hpp"
#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "base/uri.hpp"
#include "core/combined_backend.hpp"
#include "core/file_tags/file_tag_reading_service.hpp"
#include "core/kept.hpp"
#include "kz_core/library.hpp"
#include "net/http_client.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "state/artist_splits.hpp"
#include "state/notices.hpp"

namespace backends::local {
class LocalBackend;
}
namespace backends::kzserver {
class KzServerBackend;
}
namespace kz {
class ServerSession;
}

namespace app {

enum class AppStage { loading, chooseSource, awaitingPin, pickServer, connecting, ready };

/// How long the start waits for the saved servers before it goes on without the slow ones.
inline constexpr base::Duration kReopenCap = std::chrono::seconds(10);
/// The program's version as servers are told it when the application's own is unknown.
inline constexpr const char* kFallbackVersion = "0.1.0";

/// A saved server opened again or for the first time, or why it could not be.
struct OpenedServer {
  std::shared_ptr<kz::MusicBackend> backend;
  std::optional<std::string> error;
  /// The saved sign-in no longer works: the user signs in again rather than retrying.
  bool signedOut = false;
  /// The same source as `backend` when it is a KZ Server, for that server's own screens and sync.
  std::shared_ptr<backends::kzserver::KzServerBackend> kzServer;
};

class AppState;
class LocalFolders;
class PlexAccount;
class ServerConnections;
class ServerReopening;

/// The services the application state works with.
struct StateServices {
  std::shared_ptr<state::AppSettings> settings;
  std::shared_ptr<SecretStore> secrets;
  std::shared_ptr<core::CombinedBackend> combined;
  std::shared_ptr<state::Notices> notices;
  /// May be null (tests); then files are never let go before a tag write.
  std::shared_ptr<playback::PlayerService> player;
  /// The artists the user separated; may be null (tests). Told the sources at each composition.
  std::shared_ptr<state::ArtistSplits> splits;
  /// The application-support folder, where "library.db" and "art" live.
  std::string dataFolder;
  /// The application's version text; empty when unknown.
  std::string version;
  /// Told the kinds of the saved servers after each composition ("jellyfin+subsonic", or "local").
  std::function<void(std::string)> onSourceKinds;
  /// Opens a sign-in page in the desktop's browser; none opens nothing (tests).
  std::function<void(std::string)> openInBrowser;
  /// Where the Plex account service lives, and the HTTP options of its clients (tests point them elsewhere).
  backends::plex::PlexHosts plexHosts;
  net::HttpClientOptions plexHttp;
  /// Tells the lifecycle listener how to hear that the computer woke from sleep; none hears nothing (tests).
  std::function<base::Subscription(std::function<void()>)> onResumed;
  /// Given the host names and addresses of this computer once they are known (the crash reports' scrubbing).
  std::function<void(std::vector<std::string>)> onOwnHosts;
};

/// What the parts of the application state may change of it besides their own fields, and what only they read.
/// AppState implements it privately and hands it to its parts alone, so that this type says everything a part
/// changes of the state it lives in.
class StateHost {
 public:
  // ---- reading ----

  virtual const StateServices& services() const = 0;
  /// The state was disposed of: work that ends later changes nothing.
  virtual bool disposed() const = 0;
  /// Whether the source is still one of the saved servers.
  virtual bool inList(const std::shared_ptr<ServerSource>& source) const = 0;
  /// The saved server whose source is that backend, or null.
  virtual std::shared_ptr<ServerSource> sourceOf(const kz::MusicBackend* backend) const = 0;
  /// The state, for work that may outlive it.
  virtual std::weak_ptr<AppState> weakState() = 0;
  /// The secret object of texts kept under the key; empty when none is kept.
  virtual base::Task<std::map<std::string, std::string>> secretOf(std::string key) = 0;

  // ---- the saved servers ----

  /// Lists a new saved server at that position, or at the end when the list is shorter.
  virtual void insertServer(std::size_t position, std::shared_ptr<ServerSource> source) = 0;
  /// Takes a server out of the list; the list is not saved here.
  virtual void eraseServer(const std::shared_ptr<ServerSource>& source) = 0;
  /// A server was removed or signed out: the screens that follow the servers read them again.
  virtual void serversReplaced() = 0;
  /// A server answered, or could not be opened: the source takes the outcome.
  virtual void connected(const std::shared_ptr<ServerSource>& source, OpenedServer opened) = 0;
  virtual base::Task<> saveServers() = 0;
  /// Writes a secret object of texts.
  virtual base::Task<> keepSecret(std::string key, std::map<std::string, std::string> secret) = 0;

  // ---- what the screens see ----

  /// Why opening or adding failed, shown in place of the library (none: no failure).
  virtual void setError(std::optional<std::string> error) = 0;
  /// Why the last add failed while a library is open.
  virtual void setAddError(std::optional<std::string> error) = 0;
  virtual void setStage(AppStage stage) = 0;
  /// The library when there is one, else the sources to choose from.
  virtual void settleStage() = 0;
  /// Composes the library again from the sources as they are.
  virtual void compose() = 0;
  /// Composes, settles the stage and tells the screens, after the sources changed.
  virtual void sourcesChanged() = 0;
  /// Tells the state's listeners that it changed.
  virtual void changed() = 0;

 protected:
  ~StateHost() = default;
};

/// A part of the application state, living inside it. It reads the state as everyone does and changes it only
/// through `host_`. A coroutine of a part keeps the whole state alive while it runs, as the state's own coroutines
/// do, since what the part works on is the state's.
class StatePart : public base::Object {
 public:
  StatePart(AppState& state, StateHost& host) : state_(state), host_(host) {}
  /// The state that holds the part: what a member coroutine's task keeps (this hides Object's own).
  std::shared_ptr<const base::Object> shared_from_this() const;

 protected:
  AppState& state_;
  StateHost& host_;
};

class AppState : public base::Object, public base::ChangeNotifier, private StateHost {
 public:
  using Services = StateServices;

  explicit AppState(Services services);
  ~AppState() override;

  /// Opens everything: migrates old settings, the local folders, every saved server (at most 10 s), composes,
  /// and settles the stage. Runs once: later calls give the same task.
  base::Task<> init();

  AppStage stage() const { return stage_; }
  const std::optional<std::string>& error() const { return error_; }
  /// Why the last add of a server failed, shown beside the sources while a library is open.
  const std::optional<std::string>& addError() const { return addError_; }
  /// The combined library while it has a source, else null.
  std::shared_ptr<core::CombinedBackend> library() const { return library_; }
  const std::shared_ptr<core::CombinedBackend>& combined() const { return combined_; }
  std::vector<std::shared_ptr<ServerSource>> servers() const { return servers_; }
  std::vector<std::shared_ptr<kz::MusicBackend>> serverBackends() const;
  /// The saved servers without a backend that are not being retried.
  std::vector<std::shared_ptr<ServerSource>> offlineServers() const;
  /// The local folders as the combined library holds them: null while there is no folder.
  std::shared_ptr<kz::MusicBackend> local() const;
  std::shared_ptr<ServerSource> serverByTag(const std::string& tag) const;
  /// The library filter's key: the first saved server's source id, else its id; "folders" without servers.
  std::string filterKey() const;
  int revision() const { return revision_; }
  int serverGeneration() const { return serverGeneration_; }
  bool shellReady() const { return shellReady_; }

  /// The parts that do the work, each with one job.
  LocalFolders& folders() const { return *folders_; }
  PlexAccount& plex() const { return *plex_; }
  ServerConnections& connections() const { return *connections_; }
  ServerReopening& reopening() const { return *reopening_; }

  void libraryChanged();
  /// Tracks were edited; all of them when `ids` is none.
  void tracksEdited(std::optional<std::set<std::string>> ids = std::nullopt);
  void markShellReady();
  void dispose();

  /// Joins the stores the library keeps on this computer once they are open: a change of the kept tags reaches the
  /// screens as edited tracks, and reading servers' files for their tags pauses while the player loads or buffers.
  void useStores(std::shared_ptr<core::TagStore> tags, std::shared_ptr<core::FileTagReadingService> reading);
  /// Opens a page (a running sign-in's, the feedback form's) in the desktop's browser.
  void openInBrowser(const std::string& uri) const {
    if (services_.openInBrowser) services_.openInBrowser(uri);
  }

  // ---- the servers' libraries ----

  bool canTurnOffLibrary(const ServerSource& source, const kz::Library& library) const;
  base::Task<> setLibraryOn(std::shared_ptr<ServerSource> source, kz::Library library, bool on);
  base::Task<> renameLibrary(std::shared_ptr<ServerSource> source, kz::Library library, std::string name);
  /// Whether the server's files are read for their own tags: Plex and Jellyfin only; the saved choice, else
  /// whether the server is on the home network.
  bool readsFileTags(const ServerSource& source) const;
  base::Task<> setReadsFileTags(std::shared_ptr<ServerSource> source, bool choice);

 private:
  std::weak_ptr<AppState> weakSelf();
  base::Task<> initOnce();
  base::Task<> start();
  void failedStart(const std::string& failure);
  void makeSources();
  base::Task<> migrate();
  void watchServers();
  base::Task<> saveServers(std::optional<std::int64_t> added);
  /// Another running copy changed the saved servers (`before`: the list as this copy had it): the sources follow
  /// the stored list (new servers are opened, removed ones closed, what the other copy changed taken).
  void adoptStoredServers(const std::vector<state::SavedServer>& before);
  /// Each token the KZ Server renews is written into the server's secret, the rest of it kept.
  void keepRenewedTokens(kz::ServerSession& session, std::string secretKey);
  void listenForResume();
  // What the state hears from the services around it.
  /// Tags read from servers' files, or kept on this computer, change what tracks show.
  void fileTagsChanged();
  void tagsChanged();
  /// The artists the user separated changed: the library shows them anew.
  void splitsChanged();
  /// Pauses reading servers' files while the player loads or buffers, so playback gets the network first.
  void playerChanged();

  // ---- what the parts change (StateHost) ----
  const StateServices& services() const override { return services_; }
  bool disposed() const override { return disposed_; }
  bool inList(const std::shared_ptr<ServerSource>& source) const override;
  std::shared_ptr<ServerSource> sourceOf(const kz::MusicBackend* backend) const override;
  std::weak_ptr<AppState> weakState() override { return weakSelf(); }
  base::Task<std::map<std::string, std::string>> secretOf(std::string key) override;
  void insertServer(std::size_t position, std::shared_ptr<ServerSource> source) override;
  void eraseServer(const std::shared_ptr<ServerSource>& source) override;
  void serversReplaced() override { ++serverGeneration_; }
  /// Its saved name, source id and server id follow what the server says of itself.
  void connected(const std::shared_ptr<ServerSource>& source, OpenedServer opened) override;
  base::Task<> saveServers() override { return saveServers(std::nullopt); }
  base::Task<> keepSecret(std::string key, std::map<std::string, std::string> secret) override;
  void setError(std::optional<std::string> error) override { error_ = std::move(error); }
  void setAddError(std::optional<std::string> error) override { addError_ = std::move(error); }
  void setStage(AppStage stage) override;
  void settleStage() override;
  void compose() override;
  void sourcesChanged() override;
  void changed() override { notifyListeners(); }

  Services services_;
  std::shared_ptr<core::CombinedBackend> combined_;
  std::shared_ptr<core::CombinedBackend> library_;
  std::vector<std::shared_ptr<ServerSource>> servers_;
  /// The saved list has been read into `servers_`: only then may it be saved over.
  bool serversRead_ = false;
  /// The old single-server settings could not be read yet (the secret service was unavailable).
  bool migrationPending_ = false;
  std::optional<base::Task<>> initTask_;
  AppStage stage_ = AppStage::loading;
  std::optional<std::string> error_;
  std::optional<std::string> addError_;
  int revision_ = 0;
  int serverGeneration_ = 0;
  bool shellReady_ = false;
  bool disposed_ = false;
  base::Subscription resumed_;
  base::Subscription splitsListening_;
  base::Subscription serversListening_;
  std::shared_ptr<core::TagStore> tagStore_;
  std::shared_ptr<core::FileTagReadingService> fileTagReading_;
  base::Subscription tagsListening_;
  base::Subscription playerListening_;
  bool readingPaused_ = false;

  std::unique_ptr<LocalFolders> folders_;
  std::unique_ptr<PlexAccount> plex_;
  std::unique_ptr<ServerConnections> connections_;
  std::unique_ptr<ServerReopening> reopening_;
};

/// A typed address read as an address: without "://", http for hosts on the local network, else `awayScheme`.
std::optional<base::Uri> typedAddress(const std::string& text, const std::string& awayScheme);
/// A KZ Server's address as typed: always https, on port 3650 unless the text names one; none without a host.
std::optional<base::Uri> kzServerUri(const std::string& typed);
/// The saved-server id of a KZ Server address: "kzserver:", the host in lower case, ":" and the port.
std::string kzServerId(const base::Uri& address);
std::optional<std::string> kzServerId(const std::string& typed);

}  // namespace app
