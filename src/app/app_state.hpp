// The user's music sources while the program runs: the local folders, the saved servers with their opened
// backends and errors, and the combined library composed from them, with the stage the root view routes by.
// It opens everything at start (reopening servers with a 10 s cap), adds, signs in to, renames and removes
// servers, adds and removes folders, turns libraries on and off, and takes servers offline and back when they stop
// and start answering. Every failure ends as a text on the state, never as an exception to the caller.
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
#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/plex/plex_auth.hpp"
#include "backends/plex/plex_hosts.hpp"
#include "backends/plex/plex_resources.hpp"
#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "base/uri.hpp"
#include "core/combined_backend.hpp"
#include "core/file_tags/file_tag_reading_service.hpp"
#include "core/kept.hpp"
#include "kz_core/library.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "state/artist_splits.hpp"
#include "state/notices.hpp"

namespace backends::local {
class LocalBackend;
}

namespace app {

enum class AppStage { loading, chooseSource, awaitingPin, pickServer, connecting, ready };

/// How long the start waits for the saved servers before it goes on without the slow ones.
inline constexpr base::Duration kReopenCap = std::chrono::seconds(10);
/// The program's version as servers are told it when the application's own is unknown.
inline constexpr const char* kFallbackVersion = "0.1.0";
/// How long a Plex PIN is waited for, and how often it is asked about.
inline constexpr base::Duration kPinWait = std::chrono::seconds(300);
inline constexpr base::Duration kPinPoll = std::chrono::seconds(2);

/// A Quick Connect that was started, or why it could not be.
struct QuickConnectStart {
  std::shared_ptr<backends::jellyfin::JellyfinQuickConnect> quickConnect;
  std::optional<std::string> error;
};

/// What was typed for an add that failed, so that the add dialog opens with it again while the failure shows. Kept
/// in memory only, never saved.
struct TypedServer {
  /// The kind the dialog offered ("subsonic", "jellyfin", "emby").
  std::string kind;
  std::string address;
  std::string user;
  std::string password;
  /// The tag of the saved server whose connection was edited; empty for a new one.
  std::string editing;
  std::string failure;
};

class AppState : public base::Object, public base::ChangeNotifier {
 public:
  struct Services {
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

  explicit AppState(Services services);
  ~AppState() override;

  /// Opens everything: migrates old settings, the local folders, every saved server (at most 10 s), composes,
  /// and settles the stage. Runs once: later calls give the same task.
  base::Task<> init();

