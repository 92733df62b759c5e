/*
 * Fills playlists from rules, stores the rules with them and later brings their tracks in line
 * with a new pick. Rules can sit in the playlist's description or in a preference, and the
 * preference wins on reading; keep writes it first and drops it once the reloaded description
 * carries the same rules. A create is covered by a marker preference from before the playlist
 * exists until its rules are kept, and finishCreates deals with markers left over. Refreshes of
 * one playlist are chained, the later waiting for the earlier. The coroutines share the sets and
 * flags of the object, which therefore has to outlive them.
 */
#include "state/smart_playlists.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/log.hpp"
#include "books/book_rules.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/genre.hpp"
#include "kz_core/slicer.hpp"
#include "smart/picks.hpp"
#include "state/playlists_store.hpp"

namespace state {

namespace {

/// The text before an id's first "~", when that is not at its start.
std::optional<std::string> tagOf(const std::string& id) {
  const auto at = id.find('~');
  if (at == std::string::npos || at == 0) return std::nullopt;
  return id.substr(0, at);
}

// Cuts at the first "~" even when it comes first: "s2~81" and "~81" both give "81", while tagOf
// gives "s2" for the one and none for the other. A later "~" stays in the raw id.
std::string rawOf(const std::string& id) {
  const auto at = id.find('~');
  return at == std::string::npos ? id : id.substr(at + 1);
}

using AlbumsById = std::shared_ptr<const std::map<std::string, kz::Album>>;

// For albums with the same id the first one is kept, since emplace does not overwrite.
AlbumsById indexAlbums(const kz::AlbumList& albums) {
  auto byId = std::make_shared<std::map<std::string, kz::Album>>();
  for (const auto& album : albums) byId->emplace(album->id, album);
  return byId;
}

// The returned function shares ownership of the index, so it may outlive the caller, and copying
// it does not copy the map.
smart::AlbumLookup albumLookup(AlbumsById albums) {
  return [albums](const kz::Track& track) -> std::optional<kz::Album> {
    if (!track->albumId) return std::nullopt;
    const auto found = albums->find(*track->albumId);
    if (found == albums->end()) return std::nullopt;
    return found->second;
  };
}

smart::GenreLookup genreLookup(smart::AlbumLookup albumOf) {
  return [albumOf](const kz::Track& track) {
    const auto album = albumOf(track);
    return album ? kz::genresWithAlbum(track->genres, (*album)->genres) : track->genres;
  };
}

/// The tag whose tracks a playlist may hold: its own, or for a new playlist the first place the library would
/// make one.
std::optional<std::string> homeTagOf(const core::CombinedBackend& library, const std::optional<std::string>& id) {
  // An id without a tag gives none, and candidateTest then lets tracks of any home through.
  if (id) return tagOf(*id);
  const auto homes = library.playlistHomes();
  if (homes.empty()) return std::nullopt;
  return homes.front();
}

/// Whether a track may enter a smart playlist of that home: one of its tracks and no audiobook.
std::function<bool(const kz::Track&)> candidateTest(std::optional<std::string> home, smart::GenreLookup genresOf,
                                                    std::set<std::string> bookLibraries) {
  return [home = std::move(home), genresOf = std::move(genresOf),
          bookLibraries = std::move(bookLibraries)](const kz::Track& track) {
    // With a home set, a track without a tag is refused too. This test comes first because it
    // needs no album or genre look-up.
    if (home && tagOf(track->id) != home) return false;
    if (books::isBookTrack(track, bookLibraries)) return false;
    return std::ranges::none_of(genresOf(track), [](const std::string& genre) { return books::isBookGenre(genre); });
  };
}

}  // namespace

std::string smartRulesKey(const std::string& sourceId, const std::string& rawPlaylistId) {
  return "smart.rules." + sourceId + "." + rawPlaylistId;
}

namespace {

// finishCreates finds the markers by this prefix, so smartCreatingKey has to build its keys with
// it.
constexpr std::string_view kCreatingPrefix = "smart.creating.";

/// What the preference of a create holds: the home source, the name, the rules, and the raw ids of the source's
/// playlists of that name before the create, which are not the new one.
struct Creating {
  std::string sourceId;
  std::string name;
  smart::SmartRules rules;
  std::set<std::string> before;

