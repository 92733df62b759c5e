/*
 * Applies edits to items of the combined library by splitting them between the source that owns an
 * item and the local stores for tags and artist pictures. updateMetadata sends a source the fields
 * it can edit and keeps the rest in the tag store, then lets albums follow a change of their
 * tracks' artists. Made-up artists take another path: keepOnMadeUp rewrites the credits of their
 * tracks through renameCredits, and moveArtist carries kept values and the picture to the new id.
 * Sources and stores are given raw ids, while follow-up edits go through the combined backend with
 * tagged ids. That backend is held weakly, so each step locks it and does without it when it is
 * gone.
 */
#include "core/combined_writes.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "base/text.hpp"
#include "core/combined_errors.hpp"
#include "core/combined_ids.hpp"
#include "core/indexed_artists.hpp"
#include "kz_core/names.hpp"

namespace core {
namespace {

using F = kz::MetadataField;

// updateMetadata calls onServerChanged only when one of these fields was sent to a server.
bool isCredit(F field) {
  return field == F::artist || field == F::albumArtist || field == F::composer || field == F::conductor ||
         field == F::lyricist;
}

/// The text names of a kept list, trimmed, blanks left out.
std::vector<std::string> namesIn(const kz::MetadataValue& value) {
  std::vector<std::string> out;
  // A value of another type, such as a single string, gives an empty list, which followsOf and
  // keepAlbumArtistOnAlbums both take as nothing to do.
  if (const auto* list = std::get_if<std::vector<std::string>>(&value))
    for (const auto& each : *list)
      if (auto trimmed = base::text::trim(each); !trimmed.empty()) out.emplace_back(trimmed);
  return out;
}

// Order counts: {A, B} and {B, A} are different credits, even though each name has a match.
bool sameNames(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!ids::sameName(a[i], b[i])) return false;
  return true;
}

std::vector<std::string> namesOfRefs(const std::vector<kz::ArtistRef>& refs) {
  std::vector<std::string> out;
  out.reserve(refs.size());
  for (const auto& ref : refs) out.push_back(ref.name);
  return out;
}

/// A track's album-artist names: its references, else its album-artist line, else its artist line.
std::vector<std::string> albumArtistNames(const kz::Track& track) {
  if (!track->albumArtists.empty()) return namesOfRefs(track->albumArtists);
  return {track->albumArtist.value_or(track->artistName)};
}

/// The names of tags for a sentence, each tag once.
std::string namesOf(const SourceRouter& router, const std::vector<std::string>& tags) {
  std::vector<std::string> names;
  names.reserve(tags.size());
  for (const auto& tag : tags) names.push_back(router.nameOf(tag));
  return ids::andList(names);
}

}  // namespace

// The lists are built once and returned by reference, so they stay valid for the whole run. Rating
// is in none of them; setRating stores it for made-up artists by its own path.
const std::vector<kz::MetadataField>& keepableFields(kz::ItemKind kind) {
  static const std::vector<F> artist = {F::title, F::sortTitle, F::summary};
  static const std::vector<F> album = {F::title,       F::sortTitle,    F::albumArtist, F::compilation, F::year,
                                       F::genres,      F::summary,      F::narrator,    F::series,      F::seriesPart,
                                       F::releaseType, F::originalYear, F::label};
  static const std::vector<F> track = {
      F::title,      F::sortTitle, F::artist,       F::album,        F::albumArtist, F::year,       F::trackNumber,
      F::discNumber, F::genres,    F::composer,     F::narrator,     F::series,      F::seriesPart, F::conductor,
      F::lyricist,   F::grouping,  F::discSubtitle, F::originalYear, F::moods,       F::comment,    F::bpm};
  switch (kind) {
    case kz::ItemKind::artist:
      return artist;
    case kz::ItemKind::album:
      return album;
    case kz::ItemKind::track:
      // The track case leaves the switch so that the last return also covers a value outside the
      // named kinds.
      break;
  }
  return track;
}

