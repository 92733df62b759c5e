/*
 * Answers questions about the combined library by asking its sources and merging what they return.
 * The usual path is `call`, which gathers the core's state, then `fanOut`, which yields answers
 * with their source's tag, then `trackOf`, `albumOf`, `artistOf` or a `Laying` to make the items
 * combined, and at last a sort, an interleaving or a plain joining. Artist, genre and search
 * results are also completed from values kept on this computer. Work on the live core stays on the
 * UI thread, in time slices for long lists, while workers get snapshots. Questions about given ids
 * go straight to the sources their tags name.
 */
#include "core/combined_listings.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <numeric>
#include <random>

#include "base/log.hpp"
#include "base/ordered_map.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "core/combined_ids.hpp"
#include "core/combined_items.hpp"
#include "core/indexed_artists.hpp"
#include "core/kept_listings.hpp"
#include "core/made_up_artists.hpp"
#include "kz_core/slicer.hpp"

namespace core {
namespace {

// Serves artists too, with the sort name and name in place of the titles. An item without a sort
// title is filed under its title.
std::string lowerSortTitle(const std::string& sortTitle, const std::string& title) {
  return base::text::toLower(sortTitle.empty() ? title : sortTitle);
}

/// Every answer's items made combined, in source order, in time slices.
template <class T, class Make>
base::Task<kz::List<T>> joined(std::vector<SourceAnswer<kz::List<T>>> answers, Make make) {
  // The answers and `make` are parameters by value, so the coroutine's frame owns them across its
  // pauses, when the caller's own may be gone.
  std::vector<T> all;
  std::size_t total = 0;
  for (const auto& each : answers) total += each.answer.size();
  all.reserve(total);
  kz::Slicer slicer;
  for (const auto& each : answers) {
    for (const auto& item : each.answer) {
      all.push_back(make(item, each.tag));
      if (slicer.usedUp()) co_await slicer.pause();
    }
  }
  co_return kz::List<T>(std::move(all));
}

/// One part of the answers' items made combined, with their sort keys when they are to be sorted.
template <class T>
struct Laid {
  // `keys` is either empty or as long as `items`, with the key of an item at the same index;
  // `joinedParts` relies on this.
  std::vector<T> items;
  std::vector<std::string> keys;
};

/// How many items one worker job makes combined.
constexpr std::size_t kItemsPerJob = 16'384;

// Wraps a part finished on the UI thread as a task, so that it takes its place among the worker
// jobs and the parts stay in source order.
template <class T>
base::Task<Laid<T>> laidNow(Laid<T> laid) {
  co_return laid;
}

/// What a listing makes of an item: `trackOf` or `albumOf` on the UI thread, the laying's own on a worker.
kz::Track onUi(const CombinedCore& core, const kz::Track& track, const std::string& tag) {
  return trackOf(core, track, tag);
}
kz::Album onUi(const CombinedCore& core, const kz::Album& album, const std::string& tag) {
  return albumOf(core, album, tag);
}
kz::Track onWorker(const Laying& laying, kz::Track track, kz::TextPool& pool) {
  return laying.track(std::move(track), &pool);
}
// Laying an album uses no pool; the parameter lets the same template code call this for albums and
// tracks.
kz::Album onWorker(const Laying& laying, kz::Album album, kz::TextPool&) { return laying.album(std::move(album)); }

/// Every answer's items made combined, in source order and in parts: on workers where the source allows, else on
/// the UI thread in time slices. The answers' lists are let go here: their items go to the jobs as the jobs' own,
/// so that a record nobody else holds (a source's fresh read) is made combined where it lies, without a copy, and
/// the last copy of one that others hold ends on a worker.
template <class T>
base::Task<std::vector<Laid<T>>> laidItems(std::shared_ptr<CombinedCore> core,
                                           std::vector<SourceAnswer<kz::List<T>>> answers, bool keyed) {
  std::vector<base::Task<Laid<T>>> parts;
  kz::Slicer slicer;
  // The key is taken from the combined item, so a kept title or sort title decides its place. It
  // must be read before the item is moved into the list.
  auto add = [keyed](Laid<T>& laid, T item) {
    if (keyed) laid.keys.push_back(lowerSortTitle(item->sortTitle, item->title));
    laid.items.push_back(std::move(item));
  };
  for (auto& each : answers) {
    auto list = std::move(each.answer);
    // The laying is made here on the UI thread from the live core, and the jobs hold only the
    // laying. Without one, the source's items are made combined further down, on this thread.
    if (auto laying = Laying::of(*core, each.tag)) {
      auto items = std::move(list).toVector();
      // A list of 40,000 items becomes three jobs of 16,384, 16,384 and 7,232; the `min` below
      // keeps the last one within the list. An empty list makes no job.
      for (std::size_t from = 0; from < items.size(); from += kItemsPerJob) {
        const auto first = items.begin() + static_cast<std::ptrdiff_t>(from);
        const auto last = items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), from + kItemsPerJob));
        std::vector<T> slice(std::make_move_iterator(first), std::make_move_iterator(last));
        parts.push_back(base::runInWorker([laying, slice = std::move(slice), add]() mutable {
          Laid<T> laid;
          laid.items.reserve(slice.size());
          // Each job has a pool of its own, so no two threads touch the same one; repeated texts
          // are shared within a job's slice.
          kz::TextPool pool;
          for (auto& item : slice) add(laid, onWorker(*laying, std::move(item), pool));
          return laid;
        }));
      }
      continue;
    }
    Laid<T> laid;
    for (const auto& item : list) {
      add(laid, onUi(*core, item, each.tag));
      // The slicer is shared by all the sources, so many short lists in a row still give way to
      // the UI.
      if (slicer.usedUp()) co_await slicer.pause();
    }
    parts.push_back(laidNow(std::move(laid)));
  }
  answers.clear();
  co_return co_await base::allOf(std::move(parts));
}

