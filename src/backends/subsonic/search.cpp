/*
 * Answers searches, and finds the albums an artist is credited or appears on by going through
 * songs. A search sends one request for each library scope, then merges the answers in scope order
 * with playlists matched by title. For credits and appearances, the artist's name is fetched
 * first, the songs matching it are read page by page, and only songs that carry the artist's id
 * count, since a text search also finds namesakes. Both read from one song search per artist, kept
 * for a short time, so the second can reuse the pages of the first.
 */
#include <algorithm>
#include <map>

#include "backends/remote/loose.hpp"
#include "backends/remote/stable_order.hpp"
#include "backends/subsonic/subsonic_backend.hpp"
#include "backends/subsonic/subsonic_errors.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace backends::subsonic {
namespace {

using base::Json;
using remote::member;

constexpr std::size_t kSongSearchPage = 500;
// Counted from the making of a search, not from its last use.
constexpr auto kSongSearchKept = std::chrono::seconds(30);
// The two limits bound the requests for one artist: with full pages of 500, 6000 songs take 12
// requests and 2000 take 4.
constexpr std::size_t kCreditSongs = 6000;
constexpr std::size_t kAppearanceSongs = 2000;

// An artist without a "roles" array does not count as a composer.
bool isComposer(const Json& artist) {
  const auto& roles = member(artist, "roles");
  return roles.is_array() && std::find(roles.begin(), roles.end(), Json("composer")) != roles.end();
}

std::string textOr(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

}  // namespace

// One song search that several readers extend. `songs` holds the results so far in the server's
// order, and its size is the offset of the next page. `chain` must be held while `songs` or `done`
// is read or changed.
struct SubsonicBackend::SongSearch {
  std::string query;
  base::TimePoint made;
  std::vector<Json> songs;
  bool done = false;
  base::FifoLock chain;
};

base::Task<kz::SearchResults> SubsonicBackend::search(std::string query, int limit, kz::LibraryFilter libraryIds) {
  const std::string trimmed(base::text::trim(query));
  // A blank query ends here without a request.
  if (trimmed.empty()) co_return kz::SearchResults{};
  co_return co_await searchIn(trimmed, limit, std::move(libraryIds));
}

base::Task<kz::SearchResults> SubsonicBackend::searchIn(std::string query, int limit, kz::LibraryFilter libraryIds) {
  std::vector<std::optional<kz::Library>> scopes;
  if (!libraryIds) {
    // An empty scope stands for one search over the whole server, where the library is worked out
    // for each item. With a filter, the scope itself gives the library.
    scopes.push_back(std::nullopt);
  } else {
    for (const auto& library : select(libraryIds)) scopes.push_back(library);
  }
  const auto count = std::to_string(limit);
  std::vector<base::Task<Json>> each;
  for (const auto& scope : scopes) {
    base::QueryParams params = {{"query", query}, {"artistCount", count}, {"albumCount", count}, {"songCount", count}};
    if (scope && !scope->id.empty()) params.emplace_back("musicFolderId", scope->id);
    each.push_back(get("search3", params));
  }
  // The answers are matched to `scopes` by index below, so the two lists must stay in the same
  // order.
  const auto answers = co_await base::allOf(std::move(each));
  // "search3" finds no playlists, so the full list is fetched and compared by title here, ignoring
  // case.
  const auto playlistsAnswer = co_await playlists();
  // A negative limit becomes 0; cast directly, it would turn into a huge size.
  const auto size = static_cast<std::size_t>(std::max(limit, 0));

  kz::SearchResults out;
  std::vector<kz::Playlist> playlists;
  const auto needle = base::text::toLower(query);
  for (const auto& playlist : playlistsAnswer) {
    if (playlists.size() >= size) break;
    if (base::text::toLower(playlist->title).find(needle) != std::string::npos) playlists.push_back(playlist);
  }
  out.playlists = std::move(playlists);

  // One gathering step per list: items in scope order, each id once per list.
  const auto gather = [&](std::string_view key, auto map, auto keep) {
    std::vector<std::decay_t<decltype(map(Json(), kz::Library()))>> items;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      for (const auto& element : remote::objects(member(member(answers[i], "searchResult3"), key))) {
        if (!keep(element)) continue;
        // The first scope with an id wins. Later copies are dropped before they are mapped, so
        // they cannot replace the library noted for that id.
        if (!seen.insert(remote::idText(member(element, "id")).value_or("")).second) continue;
        // Libraries are noted under album and artist ids, so a song is looked up by its album and
        // the others by their own id.
        const auto albumId = textOr(key == "song" ? member(element, "albumId") : member(element, "id"));
        const auto library = scopes[i] ? *scopes[i] : libraryForItem(element, albumId);
        items.push_back(map(element, library));
      }
    }
    // Each scope may bring up to `limit` items: three scopes with a limit of 20 can gather 60, of
    // which the first 20 stay.
    if (items.size() > size) items.resize(size);
    return items;
  };
  const auto all = [](const Json&) { return true; };
  out.artists = gather("artist", [&](const Json& j, const kz::Library& l) { return artistRecord(j, l); }, all);
  // Drawn from the same artist answers as the list above, so an artist can stand in both.
  out.composers = gather("artist", [&](const Json& j, const kz::Library& l) { return artistRecord(j, l); }, isComposer);
  out.albums = gather("album", [&](const Json& j, const kz::Library& l) { return albumRecord(j, l); }, all);
  out.tracks = gather("song", [&](const Json& j, const kz::Library& l) { return track(j, l); }, all);
  co_return out;
}

