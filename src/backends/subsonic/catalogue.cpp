/*
 * Answers the source's catalogue calls with requests to the server, often one per selected
 * library, and merges the mapped items into one list. Simple lists go through askEach and then
 * eachItem, which pair answers and libraries by position; full album lists are read in pages
 * through albumPage. To read tracks in bulk, readTracks tries the paged song search of songsOf and
 * turns to songsByAlbum where that falls short. On the way, several methods note the kind or
 * library of an id in itemKinds_ and itemLibraries_.
 */
#include <algorithm>

#include "backends/remote/format_error.hpp"
#include "backends/remote/join_all.hpp"
#include "backends/remote/loose.hpp"
#include "backends/remote/paging.hpp"
#include "backends/remote/stable_order.hpp"
#include "backends/remote/strict.hpp"
#include "backends/subsonic/album_walk.hpp"
#include "backends/subsonic/subsonic_backend.hpp"
#include "backends/subsonic/subsonic_errors.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "kz_core/slicer.hpp"

namespace backends::subsonic {
namespace {

using base::Json;
using remote::member;

constexpr std::size_t kAlbumPage = 500;
constexpr std::size_t kSearchPage = 500;
// Bounds the artist search of composersIn: 200 pages of 500 are at most 100000 artists per
// library.
constexpr int kComposerPages = 200;
// Bounds songsOf in the same way: 5000 full pages of 500 are 2.5 million songs per library.
constexpr int kSongPages = 5000;
constexpr std::size_t kFallbackReaders = 4;
constexpr std::size_t kByIdGroup = 4;

std::string lowerOf(const std::string& text) { return base::text::toLower(text); }

void sortAlbumsByTitle(std::vector<kz::Album>& albums) {
  std::sort(albums.begin(), albums.end(),
            [](const auto& a, const auto& b) { return lowerOf(a->sortTitle) < lowerOf(b->sortTitle); });
}

void sortArtistsByName(std::vector<kz::Artist>& artists) {
  std::sort(artists.begin(), artists.end(),
            [](const auto& a, const auto& b) { return lowerOf(a->sortName) < lowerOf(b->sortName); });
}

// Tells whether a failure means that the server does not offer a request, so that the caller can
// return nothing or take another route. The error is rethrown here only to sort it by type.
// Anything else gives false, and the caller is expected to pass it on. The pointer must hold an
// error.
bool absorbed(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SubsonicException& e) {
    return e.code() == kMissingParameter || e.code() == kNotFound;
  } catch (const SubsonicHttpException& e) {
    return e.status() == 404 || e.status() == 501;
  } catch (...) {
    return false;
  }
}

// Appends without looking for equal keys: a key present in both lists is sent twice.
base::QueryParams with(base::QueryParams params, const base::QueryParams& more) {
  params.insert(params.end(), more.begin(), more.end());
  return params;
}

const Json& listIn(const Json& answer, std::string_view outer, std::string_view inner) {
  return member(member(answer, outer), inner);
}

/// The items under `outer`.`inner` of each library's answer, mapped for that library, in library order.
template <class R, class F>
std::vector<R> eachItem(const std::vector<Json>& answers, const std::vector<kz::Library>& libraries,
                        std::string_view outer, std::string_view inner, F map) {
  std::vector<R> out;
  // Answer i belongs to library i, so both lists must come from the same selection in the same
  // order.
  for (std::size_t i = 0; i < answers.size(); ++i)
    for (const auto& item : remote::objects(listIn(answers[i], outer, inner))) out.push_back(map(item, libraries[i]));
  return out;
}

// A negative limit counts as 0 and empties the list; a list shorter than the limit stays as it is.
template <class T>
void cutTo(std::vector<T>& items, int limit) {
  const auto size = static_cast<std::size_t>(std::max(limit, 0));
  if (items.size() > size) items.resize(size);
}

}  // namespace

// The work list shared by the readers of songsByAlbum; next is the position of the first album
// that no reader has taken.
struct SubsonicBackend::AlbumQueue {
  std::vector<kz::Album> albums;
  std::size_t next = 0;
};

base::Task<std::vector<kz::Album>> SubsonicBackend::albumList(kz::Library library, base::QueryParams params) {
  // This coroutine keeps the source alive while the pages are read, so the reader may call back into it.
  co_return co_await remote::readPages<kz::Album>(
      [this, library, params](std::int64_t offset) { return albumPage(library, params, offset); }, kAlbumPage);
}

