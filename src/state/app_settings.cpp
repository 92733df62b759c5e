/*
 * Keeps the application's settings in memory and mirrors them to a key-value preferences store.
 * load must run first: it sets preferences_, fills the members through readAll and then notifies
 * listeners; until then write, removeKey and updateServers return at once, so a changed setting
 * lives in memory only. Setters pair a member with the same text key that readAll uses, either
 * through change or by editing the member, notifying and calling write. The server list takes its
 * own path through updateServers, which merges with what the store holds, since another running
 * copy may have saved servers too.
 */
#include "state/app_settings.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>

#include <fmt/format.h>

#include "base/async.hpp"
#include "base/file_watch.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "commands/keymap.hpp"
#include "state/server_list.hpp"
#include "state/stored_values.hpp"

namespace state {

namespace {

using base::Preferences;
using base::PrefValue;

/// The current local time in ISO 8601 form with its offset.
std::string localIsoNow() {
  const std::time_t now = std::time(nullptr);
  // localtime_r fills this caller-owned struct, so no static buffer is shared with other threads,
  // as it would be with localtime.
  std::tm local{};
  localtime_r(&now, &local);
  // The result is 24 characters plus the terminator: 19 for date and time, and five for the
  // offset, which %z writes without a colon, such as +0200.
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  return text;
}

const std::vector<TrackColumn> kDefaultTrackColumns = {TrackColumn::title, TrackColumn::album, TrackColumn::format,
                                                       TrackColumn::rating, TrackColumn::duration};

}  // namespace

// Gives the two orders and the track columns usable values before load has run; the first two are
// replaced in readAll.
AppSettings::AppSettings()
    : homeOrder_(declarationOrder<HomeSection>()),
      navOrder_(declarationOrder<NavSection>()),
      trackColumns_(kDefaultTrackColumns) {}

// Defined here, where base::FileWatch is a complete type, because destroying a unique_ptr to it
// requires that.
AppSettings::~AppSettings() = default;

// Opens the store and passes it to the other overload, which does the rest of the work and can
// equally be given a store that is already open.
base::Task<> AppSettings::load() { co_await load(co_await Preferences::open()); }

base::Task<> AppSettings::load(std::shared_ptr<base::Preferences> preferences) {
  preferences_ = std::move(preferences);
  // The members are read before the watch is set up, so a reload it starts compares the store with
  // a list that has already been loaded.
  readAll(*preferences_);
  // Another running copy may change the saved servers: they are read again whenever the file changes.
  if (preferences_->persistent())
    fileWatch_ = std::make_unique<base::FileWatch>(preferences_->path(), [this] { base::spawn(reloadServers()); });
  // Track columns load in a separate step that may suspend; notifying after it means listeners
  // hear once, when everything has been read.
  co_await loadTrackColumns();
  notifyListeners();
}

// Assigns each member from its key, falling back to a default when the key is absent, so a second
// call also clears values left from an earlier one; sourcesOpen_ is the exception. The key strings
// here must match those in the setters, or a saved value will not come back.
void AppSettings::readAll(const base::Preferences& s) {
  localQuality_ = enumOr(s, "quality.local", kz::StreamQuality::original);
  remoteQuality_ = enumOr(s, "quality.remote", kz::StreamQuality::high);
  transcodeCodec_ = enumOr(s, "quality.codec", kz::StreamCodec::opus);
  queuePinned_ = s.getBool("queue.pinned").value_or(false);
  clearQueueOnPlay_ = s.getBool("queue.clearOnPlay").value_or(false);
  tracksFrom_ = enumOr(s, "playback.tracksFrom", playback::PlayFrom::start);
  booksFrom_ = enumOr(s, "books.from", playback::PlayFrom::lastPlace);
  bookLibraries_ = textSet(s, "books.libraries");
  exclusiveOutput_ = s.getBool("output.exclusive").value_or(false);
  loudness_ = {.on = s.getBool("loudness.on").value_or(true),
               .byAlbum = s.getBool("loudness.byAlbum").value_or(false),
               .preampDb = s.getReal("loudness.preamp").value_or(0.0),
               .preventClipping = s.getBool("loudness.preventClipping").value_or(true)};

  sourceMode_ = s.getText("source.mode").value_or("");
  readServers(s);
  // With no such key the member is left alone. An empty optional therefore means that no choice
  // has been stored, which setSourceGroupOpen tells apart from a stored set with nothing in it.
  if (s.contains("sources.open")) sourcesOpen_ = textSet(s, "sources.open");
  composersSources_ = textSet(s, "composers.sources");
  deleteFilesOn_ = s.getBool("library.deleteFiles").value_or(false);

  // Cleared first, so that a missing entry or text that does not parse as JSON leaves an empty
  // keymap, not the previous one.
  keymap_ = {};
  if (auto text = s.getText("commands.keymap"))
    if (auto parsed = base::json::tryParse(*text)) keymap_ = commands::cleanKeymap(*parsed);
  remoteOn_ = s.getBool("commands.remote.on").value_or(false);
  remotePort_ = s.getInt("commands.remote.port").value_or(kDefaultRemotePort);
  // A port outside 1024 to 65535 becomes the default and is not moved to the nearest limit: a
  // stored 80 gives kDefaultRemotePort, not 1024. setRemotePort applies the same rule.
  if (remotePort_ < 1024 || remotePort_ > 65535) remotePort_ = kDefaultRemotePort;

  // Only the exact text "tunnel" selects that kind; an absent key or any other text gives
  // "milkdrop".
  visualizerKind_ = s.getText("visualizer.kind") == "tunnel" ? "tunnel" : "milkdrop";
  // The clamp happens on the 64-bit value, before the cast to int, so a huge stored number becomes
  // 5 and cannot wrap round to something else. A stored 9 gives 5 and a stored -2 gives 0.
  visualizerSpeed_ = static_cast<int>(std::clamp<std::int64_t>(s.getInt("visualizer.speed").value_or(3), 0, 5));
  visualizerMouse_ = s.getBool("visualizer.mouse").value_or(false);
  visualizerRoll_ = s.getBool("visualizer.roll").value_or(true);
  milkdropFavorites_ = textSet(s, "visualizer.milkdrop.favorites");
  milkdropHidden_ = textSet(s, "visualizer.milkdrop.hidden");
  milkdropFolders_ = {};
  if (auto text = s.getText("visualizer.milkdrop.favoriteFolders"))
    if (auto parsed = base::json::tryParse(*text)) milkdropFolders_ = PresetFolders::fromJson(*parsed);
  milkdropPresetsTab_ = s.getText("visualizer.milkdrop.presetsTab").value_or("all");
  milkdropAllByKind_ = s.getBool("visualizer.milkdrop.allByKind").value_or(false);
  milkdropOpenKinds_ = textSet(s, "visualizer.milkdrop.openKinds");
  milkdropAutoNext_ = s.getBool("visualizer.milkdrop.autoNext").value_or(true);

  sidebarCollapsed_ = s.getBool("sidebar.collapsed").value_or(false);
  analyzerOpen_ = s.getBool("sidebar.analyzer").value_or(true);
  analyzerScope_ = s.getBool("sidebar.analyzer.scope").value_or(false);
  analyzerPostEq_ = s.getBool("sidebar.analyzer.postEq").value_or(true);
  analyzerSpeed_ = enumOr(s, "sidebar.analyzer.speed", AnalyzerSpeed::medium);
  analyzerPeaks_ = enumOr(s, "sidebar.analyzer.peaks", PeakHold::mediumHold);
  analyzerColors_ = enumOr(s, "sidebar.analyzer.colors", AnalyzerColors::classic);
  analyzerMeter_ = enumOr(s, "sidebar.analyzer.meter", LevelMeter::vu);
  const auto range = s.getInt("sidebar.analyzer.range").value_or(36);
  // Only these four ranges are accepted. Another number is not rounded to a neighbour: a stored 40
  // reads as 36.
  analyzerRange_ = (range == 24 || range == 36 || range == 48 || range == 60) ? range : 36;
  const auto bands = s.getInt("sidebar.analyzer.bands").value_or(20);
  // The same kind of check for the band count: a stored 30 reads as 20, although 32 is closer.
  analyzerBands_ = (bands == 20 || bands == 32 || bands == 48 || bands == 64) ? bands : 20;

  windowCollapsed_ = s.getBool("window.collapsed").value_or(false);
  minimiseToTray_ = s.getBool("window.tray").value_or(false);
  closeToTray_ = s.getBool("window.closeToTray").value_or(false);
  openFileView_ = enumOr(s, "openFile.view", OpenFileView::miniPlayer);
  openFileLastMini_ = s.getBool("openFile.lastMini").value_or(true);
  fileManagerEntry_ = s.getBool("shell.openWith").value_or(true);
  listedInOpenWith_ = s.getBool("shell.listedOpenWith").value_or(true);
  miniMode_ = enumOr(s, "mini.mode", MiniPlayerMode::off);
  miniLastMode_ = enumOr(s, "mini.lastMode", MiniPlayerMode::always);
  // The remembered mode must never be off, because toggleMini switches to it when the mini player
  // is off and would otherwise do nothing.
  if (miniLastMode_ == MiniPlayerMode::off) miniLastMode_ = MiniPlayerMode::always;
  miniOnTop_ = s.getBool("mini.onTop").value_or(true);
  miniCorner_ = enumOr(s, "mini.corner", ScreenCorner::bottomRight);
  miniDisplay_ = s.getText("mini.display").value_or("");
  miniHotCorner_ = s.getBool("mini.hotCorner").value_or(false);
  // Reset before reading, because the next statement assigns only when a list was found; an old
  // position would survive a second read otherwise. tagSheetBounds_ is handled the same way.
  miniPosition_.reset();
  if (auto xy = realList(s, "mini.position", 2)) miniPosition_ = ScreenPoint{(*xy)[0], (*xy)[1]};
  launchAtLogin_ = s.getBool("startup.launch").value_or(false);
  startMinimised_ = s.getBool("startup.minimised").value_or(false);
  startView_ = enumOr(s, "startup.view", StartView::home);
  // Kept as text and turned into a view only in openingView, which also deals with names it does
  // not know.
  lastView_ = s.getText("startup.lastView");
  autoUpdate_ = s.getBool("updates.auto").value_or(true);
  updateCheckedAt_ = s.getInt("updates.checkedAt");
  crashReports_ = s.getBool("telemetry.crashReports").value_or(true);
  // Only the presence of the key counts. Its value is the time text that markIntroPlayed writes.
  introPlayed_ = s.contains("intro.played");
  tagSheetWindowed_ = s.getBool("tagSheet.window").value_or(false);
  tagSheetBounds_.reset();
  if (auto r = realList(s, "tagSheet.bounds", 4)) tagSheetBounds_ = ScreenRect{(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
  tagSheetColumns_ = s.getTextList("tagSheet.columns");

  homeOrder_ = completeOrder<HomeSection>(s, "home.order");
  homeHidden_ = enumSet<HomeSection>(s, "home.hidden");
  navOrder_ = completeOrder<NavSection>(s, "nav.order");
  navHidden_ = enumSet<NavSection>(s, "nav.hidden");
  playbarHidden_ = enumSet<PlaybarButton>(s, "playbar.hidden");
  playbarStars_ = s.getBool("playbar.stars").value_or(true);
  playbarFormat_ = s.getBool("playbar.format").value_or(true);

  showFormat_ = s.getBool("format.show").value_or(true);
  showFormatBitrate_ = s.getBool("format.bitrate").value_or(true);
  showFormatSampleRate_ = s.getBool("format.sampleRate").value_or(true);
  formatColours_ = s.getBool("format.colours").value_or(true);

  findArtworkOnline_ = s.getBool("artwork.online").value_or(false);
  findArtworkOnSpotify_ = s.getBool("artwork.spotify").value_or(true);
  findLyricsOnline_ = s.getBool("lyrics.online").value_or(true);
  suggestOnline_ = s.getBool("suggestions.online").value_or(false);
  suggestOfferHidden_ = s.getBool("suggestions.offerHidden").value_or(false);
  radioOnline_ = s.getBool("radio.online").value_or(false);
  listenBrainzOn_ = s.getBool("listenbrainz.send").value_or(true);
  lastFmOn_ = s.getBool("lastfm.send").value_or(true);
}

namespace {

// Collects the stored values under the server keys, leaving out keys that have none, in the form
// StoredServers::read expects. Both the first load and the read after an update go through here,
// so they interpret the store alike.
base::PrefValues serverValues(const base::Preferences& store) {
  base::PrefValues values;
  for (const auto& key : serverKeys())
    if (const auto* value = store.get(key)) values.insert_or_assign(key, *value);
  return values;
}

}  // namespace

void AppSettings::readServers(const base::Preferences& s) { takeServers(StoredServers::read(serverValues(s))); }

// Replaces all the server members together, so the list, its tags, the made ids and the counter
// come from one reading of the store. It emits nothing; updateServers decides whether listeners
// need to hear.
void AppSettings::takeServers(StoredServers stored) {
  servers_ = std::move(stored.servers);
  serversSaved_ = stored.saved;
  unreadServers_ = std::move(stored.unread);
  serversAdded_ = stored.added;
  serverTags_ = std::move(stored.tags);
  madeServerIds_ = std::move(stored.madeIds);
}

// Key and value are taken by value because the coroutine may suspend, and its frame must own them
// until the store is done. A std::exception from the store ends here, so callers cannot tell from
// the task whether the value was saved.
base::Task<> AppSettings::write(std::string key, base::PrefValue value) {
  if (!preferences_) co_return;
  try {
    co_await preferences_->set(std::move(key), std::move(value));
  } catch (const std::exception& error) {
    // The store logs its own failures; the setting stays in memory for this run.
  }
}

// Writes one pair after another, not as a single transaction. Since write absorbs store errors, a
// failure on one key does not keep the later ones from being tried.
base::Task<> AppSettings::writeAll(std::vector<std::pair<std::string, base::PrefValue>> values) {
  for (auto& [key, value] : values) co_await write(std::move(key), std::move(value));
}

base::Task<> AppSettings::removeKey(std::string key) {
  if (!preferences_) co_return;
  try {
    co_await preferences_->remove(std::move(key));
  } catch (const std::exception&) {
  }
}

// The choice depends on the connection the source has at the moment of the call, so the same
// source can give a different answer after its connection changes.
kz::StreamQuality AppSettings::qualityFor(const kz::MusicBackend& source) const {
  return source.isLocalConnection() ? localQuality_ : remoteQuality_;
}

// ---- playback and streaming ----

base::Task<> AppSettings::setLocalQuality(kz::StreamQuality v) {
  return change(localQuality_, v, "quality.local", nameText(v));
}
base::Task<> AppSettings::setRemoteQuality(kz::StreamQuality v) {
  return change(remoteQuality_, v, "quality.remote", nameText(v));
}
base::Task<> AppSettings::setTranscodeCodec(kz::StreamCodec v) {
  return change(transcodeCodec_, v, "quality.codec", nameText(v));
}
base::Task<> AppSettings::setQueuePinned(bool v) { return change(queuePinned_, v, "queue.pinned", v); }
base::Task<> AppSettings::setClearQueueOnPlay(bool v) { return change(clearQueueOnPlay_, v, "queue.clearOnPlay", v); }
base::Task<> AppSettings::setTracksFrom(playback::PlayFrom v) {
  return change(tracksFrom_, v, "playback.tracksFrom", nameText(v));
}
base::Task<> AppSettings::setBooksFrom(playback::PlayFrom v) {
  return change(booksFrom_, v, "books.from", nameText(v));
}
base::Task<> AppSettings::setBookLibrary(std::string libraryId, bool isBooks) {
  // Works on a copy, so that change receives the old set in the member and the new one as the
  // value.
  TextSet next = bookLibraries_;
  if (isBooks) {
    next.insert(libraryId);
  } else {
    next.erase(libraryId);
  }
  // The stored form is made before next is moved. Within one call the order in which arguments are
  // evaluated is not fixed, so building it inside the call could read an emptied set.
  auto stored = textsOf(next);
  return change(bookLibraries_, std::move(next), "books.libraries", std::move(stored));
}
base::Task<> AppSettings::setExclusiveOutput(bool v) { return change(exclusiveOutput_, v, "output.exclusive", v); }
// One value covers four keys, so the member is set and listeners are notified once, before the
// four writes. There is no comparison with the old value: setting equal values notifies and writes
// again.
base::Task<> AppSettings::setLoudness(playback::LoudnessSettings v) {
  loudness_ = v;
  notifyListeners();
  return writeAll({{"loudness.on", v.on},
                   {"loudness.byAlbum", v.byAlbum},
                   {"loudness.preamp", v.preampDb},
                   {"loudness.preventClipping", v.preventClipping}});
}

// ---- sources and servers ----

base::Task<> AppSettings::setSourceMode() { return change(sourceMode_, std::string(), "source.mode", std::string()); }

// Takes the new list in memory at once and then saves it as a difference: the callback gets what
// the store holds now and applies only the change from the old list to the wanted one. Writing the
// whole list instead would drop servers that another copy had saved meanwhile.
base::Task<> AppSettings::setServers(std::vector<SavedServer> servers, std::optional<std::int64_t> added) {
  // Built before servers_ is overwritten, as it needs the old list, and it copies servers, which
  // the next statement moves from.
  ServerListChange change{.before = servers_, .wanted = servers, .added = added.value_or(serversAdded_)};
  servers_ = std::move(servers);
  serversSaved_ = true;
  if (added) serversAdded_ = *added;
  // Entries are added or replaced here but not erased, so the tag and made id of a server that has
  // left the list stay on record under its id.
  for (const auto& server : servers_) {
    serverTags_[server.id] = server.tag;
    if (server.serverId) madeServerIds_[server.id] = *server.serverId;
  }
  co_await updateServers([change](StoredServers stored) -> std::optional<StoredServers> {
    return applyChange(std::move(stored), change);
  });
}

// Picks a tag for a server about to be added and records it before the server itself is saved. The
// tag is worked out once from memory and again inside the store update, where tags and counts
// saved by another copy are visible; the second result replaces the first.
base::Task<std::string> AppSettings::reserveTag(std::string id, std::set<std::string> inUse) {
  for (const auto& server : servers_) inUse.insert(server.tag);
  // Shared with the callback so its result can be read after the await. The value computed here is
  // the answer when the callback does not run, as with no store loaded.
  auto handed = std::make_shared<std::pair<std::int64_t, std::string>>(
      SavedServer::tagForAdding(id, serversAdded_, serverTags_, inUse));
  co_await updateServers(
      [id, inUse, added = serversAdded_, handed](StoredServers stored) -> std::optional<StoredServers> {
        // A fresh copy on each run: the captured set is const inside the lambda, and the tags of
        // the stored servers have to be added to it.
        auto used = inUse;
        for (const auto& server : stored.servers) used.insert(server.tag);
        *handed = SavedServer::tagForAdding(id, std::max(stored.added, added), stored.tags, used);
        // The callback starts from the larger of the two counters: with 7 stored and 5 in memory,
        // it counts from 7. The new counter and tag are then saved together.
        stored.added = handed->first;
        stored.tags[id] = handed->second;
        return stored;
      });
  // Repeated in memory because updateServers may have returned without taking over the stored
  // values. Using the maximum keeps a counter that is already further on from going back.
  serversAdded_ = std::max(serversAdded_, handed->first);
  serverTags_[id] = handed->second;
  co_return handed->second;
}

// The callback returns nullopt, so no value is changed. What matters is the second half of
// updateServers, which compares the store with memory and announces a different list.
base::Task<> AppSettings::reloadServers() {
  co_await updateServers([](StoredServers) -> std::optional<StoredServers> { return std::nullopt; });
}

// Runs change on the server values inside one store update, writes back what it returns, or
// nothing for nullopt, and then brings the members into line with the store. serversChanged_ is
// emitted only when the resulting list differs from the one in memory, so a save whose list is
// already in servers_ stays silent unless merging altered it.
base::Task<> AppSettings::updateServers(std::function<std::optional<StoredServers>(StoredServers)> change) {
  if (!preferences_) co_return;
  // Numbers this call so it can tell, after the await, whether another began meanwhile.
  const auto turn = ++serverUpdates_;
  try {
    co_await preferences_->update(serverKeys(), [change](base::PrefValues& values) {
      if (auto stored = change(StoredServers::read(values))) stored->writeTo(values);
    });
  } catch (const std::exception&) {
    // The store logs its own failures; the servers stay in memory for this run.
    co_return;
  }
  // If calls 4 and 5 overlap, call 4 finds the counter at 5 and leaves the members alone. Taking
  // the store's state here could undo in memory what call 5 has set but not yet saved.
  if (turn != serverUpdates_) co_return;
  auto stored = StoredServers::read(serverValues(*preferences_));
  // A list written by a copy that could not read it is kept as this copy has it until the next save sets it aside.
  if (stored.unread && !unreadServers_) co_return;
  // The list is the same, but tags, made ids or the counter may have moved on, so those are still
  // taken over, without an event.
  if (stored.servers == servers_) {
    takeServers(std::move(stored));
    co_return;
  }
  // Copied before takeServers replaces the list. Listeners receive the old list as the argument
  // and find the new one already in place.
  auto before = servers_;
  takeServers(std::move(stored));
  serversChanged_.emit(before);
}

// Starts from defaultOpen while nothing has been stored, so the first click keeps the other groups
// as they were shown.
base::Task<> AppSettings::setSourceGroupOpen(std::string groupKey, bool open, TextSet defaultOpen) {
  const bool stored = sourcesOpen_.has_value();
  TextSet next = stored ? *sourcesOpen_ : std::move(defaultOpen);
  const bool changed = open ? next.insert(groupKey) : next.erase(groupKey);
  // An unchanged set is skipped only once one is stored. With nothing stored, a default of {a} and
  // a request to open a, the set {a} is still saved and from then on replaces the default.
  if (!changed && stored) return base::completed();
  auto sorted = textsOf(next);
  // Sorted so that equal sets are stored as the same list, whatever order the groups were opened
  // in.
  std::sort(sorted.begin(), sorted.end());
  return change(sourcesOpen_, std::optional<TextSet>(std::move(next)), "sources.open", std::move(sorted));
}

base::Task<> AppSettings::setHasComposers(std::string filterKey, bool has) {
  if (has == composersSources_.contains(filterKey)) return base::completed();
  TextSet next = composersSources_;
  if (has) {
    next.insert(filterKey);
  } else {
    next.erase(filterKey);
  }
  auto stored = textsOf(next);
  return change(composersSources_, std::move(next), "composers.sources", std::move(stored));
}

base::Task<> AppSettings::setDeleteFilesOn(bool v) { return change(deleteFilesOn_, v, "library.deleteFiles", v); }

// ---- commands and remote control ----

base::Task<> AppSettings::setKeymap(commands::Keymap keymap) {
  auto trimmed = commands::trimKeymap(keymap);
  // Serialised before trimmed is moved into the call below, which would leave nothing dependable
  // to write.
  auto text = base::json::dump(commands::keymapJson(trimmed));
  return change(keymap_, std::move(trimmed), "commands.keymap", std::move(text));
}
base::Task<> AppSettings::setRemoteOn(bool v) { return change(remoteOn_, v, "commands.remote.on", v); }
base::Task<> AppSettings::setRemotePort(std::int64_t v) {
  if (v < 1024 || v > 65535) v = kDefaultRemotePort;
  return change(remotePort_, v, "commands.remote.port", v);
}

// ---- visualizers ----

base::Task<> AppSettings::setVisualizerSpeed(int v) {
  v = std::clamp(v, 0, 5);
  return change(visualizerSpeed_, v, "visualizer.speed", static_cast<std::int64_t>(v));
}
base::Task<> AppSettings::setVisualizerMouse(bool v) { return change(visualizerMouse_, v, "visualizer.mouse", v); }
base::Task<> AppSettings::setVisualizerRoll(bool v) { return change(visualizerRoll_, v, "visualizer.roll", v); }

// Edits the member in place and so handles notifying and writing itself. Comparing sizes is enough
// to detect a change because one call only adds or only removes: adding b and c to {a, b} goes
// from 2 to 3, while adding b alone stays at 2 and writes nothing.
base::Task<> AppSettings::setMilkdropFavorites(std::vector<std::string> presetKeys, bool add) {
  const auto before = milkdropFavorites_.size();
  for (const auto& key : presetKeys) add ? (void)milkdropFavorites_.insert(key) : (void)milkdropFavorites_.erase(key);
  if (milkdropFavorites_.size() == before) return base::completed();
  notifyListeners();
  return write("visualizer.milkdrop.favorites", textsOf(milkdropFavorites_));
}
base::Task<> AppSettings::setMilkdropHiddenAll(std::vector<std::string> presetKeys, bool add) {
  const auto before = milkdropHidden_.size();
  for (const auto& key : presetKeys) add ? (void)milkdropHidden_.insert(key) : (void)milkdropHidden_.erase(key);
  if (milkdropHidden_.size() == before) return base::completed();
  notifyListeners();
  return write("visualizer.milkdrop.hidden", textsOf(milkdropHidden_));
}
base::Task<> AppSettings::setMilkdropFolders(PresetFolders folders) {
  if (folders == milkdropFolders_) return base::completed();
  auto text = base::json::dump(folders.toJson());
  return change(milkdropFolders_, std::move(folders), "visualizer.milkdrop.favoriteFolders", std::move(text));
}
base::Task<> AppSettings::setMilkdropPresetsTab(std::string tab) {
  if (tab == milkdropPresetsTab_) return base::completed();
  return change(milkdropPresetsTab_, tab, "visualizer.milkdrop.presetsTab", tab);
}
base::Task<> AppSettings::setMilkdropAllByKind(bool v) {
  if (v == milkdropAllByKind_) return base::completed();
  return change(milkdropAllByKind_, v, "visualizer.milkdrop.allByKind", v);
}
base::Task<> AppSettings::setMilkdropKindOpen(std::string kind, bool open) {
  // insert and erase report whether the set changed, so opening a kind that is already open
  // neither notifies nor writes.
  const bool changed = open ? milkdropOpenKinds_.insert(kind) : milkdropOpenKinds_.erase(kind);
  if (!changed) return base::completed();
  notifyListeners();
  return write("visualizer.milkdrop.openKinds", textsOf(milkdropOpenKinds_));
}
base::Task<> AppSettings::setMilkdropAutoNext(bool v) {
  return change(milkdropAutoNext_, v, "visualizer.milkdrop.autoNext", v);
}

// ---- sidebar and analyzer ----

base::Task<> AppSettings::setSidebarCollapsed(bool v) { return change(sidebarCollapsed_, v, "sidebar.collapsed", v); }
base::Task<> AppSettings::setAnalyzerOpen(bool v) { return change(analyzerOpen_, v, "sidebar.analyzer", v); }
base::Task<> AppSettings::setAnalyzerScope(bool v) { return change(analyzerScope_, v, "sidebar.analyzer.scope", v); }
base::Task<> AppSettings::setAnalyzerPostEq(bool v) { return change(analyzerPostEq_, v, "sidebar.analyzer.postEq", v); }
base::Task<> AppSettings::setAnalyzerSpeed(AnalyzerSpeed v) {
  return change(analyzerSpeed_, v, "sidebar.analyzer.speed", nameText(v));
}
base::Task<> AppSettings::setAnalyzerPeaks(PeakHold v) {
  return change(analyzerPeaks_, v, "sidebar.analyzer.peaks", nameText(v));
}
base::Task<> AppSettings::setAnalyzerColors(AnalyzerColors v) {
  return change(analyzerColors_, v, "sidebar.analyzer.colors", nameText(v));
}
base::Task<> AppSettings::setAnalyzerMeter(LevelMeter v) {
  return change(analyzerMeter_, v, "sidebar.analyzer.meter", nameText(v));
}
base::Task<> AppSettings::setAnalyzerRange(std::int64_t v) {
  return change(analyzerRange_, v, "sidebar.analyzer.range", v);
}
base::Task<> AppSettings::setAnalyzerBands(std::int64_t v) {
  return change(analyzerBands_, v, "sidebar.analyzer.bands", v);
}

// ---- window, tray, mini player and desktop ----

base::Task<> AppSettings::setWindowCollapsed(bool v) { return change(windowCollapsed_, v, "window.collapsed", v); }
base::Task<> AppSettings::setMinimiseToTray(bool v) { return change(minimiseToTray_, v, "window.tray", v); }
base::Task<> AppSettings::setCloseToTray(bool v) { return change(closeToTray_, v, "window.closeToTray", v); }
base::Task<> AppSettings::setOpenFileView(OpenFileView v) {
  return change(openFileView_, v, "openFile.view", nameText(v));
}
base::Task<> AppSettings::setOpenFileLastMini(bool v) {
  return change(openFileLastMini_, v, "openFile.lastMini", v, false);
}
base::Task<> AppSettings::setFileManagerEntry(bool v) { return change(fileManagerEntry_, v, "shell.openWith", v); }
base::Task<> AppSettings::setListedInOpenWith(bool v) {
  return change(listedInOpenWith_, v, "shell.listedOpenWith", v);
}
base::Task<> AppSettings::setMiniMode(MiniPlayerMode mode) {
  if (mode == miniMode_) return base::completed();
  // Remembers the mode being left, unless that is off. Going from always to off stores always as
  // the last mode, and the next toggleMini returns to it.
  if (miniMode_ != MiniPlayerMode::off) miniLastMode_ = miniMode_;
  miniMode_ = mode;
  notifyListeners();
  return writeAll({{"mini.mode", nameText(miniMode_)}, {"mini.lastMode", nameText(miniLastMode_)}});
}
base::Task<> AppSettings::toggleMini() {
  return setMiniMode(miniMode_ == MiniPlayerMode::off ? miniLastMode_ : MiniPlayerMode::off);
}
base::Task<> AppSettings::setMiniOnTop(bool v) { return change(miniOnTop_, v, "mini.onTop", v); }
base::Task<> AppSettings::setMiniCorner(ScreenCorner v) { return change(miniCorner_, v, "mini.corner", nameText(v)); }
base::Task<> AppSettings::setMiniDisplay(std::string v) { return change(miniDisplay_, v, "mini.display", v); }
base::Task<> AppSettings::setMiniHotCorner(bool v) { return change(miniHotCorner_, v, "mini.hotCorner", v); }
// Saved as two texts, left then top, the order in which readAll picks them out of the list.
base::Task<> AppSettings::setMiniPosition(ScreenPoint p) {
  return change(miniPosition_, std::optional<ScreenPoint>(p), "mini.position",
                std::vector<std::string>{realText(p.left), realText(p.top)}, false);
}
base::Task<> AppSettings::setLaunchAtLogin(bool v) { return change(launchAtLogin_, v, "startup.launch", v); }
base::Task<> AppSettings::setStartMinimised(bool v) { return change(startMinimised_, v, "startup.minimised", v); }
base::Task<> AppSettings::setStartView(StartView v) { return change(startView_, v, "startup.view", nameText(v)); }
base::Task<> AppSettings::setLastView(StartView view) {
  const auto name = nameText(view);
  if (lastView_ == name) return base::completed();
  return change(lastView_, std::optional<std::string>(name), "startup.lastView", name, false);
}
base::Task<> AppSettings::setAutoUpdate(bool v) { return change(autoUpdate_, v, "updates.auto", v); }
base::Task<> AppSettings::setUpdateCheckedAt(std::int64_t ms) {
  return change(updateCheckedAt_, std::optional<std::int64_t>(ms), "updates.checkedAt", ms);
}
base::Task<> AppSettings::setCrashReports(bool v) { return change(crashReports_, v, "telemetry.crashReports", v); }
base::Task<> AppSettings::markIntroPlayed() { return change(introPlayed_, true, "intro.played", localIsoNow(), false); }
base::Task<> AppSettings::setTagSheetWindowed(bool v) { return change(tagSheetWindowed_, v, "tagSheet.window", v); }
// The order left, top, width, height is the one readAll relies on when it rebuilds the rectangle
// by index.
base::Task<> AppSettings::setTagSheetBounds(ScreenRect r) {
  return change(tagSheetBounds_, std::optional<ScreenRect>(r), "tagSheet.bounds",
                std::vector<std::string>{realText(r.left), realText(r.top), realText(r.width), realText(r.height)},
                false);
}
base::Task<> AppSettings::setTagSheetColumns(std::optional<std::vector<std::string>> columns) {
  tagSheetColumns_ = std::move(columns);
  notifyListeners();
  // No columns means removing the key, so a later load finds nothing stored. An empty list is
  // different: it is written as a choice of its own.
  if (!tagSheetColumns_) return removeKey("tagSheet.columns");
  return write("tagSheet.columns", *tagSheetColumns_);
}

// Resolves the setting to a view that can be shown; the result is never StartView::last. With last
// chosen and "albums" stored, it gives albums.
StartView AppSettings::openingView() const {
  StartView view = startView_;
  if (view == StartView::last) {
    // Home stands in when no last view is stored, its name is unknown, or it names last itself,
    // which would refer back to this same setting.
    view = StartView::home;
    if (lastView_)
      if (auto named = kz::enumNamed<StartView>(*lastView_); named && *named != StartView::last) view = *named;
  }
  // Checked after the last view is resolved, so it also covers a home reached by that fallback:
  // with every home section hidden, albums opens instead of an empty page.
  if (view == StartView::home && homeShown().empty()) view = StartView::albums;
  return view;
}

// ---- online services ----

base::Task<> AppSettings::setFindArtworkOnline(bool v) { return change(findArtworkOnline_, v, "artwork.online", v); }
base::Task<> AppSettings::setFindArtworkOnSpotify(bool v) {
  return change(findArtworkOnSpotify_, v, "artwork.spotify", v);
}
base::Task<> AppSettings::setFindLyricsOnline(bool v) { return change(findLyricsOnline_, v, "lyrics.online", v); }
base::Task<> AppSettings::setSuggestOnline(bool v) { return change(suggestOnline_, v, "suggestions.online", v); }
base::Task<> AppSettings::hideSuggestOffer() {
  return change(suggestOfferHidden_, true, "suggestions.offerHidden", true);
}
base::Task<> AppSettings::setRadioOnline(bool v) { return change(radioOnline_, v, "radio.online", v); }
base::Task<> AppSettings::setListenBrainzOn(bool v) { return change(listenBrainzOn_, v, "listenbrainz.send", v); }
base::Task<> AppSettings::setLastFmOn(bool v) { return change(lastFmOn_, v, "lastfm.send", v); }

// Held in memory only, with no key in the store, so it is not restored by load. Setting the same
// name again does not notify.
void AppSettings::setCastingTo(std::optional<std::string> name) {
  if (name == castingTo_) return;
  castingTo_ = std::move(name);
  notifyListeners();
}

}  // namespace state