// The union over all sources, in the order the fields are first met. A field listed here may still
// be refused by a particular source; editableFieldsFor answers for one item.
std::vector<kz::MetadataField> CombinedWrites::editableFields(kz::ItemKind kind) const {
  std::vector<F> out;
  for (const auto& entry : core_->router.sources())
    for (auto field : entry.source->editableFields(kind))
      if (std::find(out.begin(), out.end(), field) == out.end()) out.push_back(field);
  return out;
}

std::set<kz::MetadataField> CombinedWrites::sourceTakes(const std::string& id, kz::ItemKind kind) const {
  auto owner = core_->router.ownerOf(id);
  if (kind == kz::ItemKind::artist && ids::isMadeUpArtist(id)) {
    // Renaming a made-up artist means rewriting the artist field of its tracks, so the title is
    // taken only where the source can edit that field on tracks.
    if (owner && owner->editableFields(kz::ItemKind::track).contains(F::artist)) return {F::title};
    return {};
  }
  return owner ? owner->editableFields(kind) : std::set<F>{};
}

std::set<kz::MetadataField> CombinedWrites::editableFieldsFor(const std::string& id, kz::ItemKind kind) const {
  auto tag = ids::tagOf(id);
  // With a tag store and a connected source, fields the source cannot take are kept locally, so
  // the full list applies. Opened items and ids without a tag get only what their source takes.
  if (core_->tagStore && tag && *tag != ids::kOpened && core_->router.byTag(*tag)) {
    const auto& all = keepableFields(kind);
    return {all.begin(), all.end()};
  }
  return sourceTakes(id, kind);
}

bool CombinedWrites::keepsPicture(const std::string& id, kz::ItemKind kind) const {
  if (kind != kz::ItemKind::artist || !core_->artistPhotos) return false;
  // Pictures are kept per source: an artist of no connected source has nowhere to keep one.
  auto owner = core_->router.ownerOf(id);
  if (!owner) return false;
  // A made-up artist's picture is kept here in every case; another artist's only if its source
  // cannot set artist artwork itself.
  return ids::isMadeUpArtist(id) || !owner->canSetArtwork(kz::ItemKind::artist);
}