base::Task<std::vector<kz::Album>> SubsonicBackend::albumPage(kz::Library library, base::QueryParams params,
                                                              std::int64_t offset) {
  auto page = with(std::move(params), {{"size", std::to_string(kAlbumPage)}, {"offset", std::to_string(offset)}});
  const auto answer = co_await get("getAlbumList2", with(page, folderParam(library)));
  std::vector<kz::Album> out;
  // Each entry gives one record, so the page is as long as the one the server sent. An answer
  // without an album array gives an empty page.
  if (const auto& albums = listIn(answer, "albumList2", "album"); albums.is_array())
    for (const auto& album : albums) out.push_back(albumRecord(album, library));
  co_return out;
}

// Each library is paged through by its own albumList task, and the lists are then joined. The
// callers sort the result themselves.
base::Task<std::vector<kz::Album>> SubsonicBackend::albumListAcross(kz::LibraryFilter ids, base::QueryParams params) {
  std::vector<base::Task<std::vector<kz::Album>>> each;
  for (const auto& library : select(ids)) each.push_back(albumList(library, params));
  co_return co_await remote::joinAll(std::move(each));
}

base::Task<kz::AlbumList> SubsonicBackend::albums(kz::LibraryFilter libraryIds) {
  auto out = co_await albumListAcross(std::move(libraryIds), {{"type", "alphabeticalByName"}});
  // The server orders each library on its own, so the joined list needs a sort of its own across
  // the libraries.
  sortAlbumsByTitle(out);
  co_return out;
}

base::Task<kz::ArtistList> SubsonicBackend::artists(kz::LibraryFilter libraryIds) {
  const auto libraries = select(libraryIds);
  const auto answers = co_await askEach(libraries, "getArtists", {});
  std::vector<kz::Artist> out;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // The artists come grouped under index entries, each with its own artist list. The groups are
    // flattened here, and their order is replaced by the sort below.
    for (const auto& index : remote::objects(listIn(answers[i], "artists", "index"))) {
      const auto& list = member(index, "artist");
      for (const auto& artist : remote::objects(list)) out.push_back(artistRecord(artist, libraries[i]));
    }
  }
  sortArtistsByName(out);
  co_return out;
}

base::Task<kz::TrackList> SubsonicBackend::tracks(kz::LibraryFilter libraryIds) {
  const auto all = co_await albums(std::move(libraryIds));
  // This coroutine keeps the source alive while the walk asks through it; the mapping works on a copy of the
  // mapper, which holds no state of the source.
  auto read = co_await walkAlbums(
      all.toVector(),
      [this](kz::Album album) { return respond(requestUrl("getAlbum", {{"id", album->id}}), "getAlbum"); },
      [mapper = mapper_](const Json& body, const kz::Library& library) {
        return mapper.albumTracks(answerOf(body), library);
      });
  // The kinds are noted only now, after the walk, because the mapping runs in a worker and must
  // not touch itemKinds_. The tracks themselves pass through unchanged.
  co_return co_await kz::mapInSlices(kz::TrackList(std::move(read)), [this](const kz::Track& track) {
    itemKinds_[track->id] = kz::ItemKind::track;
    return track;
  });
}

base::Task<kz::GenreList> SubsonicBackend::genres(kz::LibraryFilter libraryIds) {
  // The request names no library, so each genre is listed under all the selected libraries,
  // whichever of them holds it.
  const auto answer = co_await get("getGenres");
  const auto libraries = select(libraryIds);
  std::vector<kz::Genre> out;
  const remote::ItemContext context{"genre", mapper_.server()};
  for (const auto& genre : remote::objects(listIn(answer, "genres", "genre"))) {
    const auto albums = remote::integer(genre, "albumCount", context).value_or(0);
    const auto songs = remote::integer(genre, "songCount", context).value_or(0);
    // A missing count is read as 0, so a genre stays if either count is at least 1. The name is
    // required only after this check, so an empty genre without a name does not fail the whole
    // list.
    if (albums < 1 && songs < 1) continue;
    out.push_back({remote::requiredText(genre, "value", context), libraries});
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return lowerOf(a.name) < lowerOf(b.name); });
  co_return out;
}

