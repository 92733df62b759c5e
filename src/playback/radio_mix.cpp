/*
 * Collects candidate tracks for one radio and answers with those not yet handed out. A call to
 * fresh drops tracks of vanished sources and grows the pool from the seed if nothing has grown it
 * yet; while too few candidates remain it goes on to the last queued track and then to random
 * tracks. Growth gathers lists from several library questions, and they enter the pool through
 * add, which checks selection and duplicates. The caller must report what it took through served,
 * because fresh does not mark its own answer. The work is done in coroutines, so members can
 * change at each wait.
 */
#include "playback/radio_mix.hpp"

#include <algorithm>
#include <map>

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/artist_photos.hpp"
#include "kz_core/album.hpp"
#include "kz_core/backend_sides.hpp"

namespace playback {
namespace {

/// Asked of the library for each growth, and added at random when the pool runs dry.
constexpr int kServerAsk = 100;
constexpr int kRandomAsk = 100;
/// A library radio answer this long needs little besides it.
constexpr std::size_t kRich = 60;
/// Past this many grown seeds the radio no longer drifts along the queue.
constexpr std::size_t kMostSeeds = 40;
// Counts the album sample too: an album seed that gave 3 tracks of its album leaves room for 7
// more by the artist.
constexpr int kOwnTracks = 10;
constexpr int kAlbumSample = 3;
constexpr std::size_t kSimilarArtists = 8;
constexpr int kPerSimilarArtist = 4;
constexpr std::size_t kGenres = 3;
constexpr int kGenreAlbums = 10;
constexpr int kPerGenreAlbum = 3;
constexpr auto kEmptyHorizon = std::chrono::hours(1);

// The kind is part of the key, so an album and an artist that share an id count as two seeds.
std::string keyOf(const kz::RadioSeed& seed) { return std::string(kz::nameOf(seed.kind)) + ":" + seed.id; }

// A filter without a value lets every library in; one that holds an empty set lets none in.
bool inSelection(const kz::Track& track, const kz::LibraryFilter& libraries) {
  return !libraries || libraries->contains(track->library.id);
}

std::vector<kz::Track> within(const kz::TrackList& tracks, const kz::LibraryFilter& libraries) {
  std::vector<kz::Track> out;
  for (const auto& track : tracks)
    if (inSelection(track, libraries)) out.push_back(track);
  return out;
}

/// A question to the library that fails quietly: logged, and answered with nothing.
template <class T>
base::Task<T> quietly(base::Task<T> asked) {
  // Catches only std::exception, so anything else thrown still reaches the caller. T needs a
  // default value, which serves as the empty answer.
  try {
    co_return co_await asked;
  } catch (const std::exception& error) {
    base::log("radio: {}", error.what());
    co_return T{};
  }
}

}  // namespace

// Rounds the length to the nearest second, so copies of 199.6 s and 200.4 s both give 200 and can
// match. An untitled track falls back to its id and therefore matches only itself.
std::string songOf(const kz::Track& track) {
  const auto fold = [](std::string_view text) { return base::text::foldCase(base::text::trim(text)); };
  // Untitled tracks say nothing of being one song.
  if (fold(track->title).empty()) return track->id;
  // The line breaks keep the fields apart: without them title "ab" by "c" would equal title "a" by
  // "bc".
  return fold(track->title) + '\n' + fold(track->artistName) + '\n' + fold(track->albumTitle) + '\n' +
         std::to_string(std::chrono::round<std::chrono::seconds>(track->duration).count());
}

// Shorter lists simply drop out: {a1, a2, a3} and {b1} give a1, b1, a2, a3. The first round that
// adds nothing ends the loop, which also covers no lists at all.
std::vector<kz::Track> interleaved(const std::vector<std::vector<kz::Track>>& lists) {
  std::vector<kz::Track> out;
  for (std::size_t i = 0;; ++i) {
    bool any = false;
    for (const auto& list : lists) {
      if (i >= list.size()) continue;
      out.push_back(list[i]);
      any = true;
    }
    if (!any) return out;
  }
}

// No track moves more than nine places, so the ranking of the list survives roughly. 25 tracks
// make runs of 10, 10 and 5.
void shuffleLoosely(std::vector<kz::Track>& tracks, Random& random) {
  for (std::size_t at = 0; at < tracks.size(); at += 10) {
    const auto end = std::min(tracks.size(), at + 10);
    std::shuffle(tracks.begin() + static_cast<std::ptrdiff_t>(at), tracks.begin() + static_cast<std::ptrdiff_t>(end),
                 random);
  }
}

std::vector<kz::Artist> artistsNamed(const std::vector<std::string>& names, const std::vector<kz::Artist>& artists) {
  // Points into `artists`, which must stay unchanged while the map is in use. try_emplace keeps
  // the first artist of a folded name.
  std::map<std::string, const kz::Artist*> byName;
  for (const auto& artist : artists) byName.try_emplace(core::foldName(artist->name), &artist);
  std::vector<kz::Artist> out;
  std::set<std::string> taken;
  for (const auto& name : names) {
    const auto found = byName.find(core::foldName(name));
    // Repeats are caught by artist id, so two spellings that fold to one name still give one
    // entry.
    if (found == byName.end() || !taken.insert((*found->second)->id).second) continue;
    out.push_back(*found->second);
  }
  return out;
}

// The default label reads seed_ and not the parameter, which has been moved from by then. This
// relies on seed_ being declared before label_.
RadioMix::RadioMix(kz::RadioSeed seed, std::optional<std::string> label, std::uint32_t randomSeed,
                   SimilarArtists similar)
    : seed_(std::move(seed)),
      label_(label ? *label : seed_.title + " radio"),
      random_(randomSeed),
      similar_(std::move(similar)) {}

std::vector<kz::Track> RadioMix::pool() const {
  std::vector<kz::Track> out;
  out.reserve(pool_.size());
  for (const auto& [id, track] : pool_) out.push_back(track);
  return out;
}

// Tracks of unknown length count as average ones: 180 s, 240 s and one unknown average 210 s,
// which makes 630 s for the three.
std::chrono::milliseconds RadioMix::horizon() const {
  if (pool_.empty()) return kEmptyHorizon;
  const auto all = pool();
  return averageLength(all) * static_cast<std::int64_t>(all.size());
}

// Remembers the song besides the id, so that a copy from another source is held back as well.
void RadioMix::served(const std::vector<kz::Track>& tracks) {
  for (const auto& track : tracks) {
    served_.insert(track->id);
    servedSongs_.insert(songOf(track));
  }
}

// Filters by selection again although add did so already, because the selection may differ from
// the one the pool was grown with.
std::vector<kz::Track> RadioMix::candidates(const kz::LibraryFilter& libraries) const {
  std::vector<kz::Track> out;
  for (const auto& [id, track] : pool_)
    if (inSelection(track, libraries) && !served_.contains(id) && !servedSongs_.contains(songOf(track)))
      out.push_back(track);
  return out;
}

// Works on its own copy, so the caller's list keeps its order. Fewer tracks than `count` come back
// whole, in random order.
std::vector<kz::Track> RadioMix::sample(Tracks tracks, int count) {
  if (count < 1) return {};
  std::shuffle(tracks.begin(), tracks.end(), random_);
  if (tracks.size() > static_cast<std::size_t>(count)) tracks.resize(static_cast<std::size_t>(count));
  return tracks;
}

// The song is recorded last, after the selection and id checks: a track turned away by those must
// not block a later copy of the same song.
void RadioMix::add(const Tracks& tracks, const kz::LibraryFilter& libraries) {
  // Another source's copy of a song already in the pool stays out, so that the radio never plays one song twice.
  for (const auto& track : tracks)
    if (inSelection(track, libraries) && !pool_.contains(track->id) && songs_.insert(songOf(track)).second)
      pool_.try_emplace(track->id, track);
}

// Does nothing for a library that is not combined from sources. What was handed out stays
// remembered, so a source that returns does not bring those tracks up again.
void RadioMix::forgetGone(const kz::MusicBackend& library) {
  const auto* combined = library.combinedSources();
  if (!combined) return;
  // Their songs go too, so that a copy in a source still there may take their place.
  for (auto it = pool_.begin(); it != pool_.end();) {
    if (combined->ownerOf(it->first)) {
      ++it;
    } else {
      // Must run before the erase, which destroys the track the song is computed from.
      songs_.erase(songOf(it->second));
      it = pool_.erase(it);
    }
  }
}

// The arguments are taken by value because they have to outlive the waits; the shared pointer
// keeps the library alive meanwhile. The answer may hold more or fewer tracks than `wanted`.
base::Task<std::vector<kz::Track>> RadioMix::fresh(std::shared_ptr<kz::MusicBackend> library,
                                                   std::optional<kz::Track> last, kz::LibraryFilter libraries,
                                                   std::set<std::string> queueIds, int wanted) {
  served_.insert(queueIds.begin(), queueIds.end());
  forgetGone(*library);
  // Still empty after an earlier call whose growth added nothing, so the seed is then asked again
  // as the first one.
  if (grown_.empty()) co_await grow(library, seed_, true, libraries);
  auto out = candidates(libraries);
  // At most one further seed per call, so the radio moves along the queue step by step.
  if (static_cast<int>(out.size()) < wanted && last && grown_.size() < kMostSeeds) {
    co_await grow(library, kz::RadioSeed::track(*last), false, libraries);
    out = candidates(libraries);
  }
  if (static_cast<int>(out.size()) < wanted) {
    // Random tracks pass through add like the others and stay in the pool for later calls.
    add((co_await quietly(library->randomTracks(libraries, kRandomAsk))).toVector(), libraries);
    out = candidates(libraries);
  }
  co_return out;
}

// Grows the pool from one seed, at most once per seed that added something. The key goes in before
// the first wait, so a second call for the same seed meanwhile returns at once.
base::Task<> RadioMix::grow(std::shared_ptr<kz::MusicBackend> library, kz::RadioSeed seed, bool first,
                            kz::LibraryFilter libraries) {
  const auto key = keyOf(seed);
  if (!grown_.insert(key).second) co_return;
  const auto before = pool_.size();
  try {
    co_await growFrom(library, seed, first, libraries);
  } catch (...) {
    // A seed that added nothing may be tried again later.
    if (pool_.size() == before) grown_.erase(key);
    throw;
  }
  // Library failures are swallowed on the way and end here without an exception, so the seed has
  // to be given back on this path too.
  if (pool_.size() == before) grown_.erase(key);
}

// Puts the library's own radio answer into the pool first, then a mix of up to three further lists
// if that answer was short.
base::Task<> RadioMix::growFrom(std::shared_ptr<kz::MusicBackend> library, kz::RadioSeed seed, bool first,
                                kz::LibraryFilter libraries) {
  auto answer = within(co_await quietly(library->radioTracks(seed, libraries, kServerAsk)), libraries);
  shuffleLoosely(answer, random_);
  add(answer, libraries);
  // Counted after the selection filter, so 100 answered tracks of which 50 are in the selection do
  // not count as rich.
  const bool rich = answer.size() >= kRich;
  // Asked at once, answered in parallel.
  std::optional<base::Task<Tracks>> own, similar, genre;
  // The first seed asks for its own tracks even after a rich answer, because ownTracks also
  // chooses the lead.
  if (first || !rich) own = ownTracks(library, seed, first, libraries);
  if (!rich) similar = similarTracks(library, seed, libraries);
  if (!rich) genre = genreTracks(library, seed, libraries);
  std::vector<Tracks> lists;
  for (auto* task : {&own, &similar, &genre})
    if (*task) lists.push_back(co_await std::move(**task));
  // Taking the lists in turn keeps a long one from filling the front of the pool, whose order
  // later choices see.
  add(interleaved(lists), libraries);
}

// Joins up to 3 tracks of a seed album with others by the artist, up to 10 together. Both samples
// are random, and an album sample of 2 leaves room for 8 others.
base::Task<std::vector<kz::Track>> RadioMix::ownTracks(std::shared_ptr<kz::MusicBackend> library, kz::RadioSeed seed,
                                                       bool first, kz::LibraryFilter libraries) {
  Tracks albumSample;
  if (seed.kind == kz::RadioKind::album)
    albumSample = sample(within(co_await quietly(library->tracksForAlbum(seed.albumId.value_or(seed.id))), libraries),
                         kAlbumSample);
  Tracks artistSample;
  if (seed.kind != kz::RadioKind::genre && seed.artistId) {
    // Keeps a seed track out of its own list, and the album tracks already sampled from being
    // drawn twice.
    std::set<std::string> skip{seed.id};
    for (const auto& track : albumSample) skip.insert(track->id);
    Tracks others;
    for (const auto& track : within(co_await quietly(library->tracksForArtist(*seed.artistId)), libraries))
      if (!skip.contains(track->id)) others.push_back(track);
    artistSample = sample(std::move(others), kOwnTracks - static_cast<int>(albumSample.size()));
  }
  // Later seeds must not replace the lead. Since the samples are shuffled, their front is a random
  // pick, with the album preferred over the artist's other tracks.
  if (first && (seed.kind == kz::RadioKind::album || seed.kind == kz::RadioKind::artist)) {
    if (!albumSample.empty())
      lead_ = albumSample.front();
    else if (!artistSample.empty())
      lead_ = artistSample.front();
    else
      lead_.reset();
  }
  albumSample.insert(albumSample.end(), artistSample.begin(), artistSample.end());
  co_return albumSample;
}

// Gives at most 4 tracks from each of 8 artists, 32 in all. A failed artist lookup is logged and
// ends in an empty list, so the other lists still count.
base::Task<std::vector<kz::Track>> RadioMix::similarTracks(std::shared_ptr<kz::MusicBackend> library,
                                                           kz::RadioSeed seed, kz::LibraryFilter libraries) {
  if (!similar_ || !seed.artistName || seed.kind == kz::RadioKind::genre) co_return Tracks{};
  std::vector<kz::Artist> artists;
  try {
    artists = co_await similar_(*seed.artistName, libraries);
  } catch (const std::exception& error) {
    base::log("radio: {}", error.what());
  }
  // The seed's artist goes before the cut to eight, or it would use up one of the places.
  std::erase_if(artists, [&](const kz::Artist& artist) { return seed.artistId && artist->id == *seed.artistId; });
  if (artists.size() > kSimilarArtists) artists.resize(kSimilarArtists);
  std::vector<base::Task<kz::TrackList>> asked;
  asked.reserve(artists.size());
  // All questions are put before the first answer is awaited below; the answers are then read in
  // artist order.
  for (const auto& artist : artists) asked.push_back(quietly(library->tracksForArtist(artist->id)));
  std::vector<Tracks> lists;
  lists.reserve(asked.size());
  for (auto& task : asked) lists.push_back(sample(within(co_await std::move(task), libraries), kPerSimilarArtist));
  co_return interleaved(lists);
}

// Tries the most specific source first: the seed's own genres, then its album's, then those of the
// artist's albums by frequency. At most three come back.
base::Task<std::vector<std::string>> RadioMix::genresOf(std::shared_ptr<kz::MusicBackend> library, kz::RadioSeed seed) {
  auto firstFew = [](std::vector<std::string> genres) {
    if (genres.size() > kGenres) genres.resize(kGenres);
    return genres;
  };
  if (!seed.genres.empty()) co_return firstFew(seed.genres);
  if (seed.albumId) {
    const auto album = co_await quietly(library->album(*seed.albumId));
    if (album && !(*album)->genres.empty()) co_return firstFew((*album)->genres);
  }
  if (seed.artistId) {
    std::map<std::string, int> counts;
    std::vector<std::string> order;
    for (const auto& album : co_await quietly(library->albumsForArtist(*seed.artistId)))
      for (const auto& genre : album->genres)
        if (counts[genre]++ == 0) order.push_back(genre);
    // Negated counts put the frequent genres first in an ascending sort, and the position settles
    // ties by first appearance. Albums tagged {rock, jazz}, {jazz} and {folk} give (-1,0), (-2,1),
    // (-1,2), hence jazz, rock, folk.
    std::vector<std::pair<int, std::size_t>> ranked;
    ranked.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) ranked.emplace_back(-counts[order[i]], i);
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> genres;
    genres.reserve(ranked.size());
    for (const auto& [count, i] : ranked) genres.push_back(order[i]);
    co_return firstFew(std::move(genres));
  }
  co_return std::vector<std::string>{};
}