base::Task<> CombinedWrites::updateMetadata(kz::MetadataEdit edit) {
  // One made-up id is enough to send the whole edit to keepOnMadeUp, which works through the ids
  // one at a time.
  if (edit.kind == kz::ItemKind::artist &&
      std::any_of(edit.ids.begin(), edit.ids.end(), [](const std::string& id) { return ids::isMadeUpArtist(id); })) {
    co_await keepOnMadeUp(std::move(edit));
    co_return;
  }
  if (edit.ids.empty()) co_return;
  // The first id picks the source for the whole edit, so the ids must all belong to one source.
  auto route = core_->router.route(edit.ids.front());
  const auto raw = ids::untagged(edit.ids);
  const auto rawLibrary = ids::untag(edit.libraryId);
  // Nothing can be kept for these items, so the source gets every change unsplit, and no album
  // follows.
  if (!core_->tagStore || route.tag == ids::kOpened) {
    co_await route.owner->updateMetadata(
        kz::MetadataEdit{edit.kind, raw, rawLibrary, std::move(edit.changes), std::move(edit.genresBefore)});
    co_return;
  }
  // For example, if the source can edit title and year, an edit of title, year and bpm puts the
  // first two in toSource and bpm in toKeep.
  const auto stored = route.owner->editableFields(edit.kind);
  kz::MetadataChanges toSource, toKeep;
  for (const auto& [field, value] : edit.changes) {
    if (stored.contains(field)) {
      toSource.insert_or_assign(field, value);
    } else {
      toKeep.insert_or_assign(field, value);
    }
  }
  // This has to be read before anything is written. Afterwards the tracks would already show the
  // new names, followsOf would skip them as unchanged, and no album would follow.
  auto follows = co_await followsOf(edit);
  std::map<std::string, Identity> identities;
  std::vector<std::string> albumIds;
  // Kept values for tracks are stored with the file and title key as well as the raw id. The same
  // read collects the album ids, which the album-artist step at the end needs.
  if (!toKeep.empty() && edit.kind == kz::ItemKind::track) {
    try {
      for (const auto& track : co_await route.owner->tracksById(raw)) {
        identities[track->id] = Identity{track->file, ids::keyOf(track->title)};
        if (track->albumId && std::find(albumIds.begin(), albumIds.end(), *track->albumId) == albumIds.end())
          albumIds.push_back(*track->albumId);
      }
    } catch (...) {
      base::log("what the kept tags would find the items by could not be read: {}",
                base::describe(std::current_exception()));
      // A half-read list is thrown away. The edit goes on: the values are still kept, only without
      // identities, and no album is checked afterwards.
      identities.clear();
      albumIds.clear();
    }
  }
  std::set<F> sent;
  if (!toSource.empty()) {
    bool credits = false;
    for (const auto& [field, value] : toSource) {
      sent.insert(field);
      credits = credits || isCredit(field);
    }
    // The source comes before the store: if it throws, the coroutine ends here and the kept values
    // are untouched.
    co_await route.owner->updateMetadata(kz::MetadataEdit{edit.kind, raw, rawLibrary, toSource, edit.genresBefore});
    core_->markDirty(route.tag, edit.kind, raw);
    if (ids::isServerTag(route.tag) && credits && onServerChanged) onServerChanged(route.owner);
  }
  // The sent fields go where moveArtist passes the fields to drop, so that an older kept value
  // does not go on covering what the source now holds.
  if (!sent.empty() || !toKeep.empty())
    co_await core_->tagStore->updateInSlices(route.owner->sourceId(), edit.kind, sent, identities, raw, toKeep);
  co_await follow(std::move(follows), edit.ids);
  if (edit.kind == kz::ItemKind::track)
    if (const auto* albumArtist = toKeep.get(F::albumArtist)) {
      std::vector<std::string> tagged;
      tagged.reserve(albumIds.size());
      // These album ids were read straight from the source and are raw, so they need the tag
      // before the combined backend can route them.
      for (const auto& id : albumIds) tagged.push_back(ids::tag(route.tag, id));
      co_await keepAlbumArtistOnAlbums(std::move(tagged), namesIn(*albumArtist));
    }
}

// Finds albums that should take over a new list of several artists. Say tracks by "A" get {A, B}:
// an album whose artist line is also "A" is returned with {A, B} and its tracks, while one
// credited to "Various" is left out because its line differs. A change to fewer than two names
// returns nothing.
base::Task<std::vector<CombinedWrites::Follow>> CombinedWrites::followsOf(kz::MetadataEdit edit) {
  std::vector<Follow> out;
  const auto* change = edit.changes.get(F::artist);
  auto combined = combined_.lock();
  if (edit.kind != kz::ItemKind::track || !change || !combined) co_return out;
  const auto names = namesIn(*change);
  if (names.size() < 2) co_return out;
  try {
    std::vector<std::pair<std::string, std::string>> albums;
    for (const auto& track : co_await combined->tracksById(edit.ids)) {
      if (!track->albumId || sameNames(namesOfRefs(track.credits()), names)) continue;
      // Each album is listed once, with the artist line of the first changed track met on it.
      if (std::none_of(albums.begin(), albums.end(), [&](const auto& a) { return a.first == *track->albumId; }))
        albums.emplace_back(*track->albumId, track->artistName);
    }
    for (const auto& [albumId, line] : albums) {
      auto album = co_await combined->album(albumId);
      if (!album || !ids::sameName((*album)->artistName, line)) continue;
      if (sameNames(namesOfRefs(album->credits()), names)) continue;
      out.push_back(Follow{*album, names, co_await combined->tracksForAlbum(albumId)});
    }
  } catch (...) {
    base::log("the albums to follow a change of artists could not be read: {}",
              base::describe(std::current_exception()));
    // Following is an extra: a failed read gives up all of it, including albums already found, and
    // the edit itself still goes ahead.
    out.clear();
  }
  co_return out;
}