/// The parts' items in one list, sorted by their keys (stable) when they have them; a worker may run it.
template <class T>
kz::List<T> joinedParts(std::vector<Laid<T>> parts) {
  std::vector<T> all;
  std::vector<std::string> keys;
  std::size_t total = 0;
  for (const auto& part : parts) total += part.items.size();
  all.reserve(total);
  for (auto& part : parts) {
    std::move(part.items.begin(), part.items.end(), std::back_inserter(all));
    std::move(part.keys.begin(), part.keys.end(), std::back_inserter(keys));
  }
  // Parts laid without keys leave `keys` empty, and their items are returned in source order.
  if (keys.size() != all.size()) return all;
  // A single source often answers in this order already (the local library's order agrees with it wherever the
  // titles are plain ASCII): a look along the keys then spares the sort.
  const bool sorted = std::is_sorted(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    return base::text::compareUtf16(a, b) < 0;
  });
  if (sorted) return all;
  // Indexes are sorted instead of items, so keys and items stay where they are until the order is
  // known. The keys "b", "a", "a" give the order 1, 2, 0.
  std::vector<std::size_t> order(all.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Equal keys keep their order.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int by = base::text::compareUtf16(keys[a], keys[b]);
    // No two indexes are equal, so this is a strict order, and the unstable `std::sort` gives a
    // stable result.
    return by != 0 ? by < 0 : a < b;
  });
  std::vector<T> out;
  out.reserve(all.size());
  // Each index occurs once in `order`, so no item is moved from twice.
  for (auto at : order) out.push_back(std::move(all[at]));
  return out;
}

/// Every answer's items made combined and sorted by their lower-cased sort titles, off the UI thread where the
/// sources allow.
template <class T>
base::Task<kz::List<T>> laidAndSorted(std::shared_ptr<CombinedCore> core,
                                      std::vector<SourceAnswer<kz::List<T>>> answers) {
  auto parts = co_await laidItems<T>(std::move(core), std::move(answers), true);
  // Joining and sorting need nothing from the core, so they go to a worker even when the items
  // were made combined on the UI thread.
  co_return co_await base::runInWorker([parts = std::move(parts)]() mutable { return joinedParts(std::move(parts)); });
}