// Draws 10 random albums from the genres and up to 3 tracks from each, so at most 30 tracks.
base::Task<std::vector<kz::Track>> RadioMix::genreTracks(std::shared_ptr<kz::MusicBackend> library, kz::RadioSeed seed,
                                                         kz::LibraryFilter libraries) {
  const auto genres = co_await genresOf(library, seed);
  if (genres.empty()) co_return Tracks{};
  std::vector<base::Task<kz::AlbumList>> asked;
  asked.reserve(genres.size());
  for (const auto& genre : genres) asked.push_back(quietly(library->albumsForGenre(genre, libraries)));
  // Keyed by id, so an album listed under two genres has no better chance of being drawn.
  base::OrderedMap<std::string, kz::Album> albums;
  for (auto& task : asked) {
    for (const auto& album : co_await std::move(task)) {
      if (seed.albumId && album->id == *seed.albumId) continue;
      // The artist's own albums are left to ownTracks; a genre seed has no such list and keeps
      // them.
      if (seed.kind != kz::RadioKind::genre && seed.artistId && album->artistId == seed.artistId) continue;
      albums.try_emplace(album->id, album);
    }
  }
  std::vector<kz::Album> all;
  for (const auto& [id, album] : albums) all.push_back(album);
  std::shuffle(all.begin(), all.end(), random_);
  if (all.size() > static_cast<std::size_t>(kGenreAlbums)) all.resize(kGenreAlbums);
  std::vector<base::Task<kz::TrackList>> tracks;
  tracks.reserve(all.size());
  for (const auto& album : all) tracks.push_back(quietly(library->tracksForAlbum(album->id)));
  std::vector<Tracks> lists;
  lists.reserve(tracks.size());
  for (auto& task : tracks) lists.push_back(sample(within(co_await std::move(task), libraries), kPerGenreAlbum));
  co_return interleaved(lists);
}

}  // namespace playback
