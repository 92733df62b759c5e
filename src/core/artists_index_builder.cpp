/*
 * Reads a source's artists, albums and tracks library by library and condenses them into an index
 * of who is credited where. Artists and albums come first, because filing a track needs its
 * album's artist and naming an entry needs the listed ids. Tracks then arrive in pages, and each
 * page adds to shared working tables, from which the last step makes sorted, final records. Long
 * loops pause when their time slice is used up, so the tables live behind a shared pointer that
 * every coroutine holds.
 */
#include "core/artists_index_builder.hpp"

#include <unordered_map>

#include "base/text.hpp"
#include "kz_core/credit.hpp"
#include "kz_core/slicer.hpp"

namespace core {
namespace {

/// One name on one album.
struct OnAlbum {
  std::set<std::string> roles;
  std::vector<std::string> tracks;
  // Guards `tracks` against repeats: a track that credits the name both as artist and as composer
  // adds two roles but one track id.
  std::set<std::string> seen;
};

/// Everything met under one library and name key.
struct Names {
  std::string library;
  std::string key;
  // Spellings under this key with the number of times each was met; the commonest becomes the
  // display name.
  std::map<std::string, int> forms;
  std::map<std::string, int> ids;
  std::vector<std::pair<std::string, OnAlbum>> albums;
  // Positions in `albums`, which itself keeps the order in which albums were first met.
  std::unordered_map<std::string, std::size_t> albumAt;

  // The current size is the position a new entry will get. The reference holds only until another
  // album is added, as the vector may then move its elements.
  OnAlbum& on(const std::string& albumId) {
    auto [at, added] = albumAt.try_emplace(albumId, albums.size());
    if (added) albums.emplace_back(albumId, OnAlbum{});
    return albums[at->second].second;
  }
};

/// The working tables of one build.
struct Found {
  std::string sourceId;
  std::optional<std::string> mark;
  std::optional<std::int64_t> fileRows;
  std::unordered_map<std::string, kz::Album> albums;
  // Ids of the artists the source itself lists, by library and name key.
  std::unordered_map<std::string, std::string> listedIds;
  std::vector<Names> names;
  std::unordered_map<std::string, std::size_t> nameAt;
  // For each album id, the track with the lowest id, from which an album is made if the source did
  // not list it.
  std::unordered_map<std::string, kz::Track> firstTracks;

  // As with `on`, the reference ends when the next new name is added.
  Names& namesOf(const std::string& library, const std::string& key) {
    auto [at, added] = nameAt.try_emplace(ArtistsIndex::pairKey(library, key), names.size());
    if (added) names.push_back(Names{.library = library, .key = key});
    return names[at->second];
  }

  // Records one name in one role. With `skipFiled`, the artist the album is filed under is passed
  // over: on an album of "Ann", a track by "Ann" and "Ben" gives only "Ben" the role "artist".
  // Contributors are not skipped, so "Ann" still gets "composer" there.
  void credit(const kz::Track& track, const std::string& albumId, const kz::ArtistRef& ref, const std::string& role,
              const std::optional<std::string>& filedId, const std::string& filedKey, bool skipFiled) {
    const std::string name(base::text::trim(ref.name));
    if (name.empty()) return;
    const auto key = base::text::toLower(name);
    // The id catches another spelling of the filed artist, the key a reference that carries no id.
    if (skipFiled && ((filedId && ref.id == filedId) || key == filedKey)) return;
    auto& entry = namesOf(track->library.id, key);
    ++entry.forms[name];
    // Ids that come with contributor roles are not counted, so a name met only in those roles has
    // an id only if the source lists the artist.
    if (ref.id && (role == "artist" || role == "albumArtist")) ++entry.ids[*ref.id];
    auto& on = entry.on(albumId);
    on.roles.insert(role);
    if (on.seen.insert(track->id).second) on.tracks.push_back(track->id);
  }