base::Task<kz::ArtistList> bySortName(kz::ArtistList artists) {
  co_return co_await kz::sortedInSlices(artists,
                                        [](const kz::Artist& a) { return lowerSortTitle(a->sortName, a->name); });
}

}  // namespace

// The state is read from the core anew for each listing, so a library switched off or a source
// signed out since the last one counts at once.
FanOutCall CombinedListings::call(LibraryIds libraryIds, bool everySource) const {
  FanOutCall call;
  call.sources = core_->router.sources();
  call.libraryIds = std::move(libraryIds);
  call.librariesOff = core_->librariesOff;
  call.offlineNames = core_->offlineNames;
  call.signedOutTags = core_->signedOutTags;
  call.everySource = everySource;
  call.onUnreachable = core_->onUnreachable;
  if (core_->fileTags->wanted()) call.before = core_->fileTags->ready();
  return call;
}

base::Task<kz::AlbumList> CombinedListings::albums(LibraryIds libraryIds) {
  auto answers = co_await fanOut<kz::AlbumList>(call(libraryIds),
                                                [](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter) {
                                                  return source->albums(std::move(filter));
                                                });
  auto albums = co_await laidAndSorted<kz::Album>(core_, std::move(answers));
  freed_.listed(albums.size());
  co_return albums;
}

base::Task<kz::TrackList> CombinedListings::tracks(LibraryIds libraryIds) {
  auto answers = co_await fanOut<kz::TrackList>(call(libraryIds),
                                                [](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter) {
                                                  return source->tracks(std::move(filter));
                                                });
  auto tracks = co_await laidAndSorted<kz::Track>(core_, std::move(answers));
  freed_.listed(tracks.size());
  co_return tracks;
}

base::Task<kz::ArtistList> CombinedListings::artists(LibraryIds libraryIds) {
  auto fromIndexes = indexedArtists(core_, indexes_, libraryIds, false);
  auto answers = co_await fanOut<kz::ArtistList>(
      call(libraryIds), [](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter) {
        return source->artists(std::move(filter));
      });
  // Artists are made combined here and not on a worker, because `artistOf` writes to the live
  // core's `artistsSeen`.
  std::vector<kz::Artist> all;
  for (const auto& each : answers)
    for (const auto& artist : each.answer) all.push_back(artistOf(*core_, artist, each.tag));
  // The artists from the indexes join before `separate`, so that it works on the complete list.
  // The sort comes last, so that what the steps before it add or rename lands in its place.
  auto joined = plusIndexed(all, co_await std::move(fromIndexes));
  auto kept = co_await withKept(core_, snapshots_, separate(*core_, joined), false, libraryIds, true, std::nullopt);
  co_return co_await bySortName(kept);
}

base::Task<kz::ArtistList> CombinedListings::composers(LibraryIds libraryIds) {
  // Shared between this coroutine and the failure callback. It holds the first failure only, and
  // later ones do not replace it.
  auto first = std::make_shared<std::exception_ptr>();
  auto fan = call(libraryIds);
  fan.onFailure = [first](std::exception_ptr failure) {
    if (!*first) *first = failure;
  };
  auto answers = co_await fanOut<kz::ArtistList>(
      std::move(fan), [](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter) {
        return source->composers(std::move(filter));
      });
  std::vector<kz::Artist> all;
  for (const auto& each : answers)
    for (const auto& artist : each.answer) all.push_back(artistOf(*core_, artist, each.tag));
  // A failure is raised only when the sources gave no composer at all. If one source fails and
  // another gives three composers, the three are listed; if one fails and the others answer with
  // nothing, the caller gets the error rather than an empty list. The indexes are not asked before
  // this decision.
  if (all.empty() && *first) std::rethrow_exception(*first);
  auto sorted = co_await bySortName(all);
  auto joined = plusIndexed(sorted, co_await indexedArtists(core_, indexes_, libraryIds, true));
  auto kept =
      co_await withKept(core_, snapshots_, separate(*core_, joined, true), true, libraryIds, true, std::nullopt);
  co_return co_await bySortName(kept);
}

