/*
 * Keeps the tracks, albums and artists a user has turned off and answers whether a given track or
 * album falls under them. Items live in memory under tagged ids, while each source's JSON list in
 * the preferences holds the same ids untagged. `useSources` loads the lists and fixes which tag
 * belongs to which source, so it comes before anything that has to be saved. Each change to
 * `items_` is followed by `reindex`, because artist tests read the index and not the items;
 * saving, listeners and callbacks come after that. `applyRemote` takes changes in the form that
 * `tell` gives out.
 */
#include "state/turned_off.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"

namespace state {

namespace {

// `storedIn` finds the lists by this prefix and takes the rest of the key as the source id, so a
// new prefix would leave lists already stored unread.
constexpr std::string_view kKeyPrefix = "playback.off.";

// The key of `items_`. The kind is part of it, so a track and an album with the same id stay two
// entries.
std::string keyText(kz::ItemKind kind, std::string_view id) {
  return std::string(kz::nameOf(kind)) + "\n" + std::string(id);
}

// An id without a tag gives an empty text, so that `save` and `set` can compare and collect tags
// without a special case.
std::string tagPart(std::string_view id) { return core::ids::tagOf(id).value_or(""); }

std::string tagged(const std::string& tag, const std::string& raw) { return core::ids::tag(tag, raw); }

// Ids go in untagged, since the list belongs to a source and the tag is only that source's name in
// the current session's map. `itemFrom` puts the tag back.
base::Json storedForm(const OffItem& item) {
  base::Json json = base::Json::object();
  json["k"] = std::string(kz::nameOf(item.kind));
  json["i"] = core::ids::untag(item.id);
  json["n"] = item.name;
  if (item.detail) json["d"] = *item.detail;
  if (item.library) json["l"] = core::ids::untag(*item.library);
  return json;
}

// Kind, id and name are required; detail and library may be absent. An element that lacks one, or
// has an unknown kind, gives none and is skipped by the callers.
std::optional<OffItem> itemFrom(const std::string& tag, const base::Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto kind = base::json::str(value, "k");
  auto id = base::json::str(value, "i");
  auto name = base::json::str(value, "n");
  if (!kind || !id || !name) return std::nullopt;
  auto named = kz::enumNamed<kz::ItemKind>(*kind);
  if (!named) return std::nullopt;
  OffItem item{.kind = *named, .id = tagged(tag, *id), .name = std::move(*name)};
  item.detail = base::json::str(value, "d");
  if (auto library = base::json::str(value, "l")) item.library = tagged(tag, *library);
  return item;
}

/// The stored list of a source, or none when it cannot be read (the line names the source).
std::optional<base::Json> storedList(const base::Preferences& preferences, const std::string& sourceId) {
  auto text = preferences.getText(turnedOffKey(sourceId));
  // Nothing stored counts as an empty list, which callers can tell from the none of an unreadable
  // one.
  if (!text) return base::Json::array();
  auto parsed = base::json::tryParse(*text);
  if (!parsed || !parsed->is_array()) {
    base::log("turned-off list for {} unreadable: {}", sourceId, "not a JSON list");
    return std::nullopt;
  }
  return parsed;
}

// An empty list removes its key instead of storing "[]". The write is not waited for: a failure is
// only logged, and the change in memory stands.
void writeList(const std::shared_ptr<base::Preferences>& preferences, const std::string& sourceId,
               const base::Json& list) {
  auto key = turnedOffKey(sourceId);
  auto write = list.empty() ? preferences->remove(key) : preferences->setText(key, base::json::dump(list));
  // The task is handed over as a parameter, not captured: parameters live in the coroutine's
  // frame, while captures would be gone with the temporary lambda at the first suspension.
  base::spawn([](base::Task<> writing) -> base::Task<> {
    try {
      co_await writing;
    } catch (const std::exception& failure) {
      base::log("turned-off list save failed: {}", failure.what());
    }
  }(std::move(write)));
}

}  // namespace

/// What the tests of tracks read, rebuilt whenever the items change.
struct TurnedOff::Index {
  // Tagged ids of the artists turned off. When it is empty, artist and album tests stop early
  // without looking at names.
  std::set<std::string> artists;
  /// Library key to trimmed, lower-cased name to artist id; the empty key holds artists turned off anywhere.
  std::map<std::string, std::map<std::string, std::string>> names;
  /// Library key to a name exactly as met to its artist, or "" for none; only keys that own an off artist.
  mutable std::map<std::string, std::map<std::string, std::string>> cache;
};

// The detail is the artist, followed by the album when its title is not blank: "Ann" and "Blue"
// give "Ann · Blue", "Ann" and spaces give "Ann".
OffItem OffItem::track(const kz::Track& track) {
  std::string detail = track->artistName;
  if (!base::text::trim(track->albumTitle).empty()) detail += " \u00b7 " + track->albumTitle;
  return OffItem{.kind = kz::ItemKind::track, .id = track->id, .name = track->title, .detail = detail};
}

OffItem OffItem::album(const kz::Album& album) {
  const bool blank = base::text::trim(album->title).empty();
  return OffItem{.kind = kz::ItemKind::album,
                 .id = album->id,
                 .name = blank ? std::string("Unknown album") : album->title,
                 .detail = album->artistName};
}

std::string turnedOffKey(const std::string& sourceId) { return std::string(kKeyPrefix) + sourceId; }

// The ids to pass to `leavesOut` when this album is picked: neither the album nor its main artist
// being off then holds back its tracks. A track turned off by itself, or another credited artist,
// still does.
std::set<std::string> albumPick(const kz::Album& album) {
  std::set<std::string> picked{album->id};
  if (album->artistId) picked.insert(*album->artistId);
  return picked;
}

// The index exists from the start, so tests made before the first `useSources` find it empty
// rather than null.
TurnedOff::TurnedOff(std::shared_ptr<base::Preferences> preferences)
    : preferences_(std::move(preferences)), index_(std::make_unique<Index>()) {}

// Defined here because `unique_ptr` needs the complete `Index` to delete it.
TurnedOff::~TurnedOff() = default;

void TurnedOff::useBackend(const core::CombinedBackend& library, bool notify) {
  std::map<std::string, std::string> sources;
  for (const auto& [tag, sourceId] : library.sourceIds()) sources[tag] = sourceId;
  useSources(std::move(sources), notify);
}

// Replaces everything held before. A source with an unreadable list adds no items, and of two
// elements with the same kind and id the later one wins.
void TurnedOff::useSources(std::map<std::string, std::string> sourceIdsByTag, bool notify) {
  sources_ = std::move(sourceIdsByTag);
  items_ = {};
  for (const auto& [tag, sourceId] : sources_) {
    auto list = storedList(*preferences_, sourceId);
    if (!list) continue;
    for (const auto& element : *list) {
      auto item = itemFrom(tag, element);
      if (item) items_.insert_or_assign(keyText(item->kind, item->id), std::move(*item));
    }
  }
  reindex();
  if (notify) notifyListeners();
}

std::optional<std::string> TurnedOff::sourceOfTag(const std::string& tag) const {
  auto found = sources_.find(tag);
  if (found == sources_.end()) return std::nullopt;
  return found->second;
}

// Builds a fresh index and swaps it in whole, which also drops every cached name answer. Those
// answers hold for one state of `items_` only, so skipping this after a change would leave old
// ones in use.
void TurnedOff::reindex() {
  auto index = std::make_unique<Index>();
  for (const auto& [key, item] : items_) {
    if (item.kind != kz::ItemKind::artist) continue;
    index->artists.insert(item.id);
    std::string libraryKey;
    auto madeUp = core::ids::madeUpParts(item.id);
    // The library decides where the artist's name counts: the item's own library first, then the
    // one inside a made-up id, tagged again to match the form of `item.library`. With neither, the
    // key stays empty and the name counts in any library.
    if (item.library) {
      libraryKey = *item.library;
    } else if (madeUp) {
      const auto tag = core::ids::tagOf(item.id);
      libraryKey = tag ? tagged(*tag, madeUp->libraryId) : madeUp->libraryId;
    }
    auto& names = index->names[libraryKey];
    names[core::ids::keyOf(item.name)] = item.id;
    // The name inside a made-up id can differ from the item's name, so both lead to the artist.
    if (madeUp) names[madeUp->nameKey] = item.id;
    // Creates an empty cache entry. Its presence alone tells `byName` that this library has off
    // artists of its own.
    if (!libraryKey.empty()) index->cache[libraryKey];
  }
  index_ = std::move(index);
}

// Finds an off artist by name, in the given library first and then among those off anywhere. It
// fills the cache although it is const, so for threads a call counts as a write.
std::optional<std::string> TurnedOff::byName(const std::string& libraryKey, const std::string& name) const {
  auto lookUp = [&](const std::string& key) -> std::optional<std::string> {
    auto names = index_->names.find(key);
    if (names == index_->names.end()) return std::nullopt;
    auto found = names->second.find(core::ids::keyOf(name));
    if (found == names->second.end()) return std::nullopt;
    return found->second;
  };
  auto cache = index_->cache.find(libraryKey);
  // Without off artists of its own, the library can only match the shared names, and that answer
  // is not cached.
  if (cache == index_->cache.end()) return lookUp("");
  if (auto known = cache->second.find(name); known != cache->second.end()) {
    // An empty text is a remembered miss, which spares both lookups for names met again and again.
    if (known->second.empty()) return std::nullopt;
    return known->second;
  }
  auto found = lookUp(libraryKey);
  if (!found) found = lookUp("");
  // Tested before the insert, so a map can reach `kOffNameCache` + 1 names; the next new name then
  // empties it and starts over.
  if (cache->second.size() > kOffNameCache) cache->second.clear();
  cache->second[name] = found.value_or("");
  return found;
}

// Returns the first credited artist that is off, not in `picked` and, when `only` is given, in
// that set too. The main artist comes first, then the track's artists, then the album's.
std::optional<std::string> TurnedOff::artistHit(const kz::Track& track, const std::set<std::string>& picked,
                                                const playback::TurnedOffItems* only) const {
  if (index_->artists.empty()) return std::nullopt;
  auto wanted = [&](const std::optional<std::string>& id) {
    return id && index_->artists.contains(*id) && !picked.contains(*id) &&
           (!only || only->contains({kz::ItemKind::artist, *id}));
  };
  const auto& library = track->library.id;
  if (wanted(track->artistId)) return track->artistId;
  // The plain artist text is looked up only when the track has no artist list; otherwise the
  // entries of the list are tested one by one.
  if (track->artists.empty()) {
    if (auto named = byName(library, track->artistName); wanted(named)) return named;
  }
  for (const auto& artist : track->artists) {
    // A name is looked up only for an artist without an id, so one with an id is not taken for a
    // namesake.
    auto id = artist.id ? artist.id : byName(library, artist.name);
    if (wanted(id)) return id;
  }
  for (const auto& artist : track->albumArtists) {
    // The main artist was already tested above and would give the same answer.
    if (artist.id && artist.id == track->artistId) continue;
    auto id = artist.id ? artist.id : byName(library, artist.name);
    if (wanted(id)) return id;
  }
  return std::nullopt;
}

bool TurnedOff::isOff(kz::ItemKind kind, const std::optional<std::string>& id) const {
  return id && items_.contains(keyText(kind, *id));
}

bool TurnedOff::albumOff(const kz::Album& album) const {
  if (isOff(kz::ItemKind::album, album->id)) return true;
  if (index_->artists.empty()) return false;
  if (album->artistId && index_->artists.contains(*album->artistId)) return true;
  for (const auto& artist : album->artists) {
    // An id has to be checked against the off artists, while any hit by name is off already, since
    // the index holds no other names.
    if (artist.id) {
      if (index_->artists.contains(*artist.id)) return true;
    } else if (byName(album->library.id, artist.name)) {
      return true;
    }
  }
  return false;
}

// The narrowest reason wins: a track turned off itself, on an album that is off too, reports
// track.
std::optional<kz::ItemKind> TurnedOff::offBy(const kz::Track& track) const {
  if (isOff(kz::ItemKind::track, track->id)) return kz::ItemKind::track;
  if (isOff(kz::ItemKind::album, track->albumId)) return kz::ItemKind::album;
  if (artistHit(track, {}, nullptr)) return kz::ItemKind::artist;
  return std::nullopt;
}

// A picked track stays in whatever else is off. With only its album picked, the album being off is
// ignored, but the track being off itself still leaves it out.
bool TurnedOff::leavesOut(const kz::Track& track, const std::set<std::string>& picked) const {
  if (items_.empty() || picked.contains(track->id)) return false;
  if (isOff(kz::ItemKind::track, track->id)) return true;
  // `isOff` is true only when there is an album id, so the id can be read after it.
  if (isOff(kz::ItemKind::album, track->albumId) && !picked.contains(*track->albumId)) return true;
  return artistHit(track, picked, nullptr).has_value();
}

bool TurnedOff::creditedTo(const kz::Track& track, const playback::TurnedOffItems& only) const {
  return artistHit(track, {}, &only).has_value();
}

std::vector<OffItem> TurnedOff::items() const {
  std::vector<OffItem> out;
  for (const auto& [key, item] : items_) out.push_back(item);
  return out;
}

void TurnedOff::set(const std::vector<OffItem>& items, bool off) {
  playback::TurnedOffItems changed;
  std::vector<std::pair<OffItem, bool>> told;
  std::set<std::string> tags;
  for (const auto& item : items) {
    const auto key = keyText(item.kind, item.id);
    // Skips items already in the wanted state. Turning off one item listed twice changes it once:
    // at the second, `contains` is true and equals `off`.
    if (items_.contains(key) == off) continue;
    if (off) {
      items_.insert_or_assign(key, item);
    } else {
      items_.erase(key);
    }
    changed.insert({item.kind, item.id});
    told.emplace_back(item, off);
    tags.insert(tagPart(item.id));
  }
  if (changed.empty()) return;
  // The index comes before the listeners and callbacks, which may ask about tracks at once.
  reindex();
  save(tags);
  notifyListeners();
  if (off && onTurnedOff) onTurnedOff(changed);
  tell(told);
}

// Carries an artist's off state over to a new id or name. Nothing happens when the old id is not
// off.
void TurnedOff::moveArtist(const std::string& oldId, const std::string& newId, const std::string& newName,
                           bool newKnown) {
  auto found = items_.find(keyText(kz::ItemKind::artist, oldId));
  if (found == items_.end()) return;
  // A copy, because the erase below ends the life of the stored item and `tell` still needs it.
  const OffItem old = found->second;
  items_.erase(found);
  // With equal ids this is a rename, so the item is put back under its new name even when the
  // artist is known.
  if (!newKnown || oldId == newId) {
    OffItem moved{.kind = kz::ItemKind::artist, .id = newId, .name = newName, .library = old.library};
    items_.insert_or_assign(keyText(moved.kind, moved.id), moved);
    reindex();
    save({tagPart(oldId), tagPart(newId)});
    notifyListeners();
    // The removal goes first: under a rename both changes have the same id, and `applyRemote`
    // works through them in order, so the reverse would end with the artist on.
    tell({{old, false}, {moved, true}});
    return;
  }
  // Folded into an artist that already exists: that one does not become off.
  reindex();
  save({tagPart(oldId)});
  notifyListeners();
  tell({{old, false}});
}

// Rewrites the whole list of each tag from `items_`. Items whose tag has no source are not
// written.
void TurnedOff::save(const std::set<std::string>& tags) {
  for (const auto& tag : tags) {
    auto sourceId = sourceOfTag(tag);
    if (!sourceId) continue;
    base::Json list = base::Json::array();
    for (const auto& [key, item] : items_)
      if (tagPart(item.id) == tag) list.push_back(storedForm(item));
    writeList(preferences_, *sourceId, list);
  }
}

// Changes go out with source ids and untagged ids. A value means off and holds the stored form;
// none means on again.
void TurnedOff::tell(const std::vector<std::pair<OffItem, bool>>& changes) {
  if (!onChanged) return;
  std::vector<OffChange> out;
  for (const auto& [item, off] : changes) {
    auto sourceId = sourceOfTag(tagPart(item.id));
    if (!sourceId) continue;
    out.push_back(OffChange{.id = core::ids::untag(item.id),
                            .kind = item.kind,
                            .source = *sourceId,
                            .value = off ? std::optional(base::json::dump(storedForm(item))) : std::nullopt});
  }
  if (!out.empty()) onChanged(std::move(out));
}

// Updates the stored lists of all sources named, in use or not, and the items of those in use. It
// does not call `onChanged`, so changes that came in are not sent out again.
void TurnedOff::applyRemote(const std::vector<OffChange>& changes) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<const OffChange*>> bySource;
  for (const auto& change : changes) {
    if (!bySource.contains(change.source)) order.push_back(change.source);
    bySource[change.source].push_back(&change);
  }
  std::map<std::string, std::string> tagOfSource;
  for (const auto& [tag, sourceId] : sources_) tagOfSource[sourceId] = tag;
  bool changed = false;
  playback::TurnedOffItems newlyOff;
  for (const auto& sourceId : order) {
    auto list = storedList(*preferences_, sourceId).value_or(base::Json::array());
    base::Json kept = base::Json::array();
    for (auto& element : list)
      if (element.is_object()) kept.push_back(std::move(element));
    for (const auto* change : bySource[sourceId]) {
      const std::string kind(kz::nameOf(change->kind));
      // Each change first drops the entry with its kind and id, then appends the new one if there
      // is a value, so the last change to an item decides.
      base::Json next = base::Json::array();
      for (auto& element : kept)
        if (!(base::json::str(element, "k") == kind && base::json::str(element, "i") == change->id))
          next.push_back(std::move(element));
      auto value = change->value ? base::json::tryParse(*change->value) : std::nullopt;
      // Stored as it came, including fields that `itemFrom` does not read.
      if (value && value->is_object()) next.push_back(std::move(*value));
      kept = std::move(next);
    }
    writeList(preferences_, sourceId, kept);
    auto tag = tagOfSource.find(sourceId);
    if (tag == tagOfSource.end()) continue;
    for (const auto* change : bySource[sourceId]) {
      const auto id = tagged(tag->second, change->id);
      const auto key = keyText(change->kind, id);
      // Parsed a second time because the first result was moved into the list.
      auto value = change->value ? base::json::tryParse(*change->value) : std::nullopt;
      auto item = value ? itemFrom(tag->second, *value) : std::nullopt;
      if (!item) {
        // The erase stands left of the `||` so that it runs even when `changed` is already true.
        changed = items_.erase(key) || changed;
      } else if (!items_.contains(key)) {
        // An item already off keeps its copy in memory and is not reported as newly off.
        items_.insert_or_assign(key, std::move(*item));
        newlyOff.insert({change->kind, id});
        changed = true;
      }
    }
  }
  if (!changed) return;
  reindex();
  notifyListeners();
  if (!newlyOff.empty() && onTurnedOff) onTurnedOff(newlyOff);
}

// Reads every stored list, also for sources not in use, into changes of the kind `applyRemote`
// takes. Unlike `itemFrom` it does not need a name, and it passes each element on whole.
std::vector<OffChange> TurnedOff::storedIn(const base::Preferences& preferences) {
  std::vector<OffChange> out;
  for (const auto& key : preferences.keys()) {
    if (!key.starts_with(kKeyPrefix)) continue;
    const auto sourceId = key.substr(kKeyPrefix.size());
    auto list = storedList(preferences, sourceId);
    if (!list) continue;
    for (const auto& element : *list) {
      if (!element.is_object()) continue;
      auto kind = base::json::str(element, "k");
      auto id = base::json::str(element, "i");
      auto named = kind ? kz::enumNamed<kz::ItemKind>(*kind) : std::nullopt;
      if (!named || !id) continue;
      out.push_back(OffChange{.id = *id, .kind = *named, .source = sourceId, .value = base::json::dump(element)});
    }
  }
  return out;
}

}  // namespace state
