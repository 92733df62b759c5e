// What the start routine builds and keeps for the whole run: the services, the main window and the facts of this
// start. Every stage of the routine gets it, and the callbacks by which services reach each other hold it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/kz_home.hpp"
#include "app/secret_store.hpp"
#include "app/telemetry.hpp"
#include "artwork/artwork_finder.hpp"
#include "backends/opened/opened_files.hpp"
#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/free_pages.hpp"
#include "base/preferences.hpp"
#include "base/rate_limiter.hpp"
#include "base/window_limiter.hpp"
#include "books/bookshelf.hpp"
#include "cast/cast_controller.hpp"
#include "commands/command_runner.hpp"
#include "core/combined_backend.hpp"
#include "core/stores/library_stores.hpp"
#include "entries/thunar_restart.hpp"
#include "eq/eq_controller.hpp"
#include "eq/eq_engine.hpp"
#include "eq/eq_output_watcher.hpp"
#include "eq/eq_track_scan.hpp"
#include "links/link_inbox.hpp"
#include "net/dbus.hpp"
#include "playback/exclusive_output.hpp"
#include "playback/mpris.hpp"
#include "playback/play_history.hpp"
#include "playback/play_log.hpp"
#include "playback/playback_failures.hpp"
#include "playback/playback_reporter.hpp"
#include "playback/player_service.hpp"
#include "playback/queue_persistence.hpp"
#include "playback/track_places.hpp"
#include "player/bridge.hpp"
#include "remote/remote_control.hpp"
#include "scrobble/lastfm_scrobbler.hpp"
#include "scrobble/listenbrainz_scrobbler.hpp"
#include "scrobble/network_watch.hpp"
#include "scrobble/play_counter.hpp"
#include "start/entry.hpp"
#include "state/app_settings.hpp"
#include "state/artist_backgrounds.hpp"
#include "state/artist_splits.hpp"
#include "state/library_filter.hpp"
#include "state/playlists_store.hpp"
#include "state/ratings_store.hpp"
#include "state/saved_radios.hpp"
#include "state/smart_playlists.hpp"
#include "state/turned_off.hpp"
#include "suggestions/apple_previews.hpp"
#include "suggestions/suggestion_finder.hpp"
#include "tray/tray.hpp"
#include "updates/updater.hpp"
#include "windows/window_state.hpp"

namespace view::platform {
class Window;
}
namespace mini {
class MiniPlayer;
}
namespace ui::bar {
class NowPlayingArt;
}

namespace start {

struct StartContext {
  Embedded host;
  /// The raw command line (after the program name).
  std::vector<std::string> arguments;
  /// The audio files the command line named (at most 500).
  std::vector<std::string> files;

  std::shared_ptr<state::AppSettings> settings;
  std::shared_ptr<base::Preferences> preferences;
  /// Hands the allocator's free pages back for the whole run.
  std::unique_ptr<base::FreePages> freePages;

  std::shared_ptr<player::PlayerBridge> bridge;
  std::shared_ptr<playback::PlayerService> player;
  std::shared_ptr<playback::PlaybackFailures> failures;
  std::shared_ptr<playback::QueuePersistence> queue;
  std::shared_ptr<books::Bookshelf> bookshelf;
  /// Where music tracks were left.
  std::shared_ptr<playback::TrackPlaces> trackPlaces;
  std::shared_ptr<playback::PlayLog> playLog;
  std::shared_ptr<playback::PlayHistory> history;
  std::shared_ptr<playback::PlaybackReporter> reporter;
  /// Where every player's output reports go; the exclusive-output service reads them.
  std::shared_ptr<playback::PlayerOutputEngine> outputEngine;
  std::shared_ptr<playback::ExclusiveOutput> exclusiveOutput;
  std::shared_ptr<playback::SystemMediaControls> mediaControls;
  /// The equalizer's chain engine, the output in use, what the player's FFmpeg can do, and the controller.
  std::shared_ptr<eq::EqEngine> eqEngine;
  std::shared_ptr<eq::EqOutputWatcher> eqOutputs;
  eq::EqCapabilities eqCapabilities;
  std::shared_ptr<eq::EqController> equalizer;
  /// The equalizer's following of the playing track, ended at quit.
  base::Subscription equalizerFollows;
  /// The scans of the playing track's sound through the equalizer, for its automatic preamp.
  std::shared_ptr<eq::EqTrackScan> eqScans;
  /// The media controls' set-up, started early and awaited before the window.
  base::Task<> mediaControlsStep;
  /// What the start begins before its stages, since it mostly waits: libmpv loaded on a worker, and the
  /// equalizer's questions to the sound server and to that libmpv. The stages that need them await them.
  std::optional<base::Task<>> libmpvLoaded;
  std::optional<base::Task<std::shared_ptr<eq::EqOutputWatcher>>> eqOutputsFound;
  std::optional<base::Task<eq::EqCapabilities>> eqCapabilitiesFound;