base::Task<kz::GenreList> CombinedListings::genres(LibraryIds libraryIds) {
  auto answers = co_await fanOut<kz::GenreList>(call(libraryIds),
                                                [](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter) {
                                                  return source->genres(std::move(filter));
                                                });
  base::OrderedMap<std::string, kz::Genre> byName;
  for (const auto& each : answers) {
    for (const auto& genre : each.answer) {
      // Genres merge when their names differ only in case, and the first spelling met is the one
      // shown. "Rock" from one source and "rock" from the next give a single "Rock" with the
      // libraries of both, since `try_emplace` leaves an existing entry alone.
      auto [at, added] = byName.try_emplace(base::text::toLower(genre.name), kz::Genre{genre.name, {}});
      for (const auto& library : genre.libraries)
        at->second.libraries.push_back(libraryOf(*core_, library, taggerOf(each.tag)));
    }
  }
  byName = co_await withKeptGenres(core_, snapshots_, std::move(byName), libraryIds);
  std::vector<std::pair<std::string, kz::Genre>> keyed;
  for (const auto& [key, genre] : byName) keyed.emplace_back(key, genre);
  // Sorting by the lower-cased keys puts "ambient" before "Blues"; by the shown names the capital
  // would come first.
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return base::text::compareUtf16(a.first, b.first) < 0; });
  std::vector<kz::Genre> out;
  out.reserve(keyed.size());
  for (auto& [key, genre] : keyed) out.push_back(std::move(genre));
  co_return out;
}

base::Task<kz::PlaylistList> CombinedListings::playlists() {
  // Playlists are not limited to libraries: no library ids are given, every source is wanted, and
  // the filter handed to the callback is ignored.
  auto answers = co_await fanOut<kz::PlaylistList>(
      call(std::nullopt, true),
      [](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter) { return source->playlists(); });
  std::vector<kz::Playlist> out;
  for (const auto& each : answers)
    for (const auto& playlist : each.answer) out.push_back(playlistOf(playlist, each.tag));
  co_return out;
}

base::Task<kz::AlbumList> CombinedListings::favoriteAlbums(LibraryIds libraryIds) {
  auto answers = co_await fanOut<kz::AlbumList>(call(libraryIds),
                                                [](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter) {
                                                  return source->favoriteAlbums(std::move(filter));
                                                });
  // The callback gets its own shared pointer, which keeps the core alive while `joined` pauses
  // between slices.
  auto core = core_;
  co_return co_await joined<kz::Album>(std::move(answers), [core](const kz::Album& album, const std::string& tag) {
    return albumOf(*core, album, tag);
  });
}

base::Task<kz::TrackList> CombinedListings::favoriteTracks(LibraryIds libraryIds) {
  auto answers = co_await fanOut<kz::TrackList>(call(libraryIds),
                                                [](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter) {
                                                  return source->favoriteTracks(std::move(filter));
                                                });
  // Laid without keys, the favourites keep the order of their sources. Only the joining is left to
  // do then, so it runs here and not on a worker.
  co_return joinedParts(co_await laidItems<kz::Track>(core_, std::move(answers), false));
}

base::Task<kz::ArtistList> CombinedListings::favoriteArtists(LibraryIds libraryIds) {
  auto answers = co_await fanOut<kz::ArtistList>(
      call(libraryIds), [](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter) {
        return source->favoriteArtists(std::move(filter));
      });
  std::vector<kz::Artist> all;
  for (const auto& each : answers)
    for (const auto& artist : each.answer) all.push_back(artistOf(*core_, artist, each.tag));
  // `separate` and `withKept` are called with other flags than in the full artist listing, and the
  // result is not sorted: favourites stay in the order in which they come.
  auto kept = (co_await withKept(core_, snapshots_, separate(*core_, all, false, false), false, libraryIds, false,
                                 std::nullopt))
                  .toVector();
  // The ids already listed, so that a made-up artist which came out of the steps above is not
  // added a second time below.
  std::set<std::string> present;
  for (const auto& artist : kept) present.insert(artist->id);
  // No source can name a made-up artist as a favourite, so those with a kept rating above zero are
  // added here.
  for (const auto& artist :
       co_await keptMadeUp(core_, indexes_, [](const Kept& k) { return k.real(kz::MetadataField::rating) > 0; })) {
    // `keptMadeUp` is not given the chosen libraries, so the choice is applied here. Both sides
    // are combined library ids.
    if (libraryIds && !libraryIds->contains(artist->library.id)) continue;
    if (present.insert(artist->id).second) kept.push_back(artist);
  }
  co_return kept;
}

