// Every user setting of the program and a few remembered facts, read once at start from the preferences store into
// memory and written back key by key. Readers are synchronous; each setter changes memory, tells the listeners
// where it says so, and ends when its keys are written. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/ordered_map.hpp"
#include "base/preferences.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "commands/command_table.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/playback.hpp"
#include "playback/loudness.hpp"
#include "playback/queue_entry.hpp"
#include "state/preset_folders.hpp"
#include "state/saved_server.hpp"
#include "state/setting_enums.hpp"
#include "state/track_columns.hpp"
#include "state/track_sorting.hpp"

namespace base {
class FileWatch;
}

namespace state {

struct StoredServers;

using TextSet = base::OrderedSet<std::string>;

/// A point or rectangle in desktop coordinates, kept as decimal texts.
struct ScreenPoint {
  double left = 0;
  double top = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};
struct ScreenRect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

/// The default remote-control port, and the range a stored port must lie in.
inline constexpr std::int64_t kDefaultRemotePort = 47812;

class AppSettings : public base::Object, public base::ChangeNotifier {
 public:
  AppSettings();
  ~AppSettings() override;

  /// Opens the preferences store and reads every key; listeners are told once at the end.
  base::Task<> load();
  /// The same over a store that is already open.
  base::Task<> load(std::shared_ptr<base::Preferences> preferences);
  /// The store `load` opened, for every other store that keeps its own keys; null before.
  const std::shared_ptr<base::Preferences>& preferences() const { return preferences_; }

  // ---- playback and streaming ----
  kz::StreamQuality localQuality() const { return localQuality_; }
  kz::StreamQuality remoteQuality() const { return remoteQuality_; }
  kz::StreamCodec transcodeCodec() const { return transcodeCodec_; }
  bool queuePinned() const { return queuePinned_; }
  bool clearQueueOnPlay() const { return clearQueueOnPlay_; }
  playback::PlayFrom tracksFrom() const { return tracksFrom_; }
  playback::PlayFrom booksFrom() const { return booksFrom_; }
  const TextSet& bookLibraries() const { return bookLibraries_; }
  bool exclusiveOutput() const { return exclusiveOutput_; }
  const playback::LoudnessSettings& loudness() const { return loudness_; }
  /// "quality.local" for a source on this computer's network, else "quality.remote".
  kz::StreamQuality qualityFor(const kz::MusicBackend& source) const;

  base::Task<> setLocalQuality(kz::StreamQuality value);
  base::Task<> setRemoteQuality(kz::StreamQuality value);
  base::Task<> setTranscodeCodec(kz::StreamCodec value);
  base::Task<> setQueuePinned(bool value);
  base::Task<> setClearQueueOnPlay(bool value);
  base::Task<> setTracksFrom(playback::PlayFrom value);
  base::Task<> setBooksFrom(playback::PlayFrom value);
  base::Task<> setBookLibrary(std::string libraryId, bool isBooks);
  base::Task<> setExclusiveOutput(bool value);
  base::Task<> setLoudness(playback::LoudnessSettings value);

  // ---- sources and servers ----
  const std::string& sourceMode() const { return sourceMode_; }
  const std::vector<SavedServer>& servers() const { return servers_; }
  /// Whether "servers" has ever been written.
  bool serversSaved() const { return serversSaved_; }
  std::int64_t serversAdded() const { return serversAdded_; }
  const std::map<std::string, std::string>& serverTags() const { return serverTags_; }
  const std::map<std::string, std::string>& madeServerIds() const { return madeServerIds_; }
  const std::optional<TextSet>& sourcesOpen() const { return sourcesOpen_; }
  const TextSet& composersSources() const { return composersSources_; }
  bool hasComposersFor(const std::string& filterKey) const { return composersSources_.contains(filterKey); }
  bool deleteFilesOn() const { return deleteFilesOn_; }

