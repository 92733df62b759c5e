// The long lists several screens load for one library selection (albums, artists, composers, tracks), shared and
// kept per music source so that moving between screens does not ask every source again; and the check, once per
// selection, whether the selected music libraries have composers at all. A track list, the one long enough to
// matter (100,000 records are about 100 MB), is kept only while a screen still holds a copy of it. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "kz_core/music_backend.hpp"

namespace core {
class CombinedBackend;
}

namespace state {

class AppSettings;

/// "*" for every library; else the ids sorted and joined by line feeds.
std::string selectionKey(const kz::LibraryFilter& selection);

/// Made with base::make; read through `of`.
class LibraryListings : public base::Object {
 public:
  /// The listings of the source, made on first use and living exactly as long as it. A new `generation` (the
  /// application state's revision) forgets every list; a new artists-index revision forgets artists and composers.
  static std::shared_ptr<LibraryListings> of(const std::shared_ptr<kz::MusicBackend>& source, std::int64_t generation);

  explicit LibraryListings(std::weak_ptr<kz::MusicBackend> source) : source_(std::move(source)) {}

  base::Task<kz::AlbumList> albums(kz::LibraryFilter selection);
  base::Task<kz::ArtistList> artists(kz::LibraryFilter selection);
  base::Task<kz::ArtistList> composers(kz::LibraryFilter selection);
  base::Task<kz::TrackList> tracks(kz::LibraryFilter selection);
  /// The composers of the selected libraries that hold no audiobooks; empty at once when only book libraries are
  /// selected.
  base::Task<kz::ArtistList> musicComposers(kz::LibraryFilter selection, std::set<std::string> bookLibraries);

  /// How often the kept track lists are looked at: one that no screen holds any more is let go of then.
  static constexpr base::Duration kHeldCheck = std::chrono::seconds(5);

 private:
  /// Per kind: the selection key of the read recorded last, its number, the task of its list while it loads, and
  /// the list once it has loaded (the task is dropped then, as it would hold a second copy).
  template <class L>
  struct Read {
    std::string key;
    std::int64_t number = 0;
    base::Task<L> list;
    std::optional<L> loaded;
  };
  template <class L>
  using Reads = std::map<std::string, Read<L>>;
  /// Lists that are no longer kept, on their way to a worker.
  using Leftovers = std::tuple<std::vector<kz::AlbumList>, std::vector<kz::ArtistList>, std::vector<kz::TrackList>>;

  template <class L>
  Reads<L>& readsOf();
  template <class L>
  base::Task<L> shared(std::string kind, kz::LibraryFilter selection, std::function<base::Task<L>()> load);
  template <class L>
  base::Task<L> settle(std::string kind, std::int64_t number, base::Task<L> load);
  void apply(std::int64_t generation, std::int64_t artistsRevision);
  /// Forgets the reads of one kind (every kind when empty) and lets go of their lists on a worker.
  template <class L>
  void forget(Reads<L>& reads, Leftovers& into, std::string_view kind = {});
  /// Forgets every read, as for a new generation or a source that is gone.
  void forgetAll();
  /// Looks at the kept track lists every `kHeldCheck` while there are any.
  void watchTracks();
  /// Forgets the track lists that nothing but these listings holds, and lets go of them on a worker.
  void letGoOfUnheldTracks();

  std::weak_ptr<kz::MusicBackend> source_;
  std::optional<std::int64_t> generation_;
  std::int64_t artistsRevision_ = 0;
  Reads<kz::AlbumList> albums_;
  Reads<kz::ArtistList> artists_;
  Reads<kz::TrackList> tracks_;
  /// Runs while a track list is kept.
  std::optional<base::Timer> tracksCheck_;
  /// Numbers reads, so a superseded one neither keeps its list nor removes the newer read.
  std::int64_t reads_ = 0;
};

/// Finds out whether the selected music libraries have composers, once per library, generation, artists index and
/// selection, and records it under the filter key in the settings (the navigation shows composers only then).
class ComposerCheck {
 public:
  static base::Task<> run(std::shared_ptr<core::CombinedBackend> library, std::int64_t generation,
                          std::string filterKey, kz::LibraryFilter selection, std::shared_ptr<AppSettings> settings);
};

}  // namespace state