base::Task<kz::AlbumList> CombinedListings::albumsForGenre(std::string genre, LibraryIds libraryIds) {
  auto answers = co_await fanOut<kz::AlbumList>(
      call(libraryIds), [genre](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter) {
        return source->albumsForGenre(genre, std::move(filter));
      });
  // The albums keep source order here, and `withKeptGenre` then gets the joined list together with
  // the genre's name, to bring in what the kept values say.
  auto core = core_;
  auto albums = co_await joined<kz::Album>(std::move(answers), [core](const kz::Album& album, const std::string& tag) {
    return albumOf(*core, album, tag);
  });
  co_return co_await withKeptGenre(core_, snapshots_, combined_.lock(), std::move(genre), std::move(albums),
                                   std::move(libraryIds));
}

base::Task<kz::AlbumList> CombinedListings::recentlyPlayed(LibraryIds libraryIds, int limit) {
  // Each source is asked for the full limit, because a single one may have to fill the list alone.
  auto answers = co_await fanOut<kz::AlbumList>(
      call(libraryIds), [limit](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter) {
        return source->recentlyPlayed(std::move(filter), limit);
      });
  std::vector<kz::Album> out;
  // The answers are interleaved by rank, since no play time is compared across sources. With the
  // answers a1, a2, a3 and b1 and a limit of 3, the result is a1, b1, a2.
  for (std::size_t round = 0; std::ssize(out) < limit; ++round) {
    bool any = false;
    for (const auto& each : answers) {
      // A source that has run out is passed over while the others go on. A round in which none has
      // an item left ends the loop before the limit is reached.
      if (round >= each.answer.size()) continue;
      any = true;
      if (std::ssize(out) < limit) out.push_back(albumOf(*core_, each.answer[round], each.tag));
    }
    if (!any) break;
  }
  co_return out;
}

base::Task<kz::AlbumList> CombinedListings::recentlyAdded(LibraryIds libraryIds, int limit) {
  auto answers = co_await fanOut<kz::AlbumList>(
      call(libraryIds), [limit](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter) {
        return source->recentlyAdded(std::move(filter), limit);
      });
  const bool several = answers.size() >= 2;
  std::vector<kz::Album> out;
  for (const auto& each : answers)
    for (const auto& album : each.answer) out.push_back(albumOf(*core_, album, each.tag));
  // A single source's order is taken as it stands. With two or more answers the albums are merged
  // with the newest first, and those without an added time count as 0 and go to the end.
  if (several)
    out = (co_await kz::sortedByInSlices(kz::AlbumList(std::move(out)), [](const kz::Album& a, const kz::Album& b) {
            const auto x = a->addedMs.value_or(0), y = b->addedMs.value_or(0);
            return x > y ? -1 : x < y ? 1 : 0;
          })).toVector();
  // The lower bound of 0 matters for a negative limit, which would otherwise turn into a huge size
  // for `resize`.
  if (std::ssize(out) > limit) out.resize(std::max(limit, 0));
  co_return out;
}

base::Task<std::int64_t> CombinedListings::trackTotal(LibraryIds libraryIds) {
  auto answers = co_await fanOut<std::int64_t>(call(libraryIds),
                                               [](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter) {
                                                 return source->trackTotal(std::move(filter));
                                               });
  std::int64_t sum = 0;
  for (const auto& each : answers) sum += each.answer;
  co_return sum;
}

namespace {

// Turns a source's failure into an empty list and a log line, so that one failing source does not
// cost the others' tracks when they are awaited together.
base::Task<kz::TrackList> orEmpty(base::Task<kz::TrackList> task) {
  try {
    co_return co_await std::move(task);
  } catch (...) {
    base::log("random tracks of one source could not be read: {}", base::describe(std::current_exception()));
  }
  co_return kz::TrackList{};
}

}  // namespace