  base::Task<> setSourceMode();
  /// Keeps the list and writes "servers", "servers.added", "servers.tags" and (when not empty) "servers.madeIds".
  /// No notification. A stored list that could not be read is first kept aside under "servers.bad".
  /// Another running copy may have changed the stored list since this one read it: what this list adds, removes or
  /// changes against `servers()` is applied to the list as stored at that moment, under the store's lock, so that
  /// the other copy's servers and changes stay. When that leaves the stored list other than this one, `servers()`
  /// takes it and the servers' listeners hear of it.
  base::Task<> setServers(std::vector<SavedServer> servers, std::optional<std::int64_t> added = std::nullopt);
  /// The tag of a server saved as a new record (`SavedServer::tagForAdding`), handed out against the count and
  /// tags as stored at that moment and stored with them at once, so that two running copies adding a server each
  /// never give out the same tag. `inUse`: the tags of this copy's servers.
  base::Task<std::string> reserveTag(std::string id, std::set<std::string> inUse);
  /// Reads the stored servers again; the program does so whenever the preferences file changes on disk.
  base::Task<> reloadServers();
  /// Called with the list as it was when the stored servers turned out other than this copy's (another running
  /// copy changed them): `servers()` holds them now. A listener takes what changed into its own list, since the
  /// next `setServers` is read against `servers()`.
  base::Subscription listenToServers(std::function<void(const std::vector<SavedServer>& before)> fn) {
    return serversChanged_.listen(std::move(fn));
  }
  base::Task<> setSourceGroupOpen(std::string groupKey, bool open, TextSet defaultOpen);
  base::Task<> setHasComposers(std::string filterKey, bool has);
  base::Task<> setDeleteFilesOn(bool value);

  // ---- commands and remote control ----
  const commands::Keymap& keymap() const { return keymap_; }
  bool remoteOn() const { return remoteOn_; }
  std::int64_t remotePort() const { return remotePort_; }
  base::Task<> setKeymap(commands::Keymap keymap);
  base::Task<> setRemoteOn(bool value);
  base::Task<> setRemotePort(std::int64_t value);

  // ---- visualizers ----
  const std::string& visualizerKind() const { return visualizerKind_; }
  int visualizerSpeed() const { return visualizerSpeed_; }
  bool visualizerMouse() const { return visualizerMouse_; }
  bool visualizerRoll() const { return visualizerRoll_; }
  const TextSet& milkdropFavorites() const { return milkdropFavorites_; }
  const TextSet& milkdropHidden() const { return milkdropHidden_; }
  const PresetFolders& milkdropFolders() const { return milkdropFolders_; }
  const std::string& milkdropPresetsTab() const { return milkdropPresetsTab_; }
  bool milkdropAllByKind() const { return milkdropAllByKind_; }
  const TextSet& milkdropOpenKinds() const { return milkdropOpenKinds_; }
  bool milkdropAutoNext() const { return milkdropAutoNext_; }

  base::Task<> setVisualizerSpeed(int value);
  base::Task<> setVisualizerMouse(bool value);
  base::Task<> setVisualizerRoll(bool value);
  base::Task<> setMilkdropFavorites(std::vector<std::string> presetKeys, bool add);
  base::Task<> setMilkdropHiddenAll(std::vector<std::string> presetKeys, bool add);
  base::Task<> setMilkdropFolders(PresetFolders folders);
  base::Task<> setMilkdropPresetsTab(std::string tab);
  base::Task<> setMilkdropAllByKind(bool value);
  base::Task<> setMilkdropKindOpen(std::string kind, bool open);
  base::Task<> setMilkdropAutoNext(bool value);

  // ---- sidebar and analyzer ----
  bool sidebarCollapsed() const { return sidebarCollapsed_; }
  bool analyzerOpen() const { return analyzerOpen_; }
  bool analyzerScope() const { return analyzerScope_; }
  bool analyzerPostEq() const { return analyzerPostEq_; }
  AnalyzerSpeed analyzerSpeed() const { return analyzerSpeed_; }
  PeakHold analyzerPeaks() const { return analyzerPeaks_; }
  AnalyzerColors analyzerColors() const { return analyzerColors_; }
  LevelMeter analyzerMeter() const { return analyzerMeter_; }
  std::int64_t analyzerRange() const { return analyzerRange_; }
  std::int64_t analyzerBands() const { return analyzerBands_; }

  base::Task<> setSidebarCollapsed(bool value);
  base::Task<> setAnalyzerOpen(bool value);
  base::Task<> setAnalyzerScope(bool value);
  base::Task<> setAnalyzerPostEq(bool value);
  base::Task<> setAnalyzerSpeed(AnalyzerSpeed value);
  base::Task<> setAnalyzerPeaks(PeakHold value);
  base::Task<> setAnalyzerColors(AnalyzerColors value);
  base::Task<> setAnalyzerMeter(LevelMeter value);
  base::Task<> setAnalyzerRange(std::int64_t value);
  base::Task<> setAnalyzerBands(std::int64_t value);