// Pages through all artists of a library with an empty query and keeps those whose roles contain
// exactly "composer". If a page fails with an absorbed error, the composers found so far are
// dropped and the list is empty; other errors pass to the caller.
base::Task<std::vector<kz::Artist>> SubsonicBackend::composersIn(kz::Library library) {
  std::set<std::string> seen;
  std::vector<kz::Artist> out;
  try {
    for (int page = 0; page < kComposerPages; ++page) {
      const auto answer =
          co_await get("search3", with({{"query", ""},
                                        {"artistCount", std::to_string(kSearchPage)},
                                        {"artistOffset", std::to_string(page * static_cast<int>(kSearchPage))},
                                        {"albumCount", "0"},
                                        {"songCount", "0"}},
                                       folderParam(library)));
      const auto artists = remote::objects(listIn(answer, "searchResult3", "artist"));
      bool anyNew = false;
      for (const auto& artist : artists) {
        const auto id = remote::idText(member(artist, "id")).value_or("");
        // Pages may overlap, so an artist is looked at only the first time. Artists without an id
        // share the empty key and count as one.
        if (!seen.insert(id).second) continue;
        anyNew = true;
        const auto& roles = member(artist, "roles");
        if (roles.is_array() && std::find(roles.begin(), roles.end(), Json("composer")) != roles.end())
          out.push_back(artistRecord(artist, library));
      }
      // A short page is the last one. A full page with nothing new also ends the loop; otherwise a
      // server that ignores artistOffset would be asked for the same page until kComposerPages is
      // reached.
      if (artists.size() < kSearchPage || !anyNew) break;
    }
  } catch (...) {
    if (!absorbed(std::current_exception())) throw;
    co_return std::vector<kz::Artist>{};
  }
  co_return out;
}

base::Task<kz::ArtistList> SubsonicBackend::composers(kz::LibraryFilter libraryIds) {
  // Without openSubsonic_ the result is empty and no request is sent.
  if (!openSubsonic_) co_return kz::ArtistList{};
  std::vector<base::Task<std::vector<kz::Artist>>> each;
  for (const auto& library : select(libraryIds)) each.push_back(composersIn(library));
  auto out = co_await remote::joinAll(std::move(each));
  sortArtistsByName(out);
  co_return out;
}

base::Task<kz::TrackList> SubsonicBackend::tracksForAlbum(std::string albumId) {
  const auto answer = co_await get("getAlbum", {{"id", albumId}});
  // Noted after the answer has come, so a failed request leaves no entry for the id.
  itemKinds_[albumId] = kz::ItemKind::album;
  auto out = mapper_.albumTracks(answer, libraryFor(albumId));
  for (const auto& track : out) itemKinds_[track->id] = kz::ItemKind::track;
  co_return out;
}

base::Task<kz::AlbumList> SubsonicBackend::albumsForArtist(std::string artistId) {
  const auto answer = co_await get("getArtist", {{"id", artistId}});
  // The request is made by artist id alone, so the albums are all mapped for the library of the
  // artist.
  const auto library = libraryFor(artistId);
  std::vector<kz::Album> out;
  for (const auto& album : remote::objects(listIn(answer, "artist", "album")))
    out.push_back(albumRecord(album, library));
  co_return remote::byYear(std::move(out));
}

// Goes through the albums of the artist, so the tracks follow the order that albumsForArtist
// gives, and within an album the order of the server.
base::Task<kz::TrackList> SubsonicBackend::tracksForArtist(std::string artistId) {
  const auto albums = co_await albumsForArtist(std::move(artistId));
  std::vector<base::Task<kz::TrackList>> each;
  for (const auto& album : albums) each.push_back(tracksForAlbum(album->id));
  const auto lists = co_await base::allOf(std::move(each));
  std::vector<kz::Track> out;
  for (const auto& list : lists)
    for (const auto& track : list) out.push_back(track);
  co_return out;
}

base::Task<kz::AlbumList> SubsonicBackend::albumsForGenre(std::string genre, kz::LibraryFilter libraryIds) {
  auto out = co_await albumListAcross(std::move(libraryIds), {{"type", "byGenre"}, {"genre", genre}});
  sortAlbumsByTitle(out);
  co_return out;
}

// Adds up the counts in the album list instead of reading songs. An album without a count adds 0,
// so the total can be lower than the real number.
base::Task<std::int64_t> SubsonicBackend::trackTotal(kz::LibraryFilter libraryIds) {
  const auto all = co_await albums(std::move(libraryIds));
  std::int64_t total = 0;
  for (const auto& album : all) total += album->trackCount.value_or(0);
  co_return total;
}