base::Task<kz::TrackList> CombinedListings::randomTracks(LibraryIds libraryIds, int count) {
  auto totals = co_await fanOut<std::int64_t>(call(libraryIds),
                                              [](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter) {
                                                return source->trackTotal(std::move(filter));
                                              });
  std::int64_t sum = 0;
  for (const auto& each : totals) sum += each.answer;
  // With nothing to draw from there is no share to work out, and the division below would be by
  // zero.
  if (sum <= 0) co_return kz::TrackList{};
  std::vector<base::Task<kz::TrackList>> asked;
  std::vector<std::string> tags;
  for (const auto& each : totals) {
    // An empty source is not asked at all, since the lower bound of 1 below would otherwise give
    // it a share.
    if (each.answer <= 0) continue;
    // Each source is asked in proportion to its size, so that tracks are about equally likely
    // wherever they are: for 50 tracks out of 900 and 100, the shares are 45 and 5. A source too
    // small for a share still gets 1, so the shares may add up to more than the count: totals of
    // 9,999 and 1 give 50 and 1, and one track is dropped at the end.
    const int share = std::max(1, static_cast<int>(std::lround(double(count) * double(each.answer) / double(sum))));
    // The sources are called directly here and not through `fanOut`, so each one's filter has to
    // be worked out by hand.
    auto filter = filterFor(each.tag, *each.source, libraryIds, core_->librariesOff);
    // `tags` and `asked` grow together, so that the answer at an index belongs to the tag at the
    // same index.
    tags.push_back(each.tag);
    asked.push_back(orEmpty(each.source->randomTracks(std::move(filter), share)));
  }
  auto answers = co_await base::allOf(std::move(asked));
  std::vector<kz::Track> all;
  for (std::size_t i = 0; i < answers.size(); ++i)
    for (const auto& track : answers[i]) all.push_back(trackOf(*core_, track, tags[i]));
  // The shuffle comes before the cut; the other way round, the surplus would always be taken from
  // the last source.
  std::shuffle(all.begin(), all.end(), std::mt19937(std::random_device()()));
  if (std::ssize(all) > count) all.resize(std::max(count, 0));
  co_return all;
}

base::Task<kz::TrackList> CombinedListings::radioTracks(kz::RadioSeed seed, LibraryIds libraryIds, int count) {
  constexpr int kRadioAsk = 100;
  // Radio answers may hold tracks from libraries that are switched off, and these are dropped
  // here. `isOff` is given the tag and the raw library id, so it is asked before the track is made
  // combined.
  auto keep = [this](const kz::TrackList& tracks, const std::string& tag, std::vector<kz::Track>& out) {
    for (const auto& track : tracks)
      if (!core_->isOff(tag, track->library.id)) out.push_back(trackOf(*core_, track, tag));
  };
  // A genre is known by name and not by one source's id, so the seed goes unchanged to the sources
  // and their tracks are put one after another.
  if (seed.kind == kz::RadioKind::genre) {
    auto answers = co_await fanOut<kz::TrackList>(
        call(libraryIds), [seed](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter) {
          return source->radioTracks(seed, std::move(filter), kRadioAsk);
        });
    std::vector<kz::Track> out;
    for (const auto& each : answers) keep(each.answer, each.tag, out);
    co_return out;
  }
  // No source knows a made-up artist's id, so its radio is built from its tracks instead. A seed
  // of another kind with such an id has nothing to play.
  if (ids::isMadeUpArtist(seed.id)) {
    if (seed.kind != kz::RadioKind::artist) co_return kz::TrackList{};
    co_return co_await madeUpRadio(seed.id, libraryIds);
  }
  auto tag = ids::tagOf(seed.id);
  // Untagged ids and opened items have no source that could be asked for similar tracks.
  if (!tag || *tag == ids::kOpened) co_return kz::TrackList{};
  auto source = core_->router.byTag(*tag);
  if (!source) co_return kz::TrackList{};
  auto filter = filterFor(*tag, *source, libraryIds, core_->librariesOff);
  // A filter that is present but empty means that nothing of this source is wanted, while an
  // absent filter means no limit.
  if (filter && filter->empty()) co_return kz::TrackList{};
  // The source knows only its own ids, so the tag comes off every id in a copy of the seed:
  // "s1~42" is sent as "42".
  auto raw = seed;
  raw.id = ids::untag(seed.id);
  auto untagged = [](const std::optional<std::string>& id) {
    return id ? std::optional(ids::untag(*id)) : std::nullopt;
  };
  raw.thumb = untagged(seed.thumb);
  raw.artistId = untagged(seed.artistId);
  raw.albumId = untagged(seed.albumId);
  auto tracks = co_await source->radioTracks(raw, std::move(filter), kRadioAsk);
  std::vector<kz::Track> out;
  keep(tracks, *tag, out);
  co_return out;
}