// Finds an artist whose name equals the given one apart from case and outer spaces. The server's
// search is looser than that, so up to 20 candidates are compared here.
base::Task<std::optional<kz::Artist>> SubsonicBackend::artistNamed(std::string name, kz::Library library) {
  const auto key = base::text::lowerTrimmed(name);
  if (key.empty()) co_return std::nullopt;
  base::QueryParams params = {
      {"query", std::string(base::text::trim(name))}, {"artistCount", "20"}, {"albumCount", "0"}, {"songCount", "0"}};
  for (auto& param : folderParam(library)) params.push_back(param);
  const auto answer = co_await get("search3", params);
  for (const auto& artist : remote::objects(member(member(answer, "searchResult3"), "artist")))
    if (base::text::lowerTrimmed(textOr(member(artist, "name"))) == key) co_return artistRecord(artist, library);
  co_return std::nullopt;
}

// Gives the artist object with a trimmed, non-empty name, or none when the server does not know
// the id or the name is blank. Other errors go on to the caller.
base::Task<std::optional<Json>> SubsonicBackend::artistWithName(std::string artistId) {
  Json answer;
  try {
    answer = co_await get("getArtist", {{"id", artistId}});
  } catch (const SubsonicException& error) {
    if (error.code() != kNotFound) throw;
    co_return std::nullopt;
  }
  const auto* artist = base::json::object(answer, "artist");
  Json out = artist != nullptr ? *artist : Json::object();
  const std::string name(base::text::trim(textOr(member(out, "name"))));
  if (name.empty()) co_return std::nullopt;
  // Guarantees a text "name", which is why callers read it without checking its type.
  out["name"] = name;
  co_return out;
}

base::Task<std::vector<Json>> SubsonicBackend::songsMatching(std::string artistId, std::string query,
                                                             std::size_t limit) {
  const auto now = base::now();
  // Runs before the lookup, so an expired search for this artist is made anew. A reader still busy
  // with an erased search keeps it alive through its own pointer.
  std::erase_if(songSearches_, [&](const auto& entry) { return now - entry.second->made > kSongSearchKept; });
  // The artist id is the key; the query only matters when the search is first made.
  auto& slot = songSearches_[artistId];
  if (!slot) {
    slot = std::make_shared<SongSearch>();
    slot->query = query;
    slot->made = now;
  }
  // `slot` refers into the map, which may change while this waits, so the reader takes a copy of
  // the pointer.
  co_return co_await readSongSearch(slot, limit);
}

