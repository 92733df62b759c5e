#include "core/kept_listings.hpp"

#include "base/text.hpp"
#include "core/combined_ids.hpp"

namespace core {
namespace {

using F = kz::MetadataField;

bool inScope(const kz::Library& library, const LibraryIds& libraryIds) {
  return !libraryIds || libraryIds->contains(library.id);
}

bool hits(const std::string& text, const std::string& needle) {
  return base::text::toLower(text).find(needle) != std::string::npos;
}

bool namesGenre(const std::vector<std::string>& genres, const std::string& genre) {
  return std::any_of(genres.begin(), genres.end(), [&](const std::string& g) { return ids::sameName(g, genre); });
}

}  // namespace

bool isNameOf(const std::string& name, const std::string& knownName) { return ids::sameName(name, knownName); }

base::Task<KeptShift> keptShift(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
                                std::string artistId) {
  KeptShift shift;
  auto seen = core->artistsSeen.find(artistId);
  const SeenArtist* who = seen == core->artistsSeen.end() ? nullptr : &seen->second;
  for (const auto& kept : co_await snapshots->albums()) {
    if (kept.kept.names(F::albumArtist).empty()) continue;
    const auto credits = kept.album.credits();
    const bool belongs = std::any_of(credits.begin(), credits.end(), [&](const kz::ArtistRef& ref) {
      return ref.id == artistId || (who && isNameOf(ref.name, who->name));
    });
    if (!belongs) {
      shift.away.insert(kept.album->id);
    } else if (!who || kept.album->library.id == who->libraryId) {
      shift.into.push_back(kept.album);
    }
  }
  co_return shift;
}

base::Task<kz::AlbumList> withKeptAlbums(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
                                         std::string artistId, kz::AlbumList albums) {
  if (!core->keeping()) co_return albums;
  auto shift = co_await keptShift(core, snapshots, artistId);
  if (shift.away.empty() && shift.into.empty()) co_return albums;
  std::vector<kz::Album> out;
  std::set<std::string> present;
  for (const auto& album : albums) {
    if (shift.away.contains(album->id)) continue;
    out.push_back(album);
    present.insert(album->id);
  }
  for (const auto& album : shift.into)
    if (present.insert(album->id).second) out.push_back(album);
  co_return out;
}

base::Task<kz::SearchResults> withKeptMatches(std::shared_ptr<CombinedCore> core,
                                              std::shared_ptr<KeptSnapshots> snapshots, kz::SearchResults results,
                                              std::string query, LibraryIds libraryIds) {
  const auto needle = ids::keyOf(query);
  if (!core->keeping() || needle.empty()) co_return results;
  auto albums = results.albums.toVector();
  std::set<std::string> albumIds;
  for (const auto& album : albums) albumIds.insert(album->id);
  for (const auto& kept : co_await snapshots->albums()) {
    const auto& album = kept.album;
    if (!inScope(album->library, libraryIds)) continue;
    bool hit = hits(album->title, needle);
    for (const auto& ref : album->artists) hit = hit || hits(ref.name, needle);
    if (album->artists.empty()) hit = hit || hits(album->artistName, needle);
    if (hit && albumIds.insert(album->id).second) albums.push_back(album);
  }
  auto tracks = results.tracks.toVector();
  std::set<std::string> trackIds;
  for (const auto& track : tracks) trackIds.insert(track->id);
  for (const auto& kept : co_await snapshots->tracks()) {
    const auto& track = kept.track;
    if (!inScope(track->library, libraryIds)) continue;
    bool hit = hits(track->title, needle);
    for (const auto& ref : track.credits()) hit = hit || hits(ref.name, needle);
    if (hit && trackIds.insert(track->id).second) tracks.push_back(track);
  }
  results.albums = albums;
  results.tracks = tracks;
  co_return results;
}

base::Task<base::OrderedMap<std::string, kz::Genre>> withKeptGenres(std::shared_ptr<CombinedCore> core,
                                                                    std::shared_ptr<KeptSnapshots> snapshots,
                                                                    base::OrderedMap<std::string, kz::Genre> table,
                                                                    LibraryIds libraryIds) {
  if (!core->keeping()) co_return table;
  auto add = [&](const std::vector<std::string>& genres, const kz::Library& library) {
    if (!inScope(library, libraryIds)) return;
    for (const auto& name : genres) {
      auto [at, added] = table.try_emplace(base::text::toLower(name), kz::Genre{name, {}});
      auto& libraries = at->second.libraries;
      if (std::find(libraries.begin(), libraries.end(), library) == libraries.end()) libraries.push_back(library);
    }
  };
  for (const auto& kept : co_await snapshots->albums())
    if (kept.kept.has(F::genres)) add(kept.album->genres, kept.album->library);
  for (const auto& kept : co_await snapshots->tracks())
    if (kept.kept.has(F::genres)) add(kept.track->genres, kept.track->library);
  co_return table;
}

base::Task<kz::AlbumList> withKeptGenre(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
                                        std::string genre, kz::AlbumList albums, LibraryIds libraryIds) {
  if (!core->keeping()) co_return albums;
  const auto keptAlbums = co_await snapshots->albums();
  std::set<std::string> keptGenreAlbums;
  for (const auto& kept : keptAlbums)
    if (kept.kept.has(F::genres)) keptGenreAlbums.insert(kept.album->id);
  std::vector<kz::Album> out;
  std::set<std::string> present;
  for (const auto& album : albums) {
    if (keptGenreAlbums.contains(album->id) && !namesGenre(album->genres, genre)) continue;
    out.push_back(album);
    present.insert(album->id);
  }
  for (const auto& kept : keptAlbums) {
    if (!kept.kept.has(F::genres) || !namesGenre(kept.album->genres, genre)) continue;
    if (inScope(kept.album->library, libraryIds) && present.insert(kept.album->id).second) out.push_back(kept.album);
  }
  co_return out;
}

}  // namespace core