// Gives none when the server reports the song as not found, answers 404 or 501, or sends no song
// object. Other errors are thrown, so a caller can tell a missing song from a failed request.
base::Task<std::optional<kz::Track>> SubsonicBackend::song(std::string id) {
  Json answer;
  try {
    answer = co_await get("getSong", {{"id", id}});
  } catch (const SubsonicException& error) {
    if (error.code() != kNotFound) throw;
    co_return std::nullopt;
  } catch (const SubsonicHttpException& error) {
    if (error.status() != 404 && error.status() != 501) throw;
    co_return std::nullopt;
  }
  const auto& object = member(answer, "song");
  if (!object.is_object()) co_return std::nullopt;
  const auto& albumId = member(object, "albumId");
  co_return track(object, libraryForItem(object, albumId.is_string() ? albumId.get<std::string>() : ""));
}

// Reads the songs in groups of kByIdGroup, each group finished before the next starts: ten ids are
// read as 4, 4 and 2. The result follows the order of the ids and leaves out those without a song,
// so positions need not match the input. A repeated id is asked for and returned again.
base::Task<kz::TrackList> SubsonicBackend::tracksById(std::vector<std::string> trackIds) {
  std::vector<kz::Track> out;
  for (std::size_t at = 0; at < trackIds.size(); at += kByIdGroup) {
    std::vector<base::Task<std::optional<kz::Track>>> group;
    for (std::size_t i = at; i < std::min(trackIds.size(), at + kByIdGroup); ++i) group.push_back(song(trackIds[i]));
    for (auto& found : co_await base::allOf(std::move(group)))
      if (found) out.push_back(std::move(*found));
  }
  co_return out;
}

base::Task<std::set<std::string>> SubsonicBackend::tracksGone(std::vector<std::string> trackIds) {
  std::set<std::string> gone;
  for (const auto& id : trackIds) {
    try {
      (void)co_await get("getSong", {{"id", id}});
    } catch (const SubsonicException& error) {
      // Only the server's own not-found code marks a track as gone. Any other failure, an HTTP 404
      // included, says nothing certain about the track, so the id is left out and the loop goes
      // on.
      if (error.code() == kNotFound) gone.insert(id);
    } catch (...) {
    }
  }
  co_return gone;
}

// Reads the songs of a library through an empty search and hands them on page by page. False tells
// readTracks to read the library by album: the first page was refused or empty, or clearly fewer
// songs came than expected. In that last case pages have already been handed on, and the album
// walk delivers their tracks again.
base::Task<bool> SubsonicBackend::songsOf(kz::Library library, std::optional<std::int64_t> expected,
                                          kz::TrackPage page) {
  std::set<std::string> seen;
  std::int64_t offset = 0;
  for (int i = 0; i < kSongPages; ++i) {
    Json answer;
    try {
      answer = co_await get("search3", with({{"query", ""},
                                             {"artistCount", "0"},
                                             {"albumCount", "0"},
                                             {"songCount", std::to_string(kSearchPage)},
                                             {"songOffset", std::to_string(offset)}},
                                            folderParam(library)));
    } catch (...) {
      // Only the first page may lead to the other route. Once tracks have been handed on, a
      // failure is thrown, whatever its kind.
      if (i == 0 && absorbed(std::current_exception())) co_return false;
      throw;
    }
    const auto songs = remote::objects(listIn(answer, "searchResult3", "song"));
    if (i == 0 && songs.empty()) co_return false;
    std::vector<Json> fresh;
    for (const auto& song : songs) {
      const auto& id = member(song, "id");
      // Leaves out songs without a text id and songs already met, so each id is handed on once by
      // this read.
      if (id.is_string() && seen.insert(id.get<std::string>()).second) fresh.push_back(song);
    }
    // Nothing new means the end, or a server that repeats a page whatever the offset; going on
    // would bring nothing more.
    if (fresh.empty()) break;
    auto tracks = co_await kz::mapInSlices(kz::List<Json>(std::move(fresh)), [&](const Json& song) {
      const auto& albumId = member(song, "albumId");
      if (albumId.is_string()) {
        // try_emplace leaves an entry that is already there, so an album noted earlier keeps its
        // kind and library.
        itemKinds_.try_emplace(albumId.get<std::string>(), kz::ItemKind::album);
        itemLibraries_.try_emplace(albumId.get<std::string>(), library.id);
      }
      return track(song, library);
    });
    co_await page(std::move(tracks));
    // With a known total, a short page alone does not end the read, because a server may cap its
    // pages below kSearchPage. With 900 expected and pages of 300, reading goes on after 300 and
    // 600 songs and stops at 900.
    if (songs.size() < kSearchPage && (!expected || static_cast<std::int64_t>(seen.size()) >= *expected)) break;
    // Moves on by what the server sent, not by kSearchPage, so that smaller pages leave no gaps;
    // repeated songs count too, as they take up places in the server's list.
    offset += static_cast<std::int64_t>(songs.size());
  }
  if (!expected) co_return true;
  // A shortfall of up to a twentieth is accepted: of 1000 expected songs, 950 are enough. The
  // division drops the remainder, so below 20 expected songs none may be missing.
  co_return static_cast<std::int64_t>(seen.size()) >= *expected - *expected / 20;
}