  // ---- window, tray, mini player and desktop ----
  bool windowCollapsed() const { return windowCollapsed_; }
  bool minimiseToTray() const { return minimiseToTray_; }
  bool closeToTray() const { return closeToTray_; }
  OpenFileView openFileView() const { return openFileView_; }
  bool openFileLastMini() const { return openFileLastMini_; }
  bool fileManagerEntry() const { return fileManagerEntry_; }
  bool listedInOpenWith() const { return listedInOpenWith_; }
  MiniPlayerMode miniMode() const { return miniMode_; }
  MiniPlayerMode miniLastMode() const { return miniLastMode_; }
  bool miniOnTop() const { return miniOnTop_; }
  ScreenCorner miniCorner() const { return miniCorner_; }
  const std::string& miniDisplay() const { return miniDisplay_; }
  bool miniHotCorner() const { return miniHotCorner_; }
  const std::optional<ScreenPoint>& miniPosition() const { return miniPosition_; }
  bool launchAtLogin() const { return launchAtLogin_; }
  bool startMinimised() const { return startMinimised_; }
  StartView startView() const { return startView_; }
  const std::optional<std::string>& lastView() const { return lastView_; }
  bool autoUpdate() const { return autoUpdate_; }
  /// Milliseconds since the epoch.
  const std::optional<std::int64_t>& updateCheckedAt() const { return updateCheckedAt_; }
  bool crashReports() const { return crashReports_; }
  bool introPlayed() const { return introPlayed_; }
  bool tagSheetWindowed() const { return tagSheetWindowed_; }
  const std::optional<ScreenRect>& tagSheetBounds() const { return tagSheetBounds_; }
  const std::optional<std::vector<std::string>>& tagSheetColumns() const { return tagSheetColumns_; }
  /// The page the main window opens on.
  StartView openingView() const;

  base::Task<> setWindowCollapsed(bool value);
  base::Task<> setMinimiseToTray(bool value);
  base::Task<> setCloseToTray(bool value);
  base::Task<> setOpenFileView(OpenFileView value);
  /// No notification.
  base::Task<> setOpenFileLastMini(bool value);
  base::Task<> setFileManagerEntry(bool value);
  base::Task<> setListedInOpenWith(bool value);
  base::Task<> setMiniMode(MiniPlayerMode mode);
  base::Task<> toggleMini();
  base::Task<> setMiniOnTop(bool value);
  base::Task<> setMiniCorner(ScreenCorner value);
  base::Task<> setMiniDisplay(std::string value);
  base::Task<> setMiniHotCorner(bool value);
  /// No notification.
  base::Task<> setMiniPosition(ScreenPoint point);
  base::Task<> setLaunchAtLogin(bool value);
  base::Task<> setStartMinimised(bool value);
  base::Task<> setStartView(StartView value);
  /// No notification; writes only when the name changed.
  base::Task<> setLastView(StartView view);
  base::Task<> setAutoUpdate(bool value);
  base::Task<> setUpdateCheckedAt(std::int64_t msSinceEpoch);
  base::Task<> setCrashReports(bool value);
  /// Stores the current local time under "intro.played"; no notification.
  base::Task<> markIntroPlayed();
  base::Task<> setTagSheetWindowed(bool value);
  /// No notification.
  base::Task<> setTagSheetBounds(ScreenRect bounds);
  /// None removes the key.
  base::Task<> setTagSheetColumns(std::optional<std::vector<std::string>> columns);

  // ---- main window pages, home and player bar ----
  const std::vector<HomeSection>& homeOrder() const { return homeOrder_; }
  const base::OrderedSet<HomeSection>& homeHidden() const { return homeHidden_; }
  const std::vector<NavSection>& navOrder() const { return navOrder_; }
  const base::OrderedSet<NavSection>& navHidden() const { return navHidden_; }
  const base::OrderedSet<PlaybarButton>& playbarHidden() const { return playbarHidden_; }
  bool playbarStars() const { return playbarStars_; }
  bool playbarFormat() const { return playbarFormat_; }
  std::vector<HomeSection> homeShown() const;
  bool homeOn() const { return !homeShown().empty(); }
  bool navShows(NavSection section) const { return !navHidden_.contains(section); }
  bool playbarShows(PlaybarButton button) const { return !playbarHidden_.contains(button); }

  base::Task<> setHomeShown(HomeSection section, bool shown);
  base::Task<> setNavShown(NavSection section, bool shown);
  base::Task<> setPlaybarShows(PlaybarButton button, bool shown);
  base::Task<> setHomeOrder(std::vector<HomeSection> sections);
  base::Task<> setNavOrder(std::vector<NavSection> sections);
  /// Moves the page at `from` of the visible pages to `to` (counted after taking it out); hidden pages keep
  /// their slots.
  base::Task<> moveNav(std::vector<NavSection> visible, int from, int to);
  base::Task<> resetNav();
  base::Task<> setPlaybarStars(bool value);
  base::Task<> setPlaybarFormat(bool value);