  std::shared_ptr<app::SecretStore> secrets;
  /// Empty until the library shell binds its commands.
  std::shared_ptr<commands::CommandRunner> commands;
  /// Runs the bound commands for requests from this computer while the user has it on.
  std::shared_ptr<remote::RemoteControl> remote;

  /// The scrobblers, their shared queue of unsent plays and the counter that hands them plays.
  std::shared_ptr<scrobble::ListenBrainzScrobbler> listenBrainz;
  std::shared_ptr<scrobble::LastFmScrobbler> lastFm;
  std::shared_ptr<scrobble::PlayCounter> playCounter;
  std::unique_ptr<scrobble::NetworkWatch> networkWatch;

  /// The one limit for each online service that several lookups share, and the artwork finder.
  std::shared_ptr<base::RateLimiter> musicBrainzLimit;
  std::shared_ptr<base::WindowLimiter> appleLimit;
  std::shared_ptr<artwork::ArtworkFinder> artworkFinder;
  /// Similar artists for playlists and radios, and albums' preview clips.
  std::shared_ptr<suggestions::SuggestionFinder> suggestionFinder;
  std::shared_ptr<suggestions::ApplePreviews> applePreviews;

  std::shared_ptr<backends::opened::OpenedFiles> opened;
  std::shared_ptr<core::CombinedBackend> combined;
  /// What the combined library keeps on this computer; opened after the window.
  core::LibraryStores stores;
  std::shared_ptr<state::Notices> notices;
  /// The speakers found and the cast to one of them.
  std::shared_ptr<cast::CastController> casting;
  /// The small stores the screens share; made before the sources, so the application state gets the splits.
  std::shared_ptr<state::PlaylistsStore> playlists;
  std::shared_ptr<state::LibraryFilter> libraryFilter;
  std::shared_ptr<state::RatingsStore> ratings;
  std::shared_ptr<state::SavedRadios> savedRadios;
  std::shared_ptr<state::SmartPlaylists> smartPlaylists;
  std::shared_ptr<state::TurnedOff> turnedOff;
  std::shared_ptr<state::ArtistSplits> artistSplits;
  std::shared_ptr<state::ArtistBackgrounds> artistBackgrounds;
  std::shared_ptr<app::Telemetry> telemetry;
  /// The system bus, found in the background: the task gives none when there is none.
  base::Task<std::shared_ptr<net::DBusConnection>> systemBus;
  /// The user's sources; opened behind the splash.
  std::shared_ptr<app::AppState> appState;
  /// Keeps the turned-off items in step through the home KZ Server, from right after the sources are made.
  std::shared_ptr<app::KzHome> kzHome;

  std::unique_ptr<view::platform::Window> window;
  std::shared_ptr<windows::WindowState> windowState;
  /// Ends when the main window is on screen (or set up to stay away).
  base::Task<> windowShown;
  std::shared_ptr<links::LinkInbox> links;
  /// The status icon, made once the window exists.
  std::shared_ptr<tray::Tray> tray;
  /// The covers of the current and next track, kept decoded for the mini player and the popover.
  std::shared_ptr<ui::bar::NowPlayingArt> nowPlayingArt;
  /// The mini player, made with the root view and started with the tray.
  std::shared_ptr<mini::MiniPlayer> miniPlayer;
  /// Keeps an installed copy current; made for every copy (one that cannot update itself stays in its `dev` state).
  std::shared_ptr<updates::Updater> updater;
  /// The batches of files from later launches, opened one after another.
  base::Task<> fileBatches;

  /// Whether this copy is installed (a package, or an AppImage of its own) and so writes into the user's desktop:
  /// the installed-copy test's answer, given before the desktop entries' stage. A copy run from its build writes
  /// nothing there.
  bool installedCopy = false;
  /// Notes each change of Thunar's action and tells the file-manager notice whether a running Thunar is behind.
  std::shared_ptr<entries::ThunarWatch> thunar;
  /// The desktop entries' first upkeep, 5 s after the start, and their work, one piece after another.
  base::Timer entriesLater;
  base::Task<> desktopEntries = base::completed();

  /// Listenings that last for the run.
  std::vector<base::Subscription> subscriptions;

  /// Files were given and play in the mini player (the main window stays hidden).
  bool presentInMini = false;
  /// A start at login that keeps the window away.
  bool startAway = false;

  StartContext(Embedded host, std::vector<std::string> arguments);
  ~StartContext();
};

}  // namespace start