  std::string text() const {
    base::Json before = base::Json::array();
    for (const auto& id : this->before) before.push_back(id);
    return base::json::dump(
        base::Json{{"source", sourceId}, {"name", name}, {"rules", rules.toJson()}, {"before", before}});
  }

  static std::optional<Creating> read(const std::string& text) {
    const auto json = base::json::tryParse(text);
    if (!json || !json->is_object()) return std::nullopt;
    const auto source = base::json::str(*json, "source");
    const auto name = base::json::str(*json, "name");
    const auto* rulesJson = base::json::object(*json, "rules");
    auto rules = rulesJson ? smart::SmartRules::fromJson(*rulesJson) : std::nullopt;
    // A marker lacking any of these cannot be finished; finishCreates removes it.
    if (!source || !name || !rules) return std::nullopt;
    const auto before = base::json::strings(*json, "before");
    return Creating{*source, *name, std::move(*rules), {before.begin(), before.end()}};
  }
};

}  // namespace

std::string smartCreatingKey(const std::string& sourceId, const std::string& name) {
  return std::string(kCreatingPrefix) + sourceId + "." + name;
}

SmartPlaylists::SmartPlaylists(std::shared_ptr<base::Preferences> preferences)
    : preferences_(std::move(preferences)), random_(std::make_shared<std::mt19937_64>(std::random_device{}())) {}

// The key is built from the source id, not the tag: raw id "81" at source "x" gives
// "smart.rules.x.81". An id without a tag, or a tag with an empty source id, falls back to the
// library's own source id.
std::string SmartPlaylists::keyOf(const core::CombinedBackend& library, const std::string& playlistId) const {
  std::string sourceId;
  if (const auto tag = tagOf(playlistId)) sourceId = library.state()->sourceIdOf(*tag);
  if (sourceId.empty()) sourceId = library.sourceId();
  return smartRulesKey(sourceId, rawOf(playlistId));
}

std::optional<smart::SmartRules> SmartPlaylists::rulesOf(const core::CombinedBackend& library,
                                                         const kz::Playlist& playlist) const {
  // The preference goes first because keep leaves it in place when the description was not seen to
  // hold the same rules. Text that cannot be read falls through to the description.
  if (const auto text = preferences_->getText(keyOf(library, playlist->id))) {
    if (const auto json = base::json::tryParse(*text))
      if (auto rules = smart::SmartRules::fromJson(*json)) return rules;
  }
  return smart::SmartRules::inSummary(playlist->summary);
}

void SmartPlaylists::forget(const core::CombinedBackend& library, const std::string& playlistId) {
  // The removal is not awaited, so the preference may still be there when this returns.
  base::spawn(preferences_->remove(keyOf(library, playlistId)));
}

// Uses the same look-ups and test as pickInSlices, but runs to its end without a pause and takes
// no account of the playlist's current tracks.
kz::TrackList SmartPlaylists::pick(const core::CombinedBackend& library, const smart::SmartRules& rules,
                                   const kz::AlbumList& albums, const std::optional<std::string>& playlistId,
                                   const kz::TrackList& tracks) {
  const auto albumOf = albumLookup(indexAlbums(albums));
  const auto genresOf = genreLookup(albumOf);
  const auto test = candidateTest(homeTagOf(library, playlistId), genresOf, bookLibraries_());
  std::vector<kz::Track> candidates;
  for (const auto& track : tracks)
    if (test(track)) candidates.push_back(track);
  return smart::pick(rules, candidates, albumOf, genresOf, *random_);
}

// `home` is a playlist id, which homeTagOf turns into the tag. The parameters are taken by value
// so that they live in the coroutine across its pauses.
base::Task<kz::TrackList> SmartPlaylists::pickInSlices(std::shared_ptr<core::CombinedBackend> library,
                                                       smart::SmartRules rules, kz::AlbumList albums,
                                                       kz::TrackList tracks, kz::TrackList current,
                                                       std::optional<std::string> home) {
  const auto albumOf = albumLookup(indexAlbums(albums));
  const auto genresOf = genreLookup(albumOf);
  auto candidates =
      co_await kz::whereInSlices(tracks, candidateTest(homeTagOf(*library, home), genresOf, bookLibraries_()));
  co_return co_await smart::pickInSlices(std::move(rules), std::move(candidates), albumOf, std::move(current), genresOf,
                                         random_);
}

base::Task<SmartPlaylists::Kept> SmartPlaylists::keep(std::shared_ptr<core::CombinedBackend> library,
                                                      std::shared_ptr<PlaylistsStore> playlists, std::string playlistId,
                                                      std::string name, smart::SmartRules rules) {
  const auto key = keyOf(*library, playlistId);
  const auto text = rules.jsonText();
  // Stored before the source is asked, so that rulesOf finds the new rules even if the rename
  // fails or the program ends during it.
  co_await preferences_->setText(key, text);
  Kept kept;
  try {
    co_await library->renamePlaylist(playlistId, std::move(name), rules.summary());
  } catch (const base::Cancelled&) {
    // A cancel ends the whole call and is not to be kept as a rename failure.
    throw;
  } catch (const std::exception& error) {
    base::log("smart playlist rules not written to its description: {}", error.what());
    // The failure is handed back, not thrown, since the rules are already in the preference.
    // update may rethrow it; create and finishCreates go on without it.
    kept.renameFailure = std::current_exception();
  }
  co_await playlists->load(library, true);
  for (const auto& playlist : playlists->shown())
    if (playlist->id == playlistId) kept.reloaded = playlist;
  if (kept.reloaded) {
    // What the source gives back decides, not whether the call succeeded: if the description was
    // dropped or altered so that its rules differ, the preference stays as the place to read them
    // from.
    const auto inSummary = smart::SmartRules::inSummary((*kept.reloaded)->summary);
    if (inSummary && inSummary->jsonText() == text) co_await preferences_->remove(key);
  }
  co_return kept;
}

base::Task<kz::Playlist> SmartPlaylists::create(std::shared_ptr<core::CombinedBackend> library,
                                                std::shared_ptr<PlaylistsStore> playlists, std::string name,
                                                smart::SmartRules rules, kz::TrackList picked) {
  std::vector<std::string> ids;
  for (const auto& track : picked) ids.push_back(track->id);
  const auto first = std::min(ids.size(), kPlaylistBatch);
  std::vector<std::string> firstIds(ids.begin(), ids.begin() + first);

  // Until the rules are with the playlist, a preference names the create: a source that writes the description
  // only after the playlist may be left with an ordinary playlist when the program ends between the two.
  const auto home = library->playlistHomeFor(firstIds);
  // The home is chosen from the first batch of ids, the same ones the playlist is created with.
  Creating creating{library->state()->sourceIdOf(home), name, rules, {}};
  std::vector<kz::Playlist> known;
  try {
    known = co_await playlists->load(library);
  } catch (const base::Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    // The playlists last read stand in: the create does not wait for a source that does not answer now.
    base::log("smart playlist created without a fresh list of playlists: {}", error.what());
    known = playlists->shown();
  }
  // Playlists that already bear this name are noted, so that finishCreates does not give the rules
  // to one of them.
  for (const auto& shown : known)
    if (tagOf(shown->id) == home && shown->title == name) creating.before.insert(rawOf(shown->id));
  const auto marker = smartCreatingKey(creating.sourceId, name);
  // Entered before the marker is stored, so that a finishCreates running during this create passes
  // it over.
  creating_.insert(marker);
  // Takes the marker out of the set on every way out, exceptions included. After a failure the
  // stored preference is then free for the next finishCreates to pick up.
  struct Leave {
    SmartPlaylists& self;
    std::string marker;
    ~Leave() { self.creating_.erase(marker); }
  } leave{*this, marker};
  // Awaited before the create, so that the marker is in place before there can be a playlist
  // without its rules.
  co_await preferences_->setText(marker, creating.text());

  // A failure leaves the preference, since the playlist may be there all the same; the next reading of the
  // playlists finishes or forgets the create.
  auto created = co_await playlists->create(library, name, std::nullopt, std::move(firstIds), rules.summary());
  // The ids left over follow in order, batch by batch: if the batch were 100, 250 ids would go as
  // 100 with the create, then 100, then 50.
  for (std::size_t from = first; from < ids.size(); from += kPlaylistBatch) {
    const auto to = std::min(ids.size(), from + kPlaylistBatch);
    co_await library->addToPlaylist(created->id, std::vector<std::string>(ids.begin() + from, ids.begin() + to));
  }
  std::optional<kz::Playlist> reloaded;
  // When the new playlist's description already carries the same rules, no preference is needed
  // and keep is skipped.
  if (const auto inSummary = smart::SmartRules::inSummary(created->summary);
      inSummary && inSummary->jsonText() == rules.jsonText()) {
    // The later batches went through the library and not the store, so its list is loaded again;
    // with a single batch nothing was added after the create.
    if (first < ids.size()) co_await playlists->load(library, true);
    for (const auto& shown : playlists->shown())
      if (shown->id == created->id) reloaded = shown;
  } else {
    reloaded = (co_await keep(library, playlists, created->id, std::move(name), std::move(rules))).reloaded;
  }
  // The rules are now in the description or in their own preference, so the marker has done its
  // work.
  co_await preferences_->remove(marker);
  notifyListeners();
  co_return reloaded.value_or(created);
}

base::Task<> SmartPlaylists::finishCreates(std::shared_ptr<core::CombinedBackend> library,
                                           std::shared_ptr<PlaylistsStore> playlists) {
  std::vector<std::string> markers;
  // Creates still under way in this object are left out; they remove their own markers.
  for (const auto& key : preferences_->keys())
    if (key.starts_with(kCreatingPrefix) && !creating_.contains(key)) markers.push_back(key);
  // There is no pause between this test and setting the flag, so a second call made while the
  // first waits returns at once.
  if (markers.empty() || finishing_) co_return;
  finishing_ = true;
  struct Leave {
    bool& finishing;
    ~Leave() { finishing = false; }
  } leave{finishing_};
  std::map<std::string, std::string> homes;  // tag by source id, of the sources connected now
  for (const auto& tag : library->playlistHomes()) homes[library->state()->sourceIdOf(tag)] = tag;
  // The result is a copy of its own, so the reloads that keep does further down do not disturb the
  // loop over it. If the load throws, the markers are all still stored.
  const auto shown = co_await playlists->load(library);
  for (const auto& marker : markers) {
    const auto text = preferences_->getText(marker);
    const auto creating = text ? Creating::read(*text) : std::nullopt;
    if (creating) {
      const auto home = homes.find(creating->sourceId);
      if (home == homes.end()) continue;  // its source is not here yet
      // Say "Mix" was noted with raw id 81 before the create and 95 is there now: 81 is passed
      // over and 95 gets the rules. A playlist that is already smart keeps the rules it has. When
      // nothing matches, the marker is simply removed.
      for (const auto& playlist : shown)
        if (tagOf(playlist->id) == home->second && playlist->title == creating->name &&
            !creating->before.contains(rawOf(playlist->id)) && !isSmart(*library, playlist)) {
          base::log("smart playlist {} gets the rules its create did not keep", playlist->id);
          co_await keep(library, playlists, playlist->id, creating->name, creating->rules);
        }
    }
    // Reached only after keep has returned; if keep throws, this marker stays for a later call.
    co_await preferences_->remove(marker);
  }
  notifyListeners();
}

base::Task<kz::Playlist> SmartPlaylists::update(std::shared_ptr<core::CombinedBackend> library,
                                                std::shared_ptr<PlaylistsStore> playlists, kz::Playlist playlist,
                                                std::string name, smart::SmartRules rules, kz::AlbumList albums,
                                                kz::TrackList tracks) {
  // Worked out first, because the name is moved away in the next call.
  const bool renaming = name != playlist->title;
  auto kept = co_await keep(library, playlists, playlist->id, std::move(name), rules);
  // The tracks are brought in line even when the rename failed, since the new rules are kept in
  // the preference. The failure is raised only after the list is reloaded and the listeners are
  // told.
  co_await refresh(library, playlist, std::move(rules), std::move(albums), std::move(tracks));
  co_await playlists->load(library, true);
  notifyListeners();
  // A source that keeps no descriptions may still refuse them quietly; a name that was meant to change and did not
  // is the caller's to hear about.
  if (renaming && kept.renameFailure) std::rethrow_exception(kept.renameFailure);
  for (const auto& shown : playlists->shown())
    if (shown->id == playlist->id) co_return shown;
  co_return playlist;
}

// An ordinary function, not a coroutine, so looking up the running refresh and storing the new one
// happen without a pause. Three calls in a row form a chain: the third waits for the second, which
// waits for the first.
base::Task<bool> SmartPlaylists::refresh(std::shared_ptr<core::CombinedBackend> library, kz::Playlist playlist,
                                         smart::SmartRules rules, kz::AlbumList albums, kz::TrackList tracks) {
  const auto id = playlist->id;
  std::optional<base::Task<bool>> previous;
  if (const auto found = running_.find(id); found != running_.end()) previous = found->second.task;
  const auto serial = ++serial_;
  auto task = refreshAfter(std::move(previous), serial, std::move(library), std::move(playlist), std::move(rules),
                           std::move(albums), std::move(tracks));
  // A refresh that is already done has run its Leave; stored now, its entry would have nothing
  // left to take it out.
  if (!task.ready()) running_.insert_or_assign(id, Running{serial, task});
  return task;
}

base::Task<bool> SmartPlaylists::refreshAfter(std::optional<base::Task<bool>> previous, std::uint64_t serial,
                                              std::shared_ptr<core::CombinedBackend> library, kz::Playlist playlist,
                                              smart::SmartRules rules, kz::AlbumList albums, kz::TrackList tracks) {
  const auto id = playlist->id;
  // Erases the entry only while it is still this refresh's own. If refresh 2 has replaced the
  // entry of refresh 1, the end of 1 leaves it alone, and refresh 3 still finds 2 to wait for.
  struct Leave {
    SmartPlaylists& self;
    std::string id;
    std::uint64_t serial;
    ~Leave() {
      const auto found = self.running_.find(id);
      if (found != self.running_.end() && found->second.serial == serial) self.running_.erase(found);
    }
  } leave{*this, id, serial};
  if (previous) {
    try {
      // Waiting keeps the two from planning on the same items, where both could add the same
      // tracks.
      co_await *previous;
    } catch (const base::Cancelled&) {
      throw;
    } catch (...) {
      // The earlier refresh's caller hears of its failure; this one starts afresh.
    }
  }
  co_return co_await bringInLine(std::move(library), std::move(playlist), std::move(rules), std::move(albums),
                                 std::move(tracks));
}

base::Task<bool> SmartPlaylists::bringInLine(std::shared_ptr<core::CombinedBackend> library, kz::Playlist playlist,
                                             smart::SmartRules rules, kz::AlbumList albums, kz::TrackList tracks) {
  const auto tag = tagOf(playlist->id);
  // Without a single track of the playlist's home there is nothing to pick from, and going on with
  // an empty pick could empty the playlist. For a playlist without a tag, any track will do.
  if (std::ranges::none_of(tracks, [&](const kz::Track& track) { return !tag || tagOf(track->id) == tag; }))
    co_return false;
  const auto items = co_await library->playlistItems(playlist->id);
  std::vector<kz::Track> current;
  for (const auto& item : items) current.push_back(item.track);
  const auto picked =
      co_await pickInSlices(library, std::move(rules), std::move(albums), std::move(tracks), current, playlist->id);
  // Only the difference between the items and the pick is sent: `remove` holds ids of playlist
  // items, `add` ids of tracks.
  const auto plan = smart::planChange(items, picked);
  // If a call fails part way, the playlist stays partly changed; the next refresh reads its items
  // afresh and plans from there.
  for (const auto& itemId : plan.remove) co_await library->removeFromPlaylist(playlist->id, itemId);
  for (std::size_t from = 0; from < plan.add.size(); from += kPlaylistBatch) {
    const auto to = std::min(plan.add.size(), from + kPlaylistBatch);
    co_await library->addToPlaylist(playlist->id,
                                    std::vector<std::string>(plan.add.begin() + from, plan.add.begin() + to));
  }
  // True when something was sent. False covers both a playlist already in line and the early
  // return for missing tracks.
  co_return !plan.remove.empty() || !plan.add.empty();
}

}  // namespace state