  // ---- format tags and track lists ----
  bool showFormat() const { return showFormat_; }
  bool showFormatBitrate() const { return showFormatBitrate_; }
  bool showFormatSampleRate() const { return showFormatSampleRate_; }
  bool formatColours() const { return formatColours_; }
  const std::vector<TrackColumn>& trackColumns() const { return trackColumns_; }
  /// The columns without the format column while format tags are off.
  std::vector<TrackColumn> visibleTrackColumns() const;

  base::Task<> setShowFormat(bool value);
  base::Task<> setShowFormatBitrate(bool value);
  base::Task<> setShowFormatSampleRate(bool value);
  base::Task<> setFormatColours(bool value);
  base::Task<> setTrackColumns(std::vector<TrackColumn> columns);
  base::Task<> toggleTrackColumn(TrackColumn column);
  base::Task<> moveTrackColumn(TrackColumn column, int step, std::vector<TrackColumn> unlisted);

  // ---- online services ----
  bool findArtworkOnline() const { return findArtworkOnline_; }
  bool findArtworkOnSpotify() const { return findArtworkOnSpotify_; }
  bool findLyricsOnline() const { return findLyricsOnline_; }
  bool suggestOnline() const { return suggestOnline_; }
  bool suggestOfferHidden() const { return suggestOfferHidden_; }
  bool radioOnline() const { return radioOnline_; }
  bool listenBrainzOn() const { return listenBrainzOn_; }
  bool lastFmOn() const { return lastFmOn_; }

  base::Task<> setFindArtworkOnline(bool value);
  base::Task<> setFindArtworkOnSpotify(bool value);
  base::Task<> setFindLyricsOnline(bool value);
  base::Task<> setSuggestOnline(bool value);
  base::Task<> hideSuggestOffer();
  base::Task<> setRadioOnline(bool value);
  base::Task<> setListenBrainzOn(bool value);
  base::Task<> setLastFmOn(bool value);

  // ---- per-screen views, read from the store when a screen asks ("view." keys) ----

  /// Whether the screen ("albums", "tracks" ...) shows a grid; `fallback` when never chosen.
  bool gridFor(const std::string& screen, bool fallback) const;
  /// Tells listeners, then writes.
  base::Task<> setGrid(std::string screen, bool grid);
  TrackSort trackSortFor(const std::string& screen, TrackSort fallback) const;
  base::Task<> setTrackSort(std::string screen, TrackSort sort);
  /// Added, descending when never chosen or unreadable.
  AlbumSort albumSortFor() const;
  base::Task<> setAlbumSort(AlbumSort sort);
  bool albumsByArtistFor() const;
  base::Task<> setAlbumsByArtist(bool byArtist);
  double cardSizeFor() const;
  base::Task<> setCardSize(double size);
  bool mapFor() const;
  /// Tells listeners, then writes.
  base::Task<> setMap(bool map);

  // ---- memory only ----
  /// The speaker playback is cast to, or none.
  const std::optional<std::string>& castingTo() const { return castingTo_; }
  void setCastingTo(std::optional<std::string> name);

 private:
  void readAll(const base::Preferences& store);
  void readServers(const base::Preferences& store);
  void takeServers(StoredServers stored);
  /// Runs a change of the stored servers (none only reads them) in one update of the store, then takes what is
  /// stored unless a later update is under way.
  base::Task<> updateServers(std::function<std::optional<StoredServers>(StoredServers)> change);
  /// The track lists' columns as stored, with the rating added once to lists saved before it had a column.
  base::Task<> loadTrackColumns();
  /// Sets a field, tells the listeners (unless `notify` is false) and writes the key.
  template <class T>
  base::Task<> change(T& field, T value, std::string key, base::PrefValue stored, bool notify = true) {
    field = std::move(value);
    if (notify) notifyListeners();
    return write(std::move(key), std::move(stored));
  }
  base::Task<> write(std::string key, base::PrefValue value);
  base::Task<> writeAll(std::vector<std::pair<std::string, base::PrefValue>> values);
  base::Task<> removeKey(std::string key);

  std::shared_ptr<base::Preferences> preferences_;