base::Task<> CombinedWrites::follow(std::vector<Follow> follows, std::vector<std::string> editedIds) {
  auto combined = combined_.lock();
  if (!combined) co_return;
  for (const auto& each : follows) {
    // The track lists were read before the edit, so an edited track counts by its id and the
    // others by their old credits. If two of three tracks were edited and the third is still
    // credited to "A" alone, the album stays as it is.
    const bool all = std::all_of(each.tracks.begin(), each.tracks.end(), [&](const kz::Track& track) {
      return std::find(editedIds.begin(), editedIds.end(), track->id) != editedIds.end() ||
             sameNames(namesOfRefs(track.credits()), each.names);
    });
    if (!all) continue;
    kz::MetadataChanges changes;
    changes.insert_or_assign(F::albumArtist, each.names);
    try {
      // This edit is of kind album, for which followsOf returns nothing, so one that comes back
      // through updateMetadata sets off no further round. A failure is logged and the next album
      // is still tried.
      co_await combined->updateMetadata(
          kz::MetadataEdit{kz::ItemKind::album, {each.album->id}, each.album->library.id, changes, {}});
    } catch (...) {
      base::log("the album {} could not follow its tracks to {}: {}", each.album->id,
                base::text::join(each.names, "; "), base::describe(std::current_exception()));
    }
  }
}

// Unlike follow, this reads the tracks afresh, so it has to run after the store has taken the new
// names; before that, the tracks would still show the old ones and fail the comparison.
base::Task<> CombinedWrites::keepAlbumArtistOnAlbums(std::vector<std::string> albumIds,
                                                     std::vector<std::string> names) {
  auto combined = combined_.lock();
  if (!combined || names.empty()) co_return;
  for (const auto& albumId : albumIds) {
    try {
      auto tracks = co_await combined->tracksForAlbum(albumId);
      // The empty check matters because all_of is true for an empty list, which would otherwise
      // let an album without tracks be changed.
      if (tracks.empty() || !std::all_of(tracks.begin(), tracks.end(), [&](const kz::Track& track) {
            return sameNames(albumArtistNames(track), names);
          }))
        continue;
      auto album = co_await combined->album(albumId);
      if (!album || sameNames(namesOfRefs(album->credits()), names)) continue;
      kz::MetadataChanges changes;
      changes.insert_or_assign(F::albumArtist, names);
      co_await combined->updateMetadata(
          kz::MetadataEdit{kz::ItemKind::album, {albumId}, (*album)->library.id, changes, {}});
    } catch (...) {
      base::log("the album {} could not follow its tracks to {}: {}", albumId, base::text::join(names, "; "),
                base::describe(std::current_exception()));
    }
  }
}