base::Task<kz::TrackList> CombinedListings::madeUpRadio(std::string artistId, LibraryIds libraryIds) {
  auto combined = combined_.lock();
  if (!combined) co_return kz::TrackList{};
  auto tracks = co_await combined->tracksForArtist(artistId);
  if (tracks.empty()) co_return kz::TrackList{};
  // Spreads up to three seeds over the artist's tracks. Ten tracks give a step of 3 and the seeds
  // 0, 3 and 6; two tracks give a step of 1 and the seeds 0 and 1. The lower bound of 1 keeps the
  // loop moving when there are fewer than three tracks.
  const std::size_t step = std::max<std::size_t>(tracks.size() / 3, 1);
  std::vector<base::Task<kz::TrackList>> asked;
  for (std::size_t at = 0; at < tracks.size() && asked.size() < 3; at += step) {
    auto seed = kz::RadioSeed::track(tracks[at]);
    // Each seed is a real track with its source's tag, so the call goes to that source's own
    // radio. A radio that fails counts as empty.
    asked.push_back(orEmpty(combined->radioTracks(seed, libraryIds, 100)));
  }
  auto answers = co_await base::allOf(std::move(asked));
  std::vector<kz::Track> out;
  // Radios of tracks by the same artist often overlap, so a track is taken only the first time its
  // id comes up.
  std::set<std::string> taken;
  // The radios take turns by rank, which mixes the seeds evenly instead of playing one radio to
  // its end. It stops at 100 tracks, or after a round in which no radio has a track left.
  for (std::size_t round = 0; out.size() < 100; ++round) {
    bool any = false;
    for (const auto& answer : answers) {
      if (round >= answer.size()) continue;
      any = true;
      if (out.size() < 100 && taken.insert(answer[round]->id).second) out.push_back(answer[round]);
    }
    if (!any) break;
  }
  co_return out;
}