  kz::StreamQuality localQuality_ = kz::StreamQuality::original;
  kz::StreamQuality remoteQuality_ = kz::StreamQuality::high;
  kz::StreamCodec transcodeCodec_ = kz::StreamCodec::opus;
  bool queuePinned_ = false;
  bool clearQueueOnPlay_ = false;
  playback::PlayFrom tracksFrom_ = playback::PlayFrom::start;
  playback::PlayFrom booksFrom_ = playback::PlayFrom::lastPlace;
  TextSet bookLibraries_;
  bool exclusiveOutput_ = false;
  playback::LoudnessSettings loudness_;

  std::string sourceMode_;
  std::vector<SavedServer> servers_;
  bool serversSaved_ = false;
  /// The stored "servers" text could not be read; the next write keeps it aside first.
  std::optional<std::string> unreadServers_;
  std::int64_t serversAdded_ = 0;
  std::map<std::string, std::string> serverTags_;
  std::map<std::string, std::string> madeServerIds_;
  /// Counts the updates of the stored servers, so that only the last one's answer is taken.
  std::uint64_t serverUpdates_ = 0;
  base::Signal<std::vector<SavedServer>> serversChanged_;
  /// Follows the preferences file, whose servers another running copy may change.
  std::unique_ptr<base::FileWatch> fileWatch_;
  std::optional<TextSet> sourcesOpen_;
  TextSet composersSources_;
  bool deleteFilesOn_ = false;

  commands::Keymap keymap_;
  bool remoteOn_ = false;
  std::int64_t remotePort_ = kDefaultRemotePort;

  std::string visualizerKind_ = "milkdrop";
  int visualizerSpeed_ = 3;
  bool visualizerMouse_ = false;
  bool visualizerRoll_ = true;
  TextSet milkdropFavorites_;
  TextSet milkdropHidden_;
  PresetFolders milkdropFolders_;
  std::string milkdropPresetsTab_ = "all";
  bool milkdropAllByKind_ = false;
  TextSet milkdropOpenKinds_;
  bool milkdropAutoNext_ = true;

  bool sidebarCollapsed_ = false;
  bool analyzerOpen_ = true;
  bool analyzerScope_ = false;
  bool analyzerPostEq_ = true;
  AnalyzerSpeed analyzerSpeed_ = AnalyzerSpeed::medium;
  PeakHold analyzerPeaks_ = PeakHold::mediumHold;
  AnalyzerColors analyzerColors_ = AnalyzerColors::classic;
  LevelMeter analyzerMeter_ = LevelMeter::vu;
  std::int64_t analyzerRange_ = 36;
  std::int64_t analyzerBands_ = 20;

  bool windowCollapsed_ = false;
  bool minimiseToTray_ = false;
  bool closeToTray_ = false;
  OpenFileView openFileView_ = OpenFileView::miniPlayer;
  bool openFileLastMini_ = true;
  bool fileManagerEntry_ = true;
  bool listedInOpenWith_ = true;
  MiniPlayerMode miniMode_ = MiniPlayerMode::off;
  MiniPlayerMode miniLastMode_ = MiniPlayerMode::always;
  bool miniOnTop_ = true;
  ScreenCorner miniCorner_ = ScreenCorner::bottomRight;
  std::string miniDisplay_;
  bool miniHotCorner_ = false;
  std::optional<ScreenPoint> miniPosition_;
  bool launchAtLogin_ = false;
  bool startMinimised_ = false;
  StartView startView_ = StartView::home;
  std::optional<std::string> lastView_;
  bool autoUpdate_ = true;
  std::optional<std::int64_t> updateCheckedAt_;
  bool crashReports_ = true;
  bool introPlayed_ = false;
  bool tagSheetWindowed_ = false;
  std::optional<ScreenRect> tagSheetBounds_;
  std::optional<std::vector<std::string>> tagSheetColumns_;

  std::vector<HomeSection> homeOrder_;
  base::OrderedSet<HomeSection> homeHidden_;
  std::vector<NavSection> navOrder_;
  base::OrderedSet<NavSection> navHidden_;
  base::OrderedSet<PlaybarButton> playbarHidden_;
  bool playbarStars_ = true;
  bool playbarFormat_ = true;

  bool showFormat_ = true;
  bool showFormatBitrate_ = true;
  bool showFormatSampleRate_ = true;
  bool formatColours_ = true;
  std::vector<TrackColumn> trackColumns_;

  bool findArtworkOnline_ = false;
  bool findArtworkOnSpotify_ = true;
  bool findLyricsOnline_ = true;
  bool suggestOnline_ = false;
  bool suggestOfferHidden_ = false;
  bool radioOnline_ = false;
  bool listenBrainzOn_ = true;
  bool lastFmOn_ = true;

  std::optional<std::string> castingTo_;
};

}  // namespace state