// For each id, a new name is first written into the credits of the artist's tracks. Where that
// changes nothing, the edit is kept in the store under the old id, title included.
base::Task<> CombinedWrites::keepOnMadeUp(kz::MetadataEdit edit) {
  for (const auto& id : edit.ids) {
    auto tag = ids::tagOf(id);
    auto owner = tag ? core_->router.byTag(*tag) : nullptr;
    // Checked for each id in turn, so when this throws, the ids before it have already been
    // handled.
    if (!core_->tagStore || !owner || *tag == ids::kOpened)
      throw NoSourceError("Nothing can keep what is typed for " + id);
    const auto* titleChange = edit.changes.get(F::title);
    const auto* titleText = titleChange ? std::get_if<std::string>(titleChange) : nullptr;
    const std::string newName = titleText ? std::string(base::text::trim(*titleText)) : std::string();
    if (!newName.empty() && owner->editableFields(kz::ItemKind::track).contains(F::artist)) {
      // An artist that already has the new name is looked for before the credits change, so the
      // answer reflects the library as it stood. It becomes the target in moveArtist; a failed
      // search is logged and counts as none found.
      std::optional<kz::Artist> found;
      auto combined = combined_.lock();
      if (auto parts = ids::madeUpParts(id); parts && combined) {
        const auto libraryId = ids::tag(*tag, parts->libraryId);
        auto named = core_->libraryNames.find(libraryId);
        try {
          found = co_await combined->artistNamed(
              newName, kz::Library{libraryId, named != core_->libraryNames.end() ? named->second : ""});
        } catch (...) {
          base::log("the artist called {} could not be looked for: {}", newName,
                    base::describe(std::current_exception()));
        }
        // Finding the same artist again is no merge, so it is dropped; otherwise onArtistMoved
        // would be told that the artist joined another.
        if (found && (*found)->id == id) found.reset();
      }
      if (co_await renameCredits(id, newName)) {
        // The new name now stands in the tracks, so the title is not stored as well. The changes
        // are copied because the edit is needed again for the next id.
        auto rest = kz::MetadataChanges(edit.changes);
        rest.erase(F::title);
        co_await moveArtist(id, newName, std::move(rest), found);
        continue;
      }
    }
    co_await core_->tagStore->updateInSlices(owner->sourceId(), kz::ItemKind::artist, {}, {}, {ids::untag(id)},
                                             edit.changes);
    const auto* title = edit.changes.get(F::title);
    const auto* text = title ? std::get_if<std::string>(title) : nullptr;
    // The id stays the same here, so it is passed as both old and new; only the name differs.
    if (text && !base::text::trim(*text).empty() && core_->onArtistMoved)
      core_->onArtistMoved(id, id, std::string(base::text::trim(*text)), false);
  }
}

// Returns true only if at least one track's credits were rewritten. False tells keepOnMadeUp to
// store the name instead: the backend is gone, the present name is unknown, the new name has the
// same key, or no track credits the artist.
base::Task<bool> CombinedWrites::renameCredits(std::string id, std::string newName) {
  auto combined = combined_.lock();
  if (!combined) co_return false;
  // The name the tracks credit now: the one the library saw, else the one the server's index knows.
  std::optional<std::string> present;
  if (auto seen = core_->artistsSeen.find(id); seen != core_->artistsSeen.end()) present = seen->second.name;
  if (!present)
    if (auto who = co_await indexedFor(core_, indexes_, id)) present = who->artist.name;
  if (!present || ids::keyOf(*present) == ids::keyOf(newName)) co_return false;
  // A name given earlier may stand in the tracks' credits too.
  std::optional<std::string> alias;
  if (auto given = core_->aliases().find(id); given != core_->aliases().end()) alias = given->second;
  // Tracks are grouped by library and resulting credit list, so each group needs one edit.
  // Renaming A to C on tracks credited {A}, {A, B} and {A} gives two groups when C takes A's
  // place: {C} with two tracks and {C, B} with one.
  std::vector<std::pair<std::pair<std::string, std::vector<std::string>>, std::vector<std::string>>> groups;
  for (const auto& track : co_await combined->tracksForArtist(id)) {
    const auto names = namesOfRefs(track.credits());
    auto replaced = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
      return ids::sameName(n, *present) || (alias && ids::sameName(n, *alias));
    });
    if (replaced == names.end()) continue;
    auto list = kz::creditsWith(names, *replaced, {newName});
    std::pair<std::string, std::vector<std::string>> key{track->library.id, list};
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    // insert may move the vector's storage, so the iterator it returns has to replace the old one
    // before the push below.
    if (group == groups.end()) group = groups.insert(groups.end(), {key, {}});
    group->second.push_back(track->id);
  }
  // Writing starts only after every track has been read, so the edits cannot change the list while
  // it is being gone through.
  for (const auto& [key, trackIds] : groups) {
    kz::MetadataChanges changes;
    changes.insert_or_assign(F::artist, key.second);
    co_await combined->updateMetadata(kz::MetadataEdit{kz::ItemKind::track, trackIds, key.first, changes, {}});
  }
  co_return !groups.empty();
}