  AppStage stage() const { return stage_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& addError() const { return addError_; }
  const std::optional<std::string>& adding() const { return adding_; }
  /// The combined library while it has a source, else null.
  std::shared_ptr<core::CombinedBackend> library() const { return library_; }
  const std::shared_ptr<core::CombinedBackend>& combined() const { return combined_; }
  std::vector<std::shared_ptr<ServerSource>> servers() const { return servers_; }
  std::vector<std::shared_ptr<kz::MusicBackend>> serverBackends() const;
  /// The saved servers without a backend that are not being retried.
  std::vector<std::shared_ptr<ServerSource>> offlineServers() const;
  /// The local folders as the combined library holds them: null while there is no folder.
  std::shared_ptr<kz::MusicBackend> local() const;
  /// The local-folders source itself (its folders, scans and counts), once opened; null until then.
  std::shared_ptr<backends::local::LocalBackend> localFolders() const { return localSource_; }
  std::shared_ptr<ServerSource> serverByTag(const std::string& tag) const;
  /// The library filter's key: the first saved server's source id, else its id; "folders" without servers.
  std::string filterKey() const;
  int revision() const { return revision_; }
  int serverGeneration() const { return serverGeneration_; }
  bool shellReady() const { return shellReady_; }

  base::Task<> retryServer(std::shared_ptr<ServerSource> source);
  base::Task<> retryOffline();
  void libraryChanged();
  /// Tracks were edited; all of them when `ids` is none.
  void tracksEdited(std::optional<std::set<std::string>> ids = std::nullopt);
  void markShellReady();
  void dispose();

  /// Joins the stores the library keeps on this computer once they are open: a change of the kept tags reaches the
  /// screens as edited tracks, and reading servers' files for their tags pauses while the player loads or buffers.
  void useStores(std::shared_ptr<core::TagStore> tags, std::shared_ptr<core::FileTagReadingService> reading);
  /// Connects the network share that holds the path with the user and password kept for it, when one is kept. The
  /// local folders ask it before they read a folder on a share; a kept sign-in that cannot be read fails it.
  base::Task<> signInToShare(std::string path);

  // ---- the Plex account ----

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
  /// Opens a page (the running sign-in's) in the desktop's browser.
  void openInBrowser(const std::string& uri) const {
    if (services_.openInBrowser) services_.openInBrowser(uri);
  }

  /// Starts a PIN sign-in: stage `awaitingPin` while the user approves it in the browser, then the account's
  /// servers, with one added at once or the picker shown (`pickServer`).
  base::Task<> startSignIn();
  /// Ends a PIN sign-in or the picker; the same as `leaveSetup`.
  void cancelSignIn();
  /// Lists the account's servers with the kept token, else starts a PIN sign-in.
  base::Task<> continueWithPlex();
  base::Task<> refreshPlexServers();
  /// The outcome is in `addError`.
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

  // ---- adding servers ----

  base::Task<> connectSubsonic(std::string address, std::string user, std::string password,
                               std::shared_ptr<ServerSource> replaced = nullptr);
  base::Task<> connectJellyfin(std::string address, std::string user, std::string password,
                               std::shared_ptr<ServerSource> replaced = nullptr);
  /// Clears the add error and what was typed for it.
  void clearAddError();
  /// What was typed for the add that failed last, until an add starts or succeeds or its error is cleared.
  const std::optional<TypedServer>& typedServer() const { return typed_; }
  /// Keeps what was typed for an add that has just failed.
  void keepTyped(TypedServer typed) { typed_ = std::move(typed); }
  /// Starts Jellyfin Quick Connect at the address; the caller asks it whether it was approved and then calls
  /// `finishJellyfinQuickConnect`, or `cancelJellyfinQuickConnect`.
  base::Task<QuickConnectStart> startJellyfinQuickConnect(std::string address,
                                                          std::shared_ptr<ServerSource> replaced = nullptr);
  /// Signs in with an approved Quick Connect and saves the server, as `connectJellyfin` does.
  base::Task<> finishJellyfinQuickConnect(std::shared_ptr<backends::jellyfin::JellyfinQuickConnect> quickConnect,
                                          std::shared_ptr<ServerSource> replaced = nullptr);
  /// Ends a Quick Connect that will not be finished.
  void cancelJellyfinQuickConnect(const std::shared_ptr<backends::jellyfin::JellyfinQuickConnect>& quickConnect);

  // ---- managing servers, folders and libraries ----

  base::Task<> removeServer(std::shared_ptr<ServerSource> source);
  base::Task<> renameServer(std::shared_ptr<ServerSource> source, std::string name);
  base::Task<> addFolder(std::string path);
  base::Task<> removeFolder(std::string libraryId);
  void renameFolder(std::string libraryId, std::string name);
  base::Task<> rescanFolder(std::string libraryId);
  base::Task<> rescanFolders();
  bool canTurnOffLibrary(const ServerSource& source, const kz::Library& library) const;
  base::Task<> setLibraryOn(std::shared_ptr<ServerSource> source, kz::Library library, bool on);
  base::Task<> renameLibrary(std::shared_ptr<ServerSource> source, kz::Library library, std::string name);
  /// Whether the server's files are read for their own tags: Plex and Jellyfin only; the saved choice, else
  /// whether the server is on the home network.
  bool readsFileTags(const ServerSource& source) const;
  base::Task<> setReadsFileTags(std::shared_ptr<ServerSource> source, bool choice);

  /// "Can't reach " and the host for connection failures, else "Could not connect: " and the failure.
  static std::string couldNot(const std::exception& error, const std::string& address);

 private:
  struct Outcome {
    std::shared_ptr<kz::MusicBackend> backend;
    std::optional<std::string> error;
  };

  base::Task<> initOnce();
  base::Task<> start();
  void failedStart(const std::string& failure);
  void makeSources();
  base::Task<std::shared_ptr<backends::local::LocalBackend>> openLocal();
  base::Task<> migrate();
  base::Task<std::optional<std::string>> connectAll();
  base::Task<> reconnectEach(std::vector<std::shared_ptr<ServerSource>> group);
  base::Task<> reconnect(std::shared_ptr<ServerSource> source);
  base::Task<Outcome> reopen(std::shared_ptr<ServerSource> source);
  void connected(const std::shared_ptr<ServerSource>& source, Outcome outcome);
  base::Task<> serversAnswered();
  void compose();
  void watchServers();
  void sourcesChanged();
  void setStage(AppStage stage);
  void settleStage();
  base::Task<> saveServers(std::optional<std::int64_t> added = std::nullopt);
  bool inList(const std::shared_ptr<ServerSource>& source) const;
  std::shared_ptr<ServerSource> sourceOf(const kz::MusicBackend* backend) const;
  base::Task<std::map<std::string, std::string>> secretOf(std::string key);
  base::Task<std::string> jellyfinDevice();

  void unreachable(std::shared_ptr<kz::MusicBackend> backend);
  base::Task<> probeUnreachable(std::shared_ptr<ServerSource> source, std::shared_ptr<kz::MusicBackend> backend,
                                std::string address);
  void lookFor(std::shared_ptr<ServerSource> source, int attempt, std::string address);
  base::Task<> lookForNow(std::shared_ptr<ServerSource> source, int attempt, std::string address);
  void settle(const std::shared_ptr<ServerSource>& source, Outcome outcome);
  void listenForResume();
  // What the state hears from the services around it.
  /// Tags read from servers' files, or kept on this computer, change what tracks show.
  void fileTagsChanged();
  void tagsChanged();
  /// The artists the user separated changed: the library shows them anew.
  void splitsChanged();
  /// Pauses reading servers' files while the player loads or buffers, so playback gets the network first.
  void playerChanged();

  // ---- the Plex account ----
  base::Task<> plexReady();
  base::Task<> preparePlex();
  base::Task<> pollPin(backends::plex::PlexPin pin);
  /// Ends a PIN sign-in that failed, with the failure where the screen left for shows it.
  void signInFailed(std::string failure);
  base::Task<> loadServers(bool signedIn);
  base::Task<Outcome> openPlex(backends::plex::PlexServer server);
  base::Task<> reconnectPlex(std::vector<std::shared_ptr<ServerSource>> group);
  base::Task<Outcome> connectPlexSource(std::shared_ptr<ServerSource> source, bool complete);
  void setPlexAccount(const std::string& name);
  base::Task<> refreshPlexAccount();
  void forgetPlexToken();
  bool everyPlexServerConnected() const;

  // ---- Jellyfin ----
  struct JellyfinProbe {
    std::optional<backends::jellyfin::JellyfinServerInfo> info;
    std::optional<std::string> error;
  };
  base::Task<JellyfinProbe> probeJellyfin(std::string address, std::shared_ptr<ServerSource> replaced);
  base::Task<Outcome> openJellyfin(backends::jellyfin::JellyfinFlavor flavor, std::string who, std::string refused,
                                   base::Task<std::shared_ptr<backends::jellyfin::JellyfinBackend>> signingIn);
  base::Task<> finishJellyfinAdd(Outcome opened, std::string typedUser, std::shared_ptr<ServerSource> replaced);

  void beginAdd(const std::string& address);
  void endAdd(std::optional<std::string> error);
  base::Task<std::optional<std::string>> addServer(std::shared_ptr<kz::MusicBackend> backend, std::string kind,
                                                   std::string id, std::shared_ptr<ServerSource> replaced,
                                                   std::optional<std::map<std::string, std::string>> secret,
                                                   std::optional<std::string> url, std::optional<std::string> user,
                                                   std::optional<std::string> userId);
  void remove(const std::shared_ptr<ServerSource>& source);
  std::shared_ptr<ServerSource> connectedWithId(const std::string& id, const ServerSource* besides) const;
  void dropUnused(std::shared_ptr<kz::MusicBackend> backend);

  Services services_;
  std::shared_ptr<core::CombinedBackend> combined_;
  std::shared_ptr<core::CombinedBackend> library_;
  std::shared_ptr<backends::local::LocalBackend> localSource_;
  std::optional<base::Task<std::shared_ptr<backends::local::LocalBackend>>> localOpening_;
  std::int64_t localRevision_ = 0;
  std::int64_t localContent_ = 0;
  base::Subscription localListening_;
  std::vector<std::shared_ptr<ServerSource>> servers_;
  /// The saved list has been read into `servers_`: only then may it be saved over.
  bool serversRead_ = false;
  /// The old single-server settings could not be read yet (the secret service was unavailable).
  bool migrationPending_ = false;
  std::optional<base::Task<>> initTask_;
  AppStage stage_ = AppStage::loading;
  std::optional<std::string> error_;
  std::optional<std::string> addError_;
  std::optional<std::string> adding_;
  std::optional<TypedServer> typed_;
  bool addingInPlace_ = false;
  int revision_ = 0;
  int serverGeneration_ = 0;
  bool shellReady_ = false;
  bool disposed_ = false;
  std::set<const ServerSource*> probing_;
  std::map<const ServerSource*, base::Timer> retryTimers_;
  std::optional<std::string> jellyfinDevice_;
  base::Subscription resumed_;
  base::Subscription splitsListening_;
  std::shared_ptr<core::TagStore> tagStore_;
  std::shared_ptr<core::FileTagReadingService> fileTagReading_;
  base::Subscription tagsListening_;
  base::Subscription playerListening_;
  bool readingPaused_ = false;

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

/// The saved-server id of a Subsonic address: "subsonic:", the host in lower case, ":", the effective port and
/// the path without trailing "/".
std::string subsonicServerId(const base::Uri& address);
/// A typed address read as an address: without "://", http for hosts on the local network, else `awayScheme`.
std::optional<base::Uri> typedAddress(const std::string& text, const std::string& awayScheme);

}  // namespace app