base::Task<> SubsonicBackend::albumReader(std::shared_ptr<AlbumQueue> queue, kz::TrackPage page) {
  while (queue->next < queue->albums.size()) {
    // The position is taken and moved on before the next co_await, so no other reader gets this
    // album. Albums reach the receiver in the order their answers come, not in list order.
    const auto album = queue->albums[queue->next++];
    auto tracks = co_await tracksForAlbum(album->id);
    co_await page(std::move(tracks));
  }
}

base::Task<> SubsonicBackend::songsByAlbum(kz::Library library, kz::TrackPage page) {
  auto queue = std::make_shared<AlbumQueue>();
  queue->albums = co_await albumList(library, {{"type", "alphabeticalByName"}});
  std::vector<base::Task<>> readers;
  // With fewer albums than kFallbackReaders there is one reader per album, and none for an empty
  // library.
  for (std::size_t i = 0; i < std::min(kFallbackReaders, queue->albums.size()); ++i)
    readers.push_back(albumReader(queue, page));
  co_await base::allOf(std::move(readers));
}

base::Task<> SubsonicBackend::readTracks(kz::LibraryFilter libraryIds, kz::TrackPage page,
                                         std::optional<std::int64_t> expected) {
  const auto libraries = select(libraryIds);
  for (const auto& library : libraries) {
    // The expected total covers the whole selection, so it can only be held against a single
    // library. With several, songsOf gets none and any library with a first page of songs counts
    // as complete.
    const bool complete = co_await songsOf(library, libraries.size() == 1 ? expected : std::nullopt, page);
    if (!complete) co_await songsByAlbum(library, page);
  }
}

// Sends the same request once per library, differing only in the folder parameter. The answers are
// returned in library order, which eachItem relies on.
base::Task<std::vector<Json>> SubsonicBackend::askEach(std::vector<kz::Library> libraries, std::string method,
                                                       base::QueryParams params) {
  std::vector<base::Task<Json>> each;
  each.reserve(libraries.size());
  for (const auto& library : libraries) each.push_back(get(method, with(params, folderParam(library))));
  co_return co_await base::allOf(std::move(each));
}

base::Task<kz::ArtistList> SubsonicBackend::favoriteArtists(kz::LibraryFilter libraryIds) {
  const auto libraries = select(libraryIds);
  // One getStarred2 answer has separate lists for artists, albums and songs. Each of the three
  // favourite methods sends its own request and reads only its own list.
  const auto answers = co_await askEach(libraries, "getStarred2", {});
  co_return eachItem<kz::Artist>(
      answers, libraries, "starred2", "artist",
      [this](const Json& item, const kz::Library& library) { return artistRecord(item, library); });
}

base::Task<kz::AlbumList> SubsonicBackend::favoriteAlbums(kz::LibraryFilter libraryIds) {
  const auto libraries = select(libraryIds);
  const auto answers = co_await askEach(libraries, "getStarred2", {});
  co_return eachItem<kz::Album>(
      answers, libraries, "starred2", "album",
      [this](const Json& item, const kz::Library& library) { return albumRecord(item, library); });
}

base::Task<kz::TrackList> SubsonicBackend::favoriteTracks(kz::LibraryFilter libraryIds) {
  const auto libraries = select(libraryIds);
  const auto answers = co_await askEach(libraries, "getStarred2", {});
  co_return eachItem<kz::Track>(answers, libraries, "starred2", "song",
                                [this](const Json& item, const kz::Library& library) { return track(item, library); });
}