base::Task<> CombinedWrites::moveArtist(std::string id, std::string newName, kz::MetadataChanges changes,
                                        std::optional<kz::Artist> found) {
  auto parts = ids::madeUpParts(id);
  auto tag = ids::tagOf(id);
  auto owner = tag ? core_->router.byTag(*tag) : nullptr;
  if (!parts || !owner || !core_->tagStore) co_return;
  const auto sourceId = owner->sourceId();
  // An artist found under the new name is joined; otherwise the target is the made-up id for that
  // name in the same library.
  const auto target = found ? (*found)->id : ids::madeUpArtistId(ids::tag(*tag, parts->libraryId), newName);
  // The return matters: further down, the values kept under the old id are dropped, which with
  // equal ids would delete what was just written.
  if (target == id) {
    co_await core_->tagStore->updateInSlices(sourceId, kz::ItemKind::artist, {}, {}, {ids::untag(id)}, changes);
    co_return;
  }
  // Both records are read before the first write, so the choice below compares the two artists as
  // they were.
  auto before = core_->tagStore->kept(sourceId, kz::ItemKind::artist, ids::untag(id));
  auto theirs = core_->tagStore->kept(sourceId, kz::ItemKind::artist, ids::untag(target));
  kz::MetadataChanges carried;
  // The target's own values win: if the old id has a summary and a rating and the target has a
  // summary, only the rating is carried. The old title is not in the list, since the artist now
  // has a new name.
  for (auto field : {F::sortTitle, F::summary, F::rating})
    if (before && before->has(field) && !(theirs && theirs->has(field)))
      carried.insert_or_assign(field, *before->values.get(field));
  // Added after the carried values so that what was typed in this edit overrides them.
  for (const auto& [field, value] : changes) carried.insert_or_assign(field, value);
  // The target is written before the old record is emptied, so a failure in between leaves the
  // values in two places rather than in none.
  if (!carried.empty())
    co_await core_->tagStore->updateInSlices(sourceId, kz::ItemKind::artist, {}, {}, {ids::untag(target)}, carried);
  if (before) {
    std::set<F> drop;
    for (const auto& [field, value] : before->values) drop.insert(field);
    co_await core_->tagStore->updateInSlices(sourceId, kz::ItemKind::artist, drop, {}, {ids::untag(id)}, {});
  }
  if (core_->artistPhotos) {
    // A picture that cannot be moved is only logged, because the values have already moved and
    // onArtistMoved still has to be called.
    try {
      co_await core_->artistPhotos->move(sourceId, ids::untag(id), ids::untag(target));
    } catch (...) {
      base::log("the picture of {} could not follow it to {}: {}", id, target,
                base::describe(std::current_exception()));
    }
  }
  if (core_->onArtistMoved) core_->onArtistMoved(id, target, newName, found.has_value());
}

base::Task<> CombinedWrites::updateArtwork(kz::ArtworkEdit edit) {
  const bool keep =
      std::any_of(edit.ids.begin(), edit.ids.end(), [&](const std::string& id) { return keepsPicture(id, edit.kind); });
  // One id whose picture is kept here sends the whole edit to the picture store. keepsPicture is
  // true only if artistPhotos is set, so it is used below without another check.
  if (keep) {
    for (const auto& id : edit.ids) {
      auto owner = core_->router.ownerOf(id);
      if (!owner) continue;
      // An edit without an image means removal.
      if (edit.image) {
        co_await core_->artistPhotos->set(owner->sourceId(), ids::untag(id), *edit.image);
      } else {
        co_await core_->artistPhotos->remove(owner->sourceId(), ids::untag(id));
      }
    }
    co_return;
  }
  if (edit.ids.empty()) co_return;
  auto route = core_->router.route(edit.ids.front());
  const auto raw = ids::untagged(edit.ids);
  // The error is held back so that markDirty runs either way: the source may have changed some of
  // the items before it failed.
  std::exception_ptr failure;
  try {
    co_await route.owner->updateArtwork(kz::ArtworkEdit{edit.kind, raw, ids::untag(edit.libraryId), edit.image});
  } catch (...) {
    failure = std::current_exception();
  }
  core_->markDirty(route.tag, edit.kind, raw);
  if (failure) std::rethrow_exception(failure);
}

