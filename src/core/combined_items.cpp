/*
 * Makes one source's tracks, albums, artists and playlists combined. Tracks, albums and artists
 * run through `layTrack`, `layAlbum` or `layArtist`, which map the ids and lay kept values over
 * the source's fields; splits and aliases are applied to tracks and albums there. `trackOf`,
 * `albumOf` and `artistOf` look kept values up in the live core, while a `Laying` holds a
 * snapshot, so that the same steps can run on a worker. Kept values are found by the source's raw
 * id, so the lookup comes before the mapping. The artist functions also write to
 * `core.artistsSeen`.
 */
#include "core/combined_items.hpp"

#include "base/text.hpp"
#include "core/combined_ids.hpp"
#include "core/made_up_artists.hpp"
#include "kz_core/local/local_db.hpp"
#include "kz_core/names.hpp"

namespace core {
namespace {

using F = kz::MetadataField;

// An absent id stays absent and never reaches `mapId`; tagging it would make an id that names
// nothing. With the tag "s1", "42" becomes "s1~42" and none stays none.
std::optional<std::string> mapped(const std::optional<std::string>& id, const MapId& mapId) {
  return id ? std::optional(mapId(*id)) : std::nullopt;
}

void mapRefs(std::vector<kz::ArtistRef>& refs, const MapId& mapId) {
  for (auto& ref : refs) ref.id = mapped(ref.id, mapId);
}

/// The whole-number field kept for the item, replacing the source's even when it reads as none.
template <class T>
void layWhole(T& field, const Kept& kept, F name) {
  if (kept.has(name)) field = kept.whole(name);
}

}  // namespace

MapId taggerOf(const std::string& tag) {
  // The tag is captured by value because the function outlives the argument: a `Laying` stores it
  // and uses it later on workers.
  return [tag](const std::string& id) { return ids::tag(tag, id); };
}

kz::Library libraryOf(const CombinedCore& core, const kz::Library& library, const MapId& mapId) {
  // The user's names for libraries are looked up by the mapped id, so the mapping has to come
  // first.
  auto id = mapId(library.id);
  auto named = core.libraryNames.find(id);
  return {id, named != core.libraryNames.end() ? named->second : library.name};
}

/// Lays the track's own and its album's kept values over its fields.
static void layKeptTrack(kz::TrackData& d, const std::string& sourceTitle, const std::optional<Kept>& own,
                         const std::optional<Kept>& album) {
  // The order of the blocks matters: the album-artist block may fall back on the artist line set
  // here, and the sort title further down depends on the title set here.
  if (own) {
    if (auto title = own->nonBlank(F::title)) d.title = *title;
    if (auto names = own->names(F::artist); !names.empty()) {
      auto refs = d.artists;
      if (refs.empty()) {
        // `artistId` goes with the album artist (it is replaced from the album artists below), so
        // the track's artist gets it only when both lines agree. For a track by "A" on an album by
        // "B", the reference made for "A" has no id, as otherwise it would lead to "B".
        const bool sameAsAlbum = !d.albumArtist || *d.albumArtist == d.artistName;
        refs = {{d.artistName, sameAsAlbum ? d.artistId : std::nullopt}};
      }
      auto named = namedRefs(names, d.artistName, refs);
      d.artistName = named.line;
      d.artists = named.refs;
    }
  }
  std::optional<std::vector<std::string>> albumArtists;
  // The track's own album artists win over those kept for its album, even when the track's list is
  // empty. An empty list changes nothing below, so the source's album artists then stand.
  if (own && own->has(F::albumArtist)) {
    albumArtists = own->names(F::albumArtist);
  } else if (album && album->has(F::albumArtist)) {
    albumArtists = album->names(F::albumArtist);
  }
  if (albumArtists && !albumArtists->empty()) {
    // Without an album artist from the source, the track's artist line stands in for it, and by
    // now that is the kept line if there was one.
    const std::string line = d.albumArtist.value_or(d.artistName);
    auto refs = d.albumArtists.empty() ? std::vector<kz::ArtistRef>{{line, d.artistId}} : d.albumArtists;
    auto named = namedRefs(*albumArtists, line, refs);
    d.albumArtist = named.line;
    d.albumArtists = named.refs;
    d.artistId = named.id;
  }
  std::optional<std::string> albumTitle;
  // As with the album artists, a title kept on the track hides the one kept for the album even
  // when it is empty, and an empty one leaves the source's album title in place.
  if (own && own->has(F::album)) {
    albumTitle = own->text(F::album);
  } else if (album) {
    albumTitle = album->nonBlank(F::title);
  }
  if (albumTitle && !albumTitle->empty()) d.albumTitle = *albumTitle;
  if (own) {
    std::optional<std::vector<std::string>> composers;
    // A kept narrator is credited as composer, but only when no composer is kept; a composer field
    // kept as empty still wins over the narrator.
    if (own->has(F::composer)) {
      composers = own->names(F::composer);
    } else if (own->has(F::narrator)) {
      composers = kz::splitNames({own->text(F::narrator).value_or("")});
    }
    if (composers) d.contributors = withRole(d.contributors, kz::CreditRole::composer, *composers);
    if (own->has(F::conductor))
      d.contributors = withRole(d.contributors, kz::CreditRole::conductor, own->names(F::conductor));
    if (own->has(F::lyricist))
      d.contributors = withRole(d.contributors, kz::CreditRole::lyricist, own->names(F::lyricist));
  }
  // When a kept title replaced the source's, the source's sort title no longer fits it. A source
  // title "The End" sorted as "End, The" and kept as "Finale" is sorted as "Finale", unless a sort
  // title is kept as well.
  if (own && own->has(F::sortTitle)) {
    d.sortTitle = own->nonBlank(F::sortTitle).value_or(d.title);
  } else if (d.title != sourceTitle) {
    d.sortTitle = d.title;
  }
  if (own) {
    layWhole(d.index, *own, F::trackNumber);
    layWhole(d.discNumber, *own, F::discNumber);
    layWhole(d.year, *own, F::year);
    // From here on `has` alone decides: a field kept as blank clears the source's value, while a
    // field that is not kept leaves it.
    if (own->has(F::genres)) d.genres = own->names(F::genres);
    if (own->has(F::grouping)) d.grouping = own->nonBlank(F::grouping);
    if (own->has(F::series)) d.series = own->text(F::series);
    if (own->has(F::seriesPart)) d.seriesPart = own->real(F::seriesPart);
    if (own->has(F::discSubtitle)) d.discSubtitle = own->nonBlank(F::discSubtitle);
    if (own->has(F::moods)) d.moods = own->names(F::moods);
    if (own->has(F::comment)) d.comment = own->nonBlank(F::comment);
    layWhole(d.bpm, *own, F::bpm);
  }
  // An original year kept for the album reaches each of its tracks that keeps none of its own,
  // also when the album's is kept as none.
  if (own && own->has(F::originalYear)) {
    d.originalYear = own->whole(F::originalYear);
  } else if (album && album->has(F::originalYear)) {
    d.originalYear = album->whole(F::originalYear);
  }
}

/// The artists' names as the user's aliases show them.
static void showAliases(const CombinedCore& core, kz::TrackData& d) {
  // Both lists add to the same pairs, so a name replaced in either one is also replaced in the two
  // written lines.
  std::vector<std::pair<std::string, std::string>> replaced;
  d.artists = shownAs(core, d.artists, d.library.id, replaced);
  d.albumArtists = shownAs(core, d.albumArtists, d.library.id, replaced);
  if (!replaced.empty()) {
    d.artistName = lineShown(d.artistName, replaced);
    if (d.albumArtist) d.albumArtist = lineShown(*d.albumArtist, replaced);
  }
}

// The steps depend on their order. Splits and aliases are given the combined library id, so ids
// are mapped first. Kept names come after the splits, which therefore work on the source's names
// only, and aliases come after the kept names, so that these are shown under their aliases too.
kz::Track layTrack(const CombinedCore& core, kz::Track track, const MapId& mapId, const std::optional<Kept>& own,
                   const std::optional<Kept>& album, kz::TextPool* pool) {
  return std::move(track).copyWith([&](kz::TrackData& d) {
    // Only kept values compare against the source's title, so most tracks need no copy of it.
    const std::string sourceTitle = own || album ? d.title : std::string();
    d.id = mapId(d.id);
    d.albumId = mapped(d.albumId, mapId);
    d.artistId = mapped(d.artistId, mapId);
    d.thumb = mapped(d.thumb, mapId);
    d.library = libraryOf(core, d.library, mapId);
    mapRefs(d.artists, mapId);
    mapRefs(d.albumArtists, mapId);
    for (auto& credit : d.contributors) credit.id = mapped(credit.id, mapId);

    // A reference into the track's data, valid because the library has been replaced above and is
    // not assigned again.
    const auto& libraryId = d.library.id;
    // Without splits or aliases the names stand as they are: skipping them spares a library's worth of copies.
    if (!core.splits.empty()) {
      d.albumArtists = albumArtistsApart(core, d.albumArtists, d.artistId, libraryId);
      d.artists = trackArtistsApart(core, d.artists, d.artistId, d.artistName, libraryId);
      d.contributors = creditsApart(core, d.contributors, libraryId);
    }

    if (own || album) layKeptTrack(d, sourceTitle, own, album);
    if (!core.aliases().empty()) showAliases(core, d);
    // Pooling comes last because the steps above may still assign new strings to these fields.
    if (pool) {
      for (auto* text : {&d.artistId, &d.albumId, &d.albumArtist, &d.thumb, &d.codec, &d.work, &d.grouping, &d.series})
        *text = pool->shared(*text);
    }
  });
}

kz::Album layAlbum(const CombinedCore& core, kz::Album album, const MapId& mapId, const std::optional<Kept>& kept) {
  return std::move(album).copyWith([&](kz::AlbumData& d) {
    const std::string sourceTitle = d.title;
    if (kept)
      if (auto title = kept->nonBlank(F::title)) d.title = *title;
    d.id = mapId(d.id);
    d.artistId = mapped(d.artistId, mapId);
    d.thumb = mapped(d.thumb, mapId);
    d.library = libraryOf(core, d.library, mapId);
    mapRefs(d.artists, mapId);
    if (!core.splits.empty()) d.artists = albumArtistsApart(core, d.artists, d.artistId, d.library.id);
    std::vector<std::pair<std::string, std::string>> replaced;
    // Called from both ways out of this function, since aliases apply whether or not the album has
    // kept values.
    auto showNames = [&] {
      if (core.aliases().empty()) return;
      d.artists = shownAs(core, d.artists, d.library.id, replaced);
      if (!replaced.empty()) d.artistName = lineShown(d.artistName, replaced);
    };
    if (!kept) {
      showNames();
      return;
    }
    // Without artist references, one is made from the artist line and id, so that `namedRefs` has
    // something to match the kept names against. The id, references and line are then replaced
    // together to keep them in agreement.
    if (auto names = kept->names(F::albumArtist); !names.empty()) {
      auto refs = d.artists.empty() ? std::vector<kz::ArtistRef>{{d.artistName, d.artistId}} : d.artists;
      auto named = namedRefs(names, d.artistName, refs);
      d.artistId = named.id;
      d.artists = named.refs;
      d.artistName = named.line;
    }
    // Aliases follow the kept names, so that a kept name is also shown under its alias.
    showNames();
    if (kept->has(F::sortTitle)) {
      d.sortTitle = kept->nonBlank(F::sortTitle).value_or(d.title);
    } else if (d.title != sourceTitle) {
      d.sortTitle = d.title;
    }
    if (kept->has(F::compilation)) d.compilation = kept->flag();
    layWhole(d.year, *kept, F::year);
    if (kept->has(F::genres)) d.genres = kept->names(F::genres);
    if (kept->has(F::summary)) d.summary = kept->text(F::summary);
    if (kept->has(F::narrator)) d.narrator = kept->text(F::narrator);
    if (kept->has(F::series)) d.series = kept->text(F::series);
    if (kept->has(F::seriesPart)) d.seriesPart = kept->real(F::seriesPart);
    if (kept->has(F::releaseType)) d.releaseType = kept->nonBlank(F::releaseType);
    layWhole(d.originalYear, *kept, F::originalYear);
    if (kept->has(F::label)) d.label = kept->nonBlank(F::label);
  });
}

kz::Artist layArtist(const CombinedCore& core, const kz::Artist& artist, const MapId& mapId,
                     const std::optional<Kept>& kept) {
  return artist.copyWith([&](kz::ArtistData& d) {
    const std::string sourceName = d.name;
    d.id = mapId(d.id);
    // An artist's kept name is stored under the title field.
    if (kept)
      if (auto name = kept->nonBlank(F::title)) d.name = *name;
    // The last argument says whether a kept name replaced the source's, so `d.name` must already
    // be the final one.
    d.sortName = sortOf(kept, d.sortName, d.name, d.name != sourceName);
    // A source that gives no sort name of its own files the artist as the folders do, without a leading "The",
    // so that one name sorts in one place whichever source holds it.
    if (d.sortName.empty() || d.sortName == d.name) d.sortName = kz::local::LocalDb::sortKey(d.name);
    d.library = libraryOf(core, d.library, mapId);
    d.thumb = mapped(d.thumb, mapId);
    d.background = mapped(d.background, mapId);
    // A rating kept as none replaces the source's rating too.
    if (kept && kept->has(F::rating)) d.rating = kept->real(F::rating);
    if (kept && kept->has(F::summary)) d.summary = kept->text(F::summary);
  });
}

kz::Track trackOf(const CombinedCore& core, const kz::Track& track, const std::string& tag) {
  std::optional<Kept> own, album;
  if (core.keeping()) {
    // Both lookups use the source's own ids, which `layTrack` replaces with tagged ones.
    own = core.kept(tag, kz::ItemKind::track, track->id);
    if (track->albumId) album = core.kept(tag, kz::ItemKind::album, *track->albumId);
  }
  // Values read from the source's files go under the kept ones: the layer changes the track first,
  // then `layTrack` lays the kept values over the result.
  auto layer = core.fileTags->layerOf(tag);
  return layTrack(core, layer ? layer->track(track) : track, taggerOf(tag), own, album);
}

std::shared_ptr<const Laying> Laying::of(const CombinedCore& core, const std::string& tag) {
  if (core.fileTags->layerOf(tag)) return nullptr;
  auto laying = std::make_shared<Laying>();
  // A copy, so that workers never read the live core while the UI thread changes it.
  laying->names_ = core.namesOnly();
  laying->tagger_ = taggerOf(tag);
  // Opened items get an empty source id, which skips the loading of kept values below.
  const auto sourceId = tag == ids::kOpened ? std::string() : core.sourceIdOf(tag);
  if (core.keeping() && !sourceId.empty()) {
    for (auto& [id, kept] : core.tagStore->itemsOf(sourceId, kz::ItemKind::track))
      laying->tracks_.emplace(std::move(id), std::move(kept));
    for (auto& [id, kept] : core.tagStore->itemsOf(sourceId, kz::ItemKind::album))
      laying->albums_.emplace(std::move(id), std::move(kept));
  }
  return laying;
}

kz::Track Laying::track(kz::Track track, kz::TextPool* pool) const {
  std::optional<Kept> own, album;
  // Looked up with `find`, which leaves the map unchanged: several workers may read the same maps
  // at once without a lock. The lookups also need the track before it is moved into `layTrack`.
  if (auto found = tracks_.find(track->id); found != tracks_.end()) own = found->second;
  if (track->albumId)
    if (auto found = albums_.find(*track->albumId); found != albums_.end()) album = found->second;
  return layTrack(*names_, std::move(track), tagger_, own, album, pool);
}

kz::Album Laying::album(kz::Album album) const {
  std::optional<Kept> kept;
  if (auto found = albums_.find(album->id); found != albums_.end()) kept = found->second;
  return layAlbum(*names_, std::move(album), tagger_, kept);
}

kz::Album albumOf(const CombinedCore& core, const kz::Album& album, const std::string& tag) {
  auto kept = core.keeping() ? core.kept(tag, kz::ItemKind::album, album->id) : std::nullopt;
  auto layer = core.fileTags->layerOf(tag);
  return layAlbum(core, layer ? layer->album(album) : album, taggerOf(tag), kept);
}

kz::Playlist playlistOf(const kz::Playlist& playlist, const std::string& tag) {
  return playlist.copyWith([&](kz::PlaylistData& d) {
    d.id = ids::tag(tag, d.id);
    if (d.thumb) d.thumb = ids::tag(tag, *d.thumb);
  });
}

namespace {

// The photo is found by the source id and the artist's raw id, and comes back as a tagged image
// id: the tag "s1" and the name "x.jpg" give "s1~@photo:x.jpg".
std::optional<std::string> photoOf(const CombinedCore& core, const std::string& tag, const std::string& rawId) {
  if (!core.artistPhotos) return std::nullopt;
  auto name = core.artistPhotos->nameOf(core.sourceIdOf(tag), rawId);
  if (!name) return std::nullopt;
  return ids::tag(tag, std::string(ids::kPhoto) + *name);
}

}  // namespace

kz::Artist artistOf(CombinedCore& core, const kz::Artist& artist, const std::string& tag) {
  auto kept = core.keeping() ? core.kept(tag, kz::ItemKind::artist, artist->id) : std::nullopt;
  auto made = layArtist(core, artist, taggerOf(tag), kept);
  // The kept name is remembered here rather than the source's, because `made` already has the kept
  // values. A photo set afterwards replaces the source's picture.
  core.artistsSeen[made->id] = {made->name, made->library.id};
  if (auto photo = photoOf(core, tag, artist->id)) made = made.copyWith([&](kz::ArtistData& d) { d.thumb = *photo; });
  return made;
}

// The library given must be a combined one, since the made-up id takes its tag from the library's
// id. The library "s1~5" and the name " Ann " give the id "s1~@split:5:ann" and the shown name
// "Ann".
kz::Artist madeArtist(CombinedCore& core, const std::string& name, const kz::Library& library) {
  const auto id = ids::madeUpArtistId(library.id, name);
  const auto tag = ids::tagOf(id).value_or("");
  const std::string trimmed(base::text::trim(name));
  core.artistsSeen[id] = {trimmed, library.id};
  auto artist = kz::Artist({.id = id,
                            .name = trimmed,
                            .sortName = trimmed,
                            .library = library,
                            .thumb = photoOf(core, tag, ids::untag(id))});
  auto kept = core.keeping() ? core.kept(tag, kz::ItemKind::artist, ids::untag(id)) : std::nullopt;
  // The id, library and photo already carry the tag, so the mapping leaves ids as they are; a
  // tagger would put a second tag before them.
  return layArtist(core, artist, [](const std::string& id) { return id; }, kept);
}

// Only ids are turned back. Titles, names and other values laid over the track stay as the
// combined library shows them.
kz::Track untagTrack(const CombinedCore& core, const kz::Track& track) {
  return track.copyWith([&](kz::TrackData& d) {
    auto untag = [](const std::string& id) { return ids::untag(id); };
    d.id = untag(d.id);
    d.albumId = mapped(d.albumId, untag);
    d.artistId = mapped(d.artistId, untag);
    d.thumb = mapped(d.thumb, untag);
    d.library.id = untag(d.library.id);
    mapRefs(d.artists, untag);
    mapRefs(d.albumArtists, untag);
    for (auto& credit : d.contributors) credit.id = mapped(credit.id, untag);
  });
}

}  // namespace core
