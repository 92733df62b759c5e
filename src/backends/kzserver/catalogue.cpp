// The catalogue reads: the server answers the model's own JSON forms, paged by an opaque cursor.
#include <algorithm>

#include <fmt/format.h>

#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/kz_server_backend.hpp"
#include "backends/remote/answer.hpp"
#include "backends/remote/format_error.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"

namespace backends::kzserver {
namespace {

using base::Json;

/// The objects of an answer's list `key`; fails for a missing list or an element that is not an object.
std::vector<Json> objectsIn(const Json& answer, std::string_view key) {
  const auto* items = base::json::array(answer, key);
  if (items == nullptr) throw remote::FormatError(kKzUnreadable);
  std::vector<Json> out;
  out.reserve(items->size());
  for (const auto& item : *items) {
    // A wrong element fails the whole read, so a damaged answer cannot pass for a shorter list.
    if (!item.is_object()) throw remote::FormatError(kKzUnreadable);
    out.push_back(item);
  }
  return out;
}

/// The cursor of the next page; none on the last.
std::optional<std::string> nextOf(const Json& answer) {
  // An absent cursor and a null one both mean the last page. Any other type throws, because taking
  // it for the end would cut the listing short without a sign.
  const auto* next = base::json::find(answer, "next");
  if (next == nullptr || next->is_null()) return std::nullopt;
  if (!next->is_string()) throw remote::FormatError(kKzUnreadable);
  return next->get<std::string>();
}

// Reads each item through T::fromJson and keeps the order; an error in one item fails the whole
// list.
template <class T>
kz::List<T> mapped(const std::vector<Json>& items) {
  std::vector<T> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(T::fromJson(item));
  return out;
}

// Listings hold their tracks under "items", while an album's answer holds them under "tracks".
kz::TrackList tracksIn(const Json& answer, std::string_view key = "items") {
  return mapped<kz::Track>(objectsIn(answer, key));
}

/// One page of a track listing, read from its answer.
struct TrackPageRead {
  kz::TrackList tracks;
  std::optional<std::string> next;
};

std::string joined(const std::vector<std::string>& ids) { return base::text::join(ids, ","); }

// A free coroutine with parameters by value: the list and the page are held in its own frame. A
// lambda that was itself the coroutine would lose its captures once the closure is gone.
base::Task<> collect(std::shared_ptr<std::vector<kz::Track>> all, kz::TrackList page) {
  all->insert(all->end(), page.begin(), page.end());
  co_return;
}

}  // namespace

void addLibraryFilter(base::QueryParams& query, const kz::LibraryFilter& libraryIds) {
  // No filter adds no parameter. A filter that is set but empty still adds "library", with an
  // empty value, so the two cases stay distinct in the request.
  if (!libraryIds) return;
  query.emplace_back("library", joined(std::vector<std::string>(libraryIds->begin(), libraryIds->end())));
}

// Adds up counts already held and asks the server nothing. A library without a count adds zero, so
// the sum can be lower than the real number.
std::int64_t KzServerBackend::countedTracks(const kz::LibraryFilter& libraryIds) const {
  std::int64_t total = 0;
  for (const auto& library : libraries_) {
    const auto count = trackCounts_.find(library.id);
    if (count != trackCounts_.end() && (!libraryIds || libraryIds->contains(library.id))) total += count->second;
  }
  return total;
}

base::Task<std::vector<Json>> KzServerBackend::allPages(std::string path, base::QueryParams query) {
  std::vector<Json> out;
  std::optional<std::string> cursor;
  do {
    // Each turn starts from a fresh copy of the caller's query, so it carries one cursor at most;
    // adding to the same query would pile up the cursors of earlier pages.
    auto asked = query;
    asked.emplace_back("limit", std::to_string(kKzListPage));
    if (cursor) asked.emplace_back("cursor", *cursor);
    const auto answer = co_await requests_->getJson(path, std::move(asked));
    auto items = objectsIn(answer, "items");
    out.insert(out.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    // The loop runs at least once and ends with the first answer that has no cursor. Only then
    // does the caller get the items, and an error on any page discards them all.
    cursor = nextOf(answer);
  } while (cursor);
  co_return out;
}

base::Task<kz::AlbumList> KzServerBackend::allAlbums(base::QueryParams query) {
  co_return mapped<kz::Album>(co_await allPages("albums", std::move(query)));
}

base::Task<kz::AlbumList> KzServerBackend::albums(kz::LibraryFilter libraryIds) {
  base::QueryParams query;
  addLibraryFilter(query, libraryIds);
  co_return co_await allAlbums(std::move(query));
}

base::Task<kz::ArtistList> KzServerBackend::artists(kz::LibraryFilter libraryIds) {
  base::QueryParams query;
  addLibraryFilter(query, libraryIds);
  co_return mapped<kz::Artist>(co_await allPages("artists", std::move(query)));
}

base::Task<kz::AlbumList> KzServerBackend::albumsForGenre(std::string genre, kz::LibraryFilter libraryIds) {
  base::QueryParams query{{"genre", std::move(genre)}};
  addLibraryFilter(query, libraryIds);
  co_return co_await allAlbums(std::move(query));
}

base::Task<kz::AlbumList> KzServerBackend::albumsForArtist(std::string artistId) {
  co_return co_await allAlbums({{"artist", std::move(artistId)}});
}

base::Task<kz::TrackList> KzServerBackend::tracksForArtist(std::string artistId) {
  co_return mapped<kz::Track>(co_await allPages("tracks", {{"artist", std::move(artistId)}}));
}

// Hands over the tracks page by page, and asks for the next one only after the callback's task is
// done. Pages thus arrive in order and do not pile up behind a slow receiver.
base::Task<> KzServerBackend::readTracks(kz::LibraryFilter libraryIds, kz::TrackPage page,
                                         std::optional<std::int64_t>) {
  std::optional<std::string> cursor;
  do {
    base::QueryParams query{{"limit", std::to_string(kKzTrackPage)}};
    if (cursor) query.emplace_back("cursor", *cursor);
    addLibraryFilter(query, libraryIds);
    // A page of 500 tracks is parsed, read and its tree freed on a worker: making and freeing the tree of some
    // 150 KB held the UI thread several milliseconds a page.
    auto answer = co_await requests_->getAnswer("tracks", std::move(query));
    // The answer is moved into the task, so the worker owns the body. Only the finished tracks and
    // the cursor come back, and the parsed tree is gone by then.
    auto read = co_await base::runInWorker([answer = std::move(answer)] {
      const auto parsed = remote::parsedBody(answer);
      return TrackPageRead{tracksIn(parsed), nextOf(parsed)};
    });
    // The cursor is taken before the callback runs, and the tracks are moved out separately, so
    // neither move disturbs the other.
    cursor = std::move(read.next);
    co_await page(std::move(read.tracks));
  } while (cursor);
}

base::Task<kz::TrackList> KzServerBackend::tracks(kz::LibraryFilter libraryIds) {
  auto all = std::make_shared<std::vector<kz::Track>>();
  // The count is only a hint that saves regrowing the vector; a wrong one does no harm to the
  // result. It must be read before the filter is moved into readTracks below.
  all->reserve(static_cast<std::size_t>(countedTracks(libraryIds)));
  co_await readTracks(
      std::move(libraryIds), [all](kz::TrackList page) { return collect(all, std::move(page)); }, std::nullopt);
  // The vector can be emptied here because readTracks has awaited every page by now.
  co_return kz::TrackList(std::move(*all));
}

base::Task<kz::TrackList> KzServerBackend::tracksById(std::vector<std::string> trackIds) {
  std::vector<kz::Track> out;
  // Ids go out in runs of at most kKzIdsPerRequest; with a limit of 100, 250 ids would take three
  // requests. An empty list sends none. Tracks the server leaves out are missing from the result
  // without an error, which tracksGone relies on.
  for (std::size_t start = 0; start < trackIds.size(); start += kKzIdsPerRequest) {
    const auto end = std::min(trackIds.size(), start + kKzIdsPerRequest);
    const std::vector<std::string> run(trackIds.begin() + static_cast<std::ptrdiff_t>(start),
                                       trackIds.begin() + static_cast<std::ptrdiff_t>(end));
    const auto answer = co_await requests_->getJson("tracks", {{"ids", joined(run)}});
    const auto tracks = tracksIn(answer);
    out.insert(out.end(), tracks.begin(), tracks.end());
  }
  co_return kz::TrackList(std::move(out));
}

base::Task<std::set<std::string>> KzServerBackend::tracksGone(std::vector<std::string> trackIds) {
  // The ids are passed as a copy because they are compared again below. An unreadable answer
  // throws here, before any id could be taken for gone.
  const auto found = co_await tracksById(trackIds);
  std::set<std::string> present;
  for (const auto& track : found) present.insert(track->id);
  std::set<std::string> gone;
  for (const auto& id : trackIds)
    if (!present.contains(id)) gone.insert(id);
  co_return gone;
}

base::Task<kz::TrackList> KzServerBackend::tracksForAlbum(std::string albumId) {
  const auto answer = co_await requests_->getJsonOrNull("albums/" + base::uri::escape(albumId));
  // No answer for the album gives an empty list, while an answer without a readable "tracks" list
  // throws.
  if (!answer) co_return kz::TrackList();
  co_return tracksIn(*answer, "tracks");
}

base::Task<std::optional<kz::Album>> KzServerBackend::album(std::string albumId) {
  const auto answer = co_await requests_->getJsonOrNull("albums/" + base::uri::escape(albumId));
  if (!answer) co_return std::nullopt;
  // The same address as in tracksForAlbum, but here the "album" object of the answer is read.
  const auto* album = base::json::object(*answer, "album");
  if (album == nullptr) throw remote::FormatError(kKzUnreadable);
  co_return kz::Album::fromJson(*album);
}

base::Task<kz::GenreList> KzServerBackend::genres(kz::LibraryFilter libraryIds) {
  base::QueryParams query;
  addLibraryFilter(query, libraryIds);
  const auto answer = co_await requests_->getJson("genres", std::move(query));
  // One request reads the whole list: no limit is sent and no cursor is followed.
  co_return mapped<kz::Genre>(objectsIn(answer, "items"));
}

base::Task<kz::SearchResults> KzServerBackend::search(std::string query, int limit, kz::LibraryFilter libraryIds) {
  const auto trimmed = base::text::trimmed(query);
  // A blank query ends here with empty results and without a request.
  if (trimmed.empty()) co_return kz::SearchResults{};
  base::QueryParams asked{{"q", trimmed}, {"limit", std::to_string(limit)}};
  addLibraryFilter(asked, libraryIds);
  const auto answer = co_await requests_->getJson("search", std::move(asked));
  // All three lists must be in the answer, even when empty; a missing one throws.
  co_return kz::SearchResults{.artists = mapped<kz::Artist>(objectsIn(answer, "artists")),
                              .albums = mapped<kz::Album>(objectsIn(answer, "albums")),
                              .tracks = mapped<kz::Track>(objectsIn(answer, "tracks"))};
}

base::Task<std::optional<kz::Artist>> KzServerBackend::artistNamed(std::string name, kz::Library library) {
  const auto answer = co_await requests_->getJson("search", {{"q", name}, {"limit", "20"}, {"library", library.id}});
  // A search may also return artists whose names only resemble the wanted one, so the full name is
  // compared again without letter case. The first match wins; an artist beyond the 20 results
  // asked for is not found.
  const auto wanted = base::text::toLower(name);
  for (const auto& item : objectsIn(answer, "artists")) {
    auto artist = kz::Artist::fromJson(item);
    if (base::text::toLower(artist->name) == wanted) co_return artist;
  }
  co_return std::nullopt;
}

base::Task<kz::AlbumList> KzServerBackend::recentlyAdded(kz::LibraryFilter libraryIds, int limit) {
  base::QueryParams query{{"sort", "added"}, {"limit", std::to_string(limit)}};
  addLibraryFilter(query, libraryIds);
  const auto answer = co_await requests_->getJson("albums", std::move(query));
  // A single page is read and its cursor ignored, since the limit already says how many albums are
  // wanted.
  co_return mapped<kz::Album>(objectsIn(answer, "items"));
}

base::Task<kz::TrackList> KzServerBackend::randomTracks(kz::LibraryFilter libraryIds, int limit) {
  // Every track of the chosen libraries is read before the draw, so the cost grows with the
  // library and not with the limit. In return, each track has the same chance.
  const auto all = co_await tracks(std::move(libraryIds));
  std::vector<kz::Track> shuffled(all.begin(), all.end());
  std::shuffle(shuffled.begin(), shuffled.end(), random_);
  // A limit of 0 gives an empty list; a negative one returns all tracks, shuffled.
  if (limit >= 0 && shuffled.size() > static_cast<std::size_t>(limit)) shuffled.resize(static_cast<std::size_t>(limit));
  co_return kz::TrackList(std::move(shuffled));
}

base::Task<std::int64_t> KzServerBackend::trackTotal(kz::LibraryFilter libraryIds) {
  // The refresh comes first because countedTracks only reads the libraries and counts held in
  // members.
  co_await refreshLibraries();
  co_return countedTracks(libraryIds);
}

}  // namespace backends::kzserver