base::Task<kz::SearchResults> CombinedListings::search(std::string query, int limit, LibraryIds libraryIds) {
  auto fromIndexes = indexedMatches(core_, indexes_, query, limit, libraryIds);
  auto answers = co_await fanOut<kz::SearchResults>(
      call(libraryIds, true), [query, limit](std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter) {
        // With a filter, some of a source's matches may lie in unwanted libraries and are dropped
        // below, so more are asked for: a limit of 20 on a source with three libraries asks for
        // 60. The lower bound of 1 covers a source that lists no libraries.
        const int own = filter ? limit * std::max<int>(1, std::ssize(source->libraries())) : limit;
        return source->search(query, own, std::move(filter));
      });
  std::vector<kz::Artist> artists, composers;
  std::vector<kz::Album> albums;
  std::vector<kz::Track> tracks;
  std::vector<kz::Playlist> playlists;
  // The combined ids of the tracks taken so far, so that a track found by both a source and the
  // indexes is listed once.
  std::set<std::string> trackIds;
  for (const auto& each : answers) {
    auto filter = filterFor(each.tag, *each.source, libraryIds, core_->librariesOff);
    auto inFilter = [&](const kz::Library& library) { return !filter || filter->contains(library.id); };
    // Cuts the larger answer back: only items in wanted libraries are taken and counted, up to the
    // limit for each kind and source. Without a filter all items pass, as the source was asked for
    // no more than the limit.
    auto take = [&](const auto& list, auto&& add, auto&& libraryOfItem) {
      int taken = 0;
      for (const auto& item : list) {
        if (filter && (!inFilter(libraryOfItem(item)) || taken >= limit)) continue;
        ++taken;
        add(item);
      }
    };
    take(
        each.answer.artists, [&](const kz::Artist& a) { artists.push_back(artistOf(*core_, a, each.tag)); },
        [](const kz::Artist& a) { return a->library; });
    take(
        each.answer.albums, [&](const kz::Album& a) { albums.push_back(albumOf(*core_, a, each.tag)); },
        [](const kz::Album& a) { return a->library; });
    take(
        each.answer.tracks,
        [&](const kz::Track& t) {
          auto made = trackOf(*core_, t, each.tag);
          if (trackIds.insert(made->id).second) tracks.push_back(made);
        },
        [](const kz::Track& t) { return t->library; });
    int taken = 0;
    for (const auto& playlist : each.answer.playlists) {
      // A playlist has no library to check against the filter, so only the limit applies.
      if (filter && taken >= limit) break;
      ++taken;
      playlists.push_back(playlistOf(playlist, each.tag));
    }
    take(
        each.answer.composers, [&](const kz::Artist& a) { composers.push_back(artistOf(*core_, a, each.tag)); },
        [](const kz::Artist& a) { return a->library; });
  }
  // Index matches come after the sources' own, so when both have a track the source's copy is the
  // one kept.
  auto matches = co_await std::move(fromIndexes);
  for (const auto& track : matches.tracks)
    if (trackIds.insert(track->id).second) tracks.push_back(track);
  // Artists and composers from the indexes are joined before `separate`, which also gets the query
  // here, as it works on matches and not on a full listing.
  kz::SearchResults results{
      .artists = separate(*core_, plusIndexed(artists, matches.artists), false, true, query),
      .albums = albums,
      .tracks = tracks,
      .playlists = playlists,
      .composers = separate(*core_, plusIndexed(composers, matches.composers), true, true, query)};
  co_return co_await withKeptMatches(core_, snapshots_, indexes_, combined_.lock(), std::move(results), query,
                                     libraryIds, limit);
}

namespace {

/// The ids grouped by their tag, first-seen tag first; ids without a source are left out.
std::vector<std::pair<std::string, std::vector<std::string>>> groupedByTag(const SourceRouter& router,
                                                                           const std::vector<std::string>& ids) {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const auto& id : ids) {
    // `ids::` means the namespace even though the parameter is also called `ids`: a name before
    // `::` is never looked up as a variable.
    auto tag = ids::tagOf(id);
    if (!tag || !router.byTag(*tag)) continue;
    // A linear search over a vector keeps the tags in first-seen order. The ids "s1~a", "s2~b" and
    // "s1~c" give "s1" with a and c, then "s2" with b.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == *tag; });
    if (group == groups.end()) group = groups.insert(groups.end(), {*tag, {}});
    group->second.push_back(ids::untag(id));
  }
  return groups;
}

}  // namespace

base::Task<kz::TrackList> CombinedListings::tracksById(std::vector<std::string> ids) {
  std::vector<kz::Track> out;
  // The sources are asked one after another, and the tracks come back grouped by source. A caller
  // that needs the order of its ids has to restore it.
  for (auto& [tag, raw] : groupedByTag(core_->router, ids)) {
    auto source = core_->router.byTag(tag);
    auto tracks = co_await source->tracksById(raw);
    for (const auto& track : tracks) out.push_back(trackOf(*core_, track, tag));
  }
  co_return out;
}

base::Task<std::set<std::string>> CombinedListings::tracksGone(std::vector<std::string> ids) {
  std::set<std::string> out;
  // Ids whose tag has no source are left out by the grouping, so they are never reported as gone:
  // only a source's own word counts.
  for (auto& [tag, raw] : groupedByTag(core_->router, ids)) {
    auto source = core_->router.byTag(tag);
    // The source answers with its raw ids, so the tag goes back on to match the ids the caller
    // asked about.
    for (const auto& id : co_await source->tracksGone(raw)) out.insert(ids::tag(tag, id));
  }
  co_return out;
}

}  // namespace core