base::Task<kz::TrackList> SubsonicBackend::randomTracks(kz::LibraryFilter libraryIds, int limit) {
  const auto libraries = select(libraryIds);
  const auto answers = co_await askEach(libraries, "getRandomSongs", {{"size", std::to_string(limit)}});
  auto out = eachItem<kz::Track>(answers, libraries, "randomSongs", "song",
                                 [this](const Json& item, const kz::Library& library) { return track(item, library); });
  // Each library was asked for the full limit, as one alone may have to fill the list. Shuffling
  // before the cut mixes them: with two libraries and a limit of 50, up to 100 tracks are shuffled
  // and 50 kept, where the first library would otherwise take all the places.
  std::shuffle(out.begin(), out.end(), random_);
  cutTo(out, limit);
  co_return out;
}

// A genre seed is answered with random songs of that genre from each selected library, any other
// seed with the songs the server finds similar to the seed's id.
base::Task<kz::TrackList> SubsonicBackend::radioTracks(kz::RadioSeed seed, kz::LibraryFilter libraryIds, int limit) {
  std::vector<kz::Track> out;
  if (seed.kind == kz::RadioKind::genre) {
    const auto libraries = select(libraryIds);
    const auto answers =
        co_await askEach(libraries, "getRandomSongs", {{"size", std::to_string(limit)}, {"genre", seed.id}});
    out = eachItem<kz::Track>(answers, libraries, "randomSongs", "song",
                              [this](const Json& item, const kz::Library& library) { return track(item, library); });
    cutTo(out, limit);
    co_return out;
  }
  Json answer;
  try {
    answer = co_await get("getSimilarSongs2", {{"id", seed.id}, {"count", std::to_string(limit)}});
  } catch (const SubsonicHttpException& error) {
    // Servers without similar songs answer 404 or 501: a radio of that seed simply has no candidates here.
    if (error.status() != 404 && error.status() != 501) throw;
    co_return kz::TrackList{};
  }
  for (const auto& item : remote::objects(listIn(answer, "similarSongs2", "song"))) {
    const auto& albumId = member(item, "albumId");
    const auto library = libraryForItem(item, albumId.is_string() ? albumId.get<std::string>() : "");
    auto mapped = track(item, library);
    // The similar songs were asked for without a folder, so other libraries are filtered out here,
    // and the result can be shorter than the limit. An unset filter lets all of them through.
    if (libraryIds && libraryIds->count(library.id) == 0) continue;
    out.push_back(std::move(mapped));
  }
  co_return out;
}

base::Task<kz::AlbumList> SubsonicBackend::recentlyPlayed(kz::LibraryFilter libraryIds, int limit) {
  auto out = co_await recentAlbums(select(libraryIds), "recent", limit);
  cutTo(out, limit);
  co_return out;
}

base::Task<kz::AlbumList> SubsonicBackend::recentlyAdded(kz::LibraryFilter libraryIds, int limit) {
  auto out = co_await recentAlbums(select(libraryIds), "newest", limit);
  // Albums with a date come before those without, newest first. Each library sent up to the full
  // limit, so the sort must come before the cut to pick the newest across all of them.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a->addedMs.has_value() != b->addedMs.has_value()) return a->addedMs.has_value();
    return a->addedMs.value_or(0) > b->addedMs.value_or(0);
  });
  cutTo(out, limit);
  co_return out;
}

// The limit holds for each library, so the result can be that many times longer; both callers cut
// it afterwards.
base::Task<std::vector<kz::Album>> SubsonicBackend::recentAlbums(std::vector<kz::Library> libraries, std::string type,
                                                                 int limit) {
  const auto answers = co_await askEach(libraries, "getAlbumList2", {{"type", type}, {"size", std::to_string(limit)}});
  co_return eachItem<kz::Album>(
      answers, libraries, "albumList2", "album",
      [this](const Json& item, const kz::Library& library) { return albumRecord(item, library); });
}

base::Task<std::optional<kz::Album>> SubsonicBackend::album(std::string albumId) {
  // The record needs a library, and the request does not say which one the album is in. Only with
  // a single library is the choice certain.
  if (libraries_.size() != 1) co_return std::nullopt;
  const auto answer = co_await get("getAlbum", {{"id", albumId}});
  const auto& object = member(answer, "album");
  if (!object.is_object()) co_return std::nullopt;
  co_return albumRecord(object, libraries_.front());
}

}  // namespace backends::subsonic
