// One running radio: a pool of candidate tracks grown from its seed (the library's own radio answer, the seed's
// album and artist, similar artists, the seed's genres) and later from the last queued track, so that the radio
// drifts along the queue. It hands out each track once. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/ordered_map.hpp"
#include "base/task.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/radio_seed.hpp"
#include "kz_core/track.hpp"
#include "playback/shuffle.hpp"

namespace playback {

/// Artists similar to a named one, within a library selection.
using SimilarArtists = std::function<base::Task<std::vector<kz::Artist>>(std::string, kz::LibraryFilter)>;

/// What makes two tracks one song to a listener, whichever source holds them: a folder's copy and a server's copy
/// of one file have different ids but the same title, artist, album and length in whole seconds.
std::string songOf(const kz::Track& track);

class RadioMix : public base::Object {
 public:
  /// Without a label the radio is called after the seed's title followed by " radio".
  RadioMix(kz::RadioSeed seed, std::optional<std::string> label, std::uint32_t randomSeed, SimilarArtists similar);

  const kz::RadioSeed& seed() const { return seed_; }
  const std::string& label() const { return label_; }
  /// The track to start with, chosen on the first growth of an album or artist seed.
  const std::optional<kz::Track>& lead() const { return lead_; }
  /// The candidates in the order they were found.
  std::vector<kz::Track> pool() const;
  /// How many seeds the pool grew from.
  std::size_t grown() const { return grown_.size(); }

  /// The candidates in the selection not handed out yet, in pool order; the pool grows first when it holds
  /// fewer than `wanted` of them.
  base::Task<std::vector<kz::Track>> fresh(std::shared_ptr<kz::MusicBackend> library, std::optional<kz::Track> last,
                                           kz::LibraryFilter libraries, std::set<std::string> queueIds, int wanted);
  /// Marks tracks as handed out.
  void served(const std::vector<kz::Track>& tracks);
  /// "Recently played" for this radio: the time the whole pool takes to play, one hour while it is empty.
  std::chrono::milliseconds horizon() const;

 private:
  using Tracks = std::vector<kz::Track>;
  base::Task<> grow(std::shared_ptr<kz::MusicBackend> library, kz::RadioSeed seed, bool first,
                    kz::LibraryFilter libraries);
  base::Task<> growFrom(std::shared_ptr<kz::MusicBackend> library, kz::RadioSeed seed, bool first,
                        kz::LibraryFilter libraries);
  base::Task<Tracks> ownTracks(std::shared_ptr<kz::MusicBackend> library, kz::RadioSeed seed, bool first,
                               kz::LibraryFilter libraries);
  base::Task<Tracks> similarTracks(std::shared_ptr<kz::MusicBackend> library, kz::RadioSeed seed,
                                   kz::LibraryFilter libraries);
  base::Task<Tracks> genreTracks(std::shared_ptr<kz::MusicBackend> library, kz::RadioSeed seed,
                                 kz::LibraryFilter libraries);
  base::Task<std::vector<std::string>> genresOf(std::shared_ptr<kz::MusicBackend> library, kz::RadioSeed seed);
  /// Drops the tracks of sources the library no longer has: a removed server's tracks cannot be played.
  void forgetGone(const kz::MusicBackend& library);
  Tracks candidates(const kz::LibraryFilter& libraries) const;
  Tracks sample(Tracks tracks, int count);
  void add(const Tracks& tracks, const kz::LibraryFilter& libraries);

  kz::RadioSeed seed_;
  std::string label_;
  Random random_;
  SimilarArtists similar_;
  base::OrderedMap<std::string, kz::Track> pool_;
  std::set<std::string> grown_;
  std::set<std::string> served_;
  /// The songs in the pool and those handed out, by what makes them one song across sources.
  std::set<std::string> songs_;
  std::set<std::string> servedSongs_;
  std::optional<kz::Track> lead_;
};

/// The artists whose folded names match the names, in the order of the names, each once; for artists sharing a
/// folded name the first counts; names that match nothing are skipped.
std::vector<kz::Artist> artistsNamed(const std::vector<std::string>& names, const std::vector<kz::Artist>& artists);

/// The lists taken in turn: the first of each, then the second of each, and so on.
std::vector<kz::Track> interleaved(const std::vector<std::vector<kz::Track>>& lists);

/// Each run of ten shuffled in place; the runs keep their order.
void shuffleLoosely(std::vector<kz::Track>& tracks, Random& random);

}  // namespace playback
