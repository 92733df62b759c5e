/*
 * Edits finished answers from the sources: the listing functions take a list by value, drop
 * entries that kept values contradict, and append kept items whose ids are not present yet. An
 * artist's albums and tracks both go through keptShift, while artist and composer listings go
 * through withKept, which joins hiddenArtists with madeUpFor. Search combines these paths with its
 * own text matching over both snapshots. When the core is not keeping, the lists passed in come
 * back unchanged.
 */
#include "core/kept_listings.hpp"

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/combined_ids.hpp"
#include "core/combined_items.hpp"
#include "core/indexed_artists.hpp"
#include "core/made_up_artists.hpp"
#include "kz_core/slicer.hpp"

namespace core {
namespace {

using F = kz::MetadataField;

// An unset libraryIds means no restriction, whereas a set that is present but empty lets no
// library through.
bool inScope(const kz::Library& library, const LibraryIds& libraryIds) {
  return !libraryIds || libraryIds->contains(library.id);
}

// Lower-cases the text but not the needle, so the needle must arrive folded; withKeptMatches
// passes ids::keyOf(query). An empty needle would match every text, which is why that caller
// returns early on one.
bool hits(const std::string& text, const std::string& needle) {
  return base::text::toLower(text).find(needle) != std::string::npos;
}

// Compares whole names instead of looking inside them, so "Rock" does not match "Indie Rock".
bool namesGenre(const std::vector<std::string>& genres, const std::string& genre) {
  return std::any_of(genres.begin(), genres.end(), [&](const std::string& g) { return ids::sameName(g, genre); });
}

}  // namespace

// An artist without an entry among the aliases is judged by knownName alone.
bool isNameOf(const CombinedCore& core, const std::string& name, const std::string& knownName,
              const std::string& artistId) {
  if (ids::sameName(name, knownName)) return true;
  const auto& aliases = core.aliases();
  auto alias = aliases.find(artistId);
  return alias != aliases.end() && ids::sameName(name, alias->second);
}

base::Task<std::vector<kz::Album>> albumsOfKept(std::shared_ptr<kz::MusicBackend> combined, std::vector<KeptTrack> kept,
                                                std::function<bool(const KeptTrack&)> test,
                                                std::set<std::string> seen) {
  std::vector<kz::Album> out;
  if (!combined) co_return out;
  for (const auto& each : kept) {
    // The reference stays valid across the await below, because kept is a by-value parameter
    // living in the coroutine frame.
    const auto& albumId = each.track->albumId;
    // The order of the tests matters. An id enters seen after the test has passed, so a track that
    // fails does not block a later track of the same album. It enters before the read, so ten
    // matching tracks of one album cause one read, and a failed read is not repeated for the
    // others.
    if (!albumId || !test(each) || !seen.insert(*albumId).second) continue;
    try {
      // An empty answer adds nothing and leaves no log line, unlike a read that throws.
      if (auto album = co_await combined->album(*albumId)) out.push_back(*album);
    } catch (...) {
      base::log("the album {} of a track with kept tags could not be read: {}", *albumId,
                base::describe(std::current_exception()));
    }
  }
  co_return out;
}

// Sorts the albums with kept album artists by whether their shown credits include this artist. If
// an album of A is kept as B's, asking for A puts it in away and asking for B puts it in into.
// Since away holds every such album that is not this artist's, including ones it never had, it is
// useful as a filter and not as a list of losses.
base::Task<KeptShift> keptShift(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
                                std::string artistId) {
  KeptShift shift;
  auto seen = core->artistsSeen.find(artistId);
  // Without a record of the artist there is no name to compare, so credits then match by id alone.
  const SeenArtist* who = seen == core->artistsSeen.end() ? nullptr : &seen->second;
  for (const auto& kept : co_await snapshots->albums()) {
    if (kept.kept.names(F::albumArtist).empty()) continue;
    const auto credits = kept.album.credits();
    const bool belongs = std::any_of(credits.begin(), credits.end(), [&](const kz::ArtistRef& ref) {
      return ref.id == artistId || (who && isNameOf(*core, ref.name, who->name, artistId));
    });
    // An album that belongs but lies in another library than the one the artist was seen in lands
    // in neither list: an existing entry stays, and none is added.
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
  // With nothing to move, the source's list goes back as it came, without being rebuilt.
  if (shift.away.empty() && shift.into.empty()) co_return albums;
  std::vector<kz::Album> out;
  // Holds the ids let through so far, so that an album the source already lists is not added
  // twice. With albums 1, 2, 3, away {2} and into 3, 4 the result is 1, 3, 4.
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

base::Task<kz::TrackList> withKeptTracks(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
                                         std::shared_ptr<kz::MusicBackend> combined, std::string artistId,
                                         kz::TrackList tracks) {
  // The tracks of joining albums are read through combined, so without it the list is returned as
  // it came, with no filtering either.
  if (!core->keeping() || !combined) co_return tracks;
  auto shift = co_await keptShift(core, snapshots, artistId);
  if (shift.away.empty() && shift.into.empty()) co_return tracks;
  std::vector<kz::Track> out;
  std::set<std::string> present;
  for (const auto& track : tracks) {
    // A track without an album id cannot have moved with an album and stays.
    if (track->albumId && shift.away.contains(*track->albumId)) continue;
    out.push_back(track);
    present.insert(track->id);
  }
  // Albums are read one after another, which keeps their tracks together and in snapshot order. A
  // read that throws ends the whole call, unlike in albumsOfKept.
  for (const auto& album : shift.into)
    for (const auto& track : co_await combined->tracksForAlbum(album->id))
      if (present.insert(track->id).second) out.push_back(track);
  co_return out;
}

base::Task<kz::SearchResults> withKeptMatches(std::shared_ptr<CombinedCore> core,
                                              std::shared_ptr<KeptSnapshots> snapshots,
                                              std::shared_ptr<ArtistIndexes> indexes,
                                              std::shared_ptr<kz::MusicBackend> combined, kz::SearchResults results,
                                              std::string query, LibraryIds libraryIds, int limit) {
  // The same folded needle serves the text search here and the query of withKept, which compares
  // it with name keys.
  const auto needle = ids::keyOf(query);
  if (!core->keeping() || needle.empty()) co_return results;
  auto albums = results.albums.toVector();
  std::set<std::string> albumIds;
  for (const auto& album : albums) albumIds.insert(album->id);
  for (const auto& kept : co_await snapshots->albums()) {
    const auto& album = kept.album;
    if (!inScope(album->library, libraryIds)) continue;
    bool hit = hits(album->title, needle);
    // Uses the names shown after kept values are applied, so an album is found under its new
    // artist.
    for (const auto& ref : album->artists) hit = hit || hits(ref.name, needle);
    // The single artist name counts just for albums that carry no artist entries.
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
  // Passing needle as the query limits the made-up artists added to names that hold it. Hidden
  // artists are dropped from the source's results in the same call.
  auto artists = (co_await withKept(core, snapshots, results.artists, false, libraryIds, true, needle)).toVector();
  std::set<std::string> artistIds;
  for (const auto& artist : artists) artistIds.insert(artist->id);
  // A made-up artist is found by the name the person gave it, and brings some of its tracks.
  for (const auto& artist : co_await keptMadeUp(core, indexes, [](const Kept& kept) { return kept.has(F::title); })) {
    if (!inScope(artist->library, libraryIds) || !hits(artist->name, needle)) continue;
    // An artist that is already listed is skipped together with its tracks.
    if (!artistIds.insert(artist->id).second) continue;
    artists.push_back(artist);
    if (!combined) continue;
    const auto own = co_await combined->tracksForArtist(artist->id);
    // The limit counts the tracks looked at, not those added: with a limit of 3 and two of the
    // first three already found, one is added. std::cmp_less compares the signs correctly, so a
    // negative limit adds none instead of turning into a huge number.
    for (std::size_t i = 0; i < own.size() && std::cmp_less(i, limit); ++i)
      if (trackIds.insert(own[i]->id).second) tracks.push_back(own[i]);
  }
  // Composers take the branch of withKept that hides nobody.
  auto composers = co_await withKept(core, snapshots, results.composers, true, libraryIds, true, needle);
  co_return kz::SearchResults{
      .artists = artists, .albums = albums, .tracks = tracks, .playlists = results.playlists, .composers = composers};
}

base::Task<base::OrderedMap<std::string, kz::Genre>> withKeptGenres(std::shared_ptr<CombinedCore> core,
                                                                    std::shared_ptr<KeptSnapshots> snapshots,
                                                                    base::OrderedMap<std::string, kz::Genre> table,
                                                                    LibraryIds libraryIds) {
  if (!core->keeping()) co_return table;
  auto add = [&](const std::vector<std::string>& genres, const kz::Library& library) {
    if (!inScope(library, libraryIds)) return;
    for (const auto& name : genres) {
      // try_emplace leaves an existing entry alone, so the first spelling wins. If the table has
      // "Jazz" under "jazz" and a kept album says "JAZZ", the name stays "Jazz" and just the
      // library is added.
      auto [at, added] = table.try_emplace(base::text::toLower(name), kz::Genre{name, {}});
      auto& libraries = at->second.libraries;
      if (std::find(libraries.begin(), libraries.end(), library) == libraries.end()) libraries.push_back(library);
    }
  };
  // Items without kept genres are passed over, because the table handed in stands for them.
  // Nothing is taken out of the table.
  for (const auto& kept : co_await snapshots->albums())
    if (kept.kept.has(F::genres)) add(kept.album->genres, kept.album->library);
  for (const auto& kept : co_await snapshots->tracks())
    if (kept.kept.has(F::genres)) add(kept.track->genres, kept.track->library);
  co_return table;
}

base::Task<kz::AlbumList> withKeptGenre(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
                                        std::shared_ptr<kz::MusicBackend> combined, std::string genre,
                                        kz::AlbumList albums, LibraryIds libraryIds) {
  if (!core->keeping()) co_return albums;
  const auto keptAlbums = co_await snapshots->albums();
  // Separates albums whose genres were kept from albums kept for other values; the second kind
  // stays under the source's judgement.
  std::set<std::string> keptGenreAlbums;
  for (const auto& kept : keptAlbums)
    if (kept.kept.has(F::genres)) keptGenreAlbums.insert(kept.album->id);
  std::vector<kz::Album> out;
  std::set<std::string> present;
  for (const auto& album : albums) {
    // An album without kept genres stays even if its own genre list does not name the genre, since
    // the source's answer stands for it.
    if (keptGenreAlbums.contains(album->id) && !namesGenre(album->genres, genre)) continue;
    out.push_back(album);
    present.insert(album->id);
  }
  for (const auto& kept : keptAlbums) {
    if (!kept.kept.has(F::genres) || !namesGenre(kept.album->genres, genre)) continue;
    if (inScope(kept.album->library, libraryIds) && present.insert(kept.album->id).second) out.push_back(kept.album);
  }
  // Captures copies, because albumsOfKept calls the test between awaits.
  auto byTracks = [genre, libraryIds](const KeptTrack& kept) {
    return kept.kept.has(F::genres) && namesGenre(kept.track->genres, genre) &&
           inScope(kept.track->library, libraryIds);
  };
  // Passing present keeps albums already listed from being read again. An album dropped above is
  // not in it, so one moved from Rock to Jazz still shows under Rock if one of its tracks has the
  // kept genre Rock.
  for (const auto& album : co_await albumsOfKept(combined, co_await snapshots->tracks(), byTracks, present))
    out.push_back(album);
  co_return out;
}

}  // namespace core

namespace core {

base::Task<kz::ArtistList> madeUpFor(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
                                     kz::ArtistList artists, bool composers, std::optional<std::string> query,
                                     bool credits, LibraryIds libraryIds) {
  if (!core->keeping()) co_return kz::ArtistList{};
  // Names are known per library, because the same name in two libraries stands for two artists.
  std::map<std::string, std::set<std::string>> known;
  for (const auto& artist : artists) known[artist->library.id].insert(ids::keyOf(artist->name));
  std::vector<std::pair<std::string, kz::Library>> candidates;
  if (credits || composers) {
    for (const auto& kept : co_await snapshots->tracks()) {
      // Takes the names from the shown track's contributors; the kept values just decide which
      // roles are looked at.
      auto add = [&](kz::CreditRole role) {
        for (const auto& credit : kept.track->contributors)
          if (credit.role == role) candidates.emplace_back(credit.name, kept.track->library);
      };
      // When both flags are set, credits wins and no composers are collected.
      if (credits) {
        if (kept.kept.has(F::conductor)) add(kz::CreditRole::conductor);
        if (kept.kept.has(F::lyricist)) add(kz::CreditRole::lyricist);
      } else if (kept.kept.has(F::composer) || kept.kept.has(F::narrator)) {
        // Kept composers and kept narrators both lead to credits with the composer role.
        add(kz::CreditRole::composer);
      }
    }
  } else {
    for (const auto& kept : co_await snapshots->albums())
      for (const auto& name : kept.kept.names(F::albumArtist)) candidates.emplace_back(name, kept.album->library);
  }
  std::vector<kz::Artist> out;
  std::set<std::string> added;
  for (const auto& [name, library] : candidates) {
    const auto key = ids::keyOf(name);
    if (key.empty() || !inScope(library, libraryIds)) continue;
    // The query is compared with the name's key, so it must be in key form already, as the needle
    // of withKeptMatches is.
    if (query && key.find(*query) == std::string::npos) continue;
    if (known[library.id].contains(key)) continue;
    // Candidates that give the same id become one artist, spelled as in the first of them. An
    // artist named on twenty kept albums is therefore listed once.
    if (!added.insert(ids::madeUpArtistId(library.id, name)).second) continue;
    out.push_back(madeArtist(*core, name, library));
  }
  co_return out;
}

namespace {

/// One source artist and the kept albums whose kept album artists may have moved them away from it.
struct HiddenGroup {
  // Carries its source's tag, which core->router needs to find the owner.
  std::string artistId;
  std::vector<KeptAlbum> albums;

  /// The albums' ids with their kept album artists and source artist names, in an order of their own.
  std::string signature() const {
    std::vector<std::string> parts;
    parts.reserve(albums.size());
    // Distinct separators keep unlike groups apart: album 7 with kept artists A and B and source
    // artist C gives 7, \x01, A, \x02, B, \x01, C.
    for (const auto& each : albums)
      parts.push_back(each.album->id + '\x01' + base::text::join(each.kept.names(F::albumArtist), "\x02") + '\x01' +
                      each.sourceArtistName);
    // Without sorting, the same albums in another order would miss the stored verdict in
    // checkHidden.
    std::sort(parts.begin(), parts.end());
    return base::text::join(parts, "\x03");
  }
};

/// Whether the source's every album of the artist is among those kept album artists moved away.
base::Task<> checkHidden(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
                         HiddenGroup group, std::uint64_t generation, std::shared_ptr<std::set<std::string>> out) {
  const auto signature = group.signature();
  // An earlier verdict holds while the signature is the same, which saves asking the source for
  // the artist's albums again.
  if (auto known = core->hidden.find(group.artistId);
      known != core->hidden.end() && known->second.signature == signature) {
    if (known->second.hidden) out->insert(group.artistId);
    co_return;
  }
  try {
    std::set<std::string> moved;
    for (const auto& each : group.albums) {
      const auto names = each.kept.names(F::albumArtist);
      // An album counts as moved when none of its kept album artists is the source artist. One by
      // Ann that is kept as Ann and Bob has not left Ann.
      if (std::none_of(names.begin(), names.end(),
                       [&](const std::string& n) { return ids::sameName(n, each.sourceArtistName); }))
        moved.insert(each.album->id);
    }
    auto route = core->router.route(group.artistId);
    const auto albums = co_await route.owner->albumsForArtist(route.raw);
    // std::all_of is true for an empty range, so the first test keeps an artist without albums
    // visible. With source albums 1 and 2, moved {1} leaves the artist listed and moved {1, 2}
    // hides it.
    const bool hidden = !albums.empty() && std::all_of(albums.begin(), albums.end(), [&](const kz::Album& album) {
      // The source answers with its own ids while moved holds tagged ones, so the tag is put on
      // before comparing.
      return moved.contains(ids::tag(route.tag, album->id));
    });
    // If forgetSnapshots ran during the read, the verdict belongs to a state that was thrown away:
    // it still serves this call but is not stored.
    if (snapshots->generation() == generation) core->hidden[group.artistId] = {signature, hidden};
    if (hidden) out->insert(group.artistId);
  } catch (...) {
    // A failed check stores no verdict and leaves the artist visible.
    base::log("the artist {} could not be checked for its albums: {}", group.artistId,
              base::describe(std::current_exception()));
  }
}

base::Task<std::set<std::string>> computeHidden(std::shared_ptr<CombinedCore> core,
                                                std::shared_ptr<KeptSnapshots> snapshots) {
  std::vector<HiddenGroup> groups;
  std::map<std::string, std::size_t> groupOf;
  for (const auto& kept : co_await snapshots->albums()) {
    if (kept.kept.names(F::albumArtist).empty() || !kept.sourceArtistId) continue;
    // Maps each source artist to its place in groups, so that all its kept albums end up in one
    // check.
    auto [at, added] = groupOf.try_emplace(*kept.sourceArtistId, groups.size());
    if (added) groups.push_back(HiddenGroup{*kept.sourceArtistId, {}});
    groups[at->second].albums.push_back(kept);
  }
  // Read once, so that all the checks compare with the same starting point.
  const auto generation = snapshots->generation();
  // Shared, because each check is a coroutine of its own and adds to the same set.
  auto out = std::make_shared<std::set<std::string>>();
  co_await kz::eachAtOnce(kz::List<HiddenGroup>(std::move(groups)),
                          [core, snapshots, generation, out](const HiddenGroup& group) {
                            return checkHidden(core, snapshots, group, generation, out);
                          });
  co_return *out;
}

}  // namespace

base::Task<std::set<std::string>> hiddenArtists(std::shared_ptr<CombinedCore> core,
                                                std::shared_ptr<KeptSnapshots> snapshots) {
  if (!core->keeping()) co_return std::set<std::string>{};
  // computeHidden is handed over as a function and runs when no answer is stored for the current
  // tag store version and sources.
  co_return co_await snapshots->hidden([core, snapshots] { return computeHidden(core, snapshots); });
}

base::Task<kz::ArtistList> keptMadeUp(std::shared_ptr<CombinedCore> core, std::shared_ptr<ArtistIndexes> indexes,
                                      std::function<bool(const Kept&)> test) {
  std::vector<kz::Artist> out;
  if (!core->keeping()) co_return out;
  // A copy: the sources may be composed anew while an index loads.
  const auto entries = core->router.serverEntries();
  for (const auto& entry : entries) {
    for (const auto& [itemId, kept] : core->tagStore->itemsOf(entry.source->sourceId(), kz::ItemKind::artist)) {
      if (!itemId.starts_with(ids::kMadeUp) || !test(kept)) continue;
      // The tag store knows items by the source's own ids, whereas artistsSeen and the indexes are
      // asked with the tagged id.
      const auto id = ids::tag(entry.tag, itemId);
      auto parts = ids::madeUpParts(id);
      if (!parts || core->isOff(entry.tag, parts->libraryId)) continue;
      std::optional<kz::Library> library;
      for (const auto& each : entry.source->libraries())
        if (!library && each.id == parts->libraryId) library = libraryOf(*core, each, taggerOf(entry.tag));
      // A server that no longer lists the library gets no artist for it.
      if (!library) continue;
      // The name comes from a record of the artist, never from its id's name key, so that its spelling survives.
      std::optional<std::string> name;
      if (auto seen = core->artistsSeen.find(id); seen != core->artistsSeen.end()) name = seen->second.name;
      if (!name)
        if (auto who = co_await indexedFor(core, indexes, id)) name = who->artist.name;
      if (!name) name = splitSpelling(*core, id);
      // An artist that none of the three places can name is left out.
      if (!name) continue;
      out.push_back(madeArtist(*core, *name, *library));
    }
  }
  co_return out;
}

base::Task<kz::ArtistList> withKept(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
                                    kz::ArtistList artists, bool composers, LibraryIds libraryIds, bool madeUp,
                                    std::optional<std::string> query) {
  if (!core->keeping()) co_return artists;
  std::vector<kz::Artist> out;
  if (composers) {
    out = artists.toVector();
  } else {
    const auto hidden = co_await hiddenArtists(core, snapshots);
    for (const auto& artist : artists)
      if (!hidden.contains(artist->id)) out.push_back(artist);
  }
  if (!madeUp) co_return out;
  std::set<std::string> present;
  for (const auto& artist : out) present.insert(artist->id);
  // Passes out instead of artists, so the name of a hidden artist does not count as known. If all
  // of Ann's albums went to Bob but another album is kept as Ann's, she can come back as a made-up
  // artist.
  for (const auto& artist : co_await madeUpFor(core, snapshots, out, composers, query, false, libraryIds))
    if (present.insert(artist->id).second) out.push_back(artist);
  co_return out;
}

}  // namespace core