base::Task<> CombinedWrites::updateBackground(kz::ArtworkEdit edit) {
  // front() needs at least one id, so an empty edit ends here.
  if (edit.ids.empty()) co_return;
  auto route = core_->router.route(edit.ids.front());
  co_await route.owner->updateBackground(
      kz::ArtworkEdit{edit.kind, ids::untagged(edit.ids), ids::untag(edit.libraryId), edit.image});
}

base::Task<double> CombinedWrites::setRating(std::string id, double rating) {
  if (!ids::isMadeUpArtist(id)) {
    auto route = core_->router.route(id);
    co_return co_await route.owner->setRating(route.raw, rating);
  }
  auto owner = core_->router.ownerOf(id);
  // An empty source id is treated like a missing source, as there would be no key to store the
  // rating under.
  const auto sourceId = owner ? owner->sourceId() : std::string();
  if (!core_->tagStore || sourceId.empty()) throw NoSourceError("Nothing can keep a rating for " + id);
  kz::MetadataChanges keep;
  std::set<F> drop;
  // A rating of 4 is kept as 4, while 0 or less drops the stored one. The value passed in is
  // returned, whereas for other items the source's answer is.
  if (rating > 0) {
    keep.insert_or_assign(F::rating, rating);
  } else {
    drop.insert(F::rating);
  }
  co_await core_->tagStore->updateInSlices(sourceId, kz::ItemKind::artist, drop, {}, {ids::untag(id)}, keep);
  co_return rating;
}

base::Task<kz::AlbumMerge> CombinedWrites::mergeAlbums(std::string albumId, std::vector<std::string> otherIds) {
  auto route = core_->router.route(albumId);
  std::vector<std::string> otherTags;
  bool mixed = false;
  for (const auto& id : otherIds) {
    auto tag = ids::tagOf(id);
    // An id without a tag also makes the merge mixed, but it has no tag to add to the names in the
    // message.
    if (tag != route.tag) mixed = true;
    if (tag && *tag != route.tag && std::find(otherTags.begin(), otherTags.end(), *tag) == otherTags.end())
      otherTags.push_back(*tag);
  }
  if (mixed) {
    std::vector<std::string> tags = {route.tag};
    tags.insert(tags.end(), otherTags.begin(), otherTags.end());
    throw MixedSourcesError("Albums merge in one place: these come from " + namesOf(core_->router, tags) + ".");
  }
  auto merge = co_await route.owner->mergeAlbums(route.raw, ids::untagged(otherIds));
  // The source may answer with a different album id than the one asked for, so the tag goes on the
  // returned one.
  merge.albumId = ids::tag(route.tag, merge.albumId);
  co_return merge;
}

// Drops the kept values of these fields so that the source's own show again; the changes passed to
// the store are empty.
base::Task<> CombinedWrites::useSource(kz::ItemKind kind, std::vector<std::string> ids,
                                       std::set<kz::MetadataField> fields) {
  if (!core_->tagStore) co_return;
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const auto& id : ids) {
    // The parameter ids does not hide the namespace: a name before :: is looked up among
    // namespaces and types only.
    auto tag = ids::tagOf(id);
    if (!tag || *tag == ids::kOpened) continue;
    auto owner = core_->router.byTag(*tag);
    if (!owner) continue;
    const auto sourceId = owner->sourceId();
    // Ids of one source are collected so that the store is called once for each source; opened,
    // untagged and unconnected ids have been skipped by now.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == sourceId; });
    if (group == groups.end()) group = groups.insert(groups.end(), {sourceId, {}});
    group->second.push_back(ids::untag(id));
  }
  for (auto& [sourceId, raw] : groups) co_await core_->tagStore->updateInSlices(sourceId, kind, fields, {}, raw, {});
}

}  // namespace core