base::Task<std::vector<Json>> SubsonicBackend::readSongSearch(std::shared_ptr<SongSearch> search, std::size_t limit) {
  // Readers take turns, so two of them never fetch the same page; the later one starts from the
  // songs already there.
  auto turn = co_await search->chain.lock();
  // Reads only what is lacking: after a reader with limit 2000, one with 6000 goes on from offset
  // 2000, while in the reverse order the second needs no request.
  while (!search->done && search->songs.size() < limit) {
    const auto answer = co_await get("search3", {{"query", search->query},
                                                 {"artistCount", "0"},
                                                 {"albumCount", "0"},
                                                 {"songCount", std::to_string(kSongSearchPage)},
                                                 {"songOffset", std::to_string(search->songs.size())}});
    const auto page = remote::objects(member(member(answer, "searchResult3"), "song"));
    for (const auto& song : page) search->songs.push_back(song);
    // A page shorter than asked for is the last one. A total of exactly 500 costs one more
    // request, which comes back empty.
    if (page.size() < kSongSearchPage) search->done = true;
  }
  // The search may hold more than this reader wants, so the copy is cut to `limit`.
  co_return std::vector<Json>(search->songs.begin(), search->songs.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                                 limit, search->songs.size())));
}

// Notes kind and library as albumRecord() does, so an album known only from a song can be rated
// and looked up too.
kz::Album SubsonicBackend::albumOfSong(const Json& song, const std::string& albumId) {
  const auto library = libraryForItem(song, albumId);
  auto out = mapper_.albumOfSong(song, albumId, library);
  itemKinds_[albumId] = kz::ItemKind::album;
  itemLibraries_[albumId] = library.id;
  return out;
}

base::Task<kz::CreditedAlbums> SubsonicBackend::creditedOn(std::string artistId) {
  kz::CreditedAlbums out;
  // Contributors are an OpenSubsonic addition, so without it there is nothing to find.
  if (!openSubsonic_) co_return out;
  const auto artist = co_await artistWithName(artistId);
  if (!artist) co_return out;
  const auto songs = co_await songsMatching(artistId, member(*artist, "name").get<std::string>(), kCreditSongs);
  std::map<kz::CreditRole, std::vector<kz::Album>> byRole;
  // Kept for each role: an album shows once under a role, however many of its songs match, but may
  // stand under several roles.
  std::map<kz::CreditRole, std::set<std::string>> taken;
  for (const auto& song : songs) {
    const auto& albumId = member(song, "albumId");
    if (!albumId.is_string()) continue;
    for (const auto& contributor : remote::objects(member(song, "contributors"))) {
      const auto credited = remote::firstObject(member(contributor, "artist"));
      if (!credited || member(*credited, "id") != Json(artistId)) continue;
      const auto& roleText = member(contributor, "role");
      // A missing or unknown role is filed under `other`, so the credit is not lost.
      const auto role =
          kz::creditRoleNamed(roleText.is_string()
                                  ? std::optional<std::string_view>(roleText.get_ref<const std::string&>())
                                  : std::nullopt)
              .value_or(kz::CreditRole::other);
      if (!taken[role].insert(albumId.get<std::string>()).second) continue;
      byRole[role].push_back(albumOfSong(song, albumId.get<std::string>()));
    }
  }
  for (auto& [role, albums] : byRole) {
    out[role] = remote::byYear(std::move(albums));
  }
  co_return out;
}

base::Task<kz::AlbumList> SubsonicBackend::appearsOn(std::string artistId) {
  if (!openSubsonic_) co_return kz::AlbumList{};
  const auto artist = co_await artistWithName(artistId);
  if (!artist) co_return kz::AlbumList{};
  // The artist's own albums, which are left out of the result.
  std::set<std::string> own;
  for (const auto& album : remote::objects(member(*artist, "album")))
    if (auto id = remote::idText(member(album, "id"))) own.insert(*id);
  const auto songs = co_await songsMatching(artistId, member(*artist, "name").get<std::string>(), kAppearanceSongs);
  std::vector<kz::Album> out;
  std::set<std::string> taken;
  for (const auto& song : songs) {
    const auto& albumId = member(song, "albumId");
    if (!albumId.is_string() || own.count(albumId.get<std::string>()) != 0 ||
        taken.count(albumId.get<std::string>()) != 0)
      continue;
    const auto artists = remote::objects(member(song, "artists"));
    if (std::none_of(artists.begin(), artists.end(), [&](const Json& a) { return member(a, "id") == Json(artistId); }))
      continue;
    // Marked only once a song names the artist, so an earlier song of the album without them does
    // not rule the album out.
    taken.insert(albumId.get<std::string>());
    out.push_back(albumOfSong(song, albumId.get<std::string>()));
  }
  co_return remote::byYear(std::move(out));
}

}  // namespace backends::subsonic