  void add(const kz::Track& track) {
    // Tracks without an album gather under the empty id.
    const std::string albumId = track->albumId.value_or("");
    const kz::Album* album = nullptr;
    if (track->albumId) {
      auto [first, added] = firstTracks.try_emplace(albumId, track);
      // Taking the lowest id makes the choice independent of the order in which pages arrive. Ids
      // compare as text, so "10" comes before "9".
      if (!added && base::text::compareUtf16(track->id, first->second->id) < 0) first->second = track;
      auto found = albums.find(albumId);
      if (found != albums.end()) album = &found->second;
    }
    // The album decides whom the track is filed under; only for an unlisted album, or none, do the
    // track's own fields, album artist before artist.
    std::optional<std::string> filedId;
    std::string filedName;
    if (album) {
      filedId = (*album)->artistId;
      filedName = (*album)->artistName;
    } else {
      filedId = track->artistId;
      filedName = track->albumArtist.value_or(track->artistName);
    }
    const auto filedKey = base::text::lowerTrimmed(filedName);
    for (const auto& ref : indexedArtistsOf(track)) credit(track, albumId, ref, "artist", filedId, filedKey, true);
    if (album)
      for (const auto& ref : album->credits()) credit(track, albumId, ref, "albumArtist", filedId, filedKey, true);
    // A name found both here and in the album's credits counts twice among the spellings, but its
    // role and track are stored once.
    for (const auto& ref : track->albumArtists) credit(track, albumId, ref, "albumArtist", filedId, filedKey, true);
    for (const auto& contributor : track->contributors)
      credit(track, albumId, {contributor.name, contributor.id}, std::string(kz::nameOf(contributor.role)), filedId,
             filedKey, false);
  }
};

base::Task<> addPage(std::shared_ptr<Found> found, kz::TrackList tracks, kz::Slicer slicer) {
  for (const auto& track : tracks) {
    // Pausing between tracks, never inside `add`, means no reference into the tables is held while
    // suspended.
    if (slicer.usedUp()) co_await slicer.pause();
    found->add(track);
  }
}

IndexedAlbum reduced(const kz::Album& album) {
  return IndexedAlbum{.id = album->id,
                      .title = album->title,
                      .sortTitle = album->sortTitle,
                      .artistName = album->artistName,
                      .artistId = album->artistId,
                      .artists = album->artists,
                      .compilation = album->compilation,
                      .library = album->library.id,
                      .thumb = album->thumb,
                      .year = album->year,
                      .releaseType = album->releaseType,
                      .trackCount = album->trackCount};
}

/// The items with the layer's values filling their gaps, in time slices.
template <class T>
base::Task<std::vector<T>> laidOver(std::shared_ptr<const FileTagLayer> layer, std::vector<T> items,
                                    kz::Slicer slicer) {
  for (auto& item : items) {
    if constexpr (std::is_same_v<T, kz::Album>) {
      item = layer->album(item);
    } else {
      item = layer->track(item);
    }
    if (slicer.usedUp()) co_await slicer.pause();
  }
  co_return items;
}

base::Task<ArtistsIndex> finish(std::shared_ptr<Found> found, kz::Slicer slicer) {
  std::vector<IndexedArtist> artists;
  artists.reserve(found->names.size());
  for (const auto& entry : found->names) {
    if (slicer.usedUp()) co_await slicer.pause();
    IndexedArtist artist{.library = entry.library, .key = entry.key, .name = mostCommon(entry.forms).value_or("")};
    auto listed = found->listedIds.find(ArtistsIndex::pairKey(entry.library, entry.key));
    // A listed id beats the ids met on tracks, however often those occur; with neither, the artist
    // has none.
    artist.id = listed != found->listedIds.end() ? std::optional(listed->second) : mostCommon(entry.ids);
    for (const auto& [albumId, on] : entry.albums) {
      auto tracks = on.tracks;
      // Sorted by id so that the order of pages leaves no trace, which matters because comparing
      // two credits compares their tracks in order.
      std::sort(tracks.begin(), tracks.end(), base::text::Utf16Less());
      artist.albums.emplace_back(albumId, AlbumCredit{on.roles, std::move(tracks)});
    }
    artists.push_back(std::move(artist));
  }
  std::vector<IndexedAlbum> albums;
  std::set<std::string> taken;
  for (const auto& artist : artists) {
    if (slicer.usedUp()) co_await slicer.pause();
    for (const auto& [albumId, credit] : artist.albums) {
      // Each album is taken at its first credit; the empty id is no album. An album on which no
      // name is credited does not enter the index.
      if (albumId.empty() || !taken.insert(albumId).second) continue;
      if (auto album = found->albums.find(albumId); album != found->albums.end()) {
        albums.push_back(reduced(album->second));
      } else if (auto track = found->firstTracks.find(albumId); track != found->firstTracks.end()) {
        albums.push_back(reduced(kz::Album::ofTrack(track->second)));
      }
    }
  }
  co_return ArtistsIndex(found->sourceId, found->mark, found->fileRows, std::move(artists), std::move(albums));
}

}  // namespace

// Equal counts go to the lower text in UTF-16 order, so "Blue Sky" and "blue sky", met twice each,
// give "Blue Sky". An empty map gives none.
std::optional<std::string> mostCommon(const std::map<std::string, int>& counts) {
  const std::pair<const std::string, int>* best = nullptr;
  for (const auto& entry : counts) {
    if (!best || entry.second > best->second ||
        (entry.second == best->second && base::text::compareUtf16(entry.first, best->first) < 0))
      best = &entry;
  }
  return best ? std::optional(best->first) : std::nullopt;
}

// A track's own artist list wins. Otherwise the artist text is split, and names from a split of
// two or more carry no id, as nothing tells which of them the track's id belongs to.
std::vector<kz::ArtistRef> indexedArtistsOf(const kz::Track& track) {
  if (!track->artists.empty()) return track->artists;
  auto names = kz::ArtistRef::split(track->artistName);
  if (names.size() <= 1) return track.credits();
  std::vector<kz::ArtistRef> out;
  out.reserve(names.size());
  for (auto& name : names) out.push_back({std::move(name), std::nullopt});
  return out;
}

base::Task<ArtistsIndex> buildArtistsIndex(std::shared_ptr<kz::MusicBackend> source,
                                           std::shared_ptr<const FileTagLayer> layer, std::optional<std::string> mark,
                                           IndexProgress progress, kz::TrackPage page) {
  std::vector<kz::LibraryFilter> filters;
  for (const auto& library : source->libraries()) filters.push_back(std::set<std::string>{library.id});
  // A source that names no libraries is read once, without a filter.
  if (filters.empty()) filters.push_back(std::nullopt);

  std::vector<kz::Artist> artists;
  std::vector<kz::Album> albums;
  for (const auto& filter : filters) {
    for (const auto& artist : co_await source->artists(filter)) artists.push_back(artist);
    for (const auto& album : co_await source->albums(filter)) albums.push_back(album);
  }
  kz::Slicer slicer;
  if (layer) albums = co_await laidOver(layer, std::move(albums), slicer);
  // The total serves only the progress display, so a failed count falls back to 0 instead of
  // ending the build.
  std::int64_t total = 0;
  for (const auto& album : albums) total += album->trackCount.value_or(0);
  if (total == 0) {
    try {
      total = co_await source->trackTotal(std::nullopt);
    } catch (...) {
      total = 0;
    }
  }
  if (progress) progress(0, total);

  auto found = std::make_shared<Found>();
  found->sourceId = source->sourceId();
  found->mark = mark;
  // An empty layer is recorded like no layer at all: without a row count.
  if (layer && layer->length() > 0) found->fileRows = std::int64_t(layer->length());
  for (const auto& album : albums) found->albums.insert_or_assign(album->id, album);
  // The first listed artist of a name keeps its id, whereas for albums above the last record of an
  // id wins.
  for (const auto& artist : artists)
    found->listedIds.try_emplace(ArtistsIndex::pairKey(artist->library.id, ArtistsIndex::keyOf(artist->name)),
                                 artist->id);

  auto done = std::make_shared<std::int64_t>(0);
  // The inner lambda captures nothing and takes everything as parameters, because a coroutine's
  // parameters are kept in its frame, while captures live in the closure, which may be gone when
  // the coroutine resumes.
  kz::TrackPage step = [found, slicer, done, total, progress, page, layer](kz::TrackList tracks) {
    return [](std::shared_ptr<Found> found, kz::Slicer slicer, std::shared_ptr<std::int64_t> done, std::int64_t total,
              IndexProgress progress, kz::TrackPage page, std::shared_ptr<const FileTagLayer> layer,
              kz::TrackList tracks) -> base::Task<> {
      *done += std::int64_t(tracks.size());
      // Albums without a track count make the total too low, so it grows along: a total of 22 with
      // 30 tracks read is reported as 30 of 30.
      if (progress) progress(*done, std::max(total, *done));
      // The page callback gets the tracks as the source gave them; the layer is laid over them
      // afterwards, for the index only.
      if (page) co_await page(tracks);
      if (layer) tracks = co_await laidOver(layer, tracks.toVector(), slicer);
      co_await addPage(found, tracks, slicer);
    }(found, slicer, done, total, progress, page, layer, std::move(tracks));
  };
  auto pages = kz::sideOf<kz::ReadsTrackPages>(source);
  for (const auto& filter : filters) {
    if (pages) {
      // Known only if the library has albums and each states its track count: 10 and 12 give 22,
      // while 10 and an unknown count give none, since a partial sum would mislead.
      std::optional<std::int64_t> expected;
      if (filter) {
        std::int64_t sum = 0;
        bool counted = false, all = true;
        for (const auto& album : albums) {
          if (album->library.id != *filter->begin()) continue;
          counted = true;
          if (!album->trackCount) all = false;
          sum += album->trackCount.value_or(0);
        }
        if (counted && all) expected = sum;
      }
      co_await pages->readTracks(filter, step, expected);
    } else {
      // A source that cannot read in pages delivers the whole library as one page through the same
      // step.
      co_await step(co_await source->tracks(filter));
    }
  }
  co_return co_await finish(found, slicer);
}

}  // namespace core
